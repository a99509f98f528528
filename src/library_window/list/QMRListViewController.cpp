/*
 * Runs the document list pane: a model that reads listContent directly, the table, the delegate
 * that paints it, the sort bar and the keys of the search field. Before a paint the table names
 * its rows, their titles are requested from the loader, and the delegate fetches each text through
 * rowTextForPainting(); a finished batch repaints the table. Selecting and opening documents leave
 * the pane as notifications through m_center. After listContent changes, reloadData() has to run,
 * because the view, the title queue and the kept texts and layouts still belong to the old rows.
 */
#include "library_window/list/QMRListViewController.h"

#include "foundation/settings/MyPreferences.h"
#include "foundation/views/BandedScrollBarStyle.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "library/LibraryDocumentFiles.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/list/ListRowTitleLoader.h"
#include "library_window/list/QMRListItemDelegate.h"
#include "library_window/list/QMRTableView.h"
#include "platform/DateFormatter.h"
#include "platform/Localization.h"
#include "window/QMREditorWrapViewController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

using velto::platform::localizedString;
using velto::platform::Notification;

namespace {

// One provider serves every list pane. A pane reads it in updateUIWithDarkMode(), so a new
// provider shows only after that has run again.
std::function<QColor()> &topLineColorProvider()
{
    static std::function<QColor()> provider;
    return provider;
}

// The height of a multi-line sample laid out in the font (lines of the description or date style).
qreal sampleHeight(const QStringList &lines, const QFont &font, qreal lineSpacing, qreal minimumLineHeight)
{
    const QFontMetricsF metrics(font);
    // Spacing counts between lines and not after the last: four lines of height 20 with spacing 1
    // give 83.
    qreal height = 0;
    for (int i = 0; i < lines.size(); ++i)
        height += qMax(metrics.height(), minimumLineHeight) + (i + 1 < lines.size() ? lineSpacing : 0);
    return height;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Model

QMRListContentModel::QMRListContentModel(QMRListViewController &list)
    : QAbstractListModel(&list)
    , m_list(list)
{
}

// The list is flat: a valid parent is a row, and rows have no children.
int QMRListContentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.listContent.size());
}

QVariant QMRListContentModel::data(const QModelIndex &index, int role) const
{
    // listContent can shrink before the model is reset, so an index that was valid may now lie
    // past the end.
    if (!index.isValid() || index.row() >= m_list.listContent.size())
        return {};
    const auto &row = m_list.listContent.at(index.row());
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row->title;
    case DocumentUUIDRole:
        return row->documentUUID();
    case IsGroupRole:
        return row->isGroup;
    case ContentRole:
        return row->content;
    default:
        return {};
    }
}

Qt::ItemFlags QMRListContentModel::flags(const QModelIndex &index) const
{
    // The empty area below the rows has no valid index and still has to accept drops.
    if (!index.isValid() || index.row() >= m_list.listContent.size())
        return Qt::ItemIsDropEnabled;
    const auto &row = m_list.listContent.at(index.row());
    // Group rows can be neither selected nor dragged, but a document can be dropped at them.
    if (row && row->isGroup)
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

void QMRListContentModel::reloadAll()
{
    // A reset drops the view's selection and current row, so callers that want the open document
    // marked call selectedCurrentOpenDoc() afterwards.
    beginResetModel();
    endResetModel();
}

void QMRListContentModel::reloadRow(int row)
{
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row), index(row));
}

// ---------------------------------------------------------------------------------------------
// Pane

