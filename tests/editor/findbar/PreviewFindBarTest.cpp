/*
 * Drives the find bar of the preview page through its search field, buttons and option menu, and
 * checks the results. A search runs inside the web page and reports later, so the tests poll the
 * active match and match count that the editor keeps in its extras state, and read page styles by
 * script. The first test needs the page loaded before it opens the bar. The second works on the
 * list of recent searches alone and does not wait for a page.
 */
#include "editor/controller/EditorTestSupport.h"

#include "common/TestSupport.h"

#include "editor/extras/EditorExtrasState.h"
#include "editor/findbar/PreviewFindBar.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/WebPageTestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velto::test;
using namespace std::chrono_literals;

namespace {

class PreviewFindBarTest : public EditorTest
{
protected:
    QVariant js(QMREditorVC &editor, const QString &script) { return runScript(editor.previewWebView()->page(), script); }
    // Waits for the page to hold the text, not just to finish loading. The search is for "gamma",
    // so this works for documents that contain that word.
    bool waitForPage(QMREditorVC &editor)
    {
        return waitFor(
            [&] {
                // The view is tested first because js() goes through it to reach the page, and the
                // script runs once the content is reported as loaded.
                return editor.previewWebView() && editor.isWkWebViewContentLoaded()
                    && js(editor, QStringLiteral("document.body.textContent.indexOf('gamma') >= 0")).toBool();
            },
            30s);
    }
    // Both numbers must fit at the same moment. The active match counts from 1, so (1, 3) is the
    // first of three.
    static bool waitForMatches(QMREditorVC &editor, int active, int count)
    {
        return waitFor([&] {
            return editor.extras().findActiveMatch == active && editor.extras().findNumberOfMatches == count;
        });
    }
    static PreviewFindBar *bar(QMREditorVC &editor) { return editor.extras().ctWebViewFindbar; }
    // Finds the action by the tag in its data, not by its title. The result is false for an
    // unticked option and also for a tag the menu does not have.
    static bool checked(PreviewFindBar *bar, int tag)
    {
        for (QAction *a : bar->searchMenu()->actions())
            if (a->data().toInt() == tag)
                return a->isChecked();
        return false;
    }
};

} // namespace

