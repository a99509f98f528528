#pragma once

#include <QString>

class QWidget;

// What the sign-in flows need of the Publishing preferences pane that owns them: its window
// (sheets and prompts are shown on it), its two alert forms and its two service lists.
class SignInHost
{
public:
    virtual ~SignInHost() = default;

    virtual QWidget *signInWindow() = 0;
    // The application-modal alert with a title and a text.
    virtual void alert(const QString &title, const QString &text) = 0;
    // The pane's own alert with one text.
    virtual void paneAlert(const QString &text) = 0;
    // The "Success!" alert on the pane's window, with an empty message.
    virtual void successAlert() = 0;
    virtual void updateServicesListUI() = 0;
    virtual void updateImagesUploadServicesListUI() = 0;
    // Scrolls the publishing list to its last row.
    virtual void scrollServicesListToEnd() = 0;
};
