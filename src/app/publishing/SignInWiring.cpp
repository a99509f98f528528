#include "app/publishing/SignInWiring.h"

#include "app/QMRZNHelper.h"
#include "platform/UrlSchemes.h"
#include "publishing/EvernoteSession.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/servicesb/QMRPublishingToYuqueWindowController.h"
#include "publishing/TumblrApiClient.h"
#include "publishing/evernote/QMRPublishingToEvernoteWindowController.h"
#include "publishing/signin/SignInCredentials.h"
#include "publishing/signin/SignInHosts.h"

#include <QCoreApplication>

void wirePublishingSignIn(QMRZNHelper &helper)
{
    const SignInCredentials credentials = SignInCredentials::current();
    auto *us = new EvernoteSession(signin_hosts::kEvernote, QCoreApplication::instance());
    auto *china = new EvernoteSession(signin_hosts::kYinxiang, QCoreApplication::instance());
    us->setConsumerKey(credentials.evernoteConsumerKey, credentials.evernoteConsumerSecret);
    china->setConsumerKey(credentials.evernoteConsumerKey, credentials.evernoteConsumerSecret);
    EvernoteSession::setSessions(us, china);
    // The note sheet remembers the chosen notebook in its service record, the Yuque sheet a team
    // repository the user adds: both save the service list.
    const auto saveServices = [owner = &helper] {
        if (const auto manager = owner->publishingServiceManager())
            manager->saveServices();
    };
    QMRPublishingToEvernoteWindowController::setSaveServicesHook(saveServices);
    QMRPublishingToYuqueWindowController::setSaveServices(saveServices);
    TumblrApiClient::shared().setConsumerKey(credentials.tumblrConsumerKey, credentials.tumblrConsumerSecret);

    // Tumblr's call-back goes to its client; the client checks it answers its pending sign-in.
    const QString tumblrCallback = TumblrApiClient::callbackAddress(QString::fromLatin1(velto::platform::kApplicationScheme));
    helper.hooks().urlHandlers.push_back([tumblrCallback](const QUrl &url) {
        const QString text = url.toString(QUrl::FullyEncoded);
        if (!text.startsWith(tumblrCallback))
            return false;
        TumblrApiClient::shared().handleOpenURL(text);
        return true;
    });
    // The note service's own call-back ("en-" and the consumer key) finishes its pending sign-in.
    helper.hooks().urlHandlers.push_back([](const QUrl &url) {
        for (EvernoteSession *session : {EvernoteSession::evernoteUSSession(), EvernoteSession::evernoteChinaSession()}) {
            if (session && session->handleOpenURL(url))
                return true;
        }
        return false;
    });
    // The browser's call-backs reach the sign-ins through the open Publishing pane, which
    // observes kQMROpenURLBrowerDidCallBackNotification once it has been shown.
}
