// QMRMainMenu: the controller's own menu actions: view toggles, closing the current tab, help and
// feedback, the preferences window and its panes.

#include "app/menu/QMRMainMenu.h"

#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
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
    const QUrl url(localizedString(key), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1f, 0x22);
    const QColor text(0xe6, 0xe6, 0xe6);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x4a, 0x6b));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return palette;
}

} // namespace

bool QMRMainMenu::runControllerAction(const QString &action, QAction *sender, bool dryRun)
{
    using Run = bool (*)(QMRMainMenu &, QAction *, bool);
    // Each entry answers whether the action applies now and runs it unless asked only that.
    static const QHash<QString, Run> actions = {
        {QStringLiteral("terminate:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.quit)
                 return false;
             if (!dry)
                 m.m_hooks.quit();
             return true;
         }},
        {QStringLiteral("newUntitledDocument:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.newUntitledDocument)
                 return false;
             if (!dry)
                 m.m_hooks.newUntitledDocument();
             return true;
         }},
        {QStringLiteral("openDocument:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.openFiles)
                 return false;
             if (!dry) {
                 const QStringList paths = QFileDialog::getOpenFileNames(QApplication::activeWindow(), localizedString("Open..."));
                 if (!paths.isEmpty())
                     m.m_hooks.openFiles(paths);
             }
             return true;
         }},
        {QStringLiteral("clearRecentDocuments:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.clearRecentDocuments)
                 return false;
             if (!dry)
                 m.m_hooks.clearRecentDocuments();
             return true;
         }},
        {QStringLiteral("closeCurrentTab:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!QApplication::activeWindow())
                 return false;
             if (!dry)
                 m.closeCurrentTab(s);
             return true;
         }},
        {QStringLiteral("orderFrontStandardAboutPanel:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.showAbout)
                 return false;
             if (!dry)
                 m.m_hooks.showAbout();
             return true;
         }},
        {QStringLiteral("showLibraryModeAction:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.showLibraryMode)
                 return false;
             if (!dry)
                 m.m_hooks.showLibraryMode();
             return true;
         }},
        {QStringLiteral("showExternalModeAction:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.showExternalMode)
                 return false;
             if (!dry)
                 m.m_hooks.showExternalMode();
             return true;
         }},
        {QStringLiteral("arrangeInFront:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.bringAllToFront)
                 return false;
             if (!dry)
                 m.m_hooks.bringAllToFront();
             return true;
         }},
        {QStringLiteral("performMiniaturize:"), [](QMRMainMenu &, QAction *, bool dry) {
             QWidget *window = QApplication::activeWindow();
             if (!window)
                 return false;
             if (!dry)
                 window->showMinimized();
             return true;
         }},
        {QStringLiteral("performZoom:"), [](QMRMainMenu &, QAction *, bool dry) {
             QWidget *window = QApplication::activeWindow();
             if (!window)
                 return false;
             if (!dry)
                 window->isMaximized() ? window->showNormal() : window->showMaximized();
             return true;
         }},
        {QStringLiteral("toggleCurrentLineBGColor:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.toggleCurrentLineBGColor(s);
             return true;
         }},
        {QStringLiteral("toggleDarkMode:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.toggleDarkMode(s);
             return true;
         }},
        {QStringLiteral("toggleShowLocalPicInEditorAction:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.toggleShowLocalPicInEditorAction(s);
             return true;
         }},
        {QStringLiteral("toggleMathJaxEditorPreviewState:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.toggleMathJaxEditorPreviewState(s);
             return true;
         }},
        {QStringLiteral("toggleEditorToolbarState:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.toggleEditorToolbarState(s);
             return true;
         }},
        {QStringLiteral("toggleIsHideTabbarToolbarInEditorOnlyAction:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.toggleIsHideTabbarToolbarInEditorOnlyAction(s);
             return true;
         }},
        {QStringLiteral("toggleTypewriterScrolling:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.toggleTypewriterScrolling(s);
             return true;
         }},
        {QStringLiteral("changeListStyleAction:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.changeListStyleAction(s);
             return true;
         }},
        {QStringLiteral("changeEditorDarkThemesAction:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.changeEditorDarkThemesAction(s);
             return true;
         }},
        {QStringLiteral("changeEditorLightThemesAction:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.changeEditorLightThemesAction(s);
             return true;
         }},
        {QStringLiteral("changePreviewCSSAction:"), [](QMRMainMenu &m, QAction *s, bool dry) {
             if (!dry)
                 m.changePreviewCSSAction(s);
             return true;
         }},
        {QStringLiteral("publishMenuPublishToServicesSettings:"), [](QMRMainMenu &, QAction *s, bool dry) {
             QMRBaseWindowController *controller = keyWindowController();
             if (!controller)
                 return false;
             if (!dry)
                 controller->publishToServicesSettings(s);
             return true;
         }},
        {QStringLiteral("markdownEditorHelp:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.showHelpDocument)
                 return false;
             if (!dry)
                 m.markdownEditorHelp();
             return true;
         }},
        {QStringLiteral("markdownSyntax:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_hooks.showHelpDocument)
                 return false;
             if (!dry)
                 m.markdownSyntax();
             return true;
         }},
        {QStringLiteral("githubIssues:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!dry)
                 m.githubIssues();
             return true;
         }},
        {QStringLiteral("sendFeedback:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!dry)
                 m.sendFeedback();
             return true;
         }},
        {QStringLiteral("openPreferences:"), [](QMRMainMenu &m, QAction *, bool dry) {
             if (!m.m_preferencesWindow)
                 return false;
             if (!dry)
                 m.openPreferences();
             return true;
         }},
    };
    const auto found = actions.constFind(action);
    if (found == actions.constEnd())
        return false;
    return found.value()(*this, sender, dryRun);
}

