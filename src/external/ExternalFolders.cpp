/*
 * Holds the lists of external sources and recent documents, the watching of the source folders,
 * and the top of the folder tree. The two list managers and the watching controller are made on
 * first use; a changed source list makes the controller set up its paths again. The tree is built
 * once by the fetch and later grown by the update, both through the model so that attached views
 * follow. A rearrange notification that carries paths makes the model read those folders again.
 */
#include "external/ExternalFolders.h"

#include "editor/document/DocumentHooks.h"
#include "editor/document/QMRZNDocument.h"
#include "external/FolderPathWatcher.h"
#include "external/QMRDirWatchingController.h"
#include "external/QMRExternalRecentDocumentManager.h"
#include "external/QMRExternalSettingData.h"
#include "external/QMRExternalSourceItemManager.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Files.h"
#include "platform/FolderWatcher.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFileInfo>

using velto::platform::Files;
using velto::platform::Notification;

namespace {

const QString kFoldersKey = QStringLiteral("Folders");
const QString kICloudKey = QStringLiteral("iCloud Drive");
const QString kLibraryFolderName = QStringLiteral("velto_documents_library");
// Leaves a gap between the nodes of the first build and those added later: a group with children 0
// to 2 gives its next node 3 + 4 = 7.
constexpr qint64 kAddedLaterSortOffset = 4;

} // namespace

ExternalFolders::ExternalFolders(const QString &dataDir, velto::platform::TimerDriver &driver,
                                 PathWatcherFactory watcherFactory, velto::platform::NotificationCenter &center)
    : m_dataDir(dataDir)
    , m_driver(driver)
    , m_watcherFactory(std::move(watcherFactory))
    , m_center(center)
{
    // The default factory works on m_folderWatcher, so that watcher has to outlive the path
    // watchers the factory makes.
    if (!m_watcherFactory) {
        m_folderWatcher = std::make_unique<velto::platform::FolderWatcher>(driver);
        m_watcherFactory = FolderPathWatcher::factory(*m_folderWatcher);
    }
    // The model works on m_externalTreeData itself, so top items inserted through the model appear
    // in this list too.
    m_model = std::make_unique<ExternalTreeModel>(m_externalTreeData);
    m_observers.emplace_back(
        m_center, m_center.addObserver(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                                       [this](const Notification &n) { rearrangeObjects(n); }));
}

ExternalFolders::~ExternalFolders()
{
    *m_alive = false;
    // Dropped first so that no notification calls back into this object while its parts are taken
    // down.
    m_observers.clear();
    // The watchers go before the facility they sit on.
    m_watching.reset();
}

QMRExternalSourceItemManager &ExternalFolders::externalSourceItemManager()
{
    // The observer is registered together with the manager and bound to it as sender, so it exists
    // once and ignores changes of other managers.
    if (!m_sourceManager) {
        m_sourceManager = std::make_unique<QMRExternalSourceItemManager>(m_dataDir, m_center);
        m_observers.emplace_back(m_center,
                                 m_center.addObserver(kQMRExternalSourceItemManagerItemsDidChanged, m_sourceManager.get(),
                                                      [this](const Notification &n) { sourceItemsDidChange(n); }));
    }
    return *m_sourceManager;
}

QMRExternalRecentDocumentManager &ExternalFolders::externalRecentDocumentManager()
{
    if (!m_recentManager)
        m_recentManager = std::make_unique<QMRExternalRecentDocumentManager>(m_dataDir, m_center);
    return *m_recentManager;
}

void ExternalFolders::saveItems()
{
    // A list that was never asked for has nothing to save and is not created here.
    if (m_recentManager)
        m_recentManager->saveItems();
    if (m_sourceManager)
        m_sourceManager->saveItems();
}

void ExternalFolders::setupExternalSourceWatching()
{
    // A repeated call keeps the running controller. The first one also creates the source manager
    // if needed, since the controller is built on it.
    if (!m_watching)
        m_watching = std::make_unique<QMRDirWatchingController>(externalSourceItemManager(), m_watcherFactory, m_driver,
                                                                m_center);
}

void ExternalFolders::sourceItemsDidChange(const Notification &)
{
    if (m_watching)
        m_watching->setupEventListernerPaths();
}

void ExternalFolders::rearrangeObjects(const Notification &notification)
{
    QStringList paths = notification.userInfo.value(QStringLiteral("changePaths")).toStringList();
    // "path" names a changed item: the folder that holds it is read again.
    const QString path = notification.userInfo.value(QStringLiteral("path")).toString();
    // For /a/b/sub/ cleanPath drops the last slash, so the folder read again is /a/b; with the
    // slash left on, path() would give /a/b/sub.
    if (!path.isEmpty())
        paths.append(QFileInfo(QDir::cleanPath(path)).path());
    if (!paths.isEmpty())
        m_model->reloadPaths(paths);
}

bool ExternalFolders::isHideTheICloudFolderInExternalWidthURL(const QUrl &url)
{
    // Only the last path component counts, wherever the folder lies; cleanPath removes a trailing
    // slash that would leave the file name empty.
    return QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName() == kLibraryFolderName;
}

bool ExternalFolders::isTheExternalCatArrHasSourceItem(const QList<QMRExternalCategoryItem::Ptr> &nodes,
                                                       const QMRExternalSourceItem &item)
{
    // Sources are matched by URL, so two separate objects for one folder count as the same; nodes
    // without a source do not match.
    for (const auto &node : nodes)
        if (const auto source = node->rootSource(); source && source->realURL() == item.realURL())
            return true;
    return false;
}

