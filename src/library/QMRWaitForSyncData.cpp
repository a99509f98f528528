#include "library/QMRWaitForSyncData.h"

#include "library/QMRDBDeleteCKRecordID.h"
#include "foundation/data/QMRData.h"
#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/Files.h"

#include <QDir>
#include <QSet>

using velto::platform::Files;

QMRWaitForSyncData::QMRWaitForSyncData(const QString &folderPath)
    : m_folder(folderPath)
{
    QMRDBBaseData::registerArchiveClasses();
    load(List::Upload);
    load(List::Failed);
    load(List::InFlight);
    load(List::Delete);

    // A pass that was running when the program stopped never got its confirmation: its records
    // go back in line, and failed ones get another try.
    {
        std::lock_guard lock(m_lock);
        moveInFlightToUploadLocked();
    }
    addErrorSyncObjectsToWaitForSyncQueue();
}

// Without an application-support folder the queues live in memory only, rather than in a
// folder relative to whatever the working directory is.
QMRWaitForSyncData &QMRWaitForSyncData::shared()
{
    static QMRWaitForSyncData instance([] {
        const QString support = QMRData::applicationSupportDirURL().toLocalFile();
        return support.isEmpty() ? QString() : QDir(support).filePath(QStringLiteral("cloudkitSyncData"));
    }());
    return instance;
}

QString QMRWaitForSyncData::syncDataSaveToURL() const
{
    return fileFor(List::Upload);
}

QString QMRWaitForSyncData::syncErrorDataSaveToURL() const
{
    return fileFor(List::Failed);
}

QString QMRWaitForSyncData::nowSyncingDataSaveToURL() const
{
    return fileFor(List::InFlight);
}

QString QMRWaitForSyncData::waitForDeleteDataSaveToURL() const
{
    return fileFor(List::Delete);
}

QString QMRWaitForSyncData::fileFor(List list) const
{
    if (m_folder.isEmpty())
        return {};
    const char *name = "";
    switch (list) {
    case List::Upload:
        name = "syncDatav1.sdata";
        break;
    case List::Failed:
        name = "syncErrorDatav1.sdata";
        break;
    case List::InFlight:
        name = "nowSyncingDatav1.sdata";
        break;
    case List::Delete:
        name = "waitForDeleteDatav1.sdata";
        break;
    }
    return QDir(m_folder).filePath(QString::fromLatin1(name));
}

QMRWaitForSyncData::Records &QMRWaitForSyncData::listLocked(List list)
{
    switch (list) {
    case List::Upload:
        return m_syncDataArr;
    case List::Failed:
        return m_syncErrorDataArr;
    case List::InFlight:
        return m_nowSyncingDataArr;
    case List::Delete:
        break;
    }
    return m_waitForDeleteDataArr;
}

// Every file write makes the folder first: a list whose file cannot be written would be lost at
// the next start (the folder may have gone to the Trash with clearAllData...).
void QMRWaitForSyncData::saveLocked(List list)
{
    if (m_folder.isEmpty())
        return;
    Files::createFolder(m_folder);
    QVariantList root;
    for (const Record &record : listLocked(list))
        root.append(velto::platform::archivedRecordValue(record));
    QMRKeyedArchiver::qmr_archiveRootObject(root, fileFor(list));
}

void QMRWaitForSyncData::load(List list)
{
    if (m_folder.isEmpty())
        return;
    const std::optional<QVariant> root =
        QMRKeyedArchiver::qmr_unarchiveObjectWithFile(fileFor(list), QMRDBBaseData::secureCodingClassArr());
    if (!root || root->metaType().id() != QMetaType::QVariantList)
        return;
    Records records;
    for (const QVariant &entry : root->toList()) {
        if (Record record = velto::platform::archivedRecord<QMRDBBaseData>(entry))
            records.append(record);
    }
    listLocked(list) = records;
}

int QMRWaitForSyncData::removeEqual(Records &list, const Record &record)
{
    return int(list.removeIf([&record](const Record &entry) { return qmrSameRecord(entry, record); }));
}

void QMRWaitForSyncData::replaceEntries(Records &list, const Records &records)
{
    for (const Record &record : records)
        removeEqual(list, record);
    for (const Record &record : records) {
        if (record)
            list.append(record);
    }
}

void QMRWaitForSyncData::addSyncObjects(const Records &records)
{
    std::lock_guard lock(m_lock);
    addSyncObjectsLocked(records);
}

void QMRWaitForSyncData::addSyncObjectsLocked(const Records &records)
{
    if (records.isEmpty())
        return;
    replaceEntries(m_syncDataArr, records);
    saveLocked(List::Upload);
}

