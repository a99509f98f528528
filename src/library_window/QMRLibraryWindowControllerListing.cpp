// The library window: which documents the list shows for a sidebar node, the toolbar search and
// the tags menu.
#include "library_window/QMRLibraryWindowController.h"

#include "foundation/platform/ApplicationImages.h"
#include "foundation/settings/MyPreferences.h"
#include "library/DocumentTitleCache.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/list/QMRListViewController.h"
#include "library_window/tree/QMRTreeViewController.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

using velto::platform::localizedString;
using velto::platform::Notification;

namespace {

QList<qint64> uuidsOf(const QMRDBManager::ArticleList &articles)
{
    QList<qint64> uuids;
    uuids.reserve(articles.size());
    for (const auto &article : articles)
        uuids.append(article->uuid);
    return uuids;
}

} // namespace

// Reading the files is nearly all of a title sort's time: a file unchanged since an earlier sort
// gives the title kept from then (see DocumentTitleCache), and the rest are read on every core:
// one loop per core takes the next few rows until none are left. Small steps taken as each loop
// gets to them keep the loops finishing together on a busy machine, where a loop holding a large
// block of rows when it is preempted keeps all the others waiting.
void QMRLibraryWindowController::readTitlesFromFiles(const Rows &rows, const QStringList &paths)
{
    // A loop claims rows by adding 16 to the shared counter and working from the value before the
    // addition. With 40 rows the claims are 0 to 15, 16 to 31 and 32 to 39; the next claim starts
    // at 48 and ends its loop. No row is handed out twice.
    constexpr qsizetype kStep = 16;
    auto &titles = velto::library::DocumentTitleCache::shared();
    std::atomic<qsizetype> next{0};
    // The elements' values are never read; their number alone sets how many loops run, and it is
    // at least one.
    std::vector<int> loops(size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount())));
    // The call blocks until the loops are done, which is why they may use the local counter and
    // the caller's rows by reference. Row i and path i must belong to the same document.
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), loops, [&](int) {
        for (qsizetype first = next.fetch_add(kStep); first < rows.size(); first = next.fetch_add(kStep)) {
            for (qsizetype i = first; i < std::min(first + kStep, rows.size()); ++i)
                titles.setupRow(*rows.at(i), paths.at(i));
        }
    });
}

// Gathers what a listing depends on in one value, so that the fetch needs no window and can also
// run on the pool. This form takes its sources as arguments because the first listing starts
// without using a window's members.
QMRLibraryWindowController::ListingEnvironment QMRLibraryWindowController::listingEnvironment(MyPreferences &prfs,
                                                                                              LibraryTreeData &treeData)
{
    ListingEnvironment env;
    env.manager = libraryDBManager();
    env.docsURL = libraryDocsURL();
    env.treeData = &treeData;
    env.recent = LibraryWindowServices::shared().recentDocuments;
    env.defaultSortType = prfs.libraryDefaultSortType();
    env.groupByCategories = prfs.isGroupLibDocumentsList();
    return env;
}

QMRLibraryWindowController::ListingEnvironment QMRLibraryWindowController::listingEnvironment()
{
    return listingEnvironment(prfs(), m_treeData);
}

