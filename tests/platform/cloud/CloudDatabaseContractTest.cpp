// One suite of behaviour that every cloud database must show, run against the embedded store
// (a real SQLite store folder), the in-process fake and the network store (a real
// CouchDB-protocol server on 127.0.0.1).

#include "CloudTestSupport.h"
#include "CouchPeerSupport.h"

#include "common/TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/cloud/CouchCloudStore.h"
#include "platform/cloud/EmbeddedCloudStore.h"
#include "platform/cloud/FakeCloudDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace velto::test::cloud;
using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::ScopedObserver;
using velto::test::cloud::CouchPeer;

namespace {

// Small sizes make short data cross boundaries: 7 changed records arrive as 3, 3 and 1, and 9
// query matches as 4, 4 and 1. The expected pages and token positions in the tests below depend on
// these numbers.
CloudStoreOptions smallBatches()
{
    CloudStoreOptions options;
    options.changesBatchSize = 3;
    options.queryPageSize = 4;
    return options;
}

// Makes the clients of one database and switches their accounts.
class EmbeddedHarness
{
public:
    // An empty string means that the tests can run; other text becomes the reason for skipping
    // them in SetUp.
    QString unavailable() const { return {}; }

    EmbeddedHarness()
    {
        EXPECT_TRUE(m_dir.isValid());
    }

    // Clients made here open the folder of account "a", so two of them share one database through
    // the files. The short poll interval keeps the push test from waiting long.
    std::unique_ptr<CloudDatabase> makeClient(NotificationCenter *center)
    {
        EmbeddedCloudStoreOptions options;
        options.database = smallBatches();
        options.pushPollIntervalMs = 20;
        return std::make_unique<EmbeddedCloudStore>(folderFor(QStringLiteral("a")), center, options);
    }

    // The cast is valid because the fixture passes only clients that this harness's makeClient
    // returned.
    void switchAccount(CloudDatabase &client, const QString &account)
    {
        static_cast<EmbeddedCloudStore &>(client).setFolder(folderFor(account));
    }

private:
    // One folder per account, such as "store-a" and "store-b", so switching back to "a" finds the
    // data that was left there.
    QString folderFor(const QString &account) const { return m_dir.filePath(QStringLiteral("store-") + account); }

    // Removed with the harness, so clients that use its folders have to be destroyed earlier; the
    // fixture does that in TearDown.
    QTemporaryDir m_dir;
};

// The fake has no folder or server where clients could meet, so its first client is the root from
// which further clients of the same database are made.
class FakeHarness
{
public:
    QString unavailable() const { return {}; }

    std::unique_ptr<CloudDatabase> makeClient(NotificationCenter *center)
    {
        // The first call creates the database and records its user name as account "a". Later
        // calls branch off that client, which therefore has to be alive whenever another one is
        // made.
        if (!m_first) {
            auto first = std::make_unique<FakeCloudDatabase>(center, smallBatches());
            m_first = first.get();
            m_accounts.insert(QStringLiteral("a"), first->currentUserRecordName());
            return first;
        }
        return m_first->makeOtherClient(center);
    }

    void switchAccount(CloudDatabase &client, const QString &account)
    {
        // Account "b" becomes "_user_b" on first use. "a" is already in the table with the first
        // client's own user name, so switching back to it returns to the original user.
        if (!m_accounts.contains(account))
            m_accounts.insert(account, QStringLiteral("_user_") + account);
        static_cast<FakeCloudDatabase &>(client).switchAccount(m_accounts.value(account));
    }

private:
    FakeCloudDatabase *m_first = nullptr; // owned by the test
    QHash<QString, QString> m_accounts;
};

// Clients of a pouchdb-server shared by the test program; each test has accounts of its own.
class CouchHarness
{
public:
    // The server outlives a single test, so a counter gives each harness its own prefix: the first
    // uses "t1-", the second "t2-". Accounts "a" of two tests are therefore different users and
    // cannot see each other's records.
    CouchHarness()
        : m_prefix(QStringLiteral("t%1-").arg(++s_harnesses))
    {
    }

    // A server that did not start is reported with its start error and leads to skipped tests, not
    // failed ones.
    QString unavailable() const
    {
        return CouchPeer::shared().isRunning() ? QString() : CouchPeer::shared().startError();
    }

    // As in the other harnesses, each client starts on account "a", so a second client sees the
    // first one's data. The intervals are set here in place of the store's defaults.
    std::unique_ptr<CloudDatabase> makeClient(NotificationCenter *center)
    {
        CouchCloudStoreOptions options;
        options.database = smallBatches();
        options.zoneListInterval = std::chrono::milliseconds(200);
        options.longPollTimeout = std::chrono::milliseconds(5000);
        return std::make_unique<CouchCloudStore>(accountFor(QStringLiteral("a")), center, options);
    }

    void switchAccount(CloudDatabase &client, const QString &account)
    {
        static_cast<CouchCloudStore &>(client).setAccount(accountFor(account));
    }

private:
    CouchAccount accountFor(const QString &account)
    {
        const QString user = m_prefix + account;
        const QString password = QStringLiteral("pw-") + user;
        // The user is created on the server at its first use in this harness; later clients and
        // switches back to the account reuse it with the same credentials.
        if (!m_made.contains(user)) {
            EXPECT_TRUE(CouchPeer::shared().addAdministrator(user, password));
            m_made.insert(user);
        }
        return CouchAccount{CouchPeer::shared().baseUrl(), user, password};
    }

    static inline int s_harnesses = 0;
    const QString m_prefix;
    QSet<QString> m_made;
};

// Holds up to two clients of one database, each with a notification center of its own. The harness
// and the centers are declared before the clients, so they outlive them even without the explicit
// resets in TearDown.
template<typename Harness>
class CloudDatabaseContractTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flag is global to the test program, so a value left by an earlier test has to be
        // cleared before the first callback can run.
        g_callbackOnMainThread = false;
        // Skipping returns from SetUp with m_db still null. The test body does not run then, but
        // TearDown does, and resetting a null pointer there does nothing.
        if (const QString why = m_harness.unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_db = m_harness.makeClient(&m_center);
        // Each test starts with this one zone in its account. A fatal failure here keeps the test
        // body from running against a half-prepared database.
        ASSERT_FALSE(saveZone(*m_db, QStringLiteral("v1ZoneName")).isError());
        ASSERT_TRUE(m_assets.isValid());
    }

