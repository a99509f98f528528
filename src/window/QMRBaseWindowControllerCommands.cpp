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

int QMRBaseWindowController::senderTag(const QObject *sender)
{
    return sender ? sender->property("tag").toInt() : 0;
}

void QMRBaseWindowController::textFormatterAction(QObject *sender)
{
    doHandleToolbarCMDWithSender(sender, senderTag(sender));
}

void QMRBaseWindowController::toolbarButtonNeedClickNotification(const Notification &notification)
{
    if (notification.sender != static_cast<const void *>(m_window.data()))
        return;
    doHandleToolbarCMDWithSender(nullptr, notification.userInfo.value(QStringLiteral("tag")).toInt());
}

void QMRBaseWindowController::doHandleToolbarCMDWithSender(QObject *sender, int tag)
{
    WindowEditor *editor = editorVC();
    auto text = [&](const char *selector) {
        if (editor)
            editor->textViewCommand(QString::fromLatin1(selector), sender);
    };
    auto edit = [&](const char *selector, QObject *with) { forwardEditorCommand(selector, with); };
    WindowAppServices *app = WindowServices::shared().appServices();
    switch (tag) {
    case 2057: {
        if (!m_editorWrapViewVC)
            return;
        const int segment = sender ? sender->property("selectedSegment").toInt() : 0;
        if (!sender || segment == 0)
            m_editorWrapViewVC->historyNavigatorPrevAction(sender);
        else
            m_editorWrapViewVC->historyNavigatorNextAction(sender);
        return;
    }
    case 2060: newDocument(sender); return;
    case 2061: toggleShowPaneThreePane(nullptr); return;
    case 11001: text("convertToH1:"); return;
    case 11002: text("convertToH2:"); return;
    case 11003: text("convertToH3:"); return;
    case 11004: text("convertToH4:"); return;
    case 11005: text("convertToH5:"); return;
    case 11006: text("convertToH6:"); return;
    case 11007: text("convertToParagraph:"); return;
    case 11008: text("toggleStrong:"); return;
    case 11009: text("toggleEmphasis:"); return;
    case 11010: text("toggleUnderline:"); return;
    case 11011: text("toggleStrikethrough:"); return;
    case 11012: text("toggleLink:"); return;
    case 11013: text("toggleImage:"); return;
    case 11014: edit("showTableEditVCAction:", sender); return;
    case 11015: text("insertHR:"); return;
    case 11016: edit("insertPhotoOrFilesAction:", sender); return;
    case 11017: edit("imagesCombineAction:", sender); return;
    case 11018: text("toggleInlineCode:"); return;
    case 11019: text("toggleBlockCode:"); return;
    case 11020: text("toggleComment:"); return;
    case 11022: text("toggleUnorderedList:"); return;
    case 11023: text("toggleOrderedList:"); return;
    case 11024: text("toggleTaskList:"); return;
    case 11025: text("toggleBlockquote:"); return;
    case 11026: text("indent:"); return;
    case 11027: text("unindent:"); return;
    case 11028: text("insertCurrentDate:"); return;
    case 11029: text("insertCurrentDateTime:"); return;
    case 11031: toggleEditorOnlyORPreviewOnlyMode(sender); return;
    case 11032: toggleEditorAndPreviewViewMode(sender); return;
    case 11033: toggleShowOrHideOutlineView(sender); return;
    case 11034: copyHtml(sender); return;
    case 11040: edit("copyAsRichText:", sender); return;
    case 11041: edit("saveToImageAction:", sender); return;
    case 11042: edit("saveToPDFAction:", sender); return;
    case 11043: edit("saveToHTMLAction:", sender); return;
    case 11044: edit("saveToRTFAction:", sender); return;
    case 11051: text("toggleInlineMath:"); return;
    case 11052: text("toggleBlockMath:"); return;
    case 12001: toggleShowPaneEditorOnly(sender); return;
    case 12002: toggleShowPaneTwoPane(sender); return;
    case 12003: toggleShowPaneThreePane(sender); return;
    case 12005: exportAsDocx(sender); return;
    case 12006: exportToEpub(sender); return;
    case 12008:
        if (app)
            app->showImagesUploadPanel(sender);
        return;
    case 12010: remoteImagesDownloadAction(sender); return;
    case 12012: edit("saveToTextbundleAction:", nullptr); return;
    case 12015: toggleFocusModeAction(nullptr); return;
    case 12018: text("insertCurrentTime:"); return;
    case 12020:
        if (app)
            app->searchExternalModeWithFolderURL(QUrl());
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

QAction *QMRBaseWindowController::makeMenuItem(QObject *parent, const QString &title, int tag,
                                               const QString &imageName, std::function<void(QObject *)> action)
{
    auto *item = new QAction(localizedString(title), parent);
    item->setObjectName(title);
    if (tag)
        item->setProperty("tag", tag);
    if (!imageName.isEmpty()) {
        QMRToolbarItemData image(imageName, 0, imageName, QString(), QString(), title, title, false);
        item->setIcon(image.image());
    }
    item->setShortcutContext(Qt::WidgetShortcut);
    if (!action)
        action = [this](QObject *sender) { textFormatterAction(sender); };
    connect(item, &QAction::triggered, this, [item, action] { action(item); });
    return item;
}

QMenu *QMRBaseWindowController::makeMenu(const QString &title, const ToolbarItem &data, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setTitle(title);
    menu->setObjectName(title);
    // The icon item: empty title, no action.
    auto *iconItem = menu->addAction(QString());
    iconItem->setIcon(data && data->identifier() == QLatin1String("PreviewMenu") ? data->image()
                                                                                : toolbarIconWithItemData(data));
    iconItem->setVisible(false);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillShow(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
    return menu;
}

QToolButton *QMRBaseWindowController::makePopupButton(const ToolbarItem &data, QMenu *menu)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(40, 26);
    button->setIcon(toolbarIconWithItemData(data));
    button->setToolTip(data->labelTip);
    button->setAccessibleName(data->labelTip);
    button->setPopupMode(QToolButton::InstantPopup);
    menu->setParent(button, menu->windowFlags());
    button->setMenu(menu);
    return button;
}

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
    for (int level = 1; level <= 6; ++level)
        items.append(makeMenuItem(parent, QStringLiteral("Heading %1").arg(level), 11000 + level,
                                  QStringLiteral("toolbar_head%1").arg(level)));
    items.append(makeMenuItem(parent, QStringLiteral("Paragraph"), 11007, QStringLiteral("toolbar_paragraph")));
    return items;
}

QToolButton *QMRBaseWindowController::buildTextFormatterMenuWithData(const ToolbarItem &data)
{
    QMenu *menu = makeMenu(QStringLiteral("text formatter"), data, nullptr);
    auto add = [&](const char *title, int tag, const char *image) {
        menu->addAction(makeMenuItem(menu, QString::fromLatin1(title), tag, QString::fromLatin1(image)));
    };
    add("Bold", 11008, "toolbar_bold");
    add("Italic", 11009, "toolbar_italic");
    add("Underline", 11010, "toolbar_underline");
    add("Strikethrough", 11011, "toolbar_strikethrough");
    add("Link", 11012, "toolbar_link");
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
    QMenu *menu = makeMenu(data->identifier(), data, nullptr);
    menu->addAction(makeMenuItem(menu, QStringLiteral("Toggle Preview / Editor"), 11031,
                                 QStringLiteral("toolbar_preview"),
                                 [this](QObject *s) { toggleEditorOnlyORPreviewOnlyMode(s); }));
    menu->addAction(makeMenuItem(menu, QStringLiteral("Toggle Editor and Prview"), 11032,
                                 QStringLiteral("toolbar_preview-editor"),
                                 [this](QObject *s) { toggleEditorAndPreviewViewMode(s); }));
    menu->addAction(makeMenuItem(menu, QStringLiteral("Toggle Focus Mode"), 12015, QStringLiteral("toolbar_focus"),
                                 [this](QObject *s) { toggleFocusModeAction(s); }));
    menu->addSeparator();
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
    for (int i = 0; i < 4; ++i)
        menu->addAction(makeMenuItem(menu, QString::fromLatin1(imageModes[i]), 10 + i, QString(),
                                     [this](QObject *s) { setupEditorImageDisplayTypeAction(s); }));
    menu->addSeparator();
    QAction *linkItem = makeMenuItem(menu, QStringLiteral("ShowOpenButtonWhenCusorOver"), 0, QString(),
                                     [this](QObject *s) { setupEditorLinkOverIsShowOpenButtonAction(s); });
    linkItem->setCheckable(true);
    linkItem->setChecked(!m_prfs.isEditorLinkOverHideOpenBtn());
    menu->addAction(linkItem);
    m_itemShowOpenButtonMouseOver = linkItem;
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
    m_toolbarShareMenuBtn = button;
    updateShareMenuWithData(data);
    return button;
}

void QMRBaseWindowController::updateShareMenuWithData(const ToolbarItem &data)
{
    if (!m_toolbarShareMenuBtn || !data)
        return;
    QMenu *old = m_toolbarShareMenuBtn->menu();
    QMenu *menu = makeMenu(data->label, data, m_toolbarShareMenuBtn);
    if (WindowAppServices *app = WindowServices::shared().appServices()) {
        for (QAction *item : app->fetchPublishMenuItemArr(menu)) {
            item->setShortcutContext(Qt::WidgetShortcut);
            // Items that carry a command tag run through this window's dispatch.
            if (item->property("tag").isValid() && !item->isSeparator())
                connect(item, &QAction::triggered, this, [this, item] { textFormatterAction(item); });
            menu->addAction(item);
        }
    }
    m_toolbarShareMenuBtn->setMenu(menu);
    if (old)
        old->deleteLater();
}

void QMRBaseWindowController::thePublishingManagerServicesDidChanged(const Notification &notification)
{
    const void *manager = WindowServices::shared().publishingServiceManager();
    if (!manager || notification.sender != manager)
        return;
    if (ToolbarItem data = toolbarItemDataByIdentifier(QStringLiteral("Share")))
        updateShareMenuWithData(data);
}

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
    const QMap<int, QString> table = QMRData::applicationShortcutDicDataWithConfig(m_prfs.useShortcutConfig());
    auto lend = [&table](QAction *item) {
        const int tag = senderTag(item);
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
    if (menu->title() == QLatin1String("PreviewMenu")) {
        const int outline = fetchOutlineDisplayType();
        const qint64 images = m_prfs.editorImagesDisplayType();
        for (QAction *item : menu->actions()) {
            const int tag = senderTag(item);
            if (tag >= 1 && tag <= 9)
                item->setChecked((tag == 1 && outline == 1) || (tag == 2 && outline == 2) || (tag == 3 && outline == 0));
            else if (tag >= 10 && tag <= 19)
                item->setChecked(tag == images + 10);
        }
    }
}

void QMRBaseWindowController::menuDidClose(QMenu *menu)
{
    cleanShortcutByMenu(menu);
    m_center.post(kQMRShortcutSettingDidChangedNotification, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Forwarding actions

void QMRBaseWindowController::forwardEditorCommand(const char *selector, QObject *sender)
{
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
    m_prfs.setEditorImagesDisplayType(senderTag(sender) - 10);
}

void QMRBaseWindowController::setupEditorLinkOverIsShowOpenButtonAction(QObject *sender)
{
    m_prfs.setIsEditorLinkOverHideOpenBtn(!m_prfs.isEditorLinkOverHideOpenBtn());
    if (auto *item = qobject_cast<QAction *>(sender))
        item->setChecked(!m_prfs.isEditorLinkOverHideOpenBtn());
}
