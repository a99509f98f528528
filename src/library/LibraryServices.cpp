/*
 * Keeps one process-wide callback behind a mutex, replaced by the setter and run by
 * deleteArticleBackLinks.
 */
#include "library/LibraryServices.h"

#include <mutex>

namespace {

struct Services
{
    std::mutex mutex;
    LibraryServices::ArticleHook backLinksRemover;
};

Services &services()
{
    static Services instance;
    return instance;
}

} // namespace

void LibraryServices::setArticleBackLinksRemover(ArticleHook remover)
{
    std::lock_guard lock(services().mutex);
    services().backLinksRemover = std::move(remover);
}

void LibraryServices::deleteArticleBackLinks(qint64 articleUUID)
{
    // The callback is copied under the lock and run after its release, so a remover may call back
    // into this class without deadlock.
    ArticleHook remover;
    {
        std::lock_guard lock(services().mutex);
        remover = services().backLinksRemover;
    }
    if (remover)
        remover(articleUUID);
}
