/*
 * Shows one style item as an editable row and writes each user change straight into that item,
 * which the row shares with whoever passed it in. The well colour is the centre: the colour
 * dialog, the hex field and a newly set item all go through setWellColor, which repaints the
 * swatch and updates the item and the field. Signal blockers and one flag keep these paths from
 * triggering each other.
 */
#include "preferences/themeeditor/QMREditThemeItemViewController.h"

#include "foundation/helpers/QMRCommon.h"
#include "platform/Localization.h"

#include <QColorDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

using velto::platform::localizedString;

QMREditThemeItemViewController::QMREditThemeItemViewController(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kLineWidth + 8, kRowHeight);
    m_lbTitle = new QLabel(this);
    m_lbTitle->setGeometry(0, 4, 220, 20);
    auto *tranColor = new QLabel(localizedString("Color:"), this);
    tranColor->setGeometry(0, 30, 48, 24);
    m_swatch = new QToolButton(this);
    m_swatch->setGeometry(50, 30, 40, 24);
    m_swatch->setToolTip(localizedString("Color:"));
    m_tbColor = new QLineEdit(this);
    m_tbColor->setGeometry(96, 30, 80, 24);
    m_tbColor->setMaxLength(6);
    m_lbStyle = new QLabel(localizedString("Style:"), this);
    m_lbStyle->setGeometry(230, 30, 48, 24);
    static const char *const icons[4][2] = {{"format-text-bold", "B"},
                                            {"format-text-italic", "I"},
                                            {"format-text-underline", "U"},
                                            {"format-text-strikethrough", "S"}};
    // The segment order bold, italic, underline, strikethrough is a fixed contract: setStyleItem
    // and styleSelectionDidChangedAction address the buttons by the same indexes.
    for (int segment = 0; segment < 4; ++segment) {
        auto *button = new QToolButton(this);
        button->setCheckable(true);
        button->setIcon(QIcon::fromTheme(QString::fromLatin1(icons[segment][0])));
        if (button->icon().isNull())
            button->setText(QString::fromLatin1(icons[segment][1]));
        button->setGeometry(280 + segment * 34, 30, 32, 24);
        connect(button, &QToolButton::toggled, this, [this] { styleSelectionDidChangedAction(); });
        m_styleButtons[segment] = button;
    }
    m_lineSp = new QFrame(this);
    m_lineSp->setFrameShape(QFrame::HLine);
    m_lineSp->setFrameShadow(QFrame::Sunken);
    m_lineSp->setGeometry(0, kRowHeight - 4, kLineWidth, 2);
    connect(m_swatch, &QToolButton::clicked, this, &QMREditThemeItemViewController::showColorPanel);
    // textEdited fires for the user's typing but not for setText, so the text that setWellColor
    // writes does not come back here.
    connect(m_tbColor, &QLineEdit::textEdited, this, &QMREditThemeItemViewController::controlTextDidChange);
    paintSwatch();
}

// Creates an empty item on first need, so a row that was given none can still take edits.
QMRMarkdownHighlightStyleItemPtr QMREditThemeItemViewController::styleItem()
{
    if (!m_styleItem)
        m_styleItem = std::make_shared<QMRMarkdownHighlightStyleItem>();
    return m_styleItem;
}

// Call this before setStyleItem: a colour-only row leaves its toggles untouched there, so showing
// them later would show stale states.
void QMREditThemeItemViewController::setIsColorOnly(bool colorOnly)
{
    m_isColorOnly = colorOnly;
    m_lbStyle->setVisible(!colorOnly);
    for (QToolButton *button : m_styleButtons)
        button->setVisible(!colorOnly);
    const QRect line = m_lineSp->geometry();
    m_lineSp->setGeometry(line.x(), line.y(), colorOnly ? kColorOnlyLineWidth : kLineWidth, line.height());
    setFixedWidth((colorOnly ? kColorOnlyLineWidth : kLineWidth) + 8);
}

