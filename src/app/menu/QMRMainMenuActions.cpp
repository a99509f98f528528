// QMRMainMenu: the controller's own menu actions: view toggles, closing the current tab, help and
// feedback, the preferences window and its panes.

#include "app/menu/QMRMainMenu.h"

#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/AppearancePalette.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMRWindow.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHash>
#include <QPalette>
#include <QStyle>
#include <QWidget>

using velto::platform::localizedString;

namespace {

// A translated text that names a web or mail address; nothing when it does not form one (an
// untranslated key is no address).
QUrl localizedAddress(const char *key)
{
    // An untranslated key such as "sendFeedbackURL" still parses as a valid relative URL, so the
    // validity test alone would let it through; the empty scheme is what rejects it. Strict mode
    // refuses malformed text instead of repairing it.
    const QUrl url(localizedString(key), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

} // namespace

// Looks the action up in three tables and then in a few special cases. The answer tells whether
// the action applies right now, so validateUserInterfaceItem uses it to enable the item. With
// `dryRun` nothing may run, open or change: validation calls this often, and a new branch has to
// keep its side effects behind that test.
bool QMRMainMenu::runControllerAction(const QString &action, QAction *sender, bool dryRun)
{
    // Actions that always apply.
    using Member = void (QMRMainMenu::*)(QAction *);
    // Built once, on the first call, and shared by later ones. The keys must match the item's
    // "qmrAction" text exactly, including the trailing colon.
    static const QHash<QString, Member> members = {
        {QStringLiteral("toggleCurrentLineBGColor:"), &QMRMainMenu::toggleCurrentLineBGColor},
        {QStringLiteral("toggleDarkMode:"), &QMRMainMenu::toggleDarkMode},
        {QStringLiteral("toggleShowLocalPicInEditorAction:"), &QMRMainMenu::toggleShowLocalPicInEditorAction},
        {QStringLiteral("toggleMathJaxEditorPreviewState:"), &QMRMainMenu::toggleMathJaxEditorPreviewState},
        {QStringLiteral("toggleEditorToolbarState:"), &QMRMainMenu::toggleEditorToolbarState},
        {QStringLiteral("toggleIsHideTabbarToolbarInEditorOnlyAction:"),
         &QMRMainMenu::toggleIsHideTabbarToolbarInEditorOnlyAction},
        {QStringLiteral("toggleTypewriterScrolling:"), &QMRMainMenu::toggleTypewriterScrolling},
        {QStringLiteral("changeListStyleAction:"), &QMRMainMenu::changeListStyleAction},
        {QStringLiteral("changeEditorDarkThemesAction:"), &QMRMainMenu::changeEditorDarkThemesAction},
        {QStringLiteral("changeEditorLightThemesAction:"), &QMRMainMenu::changeEditorLightThemesAction},
        {QStringLiteral("changePreviewCSSAction:"), &QMRMainMenu::changePreviewCSSAction},
        {QStringLiteral("githubIssues:"), &QMRMainMenu::githubIssues},
        {QStringLiteral("sendFeedback:"), &QMRMainMenu::sendFeedback},
    };
    // Actions of the application's other parts: they apply once the part registered its hook.
    using Hook = std::function<void()> Hooks::*;
    // The values point to members of Hooks, not to the functions stored there, so a hook assigned
    // later through hooks() is found on the next lookup although this table is static.
    static const QHash<QString, Hook> hooks = {
        {QStringLiteral("terminate:"), &Hooks::quit},
        {QStringLiteral("newUntitledDocument:"), &Hooks::newUntitledDocument},
        {QStringLiteral("clearRecentDocuments:"), &Hooks::clearRecentDocuments},
        {QStringLiteral("orderFrontStandardAboutPanel:"), &Hooks::showAbout},
        {QStringLiteral("showLibraryModeAction:"), &Hooks::showLibraryMode},
        {QStringLiteral("showExternalModeAction:"), &Hooks::showExternalMode},
        {QStringLiteral("arrangeInFront:"), &Hooks::bringAllToFront},
        {QStringLiteral("exportPreferencesData:"), &Hooks::exportPreferencesData},
        {QStringLiteral("importPreferencesData:"), &Hooks::importPreferencesData},
    };
    // Actions on the active window, whatever its kind.
    using WindowRun = void (*)(QMRMainMenu &, QWidget &, QAction *);
    // The lambdas capture nothing, because they are stored as plain function pointers in a static
    // table; the menu, window and sender come in as arguments.
    static const QHash<QString, WindowRun> windowActions = {
        {QStringLiteral("closeCurrentTab:"), [](QMRMainMenu &m, QWidget &, QAction *s) { m.closeCurrentTab(s); }},
        {QStringLiteral("performMiniaturize:"), [](QMRMainMenu &, QWidget &w, QAction *) { w.showMinimized(); }},
        {QStringLiteral("performZoom:"),
         [](QMRMainMenu &, QWidget &w, QAction *) { w.isMaximized() ? w.showNormal() : w.showMaximized(); }},
    };

    if (const auto member = members.constFind(action); member != members.constEnd()) {
        if (!dryRun)
            (this->*member.value())(sender);
        // Also true in a dry run, so these items stay enabled with no window open.
        return true;
    }
    if (const auto hook = hooks.constFind(action); hook != hooks.constEnd()) {
        const std::function<void()> &run = m_hooks.*hook.value();
        if (run && !dryRun)
            run();
        // An empty hook answers false, which leaves its item disabled unless another handler
        // accepts the action.
        return bool(run);
    }
    if (const auto windowAction = windowActions.constFind(action); windowAction != windowActions.constEnd()) {
        // Null while no window of the application is active; the window items are then disabled.
        QWidget *window = QApplication::activeWindow();
        if (window && !dryRun)
            windowAction.value()(*this, *window, sender);
        return window != nullptr;
    }
    if (action == QLatin1String("openDocument:")) {
        // The dry-run test keeps validation from opening the file dialog. Cancelling gives an
        // empty list and the hook is not called, but the answer is still true because the action
        // applied.
        if (m_hooks.openFiles && !dryRun) {
            const QStringList paths = QFileDialog::getOpenFileNames(QApplication::activeWindow(), localizedString("Open..."));
            if (!paths.isEmpty())
                m_hooks.openFiles(paths);
        }
        return bool(m_hooks.openFiles);
    }
    if (action == QLatin1String("markdownEditorHelp:") || action == QLatin1String("markdownSyntax:")) {
        if (m_hooks.showHelpDocument && !dryRun)
            action == QLatin1String("markdownSyntax:") ? markdownSyntax() : markdownEditorHelp();
        return bool(m_hooks.showHelpDocument);
    }
    if (action == QLatin1String("openPreferences:")) {
        if (!dryRun)
            openPreferences();
        return m_preferencesWindow != nullptr;
    }
    if (action == QLatin1String("publishMenuPublishToServicesSettings:")) {
        // Only with a document window in front.
        QMRBaseWindowController *controller = keyWindowController();
        if (controller && !dryRun)
            controller->publishToServicesSettings(sender);
        return controller != nullptr;
    }
    // Not an action of the controller: validateUserInterfaceItem goes on to ask runWindowAction.
    return false;
}

// ---- toggles ----

void QMRMainMenu::toggleCurrentLineBGColor(QAction *sender)
{
    Q_UNUSED(sender);
    // The new state comes from the stored setting, not from the sender's check mark, which Qt has
    // already flipped on a checkable item by the time it triggers. Writing the mark afterwards
    // brings the two into line, and setChecked does not emit triggered, so the action does not run
    // again.
    const bool on = !m_prfs.changeCurrentLineBGColor();
    m_prfs.setChangeCurrentLineBGColor(on);
    if (m_changeCurrentLineBGColorMenuItem)
        m_changeCurrentLineBGColorMenuItem->setChecked(on);
}

void QMRMainMenu::toggleDarkMode(QAction *sender)
{
    Q_UNUSED(sender);
    const bool dark = !m_prfs.isDarkThemes();
    // With the hook, the change is left to it. Without it, the setting is stored here and
    // setDarkModeMenuState also recolours a registered preferences window.
    if (m_hooks.setupThemeToDarkMode) {
        m_hooks.setupThemeToDarkMode(dark);
    } else {
        m_prfs.setIsDarkThemes(dark);
        setDarkModeMenuState(dark);
    }
    // Reads the setting back instead of using `dark`, so the mark shows what is stored once the
    // hook has returned.
    if (m_darkModeMenuItem)
        m_darkModeMenuItem->setChecked(m_prfs.isDarkThemes());
}

void QMRMainMenu::toggleShowLocalPicInEditorAction(QAction *sender)
{
    Q_UNUSED(sender);
    m_prfs.setIsShowLocalPictrueInEditor(!m_prfs.isShowLocalPictrueInEditor());
    if (m_isShowLocalPicInEditorMenuItem)
        m_isShowLocalPicInEditorMenuItem->setChecked(m_prfs.isShowLocalPictrueInEditor());
}

void QMRMainMenu::toggleMathJaxEditorPreviewState(QAction *sender)
{
    Q_UNUSED(sender);
    // The setting says "disabled" while the check mark says "preview on", so the two are
    // opposites: when the setting goes from false to true, the item loses its mark. setupUIData
    // applies the same inversion.
    m_prfs.setIsDisableEditorMathJaxPreview(!m_prfs.isDisableEditorMathJaxPreview());
    if (m_mathJaxEditorPreviewStateMenuItem)
        m_mathJaxEditorPreviewStateMenuItem->setChecked(!m_prfs.isDisableEditorMathJaxPreview());
}

void QMRMainMenu::toggleEditorToolbarState(QAction *sender)
{
    Q_UNUSED(sender);
    // Here the setting and the mark agree: the item is checked while the toolbar is hidden.
    m_prfs.setIsHideEditorToolbar(!m_prfs.isHideEditorToolbar());
    if (m_isHideEditorToolbarMenuItem)
        m_isHideEditorToolbarMenuItem->setChecked(m_prfs.isHideEditorToolbar());
}

void QMRMainMenu::toggleIsHideTabbarToolbarInEditorOnlyAction(QAction *sender)
{
    Q_UNUSED(sender);
    m_prfs.setIsHideTabbarToolbarOnEditorOnly(!m_prfs.isHideTabbarToolbarOnEditorOnly());
    if (m_isHideTabbarToolbarInEditorOnlyMenuItem)
        m_isHideTabbarToolbarInEditorOnlyMenuItem->setChecked(m_prfs.isHideTabbarToolbarOnEditorOnly());
}

void QMRMainMenu::toggleTypewriterScrolling(QAction *sender)
{
    Q_UNUSED(sender);
    // Any state other than 0 counts as on and goes back to 0: 0 becomes 1, while 1 or 2 becomes 0.
    const qint64 state = m_prfs.typewriterScrollingState() == 0 ? 1 : 0;
    m_prfs.setTypewriterScrollingState(state);
    setTypewriterMenuState(state);
}

// ---- windows ----

void QMRMainMenu::closeCurrentTab(QAction *sender)
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return;
    // A document window closes a tab through its controller and must return here, or the whole
    // window would close as well. Any other active window, such as a dialog, has no tabs and is
    // closed itself.
    if (auto *documentWindow = qobject_cast<QMRWindow *>(window); documentWindow && documentWindow->controller()) {
        documentWindow->controller()->closeCurrentTab(sender);
        return;
    }
    window->close();
}

// ---- help and feedback ----

void QMRMainMenu::markdownEditorHelp()
{
    // The file name is itself a localised text, so each language can name its own help document.
    showHelpDocumentWithFileName(localizedString("helpFileNameWithExt"));
}

void QMRMainMenu::markdownSyntax()
{
    showHelpDocumentWithFileName(localizedString("helpFileNameMarkdownSyntax"));
}

void QMRMainMenu::showHelpDocumentWithFileName(const QString &fileName)
{
    if (m_hooks.showHelpDocument)
        m_hooks.showHelpDocument(fileName);
}

void QMRMainMenu::githubIssues(QAction *)
{
    // The tracker's address is configuration: a setting, with the product's tracker as default.
    QString address = m_prfs.store().value(kIssueTrackerURLKey).toString();
    // An unset key reads as an empty string, so the default covers both a missing and an emptied
    // setting. The setting is read on each click, and a changed address applies without a restart.
    if (address.isEmpty())
        address = kDefaultIssueTrackerURL;
    QMRPlatform::openURL(QUrl(address, QUrl::StrictMode));
}

void QMRMainMenu::sendFeedback(QAction *)
{
    if (const QUrl url = localizedAddress("sendFeedbackURL"); url.isValid())
        QMRPlatform::openURL(url);
}

// ---- preferences window ----

bool QMRMainMenu::checkPreferencesCurrentViewControllerIsSheet() const
{
    // Without a registered window the answer is false, which means "no sheet" and not "a window is
    // there"; callers have to test the window separately.
    return m_preferencesWindow && m_preferencesWindow->hasSheetOnCurrentPane();
}

void QMRMainMenu::openPreferences()
{
    if (m_preferencesWindow)
        m_preferencesWindow->showWindow();
}

// The common path of the pane openers, whose numbers are the indexes of
// AppPreferencesWindow::selectPane. Without a registered window it does nothing.
void QMRMainMenu::openPreferencesPane(int pane)
{
    if (!m_preferencesWindow)
        return;
    // The window comes first; a pane with a sheet attached stays selected.
    m_preferencesWindow->showWindow();
    if (!checkPreferencesCurrentViewControllerIsSheet())
        m_preferencesWindow->selectPane(pane);
}

void QMRMainMenu::openGeneralPreferences()
{
    openPreferencesPane(0);
}

void QMRMainMenu::openPublishingPreferences()
{
    openPreferencesPane(2);
}

void QMRMainMenu::openLibraryAndBackupPreferences()
{
    openPreferencesPane(3);
}

void QMRMainMenu::openExtensionPreferencesWithCatTree(const std::shared_ptr<void> &catTreeItem)
{
    if (!m_preferencesWindow)
        return;
    // Asked before the pane changes, because afterwards the question would be about the Advanced
    // pane and no longer about the one the user was on. If a sheet was attached, the category is
    // not handed over.
    const bool sheet = checkPreferencesCurrentViewControllerIsSheet();
    openPreferencesPane(4);
    if (!sheet && catTreeItem)
        m_preferencesWindow->setAdvancedPaneCurrentCat(catTreeItem);
}

void QMRMainMenu::applyPreferencesWindowAppearance(bool dark)
{
    // Null both when no window is registered and when the registered one has no widget yet.
    // setDarkModeMenuState calls this on its own account, so neither case may be an error.
    QWidget *window = m_preferencesWindow ? m_preferencesWindow->window() : nullptr;
    if (!window)
        return;
    window->setPalette(velto::foundation::appearancePalette(dark));
}