// Works from env alone, with no window object, because startListing also runs it on a pool thread.
// There env.treeData and env.recent are null, so each use of them is guarded. The listing is built
// in four steps: documents, rows, the special case of Recent, then order and grouping.
QMRLibraryWindowController::Rows QMRLibraryWindowController::fetchListDataByCatUUID(qint64 uuid, bool isFetchTag,
                                                                                    qint64 inCurrentCatUUID,
                                                                                    const ListingEnvironment &env)
{
    Rows result;
    if (!env.manager)
        return result;
    QMRDBManager &db = *env.manager;
    // The preference is the starting value; only a category listing may replace it, further down,
    // with the order stored for its top category. Tags and fixed nodes keep the preference.
    qint64 sortType = env.defaultSortType;
    QMRDBManager::ArticleList docs;
    const bool isRecent = !isFetchTag && uuid == QMRBaseTreeItem::CatTypeRecent;

    // 1. The documents.
    if (isFetchTag) {
        docs = db.getItemsDBArticleWithTagID(uuid, quint64(sortType));
        // Narrows a tag's documents to those also in the given category; values below 1 mean no
        // narrowing.
        if (inCurrentCatUUID >= 1) {
            // An unset value and an empty set differ: unset leaves the tag's documents as they
            // are, which happens for fixed nodes without a branch here, while an empty set removes
            // them all.
            std::optional<QSet<qint64>> allowed;
            if (inCurrentCatUUID == QMRBaseTreeItem::CatTypeUncategorised) {
                const auto list = uuidsOf(db.getUnCatsItemsDBArticleWithSort(quint64(sortType)));
                allowed = QSet<qint64>(list.begin(), list.end());
            } else if (inCurrentCatUUID == QMRBaseTreeItem::CatTypeRecent) {
                // With no recent list the set stays empty and nothing passes. Entries without a
                // usable number convert to 0 and are left out.
                QSet<qint64> set;
                if (env.recent)
                    for (const QVariantMap &entry : env.recent->items())
                        if (const qint64 id = entry.value(QStringLiteral("uuid")).toLongLong())
                            set.insert(id);
                allowed = set;
            } else if (inCurrentCatUUID > LibraryTreeData::kFixedNodeBound) {
                const auto list = uuidsOf(db.getItemsDBArticleWithCatID(inCurrentCatUUID, quint64(sortType)));
                allowed = QSet<qint64>(list.begin(), list.end());
            }
            if (allowed)
                docs.removeIf([&](const auto &article) { return !allowed->contains(article->uuid); });
        }
    } else if (uuid <= LibraryTreeData::kFixedNodeBound) {
        // Recent fetches nothing here, since its rows follow the recent list and are built in step
        // 3. Fixed numbers without a case of their own list all documents, as the Inbox does.
        switch (uuid) {
        case QMRBaseTreeItem::CatTypeTrash:
            docs = db.getTrashItemsDBArticleWithSort(quint64(sortType));
            break;
        case QMRBaseTreeItem::CatTypeUncategorised:
            // The scan registers stray files with the library, so it has to come before the query
            // or those files would be missing from it. A pool fetch has no treeData and relies on
            // startListing's scan instead.
            if (env.treeData)
                env.treeData->reloadUncategoriesDocumentToLibrary();
            docs = db.getUnCatsItemsDBArticleWithSort(quint64(sortType));
            break;
        case QMRBaseTreeItem::CatTypeRecent:
            break;
        default:
            if (env.treeData)
                env.treeData->reloadUncategoriesDocumentToLibrary();
            docs = db.getAllItemsDBArticleWithSort(quint64(sortType));
            break;
        }
    } else {
        // The order is stored with the top category, so a sub-category is sorted like the tree
        // branch it belongs to. If either lookup fails, the preference stays in force.
        const auto top = db.topCatByCatUUID(uuid);
        const auto record = top ? db.itemDBCatWithUUID(top->uuid) : nullptr;
        if (top && record)
            sortType = qint64(record->sortType);
        docs = db.getItemsDBArticleWithCatID(uuid, quint64(sortType));
    }

    // 2. One row per document; the title sorts read the titles from the files. Both maps come
    // from one unit of the database queue: a hand-over to its thread and back costs a wait for a
    // core each on a busy machine.
    QMRDBManager::ArticleLinksMap cats;
    QMRDBManager::ArticleLinksMap tags;
    db.inDatabase([&](QMRDBManager::Database &connection) {
        cats = db.dicArticleCatsMapsWithDB(connection);
        tags = db.dicArticleTagsMapsWithDB(connection);
    });
    const QDir docsDir(env.docsURL.toLocalFile());
    // Sort types 3 and 4 compare titles, which come from the files. For other types no paths are
    // collected and no file is read at this point.
    const bool byTitle = sortType == 3 || sortType == 4;
    Rows rows;
    rows.reserve(docs.size());
    QStringList paths;
    for (const auto &article : docs) {
        rows.append(QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(article, cats, tags));
        if (byTitle)
            paths.append(velto::library::documentPath(docsDir, article->uuid));
    }
    // Has to precede the sort, because the titles filled in here are its keys.
    if (byTitle)
        readTitlesFromFiles(rows, paths);

    // 3. Recent: the recent list's order; stale entries leave the list for good.
    if (isRecent) {
        if (env.recent) {
            bool removed = false;
            for (const QVariantMap &entry : env.recent->items()) {
                const qint64 id = entry.value(QStringLiteral("uuid")).toLongLong();
                const auto article = id >= 1 ? db.itemDBArticleWithUUID(id) : nullptr;
                // An entry whose document is gone from the database, or has state 0, is dropped.
                // The list is written once after the loop instead of once per dropped entry.
                if (!article || article->state == 0) {
                    env.recent->removeItem(entry);
                    removed = true;
                    continue;
                }
                result.append(QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(article, cats, tags));
            }
            if (removed)
                env.recent->saveItems();
        }
        if (env.treeData) {
            // The sidebar's count is taken from the rows just built, and the tree is updated only
            // when the number has changed, not on each visit to Recent.
            if (const auto node = env.treeData->recentCatTreeItem(); node && node->itemCount != result.size()) {
                node->itemCount = result.size();
                env.treeData->updateLibraryCategoryWithAllCats(false);
            }
        }
        // Returns before the sort, which would otherwise replace the order of the recent list.
        return result;
    }

    // 4. The order (each row's key taken once), then the grouping by sub-category: a group keeps
    // the order of the sorted rows, which is the order of the group sorted on its own.
    QMRLibraryListDataItem::sortRows(rows, sortType);
    // Grouping applies to real categories only, never to tags or fixed nodes. Sort type 2 groups
    // even with the preference off; with the preference on, every sort type does.
    if (!isFetchTag && uuid > LibraryTreeData::kFixedNodeBound && (env.groupByCategories || sortType == 2)) {
        QMRLibraryHelper::groupCategoryResultByDBManager(db, rows, result, {}, uuid);
        return result;
    }
    return rows;
}

