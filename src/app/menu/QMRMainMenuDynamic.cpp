// QMRMainMenu: the submenus built in code (List Style, editor themes, Preview CSS, Publish), their
// actions and check marks, and the validation of the items.

#include "app/menu/QMRMainMenu.h"

#include "foundation/settings/MyPreferences.h"
#include "platform/ArchivableRecord.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "window/QMRBaseWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

using velto::platform::localizedString;

namespace {

// The names under which items carry their tag and action. They are plain strings, and a mismatch
// with the code that builds the items would not fail to compile: the property would just read as
// empty.
const char *const kTagProperty = "qmrTag";
const char *const kActionProperty = "qmrAction";

// The entries of a folder in the order the file system lists them; nothing for a folder that
// cannot be listed.
QFileInfoList folderEntries(const QString &path, bool *ok = nullptr)
{
    QDir dir(path);
    // The test for an empty path matters: QDir takes an empty path as the current directory, so a
    // folder that was not configured would otherwise list whatever directory the program runs in.
    const bool readable = !path.isEmpty() && dir.exists() && dir.isReadable();
    // Lets a caller tell an empty folder from one that cannot be listed, since both give an empty
    // list.
    if (ok)
        *ok = readable;
    if (!readable)
        return {};
    return dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
}

} // namespace

// Makes an item that is owned by `menu` and runs through runControllerAction. It is validated
// again when triggered, because the state may have changed since the menu was last validated. The
// action text is read from the property at that moment.
QAction *QMRMainMenu::makeControllerItem(QMenu *menu, const QString &title, const char *action)
{
    QAction *item = menu->addAction(title);
    item->setProperty(kActionProperty, QString::fromLatin1(action));
    connect(item, &QAction::triggered, this, [this, item] {
        if (validateUserInterfaceItem(item))
            runControllerAction(item->property(kActionProperty).toString(), item, false);
    });
    return item;
}

// Puts a freshly built submenu under its holder. The first time it is simply attached; later its
// items move into the menu already there and the new menu is discarded. Callers must therefore not
// keep using `submenu` afterwards, but fetch the menu from the holder, as the check mark methods
// do.
void QMRMainMenu::installSubmenu(QAction *holder, QMenu *submenu)
{
    if (!holder || !submenu)
        return;
    QMenu *current = holder->menu();
    if (current == submenu)
        return;
    if (!current) {
        holder->setMenu(submenu);
        return;
    }
    // The holder is usually the menu action of the submenu it opens (QMenu::addMenu), owned by that
    // submenu: deleting the submenu would take the holder out of the main menu. The submenu stays
    // and gets the new items instead.
    current->setTitle(submenu->title());
    // actions() returns a list by value, so removing items does not disturb the loop. Items owned
    // by the menu are deleted later, not at once, because the rebuild may have been started from
    // the handler of one of them. Items owned elsewhere are only taken out.
    for (QAction *item : current->actions()) {
        current->removeAction(item);
        if (item->parent() == current)
            item->deleteLater();
    }
    for (QAction *item : submenu->actions()) {
        submenu->removeAction(item);
        // The new owner has to be set before `submenu` goes away, or the moved items would be
        // deleted with it.
        if (item->parent() == submenu)
            item->setParent(current);
        current->addAction(item);
    }
    submenu->deleteLater();
}

