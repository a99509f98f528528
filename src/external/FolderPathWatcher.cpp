/*
 * Lets several path watchers share one folder watching facility, each passing on only the events
 * at or below its own path. Starting connects the signals and then adds the root; stopping undoes
 * both, and also runs before a restart and on destruction.
 */
#include "external/FolderPathWatcher.h"

FolderPathWatcher::FolderPathWatcher(velto::platform::FolderWatcher &facility)
    : m_facility(&facility)
{
}

FolderPathWatcher::~FolderPathWatcher()
{
    stopWatching();
}

PathWatcherFactory FolderPathWatcher::factory(velto::platform::FolderWatcher &facility)
{
    QPointer<velto::platform::FolderWatcher> shared(&facility);
    // Holds a guarded pointer, so a factory that outlives the facility returns null.
    return [shared]() -> std::unique_ptr<PathWatcher> {
        if (!shared)
            return nullptr;
        return std::make_unique<FolderPathWatcher>(*shared);
    };
}

void FolderPathWatcher::setLatency(double seconds)
{
    if (m_facility)
        m_facility->setLatencyMs(qint64(seconds * 1000));
}

void FolderPathWatcher::startWatchingPath(const QString &path)
{
    stopWatching();
    if (!m_facility)
        return;
    m_path = path;
    m_watching = true;
    using velto::platform::FolderWatcher;
    // The connection's context is the facility and not this object, so stopWatching must
    // disconnect before the captured `this` dies.
    m_events = QObject::connect(m_facility, &FolderWatcher::eventOccurred, m_facility,
                                [this](const FolderWatcher::Event &event) {
                                    // The slash keeps "/a/bc" out when "/a/b" is watched.
                                    const bool below = event.path == m_path || event.path.startsWith(m_path + u'/');
                                    if (!below || !m_delegate.eventOccurred)
                                        return;
                                    PathWatcherEvent passed;
                                    passed.path = event.path;
                                    passed.flags = event.flags;
                                    passed.eventId = event.eventId;
                                    passed.received = event.received;
                                    passed.rescanFolder = event.rescanFolder;
                                    m_delegate.eventOccurred(*this, passed);
                                });
    m_polling = QObject::connect(m_facility, &FolderWatcher::pollingStarted, m_facility, [this](int count) {
        if (m_delegate.pollingStarted)
            m_delegate.pollingStarted(count);
    });
    m_facility->addRoot(path);
}

void FolderPathWatcher::stopWatching()
{
    // Keeps a second stop from removing the root twice.
    if (!m_watching)
        return;
    m_watching = false;
    QObject::disconnect(m_events);
    QObject::disconnect(m_polling);
    if (m_facility)
        m_facility->removeRoot(m_path);
}
