#include "library/LibraryServices.h"

#include "platform/SecureArchive.h"

#include <QStandardPaths>

#include <mutex>

namespace {

struct Services
{
    std::mutex mutex;
    LibraryServices::IdentifierSource identifiers;
    LibraryServices::FolderSource applicationSupport;
    LibraryServices::ArchiveReader reader;
    LibraryServices::ArchiveWriter writer;
    LibraryServices::ArticleHook backLinksRemover;
};

Services &services()
{
    static Services instance;
    return instance;
}

template<class T>
T load(const T &slot)
{
    std::lock_guard lock(services().mutex);
    return slot;
}

} // namespace

void LibraryServices::setIdentifierSource(IdentifierSource source)
{
    std::lock_guard lock(services().mutex);
    services().identifiers = std::move(source);
}

void LibraryServices::setApplicationSupportFolderSource(FolderSource source)
{
    std::lock_guard lock(services().mutex);
    services().applicationSupport = std::move(source);
}

void LibraryServices::setArchiveReader(ArchiveReader reader)
{
    std::lock_guard lock(services().mutex);
    services().reader = std::move(reader);
}

void LibraryServices::setArchiveWriter(ArchiveWriter writer)
{
    std::lock_guard lock(services().mutex);
    services().writer = std::move(writer);
}

void LibraryServices::setArticleBackLinksRemover(ArticleHook remover)
{
    std::lock_guard lock(services().mutex);
    services().backLinksRemover = std::move(remover);
}

LibraryServices::IdentifierSource LibraryServices::identifierSource()
{
    return load(services().identifiers);
}

std::optional<qint64> LibraryServices::nowDateUUID()
{
    const IdentifierSource source = identifierSource();
    if (!source)
        return std::nullopt;
    return source();
}

QString LibraryServices::applicationSupportFolder()
{
    const FolderSource source = load(services().applicationSupport);
    if (source)
        return source();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::optional<QVariant> LibraryServices::unarchiveObjectWithFile(const QString &path, const QStringList &allowedClasses)
{
    const ArchiveReader reader = load(services().reader);
    if (reader)
        return reader(path, allowedClasses);
    return velto::platform::SecureArchive::readFromFile(path, allowedClasses);
}

void LibraryServices::archiveRootObject(const QVariant &root, const QString &path)
{
    const ArchiveWriter writer = load(services().writer);
    if (writer)
        writer(root, path);
    else
        velto::platform::SecureArchive::writeToFile(root, path);
}

void LibraryServices::deleteArticleBackLinks(qint64 articleUUID)
{
    const ArticleHook remover = load(services().backLinksRemover);
    if (remover)
        remover(articleUUID);
}
