// QMRMainMenu: the menu layout, the menu bars of the windows, routing of the items, titles and
// shortcuts.

#include "app/menu/QMRMainMenu.h"

#include "app/menu/QMRmacOSHelper.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMRWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextCursor>
#include <QTextEdit>
#include <QWindow>

#include <vector>

using velto::platform::localizedString;

namespace {

// The layout tag and the command tag are separate properties because they can differ: the Find
// items all carry layout tag 0 but command tags 1 to 3. The layout tag finds titles and shortcuts,
// the command tag goes with the item to the window.
const char *const kTagProperty = "qmrTag";
const char *const kActionProperty = "qmrAction";
const char *const kCommandTagProperty = "tag";
// Set on a window to remember its menu bar, which lets attachToWindow recognise a window it has
// already served.
const char *const kBarProperty = "qmrMainMenuBar";

// Item kinds of the layout.
enum class Kind { Item, Separator, Submenu };

// The standard edit actions: the focus widget handles their keys itself, so the menu only shows
// the key and, when clicked, hands the key to the focus widget.
struct EditKey
{
    // The selector-like name is the lookup key and must match the layout's spelling, including the
    // colon.
    const char *action;
    QKeySequence::StandardKey standard;
    // Read only when the standard key is UnknownKey, as for "delete:"; the other entries leave it
    // at 0.
    int key;
};
const EditKey kEditKeys[] = {
    {"undo:", QKeySequence::Undo, 0},         {"redo:", QKeySequence::Redo, 0},
    {"cut:", QKeySequence::Cut, 0},           {"copy:", QKeySequence::Copy, 0},
    {"paste:", QKeySequence::Paste, 0},       {"selectAll:", QKeySequence::SelectAll, 0},
    {"delete:", QKeySequence::UnknownKey, Qt::Key_Delete},
};

// The result points into the static table, so it stays valid and is not to be freed. Null means
// the action is no standard edit action.
const EditKey *editKeyFor(const QString &action)
{
    for (const EditKey &entry : kEditKeys) {
        if (action == QLatin1String(entry.action))
            return &entry;
    }
    return nullptr;
}

// A null widget gives false, since qobject_cast passes null through; callers can hand over the
// focus widget unchecked.
bool isTextWidget(QWidget *widget)
{
    return qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<QTextEdit *>(widget);
}

// Case changes of the selection of a text widget.
QString transformed(const QString &text, const QString &action)
{
    if (action == QLatin1String("uppercaseWord:"))
        return text.toUpper();
    if (action == QLatin1String("lowercaseWord:"))
        return text.toLower();
    // What remains is capitalising. The text is lowered first so that capitals inside a word go
    // too: "hELLO wORLD" becomes "Hello World".
    QString out = text.toLower();
    bool atWordStart = true;
    for (QChar &c : out) {
        if (c.isLetterOrNumber()) {
            // A digit also uses up the word start, so "3d" stays "3d".
            if (atWordStart)
                c = c.toUpper();
            atWordStart = false;
        } else {
            // Anything that is neither letter nor digit ends a word, the apostrophe included:
            // "don't" becomes "Don'T".
            atWordStart = true;
        }
    }
    return out;
}

// Answers whether the widget has an editable selection and, unless dryRun is set, replaces it and
// selects the new text again. The same checks serve both uses, so an item is not offered for a
// change that would then be refused.
bool replaceSelection(QWidget *widget, const std::function<QString(const QString &)> &change, bool dryRun)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        if (!line->hasSelectedText() || line->isReadOnly())
            return false;
        if (!dryRun) {
            // Read before the insertion, which replaces the selection and thereby clears it.
            const int start = line->selectionStart();
            const QString text = change(line->selectedText());
            line->insert(text);
            // Measured on the new text because a case change can alter the length: upper-casing
            // "ß" gives "SS", two characters for one.
            line->setSelection(start, int(text.size()));
        }
        return true;
    }
    QTextCursor cursor;
    bool readOnly = true;
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        // textCursor() returns a copy. Edits made through it reach the document, but the widget's
        // visible selection changes only with setTextCursor below.
        cursor = plain->textCursor();
        readOnly = plain->isReadOnly();
    } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
        cursor = rich->textCursor();
        readOnly = rich->isReadOnly();
    } else {
        return false;
    }
    if (readOnly || !cursor.hasSelection())
        return false;
    if (!dryRun) {
        // selectionStart is the lower end whichever way the user dragged, so the selection can be
        // rebuilt from it after the insertion has collapsed the cursor.
        const int start = cursor.selectionStart();
        const QString text = change(cursor.selectedText());
        cursor.insertText(text);
        // The first call moves anchor and position together, the second only the position. A
        // five-character result starting at 4 ends up selected from 4 to 9.
        cursor.setPosition(start);
        cursor.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
        if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
            plain->setTextCursor(cursor);
        else if (auto *rich = qobject_cast<QTextEdit *>(widget))
            rich->setTextCursor(cursor);
    }
    return true;
}

} // namespace

// One entry of the menu layout: what the application's interface file holds for an item.
struct QMRMainMenu::ItemSpec
{
    Kind kind = Kind::Item;
    // Numbers above 600 may have an entry in the title table. An item with 0 takes its text from
    // the title field, and many items share that 0.
    int tag = 0;
    // The placeholder title (a localisation key) for items without a table entry.
    const char *title = "";
    // The routing key that trigger looks up in the edit, controller and window actions. Separators
    // and submenus leave it empty.
    const char *action = "";
    // Empty means the item starts without a key. For the standard edit actions makeItem takes the
    // key from kEditKeys and passes over this field.
    QKeySequence shortcut;
    // The tag handed to the window's command dispatcher (its "tag" property).
    int commandTag = 0;
    // Which outlet of the controller the item fills.
    const char *outlet = "";
    // Only looked at when the kind is Submenu; makeItem descends into it recursively.
    std::vector<ItemSpec> children;
};

