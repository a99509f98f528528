/*
 * Builds the record of one media file from a local file or from a downloaded cloud record, hashing
 * the file's bytes in both cases so that the record name follows the content.
 */
#include "library/QMRDBArticleMedia.h"

#include "platform/Files.h"

#include <QFileInfo>

const QMRDBFieldList &QMRDBArticleMedia::fieldList()
{
    using R = QMRDBArticleMedia;
    static const QMRDBFieldList fields = {
        qmrDBField("aid", &R::aid),
        qmrDBField("fileSha1Hash", &R::fileSha1Hash, true),
        qmrDBField("path", &R::path, true),
    };
    return fields;
}

QString QMRDBArticleMedia::ckRecordUUID() const
{
    // Document 7 with digest ab12 gives media-7-ab12; without a digest the name is just media-7-,
    // which all such files of one document share.
    return QStringLiteral("media-%1-").arg(aid) + fileSha1Hash;
}

namespace {

QString digestOfFile(const QString &filePath)
{
    const std::optional<QString> digest = velto::platform::Files::sha1Hex(filePath);
    return digest ? *digest : QString();
}

} // namespace

// Only the file name of filePath is kept: /tmp/a.png for document 7 is stored as media/7/a.png.
QMRDBArticleMedia::QMRDBArticleMedia(qint64 articleUUID, const QString &filePath)
    : aid(articleUUID)
    , fileSha1Hash(digestOfFile(filePath))
    , path(QStringLiteral("media/%1/%2").arg(articleUUID).arg(QFileInfo(filePath).fileName()))
{
}

void QMRDBArticleMedia::ckSetupDataWithRecord(const QVariantMap *recordFields)
{
    if (!recordFields)
        return;
    aid = recordFields->value(QStringLiteral("aid")).toLongLong();
    const QVariant pathValue = recordFields->value(QStringLiteral("path"));
    path = pathValue.metaType().id() == QMetaType::QString ? pathValue.toString() : QString();
    // A digest field in the cloud record is not read; the downloaded file alone decides it.
    const QVariant asset = recordFields->value(QStringLiteral("file"));
    if (asset.metaType().id() == QMetaType::QString && !asset.toString().isEmpty())
        fileSha1Hash = digestOfFile(asset.toString());
    else
        fileSha1Hash = qmrEmptyText();
}
