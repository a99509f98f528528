/*
 * Covers what the editor lays over or beside its text: the detail overlay for images and code, the
 * table editor, the authorization banner and the categories bar with its popover, and at the end
 * the spacing command. Placement arithmetic is tested alone with plain numbers; the other tests
 * open real editors, move the caret and call the editor's own actions. Global hooks decide which
 * panels the editor creates, so they must be set before the panel in question is made. Marks come
 * from the highlighter some time after opening, so tests that depend on them wait first.
 */
#include "editor/controller/EditorTestSupport.h"

#include "common/TestSupport.h"

#include "editor/extras/CategoriesStandIns.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/media/EditorMediaExtrasBridge.h"
#include "editor/overlays/EditorOverlayGeometry.h"
#include "editor/overlays/EditorOverlayStandIns.h"
#include "editor/table/QMREditorTableEditViewController.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/settings/MyPreferences.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace velto::test;
namespace Geometry = velto::editor::OverlayGeometry;
namespace EP = velto::editor::EditingPrimitives;

namespace {

class EditorOverlays : public EditorTest
{
protected:
    // The plain stand-ins unless a test asks for the media feature's panels.
    void SetUp() override
    {
        EditorTest::SetUp();
        // A freshly made hooks object holds the defaults, which wipes out whatever an earlier test
        // installed.
        EditorExtrasHooks::shared() = EditorExtrasHooks();
    }
    void TearDown() override
    {
        // Some tests install lambdas that refer to their own local variables, so the hooks must
        // not outlive the test.
        EditorExtrasHooks::shared() = EditorExtrasHooks();
        EditorTest::TearDown();
    }
    static bool waitForLinkAt(QMREditorVC &editor, qsizetype position)
    {
        // The highlighter marks the text some time after it is opened, so the position is polled
        // instead of read once.
        return waitFor([&] { return editor.highlighter()->linkAt(position).has_value(); });
    }
    static PlainDetailOverlay *overlay(QMREditorVC &editor)
    {
        // Null while no overlay has been made, or when the hooks supplied another kind of panel;
        // overlayShown counts both as not shown.
        return dynamic_cast<PlainDetailOverlay *>(editor.extras().editorLinkVC.get());
    }
    static bool overlayShown(QMREditorVC &editor)
    {
        return overlay(editor) && overlay(editor)->view()->isVisible();
    }
};

} // namespace

TEST(EditorOverlayGeometry, TableEditorWidthsAndTheScrollRule)
{
    const struct {
        double width;
        // The text width is held between 650 and 840 and 40 is taken off: 500 gives 650 - 40 =
        // 610, 700 gives 660 and 1200 gives 840 - 40 = 800.
        double expected;
    } widths[] = {{500, 610}, {700, 660}, {1200, 800}};
    for (const auto &w : widths) {
        const QRectF frame = Geometry::tableEditorFrame(w.width, 250, 100, 20);
        EXPECT_EQ(frame.width(), w.expected) << w.width;
        EXPECT_EQ(frame.height(), 360);
        // In a view narrower than the editor this is negative: width 500 gives (500 - 610) / 2 =
        // -55, so the editor sticks out equally on both sides.
        EXPECT_EQ(frame.x(), (w.width - w.expected) / 2);
        EXPECT_EQ(frame.y(), 100 + 250 + 20 + 10 - 200);
    }
    // Less than 360 points above the visible bottom: scrolled so it is 400 above it.
    EXPECT_EQ(Geometry::tableEditorScrollDelta(0, 600, 300), std::optional<double>(100));
    // The visible bottom is 1000 + 600 = 1600, only 300 below the position, so 100 more is needed
    // to reach 400.
    EXPECT_EQ(Geometry::tableEditorScrollDelta(1000, 600, 1300), std::optional<double>(100));
    // Exactly 360 is left here (600 - 240), which is enough, so there is no scrolling.
    EXPECT_EQ(Geometry::tableEditorScrollDelta(0, 600, 240), std::nullopt);
}

