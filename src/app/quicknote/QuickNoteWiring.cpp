// The daily quick note plugged into the application: its controller, the launch and settings
// hooks of the application controller, and the document controller that opens its notes.

#include "app/AppVLDelegate.h"

#include "app/QMRZNHelper.h"
#include "app/menu/QMRMainMenu.h"
#include "app/quicknote/QuickNoteController.h"
#include "editor/document/DocumentController.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/TimerDriver.h"
#include "platform/UserDefaults.h"
#include "preferences/general/GlobalShortcutKeys.h"
#include "window/WindowServices.h"

// Needs m_helper to be set, since the preferences and the hooks come from it. The callbacks keep
// references to the preferences, the helper and this object, so these must outlive the controller.
void AppVLDelegate::wireQuickNote()
{
    MyPreferences &prfs = m_helper->prfs();
    QMRZNHelper *helper = m_helper.get();
    QuickNoteController::Services services{
        QMRQuickNoteViewController::Services{
            prfs,
            QMRLibraryHelper::shared(),
            velto::platform::NotificationCenter::defaultCenter(),
            velto::platform::TimerDriver::mainLoop(),
            [](const QUrl &url, std::function<void(const QMRQuickNoteViewController::DocumentPtr &)> completion) {
                // A document that is already open is handed over at once, within this call.
                // Otherwise it is opened first and the completion gets the resulting document; the
                // other two results are dropped.
                DocumentController &documents = DocumentController::shared();
                if (auto open = documents.documentForURL(url)) {
                    completion(open);
                    return;
                }
                documents.openDocumentWithContentsOfURL(
                    url, false,
                    [completion](const DocumentController::DocumentPtr &document, bool, const auto &) { completion(document); });
            },
            {},
            [] {
                // Without window services the colour is an invalid QColor.
                WindowAppServices *services = WindowServices::shared().appServices();
                return services ? services->editorBGColor() : QColor();
            },
            {},
            [helper] { helper->quickNoteShowAllWindowAction(); },
            {}},
        {},
        [&prfs] {
            // The preferences store the recorded dictionary; an older profile may hold the text.
            const QVariant stored = prfs.store().value(QStringLiteral("libraryQuickNote"));
            // The text is read only when the dictionary yields no key. With nothing stored it is
            // empty, which gives an empty sequence and so no shortcut. The setting is read on each
            // call, so setting up the hot key again picks up a changed value.
            if (const auto key = GlobalShortcutKeys::keyForDictionary(stored.toMap()))
                return QKeySequence(*key);
            return QKeySequence(stored.toString());
        },
        [this] { quitApplication(); }};
    // The controller must exist before the menu item and the hooks below, which use its action and
    // call its methods.
    m_quickNote = std::make_unique<QuickNoteController>(std::move(services));
    if (m_mainMenu)
        m_mainMenu->addQuickNoteMenuItem(m_quickNote->quickNoteAction(), [&prfs] { return prfs.isEnableV4DailyQuickNote(); });

    // The hooks look up m_quickNote when they run, not when they are set.
    AppControllerHooks &hooks = m_helper->hooks();
    hooks.addQuickNoteStatusItem = [this] { m_quickNote->addIconToSystemStatusBar(); };
    hooks.removeQuickNoteStatusItem = [this] { m_quickNote->removeIconToSystemStautsBar(); };
    hooks.quickNoteShowModeChanged = [this] { m_quickNote->quickNoteShowModeChanged(); };
}