namespace {

using Spec = QMRMainMenu;

} // namespace

QMRMainMenu::QMRMainMenu(MyPreferences &prfs, velto::platform::NotificationCenter &center, Folders folders, Hooks hooks,
                         QObject *parent)
    : QObject(parent), m_prfs(prfs), m_center(center), m_folders(std::move(folders)), m_hooks(std::move(hooks))
{
    // The menus come first, because the notification and the focus changes registered next act on
    // their items.
    buildMenus();
    m_observers.emplace_back(center, center.addObserver(kQMRShortcutSettingDidChangedNotification, nullptr,
                                                        [this](const velto::platform::Notification &) {
                                                            shortcutConfigDidChangedNotification();
                                                        }));
    observeFocusWindow();
}

QMRMainMenu::~QMRMainMenu()
{
    // The shared menus go before any window that still lists them.
    m_topMenus.clear();
    // m_topMenus holds plain pointers to the menus owned here, so it is emptied before they are
    // deleted. Both happen ahead of the destroyed signal, at which the attached bars clear
    // themselves.
    m_ownedTopMenus.clear();
}

// Describes the whole layout in a local table and turns it into actions. The table is gone
// afterwards: later steps read tags and action names from the properties makeItem leaves on the
// actions.
void QMRMainMenu::buildMenus()
{
    using K = Kind;
    // Arguments run from the most to the least often needed, which is why an item with only a
    // title has to spell out an empty shortcut and a command tag of 0.
    const auto item = [](int tag, const char *action, QKeySequence shortcut = {}, int commandTag = 0,
                         const char *title = "", const char *outlet = "") {
        ItemSpec spec;
        spec.tag = tag;
        spec.action = action;
        spec.shortcut = shortcut;
        spec.commandTag = commandTag;
        spec.title = title;
        spec.outlet = outlet;
        return spec;
    };
    // A command of the window's dispatcher: its menu tag is its command tag.
    const auto command = [&item](int tag) { return item(tag, "textFormatterAction:", {}, tag); };
    const auto sep = [] {
        ItemSpec spec;
        spec.kind = K::Separator;
        return spec;
    };
    // The children are taken by value and moved in, so a nested list written in the layout is
    // handed on without a further copy at this step.
    const auto submenu = [](int tag, std::vector<ItemSpec> children, const char *title = "", const char *outlet = "") {
        ItemSpec spec;
        spec.kind = K::Submenu;
        spec.tag = tag;
        spec.title = title;
        spec.outlet = outlet;
        spec.children = std::move(children);
        return spec;
    };
    const auto keys = [](const char *text) { return QKeySequence(QString::fromLatin1(text)); };

    // The order here is the order on screen. A tag decides more than the title:
    // setupMainMenuShortcut only reaches tags above 10000, so command(11008) can get a key from
    // the shortcut table while command(3010) cannot.
    const std::vector<ItemSpec> layout = {
        submenu(kTagFile,
                {
                    item(1000, "newDocument:", keys("Ctrl+N")),
                    item(1001, "newUntitledDocument:"),
                    item(1026, "openInNewWindow:"),
                    item(1002, "openDocument:", keys("Ctrl+O")),
                    submenu(kTagOpenRecent, {item(0, "clearRecentDocuments:", {}, 0, "Clear Menu")}),
                    sep(),
                    item(1004, "closeCurrentTab:", keys("Ctrl+W")),
                    item(1005, "performClose:", keys("Ctrl+Shift+W")),
                    item(1027, "reloadCurrentDocumentAction:"),
                    item(1012, "renameDocument:"),
                    sep(),
                    item(1024, "importToLibrary:"),
                    item(1028, "showCurrentDocInFinder:"),
                    submenu(0, {}, "Publish", "publishMenuItem"),
                    sep(),
                    item(1031, "exportPreferencesData:"),
                    item(1032, "importPreferencesData:"),
                    sep(),
                    item(1009, "printDocumentAction:", keys("Ctrl+P")),
                    sep(),
                    item(kTagQuit, "terminate:", keys("Ctrl+Q")),
                }),
        submenu(kTagEdit,
                {
                    item(0, "undo:", QKeySequence::Undo, 0, "Undo"),
                    item(0, "redo:", QKeySequence::Redo, 0, "Redo"),
                    sep(),
                    item(2002, "cut:", QKeySequence::Cut),
                    item(2003, "copy:", QKeySequence::Copy),
                    item(2004, "copyRichText:"),
                    item(2005, "copyNoteLink:"),
                    item(2006, "paste:", QKeySequence::Paste),
                    item(2007, "pasteToPNG:"),
                    item(2008, "pasteAsPlainText:"),
                    item(2009, "pasteFromHTML:"),
                    item(2071, "remoteImagesDownloadAction:"),
                    item(2010, "delete:", QKeySequence(Qt::Key_Delete)),
                    item(2011, "selectAll:", QKeySequence::SelectAll),
                    sep(),
                    item(2030, "spacingEngWordWithChineseAction:"),
                    // The entities are their own titles.
                    submenu(2031,
                            {item(0, "insertAmp:", {}, 0, "&amp;"), item(0, "insertLt:", {}, 0, "&lt;"),
                             item(0, "insertGt:", {}, 0, "&gt;"), item(0, "insertNbsp:", {}, 0, "&nbsp;"),
                             item(0, "insertQuot:", {}, 0, "&quot;"), item(0, "insert39:", {}, 0, "&#39;"),
                             item(0, "insertEmsp:", {}, 0, "&emsp;"), item(0, "insertEnsp:", {}, 0, "&ensp;")}),
                    sep(),
                    submenu(kTagFind,
                            {
                                item(0, "performFindPanelAction:", keys("Ctrl+F"), 1),
                                item(0, "performFindPanelAction:", {}, 1),
                                item(0, "performFindPanelAction:", keys("Ctrl+G"), 2),
                                item(0, "performFindPanelAction:", keys("Ctrl+Shift+G"), 3),
                            }),
                    submenu(kTagTransformations,
                            {
                                item(0, "uppercaseWord:"),
                                item(0, "lowercaseWord:"),
                                item(0, "capitalizeWord:"),
                            }),
                    sep(),
                    item(kTagPreferences, "openPreferences:", keys("Ctrl+,")),
                }),
        submenu(kTagActions,
                {
                    command(11008),
                    command(11009),
                    command(11010),
                    command(11011),
                    sep(),
                    command(11018),
                    command(11019),
                    command(11051),
                    command(11052),
                    command(11020),
                    item(0, "toggleHighlight:", {}, 0, "Highlight"),
                    sep(),
                    submenu(3050,
                            {command(11001), command(11002), command(11003), command(11004), command(11005),
                             command(11006), sep(), command(11007)}),
                    command(11022),
                    command(11023),
                    command(11024),
                    item(0, "toggleTaskCheckOrUncheck:", {}, 0, "Check or Uncheck Task"),
                    command(11025),
                    command(11026),
                    command(11027),
                    sep(),
                    command(11012),
                    command(11013),
                    command(11016),
                    command(11017),
                    command(11014),
                    command(11015),
                    command(11030),
                    command(3010),
                    command(3001),
                    sep(),
                    submenu(3040, {command(11028), command(11029), command(12018),
                                   item(0, "insertCurrentDateQuickNoteFormater:", {}, 0, "Insert Date and Time (Quick Note Format)")}),
                }),
        submenu(kTagView,
                {
                    command(11031),
                    command(11032),
                    command(11033),
                    command(12015),
                    sep(),
                    command(12001),
                    command(12002),
                    command(12003),
                    sep(),
                    item(4002, "toggleToolbarShowOrHide:"),
                    item(4003, "runToolbarCustomizationPalette:"),
                    item(4045, "toggleTabbarShowOrHide:"),
                    item(0, "toggleEditorToolbarState:", {}, 0, "Hide Toolbar", "isHideEditorToolbarMenuItem"),
                    item(0, "toggleIsHideTabbarToolbarInEditorOnlyAction:", {}, 0,
                         "Hide Tab Bar and Toolbar in Editor Only Mode", "isHideTabbarToolbarInEditorOnlyMenuItem"),
                    sep(),
                    item(4022, "biggerEditorFontSize:", keys("Ctrl+=")),
                    item(4023, "smallerEditorFontSize:", keys("Ctrl+-")),
                    item(4024, "resetEditorFontSize:", keys("Ctrl+0")),
                    sep(),
                    item(4014, "toggleDarkMode:", {}, 0, "", "darkModeMenuItem"),
                    item(4012, "toggleCurrentLineBGColor:", {}, 0, "", "changeCurrentLineBGColorMenuItem"),
                    item(4015, "toggleShowLocalPicInEditorAction:", {}, 0, "", "isShowLocalPicInEditorMenuItem"),
                    item(4016, "toggleMathJaxEditorPreviewState:", {}, 0, "", "mathJaxEditorPreviewStateMenuItem"),
                    item(0, "toggleTypewriterScrolling:", {}, 0, "Typewriter Scrolling", "typewriterSrollingMenuItem"),
                    sep(),
                    submenu(0, {}, "Editor Dark Themes", "editorDarkThemesMenuItem"),
                    submenu(0, {}, "Editor Light Themes", "editorLightThemesMenuItem"),
                    submenu(0, {}, "Preview CSS", "previewCSSMenuItem"),
                    submenu(0, {}, "List Style", "noteListDisplayTypeMenuItem"),
                    sep(),
                    item(4025, "revealInNavigator:"),
                    item(4018, "showLibraryModeAction:"),
                    item(4019, "showExternalModeAction:"),
                }),
        submenu(kTagWindow,
                {
                    item(6000, "performMiniaturize:", keys("Ctrl+M")),
                    item(6001, "performZoom:"),
                    sep(),
                    item(4005, "toggleFloating:", {}, 0, "", "toggleFloatingMenuItem"),
                    item(4010, "gotoToPrevTabAction:", keys("Ctrl+Shift+[")),
                    item(4011, "gotoToNextTabAction:", keys("Ctrl+Shift+]")),
                    command(12004),
                    command(12008),
                    sep(),
                    item(6002, "arrangeInFront:"),
                }),
        submenu(kTagHelp,
                {
                    item(7000, "markdownEditorHelp:"),
                    item(7001, "markdownSyntax:"),
                    item(7002, "githubIssues:"),
                    item(7003, "sendFeedback:"),
                    sep(),
                    item(kTagAbout, "orderFrontStandardAboutPanel:"),
                }),
    };

    // Read once and passed down, so all menus of this build use one and the same set of titles.
    const QMap<int, QString> titles = mainMenuTitleTable();
    for (const ItemSpec &top : layout) {
        auto menu = std::make_unique<QMenu>();
        menu->setTitle(titles.value(top.tag));
        // The menu's own action carries the tag, since a top menu has no item in a parent menu.
        // itemWithTag and the localisation read it from there.
        menu->menuAction()->setProperty(kTagProperty, top.tag);
        for (const ItemSpec &spec : top.children)
            makeItem(menu.get(), spec, titles);
        // Validated at each opening, as focus, selection or document may have changed since the
        // last one.
        connect(menu.get(), &QMenu::aboutToShow, this, &QMRMainMenu::validateAllItems);
        // The plain pointer is stored before the unique_ptr is moved into the owning list. The
        // menu's address stays the same through that move.
        m_topMenus << menu.get();
        m_ownedTopMenus.push_back(std::move(menu));
    }
}

