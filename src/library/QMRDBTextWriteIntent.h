#pragma once

#include "library/QMRDBBaseData.h"

// A document text about to be written by the library's save path, held by the sync queues until
// the document's row is saved: the document, its file, whether it is new, and the file's size and
// modification time (nanoseconds) before the write (-1 when there was no file). A program stopped
// in between leaves it for the next start, which registers a new document's file or sends an
// existing document whose file changed.
class QMRDBTextWriteIntent : public QMRDBRecord<QMRDBTextWriteIntent>
{
public:
    static constexpr const char *kClassName = "QMRDBTextWriteIntent";
    static const QMRDBFieldList &fieldList();

    qint64 articleUUID = 0;
    QString filePath;
    bool isNew = false;
    qint64 fileSizeBefore = -1;
    qint64 fileModifiedBefore = -1;

    // The held-list name of the intent for the document record named `articleRecordName`.
    static QString nameFor(const QString &articleRecordName);
    QString ckRecordUUID() const override;
    // Intents never travel to the cloud.
    void ckSetupDataWithRecord(const QVariantMap *) override {}
};
