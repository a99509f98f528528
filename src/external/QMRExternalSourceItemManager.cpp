/*
 * Keeps the ordered list of external source folders in memory and in one archive file. The list is
 * loaded on first use through items(), which the other methods call before they touch it. Loading
 * sorts the records into live and missing sources, and saving writes both groups back. Adding and
 * removing change only memory, set the unsaved flag and post a notification, so the caller has to
 * call saveItems() afterwards; moveItem saves by itself and posts nothing.
 */
#include "external/QMRExternalSourceItemManager.h"

#include "foundation/data/QMRAuthFolderItem.h"
#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/Files.h"

#include <QDir>

using velto::platform::Files;

QMRExternalSourceItemManager::QMRExternalSourceItemManager(const QString &dataDir,
                                                           velto::platform::NotificationCenter &center)
    : m_saveDir(dataDir)
    , m_center(center)
{
}

const QList<QMRExternalSourceItemPtr> &QMRExternalSourceItemManager::items()
{
    if (!m_items) {
        fetchItems();
        // fetchItems leaves the list unset when there is no data folder or readable archive. The
        // empty list makes the dereference below valid and keeps later calls from reading the disk
        // again.
        if (!m_items)
            m_items = QList<QMRExternalSourceItemPtr>();
    }
    return *m_items;
}

const QList<QMRExternalSourceItemPtr> &QMRExternalSourceItemManager::missingItems()
{
    items();
    return m_missingItems;
}

void QMRExternalSourceItemManager::fetchItems()
{
    if (m_saveDir.isEmpty())
        return;
    const auto root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(QDir(m_saveDir).filePath(kFileName),
                                                                    QMRExternalSourceItem::secureCodingClassArr());
    // Returning before anything is cleared keeps the lists already in memory.
    if (!root)
        return;
    QList<QMRExternalSourceItemPtr> live;
    m_missingItems.clear();
    for (const QVariant &value : root->toList()) {
        const auto item = velto::platform::archivedRecord<QMRExternalSourceItem>(value);
        // An item without a bookmark can never be found again.
        if (!item || item->bookmarkData().isEmpty())
            continue;
        const auto resolved = QMRAuthFolderItem::resolveBookmarkData(item->bookmarkData());
        if (!resolved || !Files::exists(resolved->toLocalFile())) {
            // The item keeps its archived URL and bookmark, so it can be saved again unchanged and
            // resolved at a later load.
            m_missingItems.append(item);
            continue;
        }
        item->setRealURL(*resolved);
        live.append(item);
    }
    m_items = live;
}

void QMRExternalSourceItemManager::addItem(const QMRExternalSourceItemPtr &item)
{
    addItem(item, quint64(items().size()));
}

void QMRExternalSourceItemManager::addItem(const QMRExternalSourceItemPtr &item, quint64 index)
{
    if (!item)
        return;
    items();
    m_isHaveUnsaveChange = true;
    // The same folder added again replaces the entry kept for it while it was missing.
    const QString path = item->realPath();
    // Either the bookmark or the stored URL may match the new folder. A bookmark that no longer
    // resolves is read as path text instead.
    m_missingItems.removeIf([&](const QMRExternalSourceItemPtr &missing) {
        const auto resolved = QMRAuthFolderItem::resolveBookmarkData(missing->bookmarkData());
        const QString missingPath = resolved ? QDir::cleanPath(resolved->toLocalFile())
                                             : QDir::cleanPath(QString::fromUtf8(missing->bookmarkData()));
        return missingPath == path || missing->realPath() == path;
    });
    // An index past the end appends: with 3 items, index 10 becomes 3, and the notification
    // reports 3.
    const quint64 used = qMin<quint64>(index, quint64(m_items->size()));
    m_items->insert(qsizetype(used), item);
    m_center.post(kQMRExternalSourceItemManagerItemsDidChanged, this,
                  {{QStringLiteral("type"), QStringLiteral("add")},
                   {QStringLiteral("items"), QStringList{item->realURL().toLocalFile()}},
                   {QStringLiteral("atIndex"), QVariant::fromValue<quint64>(used)}});
}

void QMRExternalSourceItemManager::removeItem(const QMRExternalSourceItemPtr &item)
{
    if (!item)
        return;
    items();
    m_isHaveUnsaveChange = true;
    // Read before the removal, since the caller's reference may point into the list.
    const QString path = item->realURL().toLocalFile();
    m_items->removeAll(item);
    m_center.post(kQMRExternalSourceItemManagerItemsDidChanged, this,
                  {{QStringLiteral("type"), QStringLiteral("remove")}, {QStringLiteral("items"), QStringList{path}}});
}

void QMRExternalSourceItemManager::moveItem(const QMRExternalSourceItemPtr &moved, quint64 target)
{
    // A copy: the caller's reference may point into the list.
    const QMRExternalSourceItemPtr item = moved;
    items();
    const qsizetype index = m_items->indexOf(item);
    if (index < 0)
        return;
    m_items->removeAt(index);
    // Removal shifts later entries down by one. In A B C D, moving A to target 3 inserts at 2 and
    // gives B C A D; moving D to target 1 needs no correction and gives A D B C.
    if (quint64(index) < target)
        --target;
    m_items->insert(qsizetype(qMin<quint64>(target, quint64(m_items->size()))), item);
    m_isHaveUnsaveChange = true;
    saveItems();
}

void QMRExternalSourceItemManager::saveItems()
{
    if (m_saveDir.isEmpty() || !m_isHaveUnsaveChange)
        return;
    m_isHaveUnsaveChange = false;
    QVariantList root;
    for (const auto &item : items())
        root.append(velto::platform::archivedRecordValue(item));
    for (const auto &item : std::as_const(m_missingItems))
        root.append(velto::platform::archivedRecordValue(item));
    Files::createFolder(m_saveDir);
    QMRKeyedArchiver::qmr_archiveRootObject(root, QDir(m_saveDir).filePath(kFileName));
}

QMRExternalSourceItemPtr QMRExternalSourceItemManager::itemWithPath(const QString &path)
{
    const QString wanted = QDir::cleanPath(path);
    for (const auto &item : items())
        if (item->realPath() == wanted)
            return item;
    return nullptr;
}
