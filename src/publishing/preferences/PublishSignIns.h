#pragma once

#include <QString>

#include <memory>

class QAbstractButton;
class QMRPublishingServiceManager;
class SignInHost;

// The provider sign-ins as the Publishing preferences pane starts them and hands them the
// browser's call-backs. The application's implementation is the ServiceSignInFlows the pane owns
// (makeServiceSignInFlows); tests give the pane a recording one.
class PublishSignIns
{
public:
    virtual ~PublishSignIns() = default;

    // Starts the sign-in that adds a service of the type: 11 WordPress.com, 15 Evernote,
    // 16 Yinxiang, 17 Blogger, 20 Tumblr, 23 Yuque (sign-in), 200 Google Photos, 201 Imgur,
    // 206 S.EE. `sender` is the add control (some flows disable it while they run).
    virtual void startSignIn(quint64 type, QAbstractButton *sender) = 0;
    // A browser call-back "rirozovu://wpcomresponse…".
    virtual void wordpressComCallback(const QString &url) = 0;
    // A browser call-back "rirozovu://imgur…".
    virtual void imgurCallback(const QString &url) = 0;

    // The sign-in types, in the order of the pane's add controls.
    static bool isSignInType(quint64 type);
};

// The application's sign-ins for a pane: ServiceSignInFlows over the publishing list, this
// build's provider credentials, the default notification centre and the main loop's timers.
std::unique_ptr<PublishSignIns> makeServiceSignInFlows(SignInHost &host, QMRPublishingServiceManager &services);
