#include "library/QMRWaitForSyncData.h"

#include "foundation/data/QMRData.h"
#include "foundation/platform/QMRKeyedArchiver.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBTextWriteIntent.h"
#include "library/SyncQueueJournal.h"
#include "library/sync/CloudSyncTrace.h"
#include "platform/ArchivableRecord.h"
#include "platform/Files.h"
#include "platform/SecureArchive.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

using velto::platform::Files;
using velto::platform::SecureArchive;

namespace {

// A journal is folded into its list file once it is larger than the file and this size, so the
// rewrites cost no more than the appends they replace.
constexpr qint64 kMinCompactionBytes = 64 * 1024;
// The held list is written twice by every change of the library and is empty again after each:
// its journal may grow further before it is folded (each fold costs two disk syncs).
constexpr qint64 kMinHeldCompactionBytes = 1024 * 1024;

} // namespace

// One list with the index of its names and its journal.
struct QMRWaitForSyncData::Queue
{
    explicit Queue(const QString &journalPath) : journal(journalPath) {}

    Records entries;
    // Record name to the number of entries holding it.
    QHash<QString, int> names;
    SyncQueueJournal journal;
    // The journal file extends the list file as it is on disk, so changes may be appended.
    bool journalOpen = false;
    qint64 fileBytes = 0;

    void append(const Record &record)
    {
        if (!record)
            return;
        entries.append(record);
        ++names[record->ckRecordUUID()];
    }

    int removeNamed(const QSet<QString> &gone)
    {
        bool any = false;
        for (const QString &name : gone)
            any = any || names.contains(name);
        if (!any)
            return 0;
        const auto removed = entries.removeIf([&](const Record &entry) { return gone.contains(entry->ckRecordUUID()); });
        for (const QString &name : gone)
            names.remove(name);
        return int(removed);
    }

    void takeLast(qsizetype count)
    {
        count = std::min(count, entries.size());
        for (qsizetype i = entries.size() - count; i < entries.size(); ++i) {
            const QString name = entries[i]->ckRecordUUID();
            if (--names[name] <= 0)
                names.remove(name);
        }
        entries.resize(entries.size() - count);
    }

    void clear()
    {
        entries.clear();
        names.clear();
    }
};

// A change of one list, as applied in memory and as written to its journal.
struct QMRWaitForSyncData::Change
{
    enum Kind { Replace, Append, Remove, TakeLast, Clear };
    Kind kind = Clear;
    Records records;     // Replace, Append
    QStringList names;   // Remove
    qint64 count = 0;    // TakeLast

    // Replace: every entry equal to one of the records is removed, then the records are appended
    // in their order.
    void applyTo(Queue &queue) const
    {
        switch (kind) {
        case Replace: {
            QSet<QString> gone;
            for (const Record &record : records) {
                if (record)
                    gone.insert(record->ckRecordUUID());
            }
            queue.removeNamed(gone);
            for (const Record &record : records)
                queue.append(record);
            break;
        }
        case Append:
            for (const Record &record : records)
                queue.append(record);
            break;
        case Remove:
            queue.removeNamed(QSet<QString>(names.cbegin(), names.cend()));
            break;
        case TakeLast:
            queue.takeLast(count);
            break;
        case Clear:
            queue.clear();
            break;
        }
    }

    std::optional<QByteArray> encoded() const
    {
        QVariantList values;
        for (const Record &record : records) {
            if (record)
                values.append(velto::platform::archivedRecordValue(record));
        }
        QVariantList nameValues;
        for (const QString &name : names)
            nameValues.append(name);
        const QVariantList root{qlonglong(kind), values, nameValues, qlonglong(count)};
        return SecureArchive::encode(root);
    }

    static std::optional<Change> decoded(const QByteArray &payload)
    {
        const std::optional<QVariant> root = SecureArchive::decode(payload, QMRDBBaseData::secureCodingClassArr());
        if (!root || root->metaType().id() != QMetaType::QVariantList)
            return std::nullopt;
        const QVariantList parts = root->toList();
        if (parts.size() != 4)
            return std::nullopt;
        Change change;
        const qlonglong kind = parts[0].toLongLong();
        if (kind < Replace || kind > Clear)
            return std::nullopt;
        change.kind = Kind(kind);
        for (const QVariant &value : parts[1].toList()) {
            if (Record record = velto::platform::archivedRecord<QMRDBBaseData>(value))
                change.records.append(record);
        }
        for (const QVariant &name : parts[2].toList())
            change.names.append(name.toString());
        change.count = parts[3].toLongLong();
        return change;
    }
};

