// Command dispatch by tag, the toolbar's pop-up menus with their lent shortcuts, and the small
// forwarding actions of the window.
#include "window/QMRBaseWindowController.h"

#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/data/ShortcutString.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Localization.h"
#include "window/QMRWindow.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QToolButton>

using velto::foundation::ShortcutString;
using velto::platform::Notification;
using velto::platform::localizedString;

// Reads the dynamic property "tag". A null sender, or one without that property, gives 0, so 0
// stands for "no tag" throughout the menus and the dispatch.
int QMRBaseWindowController::senderTag(const QObject *sender)
{
    return sender ? sender->property("tag").toInt() : 0;
}

void QMRBaseWindowController::textFormatterAction(QObject *sender)
{
    // The tag of the sender alone picks the command. Menu items without an action of their own and
    // the tagged publish items both end up here, so an unknown tag is logged instead of vanishing
    // silently.
    const int tag = senderTag(sender);
    if (!doHandleToolbarCMDWithSender(sender, tag))
        qWarning("velto: no command for tag %d", tag);
}

void QMRBaseWindowController::toolbarButtonNeedClickNotification(const Notification &notification)
{
    // The sender is compared by address with this controller's own window, so a click meant for
    // another window is not carried out here too.
    if (notification.sender != static_cast<const void *>(m_window.data()))
        return;
    // The command gets no sender, so it has to cope with null: tag 2057, for example, then goes
    // back in the history. A missing "tag" entry reads as 0, which has no command.
    doHandleToolbarCMDWithSender(nullptr, notification.userInfo.value(QStringLiteral("tag")).toInt());
}

bool QMRBaseWindowController::doHandleToolbarCMDWithSender(QObject *sender, int tag)
{
    // The result tells whether the tag has a command, not whether the command had an effect: 11008
    // without an editor does nothing and still returns true.
    const ToolbarCommand command = toolbarCommandForTag(tag);
    if (!command)
        return false;
    command(sender);
    return true;
}

bool QMRBaseWindowController::canHandleToolbarCMDTag(int tag)
{
    // Building a command has no side effects, so a tag can be tested without running it.
    // addPublishMenuItems uses this to decide whether an item is enabled.
    return bool(toolbarCommandForTag(tag));
}

