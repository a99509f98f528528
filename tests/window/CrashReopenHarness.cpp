// A small document application for the crash-reopen process test: an external-folders window
// (the real editor area with its tab bar) over files given on the command line, editors that type
// into the real documents, and the application's state files handled as the application does:
// at start the state file a normal quit leaves is moved to the backup name.
//
//   harness --root DIR --phase run FILE...   opens the files as tabs, saves "saved edit" into the
//                                             first, types "unsaved edit" into the others, prints
//                                             READY and waits (the test kills it)
//   harness --root DIR --phase restart [--no-reopen]
//                                             opens a window on the placeholder document, which
//                                             runs the reopen offer (answered OK); prints OFFER
//                                             and TABS lines, then quits
//
// The window-state dictionaries are {"type": "ext", "tabs": [paths]}.

#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/SecureArchive.h"
#include "platform/UserDefaults.h"
#include "window/QMREditorWrapViewController.h"
#include "window/WindowServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include <cstdio>

namespace {

// An editor that is a plain text view over the document's own text.
class PlainTabEditor : public TabEditor, public WindowEditor
{
public:
    // The view shows the document's own text storage, not a copy, so whatever is typed into it
    // changes the real document. The view exists by now because its member initializer runs before
    // this body.
    PlainTabEditor(const std::shared_ptr<QMRZNDocument> &document)
        : m_document(document)
    {
        m_view->setDocument(document->textStorage());
    }
    // The QPointer is null if a parent widget has already deleted the view, and deleting null does
    // nothing. This body runs before the members are destroyed, so the view goes while m_document
    // still keeps its text alive.
    ~PlainTabEditor() override { delete m_view.data(); }

    // One object plays both roles, so the tab's editor and the window's editor share the same
    // document and view.
    WindowEditor *windowEditor() override { return this; }
    QWidget *view() override { return m_view; }
    std::shared_ptr<QMRZNDocument> document() const override { return m_document; }
    const void *notificationSender() const override { return this; }
    // The empty overrides here and below stand for previews, panels and view modes, which a plain
    // text view does not have.
    void reRenderCurrentWkWebViewWithWKUUID(const QString &) override {}
    int editorAreaViewState() const override { return 0; }
    void setEditorAreaViewState(int) override {}
    void setIsAreaViewFromSaveState(bool) override {}
    void setWinCtlPaneState(int) override {}
    void focusTextView() override { m_view->setFocus(); }
    void updateTextViewContainerInsetWidth() override {}
    void postInfoPanelCurrentDocumentChangedNotification() override {}
    bool isCategoriesBarAutoHide() const override { return false; }
    void setIsCategoriesBarAutoHide(bool) override {}
    void setIsNeedShowFindPanel(bool) override {}
    void showFindPanelIfNeeded() override {}
    bool checkIsDocumentDidFirstHighlight() const override { return true; }
    QString textString() const override { return m_document->documentPureString(); }
    void saveCurrentDocumentTextViewStateData() override {}
    void clearAllResources() override {}
    // WindowEditor
    bool isLibraryDocument() const override { return false; }
    QUrl documentFileURL() const override { return m_document->fileURL(); }
    void textViewCommand(const QString &, QObject *) override {}
    void editorCommand(const QString &, QObject *) override {}
    void toggleEditorAndPreviewViewMode() override {}
    void toggleEditorOnlyORPreviewOnlyMode() override {}
    void setupEditorOnlyViewMode() override {}
    void setupPreviewOnlyViewMode() override {}
    void setupEditorAndPreviewViewMode() override {}
    void textViewSelectionMoveToFirstLineIfInBegin() override {}
    // Goes in at the view's own cursor and replaces a selection, unlike the edits in main, which
    // use a separate cursor at the end of the text.
    void insertTextToCurrentSelectRange(const QString &text) override { m_view->insertPlainText(text); }
    void performFindPanelAction(QObject *) override {}
    void setPreviewFindBarVisible(bool) override {}
    void reloadDocumentFromDisk() override {}
    void highlightAllMarkdown() override {}
    void removeAllAttachmentImageView() override {}
    void reloadAllAttachmentImageView() override {}

