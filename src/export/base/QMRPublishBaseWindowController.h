#pragma once

#include <QDialog>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class ExportPageLoader;
class MyPreferences;
class QAction;
class QMimeData;
class QMREditorVC;
class QToolButton;
class QWidget;

// The base of the export sheets (PDF, image): a window-modal dialog made on first use, the
// editor whose document is exported, the page loader its page is rendered into ("webView"),
// saving the document before a render, cancelling, and the share menu.
//
// Subclasses lay out their window in buildWindow(), set it up in windowDidLoad() and render in
// loadTheHTMLContentWithURL(), the hook updateContentData() ends in.
//
// Sharing (the desktop has no sharing picker): a tool button whose menu opens on press; when
// it opens, the subclass prepares the file to share (sharedFileForSharing()), and the menu
// shows it in the file manager, opens it, or copies it to the clipboard as a file.
//
// Threading: main thread.
class QMRPublishBaseWindowController : public QObject
{
    Q_OBJECT

public:
    explicit QMRPublishBaseWindowController(QObject *parent = nullptr);
    ~QMRPublishBaseWindowController() override;

    // The settings object: always the shared one.
    MyPreferences &prfs() const;

    QMREditorVC *editorVC() const;
    virtual void setEditorVC(QMREditorVC *editor);

    // The page loader the sheet renders into and prints or draws from.
    ExportPageLoader *webView() const { return m_webView; }

    // The sheet's window, made (and windowDidLoad() run) on the first call.
    QDialog *window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    // Shows the sheet window-modal on `parentWindow` (made first when needed).
    void beginSheet(QWidget *parentWindow);

    // Does nothing until the window is loaded. Otherwise a TextBundle document without a file
    // renders with its assets folder as base; a document with a file and unsaved changes is
    // saved first and renders when the save reports back; else renders with no base.
    virtual void updateContentData();
    // Renders with no base, whether or not the save succeeded.
    void currentDocumentDidSaveFinish(bool didSave);
    // The render hook (base URL or none); empty here.
    virtual void loadTheHTMLContentWithURL(const QUrl &baseURL);
    // Stops loading, empties the page and ends the sheet.
    virtual void cancelButtonAction();

    // ---- share menu ----
    // A tool button (child of `parent`) whose menu opens on press with the share actions.
    QToolButton *makeShareButton(QWidget *parent);
    // The file the menu acts on (prepared when the menu last opened), or "" for none.
    QString sharedFilePath() const { return m_sharedFilePath; }
    QMenu *shareMenu() const { return m_shareMenu; }
    // The clipboard form of a file: a URI list and the form GNOME-style file managers paste.
    static QMimeData *mimeDataForCopyingFile(const QString &path);
    void showSharedFileInFileManager();
    void openSharedFile();
    void copySharedFile();

protected:
    // Lays out the window's controls (called once, when the window is made).
    virtual void buildWindow(QDialog &window);
    virtual void windowDidLoad() {}
    // The file to share, prepared when the share menu opens; "" shares nothing.
    virtual QString sharedFileForSharing() { return {}; }

private:
    void prepareShareMenu();

    QPointer<QMREditorVC> m_editorVC;
    ExportPageLoader *m_webView = nullptr;
    QPointer<QDialog> m_window;
    QPointer<QMenu> m_shareMenu;
    QString m_sharedFilePath;
};