// The request is stored in the list itself, so that fetchAndReloadListData can repeat it later,
// for example after a change of sort order, without knowing what was asked.
void QMRLibraryWindowController::fetchAndReloadListDataByCatUUID(qint64 uuid, bool isFetchTag, qint64 inCurrentCatUUID)
{
    if (!m_list)
        return;
    m_list->fetchUUID = uuid;
    m_list->isFetchTag = isFetchTag;
    m_list->fetchInCatUUID = inCurrentCatUUID;
    if (isFetchTag) {
        if (const auto manager = dbManager()) {
            const auto tag = manager->itemDBTagWithUUID(uuid);
            if (tag && tag->uuid != 0)
                m_list->fetchTagName = tag->name;
        }
    }
    fetchAndReloadListData();
}

// The entry for a newly chosen node: it forgets the tags gathered for the previous one and clears
// the tree's message. Tag listings use the overload with three arguments, so the message and the
// gathered tags survive a tag being picked from the menu.
void QMRLibraryWindowController::fetchAndReloadListDataByCatUUID(qint64 uuid)
{
    m_currentListShowCatInTagsItems.clear();
    m_hasCurrentListTags = false;
    if (m_tree)
        m_tree->setMessageText(QString());
    fetchAndReloadListDataByCatUUID(uuid, false, 0);
}

// Shows the request stored in the list. A matching prefetched listing is used if there is one;
// otherwise the fetch runs here, on the calling thread.
void QMRLibraryWindowController::fetchAndReloadListData()
{
    if (!m_list)
        return;
    const ListingEnvironment env = listingEnvironment();
    std::optional<Rows> rows = takePrefetchedListing(m_list->fetchUUID, m_list->isFetchTag, m_list->fetchInCatUUID, env);
    if (!rows)
        rows = fetchListDataByCatUUID(m_list->fetchUUID, m_list->isFetchTag, m_list->fetchInCatUUID, env);
    // The new rows go in and the old ones come out in one step, and the view reloads before the
    // old ones are released. Sort state and selection come after the reload because they refer to
    // the new rows.
    Rows previous = std::exchange(m_list->listContent, std::move(*rows));
    m_list->reloadData();
    m_list->setupSortState();
    m_list->selectedCurrentOpenDoc();
    // Freeing thousands of rows takes milliseconds: the previous listing is let go on the pool.
    // Only the last holder of a row frees it, and none on this thread holds one it still reads.
    if (!previous.isEmpty())
        velto::platform::Dispatch::globalAsync([previous = std::move(previous)]() mutable { previous.clear(); });
}