TEST_F(PreviewFindBarTest, SearchesThePreviewWithItsOptions)
{
    auto opened = openEditor("find.md", "alpha Beta alpha beta gamma alpha\n");
    QMREditorVC &editor = *opened.editor;
    editor.toggleEditorOnlyORPreviewOnlyMode();
    // State 2 is preview only, reached from the initial state by a single toggle.
    ASSERT_EQ(editor.editorAreaViewState(), 2u);
    ASSERT_TRUE(waitForPage(editor));

    editor.showPreviewFindBar();
    PreviewFindBar *findBar = bar(editor);
    ASSERT_TRUE(findBar);
    EXPECT_TRUE(findBar->isVisible());
    EXPECT_EQ(findBar->height(), 32);
    EXPECT_EQ(findBar->geometry().top(), 0);
    // The page is pushed down so that its first lines are not hidden by the bar. The style is set
    // by script, so it is polled.
    EXPECT_TRUE(waitFor([&] { return js(editor, QStringLiteral("document.body.style.marginTop")).toString() == QStringLiteral("26px"); }));

    // Next and previous.
    findBar->searchField()->setText(QStringLiteral("alpha"));
    ASSERT_TRUE(waitForMatches(editor, 1, 3));
    findBar->nextButton()->click();
    EXPECT_TRUE(waitForMatches(editor, 2, 3));
    findBar->previousButton()->click();
    EXPECT_TRUE(waitForMatches(editor, 1, 3));

    // No match: next off, previous usable.
    findBar->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(waitFor([&] { return !findBar->nextButton()->isEnabled(); }));
    EXPECT_TRUE(findBar->previousButton()->isEnabled());

    // Case: ignored at first, then honoured; the menu shows the new state.
    findBar->searchField()->setText(QStringLiteral("Beta"));
    // "Beta" and "beta" both count while case is ignored; with case honoured one match is left.
    EXPECT_TRUE(waitForMatches(editor, 1, 2));
    EXPECT_TRUE(checked(findBar, PreviewFindBar::kIgnoreCaseTag));
    editor.toggleSearchOption(PreviewFindBar::kIgnoreCaseTag);
    EXPECT_FALSE(checked(findBar, PreviewFindBar::kIgnoreCaseTag));
    // QLineEdit signals a change when the text differs, so setting "Beta" over "Beta" would start
    // no new search. Emptying the field first does.
    findBar->searchField()->setText(QString());
    findBar->searchField()->setText(QStringLiteral("Beta"));
    EXPECT_TRUE(waitForMatches(editor, 1, 1));

    // Without wrapping, the search stops at the last match.
    editor.toggleSearchOption(PreviewFindBar::kWrapAroundTag);
    EXPECT_FALSE(checked(findBar, PreviewFindBar::kWrapAroundTag));
    findBar->searchField()->setText(QStringLiteral("alpha"));
    ASSERT_TRUE(waitForMatches(editor, 1, 3));
    findBar->nextButton()->click();
    ASSERT_TRUE(waitForMatches(editor, 2, 3));
    findBar->nextButton()->click();
    ASSERT_TRUE(waitForMatches(editor, 3, 3));
    findBar->nextButton()->click();
    // The condition is never true, so this keeps waiting for the full 300 ms and gives an unwanted
    // wrap to match 1 time to show up.
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(editor.extras().findActiveMatch, 3);
    EXPECT_FALSE(findBar->nextButton()->isEnabled());
    EXPECT_TRUE(findBar->previousButton()->isEnabled());

    // Done hides the bar and gives the page its margin back.
    findBar->doneButton()->click();
    EXPECT_FALSE(findBar->isVisible());
    EXPECT_TRUE(waitFor([&] { return js(editor, QStringLiteral("document.body.style.marginTop")).toString() == QStringLiteral("0px"); }));
}

TEST_F(PreviewFindBarTest, RecentSearchesAreKeptInTheUserDefaults)
{
    auto opened = openEditor("recent.md", "text\n");
    QMREditorVC &editor = *opened.editor;
    editor.showPreviewFindBar();
    PreviewFindBar *findBar = bar(editor);
    ASSERT_TRUE(findBar);
    // Starts from an empty list, so that the first menu shows its hint and the later order depends
    // on this test alone.
    findBar->clearRecentSearches();
    QMenu *menu = findBar->createWebViewFindBarMenu(true, true);
    EXPECT_EQ(menu->title(), QStringLiteral("Search Options"));
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Enter Key to Add Recent Search"));
    findBar->searchField()->setText(QStringLiteral("one"));
    // Emitting the signal stands in for the Return key, which is what adds the field's text to the
    // list.
    Q_EMIT findBar->searchField()->returnPressed();
    findBar->searchField()->setText(QStringLiteral("two"));
    Q_EMIT findBar->searchField()->returnPressed();
    // The newest search comes first, and the same order is written to the user defaults.
    EXPECT_EQ(findBar->recentSearches(), (QStringList{"two", "one"}));
    EXPECT_EQ(editor.prfs().store().value(PreviewFindBar::kRecentsKey).toStringList(), (QStringList{"two", "one"}));
    // The menu is built again because the earlier one was made from the empty list.
    menu = findBar->createWebViewFindBarMenu(true, true);
    QStringList titles;
    // Titles are trimmed, so indentation of the entries does not count. With entries present, the
    // hint gives way to a heading, the searches and a command to clear them.
    for (QAction *a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text().trimmed());
    EXPECT_EQ(titles, (QStringList{"Ignore Case", "Wrap Around", "-", "Recent Searches", "two", "one", "-", "Clear Recent Searches"}));
}