QMRListViewController::QMRListViewController(velto::platform::NotificationCenter &center, QWidget *parent)
    : QWidget(parent)
    , m_center(center)
{
    m_model = new QMRListContentModel(*this);
    m_table = new QMRTableView(center, this);
    m_table->setObjectName(QStringLiteral("listTable"));
    m_table->setModel(m_model);
    // The delegate gets a bare pointer that listContent keeps alive, so it must not be used once
    // the row has left the list.
    m_delegate = new QMRListItemDelegate(
        [this](int row) { return row >= 0 && row < listContent.size() ? listContent.at(row).get() : nullptr; },
        [this](QMRLibraryListDataItem *item) { return rowTextForPainting(item); }, this);
    m_table->setItemDelegate(m_delegate);
    // Titles are read in the background ahead of painting; a batch read repaints the rows.
    // The paths are made on this thread as a paint queues its rows: the folder is looked up
    // again only when the list's docs folder changes.
    m_titleLoader = std::make_unique<ListRowTitleLoader>(
        [this, docsURL = std::optional<QUrl>(), docs = QDir()](const QMRLibraryListDataItem &row) mutable {
            // docsURL starts unset, which differs from any URL, so the first row fills in docs.
            if (docsURL != libDocsURL) {
                docsURL = libDocsURL;
                docs = QDir(libDocsURL.toLocalFile());
            }
            return velto::library::documentPath(docs, row.art->uuid);
        },
        [this] {
            if (!m_table)
                return;
            // update() only schedules the repaint; the layouts of the rows below are prepared
            // before it happens.
            m_table->viewport()->update();
            prepareNextScreenLayouts();
        });
    m_table->aboutToPaintRows = [this](int first, int last) { prefetchRowTitles(first, last); };
    // Row heights depend on the style only, so long lists lay out in batches without reading files.
    m_table->setLayoutMode(QListView::Batched);
    m_table->setBatchSize(200);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Repainted in every frame of a scroll: drawn on this thread alone (see the style).
    velto::foundation::BandedScrollBarStyle::install(m_table->verticalScrollBar());
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->dragData = [this](const QList<int> &rows) { return dragDataForRows(rows); };
    m_table->dragEnded = [this] { draggedDocsItems.clear(); };
    m_table->dropAbove = [this](const QDropEvent &event, int row, bool perform) { return acceptDrop(event, row, perform); };

    // The sort bar: the sort button and the add button.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("listSortBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 2, 6, 2);
    m_btnSort = new QToolButton(bar);
    m_btnSort->setObjectName(QStringLiteral("btnSort"));
    m_btnSort->setAutoRaise(true);
    // The add button is made further down. fitSortButtonTitle() tests for it and, at this point,
    // just sets the whole title.
    setSortButtonTitle(localizedString("Sort: %@").replace(QLatin1String("%@"), QString()));
    // The title may be wider than the list: the button shrinks with the bar and shows it elided.
    m_btnSort->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The bar's resize events reach eventFilter(), which fits the sort title to the new width.
    bar->installEventFilter(this);
    m_btnAddDocument = new QToolButton(bar);
    m_btnAddDocument->setObjectName(QStringLiteral("btnAddDocument"));
    m_btnAddDocument->setAutoRaise(true);
    m_btnAddDocument->setText(QStringLiteral("+"));
    m_btnAddDocument->setToolTip(localizedString("New Document"));
    barLayout->addWidget(m_btnSort, 1, Qt::AlignLeft);
    barLayout->addWidget(m_btnAddDocument);
    connect(m_btnSort, &QToolButton::clicked, this, [this] { showSortMenuAction(); });
    connect(m_btnAddDocument, &QToolButton::clicked, this, [this] { newDocumentAction(); });

    // The search header's filter button, shown over the header row while results are listed.
    m_btnSearchFilter = new QToolButton(m_table->viewport());
    m_btnSearchFilter->setObjectName(QStringLiteral("btnSearchFilter"));
    m_btnSearchFilter->setText(localizedString("Results Filter"));
    m_btnSearchFilter->setAutoRaise(true);
    m_btnSearchFilter->hide();
    connect(m_btnSearchFilter, &QToolButton::clicked, this, [this] { showSearchResultFilterAction(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_table, 1);
    setMinimumWidth(240);

    m_contextMenu = new QMenu(localizedString("rightClickNonMenuDefault"), this);
    buildNonMenuItemAndSet();
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        const QModelIndex index = m_table->indexAt(point);
        // The clicked row has to be stored before the menu is filled, since
        // tableViewSelectionsItems() works from it; -1 stands for a click below the rows.
        m_table->setClickedRow(index.isValid() ? index.row() : -1);
        menuNeedsUpdate(m_table->clickedRow());
        if (!m_contextMenu->isEmpty())
            m_contextMenu->popup(m_table->viewport()->mapToGlobal(point));
    });
    // setModel() gives the view a new selection model, so this connection has to come after it;
    // setting another model would lose it.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { postSelection(); });
    // A click on the selected document asks for it again: its tab may have been closed since.
    m_table->selectedRowClickedAgain = [this](int) { postSelection(); };
    connect(m_table, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        const Row row = fetchLibDataItemByRow(index.row());
        if (row && !row->isGroup)
            postOpen({row});
    });
    emptyTrashAction = [this] { emptyTrash(); };
}