qint64 QMRLibraryWindowController::firstListedCatUUID()
{
    const QVariantMap &states = windowStatesData();
    // The saved category counts only while the window's state is still to be restored, and only if
    // both the list's and the categories' states were saved. A saved number of 0 or less falls
    // through to the Inbox.
    if (!isWindowStateIsInited() && states.contains(QStringLiteral("listRect")) &&
        states.contains(QStringLiteral("categoriesState"))) {
        if (const qint64 saved = states.value(QStringLiteral("selectedCategoryUUID")).toLongLong(); saved > 0)
            return saved;
    }
    return QMRBaseTreeItem::CatTypeInbox;
}

void QMRLibraryWindowController::prefetchListDataByCatUUID(qint64 uuid)
{
    // An earlier prefetch is replaced. The present value of m_libraryChanges goes with the new
    // one, so that a later change to the library makes it unusable.
    m_listingPrefetch = startListing(uuid, listingEnvironment(), m_treeData, m_libraryChanges);
}

std::optional<QMRLibraryWindowController::ListingPrefetch> QMRLibraryWindowController::startFirstListing(
    MyPreferences &prfs, LibraryTreeData &treeData)
{
    // The listing is started before the tree data are requested, so its work on the pool can
    // overlap with theirs. The stamp 0 means it is accepted only while the window's change counter
    // is still 0.
    auto listing = startListing(QMRBaseTreeItem::CatTypeInbox, listingEnvironment(prfs, treeData), treeData, 0);
    treeData.fetchLibraryTreeDataWithCompletion({});
    return listing;
}

// The environment is taken by value because the copy is altered below before it goes to the pool.
// No value comes back when the node cannot be listed in advance; the caller then simply has no
// prefetch.
std::optional<QMRLibraryWindowController::ListingPrefetch> QMRLibraryWindowController::startListing(
    qint64 uuid, ListingEnvironment env, LibraryTreeData &treeData, quint64 libraryChanges)
{
    // Recent reads and prunes the recent list, which lives on this thread; a tag or a group is
    // not known by its number alone.
    const bool fixed = uuid == QMRBaseTreeItem::CatTypeInbox || uuid == QMRBaseTreeItem::CatTypeUncategorised ||
                       uuid == QMRBaseTreeItem::CatTypeTrash;
    // Inbox, Uncategorised, Trash and numbers above the fixed bound get through; Recent and the
    // other fixed numbers do not, nor does anything without a database.
    if ((!fixed && uuid <= LibraryTreeData::kFixedNodeBound) || !env.manager)
        return std::nullopt;
    // The stray scan that these listings start with registers files with the library: it runs
    // on the pool too, and the documents are read after it.
    QFuture<void> strayScan;
    // Trash and real categories need no scan. Their future stays default-constructed, and waiting
    // on such a future returns at once.
    if (uuid != QMRBaseTreeItem::CatTypeTrash && uuid <= LibraryTreeData::kFixedNodeBound)
        strayScan = treeData.scanStrayFilesInBackground();
    // Both objects belong to the calling thread, so the worker must not reach them. Without
    // treeData the fetch also skips its own scan, which would repeat the one started above.
    env.treeData = nullptr;
    env.recent = nullptr;
    ListingPrefetch prefetch;
    // These four values record what the listing was made for; takePrefetchedListing compares them
    // with the state at the time of use.
    prefetch.uuid = uuid;
    prefetch.sortType = env.defaultSortType;
    prefetch.groupByCategories = env.groupByCategories;
    prefetch.libraryChanges = libraryChanges;
    // The lambda owns copies of what it needs, so neither this function's locals nor a window has
    // to outlive the start.
    prefetch.rows = QtConcurrent::run(QThreadPool::globalInstance(), [uuid, env, strayScan]() mutable {
        strayScan.waitForFinished();
        return fetchListDataByCatUUID(uuid, false, 0, env);
    });
    return prefetch;
}

