/*
 * Shows a document's outline rows below a header with the word and character counts, and posts the
 * rows the user picks. Rows are variant maps whose keys decide their kind. setListContent stores
 * them; reloadListData then moves them into the model, rebuilds the group row's controls, sizes
 * the table and announces the new height. Two flags keep the directions of selection apart: one is
 * set while the selection follows the editor, the other while a user's choice is being posted.
 * Theme and font changes refill the model as well, but restore the selection and post no height
 * change.
 */
#include "window/QMRDocumentExternalInfoViewController.h"

#include "foundation/helpers/QMRUtilities.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/ApplicationImages.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "platform/Localization.h"
#include "window/NoScrollListView.h"
#include "window/views/QMRCustomTableRowView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QToolButton>

using velto::platform::localizedString;
using velto::platform::TextRange;

namespace {

const QString kTitle = QStringLiteral("title");
const QString kLevel = QStringLiteral("level");

bool has(const QVariantMap &row, const char *key)
{
    return row.contains(QLatin1String(key));
}

} // namespace

// The rows of the list as the table reads them.
class DocumentOutlineListModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(const QVariantList &rows)
    {
        // A reset makes the view drop its selection and its index widgets without a
        // selectionChanged signal. Whoever calls setRows therefore has to run setupGroupRowWidget
        // again and, if the selection matters, restore it.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // An index out of range, such as the -1 of an invalid QModelIndex, gives an empty map, which
    // rowKind classes as a Heading.
    QVariantMap row(int index) const { return index >= 0 && index < m_rows.size() ? m_rows.at(index).toMap() : QVariantMap(); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariantMap r = row(index.row());
        const QString title = r.value(kTitle).toString();
        if (role == Qt::DisplayRole)
            return title;
        // Uses the same mark-free text as the painted row, so a title cut off by elision can be
        // read in full. The group row gets no tooltip.
        if (role == Qt::ToolTipRole && QMRDocumentExternalInfoViewController::rowKind(r)
                                            != QMRDocumentExternalInfoViewController::RowKind::Group)
            return qmr::string::documentTitleRemoveMark(title);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The group row stays enabled so that the button placed on it works, but it cannot be
        // selected, so a click on it is not posted as a choice.
        if (QMRDocumentExternalInfoViewController::rowKind(row(index.row()))
            == QMRDocumentExternalInfoViewController::RowKind::Group)
            return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    QVariantList m_rows;
};

namespace {

// Draws a row by its kind: headings and links with their level style, links and back links after
// their 18 px icon, the group row's title (its buttons are a widget of their own).
class OutlineRowDelegate final : public QStyledItemDelegate
{
public:
    explicit OutlineRowDelegate(QMRDocumentExternalInfoViewController *owner)
        : QStyledItemDelegate(owner)
        , m_owner(owner)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The cast holds as long as the view uses DocumentOutlineListModel directly. A proxy model
        // in between would break it here and in paint.
        const auto *model = static_cast<const DocumentOutlineListModel *>(index.model());
        const bool group = QMRDocumentExternalInfoViewController::rowKind(model->row(index.row()))
                           == QMRDocumentExternalInfoViewController::RowKind::Group;
        return QSize(100, int(group ? QMRDocumentExternalInfoViewController::kGroupRowHeight
                                    : QMRDocumentExternalInfoViewController::kRowHeight));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        using Info = QMRDocumentExternalInfoViewController;
        const auto *model = static_cast<const DocumentOutlineListModel *>(index.model());
        const QVariantMap row = model->row(index.row());
        const Info::RowKind kind = Info::rowKind(row);
        const bool dark = m_owner->isDarkThemes();
        // Both exits, the early return of the group row and the end of the method, need their own
        // restore to match this save.
        painter->save();
        if (option.state & QStyle::State_Selected) {
            // The shared row view's selection in the level-1 grey.
            QMRCustomTableRowView rowView;
            rowView.setBgColor(Info::baseTitleColor(dark));
            rowView.setSelected(true);
            // The row view is a temporary that supplies the fill colour and is never shown. Its
            // emphasis follows the keyboard focus of the table.
            rowView.setEmphasized(m_owner->tableView()->hasFocus());
            painter->fillRect(option.rect, rowView.selectionFillColor());
        }
        QRectF rect = option.rect;
        const QString title = row.value(kTitle).toString();
        if (kind == Info::RowKind::Group) {
            QFont font = QMRPlatformBaseHelper::shared().listFontTitle();
            painter->setFont(font);
            painter->setPen(Info::baseTitleColor(dark));
            // The 40 px on the right are left to the controls that setupGroupRowWidget puts there.
            painter->drawText(rect.adjusted(8, 0, -40, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
            painter->restore();
            return;
        }
        const Info::TitleStyle style = Info::titleStyleForLevel(row.value(kLevel).toLongLong(), dark,
                                                                m_owner->titleSmallFontSize(), m_owner->titleBigFontSize());
        rect.adjust(8 + style.indent, 0, -4, 0);
        if (kind != Info::RowKind::Heading) {
            const QString name = kind == Info::RowKind::Link ? QStringLiteral("icon_18x18_link") : QStringLiteral("icon_18x18_backlink");
            const QImage icon = velto::foundation::ApplicationImages::imageNamed(name, 14, painter->device()->devicePixelRatioF());
            // The icon has an 18 px slot centred on the row. The 2 px inset below leaves 14 px,
            // the size requested from imageNamed, and the text then starts 22 px on, 4 px after
            // the slot.
            const QRectF iconRect(rect.left(), rect.center().y() - 9, 18, 18);
            painter->drawImage(iconRect.adjusted(2, 2, -2, -2), icon);
            rect.adjust(22, 0, 0, 0);
        }
        QFont font = QMRPlatformBaseHelper::shared().listFontTitle();
        font.setBold(style.bold);
        font.setPointSizeF(style.pointSize);
        painter->setFont(font);
        painter->setPen(style.color);
        // Has to come after setFont and after the rectangle was narrowed by indent and icon,
        // because both the metrics and the available width decide where the title is cut.
        const QString text = painter->fontMetrics().elidedText(qmr::string::documentTitleRemoveMark(title),
                                                               Qt::ElideRight, int(rect.width()));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }

private:
    QMRDocumentExternalInfoViewController *m_owner;
};

} // namespace

QMRDocumentExternalInfoViewController::QMRDocumentExternalInfoViewController(MyPreferences &prfs,
                                                                             velto::platform::NotificationCenter &center,
                                                                             QMRLibraryBackLinkHelper *backLinks,
                                                                             QWidget *parent)
    : QWidget(parent)
    , m_prfs(prfs)
    , m_center(center)
    , m_backLinks(backLinks)
{
    m_groupExtHeight = 0;
    // The widgets and the model must exist before updateUIWithDarkMode at the end of the
    // constructor, which uses them without null checks.
    setupUI();
    m_prefsObserver = velto::platform::ScopedObserver(
        m_center, m_center.addObserver(
            kQMRPreferencesDidChangeNotification, &m_prfs, [this](const velto::platform::Notification &n) {
                preferencesChangeBaseNotification(n.userInfo.value(kQMRPreferencesChangedPropertyKey).toString());
            }));
    // Remembers the last dark-mode value seen in the preferences, against which later change
    // notices are compared. m_isDarkThemes is separate: it holds what is drawn, and a direct call
    // of updateUIWithDarkMode can make the two differ.
    m_prfsIsDarkMode = m_prfs.isDarkThemes();
    updateUIWithDarkMode(m_prfsIsDarkMode);
}

QMRDocumentExternalInfoViewController::~QMRDocumentExternalInfoViewController() = default;

QMRDocumentExternalInfoViewController::RowKind QMRDocumentExternalInfoViewController::rowKind(const QVariantMap &row)
{
    // The group key is read as a boolean, whereas for links and back links the mere presence of
    // the key counts: a row with isLink set to false is still a Link. The order matters too, as
    // the first match wins.
    if (row.value(QStringLiteral("isGroup")).toBool())
        return RowKind::Group;
    if (has(row, "isLink"))
        return RowKind::Link;
    if (has(row, "isBackLink"))
        return RowKind::BackLink;
    return RowKind::Heading;
}

QColor QMRDocumentExternalInfoViewController::baseTitleColor(bool isDark)
{
    const float g = isDark ? 0.92f : 0.24f;
    return QColor::fromRgbF(g, g, g);
}

QMRDocumentExternalInfoViewController::TitleStyle
QMRDocumentExternalInfoViewController::titleStyleForLevel(qint64 level, bool isDark, double smallSize, double bigSize)
{
    TitleStyle style;
    // Four equal steps lead from the small to the big size. With 10 and 14 the step is 1, so
    // levels 1 to 4 get 14, 13, 12 and 11 points and level 5 onward gets 10.
    const double step = (bigSize - smallSize) / 4;
    style.pointSize = level >= 1 && level <= 4 ? smallSize + double(5 - level) * step : smallSize;
    style.bold = level <= 2;
    // With a big size of 14, level 1 starts at 0 and level 3 at 28.
    style.indent = double(level - 1) * bigSize;
    const double c = isDark ? 0.92 : 0.24;
    const double d = double(level - 1) * 0.07;
    // The base grey tells the theme: a light grey on dark is lowered, a dark grey on light is
    // raised, so deeper levels lose contrast either way. Level 3 gives 0.92 - 0.14 = 0.78 on dark
    // and 0.24 + 0.14 = 0.38 on light.
    const double g = c > 0.5 ? c - d : c + d;
    style.color = QColor::fromRgbF(float(g), float(g), float(g));
    return style;
}

void QMRDocumentExternalInfoViewController::setTitleFontSizes(double smallSize, double bigSize)
{
    m_titleSmallFontSize = smallSize;
    m_titleBigFontSize = bigSize;
    // A repaint is enough, because row heights are constants and the delegate reads both sizes
    // each time it paints.
    m_tableView->viewport()->update();
}

void QMRDocumentExternalInfoViewController::setupUI()
{
    m_titleSmallFontSize = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF() - 1;
    m_titleBigFontSize = QApplication::font().pointSizeF() + 1;

    auto *header = new QWidget(this);
    header->setGeometry(0, 0, width(), int(kTableTop));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 8, 8);
    m_lbWordsCharacters = new QLabel(header);
    headerLayout->addWidget(m_lbWordsCharacters, 1);
    m_btnDisplayType = new QToolButton(header);
    m_btnDisplayType->setText(QStringLiteral("⋯"));
    m_btnDisplayType->setAutoRaise(true);
    m_btnDisplayType->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_btnDisplayType);
    // The position in this array is the value stored as the display type, so reordering the titles
    // would change what the menu entries set.
    const char *titles[] = {"Popover", "Fixed Left", "Fixed Right"};
    for (int tag = 0; tag < 3; ++tag) {
        QAction *item = menu->addAction(localizedString(titles[tag]));
        connect(item, &QAction::triggered, this, [this, tag] { changeDocumentOutlineDisplayTypeAction(tag); });
    }
    m_btnDisplayType->setMenu(menu);
    headerLayout->addWidget(m_btnDisplayType);
    // resizeEvent finds the header by this name. No layout manages header and table, so their
    // geometry is set by hand.
    header->setObjectName(QStringLiteral("outlineHeader"));

    m_model = new DocumentOutlineListModel(this);
    auto *table = new NoScrollListView(this);
    m_tableView = table;
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new OutlineRowDelegate(this));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_tableView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_tableView->viewport()->setAutoFillBackground(false);
    m_tableView->setMouseTracking(true);
    // Must follow setModel, which gives the view a new selection model. Setting another model
    // later would leave this connection on the old one.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    // A click on the row that is already selected changes no selection, so this signal is needed
    // to report it again.
    connect(m_tableView, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { tableViewDidClicked(index); });
    updateWords(0, 0);
    layoutTable();
}

void QMRDocumentExternalInfoViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (auto *header = findChild<QWidget *>(QStringLiteral("outlineHeader")))
        header->setGeometry(0, 0, width(), int(kTableTop));
    layoutTable();
}

void QMRDocumentExternalInfoViewController::layoutTable()
{
    // The cast relies on setupUI having created a NoScrollListView behind the QListView pointer.
    // The height comes from the rows in the model, so this has to run after setRows; an empty list
    // still gets 1 px.
    const int rowsHeight = static_cast<NoScrollListView *>(m_tableView)->contentHeight();
    m_tableView->setGeometry(0, int(kTableTop), width(), qMax(rowsHeight, 1));
}

void QMRDocumentExternalInfoViewController::setListContent(const QVariantList &rows)
{
    // Only stores the rows. Until the next refill the table shows the old ones, while
    // viewContentHeight already counts the new ones.
    m_listContent = rows;
}

void QMRDocumentExternalInfoViewController::reloadListData()
{
    // The order matters: the reset discards the old group cell, then a new one is built, then the
    // table is sized, and the notification goes last so that its receivers find the final
    // geometry. The selection is lost here and not restored.
    m_model->setRows(m_listContent);
    setupGroupRowWidget();
    layoutTable();
    m_center.post(kQMRDocOutlineHeightDidChangedNotification, this);
}

