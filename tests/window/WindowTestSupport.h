/*
 * Lets window tests run a QMRBaseWindowController subclass against fake panes, editors and app
 * services that record what is asked of them. A test derives from or creates a WindowFixture,
 * calls makeWindow for a library or external window, adds tabs to the window's area and drives the
 * controller. It then reads the recorded lists, counters and last values straight from the public
 * fields. The settings and the notification centre are handed to the controller by reference, so
 * the fixture has to outlive the windows it makes.
 */
#pragma once

#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "window/QMRBaseWindowController.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace velto::test {

// An editor that records what the window asks of it.
class FakeEditor : public WindowEditor
{
public:
    struct Call
    {
        QString selector;
        QObject *sender;
    };
    // Text view commands and editor commands go to separate lists, so a test can tell which route
    // a selector took, in what order and from which sender.
    QList<Call> textCalls;
    QList<Call> editorCalls;
    QStringList calls; // every other operation by name
    QStringList inserted;
    int viewState = 0;
    bool libraryDocument = false;
    QUrl fileURL;
    // If a parent widget deletes this one first, the QPointer turns null and the delete in the
    // destructor does nothing. Otherwise the destructor frees it.
    QPointer<QWidget> textView = new QWidget;

    ~FakeEditor() override { delete textView; }
    // The editor's own address is its identity in notifications. Posting with the raw pointer of a
    // tab as sender therefore matches that tab and no other FakeEditor.
    const void *notificationSender() const override { return this; }
    // There is no document behind the fake, so code driven through it must cope with null. The
    // library flag and the file URL are answered from plain fields instead.
    std::shared_ptr<QMRZNDocument> document() const override { return nullptr; }
    bool isLibraryDocument() const override { return libraryDocument; }
    QUrl documentFileURL() const override { return fileURL; }
    void textViewCommand(const QString &s, QObject *sender) override { textCalls.append({s, sender}); }
    void editorCommand(const QString &s, QObject *sender) override { editorCalls.append({s, sender}); }
    int editorAreaViewState() const override { return viewState; }
    void toggleEditorAndPreviewViewMode() override { calls << QStringLiteral("toggleEditorAndPreviewViewMode"); }
    void toggleEditorOnlyORPreviewOnlyMode() override { calls << QStringLiteral("toggleEditorOnlyORPreviewOnlyMode"); }
    void setupEditorOnlyViewMode() override { calls << QStringLiteral("setupEditorOnlyViewMode"); }
    void setupPreviewOnlyViewMode() override { calls << QStringLiteral("setupPreviewOnlyViewMode"); }
    void setupEditorAndPreviewViewMode() override { calls << QStringLiteral("setupEditorAndPreviewViewMode"); }
    void focusTextView() override { calls << QStringLiteral("focusTextView"); }
    void textViewSelectionMoveToFirstLineIfInBegin() override { calls << QStringLiteral("moveToFirstLine"); }
    void insertTextToCurrentSelectRange(const QString &text) override { inserted << text; }
    void performFindPanelAction(QObject *) override { calls << QStringLiteral("performFindPanelAction"); }
    void setPreviewFindBarVisible(bool v) override { calls << (v ? QStringLiteral("showFindBar") : QStringLiteral("hideFindBar")); }
    void saveCurrentDocumentTextViewStateData() override { calls << QStringLiteral("saveState"); }
    void reloadDocumentFromDisk() override { calls << QStringLiteral("reload"); }
    void highlightAllMarkdown() override { calls << QStringLiteral("highlightAll"); }
    void removeAllAttachmentImageView() override { calls << QStringLiteral("removeImages"); }
    void reloadAllAttachmentImageView() override { calls << QStringLiteral("reloadImages"); }
};

// An editor area with a list of tabs; the current tab is the last one.
class FakeEditorArea : public WindowEditorArea
{
public:
    QPointer<QWidget> widget = new QWidget;
    // Shared ownership lets a test keep the editor returned by addTab and read its records after
    // the area has dropped the tab.
    QList<std::shared_ptr<FakeEditor>> tabs;
    QStringList calls;
    int themeCount = 0;
    QString pinImage;
    QList<QObject *> historySenders;

    ~FakeEditorArea() override { delete widget; }
    // Appending also makes the new tab current, because current() takes the last element.
    std::shared_ptr<FakeEditor> addTab()
    {
        tabs.append(std::make_shared<FakeEditor>());
        return tabs.last();
    }
    // Null when there are no tabs, and editorVC passes that null on to the window.
    FakeEditor *current() { return tabs.isEmpty() ? nullptr : tabs.last().get(); }