// Brings the whole dynamic part of the menu in line with the settings. Outlets that are null are
// skipped. It can be run again at any time, since each submenu is rebuilt from scratch.
void QMRMainMenu::setupUIData()
{
    const auto state = [](QAction *item, bool on) {
        if (item)
            item->setChecked(on);
    };
    if (m_typewriterSrollingMenuItem)
        m_typewriterSrollingMenuItem->setChecked(m_prfs.typewriterScrollingState() != 0);
    state(m_changeCurrentLineBGColorMenuItem, m_prfs.changeCurrentLineBGColor());
    state(m_darkModeMenuItem, m_prfs.isDarkThemes());
    state(m_mathJaxEditorPreviewStateMenuItem, !m_prfs.isDisableEditorMathJaxPreview());
    state(m_isShowLocalPicInEditorMenuItem, m_prfs.isShowLocalPictrueInEditor());
    state(m_isHideTabbarToolbarInEditorOnlyMenuItem, m_prfs.isHideTabbarToolbarOnEditorOnly());
    state(m_isHideEditorToolbarMenuItem, m_prfs.isHideEditorToolbar());
    const auto title = [](QAction *item, const char *key) {
        if (item)
            item->setText(localizedString(key));
    };
    title(m_isHideEditorToolbarMenuItem, "Hide Toolbar");
    title(m_editorDarkThemesMenuItem, "Editor Dark Themes");
    title(m_editorLightThemesMenuItem, "Editor Light Themes");
    title(m_previewCSSMenuItem, "Preview CSS");
    title(m_publishMenuItem, "Publish");
    title(m_noteListDisplayTypeMenuItem, "List Style");

    setupListStyleMenu();
    setupPublishMenu();
    // The theme items are created unchecked, so the two calls that set their marks have to come
    // after this one.
    setupEditorThemesMenus();
    setupDarkThemeMenu();
    setupLightThemeMenu();
    setupPreviewCSSMenu();
    setupPreviewCSSMenuState();
}

// ---- List Style ----

void QMRMainMenu::setupListStyleMenu()
{
    // The position in this list is the item's tag and also the value stored in the settings, so
    // reordering the titles would change the meaning of values already saved.
    static const char *const titles[] = {"Default Style", "Two Line Style", "Title Only Style",
                                         "One Line Title and Content Style"};
    QMenu *menu = newSubmenu(localizedString("List Style"));
    for (int tag = 0; tag < 4; ++tag) {
        QAction *item = makeControllerItem(menu, localizedString(titles[tag]), "changeListStyleAction:");
        item->setProperty(kTagProperty, tag);
        item->setCheckable(true);
    }
    installSubmenu(m_noteListDisplayTypeMenuItem, menu);
    // Comes after the installation, because the marks are set on the menu found under the holder.
    setNoteListDisplayTypeMenu(m_prfs.documentListDisplayType());
}

void QMRMainMenu::setNoteListDisplayTypeMenu(qint64 type)
{
    QMenu *menu = m_noteListDisplayTypeMenuItem ? m_noteListDisplayTypeMenuItem->menu() : nullptr;
    if (!menu)
        return;
    bool checked = false;
    for (QAction *item : menu->actions()) {
        // At most one item gets the mark. For type 2 the tags 0, 1 and 3 are cleared and "Title
        // Only Style" is checked; a type outside 0 to 3 clears all four.
        const bool on = !checked && item->property(kTagProperty).toLongLong() == type;
        item->setChecked(on);
        checked = checked || on;
    }
}

void QMRMainMenu::changeListStyleAction(QAction *sender)
{
    // The tag is the stored value itself, so choosing "Two Line Style" writes 1.
    if (sender)
        m_prfs.setDocumentListDisplayType(sender->property(kTagProperty).toLongLong());
}

// ---- editor themes ----

