/*
 * Keeps one in-memory tree of the library and brings it up to date in three ways. A full build
 * gathers nodes from the database on a background thread and swaps them in on the main thread; a
 * recount refreshes the numbers of the tree already shown; a stray scan registers document files
 * that have no row. Requests made while m_content is empty wait in m_pending, and m_generation
 * tells a finished build whether the library changed under it. A build first waits for the last
 * background scan.
 */
#include "library_window/LibraryTreeData.h"

#include "foundation/settings/MyPreferences.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/tree/QMRBaseTreeViewController.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/SqliteDatabase.h"
#include "platform/SqliteRows.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>

using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

std::unique_ptr<LibraryTreeData> &sharedSlot()
{
    static std::unique_ptr<LibraryTreeData> data;
    return data;
}

// A group gets uuid 0; the other fixed nodes use their kind as their uuid.
LibraryTreeData::Node fixedNode(const char *nameKey, qint64 type, qint64 sort, qint64 count)
{
    auto node = std::make_shared<QMRCatTreeItem>();
    node->name = localizedString(nameKey);
    node->catType = type;
    node->uuid = type == QMRBaseTreeItem::CatTypeGroup ? 0 : type;
    node->sort = sort;
    node->itemCount = count;
    node->libName = QStringLiteral("main");
    return node;
}

// The number a docs-folder entry names: the digits before its extension, 0 for anything else.
qint64 documentUUIDOfEntry(const char *name)
{
    const QByteArray entry(name);
    if (!entry.endsWith(".md"))
        return 0;
    // "146143050846.md" has 15 bytes, and dropping the last 3 leaves the 12 digits. ".md" leaves
    // an empty stem and gives 0.
    const QByteArray stem = entry.left(entry.size() - 3);
    if (stem.isEmpty())
        return 0;
    // Tested by hand because toLongLong() also accepts a sign, so "-5.md" would pass as a number.
    // Digits too many for 64 bits get through here but fail the conversion, which gives 0 as well.
    for (char c : stem)
        if (c < '0' || c > '9')
            return 0;
    bool ok = false;
    const qint64 uuid = stem.toLongLong(&ok);
    return ok ? uuid : 0;
}

} // namespace

LibraryTreeData::LibraryTreeData(Environment environment, velto::platform::NotificationCenter &center,
                                 velto::platform::TimerDriver &driver)
    : m_env(std::move(environment))
    , m_center(center)
    , m_driver(driver)
{
}

LibraryTreeData::~LibraryTreeData()
{
    *m_alive = false;
}

LibraryTreeData &LibraryTreeData::shared()
{
    auto &slot = sharedSlot();
    if (!slot) {
        Environment env;
        // The services are looked up at each call, not captured, so a hook installed after this
        // instance was made is still used; without one, the library helper answers.
        env.dbManager = [] {
            auto &services = LibraryWindowServices::shared();
            return services.dbManager ? services.dbManager() : QMRLibraryHelper::shared().mainLibraryDBManager();
        };
        env.docsURL = [] {
            auto &services = LibraryWindowServices::shared();
            return services.docsURL ? services.docsURL() : QMRLibraryHelper::shared().mainLibraryDocsURL();
        };
        env.recentDocuments = [] { return LibraryWindowServices::shared().recentDocuments; };
        env.isLibraryStoreInCloud = [] { return QMRLibraryHelper::shared().prfs().isLibraryStoreIniCloud(); };
        slot = std::make_unique<LibraryTreeData>(std::move(env));
    }
    return *slot;
}

void LibraryTreeData::setShared(std::unique_ptr<LibraryTreeData> data)
{
    // Destroys the previous instance, so references obtained earlier from shared() must not be
    // used afterwards.
    sharedSlot() = std::move(data);
}

QList<LibraryTreeData::Node> LibraryTreeData::libraryDBTreeArr() const
{
    QList<Node> result;
    const Node top = root();
    if (!top)
        return result;
    // Picking by kind leaves out the four fixed nodes, which hang under the same root.
    for (const Node &child : top->catChildren())
        if (child->catType == QMRBaseTreeItem::CatTypeSub || child->catType == QMRBaseTreeItem::CatTypeSite ||
            child->catType == QMRBaseTreeItem::CatTypeGeneral)
            result.append(child);
    return result;
}

bool LibraryTreeData::checkCatTypeIsEditable(qint64 catType)
{
    // The editable kinds are exactly the database's categories and tags (and unknown kinds).
    return QMRBaseTreeViewController::checkCatTypeIsDBCatItem(catType);
}