// Creates one entry and, for a submenu, its children through recursion. The returned action
// belongs to the menu tree, and for a submenu it is the action that opens it.
QAction *QMRMainMenu::makeItem(QMenu *menu, const ItemSpec &spec, const QMap<int, QString> &titles)
{
    if (spec.kind == Kind::Separator)
        return menu->addSeparator();
    // Reading the first character is valid for untitled items too: the field defaults to "", whose
    // first character is the terminator.
    const bool entity = spec.title[0] == '&';
    // The table wins, then come literal entities, then localisation keys. "&amp;" has its
    // ampersand doubled to "&&amp;", since Qt would otherwise take it as a mnemonic mark and hide
    // it.
    const QString title = spec.tag > 600 && titles.contains(spec.tag) ? titles.value(spec.tag)
                          : entity                                    ? menuTitleFromData(QString::fromLatin1(spec.title))
                                                                      : localizedString(spec.title);
    QAction *item = nullptr;
    if (spec.kind == Kind::Submenu) {
        QMenu *sub = newSubmenu(title);
        // The window flags are passed along because setParent with a parent alone resets them, and
        // the submenu would become an embedded child widget instead of a popup.
        sub->setParent(menu, sub->windowFlags());
        for (const ItemSpec &child : spec.children)
            makeItem(sub, child, titles);
        // The recent list is filled at opening time, so documents opened since the last look
        // appear without any notification.
        if (spec.tag == kTagOpenRecent)
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { fillOpenRecentMenu(sub); });
        // addMenu does not take ownership of the submenu; the parent set above is what deletes it.
        item = menu->addMenu(sub);
    } else {
        item = menu->addAction(title);
        item->setProperty(kActionProperty, QString::fromLatin1(spec.action));
        // The property exists only on items that carry a command, so a missing one reads as 0.
        if (spec.commandTag)
            item->setProperty(kCommandTagProperty, spec.commandTag);
        if (const EditKey *edit = editKeyFor(QString::fromLatin1(spec.action))) {
            // Shown in the menu; the key itself stays with the focus widget.
            item->setShortcutContext(Qt::WidgetShortcut);
            // "delete:" has UnknownKey as its standard key and therefore gets the plain Delete
            // key; the others follow the platform's binding.
            item->setShortcut(edit->standard != QKeySequence::UnknownKey ? QKeySequence(edit->standard)
                                                                         : QKeySequence(edit->key));
        } else if (!spec.shortcut.isEmpty()) {
            item->setShortcut(spec.shortcut);
        }
        // Quitting works from every window of the application, also those without a menu bar.
        if (spec.tag == kTagQuit)
            item->setShortcutContext(Qt::ApplicationShortcut);
        // A click and a shortcut both emit triggered, so both take the same route and are
        // validated alike.
        connect(item, &QAction::triggered, this, [this, item] { trigger(item); });
    }
    // Submenu actions are tagged as well, which is how itemWithTag and the localisation find them.
    item->setProperty(kTagProperty, spec.tag);
    const QString outlet = QString::fromLatin1(spec.outlet);
    // Maps the outlet name of the layout to the member that later state changes go through. The
    // members are QPointers, so they turn null when the action is deleted.
    const std::pair<const char *, QPointer<QAction> *> outlets[] = {
        {"typewriterSrollingMenuItem", &m_typewriterSrollingMenuItem},
        {"changeCurrentLineBGColorMenuItem", &m_changeCurrentLineBGColorMenuItem},
        {"darkModeMenuItem", &m_darkModeMenuItem},
        {"mathJaxEditorPreviewStateMenuItem", &m_mathJaxEditorPreviewStateMenuItem},
        {"isHideEditorToolbarMenuItem", &m_isHideEditorToolbarMenuItem},
        {"editorDarkThemesMenuItem", &m_editorDarkThemesMenuItem},
        {"editorLightThemesMenuItem", &m_editorLightThemesMenuItem},
        {"previewCSSMenuItem", &m_previewCSSMenuItem},
        {"publishMenuItem", &m_publishMenuItem},
        {"noteListDisplayTypeMenuItem", &m_noteListDisplayTypeMenuItem},
        {"isShowLocalPicInEditorMenuItem", &m_isShowLocalPicInEditorMenuItem},
        {"isHideTabbarToolbarInEditorOnlyMenuItem", &m_isHideTabbarToolbarInEditorOnlyMenuItem},
        {"toggleFloatingMenuItem", &m_toggleFloatingMenuItem},
    };
    // An empty outlet name matches no entry. A misspelt one also matches none and leaves its
    // member null without any message, so names must agree with the layout exactly.
    for (const auto &[name, slot] : outlets) {
        if (outlet == QLatin1String(name)) {
            *slot = item;
            // Only plain items get a check mark for their on and off state. The theme, CSS,
            // publish and list style outlets are submenus and stay uncheckable.
            if (spec.kind == Kind::Item)
                item->setCheckable(true);
        }
    }
    return item;
}