QMRExternalCategoryItem::Ptr ExternalFolders::buildICloudGroup(const QString &documentsPath)
{
    auto group = QMRExternalCategoryItem::makeGroup(velto::platform::localizedString(kICloudKey).toUpper(), kICloudKey,
                                                    0, QMRExternalCategoryItem::FolderTypeICloudGroup);
    // A folder that cannot be listed gives a group without children.
    QStringList names = Files::list(documentsPath, true).value_or(QStringList());
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(qmr::string::stringByWellToDigitSortString(a),
                                qmr::string::stringByWellToDigitSortString(b), Qt::CaseInsensitive) < 0;
    });
    // Each build starts this list afresh, while the update only appends to it.
    m_externalICloudSourceItems.clear();
    QList<QMRExternalCategoryItem::Ptr> children;
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(u'.') || name == kLibraryFolderName)
            continue;
        const QString path = documentsPath + u'/' + name;
        if (!Files::isFolder(path))
            continue;
        auto source = std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(path));
        m_externalICloudSourceItems.append(source);
        auto node = std::make_shared<QMRExternalCategoryItem>(source);
        node->setFolderType(QMRExternalCategoryItem::FolderTypeICloudFolder);
        // Counts the nodes kept, not the names read: for folder a, file b and folder c the numbers
        // are 0 and 1.
        node->setSortNumber(children.size());
        children.append(node);
    }
    group->setChildren(children);
    return group;
}

void ExternalFolders::fetchExternalTreeDataWithCompletion(std::function<void()> completion)
{
    // The Folders group is inserted even without sources, so a second call finds the list filled
    // and goes straight to the completion, which runs before this method returns.
    if (m_externalTreeData.isEmpty()) {
        auto folders = QMRExternalCategoryItem::makeGroup(velto::platform::localizedString(kFoldersKey).toUpper(),
                                                          kFoldersKey, 1,
                                                          QMRExternalCategoryItem::FolderTypeFoldersGroup);
        QList<QMRExternalCategoryItem::Ptr> children;
        const auto &items = externalSourceItemManager().items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            auto node = std::make_shared<QMRExternalCategoryItem>(items.at(i));
            node->setSortNumber(i);
            node->setFolderType(QMRExternalCategoryItem::FolderTypeSource);
            children.append(node);
        }
        folders->setChildren(children);
        m_model->insertTopItem(int(m_externalTreeData.size()), folders);
        // No cloud drive container on this platform unless one was set.
        if (!m_iCloudDocumentsURL.isEmpty()) {
            // Row 0 pushes the Folders group to row 1, matching the sort numbers 0 and 1 given to
            // the two groups.
            m_model->insertTopItem(0, buildICloudGroup(QDir::cleanPath(m_iCloudDocumentsURL.toLocalFile())));
            m_center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr);
        }
    }
    if (completion)
        completion();
}

void ExternalFolders::updateExternalTreeDataTopItems()
{
    for (const auto &group : std::as_const(m_externalTreeData)) {
        // The groups are told apart by their full path; a group that does not start with this
        // prefix is filled from the source manager.
        if (group->fullPath().startsWith(QStringLiteral("iCloud"))) {
            if (m_iCloudDocumentsURL.isEmpty())
                continue;
            const QString documents = QDir::cleanPath(m_iCloudDocumentsURL.toLocalFile());
            for (const QString &name : Files::list(documents, false).value_or(QStringList())) {
                const QString path = documents + u'/' + name;
                if (name == kLibraryFolderName || !Files::isFolder(path))
                    continue;
                auto source = std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(path));
                // The test runs against the group's present children, so a second call adds
                // nothing twice. Nodes whose folder has gone are not removed here.
                if (isTheExternalCatArrHasSourceItem(group->children(), *source))
                    continue;
                m_externalICloudSourceItems.append(source);
                auto node = std::make_shared<QMRExternalCategoryItem>(source);
                node->setFolderType(QMRExternalCategoryItem::FolderTypeICloudFolder);
                node->setSortNumber(group->children().size() + kAddedLaterSortOffset);
                m_model->appendChild(*group, node);
            }
            continue;
        }
        for (const auto &item : externalSourceItemManager().items()) {
            if (isTheExternalCatArrHasSourceItem(group->children(), *item))
                continue;
            auto node = std::make_shared<QMRExternalCategoryItem>(item);
            node->setFolderType(QMRExternalCategoryItem::FolderTypeSource);
            node->setSortNumber(group->children().size() + kAddedLaterSortOffset);
            m_model->appendChild(*group, node);
        }
    }
}

QList<QMRExternalCategoryItem::Ptr> ExternalFolders::topFolderNodes() const
{
    QList<QMRExternalCategoryItem::Ptr> nodes;
    for (const auto &group : m_externalTreeData)
        nodes.append(group->loadedChildren());
    return nodes;
}

QMRExternalCategoryItem::Ptr ExternalFolders::topNodeForSource(const QMRExternalSourceItem &item) const
{
    // Compares addresses, not URLs: an equal copy of the source finds no node.
    for (const auto &node : topFolderNodes())
        if (node->rootSource().get() == &item)
            return node;
    return nullptr;
}

void ExternalFolders::installDocumentHooks(DocumentHooks &hooks)
{
    // The hooks may outlive this object. The weak pointer expires with m_alive, after which the
    // folder hook returns an empty list and the recent-document hook does nothing, both without
    // touching this.
    std::weak_ptr<bool> alive = m_alive;
    hooks.externalSourceFolders = [this, alive] {
        QList<ExternalSourceFolder> folders;
        if (!alive.lock())
            return folders;
        for (const auto &node : topFolderNodes()) {
            const auto source = node->rootSource();
            if (!source)
                continue;
            folders.append({node->fullPath(), source->settingData().documentSettings()});
        }
        return folders;
    };
    hooks.addExternalRecentDocument = [this, alive](const QString &path) {
        if (alive.lock())
            externalRecentDocumentManager().addItem(path);
    };
}
