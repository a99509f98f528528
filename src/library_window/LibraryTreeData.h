#pragma once

#include "editor/document/QMRZNDocument.h"
#include "editor/extras/EditorExtrasHooks.h"
#include "library/QMRCatTreeItem.h"
#include "library/sync/CloudSyncEngine.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/Timer.h"
#include "platform/TimerDriver.h"

#include <QFuture>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QMRDBManager;
class LibraryRecentDocumentList;

// Notifications of the library tree and the library windows (the others come from the headers
// above: the library's, the document's and the editor extras').
inline const QString kQMRNavigatorVCNeedToRefreshNotification =
    QStringLiteral("kQMRNavigatorVCNeedToRefreshNotification");

// The one library tree every library window's sidebar shows: the LIBRARY root with Inbox (its
// children the tags with live documents), Recent, Uncategorized and Trash, then the categories
// with their sub-categories, each with its number of documents. Builds it from the library
// database, keeps its counts current with a short one-shot recount, rebuilds it when the library
// says that categories changed, and registers stray document files of the docs folder.
//
// Threads: the build runs on a background thread into a new array, which is swapped in on the
// main thread; one build at a time, and requests that arrive during a build wait for it. The
// sidebars only ever see a complete array. A stray scan may run on the thread pool (see
// scanStrayFilesInBackground). Everything else runs on the main thread.
class LibraryTreeData
{
public:
    using Node = QMRCatTreeItem::Ptr;
    using Completion = std::function<void()>;

    struct Environment
    {
        std::function<std::shared_ptr<QMRDBManager>()> dbManager;
        std::function<QUrl()> docsURL;
        std::function<std::shared_ptr<LibraryRecentDocumentList>()> recentDocuments;
        // The library is synchronised: files changed in the last few minutes are not registered.
        std::function<bool()> isLibraryStoreInCloud;
    };

    // Fixed-node identifiers (equal to their kinds) and the bound below which a number is not a
    // document identifier.
    static constexpr qint64 kFixedNodeBound = 1000;
    static constexpr qint64 kFirstDocumentUUID = 146143050846;
    static constexpr qint64 kRecountDelayMs = 600;
    static constexpr qint64 kStrayScanIntervalSeconds = 10;
    static constexpr qint64 kStrayScanQuietSeconds = 180;

    LibraryTreeData(Environment environment,
                    velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter(),
                    velto::platform::TimerDriver &driver = velto::platform::TimerDriver::mainLoop());
    ~LibraryTreeData();
    LibraryTreeData(const LibraryTreeData &) = delete;
    LibraryTreeData &operator=(const LibraryTreeData &) = delete;

    // The application's instance (over the library controller), made on first use; the
    // application controller forwards to it.
    static LibraryTreeData &shared();
    // Replaces the application's instance (tests and start-up); null makes the default again.
    static void setShared(std::unique_ptr<LibraryTreeData> data);

    velto::platform::NotificationCenter &center() const { return m_center; }
    const Environment &environment() const { return m_env; }

    // The tree: empty while not built, else exactly the LIBRARY root.
    const QList<Node> &libraryCatsTreeContent() const { return m_content; }
    Node root() const { return m_content.isEmpty() ? nullptr : m_content.first(); }
    Node libraryTreeInboxItem() const { return m_inbox; }
    Node recentCatTreeItem() const { return m_recent; }
    // The top-level categories in the root's order; empty when the tree is not built.
    QList<Node> libraryDBTreeArr() const;
    bool isBuilding() const { return m_building; }
    int buildCount() const { return m_buildCount; }

    // Builds the tree when it is empty, then calls the completion (at once when it is built).
    void fetchLibraryTreeDataWithCompletion(Completion completion);
    void updateLibraryTreeTagsData();
    // Asks for a recount 0.6 s later; all recounts the categories too. Requests within the delay
    // give one recount with the last request's flag.
    void updateLibraryCategoryWithAllCats(bool all);
    void timerLibraryCategoriesDidChangedFire(bool all);
    // Registers stray document files of the docs folder, at most once in 10 seconds.
    void reloadUncategoriesDocumentToLibrary();
    // The same scan, when it is due, on the thread pool instead of this thread (the window's
    // first listing starts with it while the window is being made). The next tree build waits
    // for it, so its counts include the files it registers; the answer is the scan running or
    // last started, for a listing to wait for as well (finished when none ran).
    QFuture<void> scanStrayFilesInBackground();
    static bool checkCatTypeIsEditable(qint64 catType);

    // Reactions (the application controller registers them at launch; see registerObservers()).
    void libraryCategoryDidChangeNotfication();
    void libraryDocumentCategoriesDidChangeNotification();
    void libraryCategoryItemDidChangedNotification();
    // Registers the three reactions on the centre for this object's lifetime.
    void registerObservers();

private:
    struct Built
    {
        QList<Node> content;
        Node inbox;
        Node recent;
        QList<Node> categories;
    };
    static Built build(const std::shared_ptr<QMRDBManager> &manager, qint64 recentCount);
    // The stray scan as work for any thread when it is due (and marks it done now), else empty.
    std::function<void()> takeDueStrayScan();
    // Registers the numbered document files of `folderPath` that have no row (any thread).
    static void scanStrayFiles(QMRDBManager &manager, const QString &folderPath, bool synchronised, qint64 now);
    void startBuild();
    qint64 recentCount() const;

    Environment m_env;
    velto::platform::NotificationCenter &m_center;
    velto::platform::TimerDriver &m_driver;
    QList<Node> m_content;
    Node m_inbox;
    Node m_recent;
    bool m_building = false;
    int m_generation = 0;
    int m_buildCount = 0;
    std::vector<Completion> m_pending;
    std::unique_ptr<velto::platform::Timer> m_recountTimer;
    bool m_recountAll = false;
    qint64 m_lastReloadUncategoryDocumentsToLibTimeInterval = 0;
    QFuture<void> m_strayScan;
    std::vector<velto::platform::ScopedObserver> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