QMRListViewController::~QMRListViewController()
{
    // The table is a child widget and is destroyed by the base class, after this object's members.
    // The observers and the paint hook are cut first, because their callbacks use this object and
    // could otherwise run when its members are gone.
    m_observers.clear();
    if (m_table) {
        m_table->aboutToPaintRows = nullptr;
        m_table->setItemDelegate(nullptr);
    }
}

void QMRListViewController::setWindowController(QMRLibraryWindowController *window)
{
    m_window = window;
    // Dropping the old observers first keeps a second call from answering each notification twice.
    // A null window stops here and leaves the pane without observers.
    m_observers.clear();
    if (!window)
        return;
    m_dateFormatter = std::make_unique<velto::platform::DateFormatter>(QStringLiteral("yyyy/MM/dd"));
    // These values are the baseline that preferencesDidChange() compares with; without them the
    // first change of any preference would look like a new style or date format.
    if (MyPreferences *settings = prfs()) {
        m_appliedStyle = settings->documentListDisplayType();
        m_appliedDateFormat = settings->documentListDateformat();
        m_appliedHideToolbar = settings->isHideToolbarV4();
        m_appliedHideTabbar = settings->isHideTabbarV4();
        m_delegate->setStyle(int(m_appliedStyle));
        m_isDark = settings->isDarkThemes();
    }
    if (QLineEdit *field = window->tbSearchTextField()) {
        m_searchField = field;
        field->installEventFilter(this);
    }
    registerObservers();
    // The line heights and fonts come before updateUIWithDarkMode(), because that reloads the
    // rows, which are measured and built with them.
    calListItemFontHeight();
    updateUIWithDarkMode(m_isDark);
}

QMRLibraryWindowController *QMRListViewController::winCtl() const
{
    return m_window;
}

MyPreferences *QMRListViewController::prfs() const
{
    // Null until a window is set, as for the other window lookups here, so callers have to test
    // the result.
    return m_window ? &m_window->prfs() : nullptr;
}

std::shared_ptr<QMRDBManager> QMRListViewController::dbManager() const
{
    return m_window ? m_window->dbManager() : nullptr;
}

QMRCatTreeItem::Ptr QMRListViewController::selectedNode() const
{
    return m_window && m_window->libraryTreeVC() ? m_window->libraryTreeVC()->selectedNode() : nullptr;
}

void QMRListViewController::registerObservers()
{
    auto add = [this](const QString &name, const void *sender, std::function<void(const Notification &)> f) {
        m_observers.emplace_back(m_center, m_center.addObserver(name, sender, std::move(f)));
    };
    // Bound to this table's sender, so a key pressed in another table does not act on this list.
    add(kQMRTableViewDeleteKeyDidPressNotification, m_table->notificationSender(),
        [this](const Notification &) { tableViewDeleteKeyDidPress(); });
    add(kQMRTableViewEnterKeyDownNotification, m_table->notificationSender(), [this](const Notification &) {
        const QModelIndex current = m_table->currentIndex();
        // A row can stay current after it was deselected, and Enter must not open it then.
        const Row row = current.isValid() && m_table->selectionModel()->isSelected(current)
                            ? fetchLibDataItemByRow(current.row())
                            : nullptr;
        if (row && !row->isGroup)
            postOpen({row});
    });
    // Observed from any sender and compared inside, so that a document change in another window
    // leaves this list alone.
    add(kQMRCurrentDocDidChangedNotification, nullptr, [this](const Notification &notification) {
        if (!m_window || notification.sender != static_cast<const void *>(m_window->window()))
            return;
        const QString path = notification.userInfo.value(QStringLiteral("path")).toString();
        if (path.isEmpty() || !notification.userInfo.value(QStringLiteral("isLib")).toBool())
            return;
        // The file's base name is read as the document's id. A name that is not a number gives 0,
        // which the lookup ignores. This overload also heeds the keyboard: with Ctrl or Shift held
        // the row is added to the selection.
        findAndSelectedDocByLibUUID(QFileInfo(path).completeBaseName().toLongLong());
    });
    add(QString(kQMRPreferencesDidChangeNotification), nullptr, [this](const Notification &notification) {
        preferencesDidChange(notification.userInfo.value(QString(kQMRPreferencesChangedPropertyKey)).toString());
    });
}