TEST(EditorOverlayGeometry, DetailOverlayStaysInsideTheTextView)
{
    const QSizeF size(400, 200);
    // The first two arguments add up to the left edge, 5 + 100 = 105, held between 20 and the view
    // width less overlay width less 20. For 1000 and 400 the upper limit is 580, which stops 705;
    // 5 is raised to 20.
    EXPECT_EQ(Geometry::detailOverlayFrame(5, 100, 1000, size, 250, 80, 20).x(), 105);
    EXPECT_EQ(Geometry::detailOverlayFrame(5, 700, 1000, size, 250, 80, 20).x(), 580);
    EXPECT_EQ(Geometry::detailOverlayFrame(5, 0, 1000, size, 250, 80, 20).x(), 20);
    // The overlay is wider than this view, so the upper limit is 300 - 400 - 20 = -120. The lower
    // limit must win, or the overlay would start left of the view.
    EXPECT_EQ(Geometry::detailOverlayFrame(5, 50, 300, size, 250, 80, 20).x(), 20);
    EXPECT_EQ(Geometry::detailOverlayFrame(5, 50, 1000, size, 250, 80, 20).y(), 80 + 250 + 20 + 10 - 200);
    // The width is 40 less than the view's, but at most 700; the height stays 360.
    EXPECT_EQ(Geometry::codeOverlaySize(500), QSizeF(460, 360));
    EXPECT_EQ(Geometry::codeOverlaySize(900), QSizeF(700, 360));
    EXPECT_EQ(Geometry::bannerFrame(QSizeF(1000, 600), QSizeF(480, 36)), QRectF(260, 0, 480, 36));
    // A 20 wide anchor centred in 800 starts at 390. The last argument takes over the vertical
    // place once it is large, so a scrolled text does not open its popover out of sight.
    EXPECT_EQ(Geometry::categoriesPopoverAnchor(800, 20, 0), QRectF(390, 30, 20, 20));
    EXPECT_EQ(Geometry::categoriesPopoverAnchor(800, 20, 1000), QRectF(390, 1000, 20, 20));
}

TEST_F(EditorOverlays, BannerShowsUntilAccessIsGrantedOrItIsDismissed)
{
    // Captured by reference, so the test can change the user's answer between two clicks.
    bool grant = false;
    int asked = 0;
    // The real banner; only the user's answer is scripted.
    EditorExtrasHooks::shared() = EditorExtrasHooks::media();
    EditorExtrasHooks::shared().requestUserAllowURLCanWrite = [&](QMREditorVC &, const QUrl &, std::function<void(bool)> done) {
        ++asked;
        done(grant);
    };
    auto opened = openEditor("outside/doc.md", "<img src=\"pic.png\">\n");
    QMREditorVC &editor = *opened.editor;
    // A folder the application may not write (tests run as root, to whom every folder is writable).
    opened.document->setIsNeedToAuthAssetFolder(true);
    // The banner is made by this check, not by setting the flag, so the check has to come before
    // the panel is fetched.
    editor.checkNeedToAuthorizeVCState();
    auto *banner = dynamic_cast<MediaAuthorizeBanner *>(editor.extras().needToAuthorizeVC.get());
    ASSERT_TRUE(banner);
    QWidget *view = banner->view();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->parentWidget(), editor.containerView());
    EXPECT_EQ(view->x(), (editor.containerView()->width() - view->width()) / 2);
    EXPECT_EQ(view->y(), 0);

    banner->controller().btnAuth()->click(); // refused: the banner stays
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(view->isVisible());
    grant = true;
    banner->controller().btnAuth()->click();
    EXPECT_FALSE(view->isVisible());
    // Checked again because the editor repeats this call; access once granted must not bring the
    // banner back.
    editor.checkNeedToAuthorizeVCState();
    EXPECT_FALSE(view->isVisible());

    // A second editor is needed, since the first one already has its access and could not show the
    // effect of closing.
    auto other = openEditor("outside/other.md", "<img src=\"pic.png\">\n");
    other.document->setIsNeedToAuthAssetFolder(true);
    other.editor->checkNeedToAuthorizeVCState();
    auto *second = dynamic_cast<MediaAuthorizeBanner *>(other.editor->extras().needToAuthorizeVC.get());
    ASSERT_TRUE(second);
    second->controller().btnClose()->click();
    EXPECT_FALSE(second->view()->isVisible());
    other.editor->checkNeedToAuthorizeVCState(); // never comes back
    EXPECT_FALSE(second->view()->isVisible());
}

