#pragma once

#include "library/QMRBaseTreeItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMRExternalSourceItem;

// A node of the external folder tree: a group header (FOLDERS, ICLOUD DRIVE), a top folder (an
// external source), a folder below it or a file (a TextBundle package included). A folder's
// children are read from disk when they are first asked for and merged on a rescan, so nodes that
// survive keep their identity, their loaded children and their state. Two nodes are equal when
// their full paths are.
//
// Main thread only (a folder scan looks at its entries on the shared thread pool and waits for them).
class QMRExternalCategoryItem : public QMRBaseTreeItem, public std::enable_shared_from_this<QMRExternalCategoryItem>
{
public:
    using Ptr = std::shared_ptr<QMRExternalCategoryItem>;

    // Kinds of top-level nodes (`folderType`).
    enum FolderType : qint64 {
        FolderTypeFoldersGroup = 1,
        FolderTypeSource = 2,
        FolderTypeICloudGroup = 4,
        FolderTypeICloudFolder = 5,
    };
    static constexpr qint64 kFolderSortNumber = 1;
    static constexpr qint64 kFileSortNumber = 999999;

    // The hooks a rescan calls around each change of the child list (the tree model's row signals).
    struct MergeObserver
    {
        std::function<void(int row)> willRemove;
        std::function<void()> didRemove;
        std::function<void(int first, int last)> willAppend;
        std::function<void()> didAppend;
    };

    QMRExternalCategoryItem();
    // A top folder node for a source.
    explicit QMRExternalCategoryItem(const std::shared_ptr<QMRExternalSourceItem> &rootSource);
    // A folder node below a top folder (a scan turns it into a file node when needed).
    explicit QMRExternalCategoryItem(const QString &fullPath);
    // The same, with the name the node shows (the path's last part) already known.
    QMRExternalCategoryItem(const QString &fullPath, const QString &entryName);

    static Ptr makeGroup(const QString &name, const QString &key, qint64 sortNumber, qint64 folderType);

    // The display name: a top folder's source's name (taken again on every call), else the stored one.
    QString displayName();
    void setName(const QString &text) { name = text; }

    // The children, read from disk on first access.
    const QList<Ptr> &children();
    const QList<Ptr> &childNodes() { return children(); }
    // Children as read so far, without reading (empty when never read).
    const QList<Ptr> &loadedChildren() const { return m_children; }
    bool isChildrenLoaded() const { return m_childrenLoaded; }
    void setChildren(const QList<Ptr> &children);
    void appendChild(const Ptr &child);
    void removeChild(const Ptr &child);
    // True when the node has no children (reads them on first call).
    bool isLeaf() { return children().isEmpty(); }
    // Reads the folder again and merges the result into the children.
    void reloadChildren(const MergeObserver *observer = nullptr);
    // A fresh list of child nodes read from disk.
    QList<Ptr> getChildrensArr();

    Ptr parentItem() const { return m_parent.lock(); }
    std::shared_ptr<QMRExternalSourceItem> rootSource() const { return m_rootSource.lock(); }
    bool hasRootSource() const { return !m_rootSource.expired(); }

    QString fullPath() const { return m_fullPath; }
    void setFullPath(const QString &path) { m_fullPath = path; }
    qint64 sortNumber() const { return m_sortNumber; }
    void setSortNumber(qint64 number) { m_sortNumber = number; }
    qint64 folderType() const { return m_folderType; }
    void setFolderType(qint64 type) { m_folderType = type; }
    std::optional<QDateTime> creationDate() const { return m_creationDate; }
    std::optional<QDateTime> modificationDate() const { return m_modificationDate; }
    QString forSortTitle();
    const QList<QUrl> &iCloudNeedSyncURLs() const { return m_iCloudNeedSyncURLs; }
    bool isICloudSyncing() const { return m_isICloudSyncing; }
    void setIsICloudSyncing(bool on) { m_isICloudSyncing = on; }

    bool isEqual(const QMRExternalCategoryItem &other) const { return m_fullPath == other.m_fullPath; }

    // Whether the tree model has shown this node's children to its views (they are fetched lazily).
    bool isChildrenShownInModel() const { return m_childrenShownInModel; }
    void setChildrenShownInModel(bool on) { m_childrenShownInModel = on; }

private:
    std::weak_ptr<QMRExternalCategoryItem> m_parent;
    std::weak_ptr<QMRExternalSourceItem> m_rootSource;
    QList<Ptr> m_children;
    bool m_childrenLoaded = false;
    QString m_fullPath;
    qint64 m_sortNumber = 0;
    qint64 m_folderType = 0;
    std::optional<QDateTime> m_creationDate;
    std::optional<QDateTime> m_modificationDate;
    std::optional<QString> m_forSortTitle;
    QList<QUrl> m_iCloudNeedSyncURLs;
    bool m_isICloudSyncing = false;
    bool m_childrenShownInModel = false;
};