qint64 LibraryTreeData::recentCount() const
{
    const auto recent = m_env.recentDocuments ? m_env.recentDocuments() : nullptr;
    return recent ? recent->items().size() : 0;
}

// ---------------------------------------------------------------------------------------------
// Build

LibraryTreeData::Built LibraryTreeData::build(const std::shared_ptr<QMRDBManager> &manager, qint64 recentCount)
{
    Built built;
    // Without a library the result has no root. m_content then stays empty, the waiting
    // completions still run, and the next fetch tries again.
    if (!manager)
        return built;
    // The categories are the manager's cached nodes: their parents and sort floors are set on the
    // main thread when the tree is swapped in, so this thread changes no shared node.
    built.categories = manager->getAllItemDBCatTree();
    // The fixed nodes below the root take the sort values 1 to 4, under the floor of 10 that
    // startBuild() gives the categories.
    Node root = fixedNode("LIBRARY", QMRBaseTreeItem::CatTypeGroup, 0, 0);
    Node inbox = fixedNode("Inbox", QMRBaseTreeItem::CatTypeInbox, 1, manager->getAllItemsDBArticleCount());
    inbox->parent = root;
    for (const Node &tag : manager->getAllItemsTagsCatTreeItem()) {
        tag->parent = inbox;
        inbox->children.append(tag);
    }
    Node recent = fixedNode("Recent", QMRBaseTreeItem::CatTypeRecent, 2, recentCount);
    Node uncategorized =
        fixedNode("Uncategorized", QMRBaseTreeItem::CatTypeUncategorised, 3, manager->getUnCatsItemsDBArticleCount());
    Node trash = fixedNode("Trash", QMRBaseTreeItem::CatTypeTrash, 4, manager->getTrashItemsDBArticleCount());
    for (const Node &node : {recent, uncategorized, trash})
        node->parent = root;
    root->children = {inbox, recent, uncategorized, trash};
    built.content = {root};
    built.inbox = inbox;
    built.recent = recent;
    return built;
}

void LibraryTreeData::fetchLibraryTreeDataWithCompletion(Completion completion)
{
    if (!m_content.isEmpty()) {
        if (completion)
            completion();
        return;
    }
    m_pending.push_back(std::move(completion));
    if (!m_building)
        startBuild();
}

void LibraryTreeData::startBuild()
{
    m_building = true;
    ++m_buildCount;
    // The generation and everything read through m_env are taken here on the main thread. The
    // background part works from these copies, and its shared_ptr keeps the manager alive until
    // the build is done.
    const int generation = m_generation;
    const auto manager = m_env.dbManager ? m_env.dbManager() : nullptr;
    const qint64 recent = recentCount();
    std::weak_ptr<bool> alive = m_alive;
    Dispatch::globalAsync([this, alive, manager, recent, generation, scan = m_strayScan]() mutable {
        // Files a scan started before registers are counted.
        scan.waitForFinished();
        auto built = std::make_shared<Built>(build(manager, recent));
        // The weak pointer expires together with m_alive. The test and the use of this both run on
        // the main thread, so an object destroyed on that thread cannot vanish between them.
        Dispatch::mainAsync([this, alive, built, generation] {
            if (!alive.lock())
                return;
            // A build starts at generation 4, then a category change raises it to 5 and queues a
            // request: this result is dropped and a build at 5 begins. m_building stays true
            // throughout, so a fetch cannot start another build beside it.
            if (generation != m_generation) {
                // The library changed during the build: build again for the waiting requests.
                startBuild();
                return;
            }
            if (!built->content.isEmpty()) {
                const Node root = built->content.first();
                // A category with sort 3 would tie with Uncategorized, so it is raised to 10; one
                // with sort 25 keeps its value.
                for (const Node &cat : built->categories) {
                    cat->parent = root;
                    if (cat->sort <= 9)
                        cat->sort = 10;
                    root->children.append(cat);
                }
            }
            m_content = built->content;
            m_inbox = built->inbox;
            m_recent = built->recent;
            m_building = false;
            std::vector<Completion> pending;
            // The queue is emptied before a completion runs, because a completion may fetch again
            // and append to m_pending, which would disturb a loop over it. The tree and m_building
            // are already set, so such a fetch sees the finished state.
            pending.swap(m_pending);
            for (auto &completion : pending)
                if (completion)
                    completion();
        });
    });
}

