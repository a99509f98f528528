// What only the network store has: large assets and their digests, hostile names, the account
// from the server's session, and answers a broken or racing server gives (a loopback peer
// stands in for the server where the real one cannot be made to misbehave).

#include "CloudTestSupport.h"
#include "CouchPeerSupport.h"

#include "common/TestSupport.h"
#include "common/loopback/LoopbackPeer.h"

#include "platform/Digest.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/cloud/CouchCloudStore.h"
#include "platform/cloud/CouchDocument.h"
#include "platform/cloud/CouchNames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace velto::test::cloud;
using velto::platform::Digest;
using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::ScopedObserver;
using velto::test::LoopbackPeer;

namespace {

// Counts the accounts made in this process, so each test gets a user name of its own. Database
// names are derived from the user name, so the tests can share one server without seeing each
// other's zones.
int g_users = 0;

class CouchCloudStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a server the tests are skipped, not failed. GTEST_SKIP() returns from SetUp()
        // and GoogleTest then leaves out the test body, so m_store may stay null here.
        if (!CouchPeer::shared().isRunning())
            GTEST_SKIP() << CouchPeer::shared().startError().toStdString();
        m_account = makeAccount();
        m_store = std::make_unique<CouchCloudStore>(m_account, &m_center);
        // rid() and makeRecord() use this zone by default, so it has to exist before a test saves
        // its first record.
        ASSERT_FALSE(saveZone(*m_store, QStringLiteral("v1ZoneName")));
    }

    static CouchAccount makeAccount()
    {
        // The first account is store-user-1 with the password secret-store-user-1, the next one
        // store-user-2, and so on.
        const QString user = QStringLiteral("store-user-%1").arg(++g_users);
        const QString password = QStringLiteral("secret-") + user;
        EXPECT_TRUE(CouchPeer::shared().addAdministrator(user, password));
        return CouchAccount{CouchPeer::shared().baseUrl(), user, password};
    }

    QString database(const QString &zoneName = QStringLiteral("v1ZoneName")) const
    {
        // The optional is dereferenced directly, so the zone name must be one that databaseName()
        // can map.
        return *CouchNames::databaseName(m_account.userName, zoneName);
    }

    // The QFile closes on return, which flushes it, so the content is on disk before the path is
    // put into a CloudAsset. Calling it again with the same name replaces the content.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The bytes of every asset of the record, as delivered to the fetch's callback.
    std::pair<FetchResult, QHash<QString, QByteArray>> fetchWithAssets(const CloudRecordID &id)
    {
        // Shared between the callback and this function, which reads it once await() has returned.
        auto assets = std::make_shared<QHash<QString, QByteArray>>();
        const FetchResult result = await<FetchResult>([&](auto promise) {
            FetchRecordsRequest request;
            request.recordIDs = {id};
            auto collected = std::make_shared<FetchResult>();
            request.perRecord = [assets, collected](const CloudRecordID &recordID, const std::optional<CloudRecord> &record,
                                                    const CloudError &error) {
                if (error)
                    collected->perRecordErrors.insert(recordID.key(), error);
                // A failed record has its error noted above and has no assets to read.
                if (!record)
                    return;
                for (const QString &key : record->allKeys()) {
                    if (!holdsAsset(record->value(key)))
                        continue;
                    // The file is read while the callback is running, so the test does not rely on
                    // the store keeping it once the callback has returned.
                    QFile file(record->value(key).value<CloudAsset>().filePath);
                    // A file that cannot be opened leaves no entry, so the caller finds empty
                    // bytes under that key.
                    if (file.open(QIODevice::ReadOnly))
                        assets->insert(key, file.readAll());
                }
            };
            request.completion = [promise, collected](const QHash<CloudRecordID, CloudRecord> &found,
                                                      const CloudError &error) {
                collected->found = found;
                collected->error = error;
                promise->set_value(*collected);
            };
            m_store->fetchRecords(std::move(request));
        });
        return {result, *assets};
    }

    // Declared before m_store and so destroyed after it: the store was given a pointer to this
    // center.
    NotificationCenter m_center;
    CouchAccount m_account;
    std::unique_ptr<CouchCloudStore> m_store;
    QTemporaryDir m_files;
};

TEST_F(CouchCloudStoreTest, ATwoMegabyteAssetRoundTripsWithItsDigest)
{
    // Left uninitialized because the loop below writes each byte. The fixed seed produces the same
    // bytes in every run, so a failure can be repeated.
    QByteArray content(2 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : content)
        byte = static_cast<char>(generator.bounded(256));
    const CloudRecord record = makeRecord(QStringLiteral("v1Docs"), QStringLiteral("article-1"),
                                          {{"docAsset", QVariant::fromValue(CloudAsset{writeFile("big.bin", content)})}});
    ASSERT_FALSE(modify(*m_store, {record}).error);

    const auto [fetched, assets] = fetchWithAssets(record.recordID());
    ASSERT_FALSE(fetched.error) << fetched.error.message().toStdString();
    EXPECT_EQ(assets.value("docAsset").size(), content.size());
    // Compared as a bool, so that a mismatch does not print two megabytes of bytes as EXPECT_EQ
    // would.
    EXPECT_TRUE(assets.value("docAsset") == content);

    // On the server: an attachment of the document, and the field holding its digest.
    const CouchConnection couch(m_account);
    // Reads the document past the store, so the check does not depend on the store's own decoding.
    const CouchResult document = couch.request("GET", {database(), *CouchNames::documentID("article-1")});
    ASSERT_TRUE(document.ok());
    const QJsonObject field = document.json.object().value("fields").toObject().value("docAsset").toObject();
    EXPECT_EQ(field.value("sha256").toString(), QString::fromLatin1(Digest::sha256(content).toHex()));
    // The field's `att` is the key under which `_attachments` holds the file. The length must be 2
    // * 1024 * 1024 = 2097152 bytes.
    EXPECT_EQ(document.json.object().value("_attachments").toObject().value(field.value("att").toString())
                  .toObject().value("length").toInt(),
              content.size());
}

