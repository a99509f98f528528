/*
 * Builds the shell of a document window and routes its events and commands to the panes attached
 * to it. The constructor makes the window, split view and toolbar; windowDidLoad() then registers
 * the notification observers and schedules delayed work. setupBaseUI() has to come after the pane
 * setters, because key routing is tied to the views the panes have at that moment. Commands look
 * up the current editor or document when they run, through editorVC() and theDoc(). Close requests
 * are decided in windowShouldClose(), and appearance changes go through updateThemeMode(), which
 * reads a cached dark flag.
 */
#include "window/QMRBaseWindowController.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/AppearancePalette.h"
#include "foundation/views/QMRMySplitView.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/FirstPaint.h"
#include "platform/Localization.h"
#include "window/QMRWindow.h"
#include "window/WindowPublishing.h"
#include "window/views/QMRDoubleClickView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QToolBar>

using velto::platform::Dispatch;
using velto::platform::Notification;
using velto::platform::ScopedObserver;

namespace {

QPalette themePalette(bool dark)
{
    return velto::foundation::appearancePalette(dark);
}

} // namespace

QMRBaseWindowController::QMRBaseWindowController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                                 QObject *parent)
    : QObject(parent)
    , m_prfs(prfs)
    , m_center(center)
{
    m_window = new QMRWindow(this);
    // Closing must only hide the window, because this controller keeps using it and deletes it in
    // its own destructor.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_splitViewController = new QMRSplitViewController(this);
    // The editor area is attached later and can be replaced, so the pointer is tested on every
    // resize rather than captured here.
    m_splitViewController->didResizeSubviews = [this] {
        if (m_editorWrapViewVC)
            m_editorWrapViewVC->updateAllViewConstraints();
    };
    m_window->setCentralWidget(m_splitViewController->splitView());
    m_toolbar = new QToolBar(m_window);
    m_toolbar->setObjectName(QStringLiteral("QMRToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // With the custom policy a right click emits the signal handled below; otherwise it would
    // bring up the main window's standard menu for hiding toolbars.
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu;
        menu.addAction(velto::platform::localizedString("Customize Toolbar…"), this,
                       [this] { showCustomizeToolbarDialog(); });
        // exec() blocks until the menu is dismissed, which is why the menu can live on the stack.
        // The position arrives in toolbar coordinates and has to be mapped to the screen.
        menu.exec(m_toolbar->mapToGlobal(pos));
    });
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
}

QMRBaseWindowController::~QMRBaseWindowController()
{
    // Observers go first, since their callbacks capture this controller and use its members. The
    // window goes last, after the helpers that work with it; m_window is a QPointer, so if the
    // window is already gone this deletes null.
    m_observers.clear();
    m_keyObservers.clear();
    m_wakeScreenCoordinator.reset();
    m_publishCommands.reset();
    delete m_window;
}

void QMRBaseWindowController::observe(const QString &name, const void *sender,
                                      std::function<void(const Notification &)> callback)
{
    // The registration lives as long as its entry in m_observers, so callbacks may capture this:
    // the destructor empties the list before anything else.
    m_observers.emplace_back(m_center, m_center.addObserver(name, sender, std::move(callback)));
}

void QMRBaseWindowController::setTreeViewVC(WindowTreePane *pane)
{
    // Passing null only clears the pointer; a view added to the split by an earlier call is not
    // taken out here. The same holds for the other two pane setters.
    m_treeViewVC = pane;
    if (pane && pane->view())
        m_splitViewController->addItem(pane->view(), QMRSplitViewController::kSidebarMinimumWidth);
}

void QMRBaseWindowController::setListViewVC(WindowListPane *pane)
{
    m_listViewVC = pane;
    if (pane && pane->view())
        m_splitViewController->addItem(pane->view(), QMRSplitViewController::kListMinimumWidth);
}