void LibraryTreeData::updateLibraryTreeTagsData()
{
    const auto manager = m_env.dbManager ? m_env.dbManager() : nullptr;
    // m_inbox is null until a build with a library has finished; before that there is no node to
    // hang the tags on.
    if (!manager || !m_inbox)
        return;
    QList<QMRBaseTreeItem::Ptr> tags;
    for (const Node &tag : manager->getAllItemsTagsCatTreeItem()) {
        tag->parent = m_inbox;
        tags.append(tag);
    }
    m_inbox->children = tags;
    m_center.post(kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                  {{QStringLiteral("selected"), true}});
}

// ---------------------------------------------------------------------------------------------
// Recount

void LibraryTreeData::updateLibraryCategoryWithAllCats(bool all)
{
    m_recountAll = all;
    if (!m_recountTimer)
        m_recountTimer = std::make_unique<velto::platform::Timer>(m_driver);
    // Restarting on each request joins a burst: requests at 0, 400 and 700 ms give one recount at
    // 1300 ms. The flag is read when the timer fires.
    m_recountTimer->stop();
    m_recountTimer->start(kRecountDelayMs, false, [this] { timerLibraryCategoriesDidChangedFire(m_recountAll); });
}

void LibraryTreeData::timerLibraryCategoriesDidChangedFire(bool all)
{
    // A direct call also cancels a waiting request, so the same recount is not done twice.
    if (m_recountTimer)
        m_recountTimer->stop();
    const auto manager = m_env.dbManager ? m_env.dbManager() : nullptr;
    const Node top = root();
    if (top && manager) {
        QMRDBManager::CountMap map;
        if (all)
            map = manager->dicCatUUIDArticleCountMap();
        for (const Node &child : top->catChildren()) {
            switch (child->catType) {
            case QMRBaseTreeItem::CatTypeInbox: {
                child->itemCount = manager->getAllItemsDBArticleCount();
                const QList<Node> tags = manager->getAllItemsTagsCatTreeItem();
                // With an equal number of tags the existing nodes stay and take over the new
                // counts by uuid, so nodes a view already holds remain those of the tree. With 3
                // nodes here and 4 from the database, the list is replaced.
                if (child->children.size() == tags.size()) {
                    QHash<qint64, qint64> counts;
                    for (const Node &tag : tags)
                        counts.insert(tag->uuid, tag->itemCount);
                    for (const Node &existing : child->catChildren())
                        if (counts.contains(existing->uuid))
                            existing->itemCount = counts.value(existing->uuid);
                } else {
                    QList<QMRBaseTreeItem::Ptr> nodes;
                    for (const Node &tag : tags) {
                        tag->parent = child;
                        nodes.append(tag);
                    }
                    child->children = nodes;
                }
                break;
            }
            // This number comes from the recent-documents list, not from the database, and is set
            // by the build.
            case QMRBaseTreeItem::CatTypeRecent:
                break;
            case QMRBaseTreeItem::CatTypeUncategorised:
                child->itemCount = manager->getUnCatsItemsDBArticleCount();
                break;
            case QMRBaseTreeItem::CatTypeTrash:
                child->itemCount = manager->getTrashItemsDBArticleCount();
                break;
            default:
                if (all)
                    manager->updateCatArticleCountWithMap(map, child);
                break;
            }
        }
    }
    // Both are posted even when there was no tree or library to recount.
    m_center.post(kQMRLibraryCategoryTreeNeedToUpdateNotification);
    m_center.post(kQMRLibraryDocumentsListNeedReloadNotification);
}

// ---------------------------------------------------------------------------------------------
// Stray document files

void LibraryTreeData::reloadUncategoriesDocumentToLibrary()
{
    if (const auto scan = takeDueStrayScan())
        scan();
}

QFuture<void> LibraryTreeData::scanStrayFilesInBackground()
{
    // When no scan is due, m_strayScan keeps the earlier future, so a caller can still wait for a
    // scan that is running.
    if (auto scan = takeDueStrayScan())
        m_strayScan = QtConcurrent::run(QThreadPool::globalInstance(), std::move(scan));
    return m_strayScan;
}