TEST_F(CouchCloudStoreTest, AnAttachmentThatDoesNotMatchItsDigestIsAnError)
{
    const CloudRecord record = makeRecord(QStringLiteral("v1Docs"), QStringLiteral("article-1"),
                                          {{"docAsset", QVariant::fromValue(CloudAsset{writeFile("a.md", "original")})}});
    ASSERT_FALSE(modify(*m_store, {record}).error);

    // Another writer swaps the attachment's bytes but leaves the field's digest.
    const CouchConnection couch(m_account);
    const QString id = *CouchNames::documentID("article-1");
    // The document is read first because CouchDB accepts an update only with the current `_rev`,
    // which the copy read here carries into the PUT.
    QJsonObject document = couch.request("GET", {database(), id}).json.object();
    const QString attachment = document.value("fields").toObject().value("docAsset").toObject().value("att").toString();
    // An attachment with `data` is sent inline as base64. It takes the same name as before, so the
    // field still points to it while its sha256 belongs to the bytes of "original".
    document.insert("_attachments", QJsonObject{{attachment, QJsonObject{{"content_type", "application/octet-stream"},
                                                                         {"data", QString::fromLatin1(QByteArray("tampered").toBase64())}}}});
    ASSERT_TRUE(couch.request("PUT", {database(), id}, {}, QJsonDocument(document)).ok());

    const auto [fetched, assets] = fetchWithAssets(record.recordID());
    // The error belongs to the one record, and the asset map stays empty: the swapped bytes do not
    // reach the callback as a file.
    EXPECT_EQ(fetched.perRecordErrors.value(record.recordID().key()).code(), CloudErrorCode::ServerRejectedRequest);
    EXPECT_TRUE(assets.isEmpty());
    // The change feed has no error per record, so the same mismatch becomes the error of the whole
    // zone and the record is not reported as changed.
    const ChangesResult changes = zoneChanges(*m_store, zone(), std::nullopt);
    EXPECT_EQ(changes.zoneError.code(), CloudErrorCode::ServerRejectedRequest);
    EXPECT_TRUE(changes.changed.isEmpty());
}

TEST_F(CouchCloudStoreTest, ADeletedRecordOfATypeNotMadeAgainStaysDeleted)
{
    const CloudRecord document = makeRecord(QStringLiteral("v1Docs"), QStringLiteral("article-7"), {{"uuid", 7}});
    const CloudRecord link = makeRecord(QStringLiteral("v1TagsDocs"), QStringLiteral("tag_art-1-7"), {{"rid", 1}});
    // Both must be saved and then deleted, because the refusal depends on the server remembering a
    // deletion. A name that was never used has none, as the last save of this test shows.
    ASSERT_FALSE(modify(*m_store, {document, link}).error);
    ASSERT_FALSE(modify(*m_store, {}, {document.recordID(), link.recordID()}).error);

    // A change made elsewhere before the deletion arrived there, sent as new: refused for the
    // document, while a link may be made again.
    const ModifyResult again = modify(*m_store, {document}, {}, {QStringLiteral("v1Docs")});
    EXPECT_EQ(again.perRecordErrors.value(document.recordID().key()).code(), CloudErrorCode::UnknownItem);
    EXPECT_FALSE(fetchOne(*m_store, document.recordID()).has_value());
    // The link was deleted in the same batch as the document and is sent with the same list. The
    // list names v1Docs and not v1TagsDocs, so it is the type that decides.
    EXPECT_FALSE(modify(*m_store, {link}, {}, {QStringLiteral("v1Docs")}).error);
    EXPECT_TRUE(fetchOne(*m_store, link.recordID()).has_value());
    // A brand-new document is saved.
    EXPECT_FALSE(modify(*m_store, {makeRecord(QStringLiteral("v1Docs"), QStringLiteral("article-8"), {{"uuid", 8}})}, {},
                        {QStringLiteral("v1Docs")})
                     .error);
}

TEST_F(CouchCloudStoreTest, ADocumentARefusedBatchTookBackIsNoDeletion)
{
    const CouchConnection couch(m_account);
    // A document saved, then taken back as a refused batch takes back what it made.
    auto makeAndTakeBack = [&](const QString &name) {
        const CloudRecord document = makeRecord(QStringLiteral("v1Docs"), name, {{"uuid", 9}});
        EXPECT_FALSE(modify(*m_store, {document}).error);
        const QString id = *CouchNames::documentID(name);
        // A tombstone is an update like any other and has to name the revision it replaces, so the
        // current one is read back first.
        const QString rev = couch.request("GET", {database(), id}).json.object().value("_rev").toString();
        // Written through CouchDB directly. With `_deleted` alone this would be an ordinary
        // deletion; `undone` marks it as a take-back, the same mark the store is expected to write
        // when it undoes a refused batch.
        const QJsonObject tombstone{{"_id", id},     {"_rev", rev},         {"_deleted", true},
                                    {"type", "v1Docs"}, {"by", "another-client"}, {"undone", true}};
        EXPECT_TRUE(couch.request("POST", {database(), "_bulk_docs"}, {},
                                  QJsonDocument(QJsonObject{{"docs", QJsonArray{tombstone}}}))
                        .ok());
        return document;
    };
    // Taken before the document exists, so a read from this token covers both its making and its
    // taking back.
    const std::optional<CloudChangeToken> before = zoneChanges(*m_store, zone(), std::nullopt).finalToken;
    ASSERT_TRUE(before.has_value());
    const CloudRecord taken = makeAndTakeBack(QStringLiteral("article-9"));

    // The feed reports no deletion, and the document may be made again though its type is never
    // made again over a deletion: the client that made it still owes it.
    EXPECT_TRUE(zoneChanges(*m_store, zone(), before).events.filter("article-9").isEmpty());
    EXPECT_FALSE(fetchOne(*m_store, taken.recordID()).has_value());
    EXPECT_FALSE(modify(*m_store, {taken}, {}, {QStringLiteral("v1Docs")}).error);
    EXPECT_TRUE(fetchOne(*m_store, taken.recordID()).has_value());

    // Deleted while taken back (a client may have read it in between): a real deletion follows.
    const CloudRecord deleted = makeAndTakeBack(QStringLiteral("article-10"));
    // Moves the token past the take-back. The next read from here holds just what follows, so the
    // one expected event must come from the deletion below.
    const std::optional<CloudChangeToken> read = zoneChanges(*m_store, zone(), before).finalToken;
    ASSERT_FALSE(modify(*m_store, {}, {deleted.recordID()}).error);
    EXPECT_EQ(zoneChanges(*m_store, zone(), read).events.filter("article-10"), QStringList{"deleted:article-10"});
}

