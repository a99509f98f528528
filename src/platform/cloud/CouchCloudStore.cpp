/*
 * Runs a cloud database's operations against a server that speaks the CouchDB API, with a zone as
 * a database, a record as a document and a change token as a position in the change feed. A fetch,
 * query or modification is queued on the thread pool, takes its own shared pointer to the current
 * session, stops if that has no account, and then makes its requests one after another, calling
 * back from the worker. The session owns the network thread, the connection and the change
 * watcher, and has to be taken down in a fixed order. One hybrid clock is shared by the
 * operations: dates of records read from the server push it forward, and modifications take their
 * time from it. Records on their way to a caller pass through a common delivery step that fetches
 * and checks their files and copes with documents rewritten meanwhile.
 */
#include "platform/cloud/CouchCloudStore.h"

#include "platform/cloud/CouchChangeWatcher.h"
#include "platform/cloud/DeliveredAssets.h"
#include "platform/cloud/CouchZoneBatch.h"
#include "platform/cloud/RecordsModification.h"
#include "platform/cloud/CouchDocument.h"
#include "platform/cloud/CouchNames.h"

#include "platform/Digest.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <list>

namespace velto::platform::cloud {

namespace {

CloudError notAuthenticated()
{
    return CloudError(CloudErrorCode::NotAuthenticated,
                      QStringLiteral("No cloud server account is set up: sign in with a server address and user name."));
}

CloudError invalidZoneName()
{
    return CloudError(CloudErrorCode::InvalidArguments, QStringLiteral("The zone name is empty or too long."));
}

// Whether an error ends a whole request rather than one item: the server, the network or the
// account failed, not the record.
bool isRequestError(const CloudError &error)
{
    // fetchRecords gives up the whole request on these codes. modifyRecords goes on to the other
    // zones and uses such an error as the overall result only when nothing was written.
    switch (error.code()) {
    case CloudErrorCode::NetworkFailure:
    case CloudErrorCode::ServiceUnavailable:
    case CloudErrorCode::RequestRateLimited:
    case CloudErrorCode::NotAuthenticated:
    case CloudErrorCode::PermissionFailure:
    case CloudErrorCode::ServerRejectedRequest:
    case CloudErrorCode::InternalError:
        return true;
    // Codes such as UnknownItem, ZoneNotFound or ServerRecordChanged concern one record or one
    // zone, so the other items of the request can still succeed.
    default:
        return false;
    }
}

} // namespace

// --- Dates ---------------------------------------------------------------------------------------

HybridClock::HybridClock(std::function<qint64()> wallMs)
    : m_wallMs(wallMs ? std::move(wallMs) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

// Gives strictly increasing times, even when the wall clock stands still, runs backwards or lags
// behind a date seen on the server. With a latest value of 1000, a wall time of 990 gives 1001,
// and a wall time of 1005 gives 1005.
qint64 HybridClock::now()
{
    const qint64 wall = m_wallMs();
    qint64 latest = m_latest.load();
    qint64 next = 0;
    do {
        // A failed exchange reloads `latest` with what another thread stored, so the next value
        // has to be worked out again inside the loop. Computed once before it, two threads could
        // be given the same time.
        next = std::max(wall, latest + 1);
    } while (!m_latest.compare_exchange_weak(latest, next));
    return next;
}

// Raises the clock to a time seen elsewhere and never lowers it. After observe(5000) with the wall
// clock at 4000, now() returns 5001, so what is stamped next sorts after the record that was read.
void HybridClock::observe(qint64 ms)
{
    qint64 latest = m_latest.load();
    // The loop ends as soon as the stored value is at least `ms`, whether this thread or another
    // one put it there.
    while (ms > latest && !m_latest.compare_exchange_weak(latest, ms)) {
    }
}

// --- Session -------------------------------------------------------------------------------------

// One signed-in account: its network thread and client, its connection and its change watcher.
class CouchCloudStore::Session
{
public:
    // Only the network side is set up here. The watcher stays null until openSession() adds one,
    // which it does just for a session with an account.
    Session(const CouchAccount &account, const Options &options)
        : http(new HttpClient)
    {
        thread.setObjectName(QStringLiteral("velto-cloud-server"));
        // The client moves before the thread starts, so its events are handled on that thread from
        // the first one on. Its deletion is tied to the thread's end, because an object living on
        // another thread must not be deleted directly from here.
        http->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, http, &QObject::deleteLater);
        thread.start();
        connection = std::make_unique<CouchConnection>(account, options.requestTimeout, http);
    }
    ~Session()
    {
        // The order matters. Shutting the connection down ends the watcher's waiting requests,
        // without which joining its threads could take a whole long poll. The watcher refers to
        // the connection, so it goes first, and the network thread stops last because both depend
        // on it.
        connection->shutdown();
        watcher.reset();
        connection.reset();
        thread.quit();
        thread.wait();
    }

    // A session object exists even when nobody is signed in. Operations test this before they ask
    // the server anything and answer NotAuthenticated when it is false.
    bool hasAccount() const
    {
        return connection->account().serverUrl.isValid() && !connection->account().userName.isEmpty();
    }
    const QString &userName() const { return connection->account().userName; }
    // Empty when the zone's name cannot be turned into a database name. Callers have to test for
    // that before they dereference the result, and report it as InvalidArguments.
    std::optional<QString> database(const CloudZoneID &zone) const
    {
        return CouchNames::databaseName(userName(), zone.zoneName);
    }

    QThread thread;
    HttpClient *http; // deleted on its thread when the thread finishes
    std::unique_ptr<CouchConnection> connection;
    // Null for a session without an account. It calls back into the session and the store, so it
    // must not outlive either of them.
    std::unique_ptr<CouchChangeWatcher> watcher;
};

// --- Store ---------------------------------------------------------------------------------------

CouchCloudStore::CouchCloudStore(CouchAccount account, NotificationCenter *center, Options options)
    : m_center(center ? center : &NotificationCenter::defaultCenter())
    , m_options(options)
    , m_clientID(Uuid::randomString())
    , m_clock(options.wallClockMs)
{
    // A callback that waits for another operation's result holds its worker meanwhile.
    m_pool.setMaxThreadCount(16);
    // This comes last because the watcher's threads start inside it and may use the client
    // identifier, the options and the notification center at once.
    m_session = openSession(account);
}

CouchCloudStore::~CouchCloudStore()
{
    std::shared_ptr<Session> session;
    {
        // The lock covers only the move. Operations that already run hold shared pointers of their
        // own, so their session stays alive until they return.
        QMutexLocker lock(&m_mutex);
        session = std::move(m_session);
    }
    if (session)
        session->connection->shutdown(); // operations under way fail at once
    // Workers use this object's members, so none may be left when the destructor goes on to
    // destroy them. The shutdown before keeps this wait from lasting as long as the requests'
    // timeouts.
    m_pool.waitForDone();
    // The workers have let go of their references by now, so this one ends the session and joins
    // the watcher's threads. That has to happen while the store still exists, because the
    // watcher's callback uses it.
    session.reset();
}

// Makes a session for any account, including an empty one, so that operations can rely on having a
// session to ask. Only one with a server address and a user name is watched for changes.
std::shared_ptr<CouchCloudStore::Session> CouchCloudStore::openSession(const CouchAccount &account)
{
    auto session = std::make_shared<Session>(account, m_options);
    if (session->hasAccount()) {
        CouchChangeWatcher::Options watch;
        watch.longPollTimeout = m_options.longPollTimeout;
        watch.listInterval = m_options.zoneListInterval;
        watch.maxRetryDelay = m_options.maxRetryDelay;
        // A shared pointer in the callback would form a circle, with the session owning the
        // watcher, the watcher the callback and the callback the session, and none of them would
        // ever be freed.
        Session *raw = session.get(); // the watcher stops before its session goes
        // The watcher's threads start in its constructor, so the callback may run before this
        // assignment is done. postPushes() therefore has to get by with the connection and must
        // not touch `watcher`.
        session->watcher = std::make_unique<CouchChangeWatcher>(*session->connection, m_clientID, watch,
                                                                [this, raw] { postPushes(*raw); });
    }
    return session;
}

// Hands out a reference of the caller's own, taken under the lock. An operation calls this once
// and keeps the result to its end, so a change of account halfway cannot mix two servers in one
// operation.
std::shared_ptr<CouchCloudStore::Session> CouchCloudStore::session() const
{
    QMutexLocker lock(&m_mutex);
    return m_session;
}

CouchAccount CouchCloudStore::account() const
{
    const std::shared_ptr<Session> current = session();
    return current ? current->connection->account() : CouchAccount();
}

// Swaps the whole session instead of changing the old one. Operations under way stay with the old
// account and fail when its connection shuts down, while those that fetch their session after the
// swap use the new account.
void CouchCloudStore::setAccount(CouchAccount account)
{
    // Opened before the lock is taken, since this starts threads. The mutex is then held only for
    // the exchange of two pointers, and session() hardly ever has to wait.
    std::shared_ptr<Session> next = openSession(account);
    std::shared_ptr<Session> previous;
    {
        QMutexLocker lock(&m_mutex);
        previous = std::exchange(m_session, std::move(next));
    }
    // This refers into the old session, so the comparison has to be finished before that session
    // is released below.
    const CouchAccount &before = previous->connection->account();
    // Only the address and the user name decide about the notification. An account that differs in
    // anything else still gets a new session, but observers are not told of an account change.
    const bool changed = before.serverUrl != account.serverUrl || before.userName != account.userName;
    // Ends the old session's requests, including the watcher's long polls. If no operation holds
    // that session any more, the reset below destroys it right here, and this call waits for its
    // threads to finish.
    previous->connection->shutdown();
    // The last operation of the old session lets it go, on its worker.
    previous.reset();
    // Posted from a pool worker, by which time the new session is in place, so an observer that
    // asks for account() sees the new one.
    if (changed)
        runAsync([this] { m_center->post(kAccountChangedNotification, this); });
}

// Must not be called from a completion or another callback: that code occupies a pool worker, and
// the wait would include itself.
void CouchCloudStore::waitForOperations()
{
    m_pool.waitForDone();
}

void CouchCloudStore::runAsync(std::function<void()> work)
{
    // The pool has several workers, so operations started one after another may overlap and finish
    // in any order. A caller that needs one to follow another starts it from the first one's
    // completion.
    m_pool.start(std::move(work));
}

// Runs on a thread of the watcher and asks the server for the user's subscriptions each time, so
// those saved by another client count as well. Every subscription gets its push whichever zone
// changed, and if the listing fails nothing is posted for this change.
void CouchCloudStore::postPushes(Session &session)
{
    const std::optional<QString> database = CouchNames::subscriptionsDatabaseName(session.userName());
    if (!database)
        return;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("include_docs"), QStringLiteral("true"));
    const CouchResult listed = session.connection->request("GET", {*database, QStringLiteral("_all_docs")}, query);
    if (!listed.ok())
        return;
    for (const QJsonValue &row : listed.json.object().value(QLatin1String("rows")).toArray()) {
        const QString id = row.toObject().value(QLatin1String("id")).toString();
        // Subscription documents are named "s:" followed by the identifier, so "s:abc" is posted
        // as "abc". The size test leaves out a document named just "s:", which would give an empty
        // identifier.
        if (id.startsWith(QLatin1String("s:")) && id.size() > 2)
            m_center->post(kPushNotification, this, {{kPushSubscriptionIDKey, id.mid(2)}});
    }
}

