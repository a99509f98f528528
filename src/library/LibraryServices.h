#pragma once

#include <functional>

#include <QtGlobal>

// What the library store calls in parts of the library built on top of it, registered at
// start-up: forgetting a deleted document in the back-link index. Until a service is set, its
// call does nothing.
//
// Threading: set the services at start-up, before the library is used; calling them is safe from
// any thread.
class LibraryServices
{
public:
    using ArticleHook = std::function<void(qint64 articleUUID)>;

    static void setArticleBackLinksRemover(ArticleHook remover);
    static void deleteArticleBackLinks(qint64 articleUUID);
};