// Only the font is recognised by its key. The date format and the style are compared with the
// values last applied, so a change is found whatever key was sent, and an unchanged value causes
// no reload.
void QMRListViewController::preferencesDidChange(const QString &key)
{
    MyPreferences *settings = prfs();
    if (!settings)
        return;
    if (key == MyPreferencesKey::editorFontInfo) {
        calListItemFontHeight();
        reloadData();
        selectedCurrentOpenDoc();
    }
    const QString format = settings->documentListDateformat();
    if (!format.isEmpty() && format != m_appliedDateFormat) {
        m_appliedDateFormat = format;
        reloadData();
        selectedCurrentOpenDoc();
    }
    const qint64 style = settings->documentListDisplayType();
    if (style != m_appliedStyle) {
        m_appliedStyle = style;
        // The delegate needs the new style before the reload, because row heights and row texts
        // are both taken from it.
        m_delegate->setStyle(int(style));
        reloadData();
        selectedCurrentOpenDoc();
    }
    m_appliedHideToolbar = settings->isHideToolbarV4();
    m_appliedHideTabbar = settings->isHideTabbarV4();
}

QWidget *QMRListViewController::tableView()
{
    return m_table;
}

QMRListViewController::Row QMRListViewController::fetchLibDataItemByRow(int row) const
{
    return row >= 0 && row < listContent.size() ? listContent.at(row) : nullptr;
}

void QMRListViewController::reloadData()
{
    // Everything made for the old rows goes before the reset, which sets the view asking for rows
    // again. The kept texts are looked up by item address, and a new item may come to lie at the
    // address of an old one.
    m_titleLoader->clearQueue();
    m_delegate->clearLayoutCache();
    // The look (theme, fonts, date format) may have changed with the rows.
    m_rowTexts.clear();
    m_model->reloadAll();
    updateSearchHeaderButton();
}

void QMRListViewController::reloadRow(int row)
{
    m_model->reloadRow(row);
}

void QMRListViewController::deSelectedTableViewAndRearrange()
{
    // With the signals blocked, clearing the selection does not run postSelection(). The view
    // hears nothing either, which the full reload makes up for.
    const QSignalBlocker blocker(m_table->selectionModel());
    m_table->clearSelection();
    reloadData();
}

// ---------------------------------------------------------------------------------------------
// Look

void QMRListViewController::setTopLineColorProvider(std::function<QColor()> provider)
{
    topLineColorProvider() = std::move(provider);
}

void QMRListViewController::updateUIWithDarkMode(bool dark)
{
    m_isDark = dark;
    QColor background;
    if (auto *app = WindowServices::shared().appServices())
        background = app->macOSApp2ColBgColor();
    // Reached with an invalid colour both when there are no app services and when they supply
    // none; the theme's own background then applies.
    if (!background.isValid())
        background = dark ? QColor::fromRgbF(0.16f, 0.16f, 0.17f) : QColor(Qt::white);
    QPalette palette = m_table->palette();
    palette.setColor(QPalette::Base, background);
    m_table->setPalette(palette);
    m_table->setAutoFillBackground(true);
    m_delegate->setGroupBackground(background);
    m_delegate->rowView().isDarkTheme = dark;
    m_delegate->rowView().topLineBgColor = topLineColorProvider() ? topLineColorProvider()() : QColor();
    // Last, because the reload empties the kept texts, whose colours follow m_isDark, and the rows
    // must be drawn with the palette and bar colour set above. The reset drops the selection, so
    // the open document is marked again after it.
    reloadData();
    selectedCurrentOpenDoc();
}

