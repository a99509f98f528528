#pragma once

#include <QString>

// The client identities the sign-in flows present to the providers. The build's values come
// from its configuration (see the README); tests set their own. An empty id means the provider
// is not configured in this build.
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

    static SignInCredentials fromBuild();
};