QMRWaitForSyncData::QMRWaitForSyncData(const QString &folderPath)
    : m_folder(folderPath)
{
    QMRDBBaseData::registerArchiveClasses();
    for (List list : {List::Upload, List::Failed, List::InFlight, List::Delete, List::Held, List::Unplaced,
                      List::MediaFetch}) {
        m_queues[int(list)] = std::make_unique<Queue>(journalFor(list));
        load(list);
    }

    // A pass that was running when the program stopped never got its confirmation: its records
    // go back in line, and failed ones get another try.
    {
        std::lock_guard lock(m_lock);
        moveInFlightToUploadLocked();
        m_stranded = queueLocked(List::Held).entries;
    }
    addErrorSyncObjectsToWaitForSyncQueue();
}

QMRWaitForSyncData::~QMRWaitForSyncData() = default;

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

namespace {

const char *baseNameFor(int list)
{
    static const char *const names[] = {"syncDatav1", "syncErrorDatav1", "nowSyncingDatav1", "waitForDeleteDatav1",
                                        "heldSyncDatav1", "unplacedDocsv1", "mediaFetchDocsv1"};
    return names[list];
}

} // namespace

QString QMRWaitForSyncData::fileFor(List list) const
{
    if (m_folder.isEmpty())
        return {};
    return QDir(m_folder).filePath(QString::fromLatin1(baseNameFor(int(list))) + QStringLiteral(".sdata"));
}

QString QMRWaitForSyncData::journalFor(List list) const
{
    if (m_folder.isEmpty())
        return {};
    return QDir(m_folder).filePath(QString::fromLatin1(baseNameFor(int(list))) + QStringLiteral(".sjournal"));
}

QMRWaitForSyncData::Queue &QMRWaitForSyncData::queueLocked(List list)
{
    return *m_queues[int(list)];
}

const QMRWaitForSyncData::Queue &QMRWaitForSyncData::queueLocked(List list) const
{
    return *m_queues[int(list)];
}

void QMRWaitForSyncData::changeLocked(List list, const Change &change)
{
    Queue &queue = queueLocked(list);
    change.applyTo(queue);
    if (m_folder.isEmpty())
        return;
    const qint64 minimum = list == List::Held ? kMinHeldCompactionBytes : kMinCompactionBytes;
    if (queue.journalOpen && queue.journal.size() < std::max(minimum, queue.fileBytes)) {
        const std::optional<QByteArray> payload = change.encoded();
        if (payload && queue.journal.append(*payload))
            return;
    }
    saveLocked(list);
}

// The list file first, then a new journal that extends it: a stop between the two leaves the
// old journal, whose fingerprint no longer matches the file. Every file write makes the folder
// first: a list whose file cannot be written would be lost at the next start (the folder may
// have gone to the Trash with clearAllData...).
void QMRWaitForSyncData::saveLocked(List list)
{
    if (m_folder.isEmpty())
        return;
    Queue &queue = queueLocked(list);
    Files::createFolder(m_folder);
    QVariantList root;
    for (const Record &record : std::as_const(queue.entries))
        root.append(velto::platform::archivedRecordValue(record));
    const std::optional<QByteArray> bytes = SecureArchive::encode(root);
    queue.journalOpen = false;
    if (!bytes || !Files::writeAtomically(fileFor(list), *bytes).ok())
        return;
    queue.fileBytes = bytes->size();
    // (A stop at a rewrite of the held list comes before its change is committed: the moment of
    // that is "change-held".)
    if (list != List::Held)
        CloudSyncTrace::mark(CloudSyncTrace::kQueueRewrite);
    queue.journalOpen = queue.journal.start(SyncQueueJournal::fingerprintOf(*bytes));
}

