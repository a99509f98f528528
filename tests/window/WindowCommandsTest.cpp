/*
 * Sends numeric command tags into a window and checks where they arrive, using test doubles that
 * record each call with its selector and sender. The tags come in directly, through posted
 * notifications, or from the actions of menus built out of toolbar item data, and they end at the
 * current tab, the tab area, the window's own hooks or the application. The menu tests also check
 * the entries' order, their check marks against the preferences, and how they react to opening,
 * closing and service changes. Tests add a tab before sending a command that a tab must answer.
 */
#include "common/TestSupport.h"
#include "foundation/data/QMRData.h"
#include "window/WindowTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velto::test;

namespace {

class WindowCommandsTest : public ::testing::Test, public WindowFixture
{
protected:
    // Reduces a menu to a list that can be compared in one step. Separators become "-" and other
    // actions give their object name, not their visible text. An action without an object name
    // shows up as an empty string, which is the first entry of the menus checked here.
    static QStringList titles(QMenu *menu)
    {
        QStringList list;
        for (QAction *a : menu->actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return list;
    }
};

TEST_F(WindowCommandsTest, EveryTagReachesItsTargetWithTheRightSender)
{
    auto w = makeWindow(true);
    auto tab = w->area.addTab();
    // A bare QObject is enough as a sender, because the tests compare just its address to see
    // whether it was passed through.
    QObject sender;
    struct TextCase
    {
        int tag;
        const char *selector;
    };
    // Each row pairs a tag with the selector the tab's text side must receive. A tag added to the
    // window's dispatch needs its own row here, as nothing derives this table from the code.
    const TextCase textCases[] = {
        {11001, "convertToH1:"}, {11002, "convertToH2:"}, {11003, "convertToH3:"}, {11004, "convertToH4:"},
        {11005, "convertToH5:"}, {11006, "convertToH6:"}, {11007, "convertToParagraph:"}, {11008, "toggleStrong:"},
        {11009, "toggleEmphasis:"}, {11010, "toggleUnderline:"}, {11011, "toggleStrikethrough:"},
        {11012, "toggleLink:"}, {11013, "toggleImage:"}, {11015, "insertHR:"}, {11018, "toggleInlineCode:"},
        {11019, "toggleBlockCode:"}, {11020, "toggleComment:"}, {11022, "toggleUnorderedList:"},
        {11023, "toggleOrderedList:"}, {11024, "toggleTaskList:"}, {11025, "toggleBlockquote:"}, {11026, "indent:"},
        {11027, "unindent:"}, {11028, "insertCurrentDate:"}, {11029, "insertCurrentDateTime:"},
        {11051, "toggleInlineMath:"}, {11052, "toggleBlockMath:"}, {12018, "insertCurrentTime:"},
        {11030, "insertNewParagraph:"}, {3010, "insertCommentReadMore:"},
    };
    for (const TextCase &c : textCases) {
        // Clearing before each command makes the expected count exactly one, so a tag that fires
        // twice or not at all is caught. The assertion on the size must come before the index
        // access.
        tab->textCalls.clear();
        w->doHandleToolbarCMDWithSender(&sender, c.tag);
        ASSERT_EQ(tab->textCalls.size(), 1) << c.tag;
        EXPECT_EQ(tab->textCalls[0].selector, QLatin1String(c.selector)) << c.tag;
        EXPECT_EQ(tab->textCalls[0].sender, &sender) << c.tag;
    }
    struct EditorCase
    {
        int tag;
        const char *selector;
        bool withSender;
    };
    // These commands go to the tab's editor and not to its text side. The last column records
    // whether the sender is passed on: 12012 arrives with a null sender. Tags 3001 and 2041 are
    // two ways to the same action.
    const EditorCase editorCases[] = {
        {11014, "showTableEditVCAction:", true}, {11016, "insertPhotoOrFilesAction:", true},
        {11017, "imagesCombineAction:", true},   {11034, "copyHTMLAction:", true},
        {11040, "copyAsRichText:", true},        {11041, "saveToImageAction:", true},
        {11042, "saveToPDFAction:", true},       {11043, "saveToHTMLAction:", true},
        {11044, "saveToRTFAction:", true},       {12012, "saveToTextbundleAction:", false},
        {3001, "generateGithubStyleTOC:", true}, {2041, "generateGithubStyleTOC:", true},
    };
    for (const EditorCase &c : editorCases) {
        tab->editorCalls.clear();
        w->doHandleToolbarCMDWithSender(&sender, c.tag);
        ASSERT_EQ(tab->editorCalls.size(), 1) << c.tag;
        EXPECT_EQ(tab->editorCalls[0].selector, QLatin1String(c.selector)) << c.tag;
        EXPECT_EQ(tab->editorCalls[0].sender, c.withSender ? &sender : nullptr) << c.tag;
    }
    // View modes, outline, window and application commands.
    w->doHandleToolbarCMDWithSender(&sender, 11031);
    w->doHandleToolbarCMDWithSender(&sender, 11032);
    EXPECT_EQ(tab->calls, QStringList({QStringLiteral("toggleEditorOnlyORPreviewOnlyMode"),
                                       QStringLiteral("toggleEditorAndPreviewViewMode")}));
    w->doHandleToolbarCMDWithSender(&sender, 11033);
    // Only the presence of the entry is checked, so other calls recorded by the area do not matter
    // here.
    EXPECT_TRUE(w->area.calls.contains(QStringLiteral("outline")));
    w->doHandleToolbarCMDWithSender(&sender, 2060);
    w->doHandleToolbarCMDWithSender(&sender, 12005);
    w->doHandleToolbarCMDWithSender(&sender, 12006);
    EXPECT_EQ(w->hookCalls, QStringList({QStringLiteral("newDocument"), QStringLiteral("exportAsDocx"),
                                         QStringLiteral("exportToEpub")}));
    // value(0) gives null for an empty list, so a missing hook call fails the comparison instead
    // of asserting inside Qt.
    EXPECT_EQ(w->hookSenders.value(0), &sender);
    w->doHandleToolbarCMDWithSender(&sender, 12008);
    w->doHandleToolbarCMDWithSender(&sender, 12020);
    EXPECT_EQ(app->calls, QStringList({QStringLiteral("upload"), QStringLiteral("searchExternal 1")}));
    // Pane commands.
    EXPECT_EQ(w->paneState(), 3);
    w->doHandleToolbarCMDWithSender(&sender, 12001);
    EXPECT_EQ(w->paneState(), 1);
    w->doHandleToolbarCMDWithSender(&sender, 12002);
    EXPECT_EQ(w->paneState(), 2);
    w->doHandleToolbarCMDWithSender(&sender, 12003);
    EXPECT_EQ(w->paneState(), 3);
    w->doHandleToolbarCMDWithSender(&sender, 2061);
    EXPECT_EQ(w->paneState(), 1);
    // The same tag switches focus mode on and off, so it is sent twice and the window ends up out
    // of focus mode again.
    w->doHandleToolbarCMDWithSender(&sender, 12015);
    EXPECT_TRUE(w->isInFocusMode());
    w->doHandleToolbarCMDWithSender(&sender, 12015);
    EXPECT_FALSE(w->isInFocusMode());

    // 101 and unknown tags do nothing and are reported as not handled; the library's own tags
    // (Document Setting, Export as Markdown) are not this window's.
    tab->textCalls.clear();
    tab->editorCalls.clear();
    tab->calls.clear();
    // The hook list is not cleared like the others; its length is remembered instead and must be
    // the same after the loop.
    const int hooks = w->hookCalls.size();
    // For every tag both functions must agree: the query says no and the dispatch returns false
    // without reaching any target.
    for (int tag : {101, 0, 11021, 12004, 12007, 99999}) {
        EXPECT_FALSE(w->canHandleToolbarCMDTag(tag)) << tag;
        EXPECT_FALSE(w->doHandleToolbarCMDWithSender(&sender, tag)) << tag;
    }
    // A known tag guards against a query that simply refuses everything, which would pass the loop
    // above.
    EXPECT_TRUE(w->canHandleToolbarCMDTag(11030));
    EXPECT_TRUE(tab->textCalls.isEmpty());
    EXPECT_TRUE(tab->editorCalls.isEmpty());
    EXPECT_TRUE(tab->calls.isEmpty());
    EXPECT_EQ(w->hookCalls.size(), hooks);
}

TEST_F(WindowCommandsTest, HistoryControlGoesBackWithoutSenderAndByItsSegment)
{
    auto w = makeWindow(true);
    // This has to run first, because it creates the group that holds the previous and next
    // buttons.
    w->setupToolbarButtons();
    w->doHandleToolbarCMDWithSender(nullptr, 2057);
    QWidget *group = w->toolbarPrevNextBtnSeg();
    ASSERT_NE(group, nullptr);
    group->findChild<QToolButton *>(QStringLiteral("ToolbarNext"))->click();
    group->findChild<QToolButton *>(QStringLiteral("ToolbarPrev"))->click();
    EXPECT_EQ(w->area.calls, QStringList({QStringLiteral("prev"), QStringLiteral("next"), QStringLiteral("prev")}));
    // The direct command passes its null sender on. Clicks on the two buttons report the group as
    // the sender, not the button that was clicked, so the area cannot tell the segment from the
    // sender.
    EXPECT_EQ(w->area.historySenders, QList<QObject *>({nullptr, group, group}));
}

TEST_F(WindowCommandsTest, ButtonNotificationIsHeardOnlyFromThisWindow)
{
    int sheets = 0;
    struct Sheet : RemoteImagesDownloadSheet
    {
        // The sheet is created by the factory and never seen by the test, so it reports through a
        // pointer to a counter that lives in the test body.
        int *count;
        explicit Sheet(int *c) : count(c) {}
        void beginForEditor(WindowEditor *, QWidget *) override { ++*count; }
    };
    WindowServices::shared().setRemoteImagesSheetFactory([&] { return std::make_unique<Sheet>(&sheets); });
    auto w = makeWindow(true);
    auto other = makeWindow(true);
    w->area.addTab();
    // Both windows share one notification center and are told apart by the sender. Only the first
    // window is given a tab here, so if it reacted to the other window's post, the counter would
    // already be 1.
    center.post(kQMRToolbarButtonNeedClickNotification, other->window(), {{QStringLiteral("tag"), 12010}});
    EXPECT_EQ(sheets, 0);
    center.post(kQMRToolbarButtonNeedClickNotification, w->window(), {{QStringLiteral("tag"), 12010}});
    EXPECT_EQ(sheets, 1);
}

TEST_F(WindowCommandsTest, MenusHoldTheirItemsInOrder)
{
    auto w = makeWindow(true);
    auto data = [&](const char *id) { return w->toolbarItemDataByIdentifier(QLatin1String(id)); };
    QMenu *formatter = w->buildTextFormatterMenuWithData(data("Syntax"))->menu();
    EXPECT_EQ(formatter->title(), QStringLiteral("text formatter"));
    // The lists are compared whole, so a moved, missing or extra entry fails. The unnamed first
    // entry shifts the rest by one: index 1 is "Bold", and other tests rely on this when they pick
    // actions by index.
    EXPECT_EQ(titles(formatter),
              QStringList({"", "Bold", "Italic", "Underline", "Strikethrough", "Link", "Images", "Table", "-",
                           "Unordered List", "Ordered List", "Task List", "-", "Block Quote", "Inline Code",
                           "Block Code", "Inline Math", "Block Math", "-", "Heading 1", "Heading 2", "Heading 3",
                           "Heading 4", "Heading 5", "Heading 6", "Paragraph", "Horizontal Rule"}));
    QMenu *images = formatter->findChild<QMenu *>(QStringLiteral("Images"));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(titles(images),
              QStringList({"Insert Image Syntax", "Insert Image File...", "Mutil Images to One Image..."}));
    QMenu *date = w->buildDateTimeMenuWithData(data("DateTime"))->menu();
    EXPECT_EQ(titles(date), QStringList({"", "Insert Current Date", "Insert Current Date Time", "Insert Current Time"}));
    QMenu *preview = w->buildPreviewMenuWithData(data("PreviewMenu"))->menu();
    EXPECT_EQ(preview->title(), QStringLiteral("PreviewMenu"));
    EXPECT_EQ(titles(preview),
              QStringList({"", "Toggle Preview / Editor", "Toggle Editor and Prview", "Toggle Focus Mode", "-",
                           "Outline View on Left", "Outline View on Right", "Outline View Overlay", "-",
                           "Show Image in Editor", "Show Thumbnail in Editor", "Show Image Overlay in Editor",
                           "Hide all Image in Editor", "-", "ShowOpenButtonWhenCusorOver"}));
    QMenu *insert = w->buildInsertImageMenuWithData(data("InsertImagesMenu"))->menu();
    EXPECT_EQ(insert->title(), QStringLiteral("Insert Image"));
    EXPECT_EQ(titles(insert).size(), 4);

    // A menu item runs its command in this window.
    auto tab = w->area.addTab();
    formatter->actions().at(1)->trigger();
    ASSERT_EQ(tab->textCalls.size(), 1);
    EXPECT_EQ(tab->textCalls[0].selector, QStringLiteral("toggleStrong:"));
    EXPECT_EQ(tab->textCalls[0].sender, formatter->actions().at(1));
}

TEST_F(WindowCommandsTest, ShortcutsAreLentOnlyWhileAMenuIsOpen)
{
    auto w = makeWindow(true);
    int shortcutPosts = 0;
    center.addObserver(kQMRShortcutSettingDidChangedNotification, nullptr, [&](const auto &) { ++shortcutPosts; });
    QToolButton *button = w->buildHeader1and6MenuWithData(w->toolbarItemDataByIdentifier(QStringLiteral("Header1_6")));
    QMenu *menu = button->menu();
    // The configured shortcuts are read to make sure that tag 11001 has one. Without an entry in
    // this table, the check for an empty shortcut before opening would prove nothing.
    const QMap<int, QString> table = QMRData::applicationShortcutDicDataWithConfig(prfs->useShortcutConfig());
    QAction *h1 = menu->actions().at(1);
    ASSERT_EQ(QMRBaseWindowController::senderTag(h1), 11001);
    ASSERT_TRUE(table.contains(11001));
    EXPECT_TRUE(h1->shortcut().isEmpty());
    menu->popup(QPoint(10, 10));
    // Showing and hiding a popup may need the event loop, so both are waited for before the
    // shortcut is read.
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    EXPECT_FALSE(h1->shortcut().isEmpty());
    // With the widget context Qt activates the shortcut only while the action's widget has focus,
    // which limits it compared with the default window-wide context.
    EXPECT_EQ(h1->shortcutContext(), Qt::WidgetShortcut);
    menu->hide();
    ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    EXPECT_TRUE(h1->shortcut().isEmpty());
    // Opening and closing the menu once must produce exactly one post, so listeners are not
    // notified for both steps.
    EXPECT_EQ(shortcutPosts, 1);
}

TEST_F(WindowCommandsTest, PreviewMenuChecksOnePlacementAndOneImageMode)
{
    auto w = makeWindow(true);
    QMenu *menu = w->buildPreviewMenuWithData(w->toolbarItemDataByIdentifier(QStringLiteral("PreviewMenu")))->menu();
    // Collects the checked actions whose tag lies in the given range. Comparing the result with a
    // one-element list proves both that the right entry is checked and that no other in its group
    // is.
    auto checked = [&](int from, int to) {
        QList<int> tags;
        for (QAction *a : menu->actions()) {
            const int tag = QMRBaseWindowController::senderTag(a);
            if (tag >= from && tag <= to && a->isChecked())
                tags << tag;
        }
        return tags;
    };
    struct Case
    {
        int outline, images, placementTag;
    };
    // The placement tag is not the stored value: types 1 and 2 use tags 1 and 2, but type 0 uses
    // tag 3. Image modes are shifted by 10, so mode 3 is expected at tag 13.
    for (const Case &c : {Case{1, 0, 1}, Case{2, 3, 2}, Case{0, 1, 3}}) {
        prfs->setDocumentOutlineDisplayType(c.outline);
        prfs->setEditorImagesDisplayType(c.images);
        // Called directly to bring the check marks up to date with the preferences, without having
        // to show the menu.
        w->menuWillShow(menu);
        EXPECT_EQ(checked(1, 9), QList<int>{c.placementTag});
        EXPECT_EQ(checked(10, 19), QList<int>{c.images + 10});
    }
    // Choosing the current placement toggles the outline instead of storing it.
    prfs->setDocumentOutlineDisplayType(1);
    w->setupOutlineViewByDisplayMode(1);
    EXPECT_EQ(w->area.calls, QStringList{QStringLiteral("outline")});
    w->setupOutlineViewByDisplayMode(2);
    EXPECT_EQ(prfs->documentOutlineDisplayType(), 2);
    EXPECT_EQ(prfs->documentExternalOutlineDisplayType(), 0);
    // Image mode and the link item.
    menu->actions().at(11)->trigger(); // "Show Image Overlay in Editor"
    EXPECT_EQ(prfs->editorImagesDisplayType(), 2);
    QAction *link = w->itemShowOpenButtonMouseOver();
    ASSERT_NE(link, nullptr);
    // The check mark is the inverse of the preference, which says whether the button is hidden. If
    // the item was checked, the preference was false; triggering unchecks the item and sets the
    // preference to true, the same value as the old check mark.
    const bool was = link->isChecked();
    link->trigger();
    EXPECT_EQ(prfs->isEditorLinkOverHideOpenBtn(), was);
    EXPECT_EQ(link->isChecked(), !prfs->isEditorLinkOverHideOpenBtn());
    // The preference is now changed from outside the menu, and the item must follow without being
    // triggered or the menu being opened.
    prfs->setIsEditorLinkOverHideOpenBtn(!prfs->isEditorLinkOverHideOpenBtn());
    EXPECT_EQ(link->isChecked(), !prfs->isEditorLinkOverHideOpenBtn());
}

TEST_F(WindowCommandsTest, ShareMenuFollowsThePublishingServices)
{
    // Only the address of this variable is used: it stands for the manager whose notifications the
    // window accepts.
    int manager = 0;
    WindowServices::shared().setPublishingServiceManager(&manager);
    auto w = makeWindow(true);
    w->setupToolbarButtons();
    QToolButton *share = w->toolbarShareMenuBtn();
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(titles(share->menu()),
              QStringList({"", "Copy HTML", "Export PDF", "Upload Local Images", "Service A"}));
    app->services = {QStringLiteral("Service A"), QStringLiteral("Service B")};
    center.post(kQMRWindowPublishingServicesDidChanged, &app); // not the manager
    // The service list already holds two names, yet the menu keeps its five entries, because a
    // post from another sender must not cause a rebuild.
    EXPECT_EQ(share->menu()->actions().size(), 5);
    center.post(kQMRWindowPublishingServicesDidChanged, &manager);
    EXPECT_EQ(titles(share->menu()).last(), QStringLiteral("Service B"));
    // With no services left, a settings entry takes their place, so the menu still offers a way to
    // set one up.
    app->services.clear();
    center.post(kQMRWindowPublishingServicesDidChanged, &manager);
    EXPECT_EQ(titles(share->menu()),
              QStringList({"", "Copy HTML", "Export PDF", "Upload Local Images", "Publishing Settings..."}));
    // Entries with a tag are commands of the window and must be enabled even before this test adds
    // a tab. Entries without a tag are skipped.
    for (QAction *item : share->menu()->actions()) {
        if (item->property("tag").isValid()) {
            EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
        }
    }
    // Its tagged items run through the window.
    auto tab = w->area.addTab();
    share->menu()->actions().at(1)->trigger();
    ASSERT_EQ(tab->editorCalls.size(), 1);
    EXPECT_EQ(tab->editorCalls[0].selector, QStringLiteral("copyHTMLAction:"));
}

} // namespace
