/*
 * Connects the quick search panel to the rest of the application. install() stores the helper and
 * the external folders, fills the callbacks through which the search code reaches documents,
 * folders and open windows, and sets up the hook and the observer that register the shortcut.
 * Every way of opening search configures the same panel, created on first use, and then shows it.
 * The helper and the folders are held by pointer and reference, so both must outlive these
 * callbacks.
 */
#include "app/search/SearchWiring.h"

#include "app/QMRZNHelper.h"
#include "app/resources/QMRFindText.h"
#include "editor/document/QMRZNDocument.h"
#include "external/ExternalFolders.h"
#include "external/QMRExternalCategoryItem.h"
#include "external/QMRExternalRecentDocumentManager.h"
#include "external/QMRExternalSourceItem.h"
#include "external/QMRExternalWindowController.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRCatTreeItem.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/search/QMRLibrarySearchWindowController.h"
#include "library_window/search/QMRSearchController.h"
#include "library_window/search/QMRSearchResultFilterMenu.h"
#include "library_window/search/QuickSearchServices.h"
#include "platform/GlobalHotKey.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/TimerDriver.h"
#include "platform/UserDefaults.h"
#include "window/QMRWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <memory>

namespace AppQuickSearch {
namespace {

// Serves as the preference key, as the name of the hot key registration and as the property name
// the settings observer looks for, so the three stay in step.
const QString kQuickSearchKey = QStringLiteral("libraryQuickSearch");

// The helper and folders are borrowed and null until install() runs; the panel is owned. hotKey is
// set only where no system-wide grab is available.
struct State
{
    QMRZNHelper *helper = nullptr;
    ExternalFolders *folders = nullptr;
    std::unique_ptr<QMRLibrarySearchWindowController> panel;
    QPointer<QObject> hotKey;
    velto::platform::ScopedObserver settingsObserver;
};

State &state()
{
    static State s;
    return s;
}

// The panel is built on the first request and then reused, so it has to be configured again before
// each showing.
QMRLibrarySearchWindowController &panel()
{
    State &s = state();
    if (!s.panel)
        s.panel = std::make_unique<QMRLibrarySearchWindowController>(QMRSearchController::sharedInstance(),
                                                                     velto::platform::NotificationCenter::defaultCenter(),
                                                                     velto::platform::TimerDriver::mainLoop());
    return *s.panel;
}

// Collected anew on each call, so the result follows windows as they open and close. Other
// top-level widgets and windows without a controller are skipped.
QList<QMRBaseWindowController *> documentWindowControllers()
{
    QList<QMRBaseWindowController *> controllers;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<QMRWindow *>(widget);
        if (window && window->controller())
            controllers.append(window->controller());
    }
    return controllers;
}

// Watches key presses of the whole application for one key combination.
class ApplicationShortcut : public QObject
{
public:
    ApplicationShortcut(QKeyCombination combination, std::function<void()> action)
        : m_combination(combination), m_action(std::move(action))
    {
        // A filter on the application object sees the events of all its objects in the main
        // thread. Qt removes the filter when this object is destroyed, so deleting it is enough to
        // end the shortcut.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt delivers a key press to the native window object as well as to a widget; looking at
        // widgets only keeps one press from running the action twice.
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            auto *key = static_cast<QKeyEvent *>(event);
            // The keypad flag is dropped so that Ctrl+5 matches from either block of keys.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            // Holding the key down triggers the action once, not on each repeat.
            if (!key->isAutoRepeat() && QKeyCombination(mods, Qt::Key(key->key())) == m_combination) {
                m_action();
                // Consumes the press, so the focused widget does not also receive it.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QKeyCombination m_combination;
    std::function<void()> m_action;
};

} // namespace

// Reads two stored forms: a string in Qt's portable notation, or a map with a character and
// modifier bits. Character "f" with flags 1179648 (bits 20 and 17) gives Ctrl+Shift+F. A value
// that fits neither form gives an empty sequence, which the caller treats as no shortcut.
QKeySequence keySequenceFromSetting(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return QKeySequence(value.toString(), QKeySequence::PortableText);
    const QVariantMap map = value.toMap();
    const QString characters = map.value(QStringLiteral("charactersIgnoringModifiers")).toString();
    if (map.isEmpty() || characters.isEmpty())
        return {};
    const quint64 flags = map.value(QStringLiteral("modifierFlags")).toULongLong();
    Qt::KeyboardModifiers mods;
    if (flags & (1u << 17))
        mods |= Qt::ShiftModifier;
    if (flags & (1u << 18))
        mods |= Qt::MetaModifier; // Control
    if (flags & (1u << 19))
        mods |= Qt::AltModifier; // Option
    if (flags & (1u << 20))
        mods |= Qt::ControlModifier; // Command
    // Portable text spells this key "Space", so the blank character is mapped by hand.
    if (characters == QLatin1String(" "))
        return QKeySequence(QKeyCombination(mods, Qt::Key_Space));
    const QKeySequence key(characters.toUpper(), QKeySequence::PortableText);
    if (key.isEmpty())
        return {};
    // Only the first key is taken, and its modifiers come from the flags alone.
    return QKeySequence(QKeyCombination(mods, key[0].key()));
}

void setupQuickSearchGlobalHotKey()
{
    State &s = state();
    delete s.hotKey; // registering again replaces the earlier registration
    velto::platform::GlobalHotKey &global = velto::platform::GlobalHotKey::shared();
    // Both kinds of registration are removed before the early returns, so clearing the setting
    // really turns the shortcut off.
    global.unregisterHotKey(kQuickSearchKey);
    if (!s.helper)
        return;
    // A sequence may hold several chords, but only its first is registered below.
    const QKeySequence sequence = keySequenceFromSetting(s.helper->prfs().store().value(kQuickSearchKey));
    if (sequence.isEmpty())
        return;
    const auto open = [] { openQuickSearchUIInGlobal(nullptr); };
    // On X11 the key is grabbed system-wide; elsewhere it works while a window of the
    // application is active. Never both, so one key press opens the panel once.
    if (velto::platform::GlobalHotKey::isAvailable())
        global.registerHotKey(kQuickSearchKey, sequence[0], open);
    else
        s.hotKey = new ApplicationShortcut(sequence[0], open);
}

// Returns the root of the first external source that contains the file, not the file's own folder:
// for "/notes/a/b.md" under the source "/notes" the result is "/notes". Before install(), for a
// file that is not local or for one outside all sources the result is empty.
QUrl searchFolderURLWithDocFile(const QUrl &file)
{
    State &s = state();
    if (!s.folders || !file.isLocalFile())
        return {};
    const QString path = file.toLocalFile();
    for (const auto &group : s.folders->externalTreeData()) {
        if (!group)
            continue;
        for (const auto &node : group->children()) {
            const auto source = node ? node->rootSource() : nullptr;
            if (!source || source->realURL().isEmpty())
                continue;
            if (QMRUtilities::isSubItemWithPath(path, source->realURL().toLocalFile()))
                return source->realURL();
        }
    }
    return {};
}

void openQuickSearchUI(QObject *)
{
    // Type 1 searches the library and type 0 an external folder. The library is the default, also
    // when no document window is active.
    int type = 1;
    const auto &library = LibraryWindowServices::shared();
    QUrl url = library.libraryURL ? library.libraryURL() : QUrl();
    auto *window = qobject_cast<QMRWindow *>(QApplication::activeWindow());
    QMRBaseWindowController *controller = window ? window->controller() : nullptr;
    if (controller && !dynamic_cast<QMRLibraryWindowController *>(controller) &&
        dynamic_cast<QMRExternalWindowController *>(controller)) {
        type = 0;
        // Drops the library address first, so that an external window without a saved local
        // document passes an empty URL instead of the library's.
        url = QUrl();
        if (const auto doc = controller->theDoc(); doc && doc->fileURL().isLocalFile())
            url = searchFolderURLWithDocFile(doc->fileURL());
    }
    panel().setupDataByType(type, url);
    panel().showWindow();
}

void openQuickSearchUIInGlobal(QObject *sender)
{
    openQuickSearchUI(sender);
}

// Searches the given folder whatever window is active, unlike openQuickSearchUI.
void searchExternalModeWithFolderURL(const QUrl &folder)
{
    panel().setupDataByType(0, folder);
    panel().showWindow();
}

void searchLibraryWithCatName(const QString &name, const QList<qint64> &catIIDs)
{
    panel().setupSearchLibraryWithCatName(name, catIIDs);
    panel().showWindow();
}

// Registers no shortcut itself: that happens when the helper calls the hook set below or when the
// stored shortcut changes. The state is filled first because both paths read it.
void install(QMRZNHelper &helper, ExternalFolders &folders)
{
    State &s = state();
    s.helper = &helper;
    s.folders = &folders;
    LibraryWindowServices &library = LibraryWindowServices::shared();
    library.searchEngine = QMRSearchController::sharedPointer();
    library.searchLibraryWithCatName = [](const QString &name, const QList<qint64> &ids) { searchLibraryWithCatName(name, ids); };
    QMRSearchResultFilterMenu::installInLibraryList();

    QuickSearchServices &services = QuickSearchServices::shared();
    services.openLibraryDocumentWithURL = [&helper](const QUrl &url) { helper.openLibraryDocumentWithURL(url); };
    services.openExternalDocumentWithURL = [&helper](const QUrl &url) { helper.openExternalDocumentWithURL(url); };
    services.setupTextViewTextFinderValueWithString = [](const QString &text) {
        QMRFindText::setupTextViewTextFinderValueWithString(text);
    };
    services.fetchExternalRoots = [&folders](std::function<void(const QList<QuickSearchServices::ExternalRoot> &)> done) {
        // The tree is read only inside the completion, after the fetch has finished. done is
        // copied into the callback because it is needed after this function has returned.
        folders.fetchExternalTreeDataWithCompletion([&folders, done] {
            QList<QuickSearchServices::ExternalRoot> roots;
            for (const auto &group : folders.externalTreeData()) {
                if (!group)
                    continue;
                for (const auto &node : group->children()) {
                    const auto source = node ? node->rootSource() : nullptr;
                    // Nodes without a source are left out, as there is no folder to search.
                    if (!source)
                        continue;
                    roots.append({group->displayName(), node->displayName(), source->realURL().toLocalFile(), {}});
                }
            }
            done(roots);
        });
    };
    services.externalRecentPaths = [&folders] { return folders.externalRecentDocumentManager().items(); };
    services.openedExternalPaths = [] {
        QStringList paths;
        for (QMRBaseWindowController *controller : documentWindowControllers())
            if (auto *external = dynamic_cast<QMRExternalWindowController *>(controller))
                paths.append(external->tabsOpenedDocumentData());
        return paths;
    };
    services.openedLibraryDocuments = [] {
        QList<QMRLibraryListDataItem::Ptr> rows;
        for (QMRBaseWindowController *controller : documentWindowControllers())
            if (auto *window = dynamic_cast<QMRLibraryWindowController *>(controller))
                rows.append(window->tabsOpenedDocumentData());
        return rows;
    };

    services.libraryTopCategories = [] {
        // The top-level categories under the library root, in its sorted order (fixed nodes left out).
        QList<QuickSearchServices::Category> categories;
        const LibraryTreeData::Node root = LibraryTreeData::shared().root();
        if (!root)
            return categories;
        for (const auto &child : root->sortedChildren()) {
            // The cast gives null for nodes that are no categories, and the type test then filters
            // the rest.
            const auto cat = std::dynamic_pointer_cast<QMRCatTreeItem>(child);
            if (cat && (cat->catType == 11 || cat->catType == 12 || cat->catType == 13))
                categories.append({cat->name, cat->uuid, {}});
        }
        return categories;
    };

    helper.hooks().setupQuickSearchGlobalHotKey = [] { setupQuickSearchGlobalHotKey(); };
    // A newly recorded shortcut replaces the registration at once.
    velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter();
    // Stored in the static state so that the observation outlasts install(). It listens to this
    // helper's preferences only, and the key test keeps other changes from registering the
    // shortcut again.
    s.settingsObserver = velto::platform::ScopedObserver(
        center, center.addObserver(kQMRPreferencesDidChangeNotification, &helper.prfs(), [](const velto::platform::Notification &n) {
            if (n.userInfo.value(kQMRPreferencesChangedPropertyKey).toString() == kQuickSearchKey)
                setupQuickSearchGlobalHotKey();
        }));
}

} // namespace AppQuickSearch