void QMRWaitForSyncData::load(List list)
{
    if (m_folder.isEmpty())
        return;
    Queue &queue = queueLocked(list);
    const std::optional<QVariant> root =
        QMRKeyedArchiver::qmr_unarchiveObjectWithFile(fileFor(list), QMRDBBaseData::secureCodingClassArr());
    if (root && root->metaType().id() == QMetaType::QVariantList) {
        for (const QVariant &entry : root->toList()) {
            if (Record record = velto::platform::archivedRecord<QMRDBBaseData>(entry))
                queue.append(record);
        }
    }
    // The changes made since the list file was written, when the journal extends this very file
    // (not the older .data file a missing .sdata falls back to: that case starts a new journal).
    if (!QFile::exists(fileFor(list)))
        return;
    QFile file(fileFor(list));
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    queue.fileBytes = bytes.size();
    const auto contents = queue.journal.read(SyncQueueJournal::fingerprintOf(bytes));
    if (!contents)
        return;
    qint64 journalBytes = 0;
    bool intact = contents->intact;
    for (const QByteArray &payload : contents->payloads) {
        const std::optional<Change> change = Change::decoded(payload);
        if (!change) {
            intact = false;
            break;
        }
        change->applyTo(queue);
        journalBytes += payload.size();
    }
    // A journal ending in a damaged entry is folded into a new list file at once, so that new
    // entries are never appended after the damage.
    if (!intact) {
        std::lock_guard lock(m_lock);
        saveLocked(list);
        return;
    }
    queue.journal.setSize(journalBytes);
    queue.journalOpen = true;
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
    changeLocked(List::Upload, {Change::Replace, records, {}, 0});
}

