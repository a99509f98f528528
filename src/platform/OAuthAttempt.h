#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <memory>

namespace velto::platform {

class Clock;

// One sign-in attempt with a provider: what the application sent when it opened the provider's
// page, so that the call-back can be checked against it. A call-back counts only when
//  - its address begins with the exact redirect (scheme, host and path as written, compared
//    case-sensitively), followed by nothing, a query or a fragment;
//  - the attempt is neither used, ended nor expired (10 minutes after it started);
//  - for OAuth 2.0 its "state" equals the attempt's state (in the query, or in the fragment for
//    the implicit grant); for OAuth 1.0a its "oauth_token" equals the pending temporary token and
//    "oauth_verifier" is present.
// A matching call-back uses the attempt up whatever it carries (a code, or the provider's
// "error"); everything else is ignored with one log line (category "velto.oauth") that names the
// provider and the reason, never a value.
//
// Threading: main thread, like the sign-in flows that own attempts.
class OAuthAttempt
{
public:
    enum class Grant {
        AuthorizationCode, // "code" in the query
        Implicit,          // "access_token" in the fragment
        OAuth1,            // "oauth_token" and "oauth_verifier" in the query
    };
    enum class Verdict {
        Accepted,
        NotPending,      // no attempt, or the attempt was used, cancelled or superseded
        OtherRedirect,   // the address is not the attempt's redirect
        StateMismatch,   // wrong or absent state, or another temporary token
        Expired,
        ProviderError,   // the provider answered "error" (the user refused): the attempt ends
        MissingResult,   // right state but no code, token or verifier: the attempt ends
    };
    struct Result
    {
        Verdict verdict = Verdict::NotPending;
        // The call-back's parameters (query, then fragment) when accepted.
        QMap<QString, QString> parameters;
        bool accepted() const { return verdict == Verdict::Accepted; }
    };

    static constexpr qint64 kLifetimeMs = 10 * 60 * 1000;

    // `pkce` adds an S256 code challenge (RFC 7636).
    OAuthAttempt(const QString &provider, const QString &redirect, Grant grant, bool pkce = false,
                 const Clock *clock = nullptr);

    QString provider() const { return m_provider; }
    QString redirect() const { return m_redirect; }
    Grant grant() const { return m_grant; }
    // 256 random bits from libcrypto's generator, base64url without padding.
    QString state() const { return m_state; }
    // Empty without PKCE.
    QString codeVerifier() const { return m_codeVerifier; }
    QString codeChallenge() const;
    // The temporary token an OAuth 1.0a attempt waits for.
    void setTemporaryToken(const QString &token) { m_temporaryToken = token; }
    QString temporaryToken() const { return m_temporaryToken; }
    QDateTime expiresAt() const { return m_expiresAt; }

    bool isPending() const;
    // Ends the attempt (Cancel, failure, a newer attempt): later call-backs are ignored.
    void end() { m_ended = true; }
    // Checks the call-back without using the attempt up.
    Result check(const QString &callback) const;
    // Checks the call-back and, when it answers this attempt, uses the attempt up. Logs what it
    // ignored.
    Result consume(const QString &callback);

    // `bytes` random bytes as base64url without padding.
    static QString randomToken(int bytes = 32);
    // BASE64URL(SHA256(verifier)) (RFC 7636 §4.2).
    static QString pkceChallenge(const QString &verifier);
    // Whether `text` is `redirect` followed by nothing, "?…" or "#…".
    static bool isRedirect(const QString &text, const QString &redirect);
    // The query's parameters, then the fragment's (a later key wins).
    static QMap<QString, QString> callbackParameters(const QString &text);
    static QString verdictName(Verdict verdict);

private:
    QString m_provider;
    QString m_redirect;
    Grant m_grant;
    QString m_state;
    QString m_codeVerifier;
    QString m_temporaryToken;
    const Clock *m_clock;
    QDateTime m_expiresAt;
    bool m_ended = false;
};

using OAuthAttemptPtr = std::shared_ptr<OAuthAttempt>;

} // namespace velto::platform