void QMRDocumentExternalInfoViewController::setupGroupRowWidget()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (rowKind(m_model->row(row)) != RowKind::Group)
            continue;
        // The group row's cell: its refresh button (tag 3) and the spinner beside it.
        auto *cell = new QWidget;
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 8, 0);
        layout->addStretch(1);
        auto *spinner = new QProgressBar(cell);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 16);
        spinner->hide();
        auto *button = new QToolButton(cell);
        button->setAutoRaise(true);
        button->setText(QStringLiteral("↻"));
        button->setAccessibleName(localizedString("Refrech"));
        button->setProperty("tag", 3);
        // Carries a running rebuild over to the new controls. The old cell is deleted with a
        // delay, so its button can still be asked whether it is disabled; this must happen before
        // the pointer is reassigned below. A theme change during a rebuild thus gives a disabled
        // button with a visible spinner.
        const bool busy = m_btnRefrechBacklink && !m_btnRefrechBacklink->isEnabled();
        button->setEnabled(!busy);
        spinner->setVisible(busy);
        connect(button, &QToolButton::clicked, this, [this] { refrechBacklinkAction(); });
        layout->addWidget(spinner);
        layout->addWidget(button);
        m_btnRefrechBacklink = button;
        m_aivRefrechBacklinkView = spinner;
        // The view takes ownership of the cell, which is why it was created without a parent. The
        // two QPointers become null once the cell is deleted.
        m_tableView->setIndexWidget(m_model->index(row), cell);
    }
}

