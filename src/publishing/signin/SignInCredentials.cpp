#include "publishing/signin/SignInCredentials.h"

#include "publishing/signin/SignInBuildConfig.h"

SignInCredentials SignInCredentials::fromBuild()
{
    SignInCredentials credentials;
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
