#include "platform/cloud/CouchChangeWatcher.h"

#include "platform/cloud/CouchDocument.h"
#include "platform/cloud/CouchNames.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

namespace velto::platform::cloud {

struct CouchChangeWatcher::Poller
{
    QString database;
    QString since;
    bool gone = false; // the zone's database was deleted: the lister forgets it
    std::thread thread;
};

CouchChangeWatcher::CouchChangeWatcher(const CouchConnection &connection, QString clientID, Options options,
                                       std::function<void()> onForeignChange)
    : m_connection(connection)
    , m_clientID(std::move(clientID))
    , m_options(options)
    , m_onForeignChange(std::move(onForeignChange))
    , m_startMs(QDateTime::currentMSecsSinceEpoch())
{
    m_lister = std::thread([this] { listLoop(); });
}

CouchChangeWatcher::~CouchChangeWatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_lister.join();
    for (auto &[name, poller] : m_pollers)
        poller->thread.join();
    for (const std::unique_ptr<Poller> &poller : m_retired)
        poller->thread.join();
}

void CouchChangeWatcher::beginOwnZones(const QStringList &databases)
{
    std::lock_guard lock(m_mutex);
    for (const QString &database : databases)
        ++m_ownPending[database];
}

void CouchChangeWatcher::endOwnZones(const QStringList &made, const QStringList &deleted)
{
    std::lock_guard lock(m_mutex);
    const quint64 generation = ++m_generation;
    for (const QString &database : made + deleted) {
        if (--m_ownPending[database] <= 0)
            m_ownPending.remove(database);
        m_ownNoted.insert(database, generation);
    }
    for (const QString &database : made)
        if (!m_known.contains(database)) {
            m_known.insert(database);
            startPoller(database, QStringLiteral("0"));
        }
    for (const QString &database : deleted)
        m_known.remove(database);
}

bool CouchChangeWatcher::sleepFor(std::chrono::milliseconds delay, Poller *poller)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, delay, [&] { return m_stopping; });
    return !m_stopping && !(poller && poller->gone);
}

void CouchChangeWatcher::startPoller(const QString &database, const QString &since)
{
    // Called with m_mutex held.
    QString from = since.isEmpty() ? QStringLiteral("now") : since;
    auto it = m_pollers.find(database);
    if (it != m_pollers.end()) {
        if (!it->second->gone)
            return;
        // Its thread ends by itself. A database that was missing for a moment (this client's own
        // zone, just being made) is watched on from where the old poll stopped.
        if (since.isEmpty())
            from = it->second->since;
        m_retired.push_back(std::move(it->second));
        m_pollers.erase(it);
    }
    auto poller = std::make_unique<Poller>();
    poller->database = database;
    poller->since = from;
    Poller *raw = poller.get();
    raw->thread = std::thread([this, raw] { pollLoop(raw); });
    m_pollers.emplace(database, std::move(poller));
}

void CouchChangeWatcher::listLoop()
{
    std::chrono::milliseconds delay = m_options.listInterval;
    bool first = true;
    bool failed = false;
    for (;;) {
        if (listZones(first)) {
            first = false;
            delay = m_options.listInterval;
            // The server answers again: what was written meanwhile, and what this client could
            // not send, waits; that is news as a change would be.
            if (std::exchange(failed, false))
                m_onForeignChange();
        } else {
            failed = true;
            delay = std::min(delay * 2, std::max(m_options.maxRetryDelay, m_options.listInterval));
        }
        if (!sleepFor(delay))
            return;
    }
}

bool CouchChangeWatcher::listZones(bool first)
{
    quint64 startedAt = 0;
    {
        std::lock_guard lock(m_mutex);
        startedAt = m_generation;
    }
    const CouchResult listed = m_connection.request("GET", {QStringLiteral("_all_dbs")});
    if (!listed.ok() || !listed.json.isArray())
        return false;
    QSet<QString> current;
    const QString userName = m_connection.account().userName;
    for (const QJsonValue &value : listed.json.array())
        if (CouchNames::zoneName(userName, value.toString()))
            current.insert(value.toString());

    bool foreign = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return true;
        // A zone this client is making or deleting, or made or deleted since the listing was
        // asked for, is judged by the next listing.
        auto ownChange = [&](const QString &database) {
            return m_ownPending.contains(database) || m_ownNoted.value(database) > startedAt;
        };
        for (const QString &database : current) {
            if (ownChange(database))
                continue;
            if (m_known.contains(database)) {
                startPoller(database, QString()); // again, if its poll stopped
                continue;
            }
            // Zones there at the start are watched from now on; a zone another client made since
            // is a change, and all of its feed is new.
            m_known.insert(database);
            foreign = foreign || !first;
            startPoller(database, first ? QStringLiteral("now") : QStringLiteral("0"));
        }
        for (auto it = m_known.begin(); it != m_known.end();) {
            if (current.contains(*it) || ownChange(*it)) {
                ++it;
                continue;
            }
            foreign = true;
            if (auto poller = m_pollers.find(*it); poller != m_pollers.end())
                poller->second->gone = true;
            it = m_known.erase(it);
        }
    }
    if (foreign)
        m_onForeignChange();
    return true;
}

