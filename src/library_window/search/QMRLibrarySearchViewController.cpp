/*
 * Runs the quick-search panel: a field, a result table and a filter button over either the library
 * or external folders. Typed text passes through a delay timer to the search engine, whose answers
 * come back as notifications and are merged into m_listContent, from which the table model is
 * reset. An empty field shows opened and recent documents instead. Scope members such as
 * m_isLibrary, m_searchURL and m_searchCatUUIDs must be set before a search or a recent list
 * starts, because both read them. Filters work on m_searchResultCache, a copy of the merged
 * results, so they need no new search.
 */
#include "library_window/search/QMRLibrarySearchViewController.h"

#include "foundation/helpers/QMRUtilities.h"
#include "foundation/platform/ApplicationImages.h"
#include "library/LibraryNoteLinks.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/list/QMRListItemDelegate.h"
#include "library_window/list/QMRListTableRowView.h"
#include "library_window/search/QMRLibrarySearchRowText.h"
#include "library_window/search/QMRSearchResultFilterMenu.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/TimerDriver.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using velto::platform::localizedString;
using velto::platform::Notification;

namespace {

QString fillLong(const char *key, qint64 value)
{
    return localizedString(key).replace(QLatin1String("%ld"), QString::number(value));
}

// Replaces the first %@ only, so texts with two placeholders are filled by two calls in order:
// "%@: %@" with "Work" and then "3" becomes "Work: %@" and "Work: 3". A text without the mark
// comes back unchanged.
QString fillObject(QString text, const QString &value)
{
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

} // namespace

// The table's rows: the panel's listContent, drawn by the delegate below.
class QMRLibrarySearchListModel : public QAbstractListModel
{
public:
    explicit QMRLibrarySearchListModel(QObject *parent) : QAbstractListModel(parent) {}
    // A copy of the panel's list, not a view of it: rows added to m_listContent show after the
    // next reset. The items themselves are shared pointers, so a new title or excerpt in an item
    // is seen here without one.
    QMRLibrarySearchViewController::Items rows;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rows.size())
            return {};
        if (role == Qt::DisplayRole)
            return rows.at(index.row()) ? rows.at(index.row())->title : QString();
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid() || index.row() >= rows.size() || !rows.at(index.row()))
            return Qt::NoItemFlags;
        // Header rows cannot be selected.
        return rows.at(index.row())->isGroup ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    // The reset makes attached views drop their selection, which is why
    // reloadTableViewAndSelectFirst selects a row afterwards.
    void reset(const QMRLibrarySearchViewController::Items &items)
    {
        beginResetModel();
        rows = items;
        endResetModel();
    }
};

namespace {

class QMRLibrarySearchRowDelegate : public QStyledItemDelegate
{
public:
    // The folder and the keys come as functions and are asked at paint time, so a change of scope
    // or search words needs no message to the delegate.
    QMRLibrarySearchRowDelegate(QMRLibrarySearchListModel &model, std::function<QUrl()> docsURL,
                                std::function<QStringList()> keys, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_docsURL(std::move(docsURL)), m_keys(std::move(keys))
    {
        m_rowView.isDarkTheme = true;
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto item = index.row() < m_model.rows.size() ? m_model.rows.at(index.row()) : nullptr;
        const bool group = item && item->isGroup;
        return QSize(option.rect.width(), group ? QMRLibrarySearchViewController::kHeaderRowHeight
                                                : QMRLibrarySearchViewController::kDocumentRowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto item = index.row() < m_model.rows.size() ? m_model.rows.at(index.row()) : nullptr;
        if (!item)
            return;
        painter->save();
        const QRectF rect = option.rect;
        if (item->isGroup) {
            painter->fillRect(rect, QColor(40, 40, 40));
        } else {
            QMRListTableRowView::RowState state;
            state.selected = option.state.testFlag(QStyle::State_Selected);
            state.emphasized = option.state.testFlag(QStyle::State_HasFocus);
            m_rowView.paint(*painter, rect, state);
        }
        const QMRListRowText text = QMRLibrarySearchRowText::build(item.get(), m_docsURL(), item->isGroup ? QStringList() : m_keys());
        // The 110 pixels kept free at the right of a header leave room for the filter button that
        // placeFilterButton lays over the search header.
        const QRectF textRect = item->isGroup ? rect.adjusted(12, 3, -110, 0) : rect.adjusted(16, 6, -16, -4);
        QMRListItemDelegate::drawRowText(*painter, text, textRect);
        painter->restore();
    }

private:
    QMRLibrarySearchListModel &m_model;
    std::function<QUrl()> m_docsURL;
    std::function<QStringList()> m_keys;
    QMRListTableRowView m_rowView;
};

} // namespace

QMRLibrarySearchViewController::QMRLibrarySearchViewController(QMRSearchController &engine,
                                                               velto::platform::NotificationCenter &center,
                                                               velto::platform::TimerDriver &driver, QWidget *parent)
    : QWidget(parent), m_engine(engine), m_center(center), m_searchTimer(driver)
{
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(200, 200, 200));
    dark.setColor(QPalette::PlaceholderText, QColor::fromRgbF(0.6, 0.6, 0.6));
    setPalette(dark);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 6);
    m_tbSearch = new QLineEdit(this);
    m_tbSearch->setObjectName(QStringLiteral("tbSearch"));
    QFont fieldFont = m_tbSearch->font();
    fieldFont.setPointSize(18);
    m_tbSearch->setFont(fieldFont);
    m_scopeMenu = new QMenu(this);
    QAction *scope = m_tbSearch->addAction(QIcon(QPixmap::fromImage(velto::foundation::ApplicationImages::imageNamed(QStringLiteral("sidebar_search")))), QLineEdit::LeadingPosition);
    scope->setToolTip(localizedString("Search Scope:"));
    connect(scope, &QAction::triggered, this,
            [this] { m_scopeMenu->popup(m_tbSearch->mapToGlobal(QPoint(0, m_tbSearch->height()))); });
    // textEdited fires for typing but not for clear(), so the scope changes below can empty the
    // field without starting a search.
    connect(m_tbSearch, &QLineEdit::textEdited, this, [this] { searchFileldDoSearchAction(); });
    // The filter sees key presses before the field does, which lets the arrow keys move the table
    // selection while the field keeps the focus.
    m_tbSearch->installEventFilter(this);
    layout->addWidget(m_tbSearch);