// Maps a tag to a callable, or to an empty one if the tag is unknown. The dispatch and the enabled
// check both ask here, so a new case serves both at once. The callables hold plain pointers to the
// controller and to the selector text: run them while the controller lives, and pass string
// literals as selectors.
QMRBaseWindowController::ToolbarCommand QMRBaseWindowController::toolbarCommandForTag(int tag)
{
    // Commands for the text view itself. The editor is looked up when the command runs, not when
    // it is built, so the command reaches whichever editor is current by then and does nothing if
    // there is none.
    const auto text = [this](const char *selector) -> ToolbarCommand {
        return [this, selector](QObject *sender) {
            if (WindowEditor *editor = editorVC())
                editor->textViewCommand(QString::fromLatin1(selector), sender);
        };
    };
    // Commands for the editor as a whole, sent through forwardEditorCommand. With withSender false
    // the editor receives null instead of the button or menu item.
    const auto edit = [this](const char *selector, bool withSender = true) -> ToolbarCommand {
        return [this, selector, withSender](QObject *sender) { forwardEditorCommand(selector, withSender ? sender : nullptr); };
    };
    // Commands that are methods of this controller, called through a member pointer. Each such
    // method must take a single QObject pointer, even if it ignores it.
    const auto own = [this](void (QMRBaseWindowController::*member)(QObject *), bool withSender = true) -> ToolbarCommand {
        return [this, member, withSender](QObject *sender) { (this->*member)(withSender ? sender : nullptr); };
    };
    switch (tag) {
    case 2057:
        return [this](QObject *sender) {
            if (!m_editorWrapViewVC)
                return;
            // One tag serves both directions: segment 0 goes back and any other segment goes
            // forward. A sender without a "selectedSegment" property also reads as 0 and goes
            // back.
            const int segment = sender ? sender->property("selectedSegment").toInt() : 0;
            if (!sender || segment == 0)
                m_editorWrapViewVC->historyNavigatorPrevAction(sender);
            else
                m_editorWrapViewVC->historyNavigatorNextAction(sender);
        };
    case 2060: return own(&QMRBaseWindowController::newDocument);
    case 2061: return own(&QMRBaseWindowController::toggleShowPaneThreePane, false);
    // Tags 11001 to 11006 must stay in the order of the heading levels, because
    // fetchHeader1and6MenuItemArr computes them as 11000 plus the level.
    case 11001: return text("convertToH1:");
    case 11002: return text("convertToH2:");
    case 11003: return text("convertToH3:");
    case 11004: return text("convertToH4:");
    case 11005: return text("convertToH5:");
    case 11006: return text("convertToH6:");
    case 11007: return text("convertToParagraph:");
    case 11008: return text("toggleStrong:");
    case 11009: return text("toggleEmphasis:");
    case 11010: return text("toggleUnderline:");
    case 11011: return text("toggleStrikethrough:");
    case 11012: return text("toggleLink:");
    case 11013: return text("toggleImage:");
    case 11014: return edit("showTableEditVCAction:");
    case 11015: return text("insertHR:");
    case 11016: return edit("insertPhotoOrFilesAction:");
    case 11017: return edit("imagesCombineAction:");
    case 11018: return text("toggleInlineCode:");
    case 11019: return text("toggleBlockCode:");
    case 11020: return text("toggleComment:");
    case 11022: return text("toggleUnorderedList:");
    case 11023: return text("toggleOrderedList:");
    case 11024: return text("toggleTaskList:");
    case 11025: return text("toggleBlockquote:");
    case 11026: return text("indent:");
    case 11027: return text("unindent:");
    case 11028: return text("insertCurrentDate:");
    case 11029: return text("insertCurrentDateTime:");
    case 11030: return text("insertNewParagraph:");
    case 11031: return own(&QMRBaseWindowController::toggleEditorOnlyORPreviewOnlyMode);
    case 11032: return own(&QMRBaseWindowController::toggleEditorAndPreviewViewMode);
    case 11033: return own(&QMRBaseWindowController::toggleShowOrHideOutlineView);
    case 11034: return own(&QMRBaseWindowController::copyHtml);
    case 11040: return edit("copyAsRichText:");
    case 11041: return edit("saveToImageAction:");
    case 11042: return edit("saveToPDFAction:");
    case 11043: return edit("saveToHTMLAction:");
    case 11044: return edit("saveToRTFAction:");
    case 11051: return text("toggleInlineMath:");
    case 11052: return text("toggleBlockMath:");
    case 12001: return own(&QMRBaseWindowController::toggleShowPaneEditorOnly);
    case 12002: return own(&QMRBaseWindowController::toggleShowPaneTwoPane);
    case 12003: return own(&QMRBaseWindowController::toggleShowPaneThreePane);
    case 12005: return own(&QMRBaseWindowController::exportAsDocx);
    case 12006: return own(&QMRBaseWindowController::exportToEpub);
    case 12008:
        // The application services are fetched when the command runs. Without them the command
        // does nothing, though the tag still counts as handled.
        return [](QObject *sender) {
            if (WindowAppServices *app = WindowServices::shared().appServices())
                app->showImagesUploadPanel(sender);
        };
    case 12010: return own(&QMRBaseWindowController::remoteImagesDownloadAction);
    case 12012: return edit("saveToTextbundleAction:", false);
    case 12015: return own(&QMRBaseWindowController::toggleFocusModeAction, false);
    case 12018: return text("insertCurrentTime:");
    case 12020:
        return [](QObject *) {
            if (WindowAppServices *app = WindowServices::shared().appServices())
                app->searchExternalModeWithFolderURL(QUrl());
        };
    // Commands of the main menu and the toolbar beyond the pop-up menus.
    case 2041:
    case 3001: return edit("generateGithubStyleTOC:");
    case 3010: return text("insertCommentReadMore:");
    case 5009: return own(&QMRBaseWindowController::uploadLocalImagesToRemote);
    // An empty callable converts to false. That is how doHandleToolbarCMDWithSender and
    // canHandleToolbarCMDTag recognise an unknown tag.
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

QAction *QMRBaseWindowController::makeMenuItem(QObject *parent, const QString &title, int tag,
                                               const QString &imageName, std::function<void(QObject *)> action)
{
    // The visible text is translated while the object name keeps the untranslated title, so an
    // item can be found by name in any language. The parent owns the item, but the caller still
    // has to add it to a menu.
    auto *item = new QAction(localizedString(title), parent);
    item->setObjectName(title);
    // Tag 0 is not stored. Such an item reads as untagged, so menuWillShow lends it no shortcut.
    if (tag)
        item->setProperty("tag", tag);
    if (!imageName.isEmpty()) {
        QMRToolbarItemData image(imageName, 0, imageName, QString(), QString(), title, title, false);
        item->setIcon(image.image());
    }
    // With this context a shortcut works only while a widget holding the item has the focus, so a
    // key lent to a pop-up item does not compete with the same key in the main menu.
    item->setShortcutContext(Qt::WidgetShortcut);
    // Items with their own action carry their tag as data for it, not as a command tag.
    item->setProperty("qmrOwnAction", bool(action));
    // The default is filled in only after "qmrOwnAction" has been recorded. Done earlier, every
    // item would be marked as having an action of its own.
    if (!action)
        action = [this](QObject *sender) { textFormatterAction(sender); };
    // The controller is the context object, so the connection ends when the controller is
    // destroyed. The item passes itself as sender, which is how its tag reaches the command.
    connect(item, &QAction::triggered, this, [item, action] { action(item); });
    return item;
}

// Creates the common frame of the pop-up menus. The title is kept exactly as passed because
// menuWillShow compares it to recognise the preview menu.
QMenu *QMRBaseWindowController::makeMenu(const QString &title, const ToolbarItem &data, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setTitle(title);
    menu->setObjectName(title);
    // The icon item: empty title, no action.
    auto *iconItem = menu->addAction(QString());
    iconItem->setIcon(data && data->identifier() == QLatin1String("PreviewMenu") ? data->image()
                                                                                : toolbarIconWithItemData(data));
    // The icon item is hidden but remains the first entry of actions(). Loops over the menu meet
    // it too and pass over it because its tag is 0.
    iconItem->setVisible(false);
    // Showing and hiding belong together: menuWillShow lends the shortcuts and menuDidClose takes
    // them back. Submenus added with addMenu have no such connections, so both handlers also walk
    // the submenu items.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillShow(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
    return menu;
}

// Returns a button without a parent, which the caller has to place in a toolbar or otherwise own.
// The data must not be null here.
QToolButton *QMRBaseWindowController::makePopupButton(const ToolbarItem &data, QMenu *menu)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(40, 26);
    button->setIcon(toolbarIconWithItemData(data));
    button->setToolTip(data->labelTip);
    button->setAccessibleName(data->labelTip);
    button->setPopupMode(QToolButton::InstantPopup);
    // QToolButton::setMenu does not take ownership, so the menu is made a child of the button and
    // is deleted with it. The window flags are passed on because setParent without them would turn
    // the pop-up into an embedded child widget.
    menu->setParent(button, menu->windowFlags());
    button->setMenu(menu);
    return button;
}

// Shared by the "Images" submenu of the text formatter and the separate insert-image button. Each
// call creates new items, so the two menus never share an action or its shortcut.
QList<QAction *> QMRBaseWindowController::fetchImagesMenuItemArr(QObject *parent)
{
    return {makeMenuItem(parent, QStringLiteral("Insert Image Syntax"), 11013, QStringLiteral("toolbar_image")),
            makeMenuItem(parent, QStringLiteral("Insert Image File..."), 11016, QStringLiteral("toolbar_image-syntax")),
            makeMenuItem(parent, QStringLiteral("Mutil Images to One Image..."), 11017,
                         QStringLiteral("toolbar_mutil.images"))};
}

QList<QAction *> QMRBaseWindowController::fetchHeader1and6MenuItemArr(QObject *parent)
{
    QList<QAction *> items;
    // Level 3, for instance, gives "Heading 3", tag 11003 and the image "toolbar_head3"; the
    // dispatch turns 11003 into "convertToH3:".
    for (int level = 1; level <= 6; ++level)
        items.append(makeMenuItem(parent, QStringLiteral("Heading %1").arg(level), 11000 + level,
                                  QStringLiteral("toolbar_head%1").arg(level)));
    items.append(makeMenuItem(parent, QStringLiteral("Paragraph"), 11007, QStringLiteral("toolbar_paragraph")));
    return items;
}

QToolButton *QMRBaseWindowController::buildTextFormatterMenuWithData(const ToolbarItem &data)
{
    // The menu starts without a parent and is handed to the button in makePopupButton at the end.
    // Until then nothing owns it.
    QMenu *menu = makeMenu(QStringLiteral("text formatter"), data, nullptr);
    // Titles and image names are read as Latin-1, so they have to stay plain ASCII keys;
    // makeMenuItem translates the title.
    auto add = [&](const char *title, int tag, const char *image) {
        menu->addAction(makeMenuItem(menu, QString::fromLatin1(title), tag, QString::fromLatin1(image)));
    };
    add("Bold", 11008, "toolbar_bold");
    add("Italic", 11009, "toolbar_italic");
    add("Underline", 11010, "toolbar_underline");
    add("Strikethrough", 11011, "toolbar_strikethrough");
    add("Link", 11012, "toolbar_link");
    // A submenu is represented in its parent by a separate action, so the object name is set on
    // both the menu and that action. The items inside belong to the submenu.
    QMenu *images = menu->addMenu(localizedString("Images"));
    images->setObjectName(QStringLiteral("Images"));
    images->menuAction()->setObjectName(QStringLiteral("Images"));
    images->addActions(fetchImagesMenuItemArr(images));
    add("Table", 11014, "toolbar_table");
    menu->addSeparator();
    add("Unordered List", 11022, "toolbar_unorderlist");
    add("Ordered List", 11023, "toolbar_orderlist");
    add("Task List", 11024, "toolbar_tasklist");
    menu->addSeparator();
    add("Block Quote", 11025, "toolbar_blockquote");
    add("Inline Code", 11018, "toolbar_code");
    add("Block Code", 11019, "toolbar_blockcode");
    add("Inline Math", 11051, "toolbar_inlinemath");
    add("Block Math", 11052, "toolbar_blockmath");
    menu->addSeparator();
    menu->addActions(fetchHeader1and6MenuItemArr(menu));
    add("Horizontal Rule", 11015, "toolbar_hr");
    return makePopupButton(data, menu);
}

QToolButton *QMRBaseWindowController::buildHeader1and6MenuWithData(const ToolbarItem &data)
{
    QMenu *menu = makeMenu(data->label, data, nullptr);
    menu->addActions(fetchHeader1and6MenuItemArr(menu));
    return makePopupButton(data, menu);
}

QToolButton *QMRBaseWindowController::buildDateTimeMenuWithData(const ToolbarItem &data)
{
    // These three entries need no handlers: their tags 11028, 11029 and 12018 go through
    // textFormatterAction to the text view commands.
    QMenu *menu = makeMenu(data->label, data, nullptr);
    menu->addAction(makeMenuItem(menu, QStringLiteral("Insert Current Date"), 11028, QStringLiteral("toolbar_calendar")));
    menu->addAction(
        makeMenuItem(menu, QStringLiteral("Insert Current Date Time"), 11029, QStringLiteral("toolbar_datetime")));
    menu->addAction(makeMenuItem(menu, QStringLiteral("Insert Current Time"), 12018, QStringLiteral("toolbar_time")));
    return makePopupButton(data, menu);
}

QToolButton *QMRBaseWindowController::buildInsertImageMenuWithData(const ToolbarItem &data)
{
    QMenu *menu = makeMenu(QStringLiteral("Insert Image"), data, nullptr);
    menu->addActions(fetchImagesMenuItemArr(menu));
    return makePopupButton(data, menu);
}

QToolButton *QMRBaseWindowController::buildPreviewMenuWithData(const ToolbarItem &data)
{
    // The identifier, not the translated label, becomes the title. menuWillShow looks for
    // "PreviewMenu" there, and with a translated title the check marks would no longer be
    // refreshed.
    QMenu *menu = makeMenu(data->identifier(), data, nullptr);
    // The first three items have their own actions but keep real command tags, so menuWillShow can
    // still look up the main menu's shortcuts for them.
    menu->addAction(makeMenuItem(menu, QStringLiteral("Toggle Preview / Editor"), 11031,
                                 QStringLiteral("toolbar_preview"),
                                 [this](QObject *s) { toggleEditorOnlyORPreviewOnlyMode(s); }));
    menu->addAction(makeMenuItem(menu, QStringLiteral("Toggle Editor and Prview"), 11032,
                                 QStringLiteral("toolbar_preview-editor"),
                                 [this](QObject *s) { toggleEditorAndPreviewViewMode(s); }));
    menu->addAction(makeMenuItem(menu, QStringLiteral("Toggle Focus Mode"), 12015, QStringLiteral("toolbar_focus"),
                                 [this](QObject *s) { toggleFocusModeAction(s); }));
    menu->addSeparator();
    // The outline tags are not the stored modes throughout: tags 1 and 2 stand for modes 1 and 2,
    // but tag 3 stands for mode 0, since a tag of 0 would mean "no tag". menuWillShow uses the
    // same mapping for the check marks.
    menu->addAction(makeMenuItem(menu, QStringLiteral("Outline View on Left"), 1,
                                 QStringLiteral("toolbar_outline_left"),
                                 [this](QObject *) { setupOutlineViewByDisplayMode(1); }));
    menu->addAction(makeMenuItem(menu, QStringLiteral("Outline View on Right"), 2,
                                 QStringLiteral("toolbar_outline_right"),
                                 [this](QObject *) { setupOutlineViewByDisplayMode(2); }));
    menu->addAction(makeMenuItem(menu, QStringLiteral("Outline View Overlay"), 3,
                                 QStringLiteral("toolbar_outline_overlay"),
                                 [this](QObject *) { setupOutlineViewByDisplayMode(0); }));
    menu->addSeparator();
    const char *imageModes[] = {"Show Image in Editor", "Show Thumbnail in Editor", "Show Image Overlay in Editor",
                                "Hide all Image in Editor"};
    // The tags run from 10 to 13 for the image modes 0 to 3. The third entry gets tag 12, and
    // setupEditorImageDisplayTypeAction subtracts 10 and stores 2. The order of the titles
    // therefore fixes the stored values.
    for (int i = 0; i < 4; ++i)
        menu->addAction(makeMenuItem(menu, QString::fromLatin1(imageModes[i]), 10 + i, QString(),
                                     [this](QObject *s) { setupEditorImageDisplayTypeAction(s); }));
    menu->addSeparator();
    // This item has no tag, so the tag loop below does not reach it and it is made checkable by
    // hand. The setting says "hide" while the item says "show", hence the negation.
    QAction *linkItem = makeMenuItem(menu, QStringLiteral("ShowOpenButtonWhenCusorOver"), 0, QString(),
                                     [this](QObject *s) { setupEditorLinkOverIsShowOpenButtonAction(s); });
    linkItem->setCheckable(true);
    linkItem->setChecked(!m_prfs.isEditorLinkOverHideOpenBtn());
    menu->addAction(linkItem);
    m_itemShowOpenButtonMouseOver = linkItem;
    // Only the outline tags 1 to 3 and the image tags 10 to 13 fall into this range. Command tags
    // such as 11031, the separators and the hidden icon item stay uncheckable. The loop has to run
    // after the items are added.
    for (QAction *item : menu->actions())
        if (senderTag(item) >= 1 && senderTag(item) <= 19)
            item->setCheckable(true);
    m_center.post(kQMRShortcutSettingDidChangedNotification, nullptr);
    return makePopupButton(data, menu);
}

QToolButton *QMRBaseWindowController::buildShareMenuWithData(const ToolbarItem &data)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(40, 26);
    button->setIcon(toolbarIconWithItemData(data));
    button->setToolTip(data->labelTip);
    button->setPopupMode(QToolButton::InstantPopup);
    // The button must be stored before updateShareMenuWithData is called, because that method
    // fills the stored button and returns at once if there is none.
    m_toolbarShareMenuBtn = button;
    updateShareMenuWithData(data);
    return button;
}