TEST_F(CouchCloudStoreTest, HostileZoneAndRecordNamesStayInsideTheirDatabase)
{
    // Both names use characters with a meaning in a URL: `..` and `/` would climb out of the path,
    // `?` would start a query and `#` would cut off the rest. Without escaping, a request could
    // reach `_all_dbs` or `_users` instead of the zone's database.
    const QString hostileZone = QStringLiteral("../_all_dbs?x=1#y");
    const QString hostileRecord = QStringLiteral("../../_users/_all_docs?rev=1#frag");
    ASSERT_FALSE(saveZone(*m_store, hostileZone));
    const CloudRecord record =
        makeRecord(QStringLiteral("v1Tags"), hostileRecord, {{"name", "x"}}, hostileZone);
    ASSERT_FALSE(modify(*m_store, {record}).error);

    const std::optional<CloudRecord> fetched = fetchOne(*m_store, record.recordID());
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->value("name").toString(), QStringLiteral("x"));
    QStringList zones = zoneNames(*m_store);
    zones.sort();
    // The hostile name has to come back exactly as it was given, next to the zone made in SetUp().
    // The list is sorted first, so the server's order does not matter; '.' sorts before 'v'.
    EXPECT_EQ(zones, (QStringList{hostileZone, QStringLiteral("v1ZoneName")}));

    const CouchConnection couch(m_account);
    // Asks the zone's own database for its ids, which shows that the write landed there under the
    // mapped document id.
    const CouchResult all = couch.request("GET", {database(hostileZone), QStringLiteral("_all_docs")});
    ASSERT_TRUE(all.ok());
    QStringList ids;
    for (const QJsonValue &row : all.json.object().value("rows").toArray())
        ids.append(row.toObject().value("id").toString());
    EXPECT_TRUE(ids.contains(*CouchNames::documentID(hostileRecord)));
}

TEST_F(CouchCloudStoreTest, TheAccountComesFromTheServersSessionAndItsChangesArePosted)
{
    EXPECT_EQ(accountStatus(*m_store), CloudAccountStatus::Available);
    EXPECT_EQ(userRecordID(*m_store)->recordName, m_account.userName);

    std::atomic<int> changes{0};
    // Declared after `changes`, which its callback captures by reference, so the observer is
    // destroyed before the counter. The counter is atomic because the notification may arrive on
    // another thread.
    ScopedObserver observer(m_center, m_center.addObserver(CloudDatabase::kAccountChangedNotification, m_store.get(),
                                                           [&](const Notification &) { ++changes; }));
    // The same account again is no change; a wrong password is, and is no account.
    m_store->setAccount(m_account);
    // makeAccount() really adds this second user to the server, so the refusal below is caused by
    // the wrong password and not by an unknown name.
    CouchAccount wrong = m_account;
    wrong.userName = makeAccount().userName;
    wrong.secret = QStringLiteral("not-the-password");
    m_store->setAccount(wrong);
    // The notification may come after setAccount() has returned, hence the wait. The count is 1
    // although setAccount() was called twice, since the first call passed the account already in
    // use.
    EXPECT_TRUE(velto::test::waitFor([&] { return changes == 1; }));
    CloudError error;
    EXPECT_EQ(accountStatus(*m_store, &error), CloudAccountStatus::NoAccount);
    // The message may end up in a log or on screen, so it must not quote the password that was
    // tried.
    EXPECT_FALSE(error.message().contains(wrong.secret));
    EXPECT_FALSE(userRecordID(*m_store).has_value());
    EXPECT_EQ(modify(*m_store, {makeRecord("v1Tags", "tag-1", {{"name", "a"}})}).error.code(),
              CloudErrorCode::NotAuthenticated);

    // No user at all, then a server that does not answer.
    m_store->setAccount(CouchAccount{m_account.serverUrl, {}, {}});
    EXPECT_EQ(accountStatus(*m_store), CloudAccountStatus::NoAccount);
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of this block,
        // which leaves a port number where most likely nobody listens.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    m_store->setAccount(CouchAccount{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), m_account.userName,
                                     m_account.secret});
    // Differs from the wrong password above: a server that answers can say there is no account,
    // while without an answer nothing is known about it.
    EXPECT_EQ(accountStatus(*m_store, &error), CloudAccountStatus::CouldNotDetermine);
    EXPECT_EQ(error.code(), CloudErrorCode::NetworkFailure);
    EXPECT_EQ(zoneChanges(*m_store, zone(), std::nullopt).zoneError.code(), CloudErrorCode::NetworkFailure);
    // The three changes are the wrong password, the account without a user and the server that
    // does not answer.
    EXPECT_TRUE(velto::test::waitFor([&] { return changes == 3; }));
}

// --- A scripted server ---------------------------------------------------------------------------

class CouchScriptedServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.isRunning()) << m_peer.startError().toStdString();
        // The user must be ada, because the paths that at() builds contain that name.
        m_store = std::make_unique<CouchCloudStore>(
            CouchAccount{m_peer.baseUrl(), QStringLiteral("ada"), QStringLiteral("pw")}, &m_center);
        // The watcher's listing of zones, answered once for all.
        m_peer.addRoute(QJsonObject{{"method", "GET"}, {"path", "^/_all_dbs$"}, {"json", QJsonArray()}});
    }

    // The path pattern of the zone database's endpoint.
    static QString at(const QString &endpoint)
    {
        // The database name is the user and the zone joined by `$`, here escaped as %24. A capital
        // letter becomes an underscore and its hexadecimal code: Z is 5a and N is 4e, so
        // v1ZoneName turns into v1_5aone_4eame. The endpoint goes into the pattern unescaped, so
        // it may itself hold a pattern such as `.*`.
        return QStringLiteral("^/velto-ada%24v1_5aone_4eame/") + endpoint + QLatin1Char('$');
    }

    // From now on the zone's document look-ups get this answer (and nothing else is answered).
    bool answerDocumentListsWith(QJsonObject route)
    {
        route.insert("method", "POST");
        route.insert("path", at("_all_docs"));
        // The old routes go first, and the new one is added only if that worked. `route` was taken
        // by value, so the caller's case stays as written.
        return m_peer.reset() && m_peer.addRoute(route);
    }

    // Gives the bodies in the order of the peer's request list: the first is the batch itself, a
    // second one is what puts it back.
    QStringList bulkBodies() const
    {
        QStringList bodies;
        for (const QJsonValue &request : m_peer.requests())
            if (request.toObject().value("path").toString().endsWith("/_bulk_docs"))
                bodies.append(request.toObject().value("body").toString());
        return bodies;
    }

    // The members are destroyed in reverse order, so the store goes while the peer and the center
    // it uses still exist.
    LoopbackPeer m_peer;
    NotificationCenter m_center;
    std::unique_ptr<CouchCloudStore> m_store;
};

