#pragma once

#include "platform/ArchivableRecord.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// One folder the user authorised the application to write to. Its bookmark names the folder so
// that the grant outlives the launch. There is no sandbox here: a bookmark is the folder's
// absolute path, resolving it checks that the folder exists, and starting access checks that it
// can be read.
class QMRAuthFolderItem : public velto::platform::ArchivableRecord
{
public:
    static inline const QString kArchiveClassName = QStringLiteral("QMRAuthFolderItem");

    QMRAuthFolderItem();

    QByteArray bookmarkData() const { return m_bookmarkData; }
    void setBookmarkData(const QByteArray &bookmarkData) { m_bookmarkData = bookmarkData; }
    QUrl orgURL() const { return m_orgURL; }
    void setOrgURL(const QUrl &orgURL) { m_orgURL = orgURL; }
    bool isStartAccessingSecurityScoped() const { return m_isStartAccessingSecurityScoped; }

    // The folder resolved from the bookmark, kept after the first success; empty while the
    // bookmark does not resolve (the next call tries again).
    QUrl bookmarkURL();
    // Starts access to the resolved folder; once granted it is not asked for again.
    void startAccessingSecurityScoped();

    // A new item with the same persisted values.
    std::shared_ptr<QMRAuthFolderItem> copy() const;
    QString description() const;

    // The persisted keys, in order: "bookmarkData", "orgURL".
    static QStringList mutableKeys();
    // The record classes a reader of the folder files allows (lists, data and URLs are plain
    // archive values, URLs kept as text).
    static QStringList secureCodingClassArr();
    static void registerArchiveClass();

    // A bookmark of an existing folder; nothing for anything else.
    static std::optional<QByteArray> bookmarkDataWithURL(const QUrl &folderURL);
    // The folder a bookmark names, while that folder exists.
    static std::optional<QUrl> resolveBookmarkData(const QByteArray &bookmark);
    // Access to a resolved folder: granted when the folder can be read.
    static bool startAccessingURL(const QUrl &folderURL);

    QString archiveClassName() const override { return kArchiveClassName; }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;

private:
    QByteArray m_bookmarkData;
    QUrl m_orgURL;
    QUrl m_resolvedURL;
    bool m_isStartAccessingSecurityScoped = false;
};
