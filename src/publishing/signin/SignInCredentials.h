#pragma once

#include <QString>

#include <functional>

// The client identities the sign-in flows present to the providers. The build's values come
// from its configuration (see the README) and are the defaults: a user with a client of their
// own sets its id (or consumer key) in the settings file and keeps its secret in the keyring
// (see current()). Tests set their own. An empty id means the provider is not configured.
struct SignInCredentials
{
    QString wordpressComClientId;
    QString wordpressComClientSecret;
    QString googleClientId;
    QString googleClientSecret;
    QString yuqueClientId;
    QString yuqueClientSecret;
    QString imgurClientId;
    QString tumblrConsumerKey;
    QString tumblrConsumerSecret;
    QString evernoteConsumerKey;
    QString evernoteConsumerSecret;

    // The keyring service under which the secrets of the user's own clients are kept; the account
    // is the provider's setting name.
    static inline const QString kKeyringService = QStringLiteral("Velto sign-in clients");

    static SignInCredentials fromBuild();
    // The identities in use: for each provider whose setting (settingName()) names a client id,
    // that id with the secret the keyring holds for it; the build's id and secret otherwise. The
    // keyring is read only for providers the user configured.
    static SignInCredentials current();
    static SignInCredentials resolve(const SignInCredentials &build, const std::function<QString(const QString &)> &setting,
                                     const std::function<QString(const QString &)> &secret);
    // The setting that holds the client id of a provider, by the provider's display name
    // ("WordPress.com", "Google", "Yuque", "Imgur", "Tumblr", "Evernote"); empty for others.
    static QString settingName(const QString &providerName);
    // What the sign-in says when a provider has no client id: it names the setting and the file.
    static QString notConfiguredMessage(const QString &providerName);
};