// Hands over the prefetched listing if it still answers the request exactly; with no value the
// caller fetches anew.
std::optional<QMRLibraryWindowController::Rows> QMRLibraryWindowController::takePrefetchedListing(
    qint64 uuid, bool isFetchTag, qint64 inCurrentCatUUID, const ListingEnvironment &env)
{
    if (!m_listingPrefetch)
        return std::nullopt;
    // The prefetch is taken out before it is tested, so it serves one request at most: one that
    // does not match is dropped, not kept for a later request.
    ListingPrefetch prefetch = std::move(*m_listingPrefetch);
    m_listingPrefetch.reset();
    // Any difference makes the rows stale. A listing prefetched under sort type 3 is refused if
    // the preference is 4 by now, and so is one made before the latest counted library change.
    if (isFetchTag || inCurrentCatUUID != 0 || uuid != prefetch.uuid || env.defaultSortType != prefetch.sortType ||
        env.groupByCategories != prefetch.groupByCategories || m_libraryChanges != prefetch.libraryChanges)
        return std::nullopt;
    // Waits here if the worker has not finished yet.
    return prefetch.rows.result();
}

void QMRLibraryWindowController::selectedAndMoveToListItemWithDocUUID(qint64 uuid)
{
    if (!m_list)
        return;
    const int count = int(m_list->listContent.size());
    for (int row = 0; row < count; ++row) {
        const Row &item = m_list->listContent.at(row);
        if (item && item->documentUUID() == uuid) {
            // The second argument is two rows further on while such a row exists. In a list of 10,
            // row 4 passes 6, but row 8 passes 8, because 10 is past the end.
            m_list->selectRow(row, row + 2 < count ? row + 2 : row);
            return;
        }
    }
}

QMRLibraryWindowController::Rows QMRLibraryWindowController::allTrashArticles()
{
    Rows rows;
    if (const auto manager = dbManager())
        for (const auto &article : manager->getTrashItemsDBArticleWithSort())
            rows.append(QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(article, *manager));
    return rows;
}

