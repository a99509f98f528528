#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QMROAuthWindowController;

// What a sign-in sheet tells its opener. The sheet holds its delegate weakly (the QObject).
class QMROAuthDelegate : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Declared for openers that want it; the sheet never sends it (Cancel closes silently).
    virtual void oauthViewControllerDidCancel(QMROAuthWindowController *) {}
    // Loading a page failed; the sheet closes right after. `description` names no address.
    virtual void oauthViewControllerDidFailWithError(QMROAuthWindowController *sheet, const QString &description) = 0;
    // The call-back address was reached: the full address, query and fragment included.
    virtual void oauthViewControllerReceivedOAuthCallbackURL(QMROAuthWindowController *sheet, const QUrl &url) = 0;
};
