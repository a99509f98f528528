// Requests to a real CouchDB-protocol server on 127.0.0.1: the answers the storage relies on and
// how the server's refusals and an unreachable server come back.

#include "CouchPeerSupport.h"

#include "platform/cloud/CouchConnection.h"
#include "platform/cloud/CouchNames.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace velto::platform::cloud;
using velto::test::cloud::CouchPeer;

namespace {

// One server process serves the whole suite, so the databases a test makes are still there for the
// tests after it. Each test therefore picks zone names of its own. A new test that reused
// "v1Library" would get 412 where it expects to create a database, and one that made "never-made"
// would break the test that counts on its absence.
class CouchConnectionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_peer = new CouchPeer; }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so a machine without the server
        // package reports skipped tests with the reason instead of failures.
        if (!s_peer->isRunning())
            GTEST_SKIP() << s_peer->startError().toStdString();
    }

    // The user and password are empty, and nothing in this suite adds an administrator to s_peer.
    // The server stays in its open mode, which is why these requests may create databases.
    CouchConnection connection() const { return CouchConnection(CouchAccount{s_peer->baseUrl(), {}, {}}); }

    static CouchPeer *s_peer;
};

CouchPeer *CouchConnectionTest::s_peer = nullptr;

QJsonDocument json(const QJsonObject &object)
{
    return QJsonDocument(object);
}

TEST_F(CouchConnectionTest, DocumentsKeepTheirRevisionsAndAStaleOneIsAConflict)
{
    const CouchConnection couch = connection();
    // databaseName() and documentID() return an empty optional for names they refuse, such as an
    // empty one. Dereferencing directly is valid here because these literals are accepted.
    const QString database = *CouchNames::databaseName(QStringLiteral("Ada"), QStringLiteral("v1Library"));
    const QString document = *CouchNames::documentID(QStringLiteral("_user"));

    ASSERT_TRUE(couch.request("PUT", {database}, {}, std::nullopt, CouchFailure::Subject::Database).ok());
    // Creating the database a second time is a refusal, not a success. The raw status is compared
    // because the error code alone is less exact: 412 and 413 both map to ServerRejectedRequest.
    const CouchResult again = couch.request("PUT", {database}, {}, std::nullopt, CouchFailure::Subject::Database);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.response.status, 412);

    const CouchResult created = couch.request("PUT", {database, document}, {}, json({{"title", "first"}}));
    ASSERT_TRUE(created.ok()) << created.failure->error.message().toStdString();
    // The answer to a write carries the new revision as "rev", while a stored document carries it
    // as "_rev". An update has to send the first back under the second name.
    const QString firstRevision = created.json.object().value("rev").toString();
    ASSERT_FALSE(firstRevision.isEmpty());

    const CouchResult updated = couch.request("PUT", {database, document}, {},
                                              json({{"_rev", firstRevision}, {"title", "second"}}));
    ASSERT_TRUE(updated.ok());

    // This sends firstRevision again, although the update above has already replaced it. The
    // server refuses the write, and the storage must see that as ServerRecordChanged.
    const CouchResult stale = couch.request("PUT", {database, document}, {},
                                            json({{"_rev", firstRevision}, {"title", "lost"}}));
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.failure->error.code(), CloudErrorCode::ServerRecordChanged);

    // Reading the document back shows that the refused write left no trace: the title is "second",
    // not "lost", and the revision is the one the successful update returned.
    const CouchResult fetched = couch.request("GET", {database, document});
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched.json.object().value("title").toString(), QStringLiteral("second"));
    EXPECT_EQ(fetched.json.object().value("_rev").toString(), updated.json.object().value("rev").toString());
}

TEST_F(CouchConnectionTest, MissingDatabasesAndDocumentsAreTheirOwnErrors)
{
    const CouchConnection couch = connection();
    const QString database = *CouchNames::databaseName(QStringLiteral("Ada"), QStringLiteral("never-made"));
    // The subject decides what a 404 means. Asked about a database it becomes ZoneNotFound; the
    // request further down, which leaves the subject out, gets UnknownItem.
    const CouchResult noZone = couch.request("GET", {database}, {}, std::nullopt, CouchFailure::Subject::Database);
    ASSERT_FALSE(noZone.ok());
    EXPECT_EQ(noZone.failure->error.code(), CloudErrorCode::ZoneNotFound);

    const QString made = *CouchNames::databaseName(QStringLiteral("Ada"), QStringLiteral("made"));
    // The database has to exist first. Otherwise the 404 below would come from the missing
    // database and say nothing about a missing document.
    ASSERT_TRUE(couch.request("PUT", {made}, {}, std::nullopt, CouchFailure::Subject::Database).ok());
    const CouchResult noRecord = couch.request("GET", {made, *CouchNames::documentID(QStringLiteral("absent"))});
    ASSERT_FALSE(noRecord.ok());
    EXPECT_EQ(noRecord.failure->error.code(), CloudErrorCode::UnknownItem);
}

TEST_F(CouchConnectionTest, HostileNamesStayInsideTheirDatabase)
{
    const CouchConnection couch = connection();
    // Put into an address unescaped, this zone name would climb a path level, reach another
    // endpoint and start a query and a fragment. Creating it must give an ordinary database.
    const QString database = *CouchNames::databaseName(QStringLiteral("Ada"), QStringLiteral("../_all_dbs?x=1#y"));
    ASSERT_TRUE(couch.request("PUT", {database}, {}, std::nullopt, CouchFailure::Subject::Database).ok());

    // A record named like a path to another endpoint is just a document of this database.
    const QString hostile = QStringLiteral("../../_all_dbs/%2e%2e?rev=1#frag");
    const QString document = *CouchNames::documentID(hostile);
    ASSERT_TRUE(couch.request("PUT", {database, document}, {}, json({{"v", 1}})).ok());
    // "_all_docs" is passed without documentID() because here the server's own endpoint is wanted.
    // Exactly one row means the oddly named record was stored in this database and nowhere else.
    const CouchResult all = couch.request("GET", {database, QStringLiteral("_all_docs")});
    ASSERT_TRUE(all.ok());
    const QJsonArray rows = all.json.object().value("rows").toArray();
    ASSERT_EQ(rows.size(), 1);
    // The name must come back character for character. It contains "%2e%2e" on purpose: decoding
    // once too often would turn that into "..".
    EXPECT_EQ(CouchNames::recordName(rows.at(0).toObject().value("id").toString()), hostile);
}

