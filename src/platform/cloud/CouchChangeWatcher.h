#pragma once

#include "platform/cloud/CouchConnection.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velto::platform::cloud {

// Notices changes other clients make to the user's zones on a server speaking the CouchDB API.
//
// One thread lists the user's zone databases every `listInterval` (a zone made or deleted by
// another client is a change); one thread per zone long-polls the zone's change feed from the
// position it last saw, and calls `onForeignChange` when a change was written by a client other
// than `clientID` (documents name their writer in "by"). A zone there from the start is first
// read from its latest changes, and one another client wrote since the watcher was made (by its
// modification time, with a margin for clocks that differ) counts too: the watcher starts
// without waiting for the server, so such a change may come before its first poll. While the server cannot be reached the
// threads wait longer between attempts, up to `maxRetryDelay`.
//
// The connection must be shut down before the watcher is destroyed, so that waiting requests end.
class CouchChangeWatcher
{
public:
    struct Options
    {
        std::chrono::milliseconds longPollTimeout{25000};
        std::chrono::milliseconds listInterval{5000};
        std::chrono::milliseconds maxRetryDelay{4000};
    };

    CouchChangeWatcher(const CouchConnection &connection, QString clientID, Options options,
                       std::function<void()> onForeignChange);
    ~CouchChangeWatcher();
    CouchChangeWatcher(const CouchChangeWatcher &) = delete;
    CouchChangeWatcher &operator=(const CouchChangeWatcher &) = delete;

    // This client makes or deletes these zone databases (begin before asking the server, end
    // after): not a foreign change.
    void beginOwnZones(const QStringList &databases);
    void endOwnZones(const QStringList &made, const QStringList &deleted);

private:
    struct Poller;

    void listLoop();
    bool listZones(bool first);
    void pollLoop(Poller *poller);
    bool sleepFor(std::chrono::milliseconds delay, Poller *poller = nullptr);
    // `since` empty: where an earlier poll of the database stopped, or now.
    void startPoller(const QString &database, const QString &since);

    const CouchConnection &m_connection;
    const QString m_clientID;
    const Options m_options;
    const std::function<void()> m_onForeignChange;
    const qint64 m_startMs;
    static constexpr qint64 kClockMarginMs = 5000;

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    bool m_stopping = false;
    QSet<QString> m_known; // zone databases this client knows of
    QHash<QString, int> m_ownPending;    // own zone changes under way, by database
    QHash<QString, quint64> m_ownNoted;  // the generation at which an own zone change ended
    quint64 m_generation = 0;
    std::map<QString, std::unique_ptr<Poller>> m_pollers;
    std::vector<std::unique_ptr<Poller>> m_retired; // stopped polls, joined at the end
    std::thread m_lister;
};

} // namespace velto::platform::cloud