void QMRMainMenu::setupEditorThemesMenus()
{
    // Both menus list the same themes, since any theme may be picked for dark or for light mode;
    // they differ in the action, and so in the setting it writes.
    QMenu *dark = newSubmenu(localizedString("Editor Dark Themes"));
    QMenu *light = newSubmenu(localizedString("Editor Light Themes"));
    QStringList names;
    const auto add = [this, dark, light](const QString &name) {
        makeControllerItem(dark, menuTitleFromData(name), "changeEditorDarkThemesAction:")->setCheckable(true);
        makeControllerItem(light, menuTitleFromData(name), "changeEditorLightThemesAction:")->setCheckable(true);
    };
    for (const QFileInfo &entry : folderEntries(m_folders.builtInEditorThemes)) {
        // The suffix is compared without regard to case, and the name keeps its inner dots:
        // "Night.Blue.STYLE" is listed as "Night.Blue".
        if (entry.suffix().toLower() != QLatin1String("style"))
            continue;
        names << entry.completeBaseName();
        add(entry.completeBaseName());
    }
    bool separated = false;
    for (const QFileInfo &entry : folderEntries(m_folders.userEditorThemes)) {
        // The settings identify a theme by its name alone, so a user theme named like a built-in
        // one is left out; the two could not be told apart.
        if (entry.suffix().toLower() != QLatin1String("style") || names.contains(entry.completeBaseName()))
            continue;
        // The separator is added with the first user theme that is really listed, so there is no
        // stray line when the user folder is empty or holds only duplicates.
        if (!separated) {
            dark->addSeparator();
            light->addSeparator();
            separated = true;
        }
        add(entry.completeBaseName());
    }
    installSubmenu(m_editorDarkThemesMenuItem, dark);
    installSubmenu(m_editorLightThemesMenuItem, light);
}

void QMRMainMenu::setupThemeMenuState(QMenu *menu, const QString &name)
{
    if (!menu)
        return;
    for (QAction *item : menu->actions()) {
        // Titles are turned back into names before comparing, because an "&" in a name is written
        // differently in a title. If the stored theme no longer exists, no item is checked.
        if (!item->isSeparator())
            item->setChecked(dataFromMenuTitle(item->text()) == name);
    }
}

void QMRMainMenu::setupDarkThemeMenu()
{
    setupThemeMenuState(m_editorDarkThemesMenuItem ? m_editorDarkThemesMenuItem->menu() : nullptr,
                        m_prfs.editorV4DarkThemeName());
}

void QMRMainMenu::setupLightThemeMenu()
{
    setupThemeMenuState(m_editorLightThemesMenuItem ? m_editorLightThemesMenuItem->menu() : nullptr,
                        m_prfs.editorV4ThemeName());
}

void QMRMainMenu::changeEditorDarkThemesAction(QAction *sender)
{
    if (!sender || sender->text().isEmpty())
        return;
    m_prfs.setEditorV4DarkThemeName(dataFromMenuTitle(sender->text()));
    // Qt flips the mark of the clicked item, so choosing the current theme again would leave it
    // unchecked; setting the marks anew restores it and clears the previous choice.
    setupDarkThemeMenu();
}

void QMRMainMenu::changeEditorLightThemesAction(QAction *sender)
{
    if (!sender || sender->text().isEmpty())
        return;
    m_prfs.setEditorV4ThemeName(dataFromMenuTitle(sender->text()));
    setupLightThemeMenu();
}

// ---- Preview CSS ----

void QMRMainMenu::setupPreviewCSSMenu()
{
    QMenu *menu = newSubmenu(localizedString("Preview CSS"));
    const auto add = [this, menu](const QString &name) {
        makeControllerItem(menu, menuTitleFromData(name), "changePreviewCSSAction:")->setCheckable(true);
    };
    for (const QFileInfo &entry : folderEntries(m_folders.builtInPreviewCSS)) {
        if (entry.suffix().toLower() == QLatin1String("css"))
            add(entry.completeBaseName());
    }
    menu->addSeparator();
    bool ok = false;
    const QFileInfoList userEntries = folderEntries(m_folders.userPreviewCSS, &ok);
    if (ok) {
        for (const QFileInfo &entry : userEntries) {
            // A folder counts as a style sheet under its full name, because completeBaseName()
            // would cut "Paper.v2" down to "Paper". Files need the css suffix and lose it in the
            // title.
            if (entry.isDir())
                add(entry.fileName());
            else if (entry.suffix().toLower() == QLatin1String("css"))
                add(entry.completeBaseName());
        }
    }
    installSubmenu(m_previewCSSMenuItem, menu);
    setupPreviewCSSMenuState();
}