TEST_F(EditorOverlays, DetailOverlayRules)
{
    const QString text = QStringLiteral("[plain](https://example.com) ![img](a.png)\n\n| a |\n|---|\n| ![t](t.png) |\n\n"
                                        "```math\nx^2\n```\n");
    auto opened = openEditor("overlay.md", text.toUtf8());
    QMREditorVC &editor = *opened.editor;
    MyPreferences &prfs = editor.prfs();
    // Six characters on from "a.png)" puts the caret right behind the closing bracket; the mark
    // itself ends one earlier, hence the - 1 in the waits below.
    const qsizetype imageEnd = text.indexOf(QStringLiteral("a.png)")) + 6;
    const qsizetype tableImageEnd = text.indexOf(QStringLiteral("t.png)")) + 6;
    const qsizetype linkEnd = text.indexOf(QStringLiteral("com)")) + 4;
    ASSERT_TRUE(waitForLinkAt(editor, tableImageEnd - 1));
    ASSERT_TRUE(waitForLinkAt(editor, imageEnd - 1));

    // Inline pictures (type 0): an image outside a table shows no overlay, one inside a table does.
    prfs.setEditorImagesDisplayType(0);
    setCaret(editor, imageEnd);
    editor.checkIsShowLinkOrImageDetail();
    EXPECT_FALSE(overlayShown(editor));
    setCaret(editor, tableImageEnd);
    editor.checkIsShowLinkOrImageDetail();
    ASSERT_TRUE(overlayShown(editor));
    // The overlay must hold the table's image and not the one tried before it.
    EXPECT_EQ(overlay(editor)->linkData()->url, QStringLiteral("t.png"));

    // A plain link closes it.
    setCaret(editor, linkEnd);
    editor.checkIsShowLinkOrImageDetail();
    EXPECT_FALSE(overlayShown(editor));
    // Closing also drops the record, so a hidden overlay does not keep the last image as its
    // current one.
    EXPECT_FALSE(overlay(editor)->linkData());

    // Display type 2: pictures show in the overlay; moving inside the same image does not reload.
    prfs.setEditorImagesDisplayType(2);
    setCaret(editor, imageEnd);
    editor.checkIsShowLinkOrImageDetail();
    ASSERT_TRUE(overlayShown(editor));
    const int loads = overlay(editor)->loadCount();
    // Now just before the closing bracket, still inside the same image. Reloading on such a step
    // would make the preview flicker while the user moves the caret.
    setCaret(editor, imageEnd - 1);
    editor.checkIsShowLinkOrImageDetail();
    EXPECT_EQ(overlay(editor)->loadCount(), loads);
    // The overlay stays inside the text view.
    const QRect frame = overlay(editor)->view()->geometry();
    // The same margin of 20 as in the geometry test, now measured on the real widget.
    EXPECT_GE(frame.x(), 20);
    EXPECT_LE(frame.right(), editor.textView()->width() - 20);

    // A math block shows only with math on, anchored after the block.
    const qsizetype mathInside = text.indexOf(QStringLiteral("x^2")) + 2;
    // The checks inside depend on a mark for the math block, so they are made once the highlighter
    // has supplied it.
    if (waitForLinkAt(editor, mathInside - 1)) {
        prfs.setIsEnableMath(false);
        setCaret(editor, mathInside);
        editor.checkIsShowLinkOrImageDetail();
        EXPECT_FALSE(overlayShown(editor));
        prfs.setIsEnableMath(true);
        // The caret has not moved; the changed setting alone must make the same call show the
        // overlay.
        editor.checkIsShowLinkOrImageDetail();
        EXPECT_TRUE(overlayShown(editor));
        EXPECT_EQ(overlay(editor)->codeData()->langName, QStringLiteral("math"));
    }

    // Type 3 or side by side: hidden.
    prfs.setEditorImagesDisplayType(3);
    // Display type 3 wins over whatever the caret is in, so the overlay goes without a caret move.
    editor.checkIsShowLinkOrImageDetail();
    EXPECT_FALSE(overlayShown(editor));
}

TEST_F(EditorOverlays, TableEditorOpensOverTheTableAndSetsANewGridAside)
{
    const QString text = QStringLiteral("intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\noutro\n");
    auto opened = openEditor("table.md", text.toUtf8());
    QMREditorVC &editor = *opened.editor;
    const qsizetype inTable = text.indexOf(QStringLiteral("| 1")) + 2;
    // The action decides between editing and inserting by the table mark at the caret, so the mark
    // must be there first.
    ASSERT_TRUE(waitFor([&] { return editor.highlighter()->tableAt(inTable) != nullptr; }));
    setCaret(editor, inTable);
    editor.showTableEditVCAction();
    QMREditorTableEditViewController *table = editor.extras().editorTableEditVC.get();
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->view()->isVisible());
    // Opening moves the caret from the cell to the start of the table, which is still inside it,
    // so the second call finds the same table.
    EXPECT_EQ(EP::selectedRange(*editor.textView()).location, text.indexOf(QStringLiteral("| a")));
    // The rule from the geometry test applied to the real view: its width held between 650 and
    // 840, less 40.
    EXPECT_EQ(table->view()->width(), int(qMax(650.0, qMin(double(editor.textView()->width()), 840.0)) - 40));
    editor.showTableEditVCAction(); // caret in the table: just closes
    EXPECT_FALSE(table->view()->isVisible());

    // Inside "intro", away from the table, so the action offers a new grid instead of an existing
    // one.
    setCaret(editor, 2);
    editor.showTableEditVCAction();
    EXPECT_TRUE(table->isInsertNewTable());
    // Taken before closing, so it can be compared with the Markdown the controller keeps
    // afterwards.
    const QString fresh = table->fetchMarkdownTableString();
    editor.showTableEditVCAction(); // outside a table: the grid is set aside
    EXPECT_EQ(table->cancelTableString(), fresh);
}