TEST_F(CouchScriptedServerTest, MalformedAnswersAreErrorsNotRecords)
{
    struct Case
    {
        const char *intent;
        QJsonObject answer;
    };
    // A sound row as `_all_docs` gives it. rowWith() adds a document with one thing wrong, so a
    // failing case points to one check.
    const QJsonObject goodRow{{"id", "r:tag-1"}, {"key", "r:tag-1"}, {"value", QJsonObject{{"rev", "1-a"}}}};
    auto rowWith = [&](const QJsonObject &document) {
        QJsonObject row = goodRow;
        row.insert("doc", document);
        return QJsonObject{{"json", QJsonObject{{"rows", QJsonArray{row}}}}};
    };
    const QJsonObject fields{{"name", QJsonObject{{"s", "a"}}}};
    // The asset case gives a digest of the right length, 64 hexadecimal digits for SHA-256, so
    // what is wrong there is the missing `_attachments` entry. In the last case the row answers
    // for r:other although r:tag-1 was asked for.
    const QList<Case> cases{
        {"cut JSON", QJsonObject{{"body", R"({"rows":[{"id":"r:tag-1","doc":{"_id":)"}}},
        {"rows of the wrong type", QJsonObject{{"json", QJsonObject{{"rows", "many"}}}}},
        {"a document without _rev",
         rowWith(QJsonObject{{"_id", "r:tag-1"}, {"type", "v1Tags"}, {"modified", 1}, {"fields", fields}})},
        {"a revision that is a number",
         rowWith(QJsonObject{{"_id", "r:tag-1"}, {"_rev", 1}, {"type", "v1Tags"}, {"modified", 1}, {"fields", fields}})},
        {"a field of an unknown form",
         rowWith(QJsonObject{{"_id", "r:tag-1"}, {"_rev", "1-a"}, {"type", "v1Tags"}, {"modified", 1},
                             {"fields", QJsonObject{{"name", 5}}}})},
        {"an integer that is no number",
         rowWith(QJsonObject{{"_id", "r:tag-1"}, {"_rev", "1-a"}, {"type", "v1Tags"}, {"modified", 1},
                             {"fields", QJsonObject{{"n", QJsonObject{{"i", "12x"}}}}}})},
        {"an asset without its attachment",
         rowWith(QJsonObject{{"_id", "r:tag-1"}, {"_rev", "1-a"}, {"type", "v1Tags"}, {"modified", 1},
                             {"fields", QJsonObject{{"file", QJsonObject{{"att", "ffile"}, {"sha256", QString(64, 'a')}}}}}})},
        {"another document than asked for",
         QJsonObject{{"json", QJsonObject{{"rows", QJsonArray{QJsonObject{{"id", "r:other"},
                                                                          {"value", QJsonObject{{"rev", "1-a"}}},
                                                                          {"doc", QJsonObject{{"_id", "r:other"}}}}}}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        ASSERT_TRUE(answerDocumentListsWith(c.answer));
        const FetchResult result = fetch(*m_store, {rid("tag-1")});
        EXPECT_TRUE(result.found.isEmpty());
        // Takes the record's own error if there is one and the operation's error otherwise,
        // because an answer that cannot be read at all may fail the whole fetch instead of one
        // record.
        const CloudError error = result.perRecordErrors.value(rid("tag-1").key(), result.error);
        EXPECT_EQ(error.code(), CloudErrorCode::ServerRejectedRequest) << error.message().toStdString();
    }

    // A change feed whose page is cut short.
    ASSERT_TRUE(m_peer.reset());
    // The zone's own document gets a sound answer, so the error must come from the `_changes`
    // page.
    m_peer.addRoutes(QJsonArray{
        QJsonObject{{"method", "GET"}, {"path", at("velto-zone")}, {"json", QJsonObject{{"incarnation", "i1"}}}},
        QJsonObject{{"method", "GET"}, {"path", at("_changes")}, {"body", R"({"results":[{"seq":1,"id":"r:a")"}},
    });
    EXPECT_EQ(zoneChanges(*m_store, zone(), std::nullopt).zoneError.code(), CloudErrorCode::ServerRejectedRequest);
}

TEST_F(CouchScriptedServerTest, ABatchRefusedHalfWayIsPutBackToThePreviousRevisions)
{
    const QJsonObject oldFields{{"name", QJsonObject{{"s", "old"}}}};
    const QJsonObject existing{{"_id", "r:tag-old"}, {"_rev", "1-b"}, {"type", "v1Tags"}, {"modified", 1},
                               {"fields", oldFields}};
    const QJsonObject contested{{"_id", "r:tag-contested"}, {"_rev", "1-c"}, {"type", "v1Tags"}, {"modified", 1},
                                {"fields", oldFields}};
    m_peer.addRoutes(QJsonArray{
        // The revision check passes…
        QJsonObject{{"method", "POST"}, {"path", at("_all_docs")},
                    {"json", QJsonObject{{"rows", QJsonArray{
                                                      QJsonObject{{"key", "r:tag-new"}, {"error", "not_found"}},
                                                      QJsonObject{{"id", "r:tag-old"}, {"value", QJsonObject{{"rev", "1-b"}}}, {"doc", existing}},
                                                      QJsonObject{{"id", "r:tag-contested"}, {"value", QJsonObject{{"rev", "1-c"}}}, {"doc", contested}},
                                                  }}}}},
        // … but another client wins one document in the bulk write (the results come in another
        // order than the documents, as some servers answer); then the compensation.
        QJsonObject{{"method", "POST"}, {"path", at("_bulk_docs")},
                    {"sequence", QJsonArray{
                                     QJsonObject{{"status", 201}, {"json", QJsonArray{
                                                                            QJsonObject{{"id", "r:tag-contested"}, {"error", "conflict"}, {"reason", "Document update conflict."}},
                                                                            QJsonObject{{"ok", true}, {"id", "r:tag-old"}, {"rev", "2-b"}},
                                                                            QJsonObject{{"ok", true}, {"id", "r:tag-new"}, {"rev", "1-n"}},
                                                                        }}},
                                     QJsonObject{{"status", 201}, {"json", QJsonArray()}},
                                 }}},
        QJsonObject{{"method", "GET"}, {"path", at("r%3Atag-old")}, {"expect", QJsonObject{{"query", QJsonObject{{"rev", "1-b"}}}}},
                    {"json", existing}},
    });
    // fromServer() gives the record a revision, as if it had been fetched earlier, so its save is
    // an update of 1-b. The record from makeRecord() below has no revision and is a new document.
    CloudRecord changedOld = CloudRecord::fromServer("v1Tags", rid("tag-old"), {}, "1-b", {});
    changedOld.setValue("name", "new");
    CloudRecord changedContested = CloudRecord::fromServer("v1Tags", rid("tag-contested"), {}, "1-c", {});
    changedContested.setValue("name", "new");
    const ModifyResult result =
        modify(*m_store, {makeRecord("v1Tags", "tag-new", {{"name", "n"}}), changedOld, changedContested});

    EXPECT_TRUE(result.saved.isEmpty());
    // Only the contested record is told that the server's copy changed. The other two were written
    // and then taken back, so their error says that the batch failed and not that their own
    // content was at fault.
    EXPECT_EQ(result.perRecordErrors.value(rid("tag-contested").key()).code(), CloudErrorCode::ServerRecordChanged);
    EXPECT_EQ(result.perRecordErrors.value(rid("tag-new").key()).code(), CloudErrorCode::BatchRequestFailed);
    EXPECT_EQ(result.perRecordErrors.value(rid("tag-old").key()).code(), CloudErrorCode::BatchRequestFailed);
    // The GET route expects the query rev=1-b: the current revision of tag-old is by now 2-b,
    // written by the batch itself, so the previous body has to be asked for by its revision.
    EXPECT_TRUE(m_peer.failures().isEmpty()) << m_peer.failures().join('\n').toStdString();

    // The new document is deleted again and the old one gets its previous body back.
    const QStringList bulks = bulkBodies();
    ASSERT_EQ(bulks.size(), 2);
    const QJsonArray restores = QJsonDocument::fromJson(bulks.at(1).toUtf8()).object().value("docs").toArray();
    // There are two and not three, because the write of the contested document was refused and
    // left nothing to undo.
    ASSERT_EQ(restores.size(), 2);
    EXPECT_EQ(restores.at(0).toObject().value("_id").toString(), QStringLiteral("r:tag-new"));
    // Undoing has to name the revision the batch has just produced, 1-n here and 2-b below;
    // CouchDB would answer an older one with a conflict. The bulk results listed the contested
    // document first and tag-new last, so they have to be matched by id: by position, tag-new
    // would have been taken for the refused one.
    EXPECT_EQ(restores.at(0).toObject().value("_rev").toString(), QStringLiteral("1-n"));
    EXPECT_TRUE(restores.at(0).toObject().value("_deleted").toBool());
    EXPECT_TRUE(restores.at(0).toObject().value("undone").toBool()); // no deletion: the record never was
    EXPECT_EQ(restores.at(1).toObject().value("_id").toString(), QStringLiteral("r:tag-old"));
    EXPECT_EQ(restores.at(1).toObject().value("_rev").toString(), QStringLiteral("2-b"));
    EXPECT_EQ(restores.at(1).toObject().value("fields").toObject(), oldFields);
}

// In the test above one document needed its previous body and a plain GET fetched it. Here two
// need theirs, and the script has no route for a GET of a single document, so both must come
// through `_bulk_get`.
TEST_F(CouchScriptedServerTest, ARefusedBatchReadsThePreviousRevisionsItPutsBackInOneRequest)
{
    auto document = [](const QString &id, const QString &rev, const QString &name) {
        return QJsonObject{{"_id", id}, {"_rev", rev}, {"type", "v1Tags"}, {"modified", 1},
                           {"fields", QJsonObject{{"name", QJsonObject{{"s", name}}}}}};
    };
    m_peer.addRoutes(QJsonArray{
        QJsonObject{{"method", "POST"}, {"path", at("_all_docs")},
                    {"json", QJsonObject{{"rows", QJsonArray{
                                                      QJsonObject{{"id", "r:tag-a"}, {"value", QJsonObject{{"rev", "1-a"}}}, {"doc", document("r:tag-a", "1-a", "old a")}},
                                                      QJsonObject{{"id", "r:tag-b"}, {"value", QJsonObject{{"rev", "1-b"}}}, {"doc", document("r:tag-b", "1-b", "old b")}},
                                                      QJsonObject{{"id", "r:tag-c"}, {"value", QJsonObject{{"rev", "1-c"}}}, {"doc", document("r:tag-c", "1-c", "old c")}},
                                                  }}}}},
        QJsonObject{{"method", "POST"}, {"path", at("_bulk_docs")},
                    {"sequence", QJsonArray{
                                     QJsonObject{{"status", 201}, {"json", QJsonArray{
                                                                            QJsonObject{{"ok", true}, {"id", "r:tag-a"}, {"rev", "2-a"}},
                                                                            QJsonObject{{"ok", true}, {"id", "r:tag-b"}, {"rev", "2-b"}},
                                                                            QJsonObject{{"id", "r:tag-c"}, {"error", "conflict"}, {"reason", "Document update conflict."}},
                                                                        }}},
                                     QJsonObject{{"status", 201}, {"json", QJsonArray()}},
                                 }}},
        // Both previous revisions in one answer; no document is asked for on its own.
        QJsonObject{{"method", "POST"}, {"path", at("_bulk_get")},
                    {"json", QJsonObject{{"results", QJsonArray{
                                                         QJsonObject{{"id", "r:tag-b"}, {"docs", QJsonArray{QJsonObject{{"ok", document("r:tag-b", "1-b", "old b")}}}}},
                                                         QJsonObject{{"id", "r:tag-a"}, {"docs", QJsonArray{QJsonObject{{"ok", document("r:tag-a", "1-a", "old a")}}}}},
                                                     }}}}},
    });
    QList<CloudRecord> changed;
    // Makes tag-a at revision 1-a with the new name "new a", and the same for b and c. The script
    // refuses c, so a and b are the ones to put back.
    for (const QString &name : {"a", "b", "c"}) {
        CloudRecord record = CloudRecord::fromServer("v1Tags", rid("tag-" + name), {}, "1-" + name, {});
        record.setValue("name", "new " + name);
        changed.append(record);
    }
    const ModifyResult result = modify(*m_store, changed);
    EXPECT_TRUE(result.saved.isEmpty());
    EXPECT_TRUE(m_peer.failures().isEmpty()) << m_peer.failures().join('\n').toStdString();
    const QStringList bulks = bulkBodies();
    ASSERT_EQ(bulks.size(), 2);
    const QJsonArray restores = QJsonDocument::fromJson(bulks.at(1).toUtf8()).object().value("docs").toArray();
    ASSERT_EQ(restores.size(), 2);
    // Checked by id, since the order of the restores does not matter here. Each needs the revision
    // the batch wrote together with the body from before: 2-a with "old a". `_bulk_get` answers b
    // before a, so pairing by position would swap the two bodies.
    for (const QJsonValue &restore : restores) {
        const QString id = restore.toObject().value("_id").toString();
        EXPECT_EQ(restore.toObject().value("_rev").toString(), id == "r:tag-a" ? "2-a" : "2-b");
        EXPECT_EQ(restore.toObject().value("fields").toObject().value("name").toObject().value("s").toString(),
                  id == "r:tag-a" ? "old a" : "old b");
    }
}

TEST_F(CouchScriptedServerTest, ADeletionWrittenBeforeTheBatchWasRefusedStaysDone)
{
    const QJsonObject fields{{"name", QJsonObject{{"s", "old"}}}};
    const QJsonObject contested{{"_id", "r:tag-contested"}, {"_rev", "1-c"}, {"type", "v1Tags"}, {"modified", 1},
                                {"fields", fields}};
    const QJsonObject doomed{{"_id", "r:tag-doomed"}, {"_rev", "1-d"}, {"type", "v1Tags"}, {"modified", 1},
                             {"fields", fields}};
    // The pattern of the view route ends in `.*`, so it answers with no rows whichever view is
    // asked for.
    m_peer.addRoutes(QJsonArray{
        QJsonObject{{"method", "POST"}, {"path", at("_all_docs")},
                    {"json", QJsonObject{{"rows", QJsonArray{
                                                      QJsonObject{{"id", "r:tag-contested"}, {"value", QJsonObject{{"rev", "1-c"}}}, {"doc", contested}},
                                                      QJsonObject{{"id", "r:tag-doomed"}, {"value", QJsonObject{{"rev", "1-d"}}}, {"doc", doomed}},
                                                  }}}}},
        QJsonObject{{"method", "GET"}, {"path", at("_design/velto/_view/.*")}, {"json", QJsonObject{{"rows", QJsonArray()}}}},
        QJsonObject{{"method", "POST"}, {"path", at("_bulk_docs")},
                    {"sequence", QJsonArray{
                                     QJsonObject{{"status", 201}, {"json", QJsonArray{
                                                                            QJsonObject{{"id", "r:tag-contested"}, {"error", "conflict"}, {"reason", "Document update conflict."}},
                                                                            QJsonObject{{"ok", true}, {"id", "r:tag-doomed"}, {"rev", "2-d"}},
                                                                        }}},
                                     QJsonObject{{"status", 201}, {"json", QJsonArray()}},
                                 }}},
    });
    CloudRecord changedContested = CloudRecord::fromServer("v1Tags", rid("tag-contested"), {}, "1-c", {});
    changedContested.setValue("name", "new");
    const ModifyResult result = modify(*m_store, {changedContested}, {rid("tag-doomed")});

    EXPECT_EQ(result.perRecordErrors.value(rid("tag-contested").key()).code(), CloudErrorCode::ServerRecordChanged);
    // A refused batch can still be done in part: the saves are taken back, while a deletion that
    // went through is reported as deleted and has no entry among the partial errors.
    EXPECT_EQ(result.deleted, QList<CloudRecordID>{rid("tag-doomed")});
    EXPECT_FALSE(result.error.partialErrors().contains(rid("tag-doomed").key()));
    // Nothing is put back: the only document written was the deletion.
    EXPECT_EQ(bulkBodies().size(), 1);
    EXPECT_TRUE(m_peer.failures().isEmpty()) << m_peer.failures().join('\n').toStdString();
}

TEST_F(CouchScriptedServerTest, AnAttachmentReplacedWhileItIsDownloadedIsFetchedAgainAtTheNewerRevision)
{
    const QByteArray older("older picture");
    const QByteArray newer("newer picture");
    const QString attachment = CouchDocument::attachmentName(QStringLiteral("file"));
    // Builds the document at one revision, with the field's SHA-256 and the stub's MD5 taken from
    // the same bytes. Each revision is consistent in itself, and a mismatch arises only when the
    // file of one is paired with the document of the other.
    auto revision = [&](const QString &rev, const QByteArray &bytes) {
        return QJsonObject{{"_id", "r:media-1-a"}, {"_rev", rev}, {"type", "v1DocsMedia"}, {"modified", 1},
                           {"fields", QJsonObject{{"file", QJsonObject{{"att", attachment},
                                                                       {"sha256", QString::fromLatin1(Digest::sha256(bytes).toHex())}}}}},
                           {"_attachments", QJsonObject{{attachment, QJsonObject{{"stub", true},
                                                                                 {"digest", "md5-" + QString::fromLatin1(Digest::md5(bytes).toBase64())}}}}}};
    };
    m_peer.addRoutes(QJsonArray{
        QJsonObject{{"method", "GET"}, {"path", at("velto-zone")}, {"json", QJsonObject{{"incarnation", "i1"}}}},
        QJsonObject{{"method", "GET"}, {"path", at("_changes")},
                    {"json", QJsonObject{{"results", QJsonArray{QJsonObject{{"seq", 1}, {"id", "r:media-1-a"},
                                                                            {"doc", revision("1-a", older)}}}},
                                         {"last_seq", 1}}}},
        // The change named revision 1-a; 2-b was written meanwhile and the server has only its file.
        QJsonObject{{"method", "GET"}, {"path", at("r%3Amedia-1-a/" + attachment)},
                    {"sequence", QJsonArray{QJsonObject{{"status", 404}, {"json", QJsonObject{{"error", "not_found"}}}},
                                            QJsonObject{{"bodyBase64", QString::fromLatin1(newer.toBase64())}}}}},
        QJsonObject{{"method", "POST"}, {"path", at("_all_docs")},
                    {"json", QJsonObject{{"rows", QJsonArray{QJsonObject{{"id", "r:media-1-a"},
                                                                         {"value", QJsonObject{{"rev", "2-b"}}},
                                                                         {"doc", revision("2-b", newer)}}}}}}},
    });
    const ChangesResult changes = zoneChanges(*m_store, zone(), std::nullopt);
    EXPECT_FALSE(changes.zoneError) << changes.zoneError.message().toStdString();
    // Fatal on purpose, because first() on an empty list is not allowed.
    ASSERT_EQ(changes.changed.size(), 1);
    // The record carries 2-b and not the 1-a the feed named, so a later save of it is compared
    // with the revision whose file it holds.
    EXPECT_EQ(changes.changed.first().recordChangeTag(), QStringLiteral("2-b"));
    QStringList revisions;
    for (const QJsonValue &request : m_peer.requests())
        if (request.toObject().value("path").toString().endsWith(attachment))
            revisions.append(request.toObject().value("query").toObject().value("rev").toString());
    // The first download asks for the revision named by the feed and gets the 404. The second asks
    // for 2-b, which the store learned from `_all_docs` in between.
    EXPECT_EQ(revisions, (QStringList{"1-a", "2-b"}));
    EXPECT_TRUE(m_peer.failures().isEmpty()) << m_peer.failures().join('\n').toStdString();
}

TEST_F(CouchScriptedServerTest, SmallAttachmentsOfAChangeBatchComeInOneRequestAtTheRevisionsNamed)
{
    const QString attachment = CouchDocument::attachmentName(QStringLiteral("file"));
    // A media record's document at a revision; `length` is what its stub says of the bytes' size,
    // and `inlineData` puts the bytes themselves in the stub, as a request for attachments does.
    auto revision = [&](const QString &name, const QString &rev, const QByteArray &bytes, qint64 length, bool inlineData) {
        QJsonObject stub{{"digest", "md5-" + QString::fromLatin1(Digest::md5(bytes).toBase64())}, {"length", length}};
        if (inlineData)
            stub.insert("data", QString::fromLatin1(bytes.toBase64()));
        else
            stub.insert("stub", true);
        return QJsonObject{{"_id", "r:" + name}, {"_rev", rev}, {"type", "v1DocsMedia"}, {"modified", 1},
                           {"fields", QJsonObject{{"file", QJsonObject{{"att", attachment},
                                                                       {"sha256", QString::fromLatin1(Digest::sha256(bytes).toHex())}}}}},
                           {"_attachments", QJsonObject{{attachment, stub}}}};
    };
    const QByteArray small("small picture"), rewritten("rewritten picture"), large("large picture");
    // Stands only in the stub's length; the bytes served for it are the few of "large picture".
    // The choice between the shared request and a download of its own must therefore be made from
    // the stub, before any bytes arrive.
    constexpr qint64 kLarge = 4 * 1024 * 1024;
    QJsonArray results;
    int sequence = 0;
    for (const QJsonObject &document : {revision("media-1-a", "1-a", small, small.size(), false),
                                        revision("media-1-b", "1-b", rewritten, rewritten.size(), false),
                                        revision("media-1-c", "1-c", large, kLarge, false)})
        results.append(QJsonObject{{"seq", ++sequence}, {"id", document.value("_id")}, {"doc", document}});
    m_peer.addRoutes(QJsonArray{
        QJsonObject{{"method", "GET"}, {"path", at("velto-zone")}, {"json", QJsonObject{{"incarnation", "i1"}}}},
        QJsonObject{{"method", "GET"}, {"path", at("_changes")}, {"json", QJsonObject{{"results", results}, {"last_seq", 3}}}},
        // The server answers for b with a later revision than the change named: b is downloaded alone.
        QJsonObject{{"method", "POST"}, {"path", at("_bulk_get")},
                    {"json", QJsonObject{{"results", QJsonArray{
                        QJsonObject{{"id", "r:media-1-a"}, {"docs", QJsonArray{QJsonObject{{"ok", revision("media-1-a", "1-a", small, small.size(), true)}}}}},
                        QJsonObject{{"id", "r:media-1-b"}, {"docs", QJsonArray{QJsonObject{{"ok", revision("media-1-b", "2-x", small, small.size(), true)}}}}}}}}}},
        QJsonObject{{"method", "GET"}, {"path", at("r%3Amedia-1-b/" + attachment)}, {"bodyBase64", QString::fromLatin1(rewritten.toBase64())}},
        QJsonObject{{"method", "GET"}, {"path", at("r%3Amedia-1-c/" + attachment)}, {"bodyBase64", QString::fromLatin1(large.toBase64())}},
    });
    const ChangesResult changes = zoneChanges(*m_store, zone(), std::nullopt);
    EXPECT_FALSE(changes.zoneError) << changes.zoneError.message().toStdString();
    QStringList tags;
    for (const CloudRecord &record : changes.changed)
        tags.append(record.recordChangeTag());
    // The second record keeps 1-b although `_bulk_get` offered 2-x: the bytes that came with
    // another revision are dropped, and the record stays at the one its change named.
    EXPECT_EQ(tags, (QStringList{"1-a", "1-b", "1-c"}));
    QStringList asked;
    for (const QJsonValue &value : m_peer.requests()) {
        const QJsonObject request = value.toObject();
        const QString path = request.value("path").toString();
        // Spaces are removed so the comparison does not depend on how the JSON is laid out. For a
        // download, the last but one part of the path is the document: a path ending in
        // r%3Amedia-1-b/ and the attachment name gives r%3Amedia-1-b.
        if (path.endsWith("/_bulk_get"))
            asked.append("bulk " + request.value("body").toString().remove(' '));
        else if (path.endsWith(attachment))
            asked.append(path.section('/', -2, -2) + " at " + request.value("query").toObject().value("rev").toString());
    }
    // One request covers a and b. Then b is fetched alone, because the shared answer had the wrong
    // revision, and c alone, because its stub gives 4 MiB. c is missing from the first request, so
    // the size was weighed before it was sent.
    EXPECT_EQ(asked, (QStringList{R"(bulk {"docs":[{"id":"r:media-1-a","rev":"1-a"},{"id":"r:media-1-b","rev":"1-b"}]})",
                                  "r%3Amedia-1-b at 1-b", "r%3Amedia-1-c at 1-c"}));
    EXPECT_TRUE(m_peer.failures().isEmpty()) << m_peer.failures().join('\n').toStdString();
}

TEST_F(CouchScriptedServerTest, ServerRefusalsMapToTheInterfacesErrors)
{
    struct Case
    {
        const char *intent;
        QJsonObject answer;
        CloudErrorCode code;
    };
    // Each refusal answers the `_all_docs` look-up that a save makes before it writes. A 404 there
    // concerns the zone's database and not a record, which is why it maps to ZoneNotFound.
    const QList<Case> cases{
        {"overloaded", QJsonObject{{"status", 503}, {"json", QJsonObject{{"error", "unavailable"}}}},
         CloudErrorCode::ServiceUnavailable},
        {"rate limited", QJsonObject{{"status", 429}, {"headers", QJsonObject{{"Retry-After", "3"}}}, {"json", QJsonObject()}},
         CloudErrorCode::RequestRateLimited},
        {"signed out", QJsonObject{{"status", 401}, {"json", QJsonObject{{"error", "unauthorized"}}}},
         CloudErrorCode::NotAuthenticated},
        {"connection dropped", QJsonObject{{"drop", true}}, CloudErrorCode::NetworkFailure},
        {"no such zone", QJsonObject{{"status", 404}, {"json", QJsonObject{{"error", "not_found"}}}},
         CloudErrorCode::ZoneNotFound},
        {"too large", QJsonObject{{"status", 413}, {"json", QJsonObject{{"error", "too_large"}}}},
         CloudErrorCode::ServerRejectedRequest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        ASSERT_TRUE(answerDocumentListsWith(c.answer));
        const ModifyResult result = modify(*m_store, {makeRecord("v1Tags", "tag-1", {{"name", "a"}})});
        // A refusal may be reported for the record or for the whole operation, so the operation's
        // error is used when the record has none.
        const CloudError error = result.perRecordErrors.value(rid("tag-1").key(), result.error);
        EXPECT_EQ(error.code(), c.code) << error.message().toStdString();
        // "pw" is the password the store was given in SetUp(), and no message may quote it.
        EXPECT_FALSE(error.message().contains(QStringLiteral("pw")));
    }
}

// --- A server killed during a batch -------------------------------------------------------------

TEST(CouchKilledServerTest, ABatchCutByAKilledServerLeavesEveryRecordWholeOrAbsent)
{
    // On disk, because what was written has to be there again after the restart. It is a server of
    // its own and not CouchPeer::shared(), so killing it leaves the other tests alone.
    CouchPeer server(CouchPeer::Storage::Disk);
    if (!server.isRunning())
        GTEST_SKIP() << server.startError().toStdString();
    ASSERT_TRUE(server.addAdministrator(QStringLiteral("killed"), QStringLiteral("killed-secret")));
    NotificationCenter center;
    CouchCloudStoreOptions options;
    // A request gives up after 15 s, which is below the 20 s that awaitFuture() allows for the
    // operation.
    options.requestTimeout = std::chrono::milliseconds(15000);
    options.maxRetryDelay = std::chrono::milliseconds(1000);
    CouchCloudStore store(CouchAccount{server.baseUrl(), QStringLiteral("killed"), QStringLiteral("killed-secret")},
                          &center, options);
    ASSERT_FALSE(saveZone(store, QStringLiteral("v1ZoneName")));

    // A batch large enough to be under way when the server dies.
    QTemporaryDir files;
    // Gives the same content for the same number each time, so it can be called again to retry a
    // record: the file is rewritten and the record comes without a revision, as a new one.
    auto recordFor = [&](int i) {
        const QString path = files.filePath(QStringLiteral("%1.bin").arg(i));
        QFile file(path);
        // Fills the file with one letter chosen by the number: record 27 gets 'b', since 27 % 26
        // is 1. At 10000 bytes each, the 150 records carry 1.5 million bytes of files.
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(10000, char('a' + i % 26)));
        return makeRecord(QStringLiteral("v1Docs"), QStringLiteral("article-%1").arg(i),
                          {{"uuid", i}, {"title", QStringLiteral("Document %1").arg(i)},
                           {"docAsset", QVariant::fromValue(CloudAsset{path})}});
    };
    QList<CloudRecord> records;
    QList<CloudRecordID> ids;
    for (int i = 0; i < 150; ++i) {
        records.append(recordFor(i));
        ids.append(records.last().recordID());
    }
    // Started by hand and not through modify(), which would block until the batch has ended; the
    // kill has to fall while it is running.
    auto done = std::make_shared<std::promise<CloudError>>();
    std::future<CloudError> batch = done->get_future();
    ModifyRecordsRequest request;
    request.recordsToSave = records;
    request.completion = [done](const QList<CloudRecord> &, const QList<CloudRecordID> &, const CloudError &error) {
        done->set_value(error);
    };
    store.modifyRecords(std::move(request));
    // Gives the batch a head start. Where the kill falls depends on the machine, so the test
    // accepts both outcomes, cut or saved, and prints which one it was.
    QThread::msleep(80);
    server.killHard();
    // The completion has to come although the server is gone; a batch that hangs fails the test
    // here.
    const CloudError cut = awaitFuture(batch);
    std::printf("batch cut by the kill: %s\n", cut ? qPrintable(cut.message()) : "no, it was saved first");

    // While the server is down, requests fail as network failures.
    EXPECT_EQ(fetch(store, {ids.first()}).error.code(), CloudErrorCode::NetworkFailure);
    EXPECT_EQ(zoneChanges(store, zone(), std::nullopt).zoneError.code(), CloudErrorCode::NetworkFailure);

    // The store is kept across the restart, so it has to work again with the address and account
    // it was made with.
    ASSERT_TRUE(server.restart()) << server.startError().toStdString();
    // Every record the server has is whole; the others are saved again; then all are there.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const FetchResult found = fetch(store, ids);
        // PartialFailure is an expected answer here, since it says that some of the ids were not
        // found. Any other error ends the test.
        ASSERT_FALSE(found.error.isError() && found.error.code() != CloudErrorCode::PartialFailure)
            << found.error.message().toStdString();
        QList<CloudRecord> missing;
        for (int i = 0; i < records.size(); ++i) {
            // A record may be absent, and then the reason must be UnknownItem, or present with all
            // three of its fields. A document with its title but without its file would be a
            // half-written one, which the checks below rule out.
            if (!found.found.contains(ids[i])) {
                EXPECT_EQ(found.perRecordErrors.value(ids[i].key()).code(), CloudErrorCode::UnknownItem);
                missing.append(recordFor(i));
                continue;
            }
            const CloudRecord &record = found.found.value(ids[i]);
            EXPECT_EQ(record.value("uuid").toLongLong(), i);
            EXPECT_EQ(record.value("title").toString(), QStringLiteral("Document %1").arg(i));
            EXPECT_TRUE(record.contains("docAsset")) << "record " << i << " lost its file";
        }
        // The way out on success, reached when a fetch finds all 150 records. After five rounds
        // without that, the test fails at the end.
        if (missing.isEmpty())
            return;
        std::printf("attempt %d: %lld records saved again\n", attempt, static_cast<long long>(missing.size()));
        const ModifyResult retried = modify(store, missing);
        // A network failure is tolerated, since the server may not be ready so soon after its
        // restart. The next round fetches again and retries whatever is still missing.
        EXPECT_TRUE(!retried.error || retried.error.code() == CloudErrorCode::NetworkFailure)
            << retried.error.message().toStdString();
    }
    ADD_FAILURE() << "the records were not all saved after the server came back";
}

} // namespace