void QMRWaitForSyncData::addErrorSyncObjects(const Records &records)
{
    if (records.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    replaceEntries(m_syncErrorDataArr, records);
    saveLocked(List::Failed);
}

QMRWaitForSyncData::Records QMRWaitForSyncData::fetchObjectsForSync(qint64 count)
{
    if (count <= 0)
        count = 5;
    std::lock_guard lock(m_lock);
    Records taken;
    if (m_syncDataArr.size() > count) {
        const qsizetype first = m_syncDataArr.size() - count;
        taken = m_syncDataArr.mid(first);
        m_syncDataArr.remove(first, count);
    } else {
        taken.swap(m_syncDataArr);
    }
    if (!taken.isEmpty()) {
        // In flight first: a stop between the two writes then leaves the entries in both files
        // rather than in neither.
        addNowSyncingObjectsLocked(taken);
        saveLocked(List::Upload);
    }
    return taken;
}

void QMRWaitForSyncData::addNowSyncingObjectsLocked(const Records &records)
{
    if (records.isEmpty())
        return;
    replaceEntries(m_nowSyncingDataArr, records);
    saveLocked(List::InFlight);
}

bool QMRWaitForSyncData::isHasObjectsForSync() const
{
    std::lock_guard lock(m_lock);
    return !m_syncDataArr.isEmpty();
}

void QMRWaitForSyncData::finishNowSyncingObject(const Record &record)
{
    if (!record)
        return;
    std::lock_guard lock(m_lock);
    removeEqual(m_nowSyncingDataArr, record);
    saveLocked(List::InFlight);
}

void QMRWaitForSyncData::finishSyncJobForNowSyncingObjects(const Records &records)
{
    if (records.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    int removed = 0;
    for (const Record &record : records)
        removed += removeEqual(m_nowSyncingDataArr, record);
    if (removed > 0)
        saveLocked(List::InFlight);
}

// The entries move under one lock and are written to their new list before the old list's file
// loses them, so a stop at any moment leaves each entry in at least one file.
void QMRWaitForSyncData::addNowSyncingObjectsToWaitForSync()
{
    std::lock_guard lock(m_lock);
    if (m_syncDataArr.isEmpty())
        moveInFlightToUploadLocked();
}

void QMRWaitForSyncData::moveInFlightToUploadLocked()
{
    if (m_nowSyncingDataArr.isEmpty())
        return;
    Records stranded;
    stranded.swap(m_nowSyncingDataArr);
    addSyncObjectsLocked(stranded);
    saveLocked(List::InFlight);
}

std::pair<QMRWaitForSyncData::Records, QMRWaitForSyncData::Records>
QMRWaitForSyncData::splitDeletions(const Records &records)
{
    Records others;
    Records deletions;
    for (const Record &record : records) {
        if (std::dynamic_pointer_cast<QMRDBDeleteCKRecordID>(record))
            deletions.append(record);
        else
            others.append(record);
    }
    return {others, deletions};
}

void QMRWaitForSyncData::addErrorSyncObjectsToWaitForSyncQueue()
{
    std::lock_guard lock(m_lock);
    if (m_syncErrorDataArr.isEmpty())
        return;
    Records failed;
    failed.swap(m_syncErrorDataArr);
    const auto [others, deletions] = splitDeletions(failed);
    addSyncObjectsLocked(others);
    addWaitForDeleteObjectsLocked(deletions);
    saveLocked(List::Failed);
}

void QMRWaitForSyncData::addWaitForDeleteObjects(const Records &records)
{
    std::lock_guard lock(m_lock);
    addWaitForDeleteObjectsLocked(records);
}

void QMRWaitForSyncData::addWaitForDeleteObjectsLocked(const Records &records)
{
    if (records.isEmpty())
        return;
    for (const Record &record : records) {
        if (record)
            m_waitForDeleteDataArr.append(record);
    }
    saveLocked(List::Delete);
}

QStringList QMRWaitForSyncData::fetchWaitForDeleteObjects()
{
    std::lock_guard lock(m_lock);
    QStringList names;
    QSet<QString> seen;
    for (const Record &record : std::as_const(m_waitForDeleteDataArr)) {
        const QString name = record->ckRecordUUID();
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    m_waitForDeleteDataArr.clear();
    if (!names.isEmpty())
        saveLocked(List::Delete);
    return names;
}

void QMRWaitForSyncData::clearAllDataAndMoveDataFilesToTrash()
{
    if (!m_folder.isEmpty() && Files::exists(m_folder))
        Files::moveToTrash(m_folder);
    std::lock_guard lock(m_lock);
    for (List list : {List::Upload, List::Failed, List::InFlight, List::Delete}) {
        listLocked(list).clear();
        saveLocked(list);
    }
}

QMRWaitForSyncData::Records QMRWaitForSyncData::syncDataArr() const
{
    std::lock_guard lock(m_lock);
    return m_syncDataArr;
}

QMRWaitForSyncData::Records QMRWaitForSyncData::nowSyncingDataArr() const
{
    std::lock_guard lock(m_lock);
    return m_nowSyncingDataArr;
}

QMRWaitForSyncData::Records QMRWaitForSyncData::syncErrorDataArr() const
{
    std::lock_guard lock(m_lock);
    return m_syncErrorDataArr;
}

QMRWaitForSyncData::Records QMRWaitForSyncData::waitForDeleteDataArr() const
{
    std::lock_guard lock(m_lock);
    return m_waitForDeleteDataArr;
}