// --- Account -------------------------------------------------------------------------------------

void CouchCloudStore::fetchAccountStatus(std::function<void(CloudAccountStatus, const CloudError &)> completion)
{
    runAsync([this, completion = std::move(completion)] {
        const std::shared_ptr<Session> current = session();
        if (!current->hasAccount()) {
            completion(CloudAccountStatus::NoAccount, notAuthenticated());
            return;
        }
        const auto [status, error] = current->connection->accountStatus();
        completion(status, error);
    });
}

void CouchCloudStore::fetchUserRecordID(
    std::function<void(const std::optional<CloudRecordID> &, const CloudError &)> completion)
{
    runAsync([this, completion = std::move(completion)] {
        const std::shared_ptr<Session> current = session();
        if (!current->hasAccount()) {
            completion(std::nullopt, notAuthenticated());
            return;
        }
        // The user name is known locally, but it is returned only once the server has confirmed
        // the account.
        const auto [status, error] = current->connection->accountStatus();
        if (status != CloudAccountStatus::Available) {
            // A status other than Available may come without an error. NotAuthenticated stands in
            // then, so the caller never gets an empty identifier together with an empty error.
            completion(std::nullopt, error ? error : notAuthenticated());
            return;
        }
        completion(CloudRecordID{current->userName(), CloudZoneID{QStringLiteral("_defaultZone")}}, {});
    });
}

// --- Zones ---------------------------------------------------------------------------------------

namespace {

// The zone's marker and the view of DeleteSelf references, written once (a 409 means another
// client wrote them first).
std::optional<CouchFailure> prepareZone(const CouchConnection &couch, const QString &database, const QString &clientID)
{
    // Sent without a revision, so the server refuses it when a marker exists and the first one
    // written stays. The random incarnation becomes part of every change token of the zone, and a
    // zone deleted and made again gets a new one, which is how old tokens are recognised.
    const CouchResult marker = couch.request(
        "PUT", {database, CouchNames::kZoneMarkerID}, {},
        QJsonDocument(QJsonObject{{"incarnation", Uuid::randomString()}, {CouchDocument::kWriterKey, clientID}}));
    if (marker.failure && marker.failure->error.code() != CloudErrorCode::ServerRecordChanged)
        return marker.failure;
    // Emits one row per entry of a document's `dels`, so a document with two entries appears under
    // two keys. Looking up one key then finds the documents that refer to it without reading the
    // whole zone.
    const QString map = QStringLiteral(
        "function (doc) { if (doc.dels && !doc._deleted) { for (var i = 0; i < doc.dels.length; i++) "
        "{ emit(doc.dels[i], null); } } }");
    const QJsonObject views{{CouchNames::kReferrersView, QJsonObject{{"map", map}}}};
    // Also written without a revision: a design document that is already there is kept, even if
    // its views differ from these.
    const CouchResult design = couch.request("PUT", {database, QStringLiteral("_design"), CouchNames::kDesignID}, {},
                                             QJsonDocument(QJsonObject{{"views", views}, {CouchDocument::kWriterKey, clientID}}));
    if (design.failure && design.failure->error.code() != CloudErrorCode::ServerRecordChanged)
        return design.failure;
    return std::nullopt;
}

// The zone's incarnation, from its marker (written now when another client made the database
// but has not written the marker yet).
std::variant<QString, CouchFailure> zoneIncarnation(const CouchConnection &couch, const QString &database,
                                                    const QString &clientID)
{
    // The first round may find no marker and write one, and the second reads it back. Reading
    // again matters because another client may have written its marker in between, and then that
    // client's incarnation is the one that counts.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CouchResult marker = couch.request("GET", {database, CouchNames::kZoneMarkerID}, {}, std::nullopt,
                                                 CouchFailure::Subject::Document);
        if (marker.ok()) {
            const QString incarnation = marker.json.object().value(QLatin1String("incarnation")).toString();
            if (incarnation.isEmpty())
                return CouchFailure::malformedAnswer(QStringLiteral("the zone marker has no incarnation"));
            return incarnation;
        }
        // Only a missing document leads on to writing a marker. With any other failure it is
        // unknown whether one exists, so the failure goes back to the caller.
        if (marker.failure->error.code() != CloudErrorCode::UnknownItem)
            return *marker.failure;
        // The document is missing: is the database?
        const CouchResult info = couch.request("GET", {database}, {}, std::nullopt, CouchFailure::Subject::Database);
        // A deleted zone has to be reported as missing here. Going straight on to prepareZone()
        // would confuse a missing database with a missing marker.
        if (info.failure)
            return *info.failure;
        if (std::optional<CouchFailure> failure = prepareZone(couch, database, clientID))
            return *failure;
    }
    return CouchFailure::malformedAnswer(QStringLiteral("the zone marker cannot be read"));
}

} // namespace