// Builds a whole new share menu instead of editing the old one. It serves both the first build and
// each later change of the publishing services.
void QMRBaseWindowController::updateShareMenuWithData(const ToolbarItem &data)
{
    if (!m_toolbarShareMenuBtn || !data)
        return;
    QMenu *old = m_toolbarShareMenuBtn->menu();
    QMenu *menu = makeMenu(data->label, data, m_toolbarShareMenuBtn);
    addPublishMenuItems(menu);
    // The new menu is attached before the old one goes, so the button always has a valid menu. The
    // old one is deleted only from the event loop, since it may still be open or delivering a
    // signal.
    m_toolbarShareMenuBtn->setMenu(menu);
    if (old)
        old->deleteLater();
}

// Adds the publish items supplied by the application. Items without a tag are added as they come,
// with only their shortcut context changed.
void QMRBaseWindowController::addPublishMenuItems(QMenu *menu)
{
    WindowAppServices *app = WindowServices::shared().appServices();
    if (!app || !menu)
        return;
    for (QAction *item : app->fetchPublishMenuItemArr(menu)) {
        item->setShortcutContext(Qt::WidgetShortcut);
        // Items that carry a command tag run through this window's dispatch; those it has no
        // command for (Export as Markdown outside the library) stay disabled.
        if (item->property("tag").isValid() && !item->isSeparator()) {
            // The enabled state is settled once, when the menu is built. An item whose tag
            // property is present but 0 is disabled as well, since 0 has no command.
            item->setEnabled(canHandleToolbarCMDTag(senderTag(item)));
            connect(item, &QAction::triggered, this, [this, item] { textFormatterAction(item); });
        }
        menu->addAction(item);
    }
}