// The menu is returned without a parent, so the caller has to give it one, as makeItem does;
// otherwise nothing deletes it.
QMenu *QMRMainMenu::newSubmenu(const QString &title)
{
    auto *menu = new QMenu(title);
    connect(menu, &QMenu::aboutToShow, this, &QMRMainMenu::validateAllItems);
    return menu;
}

// Gives a window its own bar over the shared menus, so a title, key or check mark set once shows
// in all windows. Calling it again for the same window returns the existing bar; a null window
// gives null.
QMenuBar *QMRMainMenu::attachToWindow(QMainWindow *window)
{
    if (!window)
        return nullptr;
    if (auto *bar = window->property(kBarProperty).value<QMenuBar *>())
        return bar;
    auto *bar = new QMenuBar(window);
    // The bar only lists the menus and does not own them, which is what allows several bars to
    // hold the same ones.
    for (QMenu *menu : m_topMenus)
        bar->addMenu(menu);
    window->setMenuBar(bar);
    // Without this mark a second call would build another bar and a second Save action, and two
    // actions with the same key in one window make the shortcut ambiguous.
    window->setProperty(kBarProperty, QVariant::fromValue(bar));
    // The desktop's Save key saves the window's document; the menus have no item for it.
    auto *save = new QAction(window);
    save->setObjectName(QStringLiteral("saveDocument"));
    // With an action name of its own, Save runs through trigger and the window's action table just
    // like a menu item.
    save->setProperty(kActionProperty, QStringLiteral("saveDocument:"));
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WindowShortcut);
    // A shortcut only works on an action that belongs to a widget. As this one is in no menu, it
    // has to be added to the window itself.
    window->addAction(save);
    // allItems does not list this action, so validateAllItems never reaches it; the check at the
    // start of trigger is the one that applies.
    connect(save, &QAction::triggered, this, [this, save] { trigger(save); });
    // Menus this object owns outlive no bar: a bar that goes first simply drops its entries.
    connect(this, &QObject::destroyed, bar, [bar] { bar->clear(); });
    return bar;
}