void CouchCloudStore::fetchAllZones(std::function<void(const QList<CloudZoneID> &, const CloudError &)> completion)
{
    runAsync([this, completion = std::move(completion)] {
        const std::shared_ptr<Session> current = session();
        if (!current->hasAccount()) {
            completion({}, notAuthenticated());
            return;
        }
        const CouchResult listed = current->connection->request("GET", {QStringLiteral("_all_dbs")});
        if (listed.failure) {
            completion({}, listed.failure->error);
            return;
        }
        if (!listed.json.isArray()) {
            completion({}, CouchFailure::malformedAnswer(QStringLiteral("the database list is no list")).error);
            return;
        }
        QList<CloudZoneID> zones;
        // The server lists databases of every kind. Those whose names do not decode to a zone of
        // this user, such as other users' databases, are passed over without an error.
        for (const QJsonValue &name : listed.json.array())
            if (const std::optional<QString> zone = CouchNames::zoneName(current->userName(), name.toString()))
                zones.append(CloudZoneID{*zone});
        completion(zones, {});
    });
}

void CouchCloudStore::modifyZones(
    const QList<CloudZoneID> &zonesToSave, const QList<CloudZoneID> &zonesToDelete,
    std::function<void(const QList<CloudZoneID> &, const QList<CloudZoneID> &, const CloudError &)> completion)
{
    runAsync([this, zonesToSave, zonesToDelete, completion = std::move(completion)] {
        const std::shared_ptr<Session> current = session();
        if (!current->hasAccount()) {
            completion({}, {}, notAuthenticated());
            return;
        }
        QStringList made;
        QStringList deleted;
        // All names are turned into database names before the first request, so one invalid name
        // ends the operation with nothing changed on the server.
        for (const CloudZoneID &zone : zonesToSave + zonesToDelete) {
            const std::optional<QString> database = current->database(zone);
            if (!database) {
                completion({}, {}, invalidZoneName());
                return;
            }
            (zonesToSave.contains(zone) ? made : deleted).append(*database);
        }
        const CouchConnection &couch = *current->connection;
        // Has to come before the first request. The watcher's lister may run at any moment, and
        // would take a database it does not know yet for one made by another client.
        if (current->watcher)
            current->watcher->beginOwnZones(made + deleted);
        // The watcher hears of the end however the request ends.
        struct EndOwnZones
        {
            CouchChangeWatcher *watcher;
            const QStringList &made;
            const QStringList &deleted;
            // Runs on every way out of the operation, early returns included, and after the
            // completion has returned. The two lists are held by reference and are declared before
            // this object, so they still exist here, and `current` keeps the watcher alive.
            ~EndOwnZones()
            {
                if (watcher)
                    watcher->endOwnZones(made, deleted);
            }
        } endOwnZones{current->watcher.get(), made, deleted};
        // The databases are handled one after another and nothing is rolled back. An error ends
        // the operation with empty lists, although databases made before it stay on the server,
        // and repeating the request is harmless because existing ones are accepted.
        for (const QString &database : std::as_const(made)) {
            const CouchResult created = couch.request("PUT", {database}, {}, std::nullopt, CouchFailure::Subject::Database);
            // 412: the database is there already, and is kept as it is.
            if (created.failure && created.response.status != 412) {
                completion({}, {}, created.failure->error);
                return;
            }
            // Called for a database that already existed too, since whoever made it may have
            // stopped before writing the marker or the view.
            if (std::optional<CouchFailure> failure = prepareZone(couch, database, m_clientID)) {
                completion({}, {}, failure->error);
                return;
            }
        }
        for (const QString &database : std::as_const(deleted)) {
            const CouchResult removed =
                couch.request("DELETE", {database}, {}, std::nullopt, CouchFailure::Subject::Database);
            // A database that is already gone is what the caller asked for, so it counts as
            // deleted.
            if (removed.failure && removed.failure->error.code() != CloudErrorCode::ZoneNotFound) {
                completion({}, {}, removed.failure->error);
                return;
            }
        }
        completion(zonesToSave, zonesToDelete, {});
    });
}

// --- Records: delivery ---------------------------------------------------------------------------

namespace {

// The client's form of a record document, its assets downloaded (and their digests checked)
// into `files`; `keys` limits the fields.
// A document whose attachment no longer belongs to the revision that named it: another client
// wrote a newer revision meanwhile.
struct Superseded
{
};

// Attachments small enough to come inline, many documents to a request: a fetch then costs one
// round trip per group instead of one per attachment, which on a busy machine or a slow link is
// most of its time. Larger ones are downloaded alone.
constexpr qint64 kInlineAttachmentBytes = 512 * 1024;
// Counted from the attachments' own lengths. They travel as base64, which adds a third, so a full
// group of 8 MiB makes an answer of nearly 11 MiB.
constexpr qint64 kInlineGroupBytes = 8 * 1024 * 1024;

// These documents again, at the revisions they name, with the data of their attachments inline
// (a document whose attachments are large, or that the server no longer has at that revision, is
// left out: its attachments are downloaded one by one as before), by document identifier.
QHash<QString, QJsonObject> withInlineAttachments(const CouchConnection &couch, const QString &database,
                                                  const QList<QJsonObject> &documents)
{
    QHash<QString, QJsonObject> found;
    QHash<QString, QString> revisions;
    // Starts with one empty group so that last() is valid from the first document on. If no
    // document qualifies, that group stays empty and is skipped when the requests are sent.
    QList<QJsonArray> groups{QJsonArray()};
    qint64 groupBytes = 0;
    for (const QJsonObject &document : documents) {
        const QJsonObject attachments = document.value(QLatin1String("_attachments")).toObject();
        if (attachments.isEmpty())
            continue;
        qint64 bytes = 0;
        bool small = true;
        for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
            // A missing length reads as -1 and fails the test, so a document whose size is unknown
            // is left to the single downloads. One attachment that is too large excludes the whole
            // document.
            const qint64 length = it.value().toObject().value(QLatin1String("length")).toInteger(-1);
            small = small && length >= 0 && length <= kInlineAttachmentBytes;
            bytes += length;
        }
        if (!small)
            continue;
        // Closes a group before it would grow past the limit: with 8000 KiB collected, a document
        // of 300 KiB opens a new group, as 8300 is more than 8192. A document that is over the
        // limit by itself still goes into an empty group, so no group is left empty by this.
        if (groupBytes + bytes > kInlineGroupBytes && !groups.last().isEmpty()) {
            groups.append(QJsonArray());
            groupBytes = 0;
        }
        groups.last().append(QJsonObject{{QStringLiteral("id"), document.value(QLatin1String("_id"))},
                                         {QStringLiteral("rev"), document.value(QLatin1String("_rev"))}});
        revisions.insert(document.value(QLatin1String("_id")).toString(), document.value(QLatin1String("_rev")).toString());
        groupBytes += bytes;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("attachments"), QStringLiteral("true"));
    for (const QJsonArray &group : std::as_const(groups)) {
        if (group.isEmpty())
            continue;
        const CouchResult result = couch.request("POST", {database, QStringLiteral("_bulk_get")}, query,
                                                 QJsonDocument(QJsonObject{{QStringLiteral("docs"), group}}),
                                                 CouchFailure::Subject::Database);
        if (result.failure)
            continue; // a server without this request, or a failure the downloads one by one meet again
        for (const QJsonValue &entry : result.json.object().value(QLatin1String("results")).toArray()) {
            for (const QJsonValue &answer : entry.toObject().value(QLatin1String("docs")).toArray()) {
                // An entry the server could not supply has no "ok" object. Its identifier then
                // reads as empty and the test below drops it.
                const QJsonObject document = answer.toObject().value(QLatin1String("ok")).toObject();
                const QString id = document.value(QLatin1String("_id")).toString();
                // Only the revision that was asked for is taken. The caller puts this document in
                // place of the one it holds, so another revision would change the record's content
                // unnoticed.
                if (!id.isEmpty() && document.value(QLatin1String("_rev")).toString() == revisions.value(id))
                    found.insert(id, document);
            }
        }
    }
    return found;
}