void QMRBaseWindowController::setEditorWrapViewVC(WindowEditorArea *area)
{
    m_editorWrapViewVC = area;
    if (area && area->view())
        m_splitViewController->addItem(area->view(), QMRSplitViewController::kContentMinimumWidth);
}

WindowEditor *QMRBaseWindowController::editorVC() const
{
    return m_editorWrapViewVC ? m_editorWrapViewVC->editorVC() : nullptr;
}

std::shared_ptr<QMRZNDocument> QMRBaseWindowController::theDoc() const
{
    // The shared pointer lets a caller keep the document alive for the length of its work, even if
    // the tab closes meanwhile.
    WindowEditor *editor = editorVC();
    return editor ? editor->document() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void QMRBaseWindowController::windowDidLoad()
{
    // A second run would register every observer again, and each notification would then be
    // handled twice.
    if (m_loaded)
        return;
    m_loaded = true;
    m_focusModeRect = QRect();
    m_nonModeRect = QRect();
    // Animation is always on for document windows.
    if (!m_prfs.isEnableAnimation())
        m_prfs.setIsEnableAnimation(true);

    // The wake watcher: after the system woke with a changed screen, the inline images of the
    // current editor are rebuilt. The block holds the controller weakly.
    QPointer<QMRBaseWindowController> weak(this);
    m_wakeScreenCoordinator = WindowServices::shared().makeWakeScreenCoordinator(m_window, [weak](bool settled) {
        if (!settled || !weak)
            return;
        WindowEditor *editor = weak->editorVC();
        if (!editor)
            return;
        editor->removeAllAttachmentImageView();
        // The rebuild is queued rather than run at once, so both lookups are repeated: by then the
        // controller may be gone, or another tab may be current, in which case that tab's editor
        // does the reload.
        Dispatch::mainAsync([weak] {
            if (!weak)
                return;
            if (WindowEditor *current = weak->editorVC())
                current->reloadAllAttachmentImageView();
        });
    });

    // The delay is in milliseconds, like kScriptPageDelayMs below. It lets the rest of a
    // subclass's windowDidLoad() finish, panes included, before the toolbar items are built; the
    // visibility is then applied again to the filled toolbar.
    Dispatch::mainAfter(10, [weak] {
        if (!weak)
            return;
        weak->setupToolbarButtons();
        weak->updateToolbarShowHideState();
    });
    // The paste converter's page starts the web engine (its profile and a renderer process):
    // work that would compete with the window's first paint and first content, so it waits a
    // while after that paint (counted from the paint: on a busy machine the start itself can take
    // longer than the wait), while a paste that comes before it loads the page itself.
    velto::platform::whenFirstPainted(m_window, [weak] {
        Dispatch::mainAfter(kScriptPageDelayMs, [weak] {
            if (!weak || weak->m_isJSWebViewLoaded)
                return;
            // Raised before the call, so the flag records that loading was started, not that the
            // page is ready.
            weak->m_isJSWebViewLoaded = true;
            weak->loadScriptPage();
        });
    });

    // These copies are what preferencesChangeBaseNotification() compares against to detect a real
    // change. They must be filled before the observers are registered and before the first
    // updateThemeMode(), which reads the cached dark flag instead of the settings.
    m_prfsIsDarkMode = m_prfs.isDarkThemes();
    m_prfsIsHideToolbarV4 = m_prfs.isHideToolbarV4();
    updateToolbarShowHideState();

    observe(kQMRPreferencesDidChangeNotification, &m_prfs,
            [this](const Notification &n) { preferencesChangeBaseNotification(n); });
    observe(kQMRViewDidDoubleClickNotification, m_window.data(), [this](const Notification &) { titleBarDidDoubleClick(); });
    observe(kQMRWindowPublishingServicesDidChanged, nullptr,
            [this](const Notification &n) { thePublishingManagerServicesDidChanged(n); });
    observe(kQMRToolbarStateDidChangedNotification, nullptr,
            [this](const Notification &n) { toolbarStateDidChangedNotification(n); });
    observe(kQMREditingThemeDidSaveNotification, nullptr, [this](const Notification &) { updateThemeMode(); });
    updateThemeMode();
    observe(kQMRToolbarButtonNeedClickNotification, m_window.data(),
            [this](const Notification &n) { toolbarButtonNeedClickNotification(n); });
}

void QMRBaseWindowController::setupBaseUI()
{
    registerKeyRoutingObservers();
    doActionAfterResizePane();
}

void QMRBaseWindowController::registerKeyRoutingObservers()
{
    // Dropping the old registrations first lets this run again after a pane was replaced, without
    // handling a key twice or listening to the former view.
    m_keyObservers.clear();
    auto add = [this](const QString &name, const void *sender, std::function<void()> f) {
        m_keyObservers.emplace_back(m_center, m_center.addObserver(name, sender, [f](const Notification &) { f(); }));
    };
    // The views are read once, here. A pane attached later gets no key routing until this method
    // runs again.
    if (m_treeViewVC && m_treeViewVC->outlineView()) {
        const void *outline = m_treeViewVC->outlineView();
        // With a document list and a search field, Tab moves from the tree to the search field and
        // Right moves to the list. Without a list, both go straight to the editor.
        add(kQMROutlineViewTabKeyDownNotification, outline, [this] {
            if (m_listViewVC && m_tbSearchTextField)
                m_tbSearchTextField->setFocus(Qt::TabFocusReason);
            else
                moveFocusToEditor();
        });
        add(kQMROutlineViewRightKeyDownNotification, outline, [this] {
            if (m_listViewVC) {
                if (QWidget *table = m_listViewVC->tableView())
                    table->setFocus(Qt::OtherFocusReason);
                m_listViewVC->selectFirstIfNoSelected();
            } else {
                moveFocusToEditor();
            }
        });
    }
    if (m_listViewVC && m_listViewVC->tableView()) {
        const void *table = m_listViewVC->tableView();
        add(kQMRTableViewTabKeyDownNotification, table, [this] { moveFocusToEditor(); });
        add(kQMRTableViewRightKeyDownNotification, table, [this] { moveFocusToEditor(); });
        // Left undoes the step that Right makes from the tree to the list; without a tree the
        // focus stays where it is.
        add(kQMRTableViewLeftKeyDownNotification, table, [this] {
            if (m_treeViewVC && m_treeViewVC->outlineView())
                m_treeViewVC->outlineView()->setFocus(Qt::OtherFocusReason);
        });
    }
}

void QMRBaseWindowController::moveFocusToEditor()
{
    WindowEditor *editor = editorVC();
    if (!editor)
        return;
    editor->focusTextView();
    editor->textViewSelectionMoveToFirstLineIfInBegin();
}

// ---------------------------------------------------------------------------------------------
// Window events

QString QMRBaseWindowController::windowTitleForDocumentDisplayName(const QString &displayName) const
{
    // The current document's own title wins; the name passed in is only the fallback for a window
    // without a document.
    if (auto doc = theDoc())
        return doc->documentTitleRemoveMark();
    return displayName;
}

bool QMRBaseWindowController::windowShouldClose(Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // Ctrl alone makes the test !(true && false) && true, so a tab is closed. Ctrl+Shift makes the
    // first part false and goes on to the window, even when m_isDoCloseCurrentTab is set. With no
    // modifier the flag alone decides.
    if (!(ctrl && shift) && (ctrl || m_isDoCloseCurrentTab)) {
        const bool closed = m_editorWrapViewVC && m_editorWrapViewVC->closeTheCurrentTab();
        // The flag serves one request only. Left set, it would turn the next plain window close
        // into a tab close. If no tab was closed, the code falls through and the window itself is
        // closed.
        m_isDoCloseCurrentTab = false;
        if (closed)
            return false;
    }
    // Needed again for Ctrl+Shift, which skips the block above and would otherwise leave the flag
    // set.
    m_isDoCloseCurrentTab = false;
    // This is the last point where the close can be called off. The steps that store state and
    // free web views come after it, so a cancelled close leaves the window as it was.
    if (m_editorWrapViewVC && !m_editorWrapViewVC->confirmCloseWindow())
        return false;
    // The last state is stored by the window's kind: an empty library window holds no library
    // document, yet it is the library window's state.
    if (WindowAppServices *app = WindowServices::shared().appServices()) {
        const QVariantMap states = theWindowStates();
        if (isLibraryMode())
            app->saveLibraryLastWindowState(states);
        else
            app->saveExternalLastWindowState(states);
    }
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->freeCurrentWindowAllWKWebView();
    saveWindownControllerAllDocsTextViewStateData();
    saveToolbarButtonsSettings();
    return true;
}

void QMRBaseWindowController::performClose(Qt::KeyboardModifiers modifiers)
{
    // The close rule has already run here, with its questions and its saving, so the window is
    // closed through the call that does not ask again.
    if (windowShouldClose(modifiers) && m_window)
        m_window->closeWithoutAsking();
}

void QMRBaseWindowController::windowDidResize()
{
    // Only focus mode needs its background colour set again after a resize; the full-screen
    // handler below works the other way round and acts only outside focus mode.
    if (!m_isInFocusMode || !m_editorWrapViewVC)
        return;
    if (WindowAppServices *app = WindowServices::shared().appServices())
        m_editorWrapViewVC->setBackgroundColor(app->editorBGColor());
}

void QMRBaseWindowController::windowDidChangeFullScreen(bool)
{
    if (!m_isInFocusMode && m_editorWrapViewVC)
        m_editorWrapViewVC->updateToolbarConstraintV4();
}

void QMRBaseWindowController::windowWillBecomeKeyWin()
{
    auto doc = theDoc();
    if (!doc || doc->isDocVersionBrowerModeDoc())
        return;
    // This is one value shared by the whole application, so each window writes its own document's
    // base URL when it becomes the active one. Without a suitable document the previous value
    // stays.
    QMRPlatform::shared().setCurrentVersionBrowerMediaURL(doc->previewMarkdownBaseURL());
}

void QMRBaseWindowController::cancelOperation()
{
    // Only the full-screen bit is cleared, so other state survives: a window that is both
    // maximised and full screen goes back to maximised.
    if (isInFullScreen() && m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowFullScreen);
    WindowEditor *editor = editorVC();
    // State 2 is the one in which performFindPanelCustomAction() opens the preview's find bar
    // instead of the text view's find panel, so only then is there such a bar to hide.
    if (editor && editor->editorAreaViewState() == 2)
        editor->setPreviewFindBarVisible(false);
}

void QMRBaseWindowController::performFindPanelCustomAction(QObject *sender)
{
    WindowEditor *editor = editorVC();
    if (!editor)
        return;
    if (editor->editorAreaViewState() == 2)
        editor->setPreviewFindBarVisible(true);
    else
        editor->performFindPanelAction(sender);
}

void QMRBaseWindowController::updateWindowTitle()
{
    // The fallback name is empty here, so a window without a document gets an empty title unless a
    // subclass supplies another.
    if (m_window)
        m_window->setWindowTitle(windowTitleForDocumentDisplayName(QString()));
}

void QMRBaseWindowController::titleBarDidDoubleClick()
{
    if (!m_window)
        return;
    // Zooming always answers a double click on the empty title or tab-bar area here.
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

// ---------------------------------------------------------------------------------------------
// Settings and theme

void QMRBaseWindowController::preferencesChangeBaseNotification(const Notification &notification)
{
    const QString key = notification.userInfo.value(kQMRPreferencesChangedPropertyKey).toString();
    if (key == MyPreferencesKey::isEditorLinkOverHideOpenBtn) {
        // The setting says "hide" while the menu item says "show", so the check mark is the
        // inverse: setting true, item unchecked.
        if (m_itemShowOpenButtonMouseOver)
            m_itemShowOpenButtonMouseOver->setChecked(!m_prfs.isEditorLinkOverHideOpenBtn());
    } else if (key == MyPreferencesKey::editorV4ThemeName || key == MyPreferencesKey::editorV4DarkThemeName) {
        updateThemeMode();
    }
    // The two comparisons run whatever key was reported, so a change that arrives under another
    // key is still noticed. The cached value is updated before the call because updateThemeMode()
    // works from it.
    if (m_prfs.isDarkThemes() != m_prfsIsDarkMode) {
        m_prfsIsDarkMode = m_prfs.isDarkThemes();
        updateThemeMode();
    }
    if (m_prfs.isHideToolbarV4() != m_prfsIsHideToolbarV4) {
        m_prfsIsHideToolbarV4 = m_prfs.isHideToolbarV4();
        // In focus mode only the cached value follows the setting; the toolbar's visibility is
        // left alone.
        if (!m_isInFocusMode)
            updateToolbarShowHideState();
    }
}

void QMRBaseWindowController::updateThemeMode()
{
    // Toolbar symbols are tinted for the window's appearance: every window sets its icons again
    // (the images remake themselves when the appearance changed).
    QMRToolbarItemData::setDarkAppearance(m_prfsIsDarkMode);
    // Has to follow setDarkAppearance(), because the icons are made again for the appearance set
    // there.
    refreshToolbarIcons();
    if (m_window) {
        m_window->setPalette(themePalette(m_prfsIsDarkMode));
        if (WindowAppServices *app = WindowServices::shared().appServices()) {
            // An invalid colour leaves the split view's palette untouched. Otherwise a copy of the
            // palette is changed and set back, as a widget's palette cannot be edited in place.
            const QColor bg = isLibraryMode() ? app->macOSApp2ColBgColor() : app->editorBGColor();
            if (bg.isValid()) {
                QPalette p = m_splitViewController->splitView()->palette();
                p.setColor(QPalette::Window, bg);
                m_splitViewController->splitView()->setPalette(p);
            }
        }
    }
    if (m_treeViewVC)
        m_treeViewVC->updateUIWithDarkMode(m_prfsIsDarkMode);
    if (m_listViewVC)
        m_listViewVC->updateUIWithDarkMode(m_prfsIsDarkMode);
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->updateThemeMode(m_prfsIsDarkMode);
    updateSplitVCBorderColor();
}

void QMRBaseWindowController::updateSplitVCBorderColor()
{
    // This light grey remains when the application services are absent or give no valid colour.
    QColor color = QColor(0xd0, 0xd0, 0xd0);
    if (WindowAppServices *app = WindowServices::shared().appServices()) {
        const QColor c = app->macOSAppTabBorderColor();
        if (c.isValid())
            color = c;
    }
    m_splitViewController->splitView()->setSplitBorderColor(color);
}

void QMRBaseWindowController::updateSplitVCBorderColorTranslate()
{
    // Lasts only until updateSplitVCBorderColor() runs again, which every updateThemeMode() does
    // at its end, so a theme change brings the visible border back.
    m_splitViewController->splitView()->setSplitBorderColor(Qt::transparent);
}

// ---------------------------------------------------------------------------------------------
// Smaller commands

void QMRBaseWindowController::closeCurrentTab(QObject *)
{
    // The flag tells windowShouldClose() to try the tab first, as no modifier is passed. If there
    // is no tab to close, the same request closes the window.
    m_isDoCloseCurrentTab = true;
    performClose(Qt::NoModifier);
}

void QMRBaseWindowController::saveDocument(QObject *)
{
    const std::shared_ptr<QMRZNDocument> document = theDoc();
    if (!document)
        return;
    // A document without a file URL has never been given a file, so the editor area handles it as
    // a "save as"; without an editor area nothing is written.
    if (document->fileURL().isEmpty()) {
        if (m_editorWrapViewVC)
            m_editorWrapViewVC->saveUntitledDocumentAs(document);
        return;
    }
    // A document in conflict with its file is never written over it unasked.
    if (document->hasUnresolvedConflict())
        return;
    document->saveTheDocument();
}

void QMRBaseWindowController::gotoToNextTabAction(QObject *sender)
{
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->gotoToNextTabAction(sender);
}

void QMRBaseWindowController::gotoToPrevTabAction(QObject *sender)
{
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->gotoToPrevTabAction(sender);
}

void QMRBaseWindowController::reloadCurrentDocumentAction(QObject *)
{
    if (WindowEditor *editor = editorVC())
        editor->reloadDocumentFromDisk();
}

bool QMRBaseWindowController::canRenameDocument() const
{
    const std::shared_ptr<QMRZNDocument> document = theDoc();
    // An empty URL is not a local file, so an untitled document fails here before the document
    // itself is asked.
    return document && document->fileURL().isLocalFile() && document->validateUserInterfaceItem(QStringLiteral("renameDocument"));
}

void QMRBaseWindowController::renameDocument(QObject *)
{
    if (canRenameDocument())
        theDoc()->renameDocument();
}

bool QMRBaseWindowController::textViewAction(const QString &selector, QObject *sender)
{
    WindowEditor *editor = editorVC();
    if (!editor)
        return false;
    // The name is passed on unchecked. A true result means that there was an editor to receive it,
    // not that the command was known or changed anything.
    editor->textViewCommand(selector, sender);
    return true;
}

void QMRBaseWindowController::parseAllTextHihlightNow()
{
    if (WindowEditor *editor = editorVC())
        editor->highlightAllMarkdown();
}

void QMRBaseWindowController::spacingEngWordWithChineseAction(QObject *sender)
{
    forwardEditorCommand("spacingEngWordWithChinese:", sender);
}

void QMRBaseWindowController::focusSearchField(QObject *)
{
    // The search field is used only while a list is attached; otherwise the tree takes the focus,
    // and with neither nothing happens.
    if (m_listViewVC && m_tbSearchTextField)
        m_tbSearchTextField->setFocus(Qt::OtherFocusReason);
    else if (m_treeViewVC && m_treeViewVC->outlineView())
        m_treeViewVC->outlineView()->setFocus(Qt::OtherFocusReason);
}

void QMRBaseWindowController::focusEditorField(QObject *)
{
    if (WindowEditor *editor = editorVC())
        editor->focusTextView();
}

void QMRBaseWindowController::revealInNavigator(QObject *)
{
    WindowEditor *editor = editorVC();
    if (!editor || !m_treeViewVC)
        return;
    const QUrl url = editor->documentFileURL();
    if (!url.isEmpty())
        m_treeViewVC->revealFileNavigatorWithURL(url);
}

void QMRBaseWindowController::showCurrentDocInFinder(QObject *)
{
    WindowEditor *editor = editorVC();
    if (!editor)
        return;
    const QUrl url = editor->documentFileURL();
    // The URL is turned into a path, so it must be a local file; this also leaves out documents
    // that have no URL yet.
    if (url.isLocalFile())
        velto::platform::Desktop::revealInFileManager(url.toLocalFile());
}

void QMRBaseWindowController::showMessageInfo(const QString &text)
{
    // A null string is replaced by a non-null one, so the pane's setter never receives a null text
    // from here.
    if (m_treeViewVC)
        m_treeViewVC->setMessageText(text.isNull() ? QString(QLatin1String("")) : text);
}

void QMRBaseWindowController::hideMessageInfo()
{
    if (m_treeViewVC)
        m_treeViewVC->setMessageText(QStringLiteral(""));
}
