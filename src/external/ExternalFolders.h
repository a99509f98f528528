#pragma once

#include "external/ExternalTreeModel.h"
#include "external/PathWatcher.h"
#include "external/QMRExternalCategoryItem.h"
#include "external/QMRExternalSourceItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/TimerDriver.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QMRDirWatchingController;
class QMRExternalRecentDocumentManager;
class QMRExternalSourceItemManager;
struct DocumentHooks;

namespace velto::platform {
class FolderWatcher;
}

// The external folders of the application: the source list, the recent external documents, the
// folder watching and the folder tree's top level with the model every external-folders window
// shows. The application controller owns one; it is made with the application-support folder, the
// timer driver of the watching and a watcher factory (the recursive inotify watcher by default).
//
// Main thread only.
class ExternalFolders
{
public:
    ExternalFolders(const QString &dataDir, velto::platform::TimerDriver &driver = velto::platform::TimerDriver::mainLoop(),
                    PathWatcherFactory watcherFactory = {},
                    velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter());
    ~ExternalFolders();

    QString dataDir() const { return m_dataDir; }
    velto::platform::NotificationCenter &center() const { return m_center; }

    // ---- lists ----
    QMRExternalSourceItemManager &externalSourceItemManager();
    QMRExternalRecentDocumentManager &externalRecentDocumentManager();
    // Saves both lists when they changed (when the application resigns active).
    void saveItems();

    // ---- watching ----
    // Makes the folder watching controller when there is none.
    void setupExternalSourceWatching();
    QMRDirWatchingController *dirWatchingController() const { return m_watching.get(); }
    // The recursive watcher behind the default factory (null with a factory of the caller's).
    velto::platform::FolderWatcher *folderWatcher() const { return m_folderWatcher.get(); }

    // ---- tree data ----
    const QList<QMRExternalCategoryItem::Ptr> &externalTreeData() const { return m_externalTreeData; }
    ExternalTreeModel &treeModel() { return *m_model; }
    bool isTreeDataBuilt() const { return !m_externalTreeData.isEmpty(); }
    // Builds the top list when it is empty, then runs the completion on the main thread.
    void fetchExternalTreeDataWithCompletion(std::function<void()> completion);
    // Adds top folder nodes for sources (and cloud-drive folders) that have none yet.
    void updateExternalTreeDataTopItems();
    // The cloud drive's documents folder: empty on this platform unless set (there is no cloud
    // drive container here, so the ICLOUD DRIVE group is not shown).
    QUrl iCloudDocumentsURL() const { return m_iCloudDocumentsURL; }
    void setICloudDocumentsURL(const QUrl &url) { m_iCloudDocumentsURL = url; }
    static bool isHideTheICloudFolderInExternalWidthURL(const QUrl &url);
    static bool isTheExternalCatArrHasSourceItem(const QList<QMRExternalCategoryItem::Ptr> &nodes,
                                                  const QMRExternalSourceItem &item);
    const QList<QMRExternalSourceItemPtr> &externalICloudSourceItems() const { return m_externalICloudSourceItems; }
    // The ICLOUD DRIVE group over the folders of a cloud-drive documents folder (sorted with digit
    // runs by value, hidden folders and the library's own folder left out).
    QMRExternalCategoryItem::Ptr buildICloudGroup(const QString &documentsPath);
    // The top folder nodes under both groups, in tree order.
    QList<QMRExternalCategoryItem::Ptr> topFolderNodes() const;
    // The top folder node of a source, if the tree has one.
    QMRExternalCategoryItem::Ptr topNodeForSource(const QMRExternalSourceItem &item) const;

    // Registers the document layer's calls into the external folders (the source folders of the
    // tree and the recent external documents).
    void installDocumentHooks(DocumentHooks &hooks);

private:
    void sourceItemsDidChange(const velto::platform::Notification &notification);
    void rearrangeObjects(const velto::platform::Notification &notification);

    QString m_dataDir;
    velto::platform::TimerDriver &m_driver;
    PathWatcherFactory m_watcherFactory;
    velto::platform::NotificationCenter &m_center;
    std::unique_ptr<velto::platform::FolderWatcher> m_folderWatcher;
    std::unique_ptr<QMRExternalSourceItemManager> m_sourceManager;
    std::unique_ptr<QMRExternalRecentDocumentManager> m_recentManager;
    std::unique_ptr<QMRDirWatchingController> m_watching;
    QList<QMRExternalCategoryItem::Ptr> m_externalTreeData;
    QList<QMRExternalSourceItemPtr> m_externalICloudSourceItems;
    std::unique_ptr<ExternalTreeModel> m_model;
    QUrl m_iCloudDocumentsURL;
    std::vector<velto::platform::ScopedObserver> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
