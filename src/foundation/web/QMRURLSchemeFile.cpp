#include "foundation/web/QMRURLSchemeFile.h"

#include <cerrno>

#include <unistd.h>

QMRURLSchemeFile::QMRURLSchemeFile(int fd, qint64 size)
    : m_fd(fd)
    , m_size(size)
{
}

QMRURLSchemeFile::~QMRURLSchemeFile()
{
    close();
}

qint64 QMRURLSchemeFile::readAt(qint64 offset, char *data, qint64 maxSize)
{
    // The lock keeps close() from giving the descriptor back (and its number to another file)
    // while a read on another thread still uses it.
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return -1;
    ssize_t count;
    do {
        count = ::pread(m_fd, data, size_t(maxSize), off_t(offset));
    } while (count < 0 && errno == EINTR);
    return count < 0 ? -1 : qint64(count);
}

void QMRURLSchemeFile::close()
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