// The record of one revision of a document, its assets downloaded at that revision and checked
// against the digests the revision recorded.
std::variant<CloudRecord, CloudError, Superseded> deliverRevision(const CouchConnection &couch, const QString &database,
                                                                  const QJsonObject &document, const CloudZoneID &zoneID,
                                                                  const std::optional<QStringList> &keys,
                                                                  DeliveredAssets &files)
{
    std::variant<CouchDocument::Parsed, CouchFailure> parsedOrFailure = CouchDocument::parse(document);
    if (const CouchFailure *failure = std::get_if<CouchFailure>(&parsedOrFailure))
        return failure->error;
    CouchDocument::Parsed &parsed = std::get<CouchDocument::Parsed>(parsedOrFailure);
    QVariantMap values;
    for (auto it = parsed.values.cbegin(); it != parsed.values.cend(); ++it) {
        // Skipped before the file is looked at, so an asset in a field the caller did not ask for
        // costs no download.
        if (keys && !keys->contains(it.key()))
            continue;
        QVariant value = it.value();
        if (holdsAsset(value)) {
            // In a parsed document an asset's `filePath` holds the name of its attachment, not a
            // path on this machine. It is replaced further down by the path of the file written
            // here.
            const QString attachment = value.value<CloudAsset>().filePath;
            const QJsonValue inlineData = parsed.attachments.value(attachment).toObject().value(QLatin1String("data"));
            QByteArray bytes;
            // Data is there only when the document came through withInlineAttachments(). Without
            // it the attachment is requested by itself.
            if (inlineData.isString()) {
                bytes = QByteArray::fromBase64(inlineData.toString().toLatin1());
            } else {
                QUrlQuery atRevision;
                // Names the revision the document was read at. Without it the server would send
                // the newest revision's file, which may not belong to the values being delivered.
                atRevision.addQueryItem(QStringLiteral("rev"), parsed.changeTag);
                const CouchResult downloaded =
                    couch.send("GET", {database, document.value(QLatin1String("_id")).toString(), attachment},
                               atRevision, HttpBody(), CouchFailure::Subject::Document);
                if (downloaded.failure) {
                    // The revision is gone (a newer one replaced it and the server dropped its files).
                    if (downloaded.failure->error.code() == CloudErrorCode::UnknownItem)
                        return Superseded{};
                    return downloaded.failure->error;
                }
                bytes = downloaded.response.body;
            }
            const QString stubDigest =
                parsed.attachments.value(attachment).toObject().value(QLatin1String("digest")).toString();
            // The server gives an MD5 digest as "md5-" followed by base64, hence the four
            // characters cut off. With a digest of another kind this check passes, and the SHA-256
            // recorded in the document decides alone.
            const bool md5Matches = !stubDigest.startsWith(QLatin1String("md5-"))
                                    || stubDigest.mid(4).toLatin1() == Digest::md5(bytes).toBase64();
            // An attachment without a recorded SHA-256 compares against an empty text and so fails
            // as well. No file is written for bytes that fail either check.
            if (!md5Matches || Digest::sha256(bytes).toHex() != parsed.sha256.value(attachment).toLatin1())
                return Superseded{}; // the caller tells a newer revision from damage
            const std::optional<QString> path = files.write(bytes);
            if (!path)
                return CloudError(CloudErrorCode::InternalError,
                                  QStringLiteral("The file of field \"%1\" of record %2 cannot be written.")
                                      .arg(it.key(), parsed.recordName));
            value = QVariant::fromValue(CloudAsset{*path});
        } else if (holdsReference(value)) {
            // A reference is given the zone the document was read from. This loses nothing,
            // because modifyRecords() refuses references that lead to another zone.
            CloudReference reference = value.value<CloudReference>();
            reference.recordID.zoneID = zoneID;
            value = QVariant::fromValue(reference);
        }
        values.insert(it.key(), value);
    }
    return CloudRecord::fromServer(parsed.recordType, CloudRecordID{parsed.recordName, zoneID}, std::move(values),
                                   parsed.changeTag, QDateTime::fromMSecsSinceEpoch(parsed.modifiedMs, Qt::UTC));
}

// The record of a document as a listing or the change feed gave it. When another client writes a
// newer revision while the files are downloaded, the document is read again and the newer
// revision delivered; when the document was deleted meanwhile, nothing (its deletion follows in
// the change feed). Files that do not match the digests of the revision that is still current
// arrived damaged.
std::variant<CloudRecord, CloudError, std::monostate> deliverRecord(const CouchConnection &couch,
                                                                    const QString &database, QJsonObject document,
                                                                    const CloudZoneID &zoneID,
                                                                    const std::optional<QStringList> &keys,
                                                                    DeliveredAssets &files, HybridClock &clock)
{
    // Bounds the rereading, so a record that another client rewrites all the time cannot hold a
    // worker forever. After the fourth superseded revision the caller gets ServerRecordChanged.
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::variant<CloudRecord, CloudError, Superseded> delivered =
            deliverRevision(couch, database, document, zoneID, keys, files);
        if (CloudRecord *record = std::get_if<CloudRecord>(&delivered)) {
            // A change this client makes later is thereby stamped after the record it has just
            // seen, even if the other client's clock runs ahead.
            clock.observe(record->modificationDate().toMSecsSinceEpoch());
            return std::move(*record);
        }
        if (CloudError *error = std::get_if<CloudError>(&delivered))
            return std::move(*error);
        const QString documentID = document.value(QLatin1String("_id")).toString();
        const QString revision = document.value(QLatin1String("_rev")).toString();
        const CouchLoadedDocuments current = CouchDocument::load(couch, database, {documentID});
        if (current.failure)
            return current.failure->error;
        if (!current.live.contains(documentID))
            return std::monostate{};
        document = current.live.value(documentID);
        // The revision tells the two causes of a mismatch apart. If "3-a" failed and the server
        // now has "4-b", the newer one is tried next. If it still has "3-a", nobody replaced the
        // file, so the bytes themselves are wrong.
        if (document.value(QLatin1String("_rev")).toString() == revision) {
            const std::optional<QString> name = CouchNames::recordName(documentID);
            return CloudError(CloudErrorCode::ServerRejectedRequest,
                              QStringLiteral("A file of record %1 arrived damaged.").arg(name.value_or(documentID)));
        }
    }
    // Rewritten again and again while it was read: the next fetch asks again.
    return CloudError(CloudErrorCode::ServerRecordChanged,
                      QStringLiteral("A record kept changing on the server while it was read."));
}

} // namespace