    QPlainTextEdit *textEdit() const { return m_view; }

private:
    std::shared_ptr<QMRZNDocument> m_document;
    QPointer<QPlainTextEdit> m_view = new QPlainTextEdit;
};

// The application controller's part: state files and reopening windows.
class HarnessServices : public WindowAppServices
{
public:
    // The callback does the reopening, so this class needs to know nothing of the editor area.
    explicit HarnessServices(std::function<void(const QVariantList &)> reopen) : m_reopen(std::move(reopen)) {}
    // Remembers what start-up found. Main renames the state file right after setting this, so a
    // later look at the disk would no longer find it.
    bool stateFileFound = false;
    // Both save calls are ignored, so no state file is written through these services.
    void saveLibraryLastWindowState(const QVariantMap &) override {}
    void saveExternalLastWindowState(const QVariantMap &) override {}
    QList<QAction *> fetchPublishMenuItemArr(QObject *) override { return {}; }
    void showImagesUploadPanel(QObject *) override {}
    void searchExternalModeWithFolderURL(const QUrl &) override {}
    void openQuickSearchUI(QObject *) override {}
    bool isAppStateDataFileExist() const override { return stateFileFound; }
    void launchWithAppStateData(const QVariantList &states) override { m_reopen(states); }

private:
    std::function<void(const QVariantList &)> m_reopen;
};

// Flushes every line because output to a pipe is buffered: the run phase ends by being killed, and
// an unflushed READY would be lost with the process.
void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Keeps a platform chosen by the caller and otherwise runs without a display. It has to come
    // before QApplication, which loads the platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Returns the value after a flag and removes both, or returns a null string if the flag is
    // missing or comes last. From "--root D --phase run a.md", taking the root leaves "--phase run
    // a.md" and taking the phase leaves "a.md", so what remains are the files.
    auto take = [&args](const QString &flag) {
        const qsizetype i = args.indexOf(flag);
        if (i < 0 || i + 1 >= args.size())
            return QString();
        const QString value = args.at(i + 1);
        args.remove(i, 2);
        return value;
    };
    const QString root = take(QStringLiteral("--root"));
    const QString phase = take(QStringLiteral("--phase"));
    // removeAll gives the number of entries removed, so one call both tests for the switch and
    // keeps it out of the file list.
    const bool noReopen = args.removeAll(QStringLiteral("--no-reopen")) > 0;
    if (root.isEmpty() || phase.isEmpty())
        return 2;
    // Lies under the given root, so a restart with the same root sees the files that the run phase
    // left there.
    const QDir support(QDir(root).filePath(QStringLiteral("support")));
    QDir().mkpath(support.path());

    velto::platform::NotificationCenter center;
    auto store = velto::platform::UserDefaults::createTemporary();
    MyPreferences prfs(*store, QStringLiteral("4.0.0"), center);
    // Set from the command line on each start and before the editor area is built, which receives
    // these preferences.
    prfs.setIsNotReopenWinTabsOnStart(noReopen);
    DocumentEnvironment::current().prfs = &prfs;
    DocumentEnvironment::current().center = &center;
    DocumentController documents;
    // The shared pointer refers to a local of main, so it is cleared again before a normal return.
    DocumentController::setShared(&documents);

