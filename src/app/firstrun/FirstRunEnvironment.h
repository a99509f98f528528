#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class MyPreferences;
class QMRLibraryHelper;
class QMRZNHelper;
class QWidget;

// What the first-run wizard and the library upgrade use of the application: the settings, the
// library controller, the application controller (system appearance, the document to open first,
// showing the library or the external folders) and a few services of the delegate.
struct FirstRunEnvironment
{
    // One alert on `window` (window-modal): the title, the message as plain text and the buttons
    // in order; `done` learns the index of the button that ended it.
    using AlertPresenter = std::function<void(QWidget *window, const QString &title, const QString &message,
                                              const QStringList &buttons, std::function<void(int button)> done)>;

    MyPreferences &prfs;
    QMRLibraryHelper &library;
    QMRZNHelper &helper;
    // The application-support folder (holds the location files of the library).
    QString supportFolder;
    // Makes the sync engine over the configured cloud database when there is none yet (the
    // account check of the synchronised store needs it). Optional.
    std::function<void()> ensureCloudSync;
    // Ends the application: a wizard closed before it finished leaves nothing to work with.
    std::function<void()> quitApplication;
    // Empty: a message box (defaultAlertPresenter).
    AlertPresenter alert;

    static void defaultAlertPresenter(QWidget *window, const QString &title, const QString &message,
                                      const QStringList &buttons, std::function<void(int button)> done);
    void showAlert(QWidget *window, const QString &title, const QString &message, const QStringList &buttons,
                   std::function<void(int button)> done = {}) const;
};