void QMRBaseWindowController::thePublishingManagerServicesDidChanged(const Notification &notification)
{
    const void *manager = WindowServices::shared().publishingServiceManager();
    // The null check comes first for a reason: with no manager, a notification without a sender
    // would otherwise compare equal and rebuild the menu.
    if (!manager || notification.sender != manager)
        return;
    // The toolbar may have no "Share" item; then there is nothing to rebuild.
    if (ToolbarItem data = toolbarItemDataByIdentifier(QStringLiteral("Share")))
        updateShareMenuWithData(data);
}

// Clears the shortcuts of the menu and of one level of submenus, the same depth to which
// menuWillShow lends them. Deeper nesting would need both methods changed together.
void QMRBaseWindowController::cleanShortcutByMenu(QMenu *menu)
{
    if (!menu)
        return;
    for (QAction *item : menu->actions()) {
        item->setShortcut(QKeySequence());
        if (QMenu *sub = item->menu())
            for (QAction *subItem : sub->actions())
                subItem->setShortcut(QKeySequence());
    }
}

void QMRBaseWindowController::menuWillShow(QMenu *menu)
{
    // The menu is about to be shown (Qt tells only then): lend it the shortcuts of the main menu
    // for its items' tags. They work only while the menu has the focus, so they never clash with
    // the main menu's own.
    cleanShortcutByMenu(menu);
    // The table is read anew at each opening, so a changed shortcut configuration shows the next
    // time. Clearing first matters for tags that have since left the table: they would otherwise
    // keep their old key.
    const QMap<int, QString> table = QMRData::applicationShortcutDicDataWithConfig(m_prfs.useShortcutConfig());
    auto lend = [&table](QAction *item) {
        const int tag = senderTag(item);
        // Tag 0 is skipped, which covers separators, the hidden icon item and the actions that
        // stand for submenus.
        if (tag && table.contains(tag)) {
            item->setShortcutContext(Qt::WidgetShortcut);
            item->setShortcut(ShortcutString::parse(table.value(tag)).keySequence());
        }
    };
    for (QAction *item : menu->actions()) {
        lend(item);
        if (QMenu *sub = item->menu())
            for (QAction *subItem : sub->actions())
                lend(subItem);
    }
    // Check marks are set from the settings at each opening. A checkable action flips its own mark
    // when clicked, so without this the old and the new choice could both appear checked.
    if (menu->title() == QLatin1String("PreviewMenu")) {
        const int outline = fetchOutlineDisplayType();
        const qint64 images = m_prfs.editorImagesDisplayType();
        for (QAction *item : menu->actions()) {
            const int tag = senderTag(item);
            // Outline mode 0 checks tag 3, while modes 1 and 2 check the tag of the same number,
            // so at most one of the three is marked.
            if (tag >= 1 && tag <= 9)
                item->setChecked((tag == 1 && outline == 1) || (tag == 2 && outline == 2) || (tag == 3 && outline == 0));
            else if (tag >= 10 && tag <= 19)
                item->setChecked(tag == images + 10);
        }
    }
}