// Appends a separator and the item to the Help menu and returns the item, or null when there is no
// Help menu. Each call adds another pair, so it is meant to run once.
QAction *QMRMainMenu::addCheckForUpdatesMenuItem(std::function<void()> checkForUpdates)
{
    QMenu *help = itemWithTag(kTagHelp) ? itemWithTag(kTagHelp)->menu() : nullptr;
    if (!help)
        return nullptr;
    help->addSeparator();
    QAction *item = help->addAction(localizedString("Check for Updates..."));
    // This item has no action name and is not sent through trigger; the function is called
    // directly, and an empty one makes the click do nothing.
    connect(item, &QAction::triggered, this, [checkForUpdates = std::move(checkForUpdates)] {
        if (checkForUpdates)
            checkForUpdates();
    });
    return item;
}

// Puts an action made elsewhere into the Window menu. insertAction does not take ownership, so the
// caller keeps it, and a null action is ignored.
void QMRMainMenu::addQuickNoteMenuItem(QAction *item, std::function<bool()> isAvailable)
{
    QMenu *window = itemWithTag(kTagWindow) ? itemWithTag(kTagWindow)->menu() : nullptr;
    if (!window || !item)
        return;
    QAction *bringAllToFront = itemWithTag(6002);
    // When the anchor is not in this menu, null is passed instead, and insertAction then appends
    // the action at the end.
    window->insertAction(window->actions().contains(bringAllToFront) ? bringAllToFront : nullptr, item);
    // The item is the context object, so the connection ends when the item is deleted and the
    // closure cannot touch a dead pointer.
    connect(window, &QMenu::aboutToShow, item, [item, isAvailable = std::move(isAvailable)] {
        // An empty function counts as available, so the item is then enabled at each opening.
        item->setEnabled(!isAvailable || isAvailable());
    });
}

// Goes two levels deep: the entries of each top menu and those of their submenus. A submenu inside
// a submenu would be listed, but its entries would not. Separators and submenu actions are
// included, so callers filter them out.
QList<QAction *> QMRMainMenu::allItems() const
{
    QList<QAction *> items;
    for (QMenu *menu : m_topMenus) {
        for (QAction *item : menu->actions()) {
            items << item;
            if (QMenu *sub = item->menu()) {
                for (QAction *third : sub->actions())
                    items << third;
            }
        }
    }
    return items;
}

// Looks at the top menus first, then returns the first match in layout order, or null. A lookup
// with 0 is of no use, because an action without the property also reads as 0.
QAction *QMRMainMenu::itemWithTag(int tag) const
{
    for (QMenu *menu : m_topMenus) {
        if (menu->menuAction()->property(kTagProperty).toInt() == tag)
            return menu->menuAction();
    }
    for (QAction *item : allItems()) {
        // Separators are never tagged and would otherwise match as 0.
        if (!item->isSeparator() && item->property(kTagProperty).toInt() == tag)
            return item;
    }
    return nullptr;
}

// ---- titles and shortcuts ----

