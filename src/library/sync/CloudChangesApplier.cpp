#include "library/sync/CloudChangesApplier.h"

#include "foundation/helpers/QMRCommon.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudRecordMaker.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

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

// Whether a local file was changed after `modified` (a file without a date never counts as newer).
bool isNewerThan(const QString &path, const QDateTime &modified)
{
    if (!modified.isValid())
        return false;
    const auto attributes = Files::attributes(path);
    return attributes && attributes->modified.isValid() && attributes->modified > modified;
}

} // namespace

CloudChangesApplier::CloudChangesApplier(std::shared_ptr<QMRDBManager> manager, QString docsFolder,
                                         QString metadataFolder, QMRWaitForSyncData *queues,
                                         MediaChanged mediaChanged)
    : m_manager(std::move(manager))
    , m_docsFolder(std::move(docsFolder))
    , m_metadataFolder(std::move(metadataFolder))
    , m_queues(queues)
    , m_mediaChanged(std::move(mediaChanged))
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
        if (Files::sha1Hex(target) == Files::sha1Hex(asset) || isNewerThan(target, modified))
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
    // What the library still owes the cloud, read once per batch.
    m_pendingNames.clear();
    if (m_queues) {
        for (const auto &list : {m_queues->syncDataArr(), m_queues->nowSyncingDataArr(), m_queues->syncErrorDataArr()})
            for (const QMRDBBaseData::Ptr &record : list)
                if (record)
                    m_pendingNames.insert(record->ckRecordUUID());
    }
    m_changedMedia.clear();

    bool ok = true;
    for (const CloudRecord &record : changed) {
        const QString &type = record.recordType();
        if (m_pendingNames.contains(record.recordID().recordName))
            continue; // its pending upload wins
        if (type == CloudRecordType::kDocs)
            ok = applyDocument(record) && ok;
        else if (type == CloudRecordType::kDocsMedia)
            applyMedia(record);
        else if (type == CloudRecordType::kMetaData)
            applyMetadata(record);
        else
            ok = applyRow(record) && ok;
    }
    for (const CloudRecordID &id : deleted)
        ok = applyDeletion(id.recordName) && ok;

    if (!m_changedMedia.isEmpty() && m_mediaChanged)
        m_mediaChanged(m_changedMedia);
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
        bool keep = false;
        if (Files::exists(target)) {
            const auto localDigest = Files::sha1Hex(target);
            keep = (localDigest && localDigest == Files::sha1Hex(*asset)) ||
                   isNewerThan(target, record.modificationDate());
        }
        if (!keep && !updateLocalDocWithURL(target, *asset, record.modificationDate()))
            return false;
    }
    // Raises the manager's last-modification time, so the back-link index reads the new text.
    return m_manager->ckSaveOrInsertItemDBArticle(article);
}

bool CloudChangesApplier::applyRow(const CloudRecord &record)
{
    const QString &type = record.recordType();
    const QVariantMap &values = record.values();
    if (type == CloudRecordType::kCats) {
        QMRDBCat cat;
        cat.ckSetupDataWithRecord(&values);
        return cat.uuid == 0 || m_manager->ckSaveOrInsertItemDBCat(cat);
    }
    if (type == CloudRecordType::kTags) {
        QMRDBTag tag;
        tag.ckSetupDataWithRecord(&values);
        return tag.uuid == 0 || m_manager->ckSaveOrInsertItemDBTag(tag);
    }
    if (type == CloudRecordType::kCatsDocs) {
        QMRDBCatArticle link;
        link.ckSetupDataWithRecord(&values);
        return link.rid == 0 || link.aid == 0 || m_manager->ckSaveOrInsertItemDBCatArticle(link);
    }
    if (type == CloudRecordType::kTagsDocs) {
        QMRDBTagArticle link;
        link.ckSetupDataWithRecord(&values);
        return link.rid == 0 || link.aid == 0 || m_manager->ckSaveOrInsertItemDBTagArticle(link);
    }
    return true; // an unknown type is skipped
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
    placeFile(*asset, *target, record.modificationDate());
    mediaChangedFor(relative->section(QLatin1Char('/'), 1, 1).toLongLong());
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

bool CloudChangesApplier::applyDeletion(const QString &name)
{
    auto after = [&name](const char *prefix) { return name.mid(qsizetype(qstrlen(prefix))); };
    auto firstAndLast = [](const QString &text) {
        const QStringList parts = text.split(QLatin1Char('-'));
        return std::pair(parts.first().toLongLong(), parts.last().toLongLong());
    };
    if (name.startsWith(QLatin1String("article-"))) {
        const qint64 uuid = leadingNumber(after("article-"));
        if (uuid == 0)
            return true;
        const QDir docs(m_docsFolder);
        Files::moveToTrash(docs.filePath(QStringLiteral("%1.md").arg(uuid)));
        Files::moveToTrash(docs.filePath(QStringLiteral("media/%1").arg(uuid)));
        return m_manager->ckDeleteItemDBArticleWithUUID(uuid);
    }
    if (name.startsWith(QLatin1String("cat-")))
        return m_manager->ckDeleteItemDBCatWithUUID(leadingNumber(after("cat-")));
    if (name.startsWith(QLatin1String("tag-")))
        return m_manager->ckDeleteItemDBTagWithUUID(leadingNumber(after("tag-")));
    if (name.startsWith(QLatin1String("cat_art-"))) {
        const auto [rid, aid] = firstAndLast(after("cat_art-"));
        return m_manager->ckDeleteItemDBCatArticleWithRid(rid, aid);
    }
    if (name.startsWith(QLatin1String("tag_art-"))) {
        const auto [rid, aid] = firstAndLast(after("tag_art-"));
        return m_manager->ckDeleteItemDBTagArticleWithRid(rid, aid);
    }
    if (name.startsWith(QLatin1String("media-"))) {
        const QStringList parts = after("media-").split(QLatin1Char('-'));
        const qint64 aid = parts.first().toLongLong();
        const QString digest = parts.last();
        if (aid <= 0)
            return true;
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
    return true; // any other name ("metadata-" among them) leaves the local file
}

void CloudChangesApplier::mediaChangedFor(qint64 aid)
{
    if (!m_changedMedia.contains(aid))
        m_changedMedia.append(aid);
}
