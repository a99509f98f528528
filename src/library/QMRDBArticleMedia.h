#pragma once

#include "library/QMRDBBaseData.h"

// One file of a document's media folder. Its record name is formed from the file's content
// digest, not its name: the same content under one document always has the same record name, and
// a changed file gets a new one.
class QMRDBArticleMedia : public QMRDBRecord<QMRDBArticleMedia>
{
public:
    static constexpr const char *kClassName = "QMRDBArticleMedia";
    static const QMRDBFieldList &fieldList();

    QMRDBArticleMedia() = default;
    // The media file `filePath` of document `articleUUID`: its digest is computed from the file
    // (absent when the file cannot be read), its path is media/<aid>/<file name>.
    QMRDBArticleMedia(qint64 articleUUID, const QString &filePath);

    qint64 aid = 0;       // the document's uuid
    QString fileSha1Hash; // SHA-1 of the file's bytes, 40 lower-case hex digits; may be absent
    QString path;         // relative to the docs folder: media/<aid>/<file name>; may be absent

    QString ckRecordUUID() const override;
    // Reads aid and path; the digest is computed from the file of the asset field "file" (the
    // local copy of the download, given as its path), or is the empty text without that field.
    void ckSetupDataWithRecord(const QVariantMap *recordFields) override;
};