    void TearDown() override
    {
        // The second client goes first, because the fake's second client was made from the first.
        // The flag is read once both are gone, so callbacks that ran while they were being
        // destroyed count as well.
        m_other.reset();
        m_db.reset();
        EXPECT_FALSE(g_callbackOnMainThread) << "a callback ran on the main thread";
    }

    // Makes the second client on first use, so tests that need one client do not pay for two. It
    // works on the same account as m_db but reports to its own center, which lets the push test
    // tell the two apart.
    CloudDatabase &other()
    {
        if (!m_other)
            m_other = m_harness.makeClient(&m_otherCenter);
        return *m_other;
    }

    // Returns the path for use in a CloudAsset. The local QFile closes on return, so the content
    // is complete before a save reads it.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_assets.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // A document and its media records, as the sync engine lays them out.
    QList<CloudRecord> documentWithMedia(const QString &aid, int mediaCount)
    {
        // For "100001" and 3 this gives article-100001 and media-100001-0 to media-100001-2. The
        // media records point at the article with DeleteSelf, which the cascade test relies on.
        // The id must be numeric, since it is also stored as an integer.
        QList<CloudRecord> records{makeRecord(QStringLiteral("v1Docs"), QStringLiteral("article-") + aid,
                                              {{QStringLiteral("uuid"), aid.toLongLong()}})};
        for (int i = 0; i < mediaCount; ++i) {
            records.append(makeRecord(
                QStringLiteral("v1DocsMedia"), QStringLiteral("media-%1-%2").arg(aid).arg(i),
                {{QStringLiteral("aid"), aid.toLongLong()},
                 {QStringLiteral("path"), QStringLiteral("media/%1/%2.png").arg(aid).arg(i)},
                 {QStringLiteral("doc"), QVariant::fromValue(CloudReference{rid(QStringLiteral("article-") + aid),
                                                                            CloudReferenceAction::DeleteSelf})}}));
        }
        return records;
    }

    Harness m_harness;
    NotificationCenter m_center;
    NotificationCenter m_otherCenter;
    std::unique_ptr<CloudDatabase> m_db;
    std::unique_ptr<CloudDatabase> m_other;
    QTemporaryDir m_assets;
};

using Implementations = ::testing::Types<EmbeddedHarness, FakeHarness, CouchHarness>;

// GoogleTest asks GetName for the label of each type, so results read "Embedded", "Fake" or
// "Server" and not a number. Any type that is not one of the first two counts as the server, so a
// further harness needs a branch of its own.
class ImplementationNames
{
public:
    template<typename T>
    static std::string GetName(int)
    {
        if constexpr (std::is_same_v<T, EmbeddedHarness>)
            return "Embedded";
        else if constexpr (std::is_same_v<T, FakeHarness>)
            return "Fake";
        else
            return "Server";
    }
};

// Instantiates the tests below once per harness, so an expectation written here has to hold for
// all three stores.
TYPED_TEST_SUITE(CloudDatabaseContractTest, Implementations, ImplementationNames);

