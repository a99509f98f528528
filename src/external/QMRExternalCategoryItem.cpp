/*
 * Reads folders from disk into tree nodes and merges later readings into the child lists already
 * in use. The first call of children() triggers reloadChildren, which takes a fresh list from
 * getChildrensArr, drops nodes whose paths are gone and appends the new ones, calling the
 * observer's hooks around each change. The scan reads the names and sorts them on the calling
 * thread and spreads the per-entry work over the pool. Parents own their children, while the links
 * to parent and source are weak, so no ownership cycle forms.
 */
#include "external/QMRExternalCategoryItem.h"

#include "external/QMRExternalSourceItem.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Files.h"
#include "platform/ParallelFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

using velto::platform::Files;

namespace {

// Entries a scan hands to one task of the thread pool.
constexpr int kEntriesPerUnit = 256;

// Every entry name of an open folder, hidden ones included, unsorted, as the file system spells
// them. (The names only: a folder of thousands of files is listed without a status call per entry.)
std::vector<QByteArray> entryNames(DIR *dir)
{
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The name is copied because the next readdir call may overwrite the entry.
        names.emplace_back(entry->d_name);
    }
    return names;
}

QDateTime dateOf(const struct statx_timestamp &t)
{
    // Fractions of a millisecond are cut off: 12 s and 345678901 ns become 12345 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

} // namespace

QMRExternalCategoryItem::QMRExternalCategoryItem() = default;

QMRExternalCategoryItem::QMRExternalCategoryItem(const std::shared_ptr<QMRExternalSourceItem> &rootSource)
    : m_rootSource(rootSource)
{
    m_fullPath = rootSource ? rootSource->realPath() : QString();
    name = QFileInfo(m_fullPath).fileName();
    catType = CatTypeGeneral;
}

QMRExternalCategoryItem::QMRExternalCategoryItem(const QString &fullPath)
    : QMRExternalCategoryItem(fullPath, QFileInfo(fullPath).fileName())
{
}

QMRExternalCategoryItem::QMRExternalCategoryItem(const QString &fullPath, const QString &entryName)
    : m_fullPath(fullPath)
{
    name = entryName;
    catType = CatTypeSub;
}

QMRExternalCategoryItem::Ptr QMRExternalCategoryItem::makeGroup(const QString &name, const QString &key,
                                                                qint64 sortNumber, qint64 folderType)
{
    auto group = std::make_shared<QMRExternalCategoryItem>();
    group->name = name;
    group->catType = CatTypeGroup;
    // A group has no folder on disk, so its key takes the place of the path. Since isEqual
    // compares paths, the key must differ from other groups' keys and from real paths.
    group->m_fullPath = key;
    group->m_sortNumber = sortNumber;
    group->m_folderType = folderType;
    return group;
}

QString QMRExternalCategoryItem::displayName()
{
    // The source's name is also stored in the node, so the last known name is still returned after
    // the source is gone.
    if (const auto source = m_rootSource.lock())
        name = source->name();
    return name;
}

QString QMRExternalCategoryItem::forSortTitle()
{
    if (!m_forSortTitle)
        m_forSortTitle = qmr::string::stringByWellToDigitSortString(displayName());
    return *m_forSortTitle;
}

const QList<QMRExternalCategoryItem::Ptr> &QMRExternalCategoryItem::children()
{
    if (!m_childrenLoaded) {
        // Set before the read, so a folder that turns out empty or unreadable counts as loaded and
        // is not read again on each call. Only reloadChildren goes back to the disk.
        m_childrenLoaded = true;
        // Group headers are filled by the tree builder; folders are read from disk.
        if (catType != CatTypeGroup)
            reloadChildren();
    }
    return m_children;
}

void QMRExternalCategoryItem::setChildren(const QList<Ptr> &children)
{
    m_childrenLoaded = true;
    m_children.clear();
    for (const Ptr &child : children)
        appendChild(child);
}

void QMRExternalCategoryItem::appendChild(const Ptr &child)
{
    m_childrenLoaded = true;
    // The parent must itself be held by a shared_ptr; otherwise weak_from_this is empty and the
    // child has no parent link.
    child->m_parent = weak_from_this();
    m_children.append(child);
}

void QMRExternalCategoryItem::removeChild(const Ptr &child)
{
    m_children.removeAll(child);
}