    QMREditorWrapViewController area(prfs, center);
    area.setIsLibraryEditor(false);
    area.setSupportFolder(support.path());
    // Every tab gets a PlainTabEditor; the cast in the run phase relies on this.
    area.setEditorFactory([](const std::shared_ptr<QMRZNDocument> &document, const QString &) {
        return std::make_shared<PlainTabEditor>(document);
    });
    // Opens the tabs of all saved windows in this one area, in order: states with tabs [a] and [b,
    // c] give a, b, c. A state without "tabs" yields an empty list and opens nothing. The area is
    // captured by reference and is declared first, so it outlives the local services pointer.
    auto services = std::make_shared<HarnessServices>([&area](const QVariantList &states) {
        for (const QVariant &state : states) {
            for (const QVariant &path : state.toMap().value(QStringLiteral("tabs")).toList())
                area.addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(path.toString()), false, true);
        }
    });
    // Registered before setupAllUI, which runs the reopen offer and may need these services.
    WindowServices::shared().setAppServices(services);

    // Start-up: the state file of a normal quit becomes the backup.
    const QString stateFile = support.filePath(QStringLiteral("AppStateData.sdata"));
    const QString backupFile = support.filePath(QStringLiteral("AppStateBackupData.sdata"));
    if (QFile::exists(stateFile)) {
        // After a killed run there is no state file, so the flag stays false.
        services->stateFileFound = true;
        // QFile::rename does not overwrite an existing file, so an old backup has to go first or
        // the move would fail.
        QFile::remove(backupFile);
        QFile::rename(stateFile, backupFile);
    }

    area.resize(1000, 700);
    area.show();

    if (phase == QLatin1String("run")) {
        area.setupAllUI();
        for (const QString &file : args)
            area.addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(file), false, true);
        for (qsizetype i = 0; i < area.editorViewsArr().size(); ++i) {
            // The cast is unchecked and holds only because the factory above makes every editor. A
            // tab without an editor gives null and is skipped.
            auto *editor = static_cast<PlainTabEditor *>(area.editorViewsArr().at(i)->vc.get());
            if (!editor)
                continue;
            // A cursor on the document edits the shared text directly, without needing focus or
            // moving the view's cursor.
            QTextCursor cursor(editor->textEdit()->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(i == 0 ? QStringLiteral(" saved edit") : QStringLiteral(" unsaved edit"));
            if (i == 0) {
                // The save may still be writing when it returns, so the wait makes sure the first
                // file is on disk before READY, after which the process can be killed at any
                // moment.
                editor->document()->saveTheDocument();
                editor->document()->waitForPendingWrites();
            }
        }
        // Printed only after all the edits are in; the number is the count of open tabs.
        say(QStringLiteral("READY %1").arg(area.editorViewsArr().size()));
        return app.exec(); // until killed
    }

    // Restart: a window opened on the placeholder document runs the offer.
    const QString placeholder = support.filePath(QStringLiteral("default-blank.md"));
    // Opening for writing creates an empty file, which is closed when the object leaves this
    // block. A placeholder from an earlier start is kept.
    if (!QFile::exists(placeholder)) {
        QFile file(placeholder);
        file.open(QIODevice::WriteOnly);
    }
    std::shared_ptr<QMRZNDocument> windowDocument;
    // The callback has to run before this call returns, since the next line already uses the
    // document it stores.
    documents.openDocumentWithContentsOfURL(QUrl::fromLocalFile(placeholder), false,
                                            [&](const auto &d, bool, const auto &) { windowDocument = d; });
    area.setWindowDocument(windowDocument);
    // Installed before setupAllUI, so the offer is answered here with yes and does not wait for a
    // user.
    EditorAreaHooks::shared().confirmReopenOffer = [](QWidget *, const QString &, const QString &message) {
        say(QStringLiteral("OFFER %1").arg(message));
        return true;
    };
    area.setupAllUI();
    // Starts counting before the event loop runs and gives the reopening 400 ms; tabs that appear
    // later are not listed. Paths are joined with a bar, and with no tabs the line holds only the
    // word TABS and a space.
    QTimer::singleShot(400, &app, [&] {
        QStringList tabs;
        for (const QMRTabRecordPtr &record : area.editorViewsArr())
            tabs << record->path;
        say(QStringLiteral("TABS %1").arg(tabs.join(QLatin1Char('|'))));
        app.quit();
    });
    const int rc = app.exec();
    // Drops the shared reference to the services, whose callback refers to the area, before main's
    // locals are destroyed.
    WindowServices::shared().reset();
    DocumentController::setShared(nullptr);
    return rc;
}