void CouchCloudStore::fetchRecords(FetchRecordsRequest request)
{
    runAsync([this, request = std::move(request)] {
        const std::shared_ptr<Session> current = session();
        if (!current->hasAccount()) {
            if (request.completion)
                request.completion({}, notAuthenticated());
            return;
        }
        const CouchConnection &couch = *current->connection;
        // Collects the identifiers by zone so that each zone is loaded with one call. Invalid ones
        // are left out here, before documentID() is dereferenced, and get their own error in the
        // loop over the request below.
        QHash<CloudZoneID, QStringList> idsByZone;
        for (const CloudRecordID &id : request.recordIDs)
            if (id.isValid() && current->database(id.zoneID))
                idsByZone[id.zoneID].append(*CouchNames::documentID(id.recordName));
        QHash<CloudZoneID, CouchLoadedDocuments> loaded;
        for (auto it = idsByZone.cbegin(); it != idsByZone.cend(); ++it) {
            CouchLoadedDocuments documents = CouchDocument::load(couch, *current->database(it.key()), it.value());
            // A request that cannot be answered at all ends with its error.
            if (documents.failure && isRequestError(documents.failure->error)) {
                if (request.completion)
                    request.completion({}, documents.failure->error);
                return;
            }
            // A failure that concerns just this zone, for instance that it does not exist, is kept
            // with the result. Each record asked for in the zone then reports it, while the
            // records of other zones are delivered.
            loaded.insert(it.key(), std::move(documents));
        }
        QHash<CloudZoneID, QHash<QString, QJsonObject>> inlined;
        // The bulk request brings all attachments of a document. When the caller limits the
        // fields, the files are fetched singly instead, so that unwanted ones are not transferred.
        if (!request.desiredKeys)
            for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
                if (!it->failure)
                    inlined.insert(it.key(), withInlineAttachments(couch, *current->database(it.key()), it->live.values()));
        // Declared outside the loop because the files must exist until the final completion has
        // returned, not just during each record's own callback.
        DeliveredAssets files(m_incoming.path());
        QHash<CloudRecordID, CloudRecord> found;
        QHash<QString, CloudError> itemErrors;
        // Goes by the request, not by what was loaded, so every identifier gets an answer, in the
        // order it was asked for. One that is listed twice is reported twice but appears once in
        // `found`.
        for (const CloudRecordID &id : request.recordIDs) {
            std::optional<CloudRecord> record;
            CloudError error;
            if (!id.isValid() || !current->database(id.zoneID)) {
                error = CloudError(CloudErrorCode::InvalidArguments);
            } else {
                const CouchLoadedDocuments &documents = loaded[id.zoneID];
                const QString documentID = *CouchNames::documentID(id.recordName);
                if (documents.failure) {
                    error = documents.failure->error;
                } else if (!documents.live.contains(documentID)) {
                    error = CloudError(CloudErrorCode::UnknownItem,
                                       QStringLiteral("Record %1 does not exist.").arg(id.recordName));
                } else {
                    // Takes the copy with inline files if there is one, and otherwise the document
                    // as it was loaded, whose files are then downloaded one by one.
                    const QJsonObject document = inlined.value(id.zoneID).value(documentID, documents.live.value(documentID));
                    // Neither a record nor an error means that the document was deleted after it
                    // was loaded. The caller then gets the same UnknownItem as for a record that
                    // was missing from the start.
                    std::variant<CloudRecord, CloudError, std::monostate> delivered =
                        deliverRecord(couch, *current->database(id.zoneID), document, id.zoneID, request.desiredKeys,
                                      files, m_clock);
                    if (CloudRecord *made = std::get_if<CloudRecord>(&delivered))
                        record = std::move(*made);
                    else if (CloudError *failed = std::get_if<CloudError>(&delivered))
                        error = *failed;
                    else
                        error = CloudError(CloudErrorCode::UnknownItem,
                                           QStringLiteral("Record %1 does not exist.").arg(id.recordName));
                }
            }
            if (error)
                itemErrors.insert(id.key(), error);
            else
                found.insert(id, *record);
            if (request.perRecord)
                request.perRecord(id, error ? std::nullopt : record, error);
        }
        if (request.completion)
            request.completion(found, CloudError::partial(itemErrors));
    });
}

// --- Records: modification -----------------------------------------------------------------------

void CouchCloudStore::modifyRecords(ModifyRecordsRequest request)
{
    runAsync([this, request = std::move(request)] {
        auto refuse = [&request](const CloudError &error) {
            if (request.completion)
                request.completion({}, {}, error);
        };
        const std::shared_ptr<Session> current = session();
        if (!current->hasAccount()) {
            refuse(notAuthenticated());
            return;
        }
        if (std::optional<CloudError> invalid = RecordsModification::invalidRequest(request)) {
            refuse(*invalid);
            return;
        }

        // These four lists run parallel to the request, one slot per save or deletion. The batches
        // get them by reference and fill in the slots at their own indexes, so the results can be
        // reported in request order afterwards.
        QList<CloudError> saveErrors(request.recordsToSave.size());
        QList<CloudError> deleteErrors(request.recordIDsToDelete.size());
        QList<std::optional<CloudRecord>> saved(request.recordsToSave.size());
        QList<bool> deleted(request.recordIDsToDelete.size(), false);
        // A list, because its elements stay where they are as it grows. The pointers in `batchOf`
        // would dangle if the batches were kept in a container that moves them.
        std::list<CouchZoneBatch> batches;
        QHash<CloudZoneID, CouchZoneBatch *> batchOf;
        // Finds or makes the batch of a zone. A zone with an unusable name gets one too, with an
        // empty database name, so that its items are gathered and fail together.
        auto batchFor = [&](const CloudZoneID &zone) -> CouchZoneBatch * {
            if (CouchZoneBatch *batch = batchOf.value(zone))
                return batch;
            const std::optional<QString> database = current->database(zone);
            batches.emplace_back(*current->connection, database.value_or(QString()), m_clientID, request, saveErrors,
                                 deleteErrors, saved, deleted);
            batchOf.insert(zone, &batches.back());
            return &batches.back();
        };
        for (int i = 0; i < request.recordsToSave.size(); ++i) {
            const CloudRecord &record = request.recordsToSave[i];
            CouchZoneBatch *batch = batchFor(record.recordID().zoneID);
            // Added before the checks, so that a save refused below still belongs to its zone and
            // makes the zone's other items fail with it.
            batch->saves.append(i);
            if (!current->database(record.recordID().zoneID)) {
                saveErrors[i] = invalidZoneName();
                continue;
            }
            // The values as they will be sent: references within the zone, files readable.
            for (const QString &key : record.changedKeys()) {
                const QVariant value = record.value(key);
                if (holdsAsset(value)) {
                    QFile file(value.value<CloudAsset>().filePath);
                    if (!file.open(QIODevice::ReadOnly)) {
                        saveErrors[i] = CloudError(CloudErrorCode::AssetFileNotFound,
                                                   QStringLiteral("The file of field \"%1\" of record %2 cannot be read.")
                                                       .arg(key, record.recordID().recordName));
                        break;
                    }
                    // The file is read completely now, before anything is sent. An unreadable file
                    // therefore shows up before the first write, and a later change to the file
                    // does not affect this save.
                    batch->assetBytes[i].insert(key, file.readAll());
                } else if (holdsReference(value)) {
                    const CloudReference reference = value.value<CloudReference>();
                    // A reference is stored without its zone and gets the reader's zone on
                    // delivery, so one that leads to another zone would come back pointing to the
                    // wrong record.
                    if (reference.recordID.recordName.isEmpty() || !(reference.recordID.zoneID == record.recordID().zoneID)) {
                        saveErrors[i] = CloudError(CloudErrorCode::InvalidArguments,
                                                   QStringLiteral("Field \"%1\" of record %2 refers to a record of another zone.")
                                                       .arg(key, record.recordID().recordName));
                        break;
                    }
                }
            }
        }
        for (int i = 0; i < request.recordIDsToDelete.size(); ++i) {
            const CloudRecordID &id = request.recordIDsToDelete[i];
            batchFor(id.zoneID)->deletes.append(i);
            if (!current->database(id.zoneID))
                deleteErrors[i] = invalidZoneName();
        }

        // Taken once, so that all zones of the request are given the same time.
        const qint64 nowMs = m_clock.now();
        // These two choose the overall error. If one zone was written and another could not be
        // reached, the caller gets a partial error that lists the failed items. If nothing was
        // written at all, it gets the network or server error itself.
        std::optional<CloudError> requestError;
        bool anyWritten = false;
        for (CouchZoneBatch &batch : batches) {
            std::optional<CloudError> stopped;
            if (batch.saves.isEmpty() && batch.deletes.isEmpty())
                continue;
            // InvalidArguments on a save, set by the checks above, keeps its whole zone from being
            // sent. The other zones' batches still run, since a request is all or nothing only
            // within a zone.
            bool invalidZone = false;
            for (int i : std::as_const(batch.saves))
                invalidZone = invalidZone || saveErrors[i].code() == CloudErrorCode::InvalidArguments;
            if (!invalidZone)
                stopped = batch.run(nowMs);
            if (stopped && isRequestError(*stopped))
                requestError = stopped;
            // Moves the clock past the dates the batch came across, so that the next modification
            // gets a later time.
            m_clock.observe(batch.latestDate());
            for (int i : std::as_const(batch.saves))
                anyWritten = anyWritten || saved[i].has_value();
            for (int i : std::as_const(batch.deletes))
                anyWritten = anyWritten || deleted[i];
        }
        // A zone whose changes all failed an invalid check fails its other items as a batch.
        for (CouchZoneBatch &batch : batches) {
            // Spreads a failure over its zone. If one of three saves has a conflict and the other
            // two have no error of their own, those two get BatchRequestFailed, which shows the
            // caller which item was the cause.
            bool failed = false;
            for (int i : std::as_const(batch.saves))
                failed = failed || saveErrors[i];
            for (int i : std::as_const(batch.deletes))
                failed = failed || deleteErrors[i];
            if (!failed)
                continue;
            for (int i : std::as_const(batch.saves))
                if (!saveErrors[i])
                    saveErrors[i] = CloudError(CloudErrorCode::BatchRequestFailed);
            for (int i : std::as_const(batch.deletes))
                if (!deleteErrors[i])
                    deleteErrors[i] = CloudError(CloudErrorCode::BatchRequestFailed);
        }

        QList<CloudRecord> savedRecords;
        QList<CloudRecordID> deletedIDs;
        QHash<QString, CloudError> itemErrors;
        for (int i = 0; i < request.recordsToSave.size(); ++i) {
            const CloudRecordID &id = request.recordsToSave[i].recordID();
            // The filled slot decides, not the error: an item the batch did write is reported as
            // saved even if the pass above gave it an error.
            if (saved[i])
                savedRecords.append(*saved[i]);
            else
                itemErrors.insert(id.key(), saveErrors[i]);
            if (request.perRecordSaved)
                request.perRecordSaved(id, saved[i], saved[i] ? CloudError() : saveErrors[i]);
        }
        for (int i = 0; i < request.recordIDsToDelete.size(); ++i) {
            if (deleted[i])
                deletedIDs.append(request.recordIDsToDelete[i]);
            else
                itemErrors.insert(request.recordIDsToDelete[i].key(), deleteErrors[i]);
        }
        // Nothing written because the server could not be reached: the request's own error.
        const CloudError overall = requestError && !anyWritten ? *requestError : CloudError::partial(itemErrors);
        if (request.completion)
            request.completion(savedRecords, deletedIDs, overall);
    });
}