QMRLibraryWindowController::Rows QMRLibraryWindowController::listDataItemByCatItem(const QMRCatTreeItem::Ptr &cat)
{
    Rows rows;
    const auto manager = dbManager();
    if (!manager || !cat)
        return rows;
    for (const auto &article : manager->getItemsDBArticleOnlyInCatID(cat->uuid))
        rows.append(QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(article, *manager));
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Reactions

void QMRLibraryWindowController::scrollListToTop()
{
    if (m_list)
        m_list->table()->scrollToTop();
}

void QMRLibraryWindowController::treeViewSelectionDidChangeNotification(const Notification &notification)
{
    // The search goes first, because text left in the field would make
    // documentNeedReloadNotification skip its reloads. Scrolling comes last, when the new rows are
    // in place.
    clearSearchControlValue();
    fetchAndReloadListDataByCatUUID(notification.userInfo.value(QStringLiteral("uuid")).toLongLong());
    scrollListToTop();
}

void QMRLibraryWindowController::treeViewTagSelectionDidChange(const Notification &notification)
{
    clearSearchControlValue();
    // A notification without "inCatUUID" yields 0 here, which lists the tag across the whole
    // library.
    fetchAndReloadListDataByCatUUID(notification.userInfo.value(QStringLiteral("uuid")).toLongLong(), true,
                                    notification.userInfo.value(QStringLiteral("inCatUUID")).toLongLong());
    scrollListToTop();
}

void QMRLibraryWindowController::catSortTypeDidChangedNotification(const Notification &notification)
{
    // A missing number would convert to 0 and could be mistaken for a node, so the key itself is
    // tested. A sort change in a category that is not selected needs no reload, as its order is
    // read afresh when it is next listed.
    if (!notification.userInfo.contains(QStringLiteral("uuid")) || !m_tree)
        return;
    const qint64 uuid = notification.userInfo.value(QStringLiteral("uuid")).toLongLong();
    const auto selected = m_tree->selectedNode();
    if (selected && selected->uuid == uuid)
        fetchAndReloadListDataByCatUUID(uuid);
}

void QMRLibraryWindowController::documentNeedReloadNotification()
{
    // With text in the search field the list may be showing results, and a reload would put the
    // ordinary listing in their place.
    if (!tbSearchTextField() || tbSearchTextField()->text().isEmpty())
        fetchAndReloadListData();
}

void QMRLibraryWindowController::preferencesDidChangeNotification()
{
    // Both settings are compared with the values last seen, so a change to some other preference
    // does not reload the list.
    const bool group = prfs().isGroupLibDocumentsList();
    if (group != m_prfsIsDocumentListGroupByCategories) {
        m_prfsIsDocumentListGroupByCategories = group;
        // The grouping change lists the selected node afresh; a tag needs the tag form of the
        // call, since its number would otherwise be looked up as a category. The sort change below
        // repeats the stored request instead.
        if (const auto selected = m_tree ? m_tree->selectedNode() : nullptr) {
            if (selected->catType == QMRBaseTreeItem::CatTypeTag)
                fetchAndReloadListDataByCatUUID(selected->uuid, true, 0);
            else
                fetchAndReloadListDataByCatUUID(selected->uuid);
        }
    }
    const qint64 sort = prfs().libraryDefaultSortType();
    if (sort != m_prfsLibraryDefaultSortType) {
        m_prfsLibraryDefaultSortType = sort;
        fetchAndReloadListData();
    }
}

// ---------------------------------------------------------------------------------------------
// Search field

void QMRLibraryWindowController::searchFileldDoSearchAction(QObject *)
{
    if (!m_searchTimer)
        m_searchTimer = std::make_unique<velto::platform::Timer>(m_driver);
    // Each call restarts the wait, so a run of quick keystrokes leads to one search,
    // kSearchDelayMs after the last of them.
    m_searchTimer->stop();
    m_searchTimer->start(kSearchDelayMs, false, [this] { doSearchTimerFireAction(); });
}

void QMRLibraryWindowController::doSearchTimerFireAction()
{
    if (m_searchTimer)
        m_searchTimer->stop();
    const QString raw = tbSearchTextField() ? tbSearchTextField()->text() : QString();
    const QString key = raw.trimmed();
    // Passed on even when empty, so that emptying the field also replaces the previous highlight.
    if (m_list)
        m_list->setHighlightString(key);
    if (!key.isEmpty()) {
        const auto engine = LibraryWindowServices::shared().searchEngine;
        // The text is compared untrimmed, so the same input is not queried twice in a row, while
        // the query itself gets the trimmed key: " note " is remembered as typed and searched as
        // "note".
        if (engine && raw != engine->fullOrgSearchString()) {
            engine->setFullOrgSearchString(raw);
            const auto &services = LibraryWindowServices::shared();
            // A libraryURL service, when set, takes precedence over the main library.
            const QUrl library = services.libraryURL ? services.libraryURL() : QMRLibraryHelper::shared().mainLibraryURL();
            engine->queryWithLibraryURL(library, dbManager(), key);
        }
        return;
    }
    // Also reached when the field holds nothing but spaces. The search is cleared and the list
    // returns to the selected node, or to number 0 when none is selected.
    clearSearchControlValue();
    const auto selected = m_tree ? m_tree->selectedNode() : nullptr;
    fetchAndReloadListDataByCatUUID(selected ? selected->uuid : 0,
                                    selected && selected->catType == QMRBaseTreeItem::CatTypeTag, 0);
}

void QMRLibraryWindowController::clearSearchControlValue()
{
    if (tbSearchTextField() && !tbSearchTextField()->text().isEmpty()) {
        // Signals are blocked while the field is emptied, so code listening for its text changes
        // does not take this for typing and start a search.
        const QSignalBlocker blocker(tbSearchTextField());
        tbSearchTextField()->clear();
    }
    if (const auto engine = LibraryWindowServices::shared().searchEngine)
        engine->clearSearchData();
    if (m_list)
        m_list->searchHighlightKeys.clear();
}

void QMRLibraryWindowController::showSearching()
{
    // The header is created even when there is no list, so the member is set after any call. It
    // goes in as the first row, and searchResultDidUpdateNotification leaves it out of the count.
    m_currentHeaderItem = std::make_shared<QMRLibraryListDataItem>();
    m_currentHeaderItem->isGroup = true;
    m_currentHeaderItem->isSearchHeader = true;
    m_currentHeaderItem->title = localizedString("Searching...");
    if (!m_list)
        return;
    m_list->listContent.clear();
    m_list->reloadData();
    m_list->listContent.append(m_currentHeaderItem);
    m_list->reloadData();
}

bool QMRLibraryWindowController::searchNotificationApplies(const Notification &notification) const
{
    // While the keyboard focus is in the list's table, search updates are ignored and the rows
    // stay as they are.
    if (m_list && window() && window()->focusWidget() == m_list->table())
        return false;
    const auto engine = LibraryWindowServices::shared().searchEngine;
    // Results may arrive after the field has changed again. They apply only if the field still
    // holds exactly the text the engine is searching for.
    if (!tbSearchTextField() || !engine || tbSearchTextField()->text() != engine->searchString())
        return false;
    return notification.userInfo.value(QStringLiteral("type")).toString() == QStringLiteral("lib");
}

void QMRLibraryWindowController::searchInfoUIDidUpdateNotification(const Notification &notification)
{
    if (searchNotificationApplies(notification) && notification.userInfo.value(QStringLiteral("isDoSearch")).toBool())
        showSearching();
}

void QMRLibraryWindowController::searchResultDidUpdateNotification(const Notification &notification)
{
    if (!searchNotificationApplies(notification) || !notification.userInfo.contains(QStringLiteral("data")) || !m_list)
        return;
    m_list->searchHighlightKeys = notification.userInfo.value(QStringLiteral("keys")).toStringList();
    for (const QVariant &value : notification.userInfo.value(QStringLiteral("data")).toList()) {
        const Row row = value.value<Row>();
        if (!row)
            continue;
        // Results come in several batches that may overlap, so a row is appended only if no equal
        // one is listed. The search is linear, and each added row lengthens the next one.
        const bool present = std::any_of(m_list->listContent.cbegin(), m_list->listContent.cend(),
                                         [&](const Row &existing) { return existing && existing->isEqualToItem(*row); });
        if (!present)
            m_list->listContent.append(row);
    }
    if (!m_currentHeaderItem)
        showSearching();
    // The header row is not a result: 6 rows in the list mean 5 found.
    const qint64 found = m_list->listContent.size() - 1;
    // "isOK" marks the finished search; until then the header says that the full text is still
    // being searched. The %ld in the localized text is replaced by hand because it is a printf
    // mark, not one that QString::arg fills.
    if (notification.userInfo.value(QStringLiteral("isOK")).toBool())
        m_currentHeaderItem->title = localizedString("Search Finish, Found: %ld ").replace(QLatin1String("%ld"), QString::number(found));
    else
        m_currentHeaderItem->title =
            localizedString("Found: %ld , Searching Full-content...").replace(QLatin1String("%ld"), QString::number(found));
    // The header's title is set before this point, so the list receives and caches the finished
    // text, and the reload then shows it.
    m_list->setSearchHeaderItem(m_currentHeaderItem);
    m_list->cacheSearchResult();
    m_list->reloadData();
}

// ---------------------------------------------------------------------------------------------
// Tags menu

QList<QMRCatTreeItem::Ptr> QMRLibraryWindowController::currentListDocumentTags()
{
    // Counts the tags over the listed rows. Two rows tagged A, B and B give B with 2 and A with 1.
    // The hash and the list share the same nodes, so counting through the hash updates what is
    // returned.
    QList<QMRCatTreeItem::Ptr> nodes;
    QHash<qint64, QMRCatTreeItem::Ptr> byUUID;
    if (m_list) {
        for (const Row &row : m_list->listContent) {
            if (!row)
                continue;
            // Names and numbers are parallel lists; the loop ends with the shorter one, so neither
            // is read past its end.
            for (qsizetype j = 0; j < row->tags.size() && j < row->tagsIIDS.size(); ++j) {
                const qint64 id = row->tagsIIDS.at(j);
                auto it = byUUID.find(id);
                if (it == byUUID.end()) {
                    auto node = std::make_shared<QMRCatTreeItem>();
                    node->name = row->tags.at(j);
                    node->uuid = id;
                    node->catType = QMRBaseTreeItem::CatTypeTag;
                    it = byUUID.insert(id, node);
                    nodes.append(node);
                }
                ++(*it)->itemCount;
            }
        }
    }
    // The stable sort leaves tags with equal counts in the order in which the rows first mention
    // them.
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto &a, const auto &b) { return a->itemCount > b->itemCount; });
    return nodes;
}

