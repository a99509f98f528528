#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class MyPreferences;
class QMRPopoverStyleView;
class QMRWKURLSchemeHandler;
class QWidget;

namespace velto::platform {
class NotificationCenter;
}

// The base of the editor's overlay controllers (the table editor, the link and code preview
// overlay): a controller owning its root view, a popover-style bubble, with dark-mode styling
// and what an overlay showing a preview needs.
//
// The controller owns its view: destroying the controller destroys the view (unless its parent
// widget destroyed it first). Main thread only.
class QMREditorBaseEditViewController : public QObject
{
    Q_OBJECT

public:
    // Settings and notification centre default to the application's.
    explicit QMREditorBaseEditViewController(MyPreferences *prfs = nullptr,
                                             velto::platform::NotificationCenter *center = nullptr,
                                             QObject *parent = nullptr);
    ~QMREditorBaseEditViewController() override;

    // The root view, made on first use by loadView().
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }

    // Base URL for relative media of a preview: the application's resource folder until one is set.
    QUrl documentURL() const;
    void setDocumentURL(const QUrl &url) { m_documentURL = url; }

    bool isDarkMode() const { return m_isDarkMode; }
    // Stores the flag and restyles a popover-style root view: black or white, with a black or
    // grey shadow offset by (1, 4) with a blur radius of 4.
    void setIsDarkMode(bool dark);

    MyPreferences &prfs() const;
    velto::platform::NotificationCenter &notificationCenter() const;

    // The `localfile` scheme handler for an overlay's web view, made on first use.
    QMRWKURLSchemeHandler *wkURLSchemeHandler();
    // The overlay's web view, when it has one.
    QWidget *previewWebView() const { return m_previewWebView; }
    void setPreviewWebView(QWidget *view) { m_previewWebView = view; }

protected:
    // Makes the root view; the base makes an empty popover-style view.
    virtual QWidget *loadView();
    // After the view was made.
    virtual void viewDidLoad() {}

private:
    MyPreferences *m_prfs;
    velto::platform::NotificationCenter *m_center;
    QPointer<QWidget> m_view;
    QUrl m_documentURL;
    bool m_isDarkMode = false;
    QMRWKURLSchemeHandler *m_wkURLSchemeHandler = nullptr; // child of this
    QPointer<QWidget> m_previewWebView;
};