void QMRMainMenu::setupMainMenuLocalized()
{
    // Fetched anew at each call, so running this again after a language change replaces the
    // earlier titles.
    const QMap<int, QString> titles = mainMenuTitleTable();
    const auto titleFor = [&titles](int tag, QString *title) {
        // The title is written only on success, so text left over from the previous item is not
        // applied by mistake. Items with tags up to 600 keep the title they got when they were
        // built.
        if (tag <= 600 || !titles.contains(tag))
            return false;
        *title = titles.value(tag);
        return true;
    };
    for (QMenu *menu : m_topMenus) {
        QString title;
        if (titleFor(menu->menuAction()->property(kTagProperty).toInt(), &title))
            menu->setTitle(title);
        for (QAction *item : menu->actions()) {
            const int tag = item->property(kTagProperty).toInt();
            if (titleFor(tag, &title))
                item->setText(title);
            QMenu *sub = item->menu();
            // An entry without a submenu is finished once its own title is set.
            if (!sub)
                continue;
            // Standard text submenus are addressed by position, counted over the whole submenu.
            int position = 0;
            for (QAction *third : sub->actions()) {
                // For a submenu tagged 20100 holding A, a separator and B, A looks up 20101 and B
                // 20102. The entries' own tags play no part here.
                if (tag >= 20000) {
                    if (third->isSeparator())
                        continue;
                    // Counted before the lookup, so an entry the table does not know keeps its
                    // text without shifting the numbers of those after it.
                    ++position;
                    if (titles.contains(tag + position))
                        third->setText(titles.value(tag + position));
                } else if (titleFor(third->property(kTagProperty).toInt(), &title)) {
                    third->setText(title);
                }
            }
        }
    }
}

// Takes Ctrl+R away from an item tagged 9999 or below. Untagged actions read as 0 and fall under
// the rule too; higher tags keep the key.
void QMRMainMenu::checkMenuItem(QAction *item)
{
    if (!item || item->property(kTagProperty).toInt() > 9999)
        return;
    if (item->shortcut() == QKeySequence(Qt::ControlModifier | Qt::Key_R))
        item->setShortcuts(QList<QKeySequence>());
}

// Applies the configured shortcut table and can run again whenever the configuration changes. Keys
// are cleared in one pass and set in a second, so no item receives a key that another still holds
// from the previous table.
void QMRMainMenu::setupMainMenuShortcut()
{
    const QMap<int, QString> table = QMRData::applicationShortcutDicDataWithConfig(m_prfs.useShortcutConfig());
    // Both conditions count: the tag must be above 10000 and present in the table. An item the
    // table lacks keeps the keys it has.
    const auto addressed = [&table](QAction *item) {
        const int tag = item->property(kTagProperty).toInt();
        return tag > 10000 && table.contains(tag);
    };
    // First pass: the Ctrl+R rule everywhere, and the table's items lose what they had.
    QList<QAction *> reached;
    for (QMenu *menu : m_topMenus) {
        checkMenuItem(menu->menuAction());
        for (QAction *item : menu->actions()) {
            checkMenuItem(item);
            if (addressed(item))
                item->setShortcuts(QList<QKeySequence>());
            // Everything is collected, separators included; the second pass applies the same test
            // again to pick its items.
            reached << item;
            if (QMenu *sub = item->menu()) {
                for (QAction *third : sub->actions()) {
                    checkMenuItem(third);
                    if (addressed(third))
                        third->setShortcuts(QList<QKeySequence>());
                    reached << third;
                }
            }
        }
    }
    // Second pass: the table's shortcuts.
    QMRmacOSHelper *helper = QMRmacOSHelper::sharedIfInstalled();
    for (QAction *item : reached) {
        if (!addressed(item))
            continue;
        const QString text = table.value(item->property(kTagProperty).toInt());
        // The installed helper is preferred. Without one the static function applies the text, so
        // shortcuts do not depend on the helper having been set up first.
        if (helper)
            helper->setupShortcutByString(text, item);
        else
            QMRmacOSHelper::applyShortcutString(text, item);
    }
}

// ---- routing ----

QMRBaseWindowController *QMRMainMenu::keyWindowController(QWidget *widget)
{
    // A given widget decides by its top-level window, and without one the active window counts. If
    // that is a dialog, or no window is active, the cast yields null and so does this function.
    QWidget *window = widget ? widget->window() : QApplication::activeWindow();
    if (auto *documentWindow = qobject_cast<QMRWindow *>(window))
        return documentWindow->controller();
    return nullptr;
}

// Entry point for menu clicks, shortcuts and the Save key. The action is offered to the focus
// widget, then to the application-wide actions, then to the active document window, and the first
// to accept it ends the search.
void QMRMainMenu::trigger(QAction *item)
{
    // Checked again at this moment, because the state shown may be older than the last change of
    // focus, selection or clipboard.
    if (!validateUserInterfaceItem(item))
        return;
    const QString action = item->property(kActionProperty).toString();
    // The short circuit matters: the application-wide step runs only when the focus widget
    // declined. Swapping the two would change who answers first.
    if (runEditAction(action, false) || runControllerAction(action, item, false))
        return;
    if (QMRBaseWindowController *controller = keyWindowController())
        runWindowAction(action, item, controller, false);
}