QMenu *QMRLibraryWindowController::getLibraryTagsMenu()
{
    // The menu is rebuilt on each call so that its counts are current. The previous one is deleted
    // here, so a caller must not keep the returned pointer beyond the next call.
    delete m_tagsMenu;
    m_tagsMenu = new QMenu(window());
    const QImage image = velto::foundation::ApplicationImages::imageNamed(
        prfs().isDarkThemes() ? QStringLiteral("button-tags_dark") : QStringLiteral("button-tags"), 17);
    const QIcon tagIcon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    QAction *all = m_tagsMenu->addAction(localizedString("All Tags:"));
    // Disabled because the entry is a caption for the tags below it, not a command.
    all->setEnabled(false);
    if (m_tree)
        all->setIcon(QIcon(QPixmap::fromImage(m_tree->createIconByIconType(QMRBaseTreeItem::CatTypeInbox, true, QString()))));
    if (const auto manager = dbManager()) {
        for (const auto &tag : manager->getAllItemsTagsCatTreeItem()) {
            const QString title = QStringLiteral("%1 (%2)").arg(tag->name).arg(tag->itemCount);
            QAction *item = m_tagsMenu->addAction(tagIcon, title);
            item->setProperty("tag", tag->uuid);
            // The number and title are copied into the handler, since the loop's variable is gone
            // by the time an entry is chosen.
            const qint64 id = tag->uuid;
            connect(item, &QAction::triggered, this, [this, id, title] { showTheDocumentByTagsAction(id, title); });
        }
    }
    const auto selected = m_tree ? m_tree->selectedNode() : nullptr;
    // The second part, tags within the selected node, is left out without a selection and for
    // groups, the Inbox and the Trash.
    if (selected && selected->catType != QMRBaseTreeItem::CatTypeGroup &&
        selected->catType != QMRBaseTreeItem::CatTypeInbox && selected->catType != QMRBaseTreeItem::CatTypeTrash) {
        m_tagsMenu->addSeparator();
        QAction *caption = m_tagsMenu->addAction(localizedString("%@ Tags:").replace(QLatin1String("%@"), selected->name));
        caption->setEnabled(false);
        if (m_tree)
            caption->setIcon(QIcon(QPixmap::fromImage(m_tree->createIconByIconType(selected->catType, true, selected->sfIconName))));
        // The tags are gathered once per chosen node. After a tag is picked, the list holds just
        // the documents with that tag, and counting again would shrink the menu to theirs. The
        // separate flag lets an empty result count as gathered too; choosing another node resets
        // it.
        if (!m_hasCurrentListTags) {
            m_currentListShowCatInTagsItems = currentListDocumentTags();
            m_hasCurrentListTags = true;
        }
        for (const auto &tag : m_currentListShowCatInTagsItems) {
            const QString title = QStringLiteral("%1 (%2)").arg(tag->name).arg(tag->itemCount);
            QAction *item = m_tagsMenu->addAction(tagIcon, title);
            item->setProperty("tag", tag->uuid);
            const qint64 id = tag->uuid;
            connect(item, &QAction::triggered, this, [this, id, title] { showTheDocumentByTagsInCurrentCatAction(id, title); });
        }
    }
    return m_tagsMenu;
}