void QMRMainMenu::setupPreviewCSSMenuState()
{
    QMenu *menu = m_previewCSSMenuItem ? m_previewCSSMenuItem->menu() : nullptr;
    if (!menu)
        return;
    // Dark and light mode each remember their own style sheet but share this one menu, so the
    // marks have to be set again when the mode changes.
    const QString name = m_prfs.isDarkThemes() ? m_prfs.previewDarkCSSName() : m_prfs.previewCSSName();
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator())
            item->setChecked(dataFromMenuTitle(item->text()) == name);
    }
}

void QMRMainMenu::changePreviewCSSAction(QAction *sender)
{
    if (!sender || sender->text().isEmpty())
        return;
    const QString name = dataFromMenuTitle(sender->text());
    // Only the setting of the current mode is written; the choice made for the other mode stays as
    // it was.
    if (m_prfs.isDarkThemes())
        m_prfs.setPreviewDarkCSSName(name);
    else
        m_prfs.setPreviewCSSName(name);
    if (m_hooks.recordPreviewCSSName)
        m_hooks.recordPreviewCSSName(name);
    setupPreviewCSSMenuState();
}

// ---- Publish ----

void QMRMainMenu::setPublishingServiceManager(QMRPublishingServiceManager *manager)
{
    m_publishingServiceManager = manager;
    // The observer of the previous manager goes first, so that its changes no longer rebuild the
    // menu; passing null stops there. The menu itself is not rebuilt here but on the next services
    // change or call of setupPublishMenu.
    m_publishObserver.reset();
    if (!manager)
        return;
    m_publishObserver = std::make_unique<velto::platform::ScopedObserver>(
        m_center, m_center.addObserver(QMRPublishingServiceManager::kQMRPublishingServiceManagerServicesDidChanged,
                                       manager, [this](const velto::platform::Notification &) { setupPublishMenu(); }));
}

// Builds a new set of items on each call, so several menus can show the same commands without
// sharing QAction objects. `parent` decides how long they live.
QList<QAction *> QMRMainMenu::fetchPublishMenuItemArr(QObject *parent, bool forWindowMenu)
{
    QList<QAction *> items;
    // The tag is stored twice: "qmrTag" for this class and "tag" for the window's command
    // dispatcher. Many commands share the action "textFormatterAction:", so the tag is what sets,
    // say, 11042 apart from 11043.
    const auto command = [&items, parent, forWindowMenu, this](const char *title, int tag, const char *action) {
        auto *item = new QAction(localizedString(title), parent);
        item->setProperty(kTagProperty, tag);
        item->setProperty("tag", tag);
        item->setProperty(kActionProperty, QString::fromLatin1(action));
        // For a window's own menu no handler is connected, or the command would run twice, once
        // here and once in the window. The service items and the settings item below are connected
        // in both cases.
        if (!forWindowMenu) {
            connect(item, &QAction::triggered, this, [this, item] {
                if (validateUserInterfaceItem(item))
                    runWindowAction(item->property(kActionProperty).toString(), item, keyWindowController(), false);
            });
        }
        items << item;
        return item;
    };
    const auto separator = [&items, parent] {
        auto *item = new QAction(parent);
        item->setSeparator(true);
        items << item;
    };
    command("Copy HTML", 11034, "textFormatterAction:")->setShortcut(QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_C));
    command("Copy as Rich Text", 11040, "textFormatterAction:");
    separator();
    command("Export or Copy as Image...", 11041, "textFormatterAction:");
    command("Export as Textbundle...", 12012, "textFormatterAction:");
    command("Export as PDF...", 11042, "textFormatterAction:");
    command("Export as HTML...", 11043, "textFormatterAction:");
    command("Export as Markdown...", 12007, "exportToMarkdown:");
    command("Export as Epub...", 12006, "textFormatterAction:");
    command("Export as RTF...", 11044, "textFormatterAction:");
    command("Export as Docx...", 12005, "textFormatterAction:");
    separator();
    command("Upload Local Images to...", 5009, "uploadLocalImagesToRemote:");
    separator();
    // Without a manager the list is empty, and the menu offers the settings item instead of
    // services.
    const QList<QMRPublishingServiceItemPtr> services =
        m_publishingServiceManager ? m_publishingServiceManager->services() : QList<QMRPublishingServiceItemPtr>();
    for (const QMRPublishingServiceItemPtr &service : services) {
        auto *item = new QAction(menuTitleFromData(service->name()), parent);
        const QImage image = service->displayImage();
        // Scaled to fit into 16 by 16 with its proportions kept: an image of 64 by 32 becomes 16
        // by 8. A service without an image gets no icon.
        if (!image.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
        // The item carries its service as an archived record in its data and is passed to
        // runWindowAction as the sender, so the handler does not capture the service.
        item->setData(velto::platform::archivedRecordValue(service));
        item->setProperty(kTagProperty, 0);
        item->setProperty(kActionProperty, QStringLiteral("publishDocumentToService:"));
        connect(item, &QAction::triggered, this, [this, item] {
            if (validateUserInterfaceItem(item))
                runWindowAction(QStringLiteral("publishDocumentToService:"), item, keyWindowController(), false);
        });
        items << item;
    }
    // Both branches end with a separator: two services give two items and a separator, no service
    // gives the settings item and a separator.
    if (!services.isEmpty()) {
        separator();
    } else {
        auto *settings = new QAction(localizedString("Setting Publish to Wordpress, Evernote..."), parent);
        settings->setProperty(kActionProperty, QStringLiteral("publishMenuPublishToServicesSettings:"));
        connect(settings, &QAction::triggered, this, [this, settings] {
            if (validateUserInterfaceItem(settings))
                runControllerAction(QStringLiteral("publishMenuPublishToServicesSettings:"), settings, false);
        });
        items << settings;
        separator();
    }
    return items;
}

