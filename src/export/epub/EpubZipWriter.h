#pragma once

#include "platform/Outcome.h"

#include <QString>

// Zips an EPUB working folder into one book file, as the container format requires: the entry
// "mimetype" first, stored (not compressed) and without extra field, then every other file of the
// folder, deflated, under its path relative to the folder (names that are not ASCII carry the
// UTF-8 flag). The book is written under a temporary name beside the target and renamed over it
// once complete, so a failed zip never leaves a half-written book.
//
// Threading: no shared state; any thread.
class EpubZipWriter
{
public:
    static velto::platform::Outcome zipFolder(const QString &folder, const QString &bookPath);
};