void QMRListViewController::calListItemFontHeight()
{
    auto &helper = QMRPlatformBaseHelper::shared();
    const QStringList sample = {QStringLiteral("NgYmN"), QStringLiteral("IgG\u53EF\u7528"), QStringLiteral("\u6D4B\u8BD5NPpq"),
                                QStringLiteral("QwWlL")};
    // The average height of a line with its share of the spacing: a font of height 20 gives (4 *
    // 20 + 3) / 4 = 20.75, and one of height 12 is raised to the minimum of 16 and gives 16.75.
    const qreal a = sampleHeight(sample, helper.listFontTitle(), 1, 16) / 4;
    const qreal b = sampleHeight(sample, helper.listFontBody(), 1, 16) / 4;
    const QStringList dateSample = {QStringLiteral("NgYmNIgG\u968F\u4FBF"), QStringLiteral("NPpqQwWlL\u65E5\u671F 2013")};
    const qreal s = sampleHeight(dateSample, helper.listFontSmall(), 0, 13) * 0.5;
    // Title and excerpt lines share one height, so the taller font decides.
    m_delegate->setLineHeights(qMax(a, b), s);
    m_fonts = {helper.listFontTitle(), helper.listFontBody(), helper.listFontSmall()};
    // Kept texts carry the old fonts in their formats. The delegate's layouts are not touched
    // here; the callers follow up with reloadData(), which drops them.
    m_rowTexts.clear();
}

qreal QMRListViewController::listItemFontHeight() const
{
    return m_delegate->listItemFontHeight();
}

qreal QMRListViewController::listItemSmallFontHeight() const
{
    return m_delegate->listItemSmallFontHeight();
}

QString QMRListViewController::dateText(const QDateTime &date) const
{
    return m_dateFormatter && m_dateFormatter->isValid() ? m_dateFormatter->format(date)
                                                         : date.toString(QStringLiteral("yyyy/MM/dd"));
}

// Reads the file on the calling thread, so it can hold up a paint. An empty title is the only sign
// of an unread item: as long as it stays empty, each call reads again.
void QMRListViewController::readTitleIfMissing(QMRLibraryListDataItem *item) const
{
    if (!item->isGroup && item->title.isEmpty() && item->art)
        item->setupTitleAndContentWithFileURL(
            QUrl::fromLocalFile(velto::library::documentPath(QDir(libDocsURL.toLocalFile()), item->art->uuid)));
}

QMRListRowText QMRListViewController::getAttributeStringWithDataItem(QMRLibraryListDataItem *item)
{
    // Unlike rowTextForPainting(), this gives the complete text at once: it reads a missing title
    // even while the loader has the item waiting, and it neither uses nor fills the kept texts.
    if (!item)
        return {};
    readTitleIfMissing(item);
    return buildRowText(item);
}

QMRListRowText QMRListViewController::rowTextForPainting(QMRLibraryListDataItem *item)
{
    if (!item)
        return {};
    // An item the loader still has pending is painted without its title, so that scrolling does
    // not wait for the file; the batch's callback repaints it. Any other item without a title is
    // read here.
    if (!m_titleLoader->isPending(item))
        readTitleIfMissing(item);
    return cachedRowText(item);
}

QMRListRowText QMRListViewController::cachedRowText(QMRLibraryListDataItem *item)
{
    const int style = m_delegate->style();
    // The style and the search words affect every row, so a change empties the whole cache. What
    // differs by row is compared entry by entry below.
    if (style != m_rowTextsStyle || searchHighlightKeys != m_rowTextsKeys) {
        m_rowTexts.clear();
        m_rowTextsStyle = style;
        m_rowTextsKeys = searchHighlightKeys;
    }
    const qint64 dateModif = item->art ? item->art->dateModif : 0;
    const qint64 dateAdd = item->art ? item->art->dateAdd : 0;
    // A document without a date of its own shows the clock's: made each time.
    if (!item->isGroup && QMRListRowText::normalizedStyle(style) == QMRListRowText::Default &&
        (!item->art || (dateModif <= 1000 && dateAdd <= 1000)))
        return buildRowText(item);
    // The address alone does not prove a hit, because an item changes in place, for example when
    // its title is read. Each field that goes into the text is therefore compared, and a mismatch
    // builds the text again and stores it under the same item.
    if (const RowTextSource *kept = m_rowTexts.find(item);
        kept && kept->isGroup == item->isGroup && kept->dateModif == dateModif && kept->dateAdd == dateAdd &&
        kept->title == item->title && kept->content == item->content && kept->cats == item->cats)
        return kept->text;
    return m_rowTexts
        .insert(item, RowTextSource{item->title, item->content, item->cats, dateModif, dateAdd, item->isGroup,
                                    buildRowText(item)})
        .text;
}

