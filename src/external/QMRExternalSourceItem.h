#pragma once

#include "platform/ArchivableRecord.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <memory>

class QMRExternalSettingData;

// One external source folder: its location, the bookmark the location is regained from at each
// launch (the folder's absolute path; it resolves while the folder exists) and its folder settings.
// Two items are the same item only when they are the same object.
//
// Main thread only.
class QMRExternalSourceItem : public velto::platform::ArchivableRecord
{
public:
    static inline const QString kArchiveClassName = QStringLiteral("QMRExternalSourceItem");

    QMRExternalSourceItem();
    // An item for the folder, with a bookmark of it (empty when none can be made).
    explicit QMRExternalSourceItem(const QUrl &realURL);
    ~QMRExternalSourceItem() override;

    QUrl realURL() const { return m_realURL; }
    void setRealURL(const QUrl &url) { m_realURL = url; }
    QString realPath() const;
    QByteArray bookmarkData() const { return m_bookmarkData; }
    void setBookmarkData(const QByteArray &data) { m_bookmarkData = data; }

    // The folder's settings, read on first use and kept.
    QMRExternalSettingData &settingData();
    // The display name from the settings.
    QString name();

    std::shared_ptr<QMRExternalSourceItem> copy() const;
    QString description();

    // The persisted keys, in order: "realURL", "bookmarkData".
    static QStringList mutableKeys();
    static QStringList secureCodingClassArr();
    static void registerArchiveClass();

    QString archiveClassName() const override { return kArchiveClassName; }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;

private:
    QUrl m_realURL;
    QByteArray m_bookmarkData;
    std::unique_ptr<QMRExternalSettingData> m_settingData;
};

using QMRExternalSourceItemPtr = std::shared_ptr<QMRExternalSourceItem>;