    m_lbMsg = new QLabel(this);
    m_lbMsg->setObjectName(QStringLiteral("lbMsg"));
    layout->addWidget(m_lbMsg);

    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_model = new QMRLibrarySearchListModel(this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new QMRLibrarySearchRowDelegate(
        *m_model, [this] { return m_libDocsURL; }, [this] { return m_searchHighlightKeys; }, m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setUniformItemSizes(false);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->installEventFilter(this);
    connect(m_tableView, &QListView::clicked, this, [this] { openSelectedDocument(); });
    layout->addWidget(m_tableView, 1);

    // As a child of the viewport the button shares its coordinates with visualRect, so
    // placeFilterButton can use row rectangles as they are.
    m_filterButton = new QToolButton(m_tableView->viewport());
    m_filterButton->setText(localizedString("Results Filter"));
    m_filterButton->setObjectName(QStringLiteral("filterButton"));
    m_filterButton->hide();
    connect(m_filterButton, &QToolButton::clicked, this, [this] { showSearchResultFilterAction(); });
    m_filterMenu = new QMenu(this);

    const void *sender = m_engine.notificationSender();
    m_observers.emplace_back(m_center, m_center.addObserver(kQMRSearchControllerDidUpdateInfoUINotification, sender,
                                                            [this](const Notification &n) { searchInfoUIDidUpdateNotification(n); }));
    m_observers.emplace_back(m_center, m_center.addObserver(kQMRSearchControllerDidUpdateResultNotification, sender,
                                                            [this](const Notification &n) { searchResultDidUpdateNotification(n); }));
    recomputeLibDocsURL();
    // Starts loading the root folders early for the scope menu and the folder title; the
    // completion is empty because the function itself stores them in m_externalRoots.
    fetchExternalFolderList([](const QList<QUrl> &) {});
}

// Folder lists may arrive after the panel is gone. The pending callback holds a weak reference to
// m_alive and touches no member once the flag is false or freed.
QMRLibrarySearchViewController::~QMRLibrarySearchViewController()
{
    *m_alive = false;
}

// ---- scope ----

void QMRLibrarySearchViewController::recomputeLibDocsURL()
{
    // A chosen library folder has its documents in "docs" below it; without one the window's
    // service names the folder, and with no service the URL stays empty.
    if (!m_searchURL.isEmpty()) {
        m_libDocsURL = QUrl::fromLocalFile(QDir(m_searchURL.toLocalFile()).filePath(QStringLiteral("docs")));
        return;
    }
    const auto &services = LibraryWindowServices::shared();
    m_libDocsURL = services.docsURL ? services.docsURL() : QUrl();
}

// Narrows the search to a category, given by its id and those of its children. With isKeepSearch
// the typed text stays and is searched again in the new scope after the delay; without it the
// field is emptied and the recent documents show.
void QMRLibrarySearchViewController::setupSearchLibraryWithCatName(const QString &name, const QList<qint64> &catIIDs,
                                                                   bool isKeepSearch)
{
    m_isLibrary = true;
    m_searchCatName = name;
    m_searchCatUUIDs = catIIDs;
    m_searchURL = QUrl();
    recomputeLibDocsURL();
    if (isKeepSearch) {
        m_engine.setIsAlwayDoSearch(true);
        setupRecentDocsToDataSource();
        searchFileldDoSearchAction();
    } else {
        m_tbSearch->clear();
        setupRecentDocsToDataSource();
        libraryRecentDocsToDataSource();
    }
    updateSearchTemplateMenu();
}

void QMRLibrarySearchViewController::setupDataByType(int type, const QUrl &url, bool isKeepSearch)
{
    const bool wasLibrary = m_isLibrary;
    const QUrl previousURL = m_searchURL;
    m_isLibrary = type == 1;
    m_searchCatName.clear();
    m_searchCatUUIDs.clear();
    m_searchURL = url;
    if (m_isLibrary)
        recomputeLibDocsURL();
    // Keeping the search repeats it in the new scope. Otherwise the panel starts afresh with
    // recent documents, unless the scope is the same as before and the field has text: then text
    // and results stay.
    if (isKeepSearch) {
        m_engine.setIsAlwayDoSearch(true);
        setupRecentDocsToDataSource();
        searchFileldDoSearchAction();
    } else if (!(wasLibrary == m_isLibrary && previousURL == m_searchURL && !m_tbSearch->text().isEmpty())) {
        m_tbSearch->clear();
        setupRecentDocsToDataSource();
        if (m_isLibrary)
            libraryRecentDocsToDataSource();
        else
            externalRecentDocsToDataSource();
    }
    if (!m_tbSearch->hasFocus())
        m_tbSearch->setFocus();
    updateSearchTemplateMenu();
}

// Besides returning the title, sets the hint line in m_lbMsg to suit the scope, so calling it has
// a visible effect.
QString QMRLibrarySearchViewController::fetchCurrentSearchTitle()
{
    if (m_isLibrary) {
        m_lbMsg->setText(localizedString("quickSearchUIShortcutInfo"));
        if (!m_searchCatName.isEmpty())
            return fillObject(localizedString("Search Category: %@"), m_searchCatName);
        return localizedString("Search Library");
    }
    m_lbMsg->setText(localizedString("quickSearchUIShortcutInfoExternal"));
    if (m_searchURL.isEmpty())
        return localizedString("Search External Folders");
    const QString path = QDir::cleanPath(m_searchURL.toLocalFile());
    QString name = QFileInfo(path).fileName();
    for (const auto &root : m_externalRoots) {
        if (QDir::cleanPath(root.path) == path && !root.name.isEmpty())
            name = root.name;
    }
    return fillObject(localizedString("Search Folder: %@"), name);
}

// Adds no rows: it sets the placeholder to the scope title and takes the focus. Callers fill the
// list separately.
void QMRLibrarySearchViewController::setupRecentDocsToDataSource()
{
    m_tbSearch->setPlaceholderText(fetchCurrentSearchTitle());
    m_tbSearch->setFocus();
    // A second try after a second, in case the focus went elsewhere meanwhile; it is left alone
    // when the window is not active. The timer is tied to this object and does not fire after its
    // destruction.
    QTimer::singleShot(1000, this, [this] {
        if (window() && !m_tbSearch->hasFocus() && window()->isActiveWindow())
            m_tbSearch->setFocus();
    });
}

// Rebuilds the whole menu from the scope members and the root folders, since the check marks are
// worked out here from the current scope.
void QMRLibrarySearchViewController::updateSearchTemplateMenu()
{
    m_scopeMenu->clear();
    auto *caption = m_scopeMenu->addAction(localizedString("Search Scope:"));
    caption->setEnabled(false);
    auto add = [this](QMenu *menu, const QString &title, bool checked, std::function<void()> action) {
        QAction *item = menu->addAction(title);
        item->setCheckable(true);
        item->setChecked(checked);
        connect(item, &QAction::triggered, this, std::move(action));
        return item;
    };
    const QString indent = QStringLiteral("    ");
    add(m_scopeMenu, indent + localizedString("Search Library"), m_isLibrary && m_searchCatUUIDs.isEmpty(),
        [this] { doChangeSearchAction(1); });
    QMenu *cats = m_scopeMenu->addMenu(indent + localizedString("Search Category:"));
    cats->menuAction()->setCheckable(true);
    cats->menuAction()->setChecked(m_isLibrary && !m_searchCatUUIDs.isEmpty());
    const auto &services = QuickSearchServices::shared();
    if (services.libraryTopCategories) {
        for (const auto &cat : services.libraryTopCategories()) {
            // The first id in m_searchCatUUIDs is the chosen category and the others are its
            // children, as doChangeSearchAction builds the list, so comparing the first is enough.
            QAction *item = add(cats, cat.name, !m_searchCatUUIDs.isEmpty() && m_searchCatUUIDs.first() == cat.uuid,
                                [this, cat] { doChangeSearchAction(0, cat.uuid, cat.name); });
            item->setIcon(cat.icon);
        }
    }
    add(m_scopeMenu, indent + localizedString("Search External Folders"), !m_isLibrary && m_searchURL.isEmpty(),
        [this] { doChangeSearchAction(2); });
    QMenu *folders = m_scopeMenu->addMenu(indent + localizedString("Search Folder:"));
    folders->menuAction()->setCheckable(true);
    folders->menuAction()->setChecked(!m_isLibrary && !m_searchURL.isEmpty());
    // A heading is added whenever the group name changes from the root before, so roots of one
    // group must follow each other: A, A, B gives two headings, but A, B, A gives three. Roots
    // with an empty group name at the start get none.
    QString group;
    for (const auto &root : m_externalRoots) {
        if (root.groupName != group) {
            group = root.groupName;
            folders->addAction(group)->setEnabled(false);
        }
        // A root without a path stands for all external folders: the empty path leads to an empty
        // URL in doChangeSearchAction. Its entry is added unchecked.
        QAction *item = add(folders, root.name, !m_isLibrary && !root.path.isEmpty() && QUrl::fromLocalFile(root.path) == m_searchURL,
                            [this, root] { doChangeSearchAction(0, 0, {}, root.path.isEmpty() ? QStringLiteral("") : root.path); });
        item->setIcon(root.icon);
    }
}

// Tag 2 means all external folders and tag 1 the whole library. Otherwise a nonzero catUUID picks
// a category, and failing that folderPath picks a folder, with an empty path meaning all folders
// again. The typed text is kept in each case and searched anew.
void QMRLibrarySearchViewController::doChangeSearchAction(int tag, qint64 catUUID, const QString &catName,
                                                          const QString &folderPath)
{
    if (tag == 2) {
        setupDataByType(0, QUrl(), true);
    } else if (tag == 1) {
        const auto &services = LibraryWindowServices::shared();
        setupDataByType(1, services.libraryURL ? services.libraryURL() : QUrl(), true);
    } else if (catUUID != 0) {
        // The category comes first and its children follow without repeats: category 7 with
        // children 9, 7 and 9 gives 7, 9.
        QList<qint64> ids{catUUID};
        const auto &services = LibraryWindowServices::shared();
        if (const auto manager = services.dbManager ? services.dbManager() : nullptr) {
            for (const auto &child : manager->allDBCatChildItemsWidthCatUUID(catUUID))
                if (child && !ids.contains(child->uuid))
                    ids.append(child->uuid);
        }
        setupSearchLibraryWithCatName(catName, ids, true);
    } else {
        setupDataByType(0, folderPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(folderPath), true);
    }
    updateSearchTemplateMenu();
}

// ---- search ----

void QMRLibrarySearchViewController::searchFileldDoSearchAction()
{
    // Each call restarts the delay, so a burst of key strokes leads to one search, kSearchDelayMs
    // after the last of them.
    m_searchTimer.stop();
    m_searchTimer.start(kSearchDelayMs, false, [this] { doSearchTimerFireAction(); });
}

// Asks the service for the root folders, stores them and hands their URLs on. Without a service
// the completion runs at once with an empty list; otherwise it runs when the service answers, so
// callers must not count on the result when this returns.
void QMRLibrarySearchViewController::fetchExternalFolderList(std::function<void(const QList<QUrl> &)> completion)
{
    const auto &services = QuickSearchServices::shared();
    if (!services.fetchExternalRoots) {
        m_externalRoots.clear();
        completion({});
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    services.fetchExternalRoots([this, alive, completion](const QList<QuickSearchServices::ExternalRoot> &roots) {
        if (!alive.lock() || !*alive.lock())
            return;
        m_externalRoots = roots;
        QList<QUrl> urls;
        for (const auto &root : roots)
            if (!root.path.isEmpty())
                urls.append(QUrl::fromLocalFile(root.path));
        completion(urls);
    });
}

void QMRLibrarySearchViewController::doSearchTimerFireAction()
{
    m_searchTimer.stop();
    const QString text = m_tbSearch->text();
    // This text is the mark by which the notification handlers tell answers to the current search
    // from late ones to an earlier text.
    m_highlightString = text;
    if (text.isEmpty()) {
        m_engine.clearSearchData();
        m_searchHighlightKeys.clear();
        if (m_isLibrary)
            libraryRecentDocsToDataSource();
        else
            externalRecentDocsToDataSource();
        return;
    }
    if (m_isLibrary) {
        const auto &services = LibraryWindowServices::shared();
        m_engine.queryWithLibraryURL(services.libraryURL ? services.libraryURL() : QUrl(),
                                     services.dbManager ? services.dbManager() : nullptr, text, m_searchCatUUIDs);
        return;
    }
    // Scope and text are copied because the folder list may arrive after either has changed. A
    // chosen folder is searched alone; an empty scope takes in all roots.
    const QUrl scope = m_searchURL;
    fetchExternalFolderList([this, scope, text](const QList<QUrl> &all) {
        const QList<QUrl> urls = scope.isEmpty() ? all : QList<QUrl>{scope};
        m_engine.queryWithExternalURLs(urls, text, QMRUtilities::supportedDocumentExt());
    });
}

// Appends a header row and makes it the current one, whose title the result handler rewrites with
// counts. The item type follows the scope, like that of the rows below it. A search header is also
// remembered in m_searchHeaderItem, which tells placeFilterButton where the button goes.
void QMRLibrarySearchViewController::addGroupWithString(const QString &title, bool isSearch)
{
    Item header;
    if (m_isLibrary)
        header = std::make_shared<QMRLibraryListDataItem>();
    else
        header = std::make_shared<QMRExternalListDataItem>();
    header->isGroup = true;
    header->title = title;
    header->isSearchHeader = isSearch;
    m_listContent.append(header);
    m_currentHeaderItem = header;
    if (isSearch)
        m_searchHeaderItem = header;
}

// Starts a fresh list when the engine reports a running search for the current text. Other types,
// other texts and reports without isDoSearch are ignored.
void QMRLibrarySearchViewController::searchInfoUIDidUpdateNotification(const Notification &notification)
{
    const QString type = notification.userInfo.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("lib") && type != QLatin1String("ext"))
        return;
    if (m_highlightString.isEmpty() || notification.userInfo.value(QStringLiteral("searchString")).toString() != m_highlightString)
        return;
    if (!notification.userInfo.value(QStringLiteral("isDoSearch")).toBool())
        return;
    m_listContent.clear();
    addGroupWithString(localizedString("Searching..."), true);
    reloadTableViewAndSelectFirst();
}

// Two rows are the same when they share the item, or when both are of one type and that type's
// isEqualToItem agrees; a library row does not equal an external one.
bool QMRLibrarySearchViewController::isSameRow(const Item &a, const Item &b) const
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const auto *la = dynamic_cast<const QMRLibraryListDataItem *>(a.get());
    const auto *lb = dynamic_cast<const QMRLibraryListDataItem *>(b.get());
    if (la && lb)
        return la->isEqualToItem(*lb);
    const auto *ea = dynamic_cast<const QMRExternalListDataItem *>(a.get());
    const auto *eb = dynamic_cast<const QMRExternalListDataItem *>(b.get());
    return ea && eb && ea->isEqualToItem(*eb);
}

bool QMRLibrarySearchViewController::containsRow(const Item &item) const
{
    return std::any_of(m_listContent.cbegin(), m_listContent.cend(), [&](const Item &row) { return isSameRow(row, item); });
}

// Merges one batch of results into the list. Batches add up under the same header, so a search may
// report several times; isOK marks the finished search.
void QMRLibrarySearchViewController::searchResultDidUpdateNotification(const Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    const QString type = info.value(QStringLiteral("type")).toString();
    const bool lib = type == QLatin1String("lib");
    if (!lib && type != QLatin1String("ext"))
        return;
    if (m_highlightString.isEmpty() || info.value(QStringLiteral("searchString")).toString() != m_highlightString ||
        !info.contains(QStringLiteral("data")))
        return;
    m_searchHighlightKeys.clear();
    const QStringList keys = info.value(QStringLiteral("keys")).toStringList();
    if (!keys.isEmpty())
        m_searchHighlightKeys = keys;
    if (!m_currentHeaderItem) {
        m_listContent.clear();
        addGroupWithString(localizedString("Searching..."), true);
    }
    for (const QVariant &value : info.value(QStringLiteral("data")).toList()) {
        Item item;
        // A row may come wrapped as a library item pointer or as the base pointer, and QVariant
        // keeps the two types apart, so the first is tried before the second.
        if (value.canConvert<QMRLibraryListDataItem::Ptr>() && value.value<QMRLibraryListDataItem::Ptr>())
            item = value.value<QMRLibraryListDataItem::Ptr>();
        else
            item = value.value<QMRListDataItemPtr>();
        if (!item)
            continue;
        // A library document found again is skipped. An external one found again passes its newer
        // excerpt to the row already listed, which keeps its position.
        if (lib) {
            if (!containsRow(item))
                m_listContent.append(item);
            continue;
        }
        auto existing = std::find_if(m_listContent.begin(), m_listContent.end(), [&](const Item &row) { return isSameRow(row, item); });
        if (existing != m_listContent.end())
            (*existing)->content = item->content;
        else
            m_listContent.append(item);
    }
    // The header is in the list too and is not counted: 13 entries mean 12 documents.
    const qint64 found = m_listContent.size() - 1;
    if (!info.value(QStringLiteral("isOK")).toBool()) {
        if (lib)
            m_currentHeaderItem->title = fillLong("Found: %ld , Searching Full-content...", found);
    } else {
        m_currentHeaderItem->title =
            fillObject(localizedString("%@ Finish, Found: %ld "), fetchCurrentSearchTitle()).replace(QLatin1String("%ld"), QString::number(found));
    }
    cacheSearchResult();
    reloadTableViewAndSelectFirst();
}

void QMRLibrarySearchViewController::cacheSearchResult()
{
    m_searchResultCache = m_listContent;
    m_dicCurrentSearchData.clear();
}

// ---- filter ----

void QMRLibrarySearchViewController::showSearchResultFilterAction()
{
    for (QAction *old : m_filterMenu->actions())
        old->deleteLater();
    m_filterMenu->clear();
    const auto entries = QMRSearchResultFilterMenu::buildSearchResultFilterMenuByResult(m_searchResultCache, m_dicCurrentSearchData);
    for (QAction *item : QMRSearchResultFilterMenu::actionsForEntries(entries, m_filterMenu)) {
        const int tag = item->property("tag").toInt();
        if (tag > 0) {
            const QVariantMap filter = item->property("filter").toMap();
            connect(item, &QAction::triggered, this, [this, tag, filter] { searchResultMenuItemAction(tag, filter); });
        }
        m_filterMenu->addAction(item);
    }
    m_filterMenu->popup(m_filterButton->mapToGlobal(QPoint(0, m_filterButton->height())));
}

// Shows part of the cached results: tag 1 all of them, 2 those with a search word in the title, 11
// those in a category, 12 those with a tag, the last two matched by the filter's uuid. The cache
// keeps its rows, so a filter can be swapped for another or lifted.
void QMRLibrarySearchViewController::searchResultMenuItemAction(int tag, const QVariantMap &filter)
{
    if (m_searchResultCache.isEmpty() || filter.isEmpty())
        return;
    m_dicCurrentSearchData = filter;
    const qint64 total = m_searchResultCache.size() - 1;
    if (tag == 1) {
        if (m_searchHeaderItem)
            m_searchHeaderItem->title = fillLong("All Search Results: %ld ", total);
        m_listContent = m_searchResultCache;
        reloadTableViewAndSelectFirst();
        return;
    }
    if (m_searchHeaderItem) {
        // Filled from left to right: name "Work", count 3 and 12 results give "Work: 3 , All: 12
        // ." when the text is not translated.
        QString title = localizedString("%@: %@ , All: %ld .");
        title = fillObject(title, filter.value(QStringLiteral("name")).toString());
        title = fillObject(title, filter.value(QStringLiteral("count")).toString());
        m_searchHeaderItem->title = title.replace(QLatin1String("%ld"), QString::number(total));
    }
    const bool hasUUID = filter.contains(QStringLiteral("uuid"));
    const qint64 uuid = filter.value(QStringLiteral("uuid")).toLongLong();
    Items rows;
    for (const Item &row : m_searchResultCache) {
        if (!row)
            continue;
        // Headers pass any filter; the search header must stay, as placeFilterButton hides the
        // button when it is not in the list.
        bool keep = row->isGroup;
        if (!keep && tag == 2)
            keep = row->isSearchKeyInTitle;
        if (!keep && (tag == 11 || tag == 12) && hasUUID) {
            if (const auto *library = dynamic_cast<const QMRLibraryListDataItem *>(row.get()))
                keep = (tag == 11 ? library->catsIIDS : library->tagsIIDS).contains(uuid);
        }
        if (keep)
            rows.append(row);
    }
    m_listContent = rows;
    reloadTableViewAndSelectFirst();
}

// ---- lists ----

void QMRLibrarySearchViewController::libraryRecentDocsToDataSource()
{
    recomputeLibDocsURL();
    m_listContent.clear();
    m_currentHeaderItem.reset();
    const auto &services = QuickSearchServices::shared();
    Items opened;
    if (services.openedLibraryDocuments) {
        for (const auto &row : services.openedLibraryDocuments()) {
            if (row && !std::any_of(opened.cbegin(), opened.cend(), [&](const Item &o) { return isSameRow(o, row); }))
                opened.append(row);
        }
    }
    if (!opened.isEmpty()) {
        addGroupWithString(localizedString("Opened Documents"), false);
        m_listContent.append(opened);
    }
    addGroupWithString(localizedString("Recent Documents"), false);
    const auto &library = LibraryWindowServices::shared();
    const auto manager = library.dbManager ? library.dbManager() : nullptr;
    // Without a database no document could be found and every stored entry would look deleted, so
    // the recent list is left untouched then.
    if (library.recentDocuments && manager) {
        QList<QVariantMap> gone;
        for (const QVariantMap &entry : library.recentDocuments->items()) {
            const qint64 uuid = entry.value(QStringLiteral("uuid")).toLongLong();
            const auto art = uuid >= 1 ? manager->itemDBArticleWithUUID(uuid) : nullptr;
            if (!art) {
                gone.append(entry);
                continue;
            }
            Item row = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(art, *manager);
            // The check covers the opened documents above as well, so an open document is not
            // listed twice.
            if (!containsRow(row))
                m_listContent.append(row);
        }
        // Removed after the loop, so the list is not changed while it is read, and saved once for
        // all of them.
        for (const QVariantMap &entry : gone)
            library.recentDocuments->removeItem(entry);
        if (!gone.isEmpty())
            library.recentDocuments->saveItems();
    }
    reloadTableViewAndSelectFirst();
}

// The list is built in the completion, since recent paths are shown when they lie in one of the
// root folders and these may arrive later. Without roots the recent part stays empty.
void QMRLibrarySearchViewController::externalRecentDocsToDataSource()
{
    fetchExternalFolderList([this](const QList<QUrl> &roots) {
        m_listContent.clear();
        m_currentHeaderItem.reset();
        const auto &services = QuickSearchServices::shared();
        Items opened;
        if (services.openedExternalPaths) {
            for (const QString &path : services.openedExternalPaths()) {
                Item row = std::make_shared<QMRExternalListDataItem>(path);
                if (!std::any_of(opened.cbegin(), opened.cend(), [&](const Item &o) { return isSameRow(o, row); }))
                    opened.append(row);
            }
        }
        if (!opened.isEmpty()) {
            addGroupWithString(localizedString("Opened Documents"), false);
            m_listContent.append(opened);
        }
        addGroupWithString(localizedString("Recent Documents"), false);
        const QStringList recent = services.externalRecentPaths ? services.externalRecentPaths() : QStringList();
        // Read from the end, so the last path of the service's list comes first in the table.
        for (auto it = recent.crbegin(); it != recent.crend(); ++it) {
            const QString &path = *it;
            if (!QFileInfo::exists(path))
                continue;
            // Inside a root folder by whole path components ("/x/Notes2" is not in "/x/Notes").
            const bool inRoot = std::any_of(roots.cbegin(), roots.cend(), [&](const QUrl &root) {
                return QMRUtilities::isSubItemWithPath(path, root.toLocalFile());
            });
            if (!inRoot)
                continue;
            Item row = std::make_shared<QMRExternalListDataItem>(path);
            if (!containsRow(row))
                m_listContent.append(row);
        }
        reloadTableViewAndSelectFirst();
    });
}

// ---- table ----

QMRLibrarySearchViewController::Item QMRLibrarySearchViewController::rowAt(int row) const
{
    // Accepts the -1 that selectedRow returns for no selection and answers with null, so callers
    // can pass it straight in.
    return row >= 0 && row < m_listContent.size() ? m_listContent.at(row) : nullptr;
}

int QMRLibrarySearchViewController::selectedRow() const
{
    const QModelIndexList selected = m_tableView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void QMRLibrarySearchViewController::selectRow(int row)
{
    const QModelIndex index = m_model->index(row);
    m_tableView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // Moves the current index along with the selection; NoUpdate leaves the selection made above
    // as it is.
    m_tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_tableView->scrollTo(index);
}

void QMRLibrarySearchViewController::reloadTableViewAndSelectFirst()
{
    m_model->reset(m_listContent);
    m_tableView->scrollToTop();
    // Selects the first row that is not a header, so Return can open a document at once; a list of
    // headers alone leaves nothing selected.
    for (int row = 0; row < m_listContent.size(); ++row) {
        if (m_listContent.at(row) && !m_listContent.at(row)->isGroup) {
            selectRow(row);
            break;
        }
    }
    placeFilterButton();
}

void QMRLibrarySearchViewController::placeFilterButton()
{
    // The search header is looked up by pointer. It is absent after a recent list has been built,
    // and the button is hidden then.
    const int row = int(m_listContent.indexOf(m_searchHeaderItem));
    if (!m_searchHeaderItem || row < 0) {
        m_filterButton->hide();
        return;
    }
    // The view lays out its items lazily after a reset; without this call visualRect could work
    // from an outdated layout.
    m_tableView->doItemsLayout();
    const QRect rect = m_tableView->visualRect(m_model->index(row));
    const QSize size = m_filterButton->sizeHint();
    m_filterButton->setGeometry(rect.right() - size.width() - 6, rect.top() + (rect.height() - size.height()) / 2,
                                size.width(), std::min(size.height(), rect.height()));
    m_filterButton->show();
    m_filterButton->raise();
}

void QMRLibrarySearchViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFilterButton();
}

// Moves down, wraps at the end and steps over one header. With a header, A and B in the list, row
// 2 goes to 3, wraps to 0, meets the header and ends at 1. No selection counts as -1 and also ends
// at 1. When a header is the last row the step onto it is dropped.
void QMRLibrarySearchViewController::selectTableViewDownRow()
{
    const int n = int(m_listContent.size());
    if (n == 0)
        return;
    int target = selectedRow() + 1;
    if (target >= n)
        target = 0;
    if (rowAt(target) && rowAt(target)->isGroup)
        target += 1;
    if (target >= n)
        return;
    selectRow(target);
}

// Mirror of the step down: in the same list row 1 goes to 0, meets the header, gets -1 and wraps
// to row 2. With row 0 or nothing selected it begins at the last row.
void QMRLibrarySearchViewController::selectTableViewUpRow()
{
    const int n = int(m_listContent.size());
    if (n == 0)
        return;
    int s = selectedRow();
    if (s <= 0)
        s = n;
    int target = s - 1;
    if (rowAt(target) && rowAt(target)->isGroup)
        target = s - 2;
    if (target < 0)
        target = n - 1;
    selectRow(target);
}

// Opens the selected document and asks for the panel to close. The search text is handed to the
// text finder before the document opens. A header or a library row without art ends the call with
// the panel still open.
void QMRLibrarySearchViewController::openSelectedDocument()
{
    const Item item = rowAt(selectedRow());
    if (!item)
        return;
    const auto &services = QuickSearchServices::shared();
    if (!m_highlightString.isEmpty() && services.setupTextViewTextFinderValueWithString)
        services.setupTextViewTextFinderValueWithString(m_highlightString);
    if (item->isGroup)
        return;
    if (const auto *library = dynamic_cast<const QMRLibraryListDataItem *>(item.get())) {
        if (!library->art)
            return;
        const QUrl url = QUrl::fromLocalFile(QDir(m_libDocsURL.toLocalFile()).filePath(QString::number(library->art->uuid) + QStringLiteral(".md")));
        if (services.openLibraryDocumentWithURL)
            services.openLibraryDocumentWithURL(url);
    } else if (const auto *external = dynamic_cast<const QMRExternalListDataItem *>(item.get())) {
        if (services.openExternalDocumentWithURL)
            services.openExternalDocumentWithURL(QUrl::fromLocalFile(external->realPath));
    }
    Q_EMIT closeRequested();
}

void QMRLibrarySearchViewController::copyNoteLinkAction()
{
    if (!m_isLibrary)
        return;
    const auto *library = dynamic_cast<const QMRLibraryListDataItem *>(rowAt(selectedRow()).get());
    if (!library || !library->art || library->isGroup)
        return;
    QGuiApplication::clipboard()->setText(velto::library::noteLinkMarkdown(library->title, library->art->uuid));
    Q_EMIT closeRequested();
}

bool QMRLibrarySearchViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Handles key presses for the field and the table alike; returning true below keeps the key
    // from the widget itself.
    if (event->type() != QEvent::KeyPress || (watched != m_tbSearch && watched != m_tableView))
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    // In library scope the combination of Ctrl and Shift is taken over entirely: C copies the note
    // link, and other keys are swallowed too.
    if (mods.testFlag(Qt::ShiftModifier) && mods.testFlag(Qt::ControlModifier) && m_isLibrary) {
        if (key->key() == Qt::Key_C)
            copyNoteLinkAction();
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Escape:
        Q_EMIT closeRequested();
        return true;
    case Qt::Key_Down:
        selectTableViewDownRow();
        return true;
    case Qt::Key_Up:
        selectTableViewUpRow();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openSelectedDocument();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