void QMRListViewController::prefetchRowTitles(int first, int last)
{
    const int count = int(listContent.size());
    if (count == 0)
        return;
    // The lower bound for last is first, so a reversed range shrinks to one row and screen is at
    // least 1.
    first = qBound(0, first, count - 1);
    last = qBound(first, last, count - 1);
    // With rows 20 to 29 shown out of 100, screen is 10: rows 20 to 39 are requested, then 19 back
    // to 10.
    const int screen = last - first + 1;
    Rows rows;
    // The shown rows first, then the next screen, then the one before.
    for (int row = first; row <= qMin(count - 1, last + screen); ++row)
        rows.append(listContent.at(row));
    for (int row = first - 1; row >= qMax(0, first - screen); --row)
        rows.append(listContent.at(row));
    m_titleLoader->request(rows);
}

void QMRListViewController::prepareNextScreenLayouts()
{
    const int count = int(listContent.size());
    const int height = m_table->viewport()->height();
    const QModelIndex bottom = m_table->indexAt(QPoint(1, height - 1));
    // No row at the viewport's last pixel means that the list ends on this screen, so nothing is
    // left to prepare.
    if (!bottom.isValid() || height <= 0)
        return;
    // Estimated from the height of the bottom row: a viewport of 600 and a row of 70 give 600 / 70
    // + 1 = 9 rows. The lower limit of 1 avoids a division by zero for a row without height.
    const int rows = height / qMax(1, m_table->visualRect(bottom).height()) + 1;
    for (int row = bottom.row() + 1; row < qMin(count, bottom.row() + 1 + rows); ++row) {
        QMRLibraryListDataItem *item = listContent.at(row).get();
        // Only rows whose text is known: a row without its title would read its file here.
        if (!item || m_titleLoader->isPending(item) || ListRowTitleLoader::needsTitle(*item))
            continue;
        m_delegate->prepareRowLayout(item, m_table->visualRect(m_model->index(row, 0)));
    }
}

QMRListRowText QMRListViewController::buildRowText(QMRLibraryListDataItem *item)
{
    if (!item)
        return {};
    // The fonts are looked up once and kept, since this runs for row after row;
    // calListItemFontHeight() replaces them when the font setting changes.
    if (!m_fonts) {
        auto &helper = QMRPlatformBaseHelper::shared();
        m_fonts = QMRListRowText::Fonts{helper.listFontTitle(), helper.listFontBody(), helper.listFontSmall()};
    }
    QMRListRowText::Context context;
    context.style = m_delegate->style();
    context.fonts = *m_fonts;
    context.colors = QMRListRowText::Colors::forTheme(m_isDark);
    context.highlightKeys = searchHighlightKeys;
    // The clock may be unset; build() then takes the system time.
    context.now = now;
    context.formatDate = [this](const QDateTime &date) { return dateText(date); };
    return QMRListRowText::build(item, context);
}

// ---------------------------------------------------------------------------------------------
// Selection

void QMRListViewController::postSelection()
{
    // Only the current row is reported, even when several are selected. A Ctrl-click that
    // deselects a row leaves it current, hence the second test.
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid() || !m_table->selectionModel()->isSelected(current))
        return;
    const Row row = fetchLibDataItemByRow(current.row());
    if (!row || row->isGroup || !row->art)
        return;
    m_center.post(kQMRListViewControllerSelectionDidChanged, notificationSender(),
                  {{QStringLiteral("artUUID"), row->art->uuid}});
}

