/*
 * Checks the text work behind Ghost's Admin API: unpadded base64url, hex reading and writing, the
 * signed token and the endpoint address. The helpers are called directly, with no server; time
 * comes in through a Clock, so a token can be compared character by character. The token cases
 * cover a full key, a key without a colon and a key with an empty secret.
 */
#include "publishing/PublishingPeerSupport.h"
#include "publishing/services/QMRGhostPublishingHelper.h"

#include <gtest/gtest.h>

using H = QMRGhostPublishingHelper;

namespace {

// Holds a time given in milliseconds. FixedClock takes whole seconds here, so it cannot show what
// happens to a fraction of a second.
class MillisecondClock : public velto::platform::Clock
{
public:
    explicit MillisecondClock(qint64 ms) : m_ms(ms) {}
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_ms); }

private:
    qint64 m_ms;
};

} // namespace

TEST(GhostPublishingHelper, Base64URLFollowsRfc4648WithoutPadding)
{
    // RFC 4648 section 10, and bytes whose standard encoding holds "+" and "/".
    const std::pair<QByteArray, QString> cases[] = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},       {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {QByteArray("\xfb\xff\xbf", 3), "-_-_"},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(H::base64URLEncodeWithData(bytes), expected) << bytes.toHex().toStdString();
    // Text is encoded as UTF-8 first: "é" becomes the bytes C3 A9 and then "w6k". Its single
    // Latin-1 byte E9 would give "6Q".
    EXPECT_EQ(H::base64URLEncodeWithString(QStringLiteral("é")), QStringLiteral("w6k"));
}

TEST(GhostPublishingHelper, HexReadingIsLenient)
{
    const std::pair<QString, QByteArray> cases[] = {
        {"", ""},
        {"0aFf", QByteArray("\x0a\xff", 2)},
        {"ABC", QByteArray("\xab\x0c", 2)}, // an odd last digit is read alone
        {"zz", QByteArray("\x00", 1)},      // no leading digit: 0
        {"1z", QByteArray("\x01", 1)},      // the leading digits count
        {"z1", QByteArray("\x00", 1)},
    };
    // Both sides are compared as hex, so a failure prints readable digits and zero bytes stay
    // visible.
    for (const auto &[hex, expected] : cases)
        EXPECT_EQ(H::dataWithHexString(hex).toHex(), expected.toHex()) << hex.toStdString();
    EXPECT_EQ(H::dataWithHexString(QString(64, QLatin1Char('a'))).size(), 32);
    EXPECT_EQ(H::hexStringWithData(QByteArray("\x0a\xff", 2)), QStringLiteral("0aff"));
    EXPECT_EQ(H::hexStringWithData({}), QString());
}

TEST(GhostPublishingHelper, TokenIsSignedOverTheExactTexts)
{
    // The "iat" is this second and "exp" lies 300 seconds later: 1700000000 gives 1700000300.
    velto::test::FixedClock clock(1700000000);
    // Expected tokens computed independently (Python's hmac and base64 over the same texts).
    EXPECT_EQ(H::buildGhostTokenWithAdminKey(velto::test::PublishingPeer::kGhostKey, clock),
              QStringLiteral("Ghost eyJhbGciOiAiSFMyNTYiLCJ0eXAiOiAiSldUIiwgImtpZCI6ICI2NDg5YTFiMmMzZDRlNWY2MDEyMzQ1NjcifQ."
                             "eyJpYXQiOjE3MDAwMDAwMDAsImV4cCI6MTcwMDAwMDMwMCwiYXVkIjogIi92Mi9hZG1pbi8ifQ."
                             "9PluimgwXtyYuS5ijfXMu7o99JgVOvlunuc2dhpOjDw"));
    // A key without ":" is both the id and the secret.
    EXPECT_EQ(H::buildGhostJWTWithAdminKey(QStringLiteral("abc"), clock),
              QStringLiteral("eyJhbGciOiAiSFMyNTYiLCJ0eXAiOiAiSldUIiwgImtpZCI6ICJhYmMifQ."
                             "eyJpYXQiOjE3MDAwMDAwMDAsImV4cCI6MTcwMDAwMDMwMCwiYXVkIjogIi92Mi9hZG1pbi8ifQ."
                             "GMPabQnSdSD3hKRu3gsbe2yD8tSdL57M-FQvZiareJQ"));

    const QStringList parts = H::buildGhostJWTWithAdminKey(QStringLiteral("kid:"), clock).split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 3); // an empty secret is an empty key; the token is still made
    auto decoded = [](const QString &part) {
        return QString::fromUtf8(QByteArray::fromBase64(part.toLatin1(), QByteArray::Base64UrlEncoding));
    };
    // The uneven spacing is part of the expected text. The signature covers these exact bytes, so
    // rebuilding the JSON with other spacing would change the whole token.
    EXPECT_EQ(decoded(parts[0]), QStringLiteral("{\"alg\": \"HS256\",\"typ\": \"JWT\", \"kid\": \"kid\"}"));
    EXPECT_EQ(decoded(parts[1]), QStringLiteral("{\"iat\":1700000000,\"exp\":1700000300,\"aud\": \"/v2/admin/\"}"));

    // Within one second the token stays the same; the fraction is dropped.
    MillisecondClock later(1700000000999);
    // 1700000000999 ms is cut to 1700000000 s; rounding would give 1700000001 and another token.
    EXPECT_EQ(H::buildGhostTokenWithAdminKey(QStringLiteral("a:b"), clock), H::buildGhostTokenWithAdminKey(QStringLiteral("a:b"), later));
}

TEST(GhostPublishingHelper, AdminApiURLHasOneSlash)
{
    EXPECT_EQ(H::ghostApiURL(QStringLiteral("https://blog.example"), QStringLiteral("site")),
              QStringLiteral("https://blog.example/ghost/api/v2/admin/site"));
    // The base's trailing slash is not doubled, and the query passes through unescaped.
    EXPECT_EQ(H::ghostApiURL(QStringLiteral("https://blog.example/"), QStringLiteral("posts/?source=html")),
              QStringLiteral("https://blog.example/ghost/api/v2/admin/posts/?source=html"));
}