// --- Queries -------------------------------------------------------------------------------------

void CouchCloudStore::query(QueryRequest request)
{
    runAsync([this, request = std::move(request)] {
        auto finish = [&request](const std::optional<CloudQueryCursor> &cursor, const CloudError &error) {
            if (request.completion)
                request.completion(cursor, error);
        };
        const std::shared_ptr<Session> current = session();
        if (!current->hasAccount()) {
            finish(std::nullopt, notAuthenticated());
            return;
        }
        // A cursor replaces the request's type, zone, predicate and keys altogether, so a
        // continued query cannot drift from the one that began it. Only the limit and the
        // callbacks are taken from the new request.
        CloudQueryCursor position = request.cursor.value_or(
            CloudQueryCursor{request.recordType, request.zoneID, request.predicate, request.desiredKeys, QString()});
        const std::optional<QString> database = current->database(position.zoneID);
        if (position.recordType.isEmpty() || !database
            || (position.predicate.kind == CloudQueryPredicate::Kind::FieldIn && position.predicate.key.isEmpty())) {
            finish(std::nullopt, CloudError(CloudErrorCode::InvalidArguments,
                                            QStringLiteral("A query needs a record type, a zone and a field name.")));
            return;
        }
        const CouchConnection &couch = *current->connection;

        // Records of the type, in identifier order, after the cursor's record.
        // (Every record's identifier starts with "r:", and only records have a type.)
        const QJsonObject range{{"$gt", position.afterRecordName.isEmpty()
                                            ? QStringLiteral("r:")
                                            : *CouchNames::documentID(position.afterRecordName)}};
        QJsonArray conditions{QJsonObject{{"type", position.recordType}}, QJsonObject{{"_id", range}}};
        bool matchesNothing = false;
        if (position.predicate.kind == CloudQueryPredicate::Kind::FieldIn) {
            // The candidates in their stored, encoded form, grouped by their type tag.
            QHash<QString, QJsonArray> byTag;
            for (const QVariant &candidate : std::as_const(position.predicate.values)) {
                const std::optional<QVariant> normalized = CloudRecord::normalizedValue(candidate);
                // A candidate that cannot be normalized, or that is an asset or a reference, can
                // match nothing and is dropped without an error.
                if (!normalized || holdsAsset(*normalized) || holdsReference(*normalized))
                    continue;
                // An encoded value is an object with its type tag as the key. Values with the same
                // tag share one "$in" list, and each tag becomes one alternative, since the tag is
                // part of the field's path.
                const QJsonObject encoded = CouchDocument::encodeValue(*normalized).toObject();
                for (auto it = encoded.constBegin(); it != encoded.constEnd(); ++it)
                    byTag[it.key()].append(it.value());
            }
            QString field = position.predicate.key;
            // A dot in a selector separates nested fields, so a field named a.b has to be written
            // a\.b. Backslashes are doubled first, otherwise the ones put before the dots would be
            // doubled as well.
            field.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('.'), QStringLiteral("\\."));
            QJsonArray alternatives;
            for (auto it = byTag.cbegin(); it != byTag.cend(); ++it)
                alternatives.append(QJsonObject{
                    {QStringLiteral("fields.") + field + QLatin1Char('.') + it.key(), QJsonObject{{"$in", it.value()}}}});
            matchesNothing = alternatives.isEmpty();
            conditions.append(QJsonObject{{"$or", alternatives}});
        } else if (position.predicate.kind == CloudQueryPredicate::Kind::RecordIDIn) {
            QJsonArray ids;
            // Identifiers from another zone cannot be in this database. They are ignored, and if
            // none remain the query is answered without a search.
            for (const CloudRecordID &id : std::as_const(position.predicate.recordIDs))
                if (id.zoneID == position.zoneID && id.isValid())
                    ids.append(*CouchNames::documentID(id.recordName));
            matchesNothing = ids.isEmpty();
            conditions.append(QJsonObject{{"_id", QJsonObject{{"$in", ids}}}});
        }
        if (matchesNothing) {
            // Still tell a missing zone apart.
            const CouchResult info = couch.request("GET", {*database}, {}, std::nullopt, CouchFailure::Subject::Database);
            finish(std::nullopt, info.failure ? info.failure->error : CloudError());
            return;
        }
        // Zero or a negative limit means that the caller set none, and the store's page size
        // applies.
        const int limit = request.resultsLimit > 0 ? request.resultsLimit : m_options.database.queryPageSize;
        // One document more than the limit is asked for. With a limit of 100, getting 101 back
        // proves that there is another page, and the extra document is dropped and found again
        // through the cursor. Sorting by identifier is what makes "after this record" a usable
        // position.
        const QJsonObject find{{"selector", QJsonObject{{"$and", conditions}}},
                               {"sort", QJsonArray{QJsonObject{{"_id", "asc"}}}},
                               {"limit", limit + 1}};
        const CouchResult found = couch.request("POST", {*database, QStringLiteral("_find")}, {}, QJsonDocument(find),
                                                CouchFailure::Subject::Database);
        if (found.failure) {
            finish(std::nullopt, found.failure->error);
            return;
        }
        const QJsonValue documents = found.json.object().value(QLatin1String("docs"));
        if (!documents.isArray()) {
            finish(std::nullopt, CouchFailure::malformedAnswer(QStringLiteral("a query answer has no documents")).error);
            return;
        }
        QJsonArray page = documents.toArray();
        const bool more = page.size() > limit;
        while (page.size() > limit)
            page.removeLast();
        DeliveredAssets files(m_incoming.path());
        QString lastName;
        for (const QJsonValue &document : std::as_const(page)) {
            std::variant<CloudRecord, CloudError, std::monostate> delivered =
                deliverRecord(couch, *database, document.toObject(), position.zoneID, position.desiredKeys, files, m_clock);
            if (const CloudError *error = std::get_if<CloudError>(&delivered)) {
                finish(std::nullopt, *error);
                return;
            }
            // The position still moves past a deleted record. If it did not, a page whose records
            // had all been deleted would give a cursor at its old place, and the query would read
            // the same stretch again.
            if (std::holds_alternative<std::monostate>(delivered)) {
                // Deleted while it was read.
                lastName = CouchNames::recordName(document.toObject().value(QLatin1String("_id")).toString()).value_or(lastName);
                continue;
            }
            const CloudRecord &record = std::get<CloudRecord>(delivered);
            // Delivery may return a newer revision than the one the selector matched, so the type
            // is checked once more before the caller sees the record.
            if (record.recordType() != position.recordType) {
                finish(std::nullopt, CouchFailure::malformedAnswer(QStringLiteral("a query matched another type")).error);
                return;
            }
            lastName = record.recordID().recordName;
            if (request.recordMatched)
                request.recordMatched(record);
        }
        if (!more) {
            finish(std::nullopt, {});
            return;
        }
        // The cursor is the whole query with its position moved on, so it can be continued without
        // the original request.
        position.afterRecordName = lastName;
        finish(position, {});
    });
}