TEST(CouchConnectionOfflineTest, AnUnreachableOrShutDownServerIsANetworkFailure)
{
    quint16 port = 0;
    {
        QTcpServer probe; // a port nobody listens on once the probe is gone
        // Port 0 lets the system choose a free port. The inner block then closes the listener
        // before the request is made, so the connection is refused instead of accepted.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    CouchConnection couch(CouchAccount{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), {}, {}},
                          std::chrono::milliseconds(5000));
    const CouchResult refused = couch.request("GET", {QStringLiteral("velto-a$b")});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure->error.code(), CloudErrorCode::NetworkFailure);

    // After shutdown() a request fails with the same code as an unreachable server, so callers
    // need no separate case for it.
    couch.shutdown();
    const CouchResult afterShutdown = couch.request("GET", {QStringLiteral("velto-a$b")});
    ASSERT_FALSE(afterShutdown.ok());
    EXPECT_EQ(afterShutdown.failure->error.code(), CloudErrorCode::NetworkFailure);
}

TEST(CouchConnectionOfflineTest, CredentialsNeverTravelInTheAddress)
{
    // The address itself holds a user, a password and a query. url() must drop all three but keep
    // the port and the "/base" path.
    const CouchConnection couch(
        CouchAccount{QUrl(QStringLiteral("https://ada:pw@couch.example.org:6984/base/?q=1")), QStringLiteral("ada"),
                     QStringLiteral("secret")});
    // Each list entry is one path segment and is escaped by itself: "$" becomes %24, ":" becomes
    // %3A, a space %20. The slash inside "r:a/b c" becomes %2F, so the entry does not split into
    // two segments.
    const QUrl url = couch.url({QStringLiteral("velto-a$b"), QStringLiteral("r:a/b c")});
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("https://couch.example.org:6984/base/velto-a%24b/r%3Aa%2Fb%20c"));
}

} // namespace

namespace {

// Builds a result by hand so that the status rules can be checked without a server. The body is
// parsed only when CouchFailure finds no failure, so the 401, 403 and 503 cases carry no JSON.
CouchResult sessionAnswer(int status, const QByteArray &body)
{
    CouchResult result;
    result.response.status = status;
    result.response.body = body;
    result.failure = CouchFailure::from(result.response, std::nullopt, CouchFailure::Subject::Document);
    if (!result.failure)
        result.json = QJsonDocument::fromJson(body);
    return result;
}

TEST(CouchAccountStatusTest, TheSessionDecidesTheStatusAndBadAnswersAreNoSignIn)
{
    const QString ada = QStringLiteral("ada");
    struct Case
    {
        const char *intent;
        CouchResult session;
        CloudAccountStatus status;
    };
    // With a 200 answer, userCtx decides. A null name counts as available only together with the
    // "_admin" role, and another user's name counts as no account. Fields of the wrong type or a
    // missing context leave the status undetermined instead of signed out.
    const QList<Case> cases{
        {"signed in", sessionAnswer(200, R"({"ok":true,"userCtx":{"name":"ada","roles":[]}})"),
         CloudAccountStatus::Available},
        {"server without sign-in", sessionAnswer(200, R"({"ok":true,"userCtx":{"name":null,"roles":["_admin"]}})"),
         CloudAccountStatus::Available},
        {"anonymous", sessionAnswer(200, R"({"ok":true,"userCtx":{"name":null,"roles":[]}})"),
         CloudAccountStatus::NoAccount},
        {"someone else", sessionAnswer(200, R"({"ok":true,"userCtx":{"name":"bob","roles":[]}})"),
         CloudAccountStatus::NoAccount},
        {"401", sessionAnswer(401, R"({"error":"unauthorized"})"), CloudAccountStatus::NoAccount},
        {"403", sessionAnswer(403, R"({"error":"forbidden"})"), CloudAccountStatus::NoAccount},
        {"503", sessionAnswer(503, ""), CloudAccountStatus::CouldNotDetermine},
        {"wrong types", sessionAnswer(200, R"({"ok":true,"userCtx":{"name":7,"roles":"x"}})"),
         CloudAccountStatus::CouldNotDetermine},
        {"no context", sessionAnswer(200, R"({"ok":true})"), CloudAccountStatus::CouldNotDetermine},
    };
    for (const Case &c : cases) {
        const auto [status, error] = CouchConnection::accountStatusFrom(c.session, ada);
        EXPECT_EQ(status, c.status) << c.intent;
        // Every status except Available must come with an error, so a caller can explain why the
        // account cannot be used.
        EXPECT_EQ(error.isError(), status != CloudAccountStatus::Available) << c.intent;
        EXPECT_FALSE(error.message().contains(QStringLiteral("secret"))) << c.intent;
    }
}

TEST_F(CouchConnectionTest, TheServersSessionMakesTheAccountAvailable)
{
    // This asks the running server instead of a prepared answer, over a connection with no user
    // name, where the table above is checked for "ada".
    const auto [status, error] = connection().accountStatus();
    EXPECT_EQ(status, CloudAccountStatus::Available) << error.message().toStdString();
}

} // namespace
