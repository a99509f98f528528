/*
 * A find bar with a search field, previous and next buttons, a Done button and a menu of options
 * and recent searches. It does no searching itself: user actions go out through the callbacks
 * onSearch, onPrevNext, onToggleOption and onDone, each of which may be unset. Recent searches are
 * kept in the user defaults, and the menu shows them as they were when createWebViewFindBarMenu()
 * last ran.
 */
#include "editor/findbar/PreviewFindBar.h"

#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

using velto::platform::localizedString;

PreviewFindBar::PreviewFindBar(velto::platform::UserDefaults &defaults, QWidget *parent)
    : QFrame(parent)
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("ctWebViewFindbar"));
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the widgets off the line that paintEvent() draws there.
    layout->setContentsMargins(8, 0, 8, 1);
    layout->setSpacing(8);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("tbWebViewSearch"));
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumWidth(120);
    m_field->setPlaceholderText(localizedString("Search"));
    QAction *options = m_field->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    options->setToolTip(localizedString("Search Options"));
    connect(options, &QAction::triggered, this, [this] {
        // There is no menu until createWebViewFindBarMenu() has been called, and the icon does
        // nothing before that.
        if (m_menu)
            m_menu->popup(m_field->mapToGlobal(QPoint(0, m_field->height())));
    });
    // textChanged also fires for setText(), so picking a recent search from the menu starts a
    // search too.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        if (onSearch)
            onSearch();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Only Return records a search, so half-typed words do not fill the list.
        addRecentSearch(m_field->text());
        // The argument is the direction: 1 for next, 0 for previous.
        if (onPrevNext)
            onPrevNext(1);
    });

    auto *segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("prevNextControl"));
    segments->setProperty("tag", kPrevNextTag);
    auto *segLayout = new QHBoxLayout(segments);
    segLayout->setContentsMargins(0, 0, 0, 0);
    segLayout->setSpacing(0);
    m_previous = new QToolButton(segments);
    m_previous->setArrowType(Qt::UpArrow);
    m_previous->setToolTip(localizedString("Previous"));
    m_next = new QToolButton(segments);
    m_next->setArrowType(Qt::DownArrow);
    m_next->setToolTip(localizedString("Next"));
    for (QToolButton *b : {m_previous, m_next}) {
        b->setFixedSize(20, 20);
        b->setAutoRaise(true);
        segLayout->addWidget(b);
    }
    segments->setAccessibleName(m_previous->toolTip() + QLatin1Char(',') + m_next->toolTip());
    connect(m_previous, &QToolButton::clicked, this, [this] {
        if (onPrevNext)
            onPrevNext(0);
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        if (onPrevNext)
            onPrevNext(1);
    });

    m_done = new QPushButton(localizedString("Done"), this);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (onDone)
            onDone();
    });

    layout->addWidget(m_field, 1, Qt::AlignVCenter);
    layout->addWidget(segments, 0, Qt::AlignVCenter);
    layout->addWidget(m_done, 0, Qt::AlignVCenter);
}

// Affects the buttons only; Return in the field still asks for the next match.
void PreviewFindBar::setPrevNextEnabled(bool previous, bool next)
{
    m_previous->setEnabled(previous);
    m_next->setEnabled(next);
}

QMenu *PreviewFindBar::createWebViewFindBarMenu(bool ignoreCase, bool wrapAround)
{
    // The old menu is destroyed on each rebuild, so a pointer from an earlier call must not be
    // kept. The bar owns the new one.
    delete m_menu;
    m_menu = new QMenu(localizedString("Search Options"), this);
    const auto option = [this](const char *title, int tag, bool on) {
        QAction *item = m_menu->addAction(localizedString(title));
        item->setData(tag);
        item->setCheckable(true);
        item->setChecked(on);
        // Qt flips the check mark itself. The callback only gets the tag, and the state shown
        // after a rebuild is the one passed in.
        connect(item, &QAction::triggered, this, [this, tag] {
            if (onToggleOption)
                onToggleOption(tag);
        });
    };
    option("Ignore Case", kIgnoreCaseTag, ignoreCase);
    option("Wrap Around", kWrapAroundTag, wrapAround);
    m_menu->addSeparator();
    QAction *title = m_menu->addAction(localizedString("Recent Searches"));
    title->setData(1000);
    title->setEnabled(false);
    // A copy taken now: searches added later appear after the next rebuild.
    const QStringList recents = recentSearches();
    for (const QString &text : recents) {
        QAction *item = m_menu->addAction(QStringLiteral("    ") + text);
        item->setData(1001);
        // Captures the bare text, without the spaces that indent the menu title.
        connect(item, &QAction::triggered, this, [this, text] { m_field->setText(text); });
    }
    m_menu->addSeparator();
    QAction *clear = m_menu->addAction(localizedString("Clear Recent Searches"));
    clear->setData(1002);
    clear->setEnabled(!recents.isEmpty());
    connect(clear, &QAction::triggered, this, [this] { clearRecentSearches(); });
    if (recents.isEmpty()) {
        QAction *hint = m_menu->addAction(localizedString("Enter Key to Add Recent Search"));
        hint->setData(1003);
        hint->setEnabled(false);
    }
    return m_menu;
}

QStringList PreviewFindBar::recentSearches() const
{
    return m_defaults.value(kRecentsKey).toStringList();
}

void PreviewFindBar::addRecentSearch(const QString &text)
{
    if (text.isEmpty())
        return;
    QStringList recents = recentSearches();
    // Removing the text first moves a repeated search to the front instead of listing it twice:
    // adding c to a, b, c gives c, a, b.
    recents.removeAll(text);
    recents.prepend(text);
    // The oldest entries are at the end and go first. The loop also shortens a stored list that is
    // longer than the limit by more than one.
    while (recents.size() > kMaxRecents)
        recents.removeLast();
    m_defaults.setValue(kRecentsKey, recents);
}

void PreviewFindBar::clearRecentSearches()
{
    // Changes the stored list only; a menu already built keeps its entries until it is rebuilt.
    m_defaults.setValue(kRecentsKey, QStringList());
}

void PreviewFindBar::setColors(const QColor &background, const QColor &line)
{
    // An invalid colour is allowed and makes paintEvent() take one from the palette.
    m_background = background;
    m_line = line;
    update();
}

void PreviewFindBar::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QColor bg = m_background.isValid() ? m_background : palette().color(QPalette::Window);
    // Replaces whatever alpha the colour came with.
    bg.setAlphaF(0.75);
    // Leaves the last pixel row free, so the two translucent fills do not overlap. At a height of
    // 30 the background covers rows 0 to 28 and the line row 29.
    painter.fillRect(QRect(0, 0, width(), height() - 1), bg);
    QColor line = m_line.isValid() ? m_line : palette().color(QPalette::Mid);
    line.setAlphaF(0.75);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    // The frame is painted last, so the fills do not cover it.
    QFrame::paintEvent(event);
}