void QMRLibraryWindowController::showTheDocumentByTagsAction(qint64 tagUUID, const QString &title)
{
    if (m_tree)
        m_tree->setMessageText(QStringLiteral("T: %1").arg(title));
    // The category number 0 asks for the tag across the whole library. The list is not touched
    // here: the handler for this notification clears the search and reloads.
    center().post(kQMRTreeViewControllerSelectionTagDidChangeNotification, m_tree.data(),
                  {{QStringLiteral("uuid"), tagUUID}, {QStringLiteral("inCatUUID"), qint64(0)}});
}

void QMRLibraryWindowController::showTheDocumentByTagsInCurrentCatAction(qint64 tagUUID, const QString &title)
{
    if (m_tree)
        m_tree->setMessageText(QStringLiteral("TC: %1").arg(title));
    const auto selected = m_tree ? m_tree->selectedNode() : nullptr;
    // The selected node's number travels along as "inCatUUID" and becomes the filter in step 1 of
    // fetchListDataByCatUUID. Without a selection it is 0, and the tag is listed unfiltered.
    center().post(kQMRTreeViewControllerSelectionTagDidChangeNotification, m_tree.data(),
                  {{QStringLiteral("uuid"), tagUUID}, {QStringLiteral("inCatUUID"), selected ? selected->uuid : qint64(0)}});
}