// Handles what belongs to the focus widget. True means accepted, or acceptable in a dry run; false
// lets trigger try the next receiver.
bool QMRMainMenu::runEditAction(const QString &action, bool dryRun)
{
    QWidget *focus = QApplication::focusWidget();
    if (const EditKey *edit = editKeyFor(action)) {
        // Without a focus widget a dry run says no, while a real run says yes although nothing
        // happens: the edit action is used up here and not passed on to the window.
        if (!focus)
            return dryRun ? false : true;
        // Having a focus widget is enough for the edit keys; whether it can in fact undo or paste
        // at the moment is not asked.
        if (dryRun)
            return true;
        // The widget's own key handling does the work (editors keep their own undo and paste).
        const QKeySequence sequence = edit->standard != QKeySequence::UnknownKey ? QKeySequence(edit->standard)
                                                                                 : QKeySequence(edit->key);
        // A standard key can have no binding on a platform. There is then nothing to send, and the
        // action still counts as handled.
        if (sequence.isEmpty())
            return true;
        // Only the first combination is sent, so a sequence of several strokes would arrive as its
        // first one.
        const QKeyCombination combination = sequence[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        // sendEvent delivers synchronously, which is why the events may live on the stack. The
        // release follows so that the widget sees a complete key stroke.
        QCoreApplication::sendEvent(focus, &press);
        QCoreApplication::sendEvent(focus, &release);
        return true;
    }
    if (action == QLatin1String("uppercaseWord:") || action == QLatin1String("lowercaseWord:")
        || action == QLatin1String("capitalizeWord:")) {
        // Focus may be null or no text widget here; replaceSelection answers false for both.
        return replaceSelection(focus, [action](const QString &text) { return transformed(text, action); }, dryRun);
    }
    // Stands ahead of the general plain-text paste below, so that the editor's own method is used
    // when the editor has the focus.
    if (auto *editor = qobject_cast<QMREditorTextView *>(focus)) {
        // The editor's own paste paths: pictures become attachments, text takes the editor's style.
        if (action == QLatin1String("pasteToPNG:")) {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            // A clipboard without a picture or a read-only editor declines the action, in a dry
            // run as well as in a real one.
            if (!data || !data->hasImage() || editor->isReadOnly())
                return false;
            if (!dryRun)
                editor->pasteToPNG();
            return true;
        }
        if (action == QLatin1String("pasteAsPlainText:")) {
            if (editor->isReadOnly())
                return false;
            if (!dryRun)
                editor->pasteToPainText();
            return true;
        }
    }
    if (action == QLatin1String("pasteAsPlainText:")) {
        const QString text = QGuiApplication::clipboard()->text();
        // Only the three Qt text widget types can take the text; with any other focus the action
        // is passed on.
        if (!isTextWidget(focus))
            return false;
        if (dryRun)
            return true;
        // Inserting replaces a selection in all three widgets, as an ordinary paste does.
        if (auto *line = qobject_cast<QLineEdit *>(focus))
            line->insert(text);
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
            plain->insertPlainText(text);
        else if (auto *rich = qobject_cast<QTextEdit *>(focus))
            rich->insertPlainText(text);
        return true;
    }
    // Not an action for the focus widget. "pasteToPNG:" also ends here when the focus is not the
    // editor.
    return false;
}

// Finds the window method for an action name and calls it on the given controller. False means the
// name is unknown or the window cannot do it now; a dry run makes the same checks without calling.
bool QMRMainMenu::runWindowAction(const QString &action, QAction *sender, QMRBaseWindowController *controller,
                                  bool dryRun)
{
    using C = QMRBaseWindowController;
    using Member = void (C::*)(QObject *);
    // Built once, on the first call, and shared by all windows: it holds member pointers, and the
    // controller is supplied with each call. These methods all take the sender, from which they
    // can read the item's tag.
    static const QHash<QString, Member> actions = {
        {QStringLiteral("textFormatterAction:"), &C::textFormatterAction},
        {QStringLiteral("newDocument:"), &C::newDocument},
        {QStringLiteral("openInNewWindow:"), &C::openInNewWindow},
        {QStringLiteral("reloadCurrentDocumentAction:"), &C::reloadCurrentDocumentAction},
        {QStringLiteral("saveDocument:"), &C::saveDocument},
        {QStringLiteral("importToLibrary:"), &C::importToLibrary},
        {QStringLiteral("showCurrentDocInFinder:"), &C::showCurrentDocInFinder},
        {QStringLiteral("printDocumentAction:"), &C::printDocumentAction},
        {QStringLiteral("copyRichText:"), &C::copyRichText},
        {QStringLiteral("copyNoteLink:"), &C::copyNoteLink},
        {QStringLiteral("remoteImagesDownloadAction:"), &C::remoteImagesDownloadAction},
        {QStringLiteral("spacingEngWordWithChineseAction:"), &C::spacingEngWordWithChineseAction},
        {QStringLiteral("performFindPanelAction:"), &C::performFindPanelCustomAction},
        {QStringLiteral("toggleToolbarShowOrHide:"), &C::toggleToolbarShowOrHide},
        {QStringLiteral("toggleTabbarShowOrHide:"), &C::toggleTabbarShowOrHide},
        {QStringLiteral("biggerEditorFontSize:"), &C::biggerEditorFontSize},
        {QStringLiteral("smallerEditorFontSize:"), &C::smallerEditorFontSize},
        {QStringLiteral("resetEditorFontSize:"), &C::resetEditorFontSize},
        {QStringLiteral("revealInNavigator:"), &C::revealInNavigator},
        {QStringLiteral("toggleFloating:"), &C::toggleFloating},
        {QStringLiteral("gotoToPrevTabAction:"), &C::gotoToPrevTabAction},
        {QStringLiteral("gotoToNextTabAction:"), &C::gotoToNextTabAction},
        {QStringLiteral("uploadLocalImagesToRemote:"), &C::uploadLocalImagesToRemote},
        {QStringLiteral("publishDocumentToService:"), &C::publishDocumentToService},
        // The dispatcher answers the export by the item's tag.
        {QStringLiteral("exportToMarkdown:"), &C::textFormatterAction},
    };
    using Run = void (*)(C &);
    // For methods whose signature does not fit the table above. The lambdas capture nothing, so
    // they convert to plain function pointers.
    static const QHash<QString, Run> plain = {
        {QStringLiteral("performClose:"), [](C &c) { c.performClose(Qt::NoModifier); }},
        {QStringLiteral("pasteFromHTML:"), [](C &c) { c.pasteFromHTML(); }},
        {QStringLiteral("runToolbarCustomizationPalette:"), [](C &c) { c.showCustomizeToolbarDialog(); }},
    };
    // Markdown commands of the current editor's text view that have no command tag.
    static const QSet<QString> textViewActions = {
        QStringLiteral("toggleHighlight:"), QStringLiteral("toggleTaskCheckOrUncheck:"),
        QStringLiteral("insertCurrentDateQuickNoteFormater:"), QStringLiteral("insertAmp:"), QStringLiteral("insertLt:"),
        QStringLiteral("insertGt:"), QStringLiteral("insertNbsp:"), QStringLiteral("insertQuot:"),
        QStringLiteral("insert39:"), QStringLiteral("insertEmsp:"), QStringLiteral("insertEnsp:"),
    };
    if (!controller)
        return false;
    if (textViewActions.contains(action)) {
        // These commands need an open editor, so without one the item is not available.
        if (!controller->editorVC())
            return false;
        // A dry run stops at the open editor, while a real run returns what the text view made of
        // the action.
        return dryRun || controller->textViewAction(action, sender);
    }
    // Renaming has its own condition and is settled before the general validation, which it does
    // not go through.
    if (action == QLatin1String("renameDocument:")) {
        if (!controller->canRenameDocument())
            return false;
        if (!dryRun)
            controller->renameDocument(sender);
        return true;
    }
    const auto member = actions.constFind(action);
    const auto run = plain.constFind(action);
    // A name found in neither table is reported as not handled. Past this point at least one of
    // the two lookups has succeeded, which the call below relies on.
    if (member == actions.constEnd() && run == plain.constEnd())
        return false;
    if (!controller->validateUserInterfaceItem(sender))
        return false;
    // A command tag the window has no command for leaves the item disabled.
    if (member != actions.constEnd() && member.value() == &C::textFormatterAction
        && !controller->canHandleToolbarCMDTag(C::senderTag(sender)))
        return false;
    if (!dryRun) {
        // The member table is asked first, so a name entered in both would run its member and
        // ignore the plain entry.
        if (member != actions.constEnd())
            (controller->*member.value())(sender);
        else
            run.value()(*controller);
    }
    return true;
}

void QMRMainMenu::fillOpenRecentMenu(QMenu *menu)
{
    // The recent documents go before the menu's own items ("Clear Menu").
    for (QAction *item : menu->actions()) {
        // Only entries marked by an earlier fill are removed. The loop runs over a copy of the
        // list, so deleting an action, which also takes it out of the menu, does not disturb it.
        if (item->property("qmrRecent").toBool())
            delete item;
    }
    const QList<QUrl> recents = m_hooks.recentDocuments ? m_hooks.recentDocuments() : QList<QUrl>();
    // The anchor is the first of the menu's own items left after the removal. In an empty menu it
    // is null, and insertAction then appends.
    QAction *first = menu->actions().value(0);
    for (const QUrl &url : recents) {
        // A file named "R&D.md" becomes "R&&D.md" and is shown with its ampersand. The menu is the
        // parent and deletes the action if no later fill does.
        auto *item = new QAction(menuTitleFromData(url.fileName()), menu);
        // The title shows only the file name, so the full path is what tells two files of the same
        // name apart.
        item->setToolTip(url.toLocalFile());
        item->setData(url);
        item->setProperty("qmrRecent", true);
        // The URL is captured by value, because the list it comes from ends with this call while
        // the action lives on.
        connect(item, &QAction::triggered, this, [this, url] {
            if (m_hooks.openFiles)
                m_hooks.openFiles({url.toLocalFile()});
        });
        // Inserting each one before the same anchor keeps the order of the list: A and B end up as
        // A, B, separator, Clear Menu.
        menu->insertAction(first, item);
    }
    if (!recents.isEmpty()) {
        QAction *separator = new QAction(menu);
        separator->setSeparator(true);
        // Marked like the documents, so the next fill removes it too and separators do not pile
        // up.
        separator->setProperty("qmrRecent", true);
        menu->insertAction(first, separator);
    }
}

// The shortcut of a disabled action does not fire, so the enabled state must follow the focus
// window even while no menu is opened. The cast skips the connection when there is no GUI
// application.
void QMRMainMenu::observeFocusWindow()
{
    // A changed key window changes which items apply: validate before any shortcut can fire.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, &QMRMainMenu::validateAllItems);
}

// Runs at each opening of a menu or submenu and at each change of the focus window, over all
// items, so the validation of a single item should stay cheap.
void QMRMainMenu::validateAllItems()
{
    for (QAction *item : allItems()) {
        // Separators and submenu actions have no action name to validate; the entries inside the
        // submenus are reached through allItems.
        if (!item->isSeparator() && !item->menu())
            validateUserInterfaceItem(item);
    }
}

// Doubles each ampersand so that Qt shows it instead of reading it as a mnemonic mark: "Q&A"
// becomes "Q&&A". Meant for text from data, such as file names, not for titles that already carry
// a mnemonic.
QString QMRMainMenu::menuTitleFromData(const QString &text)
{
    QString title = text;
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Undoes menuTitleFromData: "Q&&A" gives "Q&A" again. Pairs are replaced from left to right and a
// single ampersand stays, so text that was never escaped but contains "&&" would lose one.
QString QMRMainMenu::dataFromMenuTitle(const QString &title)
{
    QString text = title;
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}