double QMRDocumentExternalInfoViewController::viewContentHeight() const
{
    // Counts the group row as an ordinary 22 px row, so whoever sets m_groupExtHeight must supply
    // the other 26 px of its 48. Ten rows including the group then give 68 + 220 + 26 = 314.
    return kTableTop + kRowHeight * double(m_listContent.size()) + m_groupExtHeight;
}

QString QMRDocumentExternalInfoViewController::wordsAndCharactersText() const
{
    return m_lbWordsCharacters->text();
}

void QMRDocumentExternalInfoViewController::updateWords(quint64 words, quint64 characters)
{
    QString text = localizedString("Words: %ld      Characters: %ld");
    // Each replacement fills the first placeholder still left, so a translation must keep both,
    // with words before characters.
    text.replace(text.indexOf(QLatin1String("%ld")), 3, QString::number(words));
    text.replace(text.indexOf(QLatin1String("%ld")), 3, QString::number(characters));
    m_lbWordsCharacters->setText(text);
}

int QMRDocumentExternalInfoViewController::selectedRow() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QRect QMRDocumentExternalInfoViewController::rowRectInSection(int row) const
{
    // visualRect is relative to the table's viewport. The table starts at x = 0, so shifting down
    // by the header height is enough.
    const QRect inTable = m_tableView->visualRect(m_model->index(row));
    return inTable.translated(0, int(kTableTop));
}

void QMRDocumentExternalInfoViewController::selectOnly(int row)
{
    m_tableView->selectionModel()->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
}

void QMRDocumentExternalInfoViewController::selectedTitleByVisibleRange(TextRange range)
{
    // A receiver of the posted choice may scroll the editor and end up here while the post is
    // still running. Returning early keeps the row the user picked.
    if (m_isSelectedTitleByClick)
        return;
    // Suppresses reporting while the selection is changed from here, so every way out below has to
    // clear it again.
    m_isSelectedTitleByScrolling = true;
    if (!range.isFound()) {
        m_isSelectedTitleByScrolling = false;
        return;
    }
    const QList<qsizetype> indexes = QMRUtilities::fetchIndexSetByOutlineDataArr(m_listContent, range);
    if (!indexes.isEmpty()) {
        const int selected = selectedRow();
        // A selected row that is still among the matches stays selected, which avoids jumps while
        // scrolling: with matches 2, 3, 4 row 3 stays, whereas row 7 gives way to row 2. A range
        // starting at 0 is the exception and moves the selection to the first row.
        if (selected >= 0 && indexes.contains(selected)) {
            if (range.location == 0 && selected != 0)
                selectOnly(0);
        } else if (indexes.first() < m_model->rowCount()) {
            // The matches come from m_listContent, which can be newer than the model, hence the
            // check against the model's row count.
            selectOnly(int(indexes.first()));
        }
    }
    m_isSelectedTitleByScrolling = false;
}

void QMRDocumentExternalInfoViewController::tableViewSelectionDidChange()
{
    // A change while the table lacks the focus is not taken as the user's choice.
    if (m_isSelectedTitleByScrolling || !m_tableView->hasFocus())
        return;
    m_isSelectedTitleByClick = true;
    if (const int row = selectedRow(); row >= 0)
        postChoice(row);
    m_isSelectedTitleByClick = false;
}

