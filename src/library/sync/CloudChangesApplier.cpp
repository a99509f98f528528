#include "library/sync/CloudChangesApplier.h"

#include "foundation/helpers/QMRCommon.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBManager.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudRecordMaker.h"
#include "library/sync/CloudSyncTrace.h"
#include "library/sync/StoredLibraryRows.h"
#include "platform/Files.h"
#include "platform/SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using velto::platform::Files;
using namespace velto::platform::cloud;

namespace {

// The local file of an asset field, when the record holds one.
std::optional<QString> assetFile(const CloudRecord &record, const QString &key)
{
    const QVariant value = record.value(key);
    if (!holdsAsset(value))
        return std::nullopt;
    const QString path = value.value<CloudAsset>().filePath;
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// The number after a record name's prefix: its leading digits (0 when there are none).
qint64 leadingNumber(const QString &text)
{
    qsizetype end = 0;
    if (end < text.size() && text.at(end) == QLatin1Char('-'))
        ++end;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    return text.left(end).toLongLong();
}

} // namespace

CloudChangesApplier::CloudChangesApplier(std::shared_ptr<QMRDBManager> manager, QString docsFolder,
                                         QString metadataFolder, QMRWaitForSyncData *queues,
                                         MediaChanged mediaChanged, DocumentsArrived documentsArrived)
    : m_manager(std::move(manager))
    , m_docsFolder(std::move(docsFolder))
    , m_metadataFolder(std::move(metadataFolder))
    , m_queues(queues)
    , m_mediaChanged(std::move(mediaChanged))
    , m_documentsArrived(std::move(documentsArrived))
{
}

bool CloudChangesApplier::isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::optional<QString> CloudChangesApplier::pathInside(const QString &folder, const QString &relative)
{
    if (folder.isEmpty() || relative.isEmpty() || QDir::isAbsolutePath(relative))
        return std::nullopt;
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + relative);
    if (!path.startsWith(base + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

std::optional<QString> CloudChangesApplier::mediaPathForRecordPath(const QString &path, qint64 aid)
{
    if (!path.startsWith(QLatin1String("media/"))) {
        // A bare file name of an older version: the file gets a new name in the document's folder.
        if (aid <= 0 || !isPlainFileName(path))
            return std::nullopt;
        return QStringLiteral("media/%1/%2.jpg").arg(aid).arg(QMRCommon::nowDateUUID());
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (parts.size() != 3 || !digits.match(parts.at(1)).hasMatch() || !isPlainFileName(parts.at(2)))
        return std::nullopt;
    return path;
}

bool CloudChangesApplier::setFileModified(const QString &path, const QDateTime &modified)
{
    if (!modified.isValid())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return file.setFileTime(modified, QFileDevice::FileModificationTime);
}

bool CloudChangesApplier::updateLocalDocWithURL(const QString &documentPath, const QString &newFile,
                                                const QDateTime &modified)
{
    QFile source(newFile);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    source.close();
    if (!QMRLibraryHelper::keepDocumentVersionWithPath(documentPath))
        return false;
    if (!Files::writeAtomically(documentPath, text).ok())
        return false;
    if (modified.isValid())
        setFileModified(documentPath, modified);
    return true;
}

bool CloudChangesApplier::placeFile(const QString &asset, const QString &target, const QDateTime &modified)
{
    if (Files::exists(target)) {
        if (Files::sha1Hex(target) == Files::sha1Hex(asset))
            return false;
        if (!Files::moveToTrash(target).ok())
            return false;
    } else if (!Files::createFolder(QFileInfo(target).absolutePath()).ok()) {
        return false;
    }
    if (!Files::move(asset, target).ok())
        return false;
    setFileModified(target, modified);
    return true;
}

bool CloudChangesApplier::cloudKitSaveChangedRecords(const QList<CloudRecord> &changed,
                                                     const QList<CloudRecordID> &deleted)
{
    if (!m_manager)
        return false;
    // The batch's state (pending names, row writes, staged texts) lives in members: one apply at a
    // time, also when callbacks of several operations share this applier.
    std::lock_guard lock(m_applyMutex);
    // What the library still owes the cloud, read once per batch: saves, and deletions (queued,
    // or taken by a pass and not confirmed, or failed).
    m_pendingNames.clear();
    m_pendingDeletions.clear();
    if (m_queues) {
        for (const auto &list : {m_queues->syncDataArr(), m_queues->nowSyncingDataArr(), m_queues->syncErrorDataArr()})
            for (const QMRDBBaseData::Ptr &record : list) {
                if (!record)
                    continue;
                if (dynamic_cast<const QMRDBDeleteCKRecordID *>(record.get()))
                    m_pendingDeletions.insert(record->ckRecordUUID());
                else
                    m_pendingNames.insert(record->ckRecordUUID());
            }
        for (const QMRDBBaseData::Ptr &record : m_queues->waitForDeleteDataArr())
            if (record)
                m_pendingDeletions.insert(record->ckRecordUUID());
    }
    m_changedMedia.clear();
    m_arrivedDocuments.clear();
    // Records held back are decided first: a document the batch brings but does not write (its
    // deletion here waits to be sent) does not let its media in either.
    QList<bool> heldBack;
    heldBack.reserve(changed.size());
    m_batchDocuments.clear();
    for (const CloudRecord &record : changed) {
        const bool held = isHeldBack(record);
        heldBack.append(held);
        if (!held && record.recordType() == CloudRecordType::kDocs)
            m_batchDocuments.insert(record.value(QStringLiteral("uuid")).toLongLong());
    }

    m_rowWrites.clear();
    m_deletedDocuments.clear();
    m_queuedSaves.clear();
    m_queuedDeletions.clear();
    m_batchTags.clear();
    m_batchTagLinks.clear();
    // Files first, in order; the rows of the whole batch then in one transaction. A stop between
    // the two leaves the token where it was, so the batch is applied again.
    bool ok = true;
    for (qsizetype i = 0; i < changed.size(); ++i) {
        const CloudRecord &record = changed.at(i);
        const QString &type = record.recordType();
        if (heldBack.at(i))
            continue;
        if (type == CloudRecordType::kDocs)
            ok = applyDocument(record) && ok;
        else if (type == CloudRecordType::kDocsMedia)
            applyMedia(record);
        else if (type == CloudRecordType::kMetaData)
            applyMetadata(record);
        else
            applyRow(record);
    }
    for (const CloudRecordID &id : deleted) {
        qCDebug(lcCloudSync) << "in deletion" << id.recordName;
        applyDeletion(id.recordName);
    }
    // Documents new here have their media fetched after the commit; noted first, the fetch
    // survives a stop and is tried again when it fails.
    if (m_queues && !m_arrivedDocuments.isEmpty())
        m_queues->addMediaFetchDocuments(m_arrivedDocuments);
    const bool textsReplaced = !m_stagedTexts.isEmpty();
    ok = replaceStagedTexts() && ok;
    if (textsReplaced)
        CloudSyncTrace::mark(CloudSyncTrace::kTextBeforeRow);
    // Changes the apply made on its own (merged tags) go to the cloud like a user's: held by the
    // queues with the commit that makes them, so a stop right after it still sends them.
    const bool rowsWritten =
        m_manager->ckApplyRowWritesInTransaction(m_rowWrites, m_queues, m_queuedSaves, m_queuedDeletions);
    if (!rowsWritten)
        qCDebug(lcCloudSync) << "in batch: rows not written";
    ok = rowsWritten && ok;
    m_rowWrites.clear();
    // A document saved here while the batch deleted it wrote its files again after they went to
    // the Trash; with its row gone now, they follow.
    if (rowsWritten)
        for (qint64 uuid : std::as_const(m_deletedDocuments))
            trashDocumentFiles(uuid);
    m_queuedSaves.clear();
    m_queuedDeletions.clear();

    if (!m_changedMedia.isEmpty() && m_mediaChanged)
        m_mediaChanged(m_changedMedia);
    if (rowsWritten && !m_arrivedDocuments.isEmpty() && m_documentsArrived)
        m_documentsArrived(m_arrivedDocuments);
    return ok;
}

bool CloudChangesApplier::applyDocument(const CloudRecord &record)
{
    QMRDBArticle article;
    article.ckSetupDataWithRecord(&record.values());
    if (article.uuid == 0)
        return true; // malformed: skipped
    if (const auto asset = assetFile(record, CloudRecordField::kDocAsset)) {
        const QString target = QDir(m_docsFolder).filePath(QStringLiteral("%1.md").arg(article.uuid));
        // The record is the server's latest revision, and no local change of the document waits
        // (that would have held the record back): it replaces the text, which is kept as a
        // version. File dates are not compared: they come from this machine's clock and
        // the record's from another's.
        bool keep = false;
        if (Files::exists(target)) {
            const auto localDigest = Files::sha1Hex(target);
            keep = localDigest && localDigest == Files::sha1Hex(*asset);
        }
        if (!keep && !stageDocumentText(target, *asset, record.modificationDate()))
            return false; // the row waits with its text
    }
    if (!hasDocumentRow(article.uuid) && !m_arrivedDocuments.contains(article.uuid))
        m_arrivedDocuments.append(article.uuid);
    // Raises the manager's last-modification time, so the back-link index reads the new text.
    writeRecordRow(record.recordID().recordName,
                   [article](QMRDBManager &m, Database &db) { return m.ckSaveOrInsertItemDBArticleWithDB(db, article); });
    return true;
}

bool CloudChangesApplier::stageDocumentText(const QString &target, const QString &asset, const QDateTime &modified)
{
    // Put beside the target without a disk sync of its own: one sync of the file system covers
    // every text of the batch before they replace their targets. The asset is this apply's own
    // copy, so it is moved there when it lies on the same file system, else copied.
    const QString staged = target + QStringLiteral(".sync-incoming");
    const bool replaces = Files::exists(target);
    if (::rename(QFile::encodeName(asset).constData(), QFile::encodeName(staged).constData()) == 0) {
        m_stagedTexts.append({staged, target, modified, replaces});
        return true;
    }
    QFile source(asset);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    QFile file(staged);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush()) {
        file.close();
        QFile::remove(staged);
        return false;
    }
    file.close();
    m_stagedTexts.append({staged, target, modified, replaces});
    return true;
}

bool CloudChangesApplier::replaceStagedTexts()
{
    if (m_stagedTexts.isEmpty())
        return true;
    bool ok = true;
    const int folder = ::open(QFile::encodeName(m_docsFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::syncfs(folder) != 0)
        ok = false;
    if (folder >= 0)
        ::close(folder);
    CloudSyncTrace::mark(CloudSyncTrace::kTextsStaged);
    for (const StagedText &text : std::as_const(m_stagedTexts)) {
        if (!ok || !replaceKeepingVersion(text.staged, text.target, text.replaces)) {
            QFile::remove(text.staged);
            ok = false;
            continue;
        }
        setFileModified(text.target, text.modified);
    }
    m_stagedTexts.clear();
    return ok;
}

bool CloudChangesApplier::replaceKeepingVersion(const QString &staged, const QString &target, bool replaces)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    // The text is swapped in: the staged path then holds exactly what the target held at that
    // moment, also when it was saved here just before (after the record was judged), and that is
    // kept as a version. Keeping a version first and renaming over the target would lose a save
    // made in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
            if (QMRLibraryHelper::keepDocumentVersionWithPath(target, staged)) {
                QFile::remove(staged);
                return true;
            }
            // The text it replaced could not be kept: it goes back, and the batch comes again.
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
            return false;
        }
        if (errno == ENOENT && replaces) {
            // The document was deleted here since the batch was judged: its deletion wins.
            QFile::remove(staged);
            return true;
        }
        if (errno == ENOENT) {
            // No text there yet; one written meanwhile is not replaced, but swapped in the next round.
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
                return true;
            if (errno == EEXIST)
                continue;
        }
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without exchange: the version is kept first.
        return QMRLibraryHelper::keepDocumentVersionWithPath(target) && ::rename(from.constData(), to.constData()) == 0;
    }
    return false;
}

bool CloudChangesApplier::isHeldBack(const CloudRecord &record)
{
    const QString &name = record.recordID().recordName;
    if (m_isOwnRevision && m_isOwnRevision(record)) {
        qCDebug(lcCloudSync) << "in" << name << record.recordChangeTag() << "held: own revision";
        return true; // this library's own save coming back
    }
    if (m_pendingNames.contains(name) && ownsPendingRow(record)) {
        qCDebug(lcCloudSync) << "in" << name << record.recordChangeTag() << "held: upload pending";
        return true; // its pending upload wins
    }
    // A deletion made here and not yet sent wins over the copy the cloud still has: the deletion
    // removes that copy once it is sent, whatever revision it is. A row that exists here again
    // (made again since) is no deletion any more.
    if (m_pendingDeletions.contains(name) && !hasStoredRow(name, false)) {
        qCDebug(lcCloudSync) << "in" << name << record.recordChangeTag() << "held: deletion pending";
        return true;
    }
    qCDebug(lcCloudSync) << "in" << name << record.recordChangeTag() << "applied";
    return false;
}

bool CloudChangesApplier::ownsPendingRow(const CloudRecord &record)
{
    const QString &type = record.recordType();
    if (type == CloudRecordType::kDocsMedia || type == CloudRecordType::kMetaData)
        return true; // the file waiting for upload wins
    // A row gone here is not uploaded any more (the pass drops it): the cloud's copy comes in,
    // unless this library's deletion of it waits to be sent.
    return hasStoredRow(record.recordID().recordName, true);
}

bool CloudChangesApplier::hasStoredRow(const QString &recordName, bool whenUnreadable)
{
    bool stored = whenUnreadable;
    m_manager->inDatabase(
        [&](Database &db) { stored = StoredLibraryRows::recordNameHasStoredRowWithDB(db, recordName); });
    return stored;
}

bool CloudChangesApplier::mediaWaitsForUpload(qint64 aid) const
{
    return m_pendingNames.contains(QMRDBArticleMediaNeedSync(aid).ckRecordUUID());
}

void CloudChangesApplier::write(std::function<bool(QMRDBManager &, Database &)> rowWrite)
{
    m_rowWrites.append([manager = m_manager.get(), rowWrite = std::move(rowWrite)](Database &db) {
        return rowWrite(*manager, db);
    });
}

void CloudChangesApplier::writeRecordRow(const QString &recordName,
                                         std::function<bool(QMRDBManager &, Database &)> rowWrite)
{
    const bool stored = hasStoredRow(recordName, false);
    write([this, stored, recordName, rowWrite = std::move(rowWrite)](QMRDBManager &m, Database &db) {
        // Gone by the batch's own writes (a link another one replaced) is no deletion here: only
        // a deletion queued since the batch was judged is.
        if (stored && !StoredLibraryRows::recordNameHasStoredRowWithDB(db, recordName) && deletionQueued(recordName)) {
            qCDebug(lcCloudSync) << "in" << recordName << "not written: deleted here meanwhile";
            return true;
        }
        return rowWrite(m, db);
    });
}

bool CloudChangesApplier::deletionQueued(const QString &recordName) const
{
    if (!m_queues)
        return false;
    for (const QMRDBBaseData::Ptr &record : m_queues->waitForDeleteDataArr())
        if (record && record->ckRecordUUID() == recordName)
            return true;
    // Taken by a pass, or failed: deletions only.
    for (const auto &list : {m_queues->nowSyncingDataArr(), m_queues->syncErrorDataArr()})
        for (const QMRDBBaseData::Ptr &record : list)
            if (dynamic_cast<const QMRDBDeleteCKRecordID *>(record.get()) && record->ckRecordUUID() == recordName)
                return true;
    return false;
}

void CloudChangesApplier::trashDocumentFiles(qint64 uuid)
{
    velto::library::moveDocumentFilesToTrash(QDir(m_docsFolder), uuid);
}

void CloudChangesApplier::applyRow(const CloudRecord &record)
{
    const QString &type = record.recordType();
    const QVariantMap &values = record.values();
    // Malformed records (identifier 0) and unknown types are skipped.
    if (type == CloudRecordType::kCats) {
        QMRDBCat cat;
        cat.ckSetupDataWithRecord(&values);
        if (cat.uuid != 0)
            writeRecordRow(record.recordID().recordName,
                           [cat](QMRDBManager &m, Database &db) { return m.ckSaveOrInsertItemDBCatWithDB(db, cat); });
    } else if (type == CloudRecordType::kTags) {
        QMRDBTag tag;
        tag.ckSetupDataWithRecord(&values);
        if (tag.uuid != 0)
            applyTag(tag);
    } else if (type == CloudRecordType::kCatsDocs) {
        QMRDBCatArticle link;
        link.ckSetupDataWithRecord(&values);
        if (link.rid != 0 && link.aid != 0)
            writeRecordRow(record.recordID().recordName, [link](QMRDBManager &m, Database &db) {
                return m.ckSaveOrInsertItemDBCatArticleWithDB(db, link);
            });
    } else if (type == CloudRecordType::kTagsDocs) {
        QMRDBTagArticle link;
        link.ckSetupDataWithRecord(&values);
        if (link.rid == 0 || link.aid == 0)
            return;
        if (const auto merged = m_mergedTags.constFind(link.rid); merged != m_mergedTags.constEnd()) {
            // A link to a tag merged into its same-named twin goes to the twin.
            relinkTag(link.rid, *merged, {link.aid});
            return;
        }
        writeRecordRow(record.recordID().recordName, [link](QMRDBManager &m, Database &db) {
            return m.ckSaveOrInsertItemDBTagArticleWithDB(db, link);
        });
        m_batchTagLinks.insert(link.rid, link.aid);
    }
}

void CloudChangesApplier::applyTag(const QMRDBTag &tag)
{
    // Tags are found by name (without regard to ASCII case): two machines that each made a tag
    // of one name made two records of it. The one with the smaller identifier stays on every
    // machine; the other's links move to it and it is deleted, here and in the cloud.
    QList<qint64> twins;
    m_manager->inDatabase([&](Database &db) {
        velto::platform::SqliteRows rows = db.executeQuery(
            QStringLiteral("SELECT uuid FROM tag WHERE lower(name)=lower(?) AND uuid<>?"), QVariantList{tag.name, tag.uuid});
        while (rows.next())
            twins.append(rows.int64(0));
    });
    // Tags of this batch are not written yet.
    const QString key = tag.name.toLower();
    for (qint64 twin : m_batchTags.values(key))
        if (twin != tag.uuid && !twins.contains(twin))
            twins.append(twin);
    qint64 kept = tag.uuid;
    for (qint64 twin : std::as_const(twins))
        kept = std::min(kept, twin);
    if (kept == tag.uuid) {
        write([tag](QMRDBManager &m, Database &db) { return m.ckSaveOrInsertItemDBTagWithDB(db, tag); });
        m_batchTags.insert(key, tag.uuid);
    }
    twins.append(tag.uuid);
    for (qint64 twin : std::as_const(twins)) {
        if (twin == kept)
            continue;
        QList<qint64> documents;
        m_manager->inDatabase([&](Database &db) {
            velto::platform::SqliteRows rows =
                db.executeQuery(QStringLiteral("SELECT aid FROM tag_article WHERE rid=?"), QVariantList{twin});
            while (rows.next())
                documents.append(rows.int64(0));
        });
        for (qint64 aid : m_batchTagLinks.values(twin))
            if (!documents.contains(aid))
                documents.append(aid);
        qCDebug(lcCloudSync) << "tag" << twin << "merged into" << kept << "documents" << documents;
        relinkTag(twin, kept, documents);
        m_mergedTags.insert(twin, kept);
        write([twin](QMRDBManager &m, Database &db) { return m.ckDeleteItemDBTagWithUUIDWithDB(db, twin); });
        QMRDBTag gone;
        gone.uuid = twin;
        m_queuedDeletions.append(std::make_shared<QMRDBTag>(gone));
    }
}

void CloudChangesApplier::relinkTag(qint64 from, qint64 to, const QList<qint64> &documents)
{
    for (qint64 aid : documents) {
        QMRDBTagArticle moved;
        moved.rid = to;
        moved.aid = aid;
        QMRDBTagArticle old;
        old.rid = from;
        old.aid = aid;
        write([moved](QMRDBManager &m, Database &db) { return m.ckSaveOrInsertItemDBTagArticleWithDB(db, moved); });
        write([from, aid](QMRDBManager &m, Database &db) { return m.ckDeleteItemDBTagArticleWithRidWithDB(db, from, aid); });
        m_queuedSaves.append(std::make_shared<QMRDBTagArticle>(moved));
        m_queuedDeletions.append(std::make_shared<QMRDBTagArticle>(old));
    }
}

void CloudChangesApplier::applyMedia(const CloudRecord &record)
{
    const auto asset = assetFile(record, CloudRecordField::kFile);
    if (!asset)
        return;
    const qint64 aid = record.value(CloudRecordField::kAid).toLongLong();
    const auto relative = mediaPathForRecordPath(record.value(CloudRecordField::kPath).toString(), aid);
    const auto target = relative ? pathInside(m_docsFolder, *relative) : std::nullopt;
    if (!target)
        return;
    const qint64 owner = relative->section(QLatin1Char('/'), 1, 1).toLongLong();
    if (!m_batchDocuments.contains(owner) && !hasDocumentRow(owner))
        return; // deleted here, or fetched with its document once that arrives
    // The record is the later write by the server's order; a differing file here goes to the
    // Trash. (A file changed here is not kept back: its content may already be in the cloud under
    // an older record, and then nothing would be sent to undo the difference.)
    placeFile(*asset, *target, record.modificationDate());
    mediaChangedFor(owner);
}

bool CloudChangesApplier::hasDocumentRow(qint64 uuid)
{
    return hasStoredRow(QStringLiteral("article-%1").arg(uuid), false);
}

void CloudChangesApplier::applyMetadata(const CloudRecord &record)
{
    const auto asset = assetFile(record, CloudRecordField::kFile);
    const QString fileName = record.value(CloudRecordField::kFileName).toString();
    if (!asset || !isPlainFileName(fileName))
        return;
    if (const auto target = pathInside(m_metadataFolder, fileName))
        placeFile(*asset, *target, record.modificationDate());
}

void CloudChangesApplier::applyDeletion(const QString &name)
{
    auto after = [&name](const char *prefix) { return name.mid(qsizetype(qstrlen(prefix))); };
    auto firstAndLast = [](const QString &text) {
        const QStringList parts = text.split(QLatin1Char('-'));
        return std::pair(parts.first().toLongLong(), parts.last().toLongLong());
    };
    if (name.startsWith(QLatin1String("article-"))) {
        const qint64 uuid = leadingNumber(after("article-"));
        if (uuid == 0)
            return;
        const QDir docs(m_docsFolder);
        // A text of this batch for the document (written before the deletion, in the server's
        // order) is not put in place.
        const QString target = docs.filePath(QStringLiteral("%1.md").arg(uuid));
        for (auto it = m_stagedTexts.begin(); it != m_stagedTexts.end();) {
            if (it->target == target) {
                QFile::remove(it->staged);
                it = m_stagedTexts.erase(it);
            } else {
                ++it;
            }
        }
        Files::moveToTrash(target);
        Files::moveToTrash(docs.filePath(QStringLiteral("media/%1").arg(uuid)));
        m_deletedDocuments.append(uuid);
        write([uuid](QMRDBManager &m, Database &db) { return m.ckDeleteItemDBArticleWithUUIDWithDB(db, uuid); });
    } else if (name.startsWith(QLatin1String("cat-"))) {
        const qint64 uuid = leadingNumber(after("cat-"));
        write([uuid](QMRDBManager &m, Database &db) { return m.ckDeleteItemDBCatWithUUIDWithDB(db, uuid); });
    } else if (name.startsWith(QLatin1String("tag-"))) {
        const qint64 uuid = leadingNumber(after("tag-"));
        write([uuid](QMRDBManager &m, Database &db) { return m.ckDeleteItemDBTagWithUUIDWithDB(db, uuid); });
    } else if (name.startsWith(QLatin1String("cat_art-"))) {
        const auto [rid, aid] = firstAndLast(after("cat_art-"));
        write([rid, aid](QMRDBManager &m, Database &db) { return m.ckDeleteItemDBCatArticleWithRidWithDB(db, rid, aid); });
    } else if (name.startsWith(QLatin1String("tag_art-"))) {
        const auto [rid, aid] = firstAndLast(after("tag_art-"));
        write([rid, aid](QMRDBManager &m, Database &db) { return m.ckDeleteItemDBTagArticleWithRidWithDB(db, rid, aid); });
    } else if (name.startsWith(QLatin1String("media-"))) {
        const QStringList parts = after("media-").split(QLatin1Char('-'));
        const qint64 aid = parts.first().toLongLong();
        const QString digest = parts.last();
        if (aid <= 0)
            return;
        // The document's files wait to be compared with the cloud (it was saved here again after
        // another machine deleted it, taking its files along): they are sent again, not trashed.
        if (mediaWaitsForUpload(aid))
            return;
        const QString folder = QDir(m_docsFolder).filePath(QStringLiteral("media/%1").arg(aid));
        for (const QString &entry : Files::list(folder, true).value_or(QStringList())) {
            const QString path = QDir(folder).filePath(entry);
            if (Files::sha1Hex(path) == digest) {
                Files::moveToTrash(path);
                break;
            }
        }
        mediaChangedFor(aid);
    }
    // Any other name ("metadata-" among them) leaves the local file.
}

void CloudChangesApplier::mediaChangedFor(qint64 aid)
{
    if (!m_changedMedia.contains(aid))
        m_changedMedia.append(aid);
}