std::function<void()> LibraryTreeData::takeDueStrayScan()
{
    const qint64 now = m_driver.clock().now().toSecsSinceEpoch();
    // A scan at second 1000 holds off requests up to and including second 1010; one at 1011 is
    // due.
    if (now - m_lastReloadUncategoryDocumentsToLibTimeInterval <= kStrayScanIntervalSeconds)
        return {};
    m_lastReloadUncategoryDocumentsToLibTimeInterval = now;
    const auto manager = m_env.dbManager ? m_env.dbManager() : nullptr;
    const QUrl docs = m_env.docsURL ? m_env.docsURL() : QUrl();
    if (!manager || docs.isEmpty())
        return {};
    const bool synchronised = m_env.isLibraryStoreInCloud && m_env.isLibraryStoreInCloud();
    // Captures values only, with the manager held by its shared_ptr, so the work can run on
    // another thread and outlast this object.
    return [manager, folderPath = docs.toLocalFile(), synchronised, now] {
        scanStrayFiles(*manager, folderPath, synchronised, now);
    };
}

void LibraryTreeData::scanStrayFiles(QMRDBManager &manager, const QString &folderPath, bool synchronised, qint64 now)
{
    QList<qint64> candidates;
    velto::library::forEachFolderEntry(folderPath, [&](int, const char *name) {
        const qint64 uuid = documentUUIDOfEntry(name);
        // The bound also drops the 0 returned for names that are not digits followed by .md.
        if (uuid >= kFirstDocumentUUID)
            candidates.append(uuid);
    });
    if (candidates.isEmpty())
        return;

    // One query for every document id instead of one per file.
    QSet<qint64> known;
    manager.inDatabase([&](QMRDBManager::Database &db) {
        velto::platform::SqliteRows rows = db.executeQuery(QStringLiteral("SELECT uuid FROM article"));
        while (rows.next())
            known.insert(rows.int64(0));
    });
    QList<qint64> strays;
    for (qint64 uuid : candidates) {
        if (known.contains(uuid))
            continue;
        struct stat info;
        // The path is rebuilt from the number, so an entry 0146143050846.md is looked up as
        // 146143050846.md. The stat() drops names without such a file, files gone since the
        // listing, and folders.
        const QByteArray path = QFile::encodeName(QDir(folderPath).filePath(QStringLiteral("%1.md").arg(uuid)));
        if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // In a synchronised library a file can arrive before its row: a bare row made for it now
        // could be uploaded over the real one.
        if (synchronised && now - qint64(info.st_mtime) < kStrayScanQuietSeconds)
            continue;
        // In a synchronised library a file changed 100 seconds ago waits for a later scan and one
        // changed 180 seconds ago gets here; in a local library the age does not matter.
        strays.append(uuid);
    }
    if (!strays.isEmpty())
        manager.registerStrayDocuments(folderPath, strays, now);
}

// ---------------------------------------------------------------------------------------------
// Reactions

void LibraryTreeData::libraryCategoryDidChangeNotfication()
{
    std::weak_ptr<bool> alive = m_alive;
    // Handed to the main thread, where the recount timer is used; the object may be gone when this
    // runs.
    Dispatch::mainAsync([this, alive] {
        if (alive.lock())
            updateLibraryCategoryWithAllCats(true);
    });
}

void LibraryTreeData::libraryDocumentCategoriesDidChangeNotification()
{
    // Raised so that a build already running is found outdated when it ends. Until the new build
    // is swapped in, m_content is empty and root() is null; the refresh is posted only after that.
    ++m_generation;
    m_content.clear();
    fetchLibraryTreeDataWithCompletion([this] { m_center.post(kQMRNavigatorVCNeedToRefreshNotification); });
}

void LibraryTreeData::libraryCategoryItemDidChangedNotification()
{
    if (const auto manager = m_env.dbManager ? m_env.dbManager() : nullptr)
        manager->getAllItemDBCatTree();
}

void LibraryTreeData::registerObservers()
{
    // Dropping the earlier observers first keeps a second call from making each reaction run
    // twice.
    m_observers.clear();
    auto add = [this](const QString &name, std::function<void()> f) {
        m_observers.emplace_back(m_center, m_center.addObserver(name, nullptr, [f](const auto &) { f(); }));
    };
    add(kQMRLibraryArticleCategoryDidChangeNotification, [this] { libraryCategoryDidChangeNotfication(); });
    add(kQMRLibraryDocumentCategoriesDidChangeNotification, [this] { libraryDocumentCategoriesDidChangeNotification(); });
    add(kQMRLibraryCategoryItemDidChangedNotification, [this] { libraryCategoryItemDidChangedNotification(); });
}
