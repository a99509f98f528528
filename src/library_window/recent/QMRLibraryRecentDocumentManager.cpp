/*
 * Keeps the list of recently opened library documents in memory and stores it as an archive in the
 * data folder. The list is read from the file on first use, through loadedItems, and stays in
 * m_items from then on. Adding and removing change memory, raise the unsaved flag and notify
 * observers; the file is written by saveItems, which callers must run themselves except after
 * removeAllItems.
 */
#include "library_window/recent/QMRLibraryRecentDocumentManager.h"

#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// An entry as stored: the library name as text and the id as a 64-bit number. Anything else in
// the file (another shape, another type) is not an entry and is dropped on reading.
std::optional<QVariantMap> normalisedEntry(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant libName = map.value(QStringLiteral("libName"));
    const QVariant uuid = map.value(QStringLiteral("uuid"));
    if (libName.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const qint64 id = uuid.toLongLong(&ok);
    // toLongLong also converts text and fractions, so "12" or 3.7 would pass with ok set; the type
    // test turns them away.
    const bool integral = uuid.typeId() == QMetaType::LongLong || uuid.typeId() == QMetaType::Int
                          || uuid.typeId() == QMetaType::UInt || uuid.typeId() == QMetaType::ULongLong;
    if (!ok || !integral)
        return std::nullopt;
    return QMRLibraryRecentDocumentManager::itemWithUUID(id, libName.toString());
}

bool sameEntry(const QVariantMap &a, const QVariantMap &b)
{
    return a.value(QStringLiteral("libName")).toString() == b.value(QStringLiteral("libName")).toString()
           && a.value(QStringLiteral("uuid")).toLongLong() == b.value(QStringLiteral("uuid")).toLongLong();
}

} // namespace

QMRLibraryRecentDocumentManager::QMRLibraryRecentDocumentManager(const QString &dataDir,
                                                                 velto::platform::NotificationCenter &center)
    : m_saveDir(dataDir)
    , m_center(center)
{
}

QVariantMap QMRLibraryRecentDocumentManager::itemWithUUID(qint64 uuid, const QString &libName)
{
    return {{QStringLiteral("libName"), libName}, {QStringLiteral("uuid"), QVariant::fromValue<qint64>(uuid)}};
}

QList<QVariantMap> &QMRLibraryRecentDocumentManager::loadedItems() const
{
    // An unset m_items means not loaded yet. When fetchItems finds no folder, no file or no list
    // it leaves m_items unset, and the empty list put in here stops the file from being looked up
    // again at the next call.
    if (!m_items) {
        const_cast<QMRLibraryRecentDocumentManager *>(this)->fetchItems();
        if (!m_items)
            m_items = QList<QVariantMap>();
    }
    return *m_items;
}

QList<QVariantMap> QMRLibraryRecentDocumentManager::items() const
{
    return loadedItems();
}

// Replaces the list in memory when a stored list is found, so a call after unsaved changes drops
// them. Duplicates keep their first, most recent place, and reading stops at kMaxItems.
void QMRLibraryRecentDocumentManager::fetchItems()
{
    if (m_saveDir.isEmpty())
        return;
    // Only the secure file is read: an earlier untyped archive beside it is never decoded.
    if (!QFileInfo::exists(QDir(m_saveDir).filePath(kFileName)))
        return;
    const auto root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(QDir(m_saveDir).filePath(kFileName), {});
    if (!root || root->typeId() != QMetaType::QVariantList)
        return;
    QList<QVariantMap> list;
    for (const QVariant &value : root->toList()) {
        const auto entry = normalisedEntry(value);
        if (!entry)
            continue;
        if (std::none_of(list.cbegin(), list.cend(), [&](const QVariantMap &e) { return sameEntry(e, *entry); }))
            list.append(*entry);
        if (list.size() == kMaxItems)
            break;
    }
    m_items = list;
}

void QMRLibraryRecentDocumentManager::addItem(const QVariantMap &entry)
{
    auto &list = loadedItems();
    m_isHaveUnsaveChange = true;
    // Removing the old copy first moves a known document to the front: A, B, C plus C gives C, A,
    // B. With 350 other entries the new one makes 351 and the oldest falls off the end.
    list.removeIf([&](const QVariantMap &e) { return sameEntry(e, entry); });
    list.prepend(itemWithUUID(entry.value(QStringLiteral("uuid")).toLongLong(),
                              entry.value(QStringLiteral("libName")).toString()));
    while (list.size() > kMaxItems)
        list.removeLast();
    m_center.post(kQMRLibraryRecentDocumentManagerItemsDidChanged, this);
}

void QMRLibraryRecentDocumentManager::removeItem(const QVariantMap &entry)
{
    auto &list = loadedItems();
    m_isHaveUnsaveChange = true;
    list.removeIf([&](const QVariantMap &e) { return sameEntry(e, entry); });
    m_center.post(kQMRLibraryRecentDocumentManagerItemsDidChanged, this);
}

void QMRLibraryRecentDocumentManager::removeAllItems()
{
    loadedItems().clear();
    m_isHaveUnsaveChange = true;
    m_center.post(kQMRLibraryRecentDocumentManagerItemsDidChanged, this);
    saveItems();
}

void QMRLibraryRecentDocumentManager::saveItems()
{
    // Without a folder the flag stays set; without changes the file is left alone.
    if (m_saveDir.isEmpty() || !m_isHaveUnsaveChange)
        return;
    m_isHaveUnsaveChange = false;
    QVariantList list;
    for (const QVariantMap &entry : loadedItems())
        list.append(entry);
    velto::platform::Files::createFolder(m_saveDir);
    QMRKeyedArchiver::qmr_archiveRootObject(QVariant(list), QDir(m_saveDir).filePath(kFileName));
}
