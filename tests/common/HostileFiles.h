#pragma once
// Files a test plants to stand for someone else's: links, named pipes, and a watch on the pipes.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::test {

// Makes a symbolic link at `path` (its folder made as needed) whose text is `target`.
inline bool makeLink(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// Makes a named pipe at `path` (its folder made as needed).
inline bool makePipe(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Watches named pipes while a test runs: a pipe that anybody opens for reading is noted, and the
// open is answered at once with an end of file, so that code which would wait on a pipe for ever
// fails the test instead of hanging it.
class PipeWatch
{
public:
    explicit PipeWatch(QStringList pipes) : m_pipes(std::move(pipes)), m_thread([this] { run(); }) {}
    ~PipeWatch()
    {
        m_done = true;
        m_thread.join();
    }
    PipeWatch(const PipeWatch &) = delete;
    PipeWatch &operator=(const PipeWatch &) = delete;

    bool anyOpened() const { return m_opened.load(); }

private:
    void run()
    {
        while (!m_done) {
            for (const QString &pipe : std::as_const(m_pipes)) {
                // Opening the writing end without waiting succeeds only while a reader has it open.
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    QStringList m_pipes;
    std::atomic_bool m_done = false;
    std::atomic_bool m_opened = false;
    std::thread m_thread;
};

} // namespace velto::test