// --- Zone changes --------------------------------------------------------------------------------

void CouchCloudStore::fetchZoneChanges(ZoneChangesRequest request)
{
    runAsync([this, request = std::move(request)] {
        const CloudZoneID zoneID = request.zoneID;
        auto finish = [&request](const std::optional<CloudChangeToken> &token, const CloudError &error) {
            request.finish(token, error);
        };
        const std::shared_ptr<Session> current = session();
        if (!current->hasAccount()) {
            finish(std::nullopt, notAuthenticated());
            return;
        }
        const std::optional<QString> database = current->database(zoneID);
        if (!database) {
            finish(std::nullopt, invalidZoneName());
            return;
        }
        const CouchConnection &couch = *current->connection;
        // Read before anything else because it tells whether the caller's token still belongs to
        // this database. It may also write a missing marker, without which no token could be
        // issued.
        std::variant<QString, CouchFailure> incarnation = zoneIncarnation(couch, *database, m_clientID);
        if (const CouchFailure *failure = std::get_if<CouchFailure>(&incarnation)) {
            finish(std::nullopt, failure->error);
            return;
        }
        const QString storeID = QStringLiteral("couch:") + std::get<QString>(incarnation);
        const std::optional<CloudChangeToken> &since = request.previousToken;
        // Feed positions mean something only within one database. If the zone was deleted and made
        // again, its name is the same but the incarnation in the store identifier differs, and the
        // caller has to fetch from the beginning.
        if (since && (since->storeID() != storeID || since->zoneName() != zoneID.zoneName || since->position().isEmpty())) {
            finish(std::nullopt, CloudError(CloudErrorCode::ChangeTokenExpired,
                                            QStringLiteral("The change token belongs to another store or zone, or the "
                                                           "zone was deleted and made again since.")));
            return;
        }

        struct Change
        {
            QString sequence;
            QJsonObject document;
            bool deleted = false;
        };
        // At least one, since a batch size of zero would deliver nothing and never get to the end.
        const int batchSize = std::max(1, m_options.database.changesBatchSize);
        // Position "0" is the start of the feed, so without a token all documents of the zone are
        // listed.
        QString cursor = since ? since->position() : QStringLiteral("0");
        QString lastSequence = cursor;
        QList<Change> queue;
        // A fetch from the beginning: the documents it has listed so far. One of them deleted
        // while the fetch runs shows up again further on as deleted, and that deletion is reported.
        QSet<QString> listed;
        bool exhausted = false;
        // Each round fills the queue beyond one batch if the feed allows, delivers one batch, and
        // then either finishes or hands out a checkpoint. What is left in the queue carries over
        // to the next round.
        for (;;) {
            // One change more than a batch tells whether another batch follows.
            while (!exhausted && queue.size() <= batchSize) {
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("since"), cursor);
                query.addQueryItem(QStringLiteral("include_docs"), QStringLiteral("true"));
                query.addQueryItem(QStringLiteral("limit"), QString::number(batchSize + 1));
                const CouchResult page =
                    couch.request("GET", {*database, QStringLiteral("_changes")}, query, std::nullopt,
                                  CouchFailure::Subject::Database);
                if (page.failure) {
                    // A position the server cannot read is a token it does not know.
                    const CloudError error = page.failure->error.code() == CloudErrorCode::InvalidArguments && since
                                                 ? CloudError(CloudErrorCode::ChangeTokenExpired, page.failure->error.message())
                                                 : page.failure->error;
                    finish(std::nullopt, error);
                    return;
                }
                const QJsonValue results = page.json.object().value(QLatin1String("results"));
                const QString last = CouchDocument::sequenceText(page.json.object().value(QLatin1String("last_seq")));
                if (!results.isArray() || last.isEmpty()) {
                    finish(std::nullopt, CouchFailure::malformedAnswer(QStringLiteral("a change feed page")).error);
                    return;
                }
                for (const QJsonValue &value : results.toArray()) {
                    const QJsonObject change = value.toObject();
                    const QString sequence = CouchDocument::sequenceText(change.value(QLatin1String("seq")));
                    if (sequence.isEmpty()) {
                        finish(std::nullopt, CouchFailure::malformedAnswer(QStringLiteral("a change without sequence")).error);
                        return;
                    }
                    cursor = sequence;
                    // The marker and the design document are in the feed too. They are not
                    // reported, but the position still moves past them.
                    if (!CouchNames::recordName(change.value(QLatin1String("id")).toString()))
                        continue; // the zone's own documents
                    const bool deleted = change.value(QLatin1String("deleted")).toBool();
                    // A fetch from the beginning has no deletions to report but those of records
                    // it listed itself, and a record a refused batch made and took back never was
                    // (its client still owes it).
                    const QString documentID = change.value(QLatin1String("id")).toString();
                    // Read from the deletion's own document, so the mark has to be part of what
                    // the deleting client writes.
                    const bool undone =
                        change.value(QLatin1String("doc")).toObject().value(CouchDocument::kUndoneKey).toBool();
                    if (deleted && ((!since && !listed.contains(documentID)) || undone))
                        continue;
                    if (!since && !deleted)
                        listed.insert(documentID);
                    queue.append(Change{sequence, change.value(QLatin1String("doc")).toObject(), deleted});
                }
                // The page's own end position counts even if all of its changes were left out.
                // Going on from the last queued change would read the skipped ones again and
                // again.
                cursor = last;
                lastSequence = last;
                // A page shorter than asked for is the last one. With a batch size of 200 the
                // limit is 201, so 201 results mean there may be more and 200 or fewer end the
                // feed.
                exhausted = results.toArray().size() <= batchSize;
            }

            // The assets of a batch go once its token update (or the completion) has returned.
            DeliveredAssets files(m_incoming.path());
            const int take = std::min<int>(batchSize, queue.size());
            QHash<QString, QJsonObject> inlined;
            // Only for the changes of this batch, not the one that waits in the queue, and only
            // when all fields are wanted, because the bulk request cannot leave out single
            // attachments.
            if (!request.desiredKeys) {
                QList<QJsonObject> documents;
                for (int k = 0; k < take; ++k)
                    if (!queue.at(k).deleted)
                        documents.append(queue.at(k).document);
                inlined = withInlineAttachments(couch, *database, documents);
            }
            for (int k = 0; k < take; ++k) {
                const Change &change = queue.at(k);
                const QString documentID = change.document.value(QLatin1String("_id")).toString();
                const std::optional<QString> name = CouchNames::recordName(documentID);
                // The feed was asked to include the documents. A change that came without one has
                // no usable identifier, and skipping it would let the token move past a change the
                // caller never saw.
                if (!name) {
                    finish(std::nullopt, CouchFailure::malformedAnswer(QStringLiteral("a change without its document")).error);
                    return;
                }
                if (change.deleted) {
                    // The type comes from the document left behind by the deletion, and is empty
                    // if that document does not name one.
                    if (request.recordDeleted)
                        request.recordDeleted(CloudRecordID{*name, zoneID},
                                              change.document.value(QLatin1String("type")).toString());
                    continue;
                }
                std::variant<CloudRecord, CloudError, std::monostate> delivered =
                    deliverRecord(couch, *database, inlined.value(documentID, change.document), zoneID,
                                  request.desiredKeys, files, m_clock);
                if (const CloudError *error = std::get_if<CloudError>(&delivered)) {
                    finish(std::nullopt, *error);
                    return;
                }
                if (std::holds_alternative<std::monostate>(delivered))
                    continue; // deleted since this change: its deletion is further on in the feed
                if (request.recordChanged)
                    request.recordChanged(std::get<CloudRecord>(delivered));
            }
            if (queue.size() <= take) {
                // With the queue used up, the token may take the end of the last page, which also
                // covers the changes that were left out. It is sent even if nothing changed.
                finish(CloudChangeToken(storeID, zoneID.zoneName, lastSequence), {});
                return;
            }
            // The checkpoint is the last delivered change, not `lastSequence`, which already
            // includes changes still in the queue. With a batch size of 200 and 201 changes
            // queued, it is the sequence of the 200th, and resuming there brings the 201st.
            const QString checkpoint = queue.at(take - 1).sequence;
            queue.erase(queue.begin(), queue.begin() + take);
            // Comes after the batch's callbacks, so a caller that stores the token has already
            // been given everything before it.
            if (request.tokenUpdated)
                request.tokenUpdated(zoneID, CloudChangeToken(storeID, zoneID.zoneName, checkpoint));
        }
    });
}