void QMRWaitForSyncData::addErrorSyncObjects(const Records &records)
{
    if (records.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    changeLocked(List::Failed, {Change::Replace, records, {}, 0});
}

QMRWaitForSyncData::Records QMRWaitForSyncData::fetchObjectsForSync(qint64 count)
{
    if (count <= 0)
        count = 5;
    std::lock_guard lock(m_lock);
    const Records &upload = queueLocked(List::Upload).entries;
    const qsizetype taking = std::min<qsizetype>(upload.size(), count);
    const Records taken = upload.mid(upload.size() - taking);
    if (!taken.isEmpty()) {
        // In flight first: a stop between the two writes then leaves the entries in both lists
        // rather than in neither (and the start-up puts them back as one).
        addNowSyncingObjectsLocked(taken);
        changeLocked(List::Upload, {Change::TakeLast, {}, {}, taking});
    }
    return taken;
}

void QMRWaitForSyncData::addNowSyncingObjectsLocked(const Records &records)
{
    if (records.isEmpty())
        return;
    changeLocked(List::InFlight, {Change::Replace, records, {}, 0});
}

bool QMRWaitForSyncData::isHasObjectsForSync() const
{
    std::lock_guard lock(m_lock);
    return !queueLocked(List::Upload).entries.isEmpty();
}

void QMRWaitForSyncData::finishNowSyncingObject(const Record &record)
{
    if (!record)
        return;
    std::lock_guard lock(m_lock);
    if (queueLocked(List::InFlight).names.contains(record->ckRecordUUID()))
        changeLocked(List::InFlight, {Change::Remove, {}, {record->ckRecordUUID()}, 0});
}

void QMRWaitForSyncData::finishSyncJobForNowSyncingObjects(const Records &records)
{
    if (records.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    QStringList names;
    for (const Record &record : records) {
        if (record && queueLocked(List::InFlight).names.contains(record->ckRecordUUID()))
            names.append(record->ckRecordUUID());
    }
    if (!names.isEmpty())
        changeLocked(List::InFlight, {Change::Remove, {}, names, 0});
}

// The entries move under one lock and are written to their new list before the old list loses
// them, so a stop at any moment leaves each entry in at least one list.
void QMRWaitForSyncData::addNowSyncingObjectsToWaitForSync()
{
    std::lock_guard lock(m_lock);
    if (queueLocked(List::Upload).entries.isEmpty())
        moveInFlightToUploadLocked();
}

void QMRWaitForSyncData::moveInFlightToUploadLocked()
{
    const Records stranded = queueLocked(List::InFlight).entries;
    if (stranded.isEmpty())
        return;
    const auto [others, deletions] = splitDeletions(stranded);
    addSyncObjectsLocked(others);
    addWaitForDeleteObjectsLocked(deletions);
    changeLocked(List::InFlight, {Change::Clear, {}, {}, 0});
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
    const Records failed = queueLocked(List::Failed).entries;
    if (failed.isEmpty())
        return;
    const auto [others, deletions] = splitDeletions(failed);
    addSyncObjectsLocked(others);
    addWaitForDeleteObjectsLocked(deletions);
    changeLocked(List::Failed, {Change::Clear, {}, {}, 0});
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
    changeLocked(List::Delete, {Change::Append, records, {}, 0});
}

QStringList QMRWaitForSyncData::fetchWaitForDeleteObjects(const QSet<QString> &skipping)
{
    std::lock_guard lock(m_lock);
    const Records &waiting = queueLocked(List::Delete).entries;
    if (waiting.isEmpty())
        return {};
    QStringList names;
    Records inFlight;
    QSet<QString> seen = skipping;
    for (const Record &record : waiting) {
        const QString name = record->ckRecordUUID();
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
            inFlight.append(std::make_shared<QMRDBDeleteCKRecordID>(name));
        }
    }
    // In flight first: a stop between the two writes leaves the names in both lists.
    addNowSyncingObjectsLocked(inFlight);
    changeLocked(List::Delete, {Change::Clear, {}, {}, 0});
    return names;
}

// The held form of a change's records: the saves as they are, each deletion as a deletion record
// of its name (so that one list holds both and tells them apart).
QMRWaitForSyncData::Records QMRWaitForSyncData::heldForm(const Records &saves, const Records &deletions)
{
    Records held;
    held.reserve(saves.size() + deletions.size());
    for (const Record &record : saves) {
        if (record)
            held.append(record);
    }
    for (const Record &record : deletions) {
        if (record)
            held.append(std::make_shared<QMRDBDeleteCKRecordID>(record->ckRecordUUID()));
    }
    return held;
}

void QMRWaitForSyncData::holdObjects(const Records &saves, const Records &deletions)
{
    const Records held = heldForm(saves, deletions);
    if (held.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    changeLocked(List::Held, {Change::Append, held, {}, 0});
}

// The queues are written before the held list lets go: a stop in between leaves the records in
// both, and settling them again only queues them again.
void QMRWaitForSyncData::releaseHeldLocked(const Records &saves, const Records &deletions, const Records &held)
{
    // A change may name one record several times; each call of addSyncObjects would leave the
    // last, at its place.
    Records lastOfEach;
    QSet<QString> seen;
    for (auto it = saves.crbegin(); it != saves.crend(); ++it) {
        if (*it && !seen.contains((*it)->ckRecordUUID())) {
            seen.insert((*it)->ckRecordUUID());
            lastOfEach.append(*it);
        }
    }
    std::reverse(lastOfEach.begin(), lastOfEach.end());
    addSyncObjectsLocked(lastOfEach);
    addWaitForDeleteObjectsLocked(deletions);
    QStringList names;
    for (const Record &record : held) {
        if (queueLocked(List::Held).names.contains(record->ckRecordUUID()))
            names.append(record->ckRecordUUID());
        // A saved record also settles the text write its save path held for it.
        const QString intent = QMRDBTextWriteIntent::nameFor(record->ckRecordUUID());
        if (queueLocked(List::Held).names.contains(intent))
            names.append(intent);
    }
    if (!names.isEmpty())
        changeLocked(List::Held, {Change::Remove, {}, names, 0});
}

void QMRWaitForSyncData::releaseHeldObjects(const Records &saves, const Records &deletions)
{
    const Records held = heldForm(saves, deletions);
    if (held.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    releaseHeldLocked(saves, deletions, held);
}

void QMRWaitForSyncData::dropHeldObjects(const Records &saves, const Records &deletions)
{
    const Records held = heldForm(saves, deletions);
    if (held.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    releaseHeldLocked({}, {}, held);
}

void QMRWaitForSyncData::holdTextWriteIntent(const std::shared_ptr<QMRDBTextWriteIntent> &intent)
{
    if (!intent)
        return;
    std::lock_guard lock(m_lock);
    changeLocked(List::Held, {Change::Append, {intent}, {}, 0});
}

void QMRWaitForSyncData::dropTextWriteIntent(const QString &articleRecordName)
{
    std::lock_guard lock(m_lock);
    const QString name = QMRDBTextWriteIntent::nameFor(articleRecordName);
    if (queueLocked(List::Held).names.contains(name))
        changeLocked(List::Held, {Change::Remove, {}, {name}, 0});
}

QMRWaitForSyncData::Records QMRWaitForSyncData::strandedHeldObjects() const
{
    std::lock_guard lock(m_lock);
    return m_stranded;
}

void QMRWaitForSyncData::settleStrandedHeldObjects(const Records &saves, const Records &deletions)
{
    std::lock_guard lock(m_lock);
    const Records stranded = std::exchange(m_stranded, {});
    releaseHeldLocked(saves, deletions, stranded);
}

// Each document as a document record of its uuid alone.
void QMRWaitForSyncData::addDocuments(List list, const QList<qint64> &documents)
{
    if (documents.isEmpty())
        return;
    Records records;
    for (qint64 uuid : documents) {
        auto record = std::make_shared<QMRDBArticle>();
        record->uuid = uuid;
        records.append(record);
    }
    std::lock_guard lock(m_lock);
    if (queueLocked(list).entries.size() > 100000)
        changeLocked(list, {Change::Clear, {}, {}, 0});
    changeLocked(list, {Change::Replace, records, {}, 0});
}

QSet<qint64> QMRWaitForSyncData::takeDocuments(List list, const QSet<qint64> &documents)
{
    QSet<qint64> taken;
    QStringList names;
    std::lock_guard lock(m_lock);
    const Queue &queue = queueLocked(list);
    for (qint64 uuid : documents) {
        QMRDBArticle record;
        record.uuid = uuid;
        const QString name = record.ckRecordUUID();
        if (queue.names.contains(name)) {
            taken.insert(uuid);
            names.append(name);
        }
    }
    if (!names.isEmpty())
        changeLocked(list, {Change::Remove, {}, names, 0});
    return taken;
}

void QMRWaitForSyncData::addUnplacedDocuments(const QList<qint64> &documents)
{
    addDocuments(List::Unplaced, documents);
}

QSet<qint64> QMRWaitForSyncData::takeUnplacedDocuments(const QSet<qint64> &documents)
{
    return takeDocuments(List::Unplaced, documents);
}

void QMRWaitForSyncData::addMediaFetchDocuments(const QList<qint64> &documents)
{
    addDocuments(List::MediaFetch, documents);
}

QList<qint64> QMRWaitForSyncData::mediaFetchDocuments() const
{
    QList<qint64> documents;
    std::lock_guard lock(m_lock);
    for (const Record &record : queueLocked(List::MediaFetch).entries)
        if (const auto *article = dynamic_cast<const QMRDBArticle *>(record.get()))
            documents.append(article->uuid);
    return documents;
}

QSet<qint64> QMRWaitForSyncData::takeMediaFetchDocuments(const QSet<qint64> &documents)
{
    return takeDocuments(List::MediaFetch, documents);
}

void QMRWaitForSyncData::clearAllDataAndMoveDataFilesToTrash()
{
    if (!m_folder.isEmpty() && Files::exists(m_folder))
        Files::moveToTrash(m_folder);
    std::lock_guard lock(m_lock);
    for (List list : {List::Upload, List::Failed, List::InFlight, List::Delete, List::Held, List::Unplaced,
                      List::MediaFetch}) {
        queueLocked(list).clear();
        saveLocked(list);
    }
    m_stranded.clear();
}

QMRWaitForSyncData::Records QMRWaitForSyncData::syncDataArr() const
{
    std::lock_guard lock(m_lock);
    return queueLocked(List::Upload).entries;
}

QMRWaitForSyncData::Records QMRWaitForSyncData::nowSyncingDataArr() const
{
    std::lock_guard lock(m_lock);
    return queueLocked(List::InFlight).entries;
}

QMRWaitForSyncData::Records QMRWaitForSyncData::syncErrorDataArr() const
{
    std::lock_guard lock(m_lock);
    return queueLocked(List::Failed).entries;
}

QMRWaitForSyncData::Records QMRWaitForSyncData::waitForDeleteDataArr() const
{
    std::lock_guard lock(m_lock);
    return queueLocked(List::Delete).entries;
}

QMRWaitForSyncData::Records QMRWaitForSyncData::heldDataArr() const
{
    std::lock_guard lock(m_lock);
    return queueLocked(List::Held).entries;
}
