// How the CouchDB-protocol storage names zones and records on the server, and what the server's
// failures mean to the cloud database.

#include "platform/cloud/CouchFailure.h"
#include "platform/cloud/CouchNames.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace velto::platform;
using namespace velto::platform::cloud;

namespace {

TEST(CouchNamesTest, DatabaseNamesAreValidForTheServerAndReadBackToTheirZone)
{
    // What the server accepts as a database name.
    const QRegularExpression allowed(QStringLiteral("^[a-z][a-z0-9_$()+/-]*$"));
    // The zones cover what an encoding can get wrong: upper case, spaces, slashes, non-ASCII text,
    // the "$" that stands between user and zone, and names such as "_5f" that already look like an
    // escape.
    const QStringList zones{
        QStringLiteral("v1Library"), QStringLiteral("lower"),       QStringLiteral("with space"),
        QStringLiteral("../../etc"), QStringLiteral("a$b"),         QStringLiteral("_5f"),
        QStringLiteral("Ünïcödé ✓"), QStringLiteral("%2e%2e/_all_dbs"),
    };
    // The user name holds upper case, dots and "@", none of which the pattern above allows, so the
    // user part has to be escaped as well as the zone.
    const QString user = QStringLiteral("Ada.Lovelace@example.org");
    QSet<QString> seen;
    for (const QString &zone : zones) {
        const std::optional<QString> name = CouchNames::databaseName(user, zone);
        ASSERT_TRUE(name.has_value()) << zone.toStdString();
        EXPECT_TRUE(allowed.match(*name).hasMatch()) << name->toStdString();
        EXPECT_FALSE(name->contains(QLatin1Char('/'))) << "a path separator would leave the database";
        // Reading a name back needs the user it was made for. The right user gets the exact zone,
        // while another user gets nothing, not a wrong zone.
        EXPECT_EQ(CouchNames::zoneName(user, *name), zone);
        EXPECT_FALSE(CouchNames::zoneName(QStringLiteral("someone-else"), *name).has_value());
        seen.insert(*name);
    }
    // The set holds one entry for each distinct database name. If two of the eight zones were
    // encoded alike, it would hold seven.
    EXPECT_EQ(seen.size(), zones.size()) << "two zones share a database";

    // Names differing only in case stay apart although the server only takes lower case.
    EXPECT_NE(CouchNames::databaseName(user, QStringLiteral("Zone")),
              CouchNames::databaseName(user, QStringLiteral("zone")));
    // A user and zone split differently never meet.
    EXPECT_NE(CouchNames::databaseName(QStringLiteral("a"), QStringLiteral("b$c")),
              CouchNames::databaseName(QStringLiteral("a$b"), QStringLiteral("c")));
}

TEST(CouchNamesTest, EmptyOverlongAndForeignNamesAreRefused)
{
    EXPECT_FALSE(CouchNames::databaseName(QString(), QStringLiteral("zone")).has_value());
    EXPECT_FALSE(CouchNames::databaseName(QStringLiteral("user"), QString()).has_value());
    // Both long zones have 200 characters, yet only the lower case one is accepted. The limit
    // therefore applies to the encoded name, in which an upper case letter takes more room than a
    // lower case one.
    EXPECT_FALSE(CouchNames::databaseName(QStringLiteral("user"), QString(200, QLatin1Char('Z'))).has_value());
    EXPECT_TRUE(CouchNames::databaseName(QStringLiteral("user"), QString(200, QLatin1Char('z'))).has_value());

    const QString user = QStringLiteral("user");
    // Each entry breaks the naming in its own way: no prefix, an empty zone, another user, an
    // escape cut short, one that is not hexadecimal, an escaped "a" that needs no escape, a plain
    // upper case letter, and a byte that is not valid UTF-8. Accepting the escaped "a" would give
    // one zone two database names.
    const QStringList foreign{
        QStringLiteral("_users"),        QStringLiteral("velto-user$"),     QStringLiteral("velto-other$zone"),
        QStringLiteral("velto-user$_4"), QStringLiteral("velto-user$_zz"),  QStringLiteral("velto-user$_61"),
        QStringLiteral("velto-user$A"),  QStringLiteral("velto-user$_ff"),
    };
    for (const QString &name : foreign)
        EXPECT_FALSE(CouchNames::zoneName(user, name).has_value()) << name.toStdString();
}

TEST(CouchNamesTest, RecordDocumentsNeverUseTheServersReservedIdentifiers)
{
    // CouchDB keeps document identifiers that start with an underscore for itself, yet records may
    // have such names. "r:nested" looks as if it already had the record prefix, and must still
    // come back whole, so reading may strip the prefix only once.
    for (const QString &record : {QStringLiteral("_2f1c0e"), QStringLiteral("_design/x"), QStringLiteral("plain"),
                                  QStringLiteral("r:nested")}) {
        const std::optional<QString> id = CouchNames::documentID(record);
        ASSERT_TRUE(id.has_value());
        EXPECT_FALSE(id->startsWith(QLatin1Char('_'))) << id->toStdString();
        EXPECT_EQ(CouchNames::recordName(*id), record);
    }
    EXPECT_FALSE(CouchNames::documentID(QString()).has_value());
    // These identifiers belong to no record: the zone's marker, a design document, and the prefix
    // with an empty name after it. Reading them as records would make the storage report items
    // nobody saved.
    for (const QString &id : {CouchNames::kZoneMarkerID, QStringLiteral("_design/index"), QStringLiteral("r:")})
        EXPECT_FALSE(CouchNames::recordName(id).has_value()) << id.toStdString();
}

// Stands for a request that failed in transport; only the code is set because the mapping is
// checked by code.
HttpError failedWith(int code)
{
    HttpError error;
    error.code = code;
    return error;
}

HttpResponse answer(int status, const QByteArray &body = {}, HttpHeaders headers = {})
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

TEST(CouchFailureTest, ServerAnswersAndNetworkFailuresMapToTheInterfacesCodes)
{
    using Subject = CouchFailure::Subject;
    // A transport failure is paired with an empty response, so those cases must be decided by the
    // error alone.
    const HttpResponse none;
    struct Case
    {
        const char *intent;
        HttpResponse response;
        std::optional<HttpError> error;
        Subject subject;
        CloudErrorCode code;
    };
    // Most transport errors become NetworkFailure, but an answer that is too large counts as a
    // rejected request. The two 404 cases differ only in their subject, which turns the same
    // status into ZoneNotFound or UnknownItem.
    const QList<Case> cases{
        {"refused", none, failedWith(HttpError::CannotConnectToHost), Subject::Document, CloudErrorCode::NetworkFailure},
        {"reset", none, failedWith(HttpError::NetworkConnectionLost), Subject::Document, CloudErrorCode::NetworkFailure},
        {"timeout", none, failedWith(HttpError::TimedOut), Subject::Database, CloudErrorCode::NetworkFailure},
        {"bad certificate", none, failedWith(HttpError::SecureConnectionFailed), Subject::Database,
         CloudErrorCode::NetworkFailure},
        {"too large", none, failedWith(HttpError::ResponseTooLarge), Subject::Document,
         CloudErrorCode::ServerRejectedRequest},
        {"500", answer(500), std::nullopt, Subject::Document, CloudErrorCode::ServiceUnavailable},
        {"503", answer(503), std::nullopt, Subject::Database, CloudErrorCode::ServiceUnavailable},
        {"429", answer(429), std::nullopt, Subject::Document, CloudErrorCode::RequestRateLimited},
        {"401", answer(401), std::nullopt, Subject::Database, CloudErrorCode::NotAuthenticated},
        {"403", answer(403), std::nullopt, Subject::Database, CloudErrorCode::PermissionFailure},
        {"404 database", answer(404), std::nullopt, Subject::Database, CloudErrorCode::ZoneNotFound},
        {"404 document", answer(404), std::nullopt, Subject::Document, CloudErrorCode::UnknownItem},
        {"409", answer(409), std::nullopt, Subject::Document, CloudErrorCode::ServerRecordChanged},
        {"400", answer(400), std::nullopt, Subject::Document, CloudErrorCode::InvalidArguments},
        {"413", answer(413), std::nullopt, Subject::Document, CloudErrorCode::ServerRejectedRequest},
        {"412", answer(412), std::nullopt, Subject::Database, CloudErrorCode::ServerRejectedRequest},
    };
    for (const Case &c : cases) {
        const std::optional<CouchFailure> failure = CouchFailure::from(c.response, c.error, c.subject);
        ASSERT_TRUE(failure.has_value()) << c.intent;
        EXPECT_EQ(failure->error.code(), c.code) << c.intent;
        // These answers have empty bodies, so the message cannot depend on the server giving a
        // reason.
        EXPECT_FALSE(failure->error.message().isEmpty()) << c.intent;
    }
    // Success covers more than 200: 201, 202 and 204 must give no failure either.
    for (const int status : {200, 201, 202, 204})
        EXPECT_FALSE(CouchFailure::from(answer(status), std::nullopt, Subject::Document).has_value()) << status;
}

TEST(CouchFailureTest, MessagesCarryTheServersReasonAndRateLimitsItsDelay)
{
    const std::optional<CouchFailure> conflict = CouchFailure::from(
        answer(409, R"({"error":"conflict","reason":"Document update conflict."})"), std::nullopt,
        CouchFailure::Subject::Document);
    ASSERT_TRUE(conflict.has_value());
    EXPECT_TRUE(conflict->error.message().contains(QStringLiteral("Document update conflict.")));
    // This answer has no Retry-After header, so no delay may be made up for it.
    EXPECT_FALSE(conflict->retryAfter.has_value());

    // Returns just the delay read from a 429 answer with the given header. The arrow is used
    // without a check because a 429 gives a failure whatever the header says.
    const auto limited = [](const QByteArray &retryAfter) {
        return CouchFailure::from(answer(429, R"({"error":"too_many_requests"})", {{"Retry-After", retryAfter}}),
                                  std::nullopt, CouchFailure::Subject::Document)
            ->retryAfter;
    };
    EXPECT_EQ(limited("30"), std::chrono::seconds(30));
    // The header asks for more than 31 years. The cap keeps a server from putting off the next
    // attempt that long.
    EXPECT_EQ(limited("999999999"), CouchFailure::kMaxRetryAfter);
    // A negative or unreadable delay is dropped, which leaves no value instead of a zero that
    // would read as permission to retry at once.
    EXPECT_FALSE(limited("-5").has_value());
    EXPECT_FALSE(limited("soon").has_value());

    // A cut or non-JSON body still gives a readable message.
    const std::optional<CouchFailure> cut =
        CouchFailure::from(answer(500, R"({"error":"unkno)"), std::nullopt, CouchFailure::Subject::Document);
    ASSERT_TRUE(cut.has_value());
    // The body ends in the middle of a string and cannot be parsed, so the message is built from
    // the status instead.
    EXPECT_TRUE(cut->error.message().startsWith(QStringLiteral("The cloud server answered 500")));
    EXPECT_EQ(CouchFailure::malformedAnswer(QStringLiteral("a document without _rev")).error.code(),
              CloudErrorCode::ServerRejectedRequest);
}

} // namespace
