#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// What the library store needs from the layers and subsystems around it, as functions that
// start-up (or a test) points at the real services:
// - identifiers for new rows (the foundation's library identifier generator);
// - the application-support folder (the foundation's application folders);
// - reading and writing the application's state archives (the foundation's keyed archiver, which
//   also reads an earlier version's file); by default our archive format without that fallback;
// - forgetting a deleted document in the back-link index (the back-link helper of this library).
// Until a service is set, identifiers are unavailable (operations that need them fail), the
// folder is the platform's application-data folder and deleted documents touch no index.
//
// Threading: set the services at start-up, before the library is used; reading them is safe
// from any thread.
class LibraryServices
{
public:
    using IdentifierSource = std::function<qint64()>;
    using FolderSource = std::function<QString()>;
    using ArchiveReader = std::function<std::optional<QVariant>(const QString &path, const QStringList &allowedClasses)>;
    using ArchiveWriter = std::function<void(const QVariant &root, const QString &path)>;
    using ArticleHook = std::function<void(qint64 articleUUID)>;

    static void setIdentifierSource(IdentifierSource source);
    static void setApplicationSupportFolderSource(FolderSource source);
    static void setArchiveReader(ArchiveReader reader);
    static void setArchiveWriter(ArchiveWriter writer);
    static void setArticleBackLinksRemover(ArticleHook remover);

    // A new row identifier; nothing when no source is set.
    static std::optional<qint64> nowDateUUID();
    static IdentifierSource identifierSource();
    static QString applicationSupportFolder();
    static std::optional<QVariant> unarchiveObjectWithFile(const QString &path, const QStringList &allowedClasses);
    static void archiveRootObject(const QVariant &root, const QString &path);
    static void deleteArticleBackLinks(qint64 articleUUID);
};
