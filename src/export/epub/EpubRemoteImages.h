#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>

// Fetches the remote images of an EPUB book's pages, so the book holds them itself: an answer
// counts only when it comes within the time-out, is at most `maxBytes` long and is declared an
// image.
//
// Threading: blocks the calling thread (a background thread of the build) while it waits; runs
// its own event loop there.
class EpubRemoteImages
{
public:
    static constexpr int kTimeoutMs = 10000;
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;

    static std::optional<QByteArray> fetch(const QUrl &url, int timeoutMs = kTimeoutMs, qint64 maxBytes = kMaxBytes);
};