void QMRDocumentExternalInfoViewController::tableViewDidClicked(const QModelIndex &index)
{
    if (m_isSelectedTitleByScrolling)
        return;
    m_isSelectedTitleByClick = true;
    // Posts only if the clicked row is the selected one, so a click that deselects the row reports
    // nothing.
    if (index.isValid() && index.row() == selectedRow())
        postChoice(index.row());
    m_isSelectedTitleByClick = false;
}

void QMRDocumentExternalInfoViewController::postChoice(int row)
{
    // Takes the row from the model rather than from m_listContent, so the data match what the
    // table shows even if newer rows are waiting for a reload.
    m_center.post(kQMRDocumentExternalInfoViewControllerTitleDidClicked, this,
                  {{QStringLiteral("data"), m_model->row(row)}, {QStringLiteral("row"), row}});
}

void QMRDocumentExternalInfoViewController::updateUIWithDarkMode(bool isDark)
{
    m_isDarkThemes = isDark;
    m_lbWordsCharacters->setFont(QMRPlatformBaseHelper::shared().listFontTitle());
    QPalette colours = m_lbWordsCharacters->palette();
    colours.setColor(QPalette::WindowText, baseTitleColor(isDark));
    m_lbWordsCharacters->setPalette(colours);
    // Kept as a plain index because the reset below clears the selection. The refill may also
    // bring in rows stored since the last reload, so the index is checked again before use.
    const int selected = selectedRow();
    m_model->setRows(m_listContent);
    setupGroupRowWidget();
    layoutTable();
    if (selected >= 0 && selected < m_model->rowCount()) {
        // The restored selection must not be posted as a choice. The earlier flag value is put
        // back instead of false, so a caller that had already set it keeps its protection.
        const bool wasScrolling = m_isSelectedTitleByScrolling;
        m_isSelectedTitleByScrolling = true;
        selectOnly(selected);
        m_isSelectedTitleByScrolling = wasScrolling;
    }
}

void QMRDocumentExternalInfoViewController::preferencesChangeBaseNotification(const QString &key)
{
    // These keys change the look without changing the dark mode, so they refresh unconditionally.
    if (key == MyPreferencesKey::editorFontInfo || key == MyPreferencesKey::editorV4ThemeName
        || key == MyPreferencesKey::editorV4DarkThemeName) {
        updateUIWithDarkMode(m_prfsIsDarkMode);
        return;
    }
    // Any other preference also arrives here; the rows are rebuilt only if the dark mode has
    // really flipped.
    if (m_prfs.isDarkThemes() != m_prfsIsDarkMode) {
        m_prfsIsDarkMode = m_prfs.isDarkThemes();
        updateUIWithDarkMode(m_prfsIsDarkMode);
    }
}

void QMRDocumentExternalInfoViewController::changeDocumentOutlineDisplayTypeAction(int tag)
{
    if (m_isLibraryMode)
        m_prfs.setDocumentOutlineDisplayType(tag);
    else
        m_prfs.setDocumentExternalOutlineDisplayType(tag);
}

void QMRDocumentExternalInfoViewController::refrechBacklinkAction()
{
    QMRLibraryBackLinkHelper &store = m_backLinks ? *m_backLinks : QMRLibraryBackLinkHelper::shared();
    // Besides blocking a second rebuild, the disabled state is what setupGroupRowWidget reads as
    // busy.
    if (m_btnRefrechBacklink)
        m_btnRefrechBacklink->setEnabled(false);
    if (m_aivRefrechBacklinkView)
        m_aivRefrechBacklinkView->show();
    store.clearAllBacklinkData();
    // m_alive is owned by this widget alone, so once the widget is destroyed the weak pointer no
    // longer locks and the callback returns before touching any member. The controls are read from
    // the members at that moment, so a pair created during the rebuild is the one reset. The
    // result flag is ignored, which makes the button usable again after a failure too.
    store.calAllBackLinkWithCompletion([this, alive = std::weak_ptr<int>(m_alive)](bool) {
        if (!alive.lock())
            return;
        if (m_aivRefrechBacklinkView)
            m_aivRefrechBacklinkView->hide();
        if (m_btnRefrechBacklink)
            m_btnRefrechBacklink->setEnabled(true);
    });
}

// An accepted event is not passed on to the parent widget, and QWidget's own handler, which would
// ignore it, is not called.
void QMRDocumentExternalInfoViewController::keyPressEvent(QKeyEvent *event)
{
    // Key presses that reach the section stop here.
    event->accept();
}
