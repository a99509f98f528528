/*
 * Keeps what a sign-in sent to the provider and decides whether an incoming call-back answers it.
 * The constructor draws the state and, with PKCE, the verifier, and fixes the expiry time. check()
 * compares a call-back with these without changing anything; consume() runs the same check and
 * then ends the attempt if the call-back really belonged to it. An OAuth 1.0a attempt also needs
 * its temporary token set before a call-back can match.
 */
#include "platform/OAuthAttempt.h"

#include "platform/Clock.h"
#include "platform/Digest.h"
#include "platform/OAuth1Signer.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/rand.h>

Q_LOGGING_CATEGORY(lcOAuth, "velto.oauth")

namespace velto::platform {

namespace {

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Empty values never match, so an absent parameter cannot equal a temporary token that was not
    // set yet. The sizes are compared first because CRYPTO_memcmp reads the same number of bytes
    // from both; its running time does not depend on where they differ.
    return !x.isEmpty() && x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

void addPairs(QMap<QString, QString> &into, const QString &text)
{
    for (const auto &[name, value] : OAuth1Signer::decodeForm(text))
        into.insert(name, value);
}

} // namespace

OAuthAttempt::OAuthAttempt(const QString &provider, const QString &redirect, Grant grant, bool pkce,
                           const Clock *clock)
    : m_provider(provider), m_redirect(redirect), m_grant(grant), m_state(randomToken(32)),
      m_clock(clock ? clock : &Clock::system())
{
    if (pkce)
        m_codeVerifier = randomToken(32);
    m_expiresAt = m_clock->now().addMSecs(kLifetimeMs);
}

QString OAuthAttempt::codeChallenge() const
{
    return m_codeVerifier.isEmpty() ? QString() : pkceChallenge(m_codeVerifier);
}

bool OAuthAttempt::isPending() const
{
    // The expiry moment itself already counts as expired, the same rule check() applies.
    return !m_ended && m_clock->now() < m_expiresAt;
}

OAuthAttempt::Result OAuthAttempt::check(const QString &callback) const
{
    Result result;
    // The address is checked first, so a call-back meant for something else is reported as such
    // even when this attempt has ended or expired.
    if (!isRedirect(callback, m_redirect)) {
        result.verdict = Verdict::OtherRedirect;
        return result;
    }
    if (m_ended) {
        result.verdict = Verdict::NotPending;
        return result;
    }
    if (!(m_clock->now() < m_expiresAt)) {
        result.verdict = Verdict::Expired;
        return result;
    }
    const QMap<QString, QString> parameters = callbackParameters(callback);
    if (m_grant == Grant::OAuth1) {
        if (!sameSecret(parameters.value(QStringLiteral("oauth_token")), m_temporaryToken)) {
            result.verdict = Verdict::StateMismatch;
            return result;
        }
        result.verdict = parameters.value(QStringLiteral("oauth_verifier")).isEmpty() ? Verdict::MissingResult
                                                                                       : Verdict::Accepted;
    } else {
        // The state is compared before anything else in the call-back is believed, including an
        // "error", so a call-back with the wrong state cannot end the attempt.
        if (!sameSecret(parameters.value(QStringLiteral("state")), m_state)) {
            result.verdict = Verdict::StateMismatch;
            return result;
        }
        const QString wanted =
            m_grant == Grant::Implicit ? QStringLiteral("access_token") : QStringLiteral("code");
        // An "error" wins over a code or token in the same call-back, and its presence is enough,
        // even with an empty value.
        if (parameters.contains(QStringLiteral("error")))
            result.verdict = Verdict::ProviderError;
        else
            result.verdict = parameters.value(wanted).isEmpty() ? Verdict::MissingResult : Verdict::Accepted;
    }
    // Refused call-backs return no parameters, so a caller cannot use a code from one by mistake.
    if (result.accepted())
        result.parameters = parameters;
    return result;
}

OAuthAttempt::Result OAuthAttempt::consume(const QString &callback)
{
    Result result = check(callback);
    switch (result.verdict) {
    case Verdict::Accepted:
        // Ending the attempt here makes a second delivery of the same call-back come back as
        // NotPending.
        m_ended = true;
        return result;
    case Verdict::ProviderError:
    case Verdict::MissingResult:
        m_ended = true;
        break;
    // The remaining verdicts leave the attempt as it was: a stray or forged call-back must not
    // stop the real one from being accepted later.
    default:
        break;
    }
    qCInfo(lcOAuth).noquote() << "call-back ignored:" << m_provider << verdictName(result.verdict);
    return result;
}

QString OAuthAttempt::randomToken(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    // The buffer starts uninitialized, so its content may be used only when the generator reports
    // success. qFatal() ends the process rather than go on with a predictable token.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), bytes) != 1)
        qFatal("libcrypto's random generator failed");
    return base64Url(random);
}

QString OAuthAttempt::pkceChallenge(const QString &verifier)
{
    // The hash is taken over the verifier's text, not over the random bytes it encodes. That text
    // is plain ASCII, so Latin-1 loses nothing.
    return base64Url(Digest::sha256(verifier.toLatin1()));
}

bool OAuthAttempt::isRedirect(const QString &text, const QString &redirect)
{
    // Every text starts with an empty string, so an empty redirect has to be refused explicitly.
    if (redirect.isEmpty() || !text.startsWith(redirect))
        return false;
    if (text.size() == redirect.size())
        return true;
    // The character after the redirect decides: with a redirect ending in "/done", "/done?code=1"
    // matches and "/done-more" does not.
    const QChar next = text.at(redirect.size());
    return next == QLatin1Char('?') || next == QLatin1Char('#');
}

QMap<QString, QString> OAuthAttempt::callbackParameters(const QString &text)
{
    QMap<QString, QString> parameters;
    // The fragment is cut off first, so a "?" inside it is not taken for the start of the query.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const QString beforeFragment = hash < 0 ? text : text.left(hash);
    const qsizetype question = beforeFragment.indexOf(QLatin1Char('?'));
    if (question >= 0)
        addPairs(parameters, beforeFragment.mid(question + 1));
    if (hash >= 0)
        addPairs(parameters, text.mid(hash + 1));
    return parameters;
}

QString OAuthAttempt::verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted: return QStringLiteral("accepted");
    case Verdict::NotPending: return QStringLiteral("no sign-in is pending");
    case Verdict::OtherRedirect: return QStringLiteral("not the expected redirect address");
    case Verdict::StateMismatch: return QStringLiteral("state does not match");
    case Verdict::Expired: return QStringLiteral("sign-in expired");
    case Verdict::ProviderError: return QStringLiteral("provider answered an error");
    case Verdict::MissingResult: return QStringLiteral("no code or token");
    }
    return {};
}

} // namespace velto::platform