TYPED_TEST(CloudDatabaseContractTest, ZonesAreListedSavedOnceAndDeleted)
{
    // Fixture members need this-> in these tests, because the base class depends on the type
    // parameter and the compiler does not look up plain names in it.
    CloudDatabase &db = *this->m_db;
    EXPECT_EQ(zoneNames(db), QStringList{QStringLiteral("v1ZoneName")});
    ASSERT_FALSE(modify(db, {makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-1"), {{"name", "a"}})}).error);

    // Saving an existing zone keeps it and its records.
    EXPECT_FALSE(saveZone(db, QStringLiteral("v1ZoneName")).isError());
    EXPECT_TRUE(fetchOne(db, rid(QStringLiteral("tag-1"))).has_value());

    // Deleting the zone takes its records along. The zone is made again under the same name so
    // that the fetch below reports UnknownItem for the record; with the zone absent the answer
    // would be ZoneNotFound.
    EXPECT_FALSE(deleteZone(db, QStringLiteral("v1ZoneName")).isError());
    EXPECT_TRUE(zoneNames(db).isEmpty());
    EXPECT_FALSE(saveZone(db, QStringLiteral("v1ZoneName")).isError());
    EXPECT_EQ(fetch(db, {rid(QStringLiteral("tag-1"))}).perRecordErrors.value(rid(QStringLiteral("tag-1")).key()).code(),
              CloudErrorCode::UnknownItem);
}

TYPED_TEST(CloudDatabaseContractTest, EveryRecordOperationInAMissingZoneReportsZoneNotFound)
{
    CloudDatabase &db = *this->m_db;
    // The last argument puts the record into a zone named "missing", which SetUp did not create.
    const CloudRecord tag = makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-1"), {{"name", "a"}}, "missing");

    const ModifyResult saved = modify(db, {tag});
    // A save reports the cause per record beneath an overall PartialFailure, whereas the query and
    // the zone fetch below carry ZoneNotFound as their own error.
    EXPECT_EQ(saved.error.code(), CloudErrorCode::PartialFailure);
    EXPECT_EQ(saved.perRecordErrors.value(tag.recordID().key()).code(), CloudErrorCode::ZoneNotFound);

    const FetchResult fetched = fetch(db, {tag.recordID()});
    EXPECT_EQ(fetched.perRecordErrors.value(tag.recordID().key()).code(), CloudErrorCode::ZoneNotFound);

    const QueryResult queried = queryAll(db, QStringLiteral("v1Tags"), zone("missing"), CloudQueryPredicate::all(), 0);
    EXPECT_EQ(queried.error.code(), CloudErrorCode::ZoneNotFound);

    const ChangesResult changes = zoneChanges(db, zone("missing"), std::nullopt);
    EXPECT_EQ(changes.zoneError.code(), CloudErrorCode::ZoneNotFound);
    EXPECT_EQ(changes.completionError.code(), CloudErrorCode::ZoneNotFound);
    // Without a final token the caller has nothing it could store as a checkpoint for a zone that
    // does not exist.
    EXPECT_FALSE(changes.finalToken.has_value());
}

TYPED_TEST(CloudDatabaseContractTest, RecordValuesRoundTrip)
{
    CloudDatabase &db = *this->m_db;
    // The text ends with a character outside the basic plane, which takes two UTF-16 units and
    // four UTF-8 bytes, so it checks both the string field and the asset file.
    const QString text = QStringLiteral("# Title\n\nBody \u00e9\U0001F600");
    const QString asset = this->writeFile(QStringLiteral("doc.md"), text.toUtf8());
    // One field for each kind of value a record carries here. The uuid, 16000000000001, does not
    // fit in 32 bits, and the bytes begin with a NUL, so their length is given.
    CloudRecord doc = makeRecord(QStringLiteral("v1Docs"), QStringLiteral("article-16000000000001"),
                                 {{"uuid", Q_INT64_C(16000000000001)},
                                  {"isTop", true},
                                  {"score", 2.5},
                                  {"docName", text},
                                  {"otherMedia", QByteArray("\x00\x01\xff", 3)},
                                  {"docAsset", QVariant::fromValue(CloudAsset{asset})},
                                  {"parent", QVariant::fromValue(CloudReference{rid(QStringLiteral("cat-1"))})}});
    const ModifyResult saved = modify(db, {doc});
    ASSERT_FALSE(saved.error) << saved.error.message().toStdString();
    ASSERT_EQ(saved.saved.size(), 1);
    // The copy handed back carries the new change tag and no pending changes, so it can serve as
    // the base for the next edit.
    EXPECT_FALSE(saved.saved.first().recordChangeTag().isEmpty());
    EXPECT_TRUE(saved.saved.first().changedKeys().isEmpty());

    QByteArray delivered;
    // The request is written out because the delivered file has to be read inside perRecord: it is
    // a temporary copy that goes away once the operation ends. Capturing locals by reference works
    // because await does not return before the completion has set the value.
    const CloudRecord record = await<CloudRecord>([&](auto got) {
        FetchRecordsRequest request;
        request.recordIDs = {doc.recordID()};
        request.perRecord = [&](const CloudRecordID &, const std::optional<CloudRecord> &record, const CloudError &) {
            QFile file(record->value("docAsset").value<CloudAsset>().filePath);
            if (file.open(QIODevice::ReadOnly))
                delivered = file.readAll();
        };
        request.completion = [got, id = doc.recordID()](const QHash<CloudRecordID, CloudRecord> &found,
                                                        const CloudError &) { got->set_value(found.value(id)); };
        db.fetchRecords(std::move(request));
    });

    EXPECT_EQ(record.recordType(), QStringLiteral("v1Docs"));
    EXPECT_EQ(record.value("uuid"), QVariant::fromValue(Q_INT64_C(16000000000001)));
    // There is no separate boolean kind: true comes back as the integer 1.
    EXPECT_EQ(record.value("isTop"), QVariant::fromValue(Q_INT64_C(1)));
    EXPECT_EQ(record.value("score").toDouble(), 2.5);
    EXPECT_EQ(record.value("docName").toString(), text);
    EXPECT_EQ(record.value("otherMedia").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(delivered, text.toUtf8());
    const CloudAsset received = record.value("docAsset").value<CloudAsset>();
    // The delivered file is the store's own copy, not the file that was uploaded.
    EXPECT_NE(received.filePath, asset);
    // The copy may still be there for a moment after the completion has run, so its removal is
    // polled for.
    EXPECT_TRUE(velto::test::waitFor([&] { return !QFileInfo::exists(received.filePath); }))
        << "delivered copies go when the operation ends";
    const CloudReference reference = record.value("parent").value<CloudReference>();
    EXPECT_EQ(reference.recordID, rid(QStringLiteral("cat-1")));
    // The reference was built without an action, and None is what that has to mean after the round
    // trip.
    EXPECT_EQ(reference.action, CloudReferenceAction::None);
    EXPECT_EQ(record.recordChangeTag(), saved.saved.first().recordChangeTag());
    EXPECT_TRUE(record.modificationDate().isValid());
    EXPECT_TRUE(record.changedKeys().isEmpty());
}

TYPED_TEST(CloudDatabaseContractTest, SaveFailsWithServerRecordChangedWhenTheServerCopyMoved)
{
    CloudDatabase &db = *this->m_db;
    const CloudRecordID id = rid(QStringLiteral("cat-1"));
    ASSERT_FALSE(modify(db, {makeRecord(QStringLiteral("v1Cats"), id.recordName, {{"name", "first"}})}).error);

    // Both clients fetch the same version, and the other one saves first. That save moves the
    // server's change tag on, so "mine" is then based on an outdated one.
    CloudRecord mine = *fetchOne(db, id);
    CloudRecord theirs = *fetchOne(this->other(), id);
    theirs.setValue("name", "theirs");
    ASSERT_FALSE(modify(this->other(), {theirs}).error);

    mine.setValue("name", "mine");
    const ModifyResult conflict = modify(db, {mine});
    EXPECT_EQ(conflict.error.code(), CloudErrorCode::PartialFailure);
    EXPECT_EQ(conflict.perRecordErrors.value(id.key()).code(), CloudErrorCode::ServerRecordChanged);
    EXPECT_TRUE(conflict.saved.isEmpty());
    // The refused save left the server copy as the other client wrote it.
    EXPECT_EQ(fetchOne(db, id)->value("name").toString(), QStringLiteral("theirs"));

    // A record built anew (no change tag) for a name the server has conflicts too.
    const ModifyResult rebuilt = modify(db, {makeRecord(QStringLiteral("v1Cats"), id.recordName, {{"name", "new"}})});
    EXPECT_EQ(rebuilt.perRecordErrors.value(id.key()).code(), CloudErrorCode::ServerRecordChanged);

    // Fetching the newer copy and writing onto it succeeds.
    CloudRecord fresh = *fetchOne(db, id);
    // This copy was fetched after the other client's save and carries the current change tag, so
    // the same edit that failed before now goes through.
    fresh.setValue("name", "mine");
    EXPECT_FALSE(modify(db, {fresh}).error);
    EXPECT_EQ(fetchOne(this->other(), id)->value("name").toString(), QStringLiteral("mine"));

    // A fetched record deleted on the server meanwhile is an unknown item.
    CloudRecord stale = *fetchOne(db, id);
    // The deletion comes between the fetch and the save. A record that carries a change tag is an
    // update, so it fails as UnknownItem and does not bring the deleted record back.
    ASSERT_FALSE(modify(this->other(), {}, {id}).error);
    stale.setValue("name", "late");
    EXPECT_EQ(modify(db, {stale}).perRecordErrors.value(id.key()).code(), CloudErrorCode::UnknownItem);
}

TYPED_TEST(CloudDatabaseContractTest, ABatchIsAppliedPerZoneAllOrNothing)
{
    CloudDatabase &db = *this->m_db;
    // A second zone is needed to show that a failure in one zone does not hold back records of
    // another in the same request.
    ASSERT_FALSE(saveZone(db, QStringLiteral("second")).isError());
    ASSERT_FALSE(modify(db, {makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-1"), {{"name", "one"}}),
                             makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-gone"), {{"name", "x"}})})
                     .error);

    // tag-1 is built without its change tag, so it conflicts; everything else of its zone waits.
    const QList<CloudRecord> batch{
        makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-new"), {{"name", "new"}}),
        makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-1"), {{"name", "changed"}}),
        makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-other-zone"), {{"name", "fine"}}, "second"),
    };
    // The request holds three saves and one deletion. In v1ZoneName the conflict on tag-1 stops
    // tag-new and the deletion of tag-gone; the record in "second" is saved.
    const ModifyResult result = modify(db, batch, {rid(QStringLiteral("tag-gone"))});
    EXPECT_EQ(result.error.code(), CloudErrorCode::PartialFailure);
    // Three calls for the three saved records; the failed deletion is looked up in the partial
    // errors instead.
    EXPECT_EQ(result.perRecordCalls, 3);
    EXPECT_EQ(result.perRecordErrors.value(rid("tag-1").key()).code(), CloudErrorCode::ServerRecordChanged);
    // BatchRequestFailed marks a record that had no fault of its own, so a caller can tell it from
    // tag-1, the real cause.
    EXPECT_EQ(result.perRecordErrors.value(rid("tag-new").key()).code(), CloudErrorCode::BatchRequestFailed);
    EXPECT_EQ(result.error.partialErrors().value(rid("tag-gone").key()).code(), CloudErrorCode::BatchRequestFailed);
    ASSERT_EQ(result.saved.size(), 1);
    EXPECT_EQ(result.saved.first().recordID(), rid("tag-other-zone", "second"));
    EXPECT_TRUE(result.deleted.isEmpty());

    // Reads the server back, so the result is checked against what was stored and not only against
    // what was reported: no tag-new, tag-1 unchanged, and tag-gone still there.
    const FetchResult after = fetch(db, {rid("tag-new"), rid("tag-1"), rid("tag-gone"), rid("tag-other-zone", "second")});
    EXPECT_FALSE(after.found.contains(rid("tag-new")));
    EXPECT_EQ(after.found.value(rid("tag-1")).value("name").toString(), QStringLiteral("one"));
    EXPECT_TRUE(after.found.contains(rid("tag-gone")));
    EXPECT_TRUE(after.found.contains(rid("tag-other-zone", "second")));
}

TYPED_TEST(CloudDatabaseContractTest, AnAssetWhoseFileIsGoneFailsItsRecord)
{
    CloudDatabase &db = *this->m_db;
    // The path lies in the test's asset folder but no file was written there. Building the record
    // succeeds all the same; the missing file is noticed when the record is saved.
    const CloudRecord metadata = makeRecord(
        QStringLiteral("v1MetaData"), QStringLiteral("metadata-gone.json"),
        {{"fileName", "gone.json"}, {"file", QVariant::fromValue(CloudAsset{this->m_assets.filePath("gone.json")})}});
    const ModifyResult result = modify(db, {metadata});
    EXPECT_EQ(result.perRecordErrors.value(metadata.recordID().key()).code(), CloudErrorCode::AssetFileNotFound);
    // The record must not appear on the server without its file.
    EXPECT_FALSE(fetchOne(db, metadata.recordID()).has_value());
}

TYPED_TEST(CloudDatabaseContractTest, ARequestNamingOneRecordTwiceIsRefusedWhole)
{
    CloudDatabase &db = *this->m_db;
    const CloudRecord tag = makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-1"), {{"name", "a"}});
    // The same record is named for saving and for deletion, so the outcome would depend on the
    // order. The refusal is an error of the whole request and not a PartialFailure, and nothing is
    // stored.
    const ModifyResult result = modify(db, {tag}, {tag.recordID()});
    EXPECT_EQ(result.error.code(), CloudErrorCode::InvalidArguments);
    EXPECT_FALSE(fetchOne(db, tag.recordID()).has_value());
}

TYPED_TEST(CloudDatabaseContractTest, DeletingARecordDeletesItsDeleteSelfReferrers)
{
    CloudDatabase &db = *this->m_db;
    // Builds four ways to depend on the article: two media records that go with it, one that
    // refers to it without cascading, and a note that hangs on the first media record.
    QList<CloudRecord> records = this->documentWithMedia(QStringLiteral("100001"), 2);
    // A media record of the same document whose reference does not cascade.
    records.append(makeRecord(QStringLiteral("v1DocsMedia"), QStringLiteral("media-keep"),
                              {{"doc", QVariant::fromValue(CloudReference{rid(QStringLiteral("article-100001"))})}}));
    // Two levels: a record that refers to a media record with DeleteSelf goes as well.
    records.append(makeRecord(QStringLiteral("v1Note"), QStringLiteral("note-1"),
                              {{"media", QVariant::fromValue(CloudReference{rid(QStringLiteral("media-100001-0")),
                                                                            CloudReferenceAction::DeleteSelf})}}));
    ASSERT_FALSE(modify(db, records).error);
    // Taken after the records were saved, so the fetch that resumes from it shows just what the
    // deletion caused.
    const CloudChangeToken token = *zoneChanges(db, zone(), std::nullopt).finalToken;

    const ModifyResult deleted = modify(db, {}, {rid(QStringLiteral("article-100001")), rid(QStringLiteral("article-404"))});
    ASSERT_FALSE(deleted.error) << deleted.error.message().toStdString();
    // Counts the two ids that were asked for. The two media records and the note removed by the
    // cascade are not part of it; other clients learn of them through the zone changes.
    EXPECT_EQ(deleted.deleted.size(), 2) << "deleting a record the server does not have succeeds";

    const FetchResult after = fetch(db, {rid("media-100001-0"), rid("media-100001-1"), rid("note-1"), rid("media-keep")});
    // One record is left: its reference has no DeleteSelf action, so it stays although the article
    // it names is gone.
    EXPECT_EQ(after.found.keys(), QList<CloudRecordID>{rid("media-keep")});

    ChangesResult changes = zoneChanges(db, zone(), token);
    // Four deletions exceed the batch size of three, so a token event can fall among them. It is
    // dropped and the rest sorted, because the order within a cascade is not part of the contract.
    // The absent article-404 must leave no event.
    changes.events.removeAll(QStringLiteral("token"));
    changes.events.removeAll(QStringLiteral("zone-completed"));
    changes.events.sort();
    EXPECT_EQ(changes.events, (QStringList{"deleted:article-100001", "deleted:media-100001-0", "deleted:media-100001-1",
                                           "deleted:note-1"}));
}

TYPED_TEST(CloudDatabaseContractTest, DesiredKeysLimitFieldsAndSavingBackKeepsTheOthers)
{
    CloudDatabase &db = *this->m_db;
    const QString file = this->writeFile(QStringLiteral("a.png"), QByteArray("PNGDATA"));
    // Saved without an "aid", so the fetch below asks for a key that the record does not have.
    CloudRecord media = makeRecord(QStringLiteral("v1DocsMedia"), QStringLiteral("media-100002-abc"),
                                   {{"path", "media/100002/a.png"}, {"file", QVariant::fromValue(CloudAsset{file})}});
    ASSERT_FALSE(modify(db, {media}).error);

    const FetchResult projected = fetch(db, {media.recordID()}, QStringList{"aid", "path"});
    ASSERT_TRUE(projected.found.contains(media.recordID()));
    CloudRecord partial = projected.found.value(media.recordID());
    // Of the two desired keys only "path" exists, and the missing "aid" is left out, not delivered
    // as an empty value. The file was not asked for and is not delivered either.
    EXPECT_EQ(partial.allKeys(), QStringList{"path"});
    EXPECT_FALSE(partial.recordChangeTag().isEmpty());

    // The media comparison adds "aid" to such a copy and saves it back without its file.
    partial.setValue("aid", 100002);
    // The copy does not hold "file", yet saving it must not delete that field: just the changed
    // key, "aid", is applied to the server's record.
    ASSERT_FALSE(modify(db, {partial}).error);
    const CloudRecord full = *fetchOne(db, media.recordID());
    EXPECT_EQ(full.value("aid").toLongLong(), 100002);
    EXPECT_EQ(full.value("path").toString(), QStringLiteral("media/100002/a.png"));
    EXPECT_TRUE(full.contains("file"));

    // Removing a field is a change too.
    CloudRecord trimmed = full;
    // An invalid QVariant removes the key, and the removal has to reach the server like any other
    // change.
    trimmed.setValue("path", QVariant());
    ASSERT_FALSE(modify(db, {trimmed}).error);
    EXPECT_FALSE(fetchOne(db, media.recordID())->contains("path"));

    // The record was saved three times but is reported once. The key filter applies to zone
    // changes in the same way as to a fetch.
    const ChangesResult changes = zoneChanges(db, zone(), std::nullopt, QStringList{"aid"});
    ASSERT_EQ(changes.changed.size(), 1);
    EXPECT_EQ(changes.changed.first().allKeys(), QStringList{"aid"});
}

TYPED_TEST(CloudDatabaseContractTest, QueriesFollowTheirPredicateAcrossPages)
{
    CloudDatabase &db = *this->m_db;
    QList<CloudRecord> records;
    // Three documents with three media records each give nine matches of type v1DocsMedia; the
    // three article records are there to be filtered out by type.
    for (const char *aid : {"100001", "100002", "100003"})
        records += this->documentWithMedia(QString::fromLatin1(aid), 3);
    ASSERT_FALSE(modify(db, records).error);

    // A page size of 0 leaves the choice to the store, missing keys mean all fields, and pages
    // lists the expected record names page by page.
    struct Case
    {
        const char *intent;
        CloudQueryPredicate predicate;
        int pageSize;
        std::optional<QStringList> keys;
        QList<QStringList> pages;
    };
    // The pages follow the order of record names, not the order in which values were passed. A
    // predicate that matches nothing still gives one empty page. In the last case the article has
    // another type and one id lies in another zone, so two matches remain; they exactly fill a
    // page of two, with no empty page after it.
    const QList<Case> cases{
        {"every record, store's page size (4)", CloudQueryPredicate::all(), 0, std::nullopt,
         {{"media-100001-0", "media-100001-1", "media-100001-2", "media-100002-0"},
          {"media-100002-1", "media-100002-2", "media-100003-0", "media-100003-1"},
          {"media-100003-2"}}},
        {"aid IN two documents, pages of 5", CloudQueryPredicate::fieldIn("aid", {100001, Q_INT64_C(100003), 7}), 5,
         QStringList{"path", "aid"},
         {{"media-100001-0", "media-100001-1", "media-100001-2", "media-100003-0", "media-100003-1"},
          {"media-100003-2"}}},
        {"aid IN nothing matching", CloudQueryPredicate::fieldIn("aid", {5}), 3, std::nullopt, {{}}},
        {"recordID IN references, pages of 2",
         CloudQueryPredicate::recordIDIn(QList<CloudReference>{{rid("media-100002-2"), CloudReferenceAction::None},
                                                               {rid("media-100001-1"), CloudReferenceAction::None},
                                                               {rid("article-100001"), CloudReferenceAction::None},
                                                               {rid("media-100003-0", "elsewhere"), CloudReferenceAction::None}}),
         2, QStringList{"path"},
         {{"media-100001-1", "media-100002-2"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const QueryResult result = queryAll(db, QStringLiteral("v1DocsMedia"), zone(), c.predicate, c.pageSize, c.keys);
        EXPECT_FALSE(result.error) << result.error.message().toStdString();
        EXPECT_EQ(result.pages, c.pages);
        for (const CloudRecord &record : result.records) {
            EXPECT_EQ(record.recordType(), QStringLiteral("v1DocsMedia"));
            // With a key filter, a record may hold fewer fields than asked for but none besides
            // them; without one, the reference field must be present.
            if (c.keys)
                for (const QString &key : record.allKeys())
                    EXPECT_TRUE(c.keys->contains(key)) << key.toStdString();
            else
                EXPECT_TRUE(record.contains("doc"));
        }
    }

    // A cursor survives records added meanwhile before and after its position.
    const std::optional<CloudQueryCursor> cursor = await<std::optional<CloudQueryCursor>>([&](auto cursorPromise) {
        QueryRequest first;
        first.recordType = QStringLiteral("v1DocsMedia");
        first.zoneID = zone();
        // The first page takes media-100001-0 and media-100001-1, so the cursor stands before
        // media-100001-2.
        first.resultsLimit = 2;
        first.completion = [cursorPromise](const std::optional<CloudQueryCursor> &cursor, const CloudError &) {
            cursorPromise->set_value(cursor);
        };
        db.query(std::move(first));
    });
    ASSERT_TRUE(cursor.has_value());
    // By name, media-100000-0 sorts before the cursor's position and media-100009-0 after all the
    // other records. A cursor that merely counted rows would deliver media-100001-1 a second time.
    ASSERT_FALSE(modify(db, {makeRecord(QStringLiteral("v1DocsMedia"), QStringLiteral("media-100000-0"), {{"aid", 100000}}),
                             makeRecord(QStringLiteral("v1DocsMedia"), QStringLiteral("media-100009-0"), {{"aid", 100009}})})
                     .error);
    const QStringList rest = await<QStringList>([&](auto promise) {
        QueryRequest next;
        // No record type or zone is set here, because the cursor carries the query it belongs to.
        next.cursor = cursor;
        next.resultsLimit = 100;
        // Shared by the two callbacks, since they can still run after this setup function has
        // returned and its local variables are gone.
        auto names = std::make_shared<QStringList>();
        next.recordMatched = [names](const CloudRecord &record) { names->append(record.recordID().recordName); };
        next.completion = [promise, names](const std::optional<CloudQueryCursor> &, const CloudError &) {
            promise->set_value(*names);
        };
        db.query(std::move(next));
    });
    // The seven remaining media records and the one added behind the cursor; the one added before
    // it is not delivered.
    EXPECT_EQ(rest, (QStringList{"media-100001-2", "media-100002-0", "media-100002-1", "media-100002-2",
                                 "media-100003-0", "media-100003-1", "media-100003-2", "media-100009-0"}));
}

TYPED_TEST(CloudDatabaseContractTest, ZoneChangesComeInCheckpointedBatches)
{
    CloudDatabase &db = *this->m_db;
    QList<CloudRecord> tags;
    for (int i = 1; i <= 7; ++i)
        tags.append(makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-%1").arg(i), {{"name", i}}));
    ASSERT_FALSE(modify(db, tags).error);

    // Batches of three with a token between them; the final token at the end.
    const ChangesResult all = zoneChanges(db, zone(), std::nullopt);
    // Seven records at three per batch give two checkpoints. The last batch has no token event of
    // its own; its position is the final token.
    EXPECT_EQ(all.events, (QStringList{"changed:tag-1", "changed:tag-2", "changed:tag-3", "token", "changed:tag-4",
                                       "changed:tag-5", "changed:tag-6", "token", "changed:tag-7", "zone-completed"}));
    EXPECT_FALSE(all.zoneError);
    EXPECT_FALSE(all.completionError);
    ASSERT_EQ(all.tokens.size(), 2);
    ASSERT_TRUE(all.finalToken.has_value());

    // Resuming at a checkpoint delivers what came after it.
    const ChangesResult resumed = zoneChanges(db, zone(), all.tokens.first());
    // The first checkpoint lies after tag-3, which leaves tag-4 to tag-7.
    EXPECT_EQ(resumed.changed.size(), 4);
    EXPECT_EQ(resumed.changed.first().recordID().recordName, QStringLiteral("tag-4"));

    // After the final token: nothing, then exactly the later changes, each record once in its
    // latest state.
    EXPECT_EQ(zoneChanges(db, zone(), all.finalToken).events, QStringList{"zone-completed"});
    CloudRecord tag2 = *fetchOne(db, rid("tag-2"));
    tag2.setValue("name", "renamed");
    ASSERT_FALSE(modify(db, {tag2}).error);
    // The first save moved the change tag on, so the record is fetched again; editing the old copy
    // a second time would end in ServerRecordChanged.
    tag2 = *fetchOne(db, rid("tag-2"));
    tag2.setValue("name", "renamed again");
    ASSERT_FALSE(modify(db, {tag2}, {rid("tag-5")}).error);
    ASSERT_FALSE(modify(this->other(), {makeRecord(QStringLiteral("v1Tags"), "tag-8", {{"name", 8}})}).error);

    const ChangesResult later = zoneChanges(db, zone(), all.finalToken);
    // The order is that of the latest change to each record, so tag-2 now comes before tag-8
    // through its second edit and its first rename is not reported. Three changes fit in one
    // batch, hence no token event.
    EXPECT_EQ(later.events, (QStringList{"changed:tag-2", "deleted:tag-5", "changed:tag-8", "zone-completed"}));
    EXPECT_EQ(later.changed.first().value("name").toString(), QStringLiteral("renamed again"));

    // Token bytes survive storing.
    const std::optional<CloudChangeToken> restored = CloudChangeToken::fromData(later.finalToken->toData());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(zoneChanges(db, zone(), restored).events, QStringList{"zone-completed"});
}

TYPED_TEST(CloudDatabaseContractTest, AFetchFromTheBeginningReportsOnlyDeletionsOfRecordsItDelivered)
{
    CloudDatabase &db = *this->m_db;
    QList<CloudRecord> tags;
    // Eight tags, one of them deleted before the fetch starts. With batches of three, the first
    // token arrives after tag-3, when tag-2 has been delivered and tag-6 has not.
    for (int i = 1; i <= 8; ++i)
        tags.append(makeRecord(QStringLiteral("v1Tags"), QStringLiteral("tag-%1").arg(i), {{"name", i}}));
    ASSERT_FALSE(modify(db, tags).error);
    ASSERT_FALSE(modify(db, {}, {rid("tag-8")}).error);

    // Another machine deletes a record the fetch has delivered, and one it has not, while it runs:
    // the first deletion is reported (the receiver holds that record now), the one made before
    // the fetch is not.
    const ChangesResult all = await<ChangesResult>([&](auto promise) {
        auto result = std::make_shared<ChangesResult>();
        ZoneChangesRequest request;
        request.zoneID = zone();
        request.recordChanged = [result](const CloudRecord &record) {
            result->events.append(QStringLiteral("changed:") + record.recordID().recordName);
        };
        request.recordDeleted = [result](const CloudRecordID &id, const QString &) {
            result->events.append(QStringLiteral("deleted:") + id.recordName);
        };
        request.tokenUpdated = [this, result](const CloudZoneID &, const CloudChangeToken &) {
            // Runs at the first token only. It waits for the other client inside the callback, so
            // both deletions are on the server before the callback returns.
            if (result->tokens.isEmpty()) {
                EXPECT_FALSE(modify(this->other(), {}, {rid("tag-2"), rid("tag-6")}).error);
            }
            // An empty token is enough, since the list serves only to recognise the first call.
            result->tokens.append(CloudChangeToken());
            result->events.append(QStringLiteral("token"));
        };
        request.completion = [result, promise](const CloudError &error) {
            result->completionError = error;
            promise->set_value(*result);
        };
        db.fetchZoneChanges(std::move(request));
    });
    ASSERT_FALSE(all.completionError) << all.completionError.message().toStdString();
    // Looks for single events and does not compare the whole list, because the place of the
    // reported deletion is left open. The next check but one demands that it follows the delivery
    // of tag-2.
    EXPECT_TRUE(all.events.contains("deleted:tag-2")) << all.events.join(' ').toStdString();
    EXPECT_FALSE(all.events.contains("deleted:tag-8")) << all.events.join(' ').toStdString();
    EXPECT_LT(all.events.indexOf("changed:tag-2"), all.events.indexOf("deleted:tag-2"));
}

TYPED_TEST(CloudDatabaseContractTest, TheAssetsOfAZoneFetchGoBatchByBatch)
{
    CloudDatabase &db = *this->m_db;
    QList<CloudRecord> docs;
    // Four documents make two batches, of three and of one. Each file holds its own number, so
    // article-2 must deliver "2".
    for (int i = 1; i <= 4; ++i)
        docs.append(makeRecord(QStringLiteral("v1Docs"), QStringLiteral("article-%1").arg(i),
                               {{"docAsset", QVariant::fromValue(CloudAsset{this->writeFile(
                                                 QStringLiteral("%1.md").arg(i), QByteArray::number(i))})}}));
    ASSERT_FALSE(modify(db, docs).error);

    // Batches of three: the first batch's files are still there at its token update and gone
    // when the second batch arrives.
    QStringList delivered;
    QList<bool> presentAtTokenUpdate;
    bool firstGoneInSecondBatch = false;
    await<void>([&](auto done) {
        ZoneChangesRequest request;
        request.zoneID = zone();
        request.recordChanged = [&](const CloudRecord &record) {
            const QString path = record.value("docAsset").value<CloudAsset>().filePath;
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            // Cuts off "article-", eight characters, which leaves the number that was written to
            // the file.
            EXPECT_EQ(file.readAll(), record.recordID().recordName.mid(8).toLatin1());
            // Three paths are already collected when the fourth record arrives, so this is the
            // start of the second batch, and the first batch's files should be gone by now.
            if (delivered.size() == 3)
                firstGoneInSecondBatch = !QFileInfo::exists(delivered.first());
            delivered.append(path);
        };
        request.tokenUpdated = [&](const CloudZoneID &, const CloudChangeToken &) {
            for (const QString &path : delivered)
                presentAtTokenUpdate.append(QFileInfo::exists(path));
        };
        request.completion = [done](const CloudError &) { done->set_value(); };
        db.fetchZoneChanges(std::move(request));
    });
    // Three entries also show that the token update came once; the second batch ends with the
    // completion instead.
    EXPECT_EQ(presentAtTokenUpdate, (QList<bool>{true, true, true}));
    EXPECT_TRUE(firstGoneInSecondBatch);
}

TYPED_TEST(CloudDatabaseContractTest, ATokenFromBeforeTheZoneWasMadeAgainHasExpired)
{
    CloudDatabase &db = *this->m_db;
    ASSERT_FALSE(modify(db, {makeRecord(QStringLiteral("v1Tags"), "tag-1", {{"name", 1}})}).error);
    // This token belongs to the zone as it exists now; the zone is deleted and made again under
    // the same name below.
    const std::optional<CloudChangeToken> token = zoneChanges(db, zone(), std::nullopt).finalToken;
    ASSERT_TRUE(token.has_value());

    ASSERT_FALSE(deleteZone(db, QStringLiteral("v1ZoneName")).isError());
    ASSERT_FALSE(saveZone(db, QStringLiteral("v1ZoneName")).isError());
    ASSERT_FALSE(modify(db, {makeRecord(QStringLiteral("v1Tags"), "tag-2", {{"name", 2}})}).error);

    const ChangesResult expired = zoneChanges(db, zone(), token);
    // The old zone's history is gone, so the store cannot say that tag-1 was deleted. It refuses
    // the token and delivers nothing, which tells the client to start over.
    EXPECT_EQ(expired.zoneError.code(), CloudErrorCode::ChangeTokenExpired);
    EXPECT_TRUE(expired.changed.isEmpty());
    // Starting over without a token gives the new zone's records.
    EXPECT_EQ(zoneChanges(db, zone(), std::nullopt).events, (QStringList{"changed:tag-2", "zone-completed"}));

    // A token of another store, or of another zone, is refused the same way.
    const CloudChangeToken foreign(QStringLiteral("another-store"), QStringLiteral("v1ZoneName"), 1);
    EXPECT_EQ(zoneChanges(db, zone(), foreign).zoneError.code(), CloudErrorCode::ChangeTokenExpired);
    ASSERT_FALSE(saveZone(db, QStringLiteral("second")).isError());
    const std::optional<CloudChangeToken> current = zoneChanges(db, zone(), std::nullopt).finalToken;
    // The token is current for v1ZoneName but is presented for "second", so a position in one zone
    // is not accepted in another.
    EXPECT_EQ(zoneChanges(db, zone("second"), current).zoneError.code(), CloudErrorCode::ChangeTokenExpired);
}

TYPED_TEST(CloudDatabaseContractTest, SubscriptionsAreSavedFetchedAndDeleted)
{
    CloudDatabase &db = *this->m_db;
    CloudError error;
    // A subscription that does not exist is reported as UnknownItem, so a client can tell "not yet
    // made" from a failed request.
    EXPECT_FALSE(fetchSubscription(db, QStringLiteral("feed-changes"), &error).has_value());
    EXPECT_EQ(error.code(), CloudErrorCode::UnknownItem);

    ASSERT_FALSE(saveSubscription(db, QStringLiteral("feed-changes")));
    // Fetching through the second client shows that the subscription is kept with the account and
    // not in the client that saved it. The error variable still holds UnknownItem from above, so
    // the check below also shows that success resets it.
    const std::optional<CloudSubscription> fetched = fetchSubscription(this->other(), QStringLiteral("feed-changes"), &error);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_FALSE(error);
    EXPECT_TRUE(fetched->sendsContentAvailable);

    const CloudError deleted = await<CloudError>([&](auto promise) {
        // The first list holds subscriptions to save and the second the ids to delete, so this
        // call only deletes.
        db.modifySubscriptions({}, {QStringLiteral("feed-changes")},
                               [promise](const auto &, const QStringList &ids, const CloudError &deleteError) {
                                   EXPECT_EQ(ids, QStringList{"feed-changes"});
                                   promise->set_value(deleteError);
                               });
    });
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(fetchSubscription(db, QStringLiteral("feed-changes")).has_value());
}

TYPED_TEST(CloudDatabaseContractTest, AChangeByOneClientIsPushedToTheOther)
{
    CloudDatabase &db = *this->m_db;
    // The second client has to exist before the first one writes; made later, it would have no
    // change to be told of.
    CloudDatabase &other = this->other();
    // Pushes arrive on a thread other than the test's, so both lists are read and written under
    // this lock.
    QMutex mutex;
    QStringList pushesToOther;
    QStringList pushesToFirst;
    // Each observer filters by its client as the sender. The returned observers are declared after
    // the lists and the mutex that their callbacks capture by reference, so they are destroyed
    // before them.
    auto observe = [&](NotificationCenter &center, const CloudDatabase *sender, QStringList &pushes) {
        return ScopedObserver(center, center.addObserver(CloudDatabase::kPushNotification, sender,
                                                         [&mutex, &pushes](const Notification &notification) {
                                                             QMutexLocker lock(&mutex);
                                                             pushes.append(notification.userInfo
                                                                               .value(CloudDatabase::kPushSubscriptionIDKey)
                                                                               .toString());
                                                         }));
    };
    ScopedObserver otherObserver = observe(this->m_otherCenter, &other, pushesToOther);
    ScopedObserver firstObserver = observe(this->m_center, &db, pushesToFirst);
    // Only the first client saves the subscription, yet both are pushed to under its id, because
    // it belongs to the account they share.
    ASSERT_FALSE(saveSubscription(db, QStringLiteral("feed-changes")));

    ASSERT_FALSE(modify(db, {makeRecord(QStringLiteral("v1Tags"), "tag-1", {{"name", 1}})}).error);
    EXPECT_TRUE(velto::test::waitFor([&] {
        QMutexLocker lock(&mutex);
        return !pushesToOther.isEmpty();
    }));
    {
        QMutexLocker lock(&mutex);
        EXPECT_EQ(pushesToOther.first(), QStringLiteral("feed-changes"));
        EXPECT_TRUE(pushesToFirst.isEmpty()) << "a client is not told of its own writes";
    }

    // And back the other way; the pushed client finds the change through its zone fetch.
    ASSERT_FALSE(modify(other, {makeRecord(QStringLiteral("v1Tags"), "tag-2", {{"name", 2}})}).error);
    EXPECT_TRUE(velto::test::waitFor([&] {
        QMutexLocker lock(&mutex);
        return !pushesToFirst.isEmpty();
    }));
    // A push carries the subscription id and no records, so the client fetches the zone and finds
    // both tags there.
    EXPECT_EQ(zoneChanges(db, zone(), std::nullopt).changed.size(), 2);
}

TYPED_TEST(CloudDatabaseContractTest, SwitchingTheAccountChangesTheUserAndTheData)
{
    CloudDatabase &db = *this->m_db;
    // Atomic, because the notification callback increments it on another thread while the test
    // polls it.
    std::atomic<int> changes{0};
    ScopedObserver observer(this->m_center,
                            this->m_center.addObserver(CloudDatabase::kAccountChangedNotification, &db,
                                                       [&](const Notification &) { ++changes; }));
    EXPECT_EQ(accountStatus(db), CloudAccountStatus::Available);
    const std::optional<CloudRecordID> first = userRecordID(db);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->recordName.isEmpty());
    ASSERT_FALSE(modify(db, {makeRecord(QStringLiteral("v1Tags"), "tag-1", {{"name", 1}})}).error);

    this->m_harness.switchAccount(*this->m_db, QStringLiteral("b"));
    // Waits for a count of exactly one, so the switch has to announce itself, and the next wait
    // expects two in total.
    EXPECT_TRUE(velto::test::waitFor([&] { return changes == 1; }));
    const std::optional<CloudRecordID> second = userRecordID(db);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->recordName, first->recordName);
    EXPECT_TRUE(zoneNames(db).isEmpty()) << "the new account starts without the old account's zone";

    // Going back must restore both the user's name and the zone with its record, so the data of
    // "a" has to survive while "b" is in use.
    this->m_harness.switchAccount(*this->m_db, QStringLiteral("a"));
    EXPECT_TRUE(velto::test::waitFor([&] { return changes == 2; }));
    EXPECT_EQ(userRecordID(db)->recordName, first->recordName);
    EXPECT_TRUE(fetchOne(db, rid("tag-1")).has_value());
}

} // namespace