// --- Subscriptions -------------------------------------------------------------------------------

void CouchCloudStore::fetchSubscription(
    const QString &subscriptionID,
    std::function<void(const std::optional<CloudSubscription> &, const CloudError &)> completion)
{
    runAsync([this, subscriptionID, completion = std::move(completion)] {
        const std::shared_ptr<Session> current = session();
        const std::optional<QString> database = CouchNames::subscriptionsDatabaseName(current->userName());
        if (!current->hasAccount() || !database) {
            completion(std::nullopt, notAuthenticated());
            return;
        }
        const CouchResult fetched =
            current->connection->request("GET", {*database, QStringLiteral("s:") + subscriptionID});
        if (fetched.failure) {
            const CloudErrorCode code = fetched.failure->error.code();
            // The user's subscriptions share one database, which modifySubscriptions() makes when
            // it is needed. If that database is missing, none was ever saved, and the answer is
            // the same as for a missing document.
            if (code == CloudErrorCode::UnknownItem || code == CloudErrorCode::ZoneNotFound)
                completion(std::nullopt, CloudError(CloudErrorCode::UnknownItem,
                                                    QStringLiteral("Subscription %1 does not exist.").arg(subscriptionID)));
            else
                completion(std::nullopt, fetched.failure->error);
            return;
        }
        const QJsonValue contentAvailable = fetched.json.object().value(QLatin1String("contentAvailable"));
        // Anything but true or false means that the document is not a subscription as this client
        // writes it. An error is better here than a made-up default.
        if (!contentAvailable.isBool()) {
            completion(std::nullopt, CouchFailure::malformedAnswer(QStringLiteral("a subscription")).error);
            return;
        }
        completion(CloudSubscription{subscriptionID, contentAvailable.toBool()}, {});
    });
}

void CouchCloudStore::modifySubscriptions(
    const QList<CloudSubscription> &toSave, const QStringList &idsToDelete,
    std::function<void(const QList<CloudSubscription> &, const QStringList &, const CloudError &)> completion)
{
    runAsync([this, toSave, idsToDelete, completion = std::move(completion)] {
        const std::shared_ptr<Session> current = session();
        const std::optional<QString> database = CouchNames::subscriptionsDatabaseName(current->userName());
        if (!current->hasAccount() || !database) {
            completion({}, {}, notAuthenticated());
            return;
        }
        // All identifiers are checked before the first request, so an empty one leaves the server
        // unchanged.
        for (const CloudSubscription &subscription : toSave) {
            if (subscription.subscriptionID.isEmpty()) {
                completion({}, {}, CloudError(CloudErrorCode::InvalidArguments,
                                              QStringLiteral("A subscription has no identifier.")));
                return;
            }
        }
        const CouchConnection &couch = *current->connection;
        // Makes the user's subscription database on first use. Status 412 says that it exists
        // already, which is just as good.
        const CouchResult created = couch.request("PUT", {*database}, {}, std::nullopt, CouchFailure::Subject::Database);
        if (created.failure && created.response.status != 412) {
            completion({}, {}, created.failure->error);
            return;
        }
        // Gives the revision needed to replace or delete a document. An empty result without an
        // error means that there is none yet, so callers have to look at `error` before they rely
        // on an empty revision.
        auto currentRev = [&](const QString &id, CloudError &error) -> QString {
            const CouchResult existing = couch.request("GET", {*database, QStringLiteral("s:") + id});
            if (existing.failure && existing.failure->error.code() != CloudErrorCode::UnknownItem)
                error = existing.failure->error;
            return existing.ok() ? existing.json.object().value(QLatin1String("_rev")).toString() : QString();
        };
        for (const CloudSubscription &subscription : toSave) {
            CloudError error;
            const QString rev = currentRev(subscription.subscriptionID, error);
            QJsonObject body{{"contentAvailable", subscription.sendsContentAvailable}, {CouchDocument::kWriterKey, m_clientID}};
            // The server accepts a write to an existing document only with its current revision.
            // If another client writes between the read and this write, the server refuses it and
            // the operation ends with that error.
            if (!rev.isEmpty())
                body.insert(QStringLiteral("_rev"), rev);
            // When the revision could not be read nothing is sent. The empty result only fills the
            // variable, and the test below reports the error from the read.
            const CouchResult saved =
                error ? CouchResult{}
                      : couch.request("PUT", {*database, QStringLiteral("s:") + subscription.subscriptionID}, {},
                                      QJsonDocument(body));
            if (error || saved.failure) {
                completion({}, {}, error ? error : saved.failure->error);
                return;
            }
        }
        // Deletions follow the saves, so an identifier that is in both lists ends up deleted.
        for (const QString &id : idsToDelete) {
            CloudError error;
            const QString rev = currentRev(id, error);
            if (error) {
                completion({}, {}, error);
                return;
            }
            // There is nothing to delete, and the identifier is still reported as deleted. The
            // same holds below when the document disappears between the read and the request.
            if (rev.isEmpty())
                continue;
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("rev"), rev);
            const CouchResult removed = couch.request("DELETE", {*database, QStringLiteral("s:") + id}, query);
            if (removed.failure && removed.failure->error.code() != CloudErrorCode::UnknownItem) {
                completion({}, {}, removed.failure->error);
                return;
            }
        }
        // The lists go back exactly as they came in, which is right only because any failure
        // before this point has already returned.
        completion(toSave, idsToDelete, {});
    });
}

} // namespace velto::platform::cloud
