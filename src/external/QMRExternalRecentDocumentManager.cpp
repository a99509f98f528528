/*
 * Holds a list of recent paths in memory, loaded from its archive on first use and written back
 * only when saveItems is called. Adding a path marks the list as unsaved and posts a notification;
 * saving does nothing without that mark.
 */
#include "external/QMRExternalRecentDocumentManager.h"

#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/Files.h"

#include <QDir>

QMRExternalRecentDocumentManager::QMRExternalRecentDocumentManager(const QString &dataDir,
                                                                   velto::platform::NotificationCenter &center)
    : m_saveDir(dataDir)
    , m_center(center)
{
}

const QStringList &QMRExternalRecentDocumentManager::items()
{
    // A missing or unreadable archive ends as an empty list, so the load is not tried again on
    // each call.
    if (!m_items) {
        fetchItems();
        if (!m_items)
            m_items = QStringList();
    }
    return *m_items;
}

void QMRExternalRecentDocumentManager::fetchItems()
{
    if (m_saveDir.isEmpty())
        return;
    const auto root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(QDir(m_saveDir).filePath(kFileName), {});
    if (!root)
        return;
    QStringList list;
    for (const QVariant &value : root->toList())
        if (value.typeId() == QMetaType::QString && !list.contains(value.toString()))
            list.append(value.toString());
    m_items = list;
}

void QMRExternalRecentDocumentManager::addItem(const QString &path)
{
    // Called for its side effect: it fills m_items, which the lines below dereference.
    items();
    m_isHaveUnsaveChange = true;
    // Removing the path first moves a known document to the newest end instead of listing it
    // twice.
    m_items->removeAll(path);
    m_items->append(path);
    while (m_items->size() > kMaxItems)
        m_items->removeFirst();
    m_center.post(kQMRExternalRecentDocumentManagerItemsDidChanged, this);
}

void QMRExternalRecentDocumentManager::saveItems()
{
    if (m_saveDir.isEmpty() || !m_isHaveUnsaveChange)
        return;
    m_isHaveUnsaveChange = false;
    velto::platform::Files::createFolder(m_saveDir);
    QMRKeyedArchiver::qmr_archiveRootObject(QVariant(items()), QDir(m_saveDir).filePath(kFileName));
}
