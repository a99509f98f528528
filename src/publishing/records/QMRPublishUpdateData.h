#pragma once

#include "platform/ArchivableRecord.h"
#include "platform/Outcome.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class QMRPublishUpdateData;
using QMRPublishUpdateDataPtr = std::shared_ptr<QMRPublishUpdateData>;

// What one document's publication on one service left behind: the post's id at the service, where
// each local media file was uploaded (the reference as written in the HTML → the remote URL), when
// it was last published, and values particular to the service in `others` ("imgUploadService",
// "title", "status", "publishDate", "tags", "repo_id", "isMarkdown"). The base publish sheet names
// the record's file and decides when it is written.
//
// The file is a JSON object, indented, UTF-8, with the keys of mutableKeys(); absent fields leave
// no key. Any field may be absent (the optional is empty).
//
// Threading: a plain value; main thread like the sheets.
class QMRPublishUpdateData : public velto::platform::ArchivableRecord
{
public:
    static inline const QString kArchiveClassName = QStringLiteral("QMRPublishUpdateData");

    QMRPublishUpdateData();

    std::optional<QString> lastPublishDateString() const { return m_lastPublishDateString; }
    void setLastPublishDateString(const std::optional<QString> &value) { m_lastPublishDateString = value; }
    std::optional<QString> publishedUUID() const { return m_publishedUUID; }
    void setPublishedUUID(const std::optional<QString> &value) { m_publishedUUID = value; }
    std::optional<QVariantMap> medias() const { return m_medias; }
    void setMedias(const std::optional<QVariantMap> &value) { m_medias = value; }
    std::optional<QVariantMap> others() const { return m_others; }
    void setOthers(const std::optional<QVariantMap> &value) { m_others = value; }

    // The value under the key in `others`; an invalid QVariant when `others` or the key is absent.
    QVariant othersValueByKey(const QString &key) const;
    // Stamps the record with the moment (local time with milliseconds, no zone), as a save does.
    void stampLastPublishDate(const QDateTime &moment = QDateTime::currentDateTime());
    // The last publication's moment; nothing when absent or not in the date form.
    std::optional<QDateTime> lastPublishDate() const;

    // "lastPublishDateString", "publishedUUID", "medias", "others".
    static QStringList mutableKeys();

    // A new record with the same four values.
    QMRPublishUpdateDataPtr copy() const;

    QJsonObject toJsonObject() const;
    static QMRPublishUpdateDataPtr fromJsonObject(const QJsonObject &object);
    // The file's bytes: indented JSON in UTF-8.
    QByteArray jsonData() const;
    // The record in the file; null when the file is missing, unreadable or no JSON object (no record).
    static QMRPublishUpdateDataPtr readFromFile(const QString &path);
    // Writes the record's file atomically.
    velto::platform::Outcome writeToFile(const QString &path) const;

    static void registerArchiveClass();
    QString archiveClassName() const override { return kArchiveClassName; }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;

private:
    std::optional<QString> m_lastPublishDateString;
    std::optional<QString> m_publishedUUID;
    std::optional<QVariantMap> m_medias;
    std::optional<QVariantMap> m_others;
};
