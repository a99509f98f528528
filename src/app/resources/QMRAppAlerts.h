#pragma once

#include <QString>

#include <functional>

class QWidget;

// The application controller's three standard alerts. Every text is shown as plain text, never
// read as a format or as markup.
class QMRAppAlerts
{
public:
    // "Error:" with the message and OK, window-modal on the window.
    static void showErrorAlertWithMessage(const QString &message, QWidget *win);
    // The title and message with OK, and Cancel only when a completion is given; the completion
    // learns once whether OK ended it.
    static void showAlertWithTitle(const QString &title, const QString &message, QWidget *win,
                                   std::function<void(bool okChosen)> completion);
    // Application-modal; returns when dismissed.
    static void alertWithMessage(const QString &message, const QString &infoString);
};