void QMRListViewController::postOpen(const Rows &rows)
{
    QVariantList items;
    for (const Row &row : rows)
        if (row && !row->isGroup && row->art)
            items.append(QVariantMap{{QStringLiteral("artUUID"), row->art->uuid}});
    // Group rows and rows without a document were skipped above; if nothing remains, no
    // notification goes out.
    if (items.isEmpty())
        return;
    m_center.post(kQMRListViewControllerDidDoubleClicked, notificationSender(), {{QStringLiteral("items"), items}});
}

void QMRListViewController::selectFirstIfNoSelected()
{
    if (m_table->selectionModel()->hasSelection())
        return;
    for (int row = 0; row < listContent.size(); ++row) {
        if (listContent.at(row) && !listContent.at(row)->isGroup) {
            // Signals stay on here, so the new selection is reported through postSelection() as if
            // the user had clicked the row.
            m_table->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

void QMRListViewController::selectedCurrentOpenDoc()
{
    if (!m_window || !m_window->editorArea() || m_window->editorArea()->editorViewsArr().isEmpty())
        return;
    const qint64 uuid = currentOpenDocUUID ? currentOpenDocUUID() : 0;
    // Called after reloads, when a key may happen to be held: NoModifier keeps that from adding to
    // the selection. Without the currentOpenDocUUID hook the id is 0 and the call has no effect.
    findAndSelectedDocByLibUUID(uuid, Qt::NoModifier);
}

void QMRListViewController::findAndSelectedDocByLibUUID(qint64 uuid)
{
    findAndSelectedDocByLibUUID(uuid, QApplication::keyboardModifiers());
}

void QMRListViewController::findAndSelectedDocByLibUUID(qint64 uuid, Qt::KeyboardModifiers modifiers)
{
    // Ids this small, such as the 0 of an unreadable name, return before the deselecting step
    // below, so the selection stays as it is.
    if (uuid < 9999)
        return;
    const bool extending = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
    auto *selection = m_table->selectionModel();
    for (int row = 0; row < listContent.size(); ++row) {
        const Row &item = listContent.at(row);
        if (!item || item->isGroup || item->documentUUID() != uuid)
            continue;
        const QModelIndex index = m_model->index(row);
        // A row that is already selected is left alone, so a multiple selection that contains it
        // survives.
        if (!selection->isSelected(index)) {
            // The editor already shows this document: no selection notification.
            const QSignalBlocker blocker(selection);
            selection->setCurrentIndex(index, extending ? QItemSelectionModel::Select
                                                        : QItemSelectionModel::ClearAndSelect);
            // The blocked signals would also have told the view to redraw, so the repaint is
            // requested by hand.
            m_table->viewport()->update();
        }
        return;
    }
    // The document is not in this list. Its predecessor loses its mark silently, but only the
    // current row does; other selected rows stay, and with a modifier held nothing changes.
    if (!extending) {
        const QModelIndex current = m_table->currentIndex();
        if (current.isValid() && selection->isSelected(current)) {
            const QSignalBlocker blocker(selection);
            selection->select(current, QItemSelectionModel::Deselect);
            m_table->viewport()->update();
        }
    }
}

QMRListViewController::Rows QMRListViewController::selectedRows() const
{
    Rows rows;
    QList<int> indexes;
    for (const QModelIndex &index : m_table->selectionModel()->selectedIndexes())
        indexes.append(index.row());
    // The selection model returns indexes in the order of its ranges, not of the list; sorting
    // gives callers the rows from top to bottom.
    std::sort(indexes.begin(), indexes.end());
    for (int row : indexes)
        if (row < listContent.size())
            rows.append(listContent.at(row));
    return rows;
}

QMRListViewController::Rows QMRListViewController::tableViewSelectionsItems() const
{
    // A click outside the selection acts on that row alone: with rows 2 and 3 selected, a click on
    // 5 gives row 5, while a click on 3, or on no row, gives 2 and 3.
    const int clicked = m_table->clickedRow();
    if (clicked >= 0 && clicked < listContent.size() &&
        !m_table->selectionModel()->isSelected(m_model->index(clicked)))
        return {listContent.at(clicked)};
    return selectedRows();
}

void QMRListViewController::selectRow(int row, int scrollRow)
{
    if (row < 0 || row >= listContent.size())
        return;
    // The scroll target is clamped, whereas a bad row was refused above: in a list of 10,
    // selectRow(3, 99) scrolls to row 9 and selects row 3.
    m_table->scrollTo(m_model->index(qBound(0, scrollRow, int(listContent.size()) - 1)));
    m_table->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
}

QRect QMRListViewController::visibleRect() const
{
    const QWidget *viewport = m_table->viewport();
    // Scroll bar values are pixels because the table scrolls per pixel. The rectangle can be
    // handed to scrollRectToVisible() later to return to this position.
    return QRect(m_table->horizontalScrollBar()->value(), m_table->verticalScrollBar()->value(), viewport->width(),
                 viewport->height());
}

void QMRListViewController::scrollRectToVisible(const QRect &rect)
{
    // Only the top edge counts: it becomes the scroll position even if the rectangle is already in
    // view.
    m_table->verticalScrollBar()->setValue(rect.y());
}

// ---------------------------------------------------------------------------------------------
// The search field's keys

bool QMRListViewController::handleSearchFieldKey(int key)
{
    // The result tells eventFilter() whether the key is used up; false lets the search field
    // handle it.
    if (key == Qt::Key_Tab) {
        m_center.post(kQMRTableViewTabKeyDownNotification, m_table->notificationSender());
        return true;
    }
    if (key != Qt::Key_Down && key != Qt::Key_Up)
        return false;
    m_table->setFocus(Qt::OtherFocusReason);
    const int count = int(listContent.size());
    for (int i = 0; i < count; ++i) {
        // Down looks from the top and Up from the bottom: with five rows and a group at row 0,
        // Down selects row 1 and Up row 4.
        const int row = key == Qt::Key_Down ? i : count - 1 - i;
        if (listContent.at(row) && !listContent.at(row)->isGroup) {
            m_table->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
            m_table->scrollTo(m_model->index(row));
            return true;
        }
    }
    // The focus has already moved to the table, so the key is used up even if the list holds no
    // document.
    return true;
}

void QMRListViewController::setSortButtonTitle(const QString &title)
{
    // The whole title is kept, because the button may hold a shortened one and a wider bar has to
    // start from the full text.
    m_sortTitle = title;
    m_btnSort->setToolTip(title);
    fitSortButtonTitle();
}

void QMRListViewController::fitSortButtonTitle()
{
    QWidget *bar = m_btnSort->parentWidget();
    if (!m_btnAddDocument || !bar->isVisible()) {
        // Not laid out yet: the bar's resize fits the title once it is shown.
        m_btnSort->setText(QString(m_sortTitle).replace(QLatin1Char('&'), QLatin1String("&&")));
        return;
    }
    const QMargins margins = bar->layout()->contentsMargins();
    // What remains for the title: a bar of 240 with margins 10 and 6, an add button of 24, a
    // spacing of 6 and 16 for the button's own padding leaves 178.
    const int room = bar->width() - margins.left() - margins.right() - m_btnAddDocument->sizeHint().width() -
                     bar->layout()->spacing() - 16;
    const QFontMetrics metrics(m_btnSort->font());
    // With no room at all the title is left whole instead of being cut down to nothing.
    const QString shown = room <= 0 || metrics.horizontalAdvance(m_sortTitle) <= room
                              ? m_sortTitle
                              : metrics.elidedText(m_sortTitle, Qt::ElideRight, room);
    // A single ampersand would mark a shortcut letter and vanish. Doubling comes after the
    // shortening, so that a cut cannot split a pair.
    m_btnSort->setText(QString(shown).replace(QLatin1Char('&'), QLatin1String("&&")));
    m_btnSort->setMinimumWidth(0);
    m_btnSort->setMaximumWidth(metrics.horizontalAdvance(m_btnSort->text()) + 16);
}

bool QMRListViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only observed and still reaches the bar, while a key that
    // handleSearchFieldKey() accepts is withheld from the search field.
    if (m_btnSort && watched == m_btnSort->parentWidget() && event->type() == QEvent::Resize)
        fitSortButtonTitle();
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleSearchFieldKey(key->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
