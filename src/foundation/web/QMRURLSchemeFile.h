#pragma once

#include <QtGlobal>

#include <mutex>

// A regular file the scheme handler opened and checked for one request. Every read goes to the
// open descriptor (never to the path again, which may have changed since), in bounded pieces, from
// any thread; close() makes every later read fail at once and gives the descriptor back.
class QMRURLSchemeFile
{
public:
    QMRURLSchemeFile(int fd, qint64 size);
    ~QMRURLSchemeFile();
    QMRURLSchemeFile(const QMRURLSchemeFile &) = delete;
    QMRURLSchemeFile &operator=(const QMRURLSchemeFile &) = delete;

    // The size the file had when it was opened.
    qint64 size() const { return m_size; }
    // Reads at most maxSize bytes at `offset`: the count read, 0 at the end, -1 when the read
    // failed or the file was closed.
    qint64 readAt(qint64 offset, char *data, qint64 maxSize);
    void close();

private:
    std::mutex m_mutex;
    int m_fd;
    const qint64 m_size;
};