// Filling the row also writes to the item: setWellColor stores the colour again, as transparent
// when the item had none. After a null item the row holds a fresh item of its own, made by
// styleItem().
void QMREditThemeItemViewController::setStyleItem(const QMRMarkdownHighlightStyleItemPtr &item)
{
    m_styleItem = item;
    if (item) {
        if (!m_isColorOnly) {
            const bool flags[4] = {item->isBoldStyle(), item->isItalicStyle(), item->isUnderlineStyle(),
                                   item->isStrikethroughStyle()};
            for (int segment = 0; segment < 4; ++segment) {
                // Without the blocker the first toggle that changes would write all four states
                // into the item while the later ones still show the previous item.
                const QSignalBlocker blocker(m_styleButtons[segment]);
                m_styleButtons[segment]->setChecked(flags[segment]);
            }
        }
        setWellColor(item->hasColor() ? item->color() : QColor(Qt::transparent));
    } else {
        for (QToolButton *button : m_styleButtons) {
            const QSignalBlocker blocker(button);
            button->setChecked(false);
        }
        setWellColor(QColor(Qt::transparent));
    }
}

void QMREditThemeItemViewController::setWellColor(const QColor &color)
{
    m_wellColor = color;
    paintSwatch();
    // Set while the hex field is the source: the item already has its colour then, and writing the
    // field would replace the text under the user's cursor.
    if (m_isDoNotSetColor)
        return;
    styleItem()->setColor(color);
    m_tbColor->setText(QMRCommon::hexColorStringWithColor(color));
}

void QMREditThemeItemViewController::styleSelectionDidChangedAction()
{
    const QMRMarkdownHighlightStyleItemPtr item = styleItem();
    item->setIsBoldStyle(m_styleButtons[0]->isChecked());
    item->setIsItalicStyle(m_styleButtons[1]->isChecked());
    item->setIsUnderlineStyle(m_styleButtons[2]->isChecked());
    item->setIsStrikethroughStyle(m_styleButtons[3]->isChecked());
}

// Text that does not parse clears the item's colour and shows an empty swatch, while the typed
// text stays. The item gets an invalid colour, the well a transparent one.
void QMREditThemeItemViewController::controlTextDidChange(const QString &text)
{
    const std::optional<QColor> color = QMRCommon::colorWithHexColorString(text);
    styleItem()->setColor(color.value_or(QColor()));
    m_isDoNotSetColor = true;
    setWellColor(color.value_or(QColor(Qt::transparent)));
    m_isDoNotSetColor = false;
}

void QMREditThemeItemViewController::showColorPanel()
{
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(this);
        m_colorPanel->setOption(QColorDialog::ShowAlphaChannel, false);
        m_colorPanel->setWindowModality(Qt::NonModal);
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this, [this](const QColor &color) {
            if (color.isValid())
                setWellColor(color);
        });
    }
    // Presetting the dialog would otherwise emit currentColorChanged, and merely opening it for an
    // item without a colour would store white in that item.
    const QSignalBlocker blocker(m_colorPanel);
    m_colorPanel->setCurrentColor(m_wellColor.alpha() ? m_wellColor : QColor(Qt::white));
    m_colorPanel->show();
    m_colorPanel->raise();
}

void QMREditThemeItemViewController::paintSwatch()
{
    QPixmap pixmap(32, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(palette().color(QPalette::Mid));
    // A clear colour shows the chequer under it.
    if (m_wellColor.alpha() < 255) {
        // Two diagonal quarters, top left and bottom right, make the chequer; the colour is then
        // blended over it.
        painter.fillRect(0, 0, 16, 8, Qt::lightGray);
        painter.fillRect(16, 8, 16, 8, Qt::lightGray);
    }
    painter.fillRect(0, 0, 32, 16, m_wellColor);
    // The outline reaches one pixel beyond the given size, so 31 by 15 covers the 32 by 16 pixmap.
    painter.drawRect(0, 0, 31, 15);
    painter.end();
    m_swatch->setIcon(QIcon(pixmap));
    m_swatch->setIconSize(pixmap.size());
}