void QMRMainMenu::setupPublishMenu()
{
    QMenu *menu = newSubmenu(localizedString("Publish"));
    // The new menu is the items' parent, and that is how installSubmenu recognises them as its own
    // to move when a Publish menu already exists.
    menu->addActions(fetchPublishMenuItemArr(menu));
    installSubmenu(m_publishMenuItem, menu);
}

// ---- check marks that follow the settings ----

void QMRMainMenu::setTypewriterMenuState(qint64 state)
{
    if (m_typewriterSrollingMenuItem)
        m_typewriterSrollingMenuItem->setChecked(state != 0);
}

void QMRMainMenu::setDarkModeMenuState(bool dark)
{
    if (m_darkModeMenuItem)
        m_darkModeMenuItem->setChecked(dark);
    // Runs even when the menu item is missing: the preferences window has to follow the mode in
    // any case.
    applyPreferencesWindowAppearance(dark);
}

// ---- validation ----

bool QMRMainMenu::validateUserInterfaceItem(QAction *item)
{
    if (!item)
        return false;
    // May be null. The floating mark is then left as it is, and runWindowAction has to cope with
    // null below.
    QMRBaseWindowController *controller = keyWindowController();
    if (item == m_toggleFloatingMenuItem && controller)
        item->setChecked(controller->isFloating());
    const QString action = item->property(kActionProperty).toString();
    // Items other parts added with their own handler keep their state.
    if (action.isEmpty())
        return item->isEnabled();
    // Asks the three handlers in turn, with dry run set so that nothing is carried out, and stops
    // at the first that accepts. The edit actions come first. A controller action whose hook is
    // missing answers false and is still offered to the window.
    const bool enabled = runEditAction(action, true) || runControllerAction(action, item, true)
                         || runWindowAction(action, item, controller, true);
    // Disabling the item also stops its shortcut. The trigger handlers above use the returned
    // state to decide whether to run the action at all.
    item->setEnabled(enabled);
    return enabled;
}