void CouchChangeWatcher::pollLoop(Poller *poller)
{
    std::chrono::milliseconds retryDelay{500};
    bool reconnected = false;
    for (;;) {
        QString since;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || poller->gone)
                return;
            since = poller->since;
        }
        // "now": the zone was there when the watcher started. Its latest changes are read first, so
        // that a change another client made since the start (before this poll began) is not
        // missed; the feed is then followed from the newest of them.
        const bool catchUp = since == QLatin1String("now");
        QUrlQuery query;
        if (catchUp) {
            query.addQueryItem(QStringLiteral("descending"), QStringLiteral("true"));
            query.addQueryItem(QStringLiteral("limit"), QStringLiteral("20"));
        } else {
            query.addQueryItem(QStringLiteral("feed"), QStringLiteral("longpoll"));
            query.addQueryItem(QStringLiteral("since"), since);
            query.addQueryItem(QStringLiteral("timeout"), QString::number(m_options.longPollTimeout.count()));
        }
        query.addQueryItem(QStringLiteral("include_docs"), QStringLiteral("true"));
        QElapsedTimer elapsed;
        elapsed.start();
        // The server answers at its own timeout; a little more here covers the way back.
        const CouchResult feed = m_connection.send("GET", {poller->database, QStringLiteral("_changes")}, query, {},
                                                   CouchFailure::Subject::Database,
                                                   m_options.longPollTimeout + std::chrono::seconds(5));
        QJsonObject answer;
        if (!feed.failure) {
            const QJsonDocument json = QJsonDocument::fromJson(feed.response.body);
            answer = json.object();
        }
        const QJsonValue results = answer.value(QLatin1String("results"));
        QString lastSeq = CouchDocument::sequenceText(answer.value(QLatin1String("last_seq")));
        if (catchUp && results.isArray())
            lastSeq = results.toArray().isEmpty()
                          ? QStringLiteral("0")
                          : CouchDocument::sequenceText(results.toArray().first().toObject().value(QLatin1String("seq")));
        if (feed.failure || !results.isArray() || lastSeq.isEmpty()) {
            if (feed.failure && feed.failure->error.code() == CloudErrorCode::ZoneNotFound) {
                std::lock_guard lock(m_mutex);
                poller->gone = true; // the lister reports the deletion
                return;
            }
            // A quiet feed some servers never end on their side is no failure: ask again.
            if (feed.failure && feed.failure->error.code() == CloudErrorCode::NetworkFailure
                && elapsed.elapsed() >= m_options.longPollTimeout.count()) {
                retryDelay = std::chrono::milliseconds(500);
                continue;
            }
            if (!sleepFor(retryDelay, poller))
                return;
            retryDelay = std::min(retryDelay * 2, m_options.maxRetryDelay);
            reconnected = true;
            continue;
        }
        retryDelay = std::chrono::milliseconds(500);
        // The first answer after a failure is a push: the feed's reconnect tells the library
        // that the server is back.
        bool foreign = std::exchange(reconnected, false);
        for (const QJsonValue &change : results.toArray()) {
            const QJsonObject document = change.toObject().value(QLatin1String("doc")).toObject();
            if (document.value(QLatin1String("by")).toString() == m_clientID)
                continue;
            // When catching up, only what was written since the start (by the writer's clock,
            // with a margin) is news.
            if (!catchUp || document.value(QLatin1String("modified")).toDouble() >= m_startMs - kClockMarginMs)
                foreign = true;
        }
        {
            std::lock_guard lock(m_mutex);
            poller->since = lastSeq;
        }
        if (foreign)
            m_onForeignChange();
    }
}

} // namespace velto::platform::cloud