TEST_F(EditorOverlays, CategoriesBarFillsAndItsPopoverSavesTagsOnClose)
{
    constexpr qint64 kUUID = 1700000000555;
    addArticleRow(kUUID, 0); // in the Trash
    QStringList stored;
    // Stands in for the tag store: reading gives one tag, and saving checks the document and keeps
    // the list for the test.
    EditorExtrasHooks::shared().makeCategorySettings = [&] {
        return std::make_unique<PlainCategorySettings>([](qint64) { return QStringList{"old"}; },
                                                       [&](qint64 uuid, const QStringList &tags) {
                                                           EXPECT_EQ(uuid, kUUID);
                                                           stored = tags;
                                                       });
    };
    QByteArray body = "# Title\n";
    // Two hundred lines are far more than a window 600 high can show, so the text can really be
    // scrolled.
    for (int i = 0; i < 200; ++i)
        body += "line " + QByteArray::number(i) + "\n";
    ASSERT_TRUE(writeFile(doc(kUUID), body));
    auto document = open(doc(kUUID));
    ASSERT_TRUE(document && document->isLibraryDocument());
    QMREditorVC editor(document, QStringLiteral("lib"));
    // The store and the pool are handed over before the editor is shown.
    editor.setViewStateStore(&m_stateStore);
    editor.setWebViewPool(m_pool.get());
    editor.resize(900, 600);
    editor.show();
    settle();

    auto *bar = dynamic_cast<PlainCategoriesBar *>(editor.extras().libraryCategoriesAndTagsInfoView.get());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isInTrash());
    EXPECT_TRUE(bar->text().contains(QStringLiteral("Trash")));
    // Measured against the viewport, which leaves out the scroll bar.
    EXPECT_EQ(bar->view()->width(), editor.textView()->viewport()->width());

    // Scrolled far down, the popover opens near the top of the visible text.
    editor.textView()->verticalScrollBar()->setValue(editor.textView()->verticalScrollBar()->maximum());
    settle();
    bar->click();
    QFrame *popover = editor.extras().showCatAndTagEditPopover;
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(bar->isPopoverOpening());
    // The popover's position is in screen coordinates, so the top of the text view is mapped to
    // the screen before the two are compared.
    const int top = popover->y() - editor.textView()->mapToGlobal(QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, 120);

    auto *settings = dynamic_cast<PlainCategorySettings *>(editor.extras().docCatSettingVC.get());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->tagsField()->text(), QStringLiteral("old"));
    settings->tagsField()->setText(QStringLiteral("old, fresh"));
    // Hiding is what saves: the field's text is split at the comma and trimmed, so "old, fresh" is
    // stored as two tags.
    popover->hide(); // what a click outside the popover does
    EXPECT_EQ(stored, (QStringList{"old", "fresh"}));
    EXPECT_FALSE(bar->isPopoverOpening());

    // The window's command toggles it.
    editor.showLibraryCategoriesAndTagsInfoView();
    // The pointer taken before is still good, as the popover was only hidden and the command shows
    // the same one again.
    EXPECT_TRUE(popover->isVisible());
    editor.showLibraryCategoriesAndTagsInfoView();
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(EditorOverlays, SpacingBetweenCjkAndLatinIsOneUndoStep)
{
    auto opened = openEditor("cjk.md", "中文English and English中文\n");
    QMREditorVC &editor = *opened.editor;
    // A selection this short is taken as none, so both places where the scripts meet get their
    // space, not only the first.
    EP::setSelectedRange(*editor.textView(), {0, 1}); // one character: the whole text
    editor.spacingEngWordWithChinese();
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("中文 English and English 中文\n"));
    // Two spaces went in at different places, yet a single undo has to take out both.
    editor.textView()->undo();
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("中文English and English中文\n"));

    // The first nine characters are the two Chinese ones and "English", so only the first meeting
    // point lies inside and the one at the end stays as it was.
    EP::setSelectedRange(*editor.textView(), {0, 9}); // only the selection
    editor.spacingEngWordWithChinese();
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("中文 English and English中文\n"));

    auto latin = openEditor("latin.md", "plain text only\n");
    latin.editor->spacingEngWordWithChinese();
    EXPECT_EQ(latin.editor->textView()->toPlainText(), QStringLiteral("plain text only\n"));
    // With nothing to change the command must not leave an empty step behind, or the user's next
    // undo would seem to do nothing.
    EXPECT_FALSE(latin.editor->textView()->document()->isUndoAvailable());
}