QList<QMRExternalCategoryItem::Ptr> QMRExternalCategoryItem::getChildrensArr()
{
    m_iCloudNeedSyncURLs.clear();
    QList<Ptr> list;
    // A TextBundle is shown as one document, so it yields no children even though it is a folder
    // on disk.
    if (!Files::isFolder(m_fullPath) || QMRCommon::chekcFileIsTextbundle(m_fullPath))
        return list;
    DIR *dir = ::opendir(QFile::encodeName(m_fullPath).constData());
    if (!dir)
        return list;
    const std::vector<QByteArray> names = entryNames(dir);
    // Each entry is looked at on the thread pool: its name decoded, one statx relative to the open
    // folder (following links, as the tree shows what they point to) and its node made. A slot
    // stays empty for an entry that is skipped or has gone.
    const int folderFd = ::dirfd(dir);
    const QString prefix = m_fullPath + u'/';
    // Both vectors get their full size before the tasks start. Each task writes only the slots of
    // its own index range, so no lock is needed and nothing is reallocated under a running task.
    std::vector<Ptr> nodes(names.size());
    std::vector<QString> decoded(names.size());
    const int count = int(names.size());
    // The division rounds up: 600 entries give (600 + 255) / 256 = 3 units, covering 0–255,
    // 256–511 and 512–599. The folder must stay open until all units are done, because statx uses
    // its descriptor.
    velto::platform::parallelFor((count + kEntriesPerUnit - 1) / kEntriesPerUnit, [&](int unit) {
        const int end = std::min(count, (unit + 1) * kEntriesPerUnit);
        for (int i = unit * kEntriesPerUnit; i < end; ++i) {
            const QString entry = QFile::decodeName(names[size_t(i)]);
            // Stored before any skip, since the sort and the ".icloud" check below read the name
            // of every entry, even one without a node.
            decoded[size_t(i)] = entry;
            if (entry.startsWith(QStringLiteral(".VeltoMetaData")) || entry.startsWith(QStringLiteral(".DS_Store")))
                continue;
            struct statx st;
            // Because links are followed, a link whose target is missing fails here and gets no
            // node.
            if (::statx(folderFd, names[size_t(i)].constData(), 0, STATX_TYPE | STATX_MTIME | STATX_BTIME, &st) != 0)
                continue;
            const QString path = prefix + entry;
            auto node = std::make_shared<QMRExternalCategoryItem>(path, entry);
            // The constructor already made this a folder node, so a real folder only needs its
            // sort number. A TextBundle folder takes the other branch and becomes a file.
            if (S_ISDIR(st.stx_mode) && !QMRCommon::chekcFileIsTextbundle(path)) {
                node->m_sortNumber = kFolderSortNumber;
            } else {
                node->catType = CatTypeExternalFile;
                const QDateTime modified = (st.stx_mask & STATX_MTIME) ? dateOf(st.stx_mtime) : QDateTime();
                // A file system without birth times gives the modification time instead.
                const QDateTime born = (st.stx_mask & STATX_BTIME) ? dateOf(st.stx_btime) : modified;
                if (born.isValid())
                    node->m_creationDate = born;
                if (modified.isValid())
                    node->m_modificationDate = modified;
                node->m_sortNumber = kFileSortNumber;
            }
            nodes[size_t(i)] = std::move(node);
        }
    });
    ::closedir(dir);

    // Plain text order of the names, case-sensitive.
    std::vector<int> order(names.size());
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    // Sorts indexes rather than nodes, because some slots are empty and names and nodes must stay
    // matched by index.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return decoded[size_t(a)] < decoded[size_t(b)]; });
    list.reserve(count);
    for (int i : order) {
        const QString &entry = decoded[size_t(i)];
        if (entry.startsWith(u'.') && entry.endsWith(QStringLiteral(".icloud"))) {
            // Cuts the leading dot and the suffix: ".note.md.icloud" has 15 characters, so 15 - 1
            // - 7 = 7 are taken from index 1, giving "note.md".
            const QString standsFor = entry.mid(1, entry.size() - 1 - int(QStringLiteral(".icloud").size()));
            if (QMRCommon::isSupportedDocumentExtWithPath(standsFor))
                m_iCloudNeedSyncURLs.append(QUrl::fromLocalFile(prefix + standsFor));
        }
        if (nodes[size_t(i)])
            list.append(std::move(nodes[size_t(i)]));
    }
    return list;
}

void QMRExternalCategoryItem::reloadChildren(const MergeObserver *observer)
{
    m_childrenLoaded = true;
    // A folder that is gone or cannot be opened gives an empty list, so the merge below removes
    // all its children.
    const QList<Ptr> scanned = getChildrensArr();
    QSet<QString> scannedPaths;
    for (const Ptr &node : scanned)
        scannedPaths.insert(node->m_fullPath);
    // Runs from the last row down so that a removal does not shift rows still to be checked. With
    // rows 1 and 3 of four gone, 3 is removed first and 1 is still correct.
    for (int row = int(m_children.size()) - 1; row >= 0; --row) {
        if (scannedPaths.contains(m_children.at(row)->m_fullPath))
            continue;
        if (observer && observer->willRemove)
            observer->willRemove(row);
        m_children.removeAt(row);
        if (observer && observer->didRemove)
            observer->didRemove();
    }
    QSet<QString> present;
    for (const Ptr &node : std::as_const(m_children))
        present.insert(node->m_fullPath);
    QList<Ptr> added;
    for (const Ptr &node : scanned)
        if (!present.contains(node->m_fullPath))
            added.append(node);
    // Leaves before the append hooks, which would otherwise be given a range whose last row lies
    // before its first.
    if (added.isEmpty())
        return;
    // New nodes go after the surviving ones: with three children left and two added, the hook gets
    // rows 3 to 4. The merged list is therefore not necessarily in name order.
    const int first = int(m_children.size());
    if (observer && observer->willAppend)
        observer->willAppend(first, first + int(added.size()) - 1);
    for (const Ptr &node : std::as_const(added))
        appendChild(node);
    if (observer && observer->didAppend)
        observer->didAppend();
}
