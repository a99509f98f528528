// The sign-in protocol helpers: OAuth 1.0a signatures and PKCE on the RFCs' own examples, the
// call-back checks of a sign-in attempt, and the loopback listener that takes a browser's redirect.

#include "common/TestSupport.h"
#include "platform/LoopbackRedirectListener.h"
#include "platform/ManualTimerDriver.h"
#include "platform/OAuth1Signer.h"
#include "platform/OAuthAttempt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

#include <thread>
#include <QTest>
#include <QtGlobal>

#include <gtest/gtest.h>

using namespace velto::platform;

namespace {

// Collects the messages of the "velto.oauth" category while it lives.
class OAuthLogCapture
{
public:
    // Qt takes a plain function pointer as message handler, so the lambda can capture nothing and
    // the lines live in a static list. That list is cleared here so that each capture starts
    // empty. Messages are swallowed while the capture lives, and those of other categories are
    // dropped.
    OAuthLogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (context.category && QByteArray(context.category).startsWith("velto."))
                s_lines << text;
        });
    }
    // Puts back the handler found at construction, so captures must end in the reverse order of
    // their creation.
    ~OAuthLogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace

TEST(OAuth1SignerTest, SignsTheRfc5849Examples)
{
    // RFC 5849 §1.2: the photo request signed with the token credentials.
    const QUrl photos(QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original"));
    // The order is consumer key, consumer secret, token, token secret; the two keys appear in the
    // header, the two secrets only feed the signature.
    const OAuth1Credentials credentials{QStringLiteral("dpx95u4j0o4d8s18"), QStringLiteral("kd24iq12o263ja94"),
                                        QStringLiteral("nnpp935s01sl7vtp"), QStringLiteral("pfkkdhi9sl3r4s00")};
    // Nonce and timestamp are passed in, because a signature over fresh values could not be
    // compared with a fixed one. In the header the Base64 signature is percent-encoded: its "/"
    // becomes %2F and its closing "=" becomes %3D.
    const QByteArray header = OAuth1Signer::authorizationHeader("GET", photos, {}, credentials, {},
                                                                QStringLiteral("chapoH"), QStringLiteral("137131202"));
    EXPECT_TRUE(header.contains("oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"")) << header.constData();
    EXPECT_TRUE(header.startsWith("OAuth oauth_consumer_key=\"dpx95u4j0o4d8s18\", oauth_token=\"nnpp935s01sl7vtp\""));

    // RFC 5849 §3.4.1.1: the base string of a request with query, form body and realm.
    const QUrl request(QStringLiteral("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b"));
    // The query is taken fully encoded so that decodeForm does the one and only decoding. b5
    // arrives as %3D%253D and decodes to "=%3D"; the base string encodes it once for the pair and
    // once more as a whole, which gives %253D%25253D.
    OAuth1Parameters parameters = OAuth1Signer::decodeForm(request.query(QUrl::FullyEncoded));
    // Covers two rules of form bodies: c2 has no "=" and counts as an empty value, and the "+" in
    // "2+q" is a blank, which ends up as %2520.
    parameters += OAuth1Signer::decodeForm(QStringLiteral("c2&a3=2+q"));
    // realm and oauth_signature are handed in on purpose: the expected base string contains
    // neither, so baseString has to leave them out.
    parameters += OAuth1Parameters{{"realm", "Example"},
                                   {"oauth_consumer_key", "9djdj82h48djs9d2"},
                                   {"oauth_token", "kkg2d1bg8f75shh5"},
                                   {"oauth_signature_method", "HMAC-SHA1"},
                                   {"oauth_timestamp", "137131201"},
                                   {"oauth_nonce", "7d8f3e4a"},
                                   {"oauth_signature", "djosJKDKJSD8743243%2Fjdk33klY%3D"}};
    // Pairs are sorted by encoded name, then by encoded value. So a3=2%20q comes before a3=a, and
    // c%40 before c2, because "%" sorts before "2".
    EXPECT_EQ(OAuth1Signer::baseString("POST", request, parameters),
              QByteArray("POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D"
                         "%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26"
                         "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5"));
    // The default port is left out of the base string's address, another one kept.
    EXPECT_TRUE(OAuth1Signer::baseString("GET", QUrl("https://Example.COM:443/a"), {}).startsWith("GET&https%3A%2F%2Fexample.com%2Fa&"));
    // Port 8080 is not the default of http, so it stays, with its colon encoded as %3A. The "&"
    // after the address is there even though the parameter list is empty.
    EXPECT_TRUE(OAuth1Signer::baseString("GET", QUrl("http://127.0.0.1:8080/a"), {}).startsWith("GET&http%3A%2F%2F127.0.0.1%3A8080%2Fa&"));
}

TEST(OAuthAttemptTest, PkceAndStateFollowRfc7636)
{
    // The challenge is the SHA-256 of the verifier's ASCII text in base64url without padding; this
    // pair is the example given in the RFC.
    EXPECT_EQ(OAuthAttempt::pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // The last argument switches PKCE on. The attempt built without it at the end of this test has
    // an empty challenge.
    const OAuthAttempt first(QStringLiteral("google"), QStringLiteral("http://127.0.0.1:1/cb"),
                             OAuthAttempt::Grant::AuthorizationCode, true);
    const OAuthAttempt second(QStringLiteral("google"), QStringLiteral("http://127.0.0.1:1/cb"),
                              OAuthAttempt::Grant::AuthorizationCode, true);
    // 256 bits in base64url without padding: 43 characters of the URL-safe alphabet.
    EXPECT_EQ(first.state().size(), 43);
    // The anchored pattern also rules out "+", "/" and "=", which ordinary Base64 would produce
    // and which would need escaping in an address.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(first.state()).hasMatch());
    // Two attempts with equal arguments must still differ, so state and verifier are drawn anew
    // for each attempt.
    EXPECT_NE(first.state(), second.state());
    EXPECT_NE(first.codeVerifier(), second.codeVerifier());
    EXPECT_EQ(first.codeChallenge(), OAuthAttempt::pkceChallenge(first.codeVerifier()));
    EXPECT_TRUE(OAuthAttempt(QStringLiteral("wp"), QStringLiteral("rirozovu://x"), OAuthAttempt::Grant::AuthorizationCode)
                    .codeChallenge()
                    .isEmpty());
}

// Runs each row through one fresh attempt: build it, age it, possibly end it, then consume the
// call-back. Besides the verdict it checks the rules for logging, for the returned parameters and
// for replays.
TEST(OAuthAttemptTest, CallBackTable)
{
    struct Row
    {
        const char *name;
        OAuthAttempt::Grant grant;
        QString redirect;
        // "%s" is the attempt's state (or temporary token).
        QString callback;
        // How far the manual clock moves between the creation of the attempt and the call-back.
        qint64 advanceMs = 0;
        // Ends the attempt before the call-back arrives, so that even a correct one finds nothing
        // pending.
        bool endFirst = false;
        OAuthAttempt::Verdict verdict;
    };
    const QString wp = QStringLiteral("rirozovu://wpcomresponse");
    const QString imgur = QStringLiteral("rirozovu://imgur");
    const QString evernote = QStringLiteral("rirozovu://evernote");
    using G = OAuthAttempt::Grant;
    using V = OAuthAttempt::Verdict;
    // The edges matter most here. An age of exactly kLifetimeMs is expired, while one millisecond
    // less is accepted. "wpcomresponse2" begins with the right host and is still another redirect,
    // so a plain prefix test would not do. The scheme is compared with its case, and an added path
    // is refused as well.
    const QList<Row> rows{
        {"accepted", G::AuthorizationCode, wp, wp + "?code=abc&state=%s", 0, false, V::Accepted},
        {"wrong state", G::AuthorizationCode, wp, wp + "?code=abc&state=forged", 0, false, V::StateMismatch},
        {"no state", G::AuthorizationCode, wp, wp + "?code=abc", 0, false, V::StateMismatch},
        {"no code", G::AuthorizationCode, wp, wp + "?state=%s", 0, false, V::MissingResult},
        {"access denied", G::AuthorizationCode, wp, wp + "?error=access_denied&state=%s", 0, false, V::ProviderError},
        {"expired", G::AuthorizationCode, wp, wp + "?code=abc&state=%s", OAuthAttempt::kLifetimeMs, false, V::Expired},
        {"just before expiry", G::AuthorizationCode, wp, wp + "?code=abc&state=%s", OAuthAttempt::kLifetimeMs - 1, false, V::Accepted},
        {"longer host", G::AuthorizationCode, wp, "rirozovu://wpcomresponse2?code=abc&state=%s", 0, false, V::OtherRedirect},
        {"other path", G::AuthorizationCode, wp, wp + "/x?code=abc&state=%s", 0, false, V::OtherRedirect},
        {"nothing pending", G::AuthorizationCode, wp, wp + "?code=abc&state=%s", 0, true, V::NotPending},
        {"upper-case scheme", G::AuthorizationCode, wp, "RIROZOVU://wpcomresponse?code=abc&state=%s", 0, false, V::OtherRedirect},
        {"imgur fragment", G::Implicit, imgur, imgur + "#access_token=t&account_username=u&state=%s", 0, false, V::Accepted},
        {"imgur fixed state", G::Implicit, imgur, imgur + "#access_token=t&state=veltoimgur", 0, false, V::StateMismatch},
        {"imgur without token", G::Implicit, imgur, imgur + "#state=%s", 0, false, V::MissingResult},
        {"oauth1 accepted", G::OAuth1, evernote, evernote + "?oauth_token=%s&oauth_verifier=v", 0, false, V::Accepted},
        {"oauth1 other token", G::OAuth1, evernote, evernote + "?oauth_token=other&oauth_verifier=v", 0, false, V::StateMismatch},
        {"oauth1 no verifier", G::OAuth1, evernote, evernote + "?oauth_token=%s", 0, false, V::MissingResult},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the attempt, which keeps a pointer to it, so the clock is destroyed
        // after the attempt.
        ManualTimerDriver clock;
        OAuthAttempt attempt(QStringLiteral("provider"), row.redirect, row.grant, false, &clock);
        // Set for all rows, but it is the expected secret just for OAuth1; the other grants
        // compare the state.
        attempt.setTemporaryToken(QStringLiteral("temporary-token"));
        const QString secret = row.grant == G::OAuth1 ? attempt.temporaryToken() : attempt.state();
        // Works on a copy, since the row is const. Rows without "%s", such as the forged state,
        // pass through unchanged.
        const QString callback = QString(row.callback).replace(QStringLiteral("%s"), secret);
        clock.advance(row.advanceMs);
        if (row.endFirst)
            attempt.end();
        // Starts after the set-up and after end(), so the lines counted below come from consume
        // alone.
        OAuthLogCapture log;
        const OAuthAttempt::Result result = attempt.consume(callback);
        EXPECT_EQ(result.verdict, row.verdict) << OAuthAttempt::verdictName(result.verdict).toStdString();
        if (row.verdict == V::Accepted) {
            EXPECT_TRUE(log.lines().isEmpty());
            // Used once: a replay is ignored.
            EXPECT_EQ(attempt.consume(callback).verdict, V::NotPending);
        } else {
            // A refusal leaves exactly one line, while an accepted call-back leaves none.
            ASSERT_EQ(log.lines().size(), 1);
            const QString line = log.lines().first();
            EXPECT_TRUE(line.contains(QLatin1String("provider")));
            // The line names no value of the call-back.
            EXPECT_FALSE(line.contains(QLatin1String("abc")) || line.contains(secret) ||
                         line.contains(QLatin1String("forged")) || line.contains(QLatin1String("access_token")));
            // A refused call-back hands back no parameters, so a caller that overlooks the verdict
            // finds no code or token to use.
            EXPECT_TRUE(result.parameters.isEmpty());
        }
    }
}

namespace {



// Runs rawRequest on another thread while this one turns the event loop for the listener.
int exchange(quint16 port, const QByteArray &request, QByteArray *reply = nullptr)
{
    // The result is the HTTP status, or 0 when no connection was made or no status line came back;
    // -1 stands for "no answer yet".
    int status = -1;
    QByteArray received;
    // The blocking socket calls need a thread of their own: the listener lives on the calling
    // thread and can answer only while that thread turns its event loop.
    std::thread worker([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(2000)) {
            status = 0;
            return;
        }
        socket.write(request);
        socket.waitForBytesWritten(2000);
        // Collects until the wait fails, which happens when the listener closes the connection or
        // after seven seconds of silence.
        while (socket.waitForReadyRead(7000))
            received += socket.readAll();
        // "HTTP/1.1 404 Not Found" splits at the blanks and its second piece gives 404. An empty
        // reply yields a single piece and therefore 0.
        const QList<QByteArray> line = received.left(received.indexOf("\r\n")).split(' ');
        status = line.size() >= 2 ? line[1].toInt() : 0;
    });
    while (status == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joined before the reply is handed over, so the worker has finished writing to it.
    worker.join();
    if (reply)
        *reply = received;
    return status;
}

} // namespace

TEST(LoopbackRedirectListenerTest, AnswersOnePathOnceAndNothingElse)
{
    LoopbackRedirectListener listener(QStringLiteral("/oauthredirect"));
    // The port is chosen here, so redirectUri() and port() are read only afterwards.
    ASSERT_TRUE(listener.listen());
    EXPECT_EQ(listener.redirectUri(), QStringLiteral("http://127.0.0.1:%1/oauthredirect").arg(listener.port()));
    QList<QUrl> offered;
    // The handler's answer decides what the browser gets: true leads to 200 and closes the port,
    // false to 400 while the listener stays open.
    listener.setHandler([&](const QUrl &url) {
        offered << url;
        return url.query().contains(QLatin1String("state=good"));
    });
    const quint16 port = listener.port();
    QByteArray reply;
    // Other paths, other methods, a head past 8 KB: refused, the handler not asked.
    EXPECT_EQ(exchange(port, "GET /other?code=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 404);
    // The path is right here, so the method alone causes the refusal.
    EXPECT_EQ(exchange(port, "POST /oauthredirect?code=x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"), 405);
    // The 9000 filler bytes alone exceed the limit of 8192.
    EXPECT_EQ(exchange(port, "GET /oauthredirect?code=x HTTP/1.1\r\nX-Big: " + QByteArray(9000, 'a') + "\r\n\r\n"), 431);
    EXPECT_TRUE(offered.isEmpty());
    // A call-back the handler refuses: a plain page that echoes nothing, and the listener waits on.
    EXPECT_EQ(exchange(port, "GET /oauthredirect?code=secret-code&state=bad HTTP/1.1\r\nHost: x\r\n\r\n", &reply), 400);
    EXPECT_FALSE(reply.contains("secret-code"));
    // The accepted one: the "return to Velto" page, then the port is closed.
    EXPECT_EQ(exchange(port, "GET /oauthredirect?code=secret-code&state=good HTTP/1.1\r\nHost: x\r\n\r\n", &reply), 200);
    EXPECT_TRUE(reply.contains("return to Velto"));
    EXPECT_FALSE(reply.contains("secret-code"));
    // Just the refused and the accepted call-back reached the handler; the three earlier requests
    // did not.
    ASSERT_EQ(offered.size(), 2);
    // The handler gets a complete address built on the listener's own host and port, although the
    // request named the host "x".
    EXPECT_EQ(offered.last().toString(),
              QStringLiteral("http://127.0.0.1:%1/oauthredirect?code=secret-code&state=good").arg(port));
    EXPECT_FALSE(listener.isListening());
    // Here 0 means that the connection itself failed, because the port was given up after the
    // accepted call-back.
    EXPECT_EQ(exchange(port, "GET /oauthredirect?state=good HTTP/1.1\r\n\r\n"), 0);
}

TEST(LoopbackRedirectListenerTest, DropsAConnectionThatSendsNoRequest)
{
    LoopbackRedirectListener listener;
    ASSERT_TRUE(listener.listen());
    // This socket can stay on the test's thread, since the wait at the end turns the event loop
    // for both sides.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, listener.port());
    ASSERT_TRUE(idle.waitForConnected(2000));
    // A request line without its end never becomes a complete request, so a few bytes do not spare
    // the connection. The wait of nine seconds leaves room beyond the listener's five.
    idle.write("GET /oauthredirect");
    // The listener closes it after its 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, 9000));
}
