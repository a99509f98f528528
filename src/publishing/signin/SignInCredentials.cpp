/*
 * Works out which client identity each sign-in provider gets, and words the message for a provider
 * that has none. current() takes the build's values from fromBuild() and passes them to resolve()
 * with two lookups, one into the user defaults and one into the keychain. resolve() walks kClients
 * and replaces a provider's id and secret together. The setting names tie it all together: they
 * are the key in the defaults, the account in the keychain and the text settingName() hands to the
 * user.
 */
#include "publishing/signin/SignInCredentials.h"

#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "publishing/signin/SignInBuildConfig.h"

namespace {

// Each provider's setting and the members of its id and secret.
struct Client
{
    const char *setting;
    QString SignInCredentials::*id;
    QString SignInCredentials::*secret; // null: the provider has no secret
};

// A setting name here must also stand in settingName(). If the two differed, the message would
// send the user to a setting that resolve() does not read.
const Client kClients[] = {
    {"signInWordPressComClientId", &SignInCredentials::wordpressComClientId, &SignInCredentials::wordpressComClientSecret},
    {"signInGoogleClientId", &SignInCredentials::googleClientId, &SignInCredentials::googleClientSecret},
    {"signInYuqueClientId", &SignInCredentials::yuqueClientId, &SignInCredentials::yuqueClientSecret},
    {"signInImgurClientId", &SignInCredentials::imgurClientId, nullptr},
    {"signInTumblrConsumerKey", &SignInCredentials::tumblrConsumerKey, &SignInCredentials::tumblrConsumerSecret},
    {"signInEvernoteConsumerKey", &SignInCredentials::evernoteConsumerKey, &SignInCredentials::evernoteConsumerSecret},
};

} // namespace

SignInCredentials SignInCredentials::fromBuild()
{
    SignInCredentials credentials;
    // QStringLiteral builds its data at compile time, so each macro has to expand to a string
    // literal.
    credentials.wordpressComClientId = QStringLiteral(VELTO_WPCOM_CLIENT_ID);
    credentials.wordpressComClientSecret = QStringLiteral(VELTO_WPCOM_CLIENT_SECRET);
    credentials.googleClientId = QStringLiteral(VELTO_GOOGLE_CLIENT_ID);
    credentials.googleClientSecret = QStringLiteral(VELTO_GOOGLE_CLIENT_SECRET);
    credentials.yuqueClientId = QStringLiteral(VELTO_YUQUE_CLIENT_ID);
    credentials.yuqueClientSecret = QStringLiteral(VELTO_YUQUE_CLIENT_SECRET);
    credentials.imgurClientId = QStringLiteral(VELTO_IMGUR_CLIENT_ID);
    credentials.tumblrConsumerKey = QStringLiteral(VELTO_TUMBLR_CONSUMER_KEY);
    credentials.tumblrConsumerSecret = QStringLiteral(VELTO_TUMBLR_CONSUMER_SECRET);
    credentials.evernoteConsumerKey = QStringLiteral(VELTO_EVERNOTE_CONSUMER_KEY);
    credentials.evernoteConsumerSecret = QStringLiteral(VELTO_EVERNOTE_CONSUMER_SECRET);
    return credentials;
}

SignInCredentials SignInCredentials::current()
{
    velto::platform::UserDefaults &defaults = velto::platform::UserDefaults::standard();
    // Trimming turns a setting of blanks into an empty one, so the build's client stays in use.
    return resolve(
        fromBuild(), [&defaults](const QString &name) { return defaults.stringValue(name).trimmed(); },
        [](const QString &name) {
            // A failed read, for whatever reason, becomes an empty secret; resolve() still takes
            // the user's id then.
            const velto::platform::KeychainResult result = velto::platform::Keychain::password(kKeyringService, name);
            return result.ok() ? result.secret : QString();
        });
}

// Takes both lookups as functions, so it runs without real defaults or a keychain. A null
// `setting` leaves the build's values as they are; a null `secret` gives an empty secret to each
// overridden provider that has one. With "abc" under "signInGoogleClientId", googleClientId
// becomes "abc" and googleClientSecret becomes whatever secret("signInGoogleClientId") returns.
SignInCredentials SignInCredentials::resolve(const SignInCredentials &build,
                                             const std::function<QString(const QString &)> &setting,
                                             const std::function<QString(const QString &)> &secret)
{
    SignInCredentials credentials = build;
    for (const Client &client : kClients) {
        const QString name = QString::fromLatin1(client.setting);
        const QString id = setting ? setting(name) : QString();
        if (id.isEmpty())
            continue;
        // The user's own client: its id, and its secret, never the build's secret for another id.
        credentials.*client.id = id;
        // Imgur's entry has a null member pointer, which must not be dereferenced.
        if (client.secret)
            credentials.*client.secret = secret ? secret(name) : QString();
    }
    return credentials;
}

QString SignInCredentials::settingName(const QString &providerName)
{
    // Evernote and 印象笔记 share one setting, as there is a single Evernote entry in kClients.
    static const QList<std::pair<QString, const char *>> names = {
        {QStringLiteral("WordPress.com"), "signInWordPressComClientId"},
        {QStringLiteral("Google"), "signInGoogleClientId"},
        {QStringLiteral("Yuque"), "signInYuqueClientId"},
        {QStringLiteral("Imgur"), "signInImgurClientId"},
        {QStringLiteral("Tumblr"), "signInTumblrConsumerKey"},
        {QStringLiteral("Evernote"), "signInEvernoteConsumerKey"},
        {QStringLiteral("印象笔记"), "signInEvernoteConsumerKey"},
    };
    // The match is exact and case-sensitive: "google" finds nothing.
    for (const auto &[provider, setting] : names) {
        if (provider == providerName)
            return QString::fromLatin1(setting);
    }
    return {};
}

QString SignInCredentials::notConfiguredMessage(const QString &providerName)
{
    const QString setting = settingName(providerName);
    if (setting.isEmpty())
        return velto::platform::localizedString("Sign-in to %1 is not configured in this build.").arg(providerName);
    // The three-argument arg() replaces all markers in one pass, so a "%1" inside the file path is
    // left alone.
    return velto::platform::localizedString(
               "Sign-in to %1 is not configured. Put your client id under \"%2\" in the settings file %3 and its "
               "secret in the keyring, as the README explains.")
        .arg(providerName, setting, velto::platform::UserDefaults::standardFilePath());
}