// ---- toggles ----

void QMRMainMenu::toggleCurrentLineBGColor(QAction *sender)
{
    Q_UNUSED(sender);
    const bool on = !m_prfs.changeCurrentLineBGColor();
    m_prfs.setChangeCurrentLineBGColor(on);
    if (m_changeCurrentLineBGColorMenuItem)
        m_changeCurrentLineBGColorMenuItem->setChecked(on);
}

void QMRMainMenu::toggleDarkMode(QAction *sender)
{
    Q_UNUSED(sender);
    const bool dark = !m_prfs.isDarkThemes();
    if (m_hooks.setupThemeToDarkMode) {
        m_hooks.setupThemeToDarkMode(dark);
    } else {
        m_prfs.setIsDarkThemes(dark);
        setDarkModeMenuState(dark);
    }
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
    m_prfs.setIsDisableEditorMathJaxPreview(!m_prfs.isDisableEditorMathJaxPreview());
    if (m_mathJaxEditorPreviewStateMenuItem)
        m_mathJaxEditorPreviewStateMenuItem->setChecked(!m_prfs.isDisableEditorMathJaxPreview());
}

void QMRMainMenu::toggleEditorToolbarState(QAction *sender)
{
    Q_UNUSED(sender);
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
    if (auto *documentWindow = qobject_cast<QMRWindow *>(window); documentWindow && documentWindow->controller()) {
        documentWindow->controller()->closeCurrentTab(sender);
        return;
    }
    window->close();
}

// ---- help and feedback ----

void QMRMainMenu::markdownEditorHelp()
{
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

void QMRMainMenu::githubIssues()
{
    // The tracker's address is configuration: a setting, with the product's tracker as default.
    QString address = m_prfs.store().value(kIssueTrackerURLKey).toString();
    if (address.isEmpty())
        address = kDefaultIssueTrackerURL;
    QMRPlatform::openURL(QUrl(address, QUrl::StrictMode));
}

void QMRMainMenu::sendFeedback()
{
    if (const QUrl url = localizedAddress("sendFeedbackURL"); url.isValid())
        QMRPlatform::openURL(url);
}

// ---- preferences window ----

bool QMRMainMenu::checkPreferencesCurrentViewControllerIsSheet() const
{
    return m_preferencesWindow && m_preferencesWindow->hasSheetOnCurrentPane();
}

void QMRMainMenu::openPreferences()
{
    if (m_preferencesWindow)
        m_preferencesWindow->showWindow();
}

void QMRMainMenu::openGeneralPreferences()
{
    if (!m_preferencesWindow)
        return;
    m_preferencesWindow->showWindow();
    if (!checkPreferencesCurrentViewControllerIsSheet())
        m_preferencesWindow->selectPane(0);
}

void QMRMainMenu::openPublishingPreferences()
{
    if (!m_preferencesWindow)
        return;
    m_preferencesWindow->showWindow();
    if (!checkPreferencesCurrentViewControllerIsSheet())
        m_preferencesWindow->selectPane(2);
}

void QMRMainMenu::openLibraryAndBackupPreferences()
{
    if (!m_preferencesWindow)
        return;
    m_preferencesWindow->showWindow();
    if (!checkPreferencesCurrentViewControllerIsSheet())
        m_preferencesWindow->selectPane(3);
}

void QMRMainMenu::openExtensionPreferencesWithCatTree(const std::shared_ptr<void> &catTreeItem)
{
    if (!m_preferencesWindow)
        return;
    m_preferencesWindow->showWindow();
    if (checkPreferencesCurrentViewControllerIsSheet())
        return;
    m_preferencesWindow->selectPane(4);
    if (catTreeItem)
        m_preferencesWindow->setAdvancedPaneCurrentCat(catTreeItem);
}

void QMRMainMenu::applyPreferencesWindowAppearance(bool dark)
{
    QWidget *window = m_preferencesWindow ? m_preferencesWindow->window() : nullptr;
    if (!window)
        return;
    window->setPalette(dark ? darkPalette() : window->style()->standardPalette());
}
