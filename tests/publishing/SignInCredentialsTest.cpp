// The sign-in identities: the build's values unless the user configured a client of their own in
// the settings, whose secret then comes from the keyring and never from the build.

#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/UserDefaults.h"
#include "publishing/EvernoteSession.h"
#include "publishing/signin/SignInCredentials.h"
#include "publishing/signin/SignInHosts.h"

#include <QUrl>

#include <QMap>

#include <gtest/gtest.h>

namespace {

SignInCredentials buildValues()
{
    SignInCredentials build;
    build.wordpressComClientId = QStringLiteral("wp-build");
    build.wordpressComClientSecret = QStringLiteral("wp-build-secret");
    build.googleClientId = QStringLiteral("google-build");
    build.googleClientSecret = QStringLiteral("google-build-secret");
    build.imgurClientId = QStringLiteral("imgur-build");
    build.evernoteConsumerKey = QStringLiteral("en-build");
    build.evernoteConsumerSecret = QStringLiteral("en-build-secret");
    return build;
}

TEST(SignInCredentials, TheUsersOwnClientReplacesTheBuildsIdAndSecretTogether)
{
    const QMap<QString, QString> settings = {
        {QStringLiteral("signInGoogleClientId"), QStringLiteral("google-mine")},
        {QStringLiteral("signInImgurClientId"), QStringLiteral("imgur-mine")},
        {QStringLiteral("signInTumblrConsumerKey"), QStringLiteral("tumblr-mine")},
    };
    const QMap<QString, QString> keyring = {
        {QStringLiteral("signInGoogleClientId"), QStringLiteral("google-mine-secret")},
        {QStringLiteral("signInWordPressComClientId"), QStringLiteral("not read: no id set")},
    };
    QStringList secretsRead;
    const SignInCredentials resolved = SignInCredentials::resolve(
        buildValues(), [&](const QString &name) { return settings.value(name); },
        [&](const QString &name) {
            secretsRead << name;
            return keyring.value(name);
        });

    // Not configured by the user: the build's values.
    EXPECT_EQ(resolved.wordpressComClientId, "wp-build");
    EXPECT_EQ(resolved.wordpressComClientSecret, "wp-build-secret");
    EXPECT_EQ(resolved.evernoteConsumerKey, "en-build");
    EXPECT_EQ(resolved.evernoteConsumerSecret, "en-build-secret");
    // Configured: the setting's id with the keyring's secret.
    EXPECT_EQ(resolved.googleClientId, "google-mine");
    EXPECT_EQ(resolved.googleClientSecret, "google-mine-secret");
    EXPECT_EQ(resolved.imgurClientId, "imgur-mine");
    // An id without a stored secret gets no secret: the build's belongs to another client.
    EXPECT_EQ(resolved.tumblrConsumerKey, "tumblr-mine");
    EXPECT_TRUE(resolved.tumblrConsumerSecret.isEmpty());
    // The keyring is asked only for the providers the user configured (Imgur has no secret).
    EXPECT_EQ(secretsRead, QStringList({"signInGoogleClientId", "signInTumblrConsumerKey"}));
}

TEST(SignInCredentials, TheNotConfiguredMessageNamesTheSettingAndTheFile)
{
    const struct
    {
        const char *provider;
        const char *setting;
    } cases[] = {
        {"WordPress.com", "signInWordPressComClientId"}, {"Google", "signInGoogleClientId"},
        {"Yuque", "signInYuqueClientId"},                {"Imgur", "signInImgurClientId"},
        {"Tumblr", "signInTumblrConsumerKey"},           {"Evernote", "signInEvernoteConsumerKey"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.provider);
        EXPECT_EQ(SignInCredentials::settingName(QString::fromUtf8(c.provider)), QString::fromLatin1(c.setting));
        const QString message = SignInCredentials::notConfiguredMessage(QString::fromUtf8(c.provider));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.provider)));
        EXPECT_TRUE(message.contains(QLatin1Char('"') + QString::fromLatin1(c.setting) + QLatin1Char('"')));
        EXPECT_TRUE(message.contains(velto::platform::UserDefaults::standardFilePath()));
    }
    EXPECT_TRUE(SignInCredentials::settingName(QStringLiteral("Ghost")).isEmpty());
}

// The note service's "en-<consumer key>" call-back counts only for a sign-in that is waiting; a
// stray or unconfigured one is not taken.
TEST(SignInCredentials, TheNoteServiceCallBackNeedsAPendingSignIn)
{
    EvernoteSession session(signin_hosts::kEvernote);
    const QUrl callback(QStringLiteral("en-consumer://response?oauth_token=t&oauth_verifier=v"));
    EXPECT_FALSE(session.handleOpenURL(callback)); // not configured
    session.setConsumerKey(QStringLiteral("consumer"), QStringLiteral("secret"));
    EXPECT_FALSE(session.handleOpenURL(callback)); // no sign-in waits
    EXPECT_FALSE(session.handleOpenURL(QUrl(QStringLiteral("en-other://response?oauth_token=t"))));
}

} // namespace

// The application's own look-up: the id from the settings store and its secret from the keychain
// (the in-memory one), the build's values while the setting is absent.
TEST(SignInCredentials, TheApplicationReadsTheSettingAndTheKeychain)
{
    using velto::platform::Keychain;
    Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
    velto::platform::UserDefaults &defaults = velto::platform::UserDefaults::standard();
    const QString setting = QStringLiteral("signInYuqueClientId");
    const SignInCredentials build = SignInCredentials::fromBuild();
    ASSERT_TRUE(Keychain::setPassword(SignInCredentials::kKeyringService, setting, QStringLiteral("yuque-secret")).ok());

    defaults.remove(setting);
    SignInCredentials current = SignInCredentials::current();
    EXPECT_EQ(current.yuqueClientId, build.yuqueClientId);
    EXPECT_EQ(current.yuqueClientSecret, build.yuqueClientSecret);

    defaults.setString(setting, QStringLiteral(" yuque-mine "));
    current = SignInCredentials::current();
    EXPECT_EQ(current.yuqueClientId, "yuque-mine");
    EXPECT_EQ(current.yuqueClientSecret, "yuque-secret");
    // Other providers keep the build's values.
    EXPECT_EQ(current.googleClientId, build.googleClientId);

    defaults.remove(setting);
    Keychain::deletePassword(SignInCredentials::kKeyringService, setting);
}