    QWidget *view() override { return widget; }
    WindowEditor *editorVC() override { return current(); }
    // The pointers are borrowed and stay valid only while the tabs list or a test still owns the
    // editors.
    QList<WindowEditor *> tabEditors() override
    {
        QList<WindowEditor *> list;
        for (auto &t : tabs)
            list.append(t.get());
        return list;
    }
    // False means there was nothing to close. With tabs A and B, the first call drops B and leaves
    // A current, the second drops A, and the third returns false.
    bool closeTheCurrentTab() override
    {
        if (tabs.isEmpty())
            return false;
        tabs.removeLast();
        return true;
    }
    void freeCurrentWindowAllWKWebView() override { calls << QStringLiteral("freeWebViews"); }
    void updateThemeMode(bool) override { ++themeCount; }
    // The flags are written as digits, so true and false are recorded as "toolbarHidden 1 0".
    void setupIsToolbarHidden(bool a, bool b) override { calls << QStringLiteral("toolbarHidden %1 %2").arg(a).arg(b); }
    void updateFocusModeSateIsInFocusMode(bool on) override { calls << QStringLiteral("focusMode %1").arg(on); }
    void setPinButtonImageName(const QString &name) override { pinImage = name; }
    // Only the exit action decides the answer. Setting an empty one makes this false again,
    // whatever the pin action holds.
    bool hasFocusModeButtonActions() const override { return bool(exitFocusModeAction); }
    void setFocusModeButtonActions(std::function<void()> exitFocusMode, std::function<void()> pin) override
    {
        exitFocusModeAction = std::move(exitFocusMode);
        pinAction = std::move(pin);
    }
    // Public, so a test can call it in place of a button press. It is empty until set, and calling
    // an empty std::function throws.
    std::function<void()> exitFocusModeAction;
    std::function<void()> pinAction;
    void historyNavigatorPrevAction(QObject *s) override { calls << QStringLiteral("prev"); historySenders << s; }
    void historyNavigatorNextAction(QObject *s) override { calls << QStringLiteral("next"); historySenders << s; }
    void showOrHideDocOutlineView(QObject *) override { calls << QStringLiteral("outline"); }
};

class FakeTree : public WindowTreePane
{
public:
    QPointer<QWidget> widget = new QWidget;
    // Built as a child of widget, so widget must stay declared above it: members are initialised
    // in declaration order. The parent frees it. StrongFocus lets it take focus by click or Tab,
    // which a plain QWidget does not by default.
    QWidget *outline = [this] { auto *w = new QWidget(widget); w->setFocusPolicy(Qt::StrongFocus); return w; }();
    int darkCount = 0;
    // Starts non-empty so that a window setting an empty text can be told from one that set none.
    QString message = QStringLiteral("unset");
    QUrl revealed;
    ~FakeTree() override { delete widget; }
    QWidget *view() override { return widget; }
    QWidget *outlineView() override { return outline; }
    void updateUIWithDarkMode(bool) override { ++darkCount; }
    void revealFileNavigatorWithURL(const QUrl &url) override { revealed = url; }
    void setMessageText(const QString &text) override { message = text; }
};

class FakeList : public WindowListPane
{
public:
    QPointer<QWidget> widget = new QWidget;
    // A focusable child freed with widget, which has to stay declared above it as in FakeTree.
    QWidget *table = [this] { auto *w = new QWidget(widget); w->setFocusPolicy(Qt::StrongFocus); return w; }();
    int selectFirstCount = 0;
    ~FakeList() override { delete widget; }
    QWidget *view() override { return widget; }
    QWidget *tableView() override { return table; }
    void selectFirstIfNoSelected() override { ++selectFirstCount; }
};

class FakeAppServices : public WindowAppServices
{
public:
    QList<QVariantMap> libraryStates;
    QList<QVariantMap> externalStates;
    QStringList calls;
    QStringList services = {QStringLiteral("Service A")};

    void saveLibraryLastWindowState(const QVariantMap &s) override { libraryStates << s; }
    void saveExternalLastWindowState(const QVariantMap &s) override { externalStates << s; }
    QList<QAction *> fetchPublishMenuItemArr(QObject *parent) override;
    void showImagesUploadPanel(QObject *) override { calls << QStringLiteral("upload"); }
    void searchExternalModeWithFolderURL(const QUrl &url) override
    {
        // Keeps only whether the URL was empty: "searchExternal 1" for an empty one,
        // "searchExternal 0" otherwise.
        calls << QStringLiteral("searchExternal %1").arg(url.isEmpty());
    }
    void openQuickSearchUI(QObject *) override { calls << QStringLiteral("quickSearch"); }
};

// A window controller of either kind over fake panes; the library kind has a list.
class TestWindowController : public QMRBaseWindowController
{
public:
    TestWindowController(MyPreferences &prfs, velto::platform::NotificationCenter &center, bool library,
                         bool withTree = true);

    bool isLibraryMode() const override { return m_library; }
    void windowDidLoad() override;
    QVariantMap theWindowStates() override;
    void setupWindowStates(const QVariantMap &states, bool isRestoreDocs) override;
    QStringList toolbarDefaultItemIdentifiers() const override;
    // These overrides note the call instead of doing the work. This one also keeps the sender,
    // which the two exports drop.
    void newDocument(QObject *sender) override { hookCalls << QStringLiteral("newDocument"); hookSenders << sender; }
    void exportAsDocx(QObject *) override { hookCalls << QStringLiteral("exportAsDocx"); }
    void exportToEpub(QObject *) override { hookCalls << QStringLiteral("exportToEpub"); }

    // The fakes are members of the derived class, so they go before the base controller's
    // destructor runs. A widget deleted here first detaches itself from its Qt parent.
    FakeEditorArea area;
    FakeTree tree;
    FakeList list;
    QStringList hookCalls;
    QList<QObject *> hookSenders;

private:
    bool m_library;
    bool m_withTree;
};

// Settings over a temporary store, a notification centre of its own and fake app services.
struct WindowFixture
{
    WindowFixture();
    ~WindowFixture();
    std::unique_ptr<TestWindowController> makeWindow(bool library, bool withTree = true);

    // Declared before prfs so that it is destroyed after it, since members go in reverse order and
    // the settings work over this store.
    std::unique_ptr<velto::platform::UserDefaults> store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter center;
    std::unique_ptr<MyPreferences> prfs;
    std::shared_ptr<FakeAppServices> app = std::make_shared<FakeAppServices>();
};

} // namespace velto::test