void QMRBaseWindowController::menuDidClose(QMenu *menu)
{
    // The keys were lent for the time the menu is open. They are removed before the notification
    // goes out, so its receivers see the menu without shortcuts.
    cleanShortcutByMenu(menu);
    m_center.post(kQMRShortcutSettingDidChangedNotification, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Forwarding actions

void QMRBaseWindowController::forwardEditorCommand(const char *selector, QObject *sender)
{
    // The editor is looked up for each call, and without one the command is dropped silently. The
    // forwarding methods below rely on this and do no check of their own.
    if (WindowEditor *editor = editorVC())
        editor->editorCommand(QString::fromLatin1(selector), sender);
}

void QMRBaseWindowController::toggleEditorAndPreviewViewMode(QObject *)
{
    if (WindowEditor *editor = editorVC())
        editor->toggleEditorAndPreviewViewMode();
}

void QMRBaseWindowController::toggleEditorOnlyORPreviewOnlyMode(QObject *)
{
    if (WindowEditor *editor = editorVC())
        editor->toggleEditorOnlyORPreviewOnlyMode();
}

// This and the next two methods set a fixed view mode, so calling them twice changes nothing more,
// unlike the toggles above.
void QMRBaseWindowController::showEditorOnlyViewMode(QObject *)
{
    if (WindowEditor *editor = editorVC())
        editor->setupEditorOnlyViewMode();
}

void QMRBaseWindowController::showPreviewOnlyViewMode(QObject *)
{
    if (WindowEditor *editor = editorVC())
        editor->setupPreviewOnlyViewMode();
}

void QMRBaseWindowController::showEditorAndPreviewViewMode(QObject *)
{
    if (WindowEditor *editor = editorVC())
        editor->setupEditorAndPreviewViewMode();
}

void QMRBaseWindowController::toggleShowOrHideOutlineView(QObject *sender)
{
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->showOrHideDocOutlineView(sender);
}

// Library windows and windows for external documents keep separate outline settings.
// updateOutlineDisplayType must choose by the same test, or a value would be read from one setting
// and written to the other.
int QMRBaseWindowController::fetchOutlineDisplayType() const
{
    return int(isLibraryMode() ? m_prfs.documentOutlineDisplayType() : m_prfs.documentExternalOutlineDisplayType());
}

void QMRBaseWindowController::updateOutlineDisplayType(int type)
{
    if (isLibraryMode())
        m_prfs.setDocumentOutlineDisplayType(type);
    else
        m_prfs.setDocumentExternalOutlineDisplayType(type);
}

// Choosing another mode only stores it; choosing the current mode again shows or hides the
// outline. With mode 1 stored, choosing 2 writes 2 and returns, while choosing 1 toggles the view.
void QMRBaseWindowController::setupOutlineViewByDisplayMode(int mode)
{
    if (fetchOutlineDisplayType() != mode) {
        updateOutlineDisplayType(mode);
        return;
    }
    if (m_editorWrapViewVC)
        m_editorWrapViewVC->showOrHideDocOutlineView(nullptr);
}

void QMRBaseWindowController::printDocumentAction(QObject *sender)
{
    // Printing sends the same editor command as the PDF export under tag 11042.
    forwardEditorCommand("saveToPDFAction:", sender);
}

void QMRBaseWindowController::copyHtml(QObject *sender)
{
    forwardEditorCommand("copyHTMLAction:", sender);
}

void QMRBaseWindowController::showOrHideTableEditAction(QObject *sender)
{
    forwardEditorCommand("showTableEditVCAction:", sender);
}

void QMRBaseWindowController::biggerEditorFontSize(QObject *sender)
{
    forwardEditorCommand("biggerEditorFontSize:", sender);
}

void QMRBaseWindowController::resetEditorFontSize(QObject *sender)
{
    forwardEditorCommand("resetEditorFontSize:", sender);
}

void QMRBaseWindowController::smallerEditorFontSize(QObject *sender)
{
    forwardEditorCommand("smallerEditorFontSize:", sender);
}

void QMRBaseWindowController::setupEditorImageDisplayTypeAction(QObject *sender)
{
    // Expects a sender with a tag from 10 to 13, as buildPreviewMenuWithData creates them; 11 is
    // stored as 1.
    m_prfs.setEditorImagesDisplayType(senderTag(sender) - 10);
}

void QMRBaseWindowController::setupEditorLinkOverIsShowOpenButtonAction(QObject *sender)
{
    m_prfs.setIsEditorLinkOverHideOpenBtn(!m_prfs.isEditorLinkOverHideOpenBtn());
    // The click has already flipped the item's mark, so it is set again from the stored value.
    // Item and setting then agree, even when the sender's mark was out of date.
    if (auto *item = qobject_cast<QAction *>(sender))
        item->setChecked(!m_prfs.isEditorLinkOverHideOpenBtn());
}
