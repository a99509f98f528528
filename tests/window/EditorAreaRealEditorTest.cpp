// The editor area with real editors (text view, highlighter, pooled preview) in its tabs.

#include "editor/controller/EditorTestSupport.h"
#include "editor/controller/QMREditorVC.h"
#include "editor/document/DocumentController.h"
#include "foundation/web/PreviewWebView.h"
#include "platform/QtPrinters.h"
#include "editor/textview/QMREditorTextView.h"
#include "window/QMRDocumentExternalInfoViewController.h"
#include "window/QMRDocumentInfoViewController.h"
#include "window/QMREditorWrapViewController.h"
#include "window/tabs/EditorVCTabEditor.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTextCursor>
#include <QTest>

#include <algorithm>

namespace velto::test {
namespace {

class EditorAreaRealEditorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        DocumentController::setShared(&m_documents);
    }
    void TearDown() override
    {
        m_area.reset();
        // Deferred deletions and queued editor work end while the test's pool and documents live:
        // on a busy machine an editor may leave later than a fixed wait.
        EXPECT_TRUE(QTest::qWaitFor([this] {
            return std::all_of(m_editors.cbegin(), m_editors.cend(), [](const auto &editor) { return editor.isNull(); });
        }, 10000)) << "an editor outlived its area";
        settle();
        QTest::qWait(20);
        settle();
        DocumentController::setShared(nullptr);
        EditorTest::TearDown();
    }
    void openTab(const QString &file)
    {
        m_center.post(kQMRExternalTreeViewControllerDoubleClickedFileNotification, &m_tree,
                      {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("path"), file}}}}});
    }
    // An external-folders editor area over the test's tree, with real editors; `preview` opens
    // each editor with its preview beside the text.
    void makeArea(bool preview = false)
    {
        m_area = std::make_unique<QMREditorWrapViewController>(m_prfs, m_center);
        m_area->setIsLibraryEditor(false);
        m_area->setSupportFolder(path(QStringLiteral("support")));
        m_area->setExternalTreeViewVC(&m_tree);
        m_area->setEditorFactory(EditorVCTabEditor::factory([this, preview](QMREditorVC &editor) {
            m_editors.append(&editor);
            editor.setViewStateStore(&m_stateStore);
            editor.setWebViewPool(m_pool.get());
            if (preview) {
                editor.setEditorAreaViewState(1);
                editor.setIsAreaViewFromSaveState(true);
            }
        }));
        m_area->resize(900, 600);
        m_area->show();
        m_area->setupAllUI();
    }
    QMREditorVC *shownEditor() const
    {
        auto *tab = dynamic_cast<EditorVCTabEditor *>(m_area->currentTabEditor());
        return tab ? tab->editor() : nullptr;
    }

    DocumentController m_documents;
    std::unique_ptr<QMREditorWrapViewController> m_area;
    QList<QPointer<QMREditorVC>> m_editors; // every editor the area made
    int m_tree = 0;
};

// The outline panel lists the headings and library links a real editor's highlighter finds, as
// the rows its list reads, and the list an outline asked for after an edit has the edit.
TEST_F(EditorAreaRealEditorTest, TheOutlinePanelListsTheEditorsHeadings)
{
    const QString file = write(QStringLiteral("f/outline.md"), "# One\n\ntext\n\n## Two\n\n### Three\n");
    makeArea();
    openTab(file);
    settle();
    QTest::qWait(50);
    ASSERT_NE(shownEditor(), nullptr);
    m_area->showOrHideDocOutlineView(nullptr);
    const auto titles = [this] {
        QStringList list;
        for (const QVariant &row : m_area->docInfoVC()->docExtInfoVC()->listContent())
            list << row.toMap().value(QStringLiteral("title")).toString();
        return list;
    };
    const QStringList want{"# One", "## Two", "### Three"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == want; }, 10000)) << titles().join(u'|').toStdString();
    const QVariantMap second = m_area->docInfoVC()->docExtInfoVC()->listContent().value(1).toMap();
    EXPECT_EQ(second.value(QStringLiteral("level")).toInt(), 2);
    EXPECT_EQ(second.value(QStringLiteral("ghTitleId")).toString(), QStringLiteral("two"));

    QMREditorTextView *view = shownEditor()->textView();
    QTextCursor start(view->document());
    view->setTextCursor(start);
    view->typeText(QStringLiteral("# Zero\n\n"));
    // What the editor's outline timer does after a pause in typing.
    shownEditor()->postInfoPanelOutlineDataDidChangedNotification();
    const QStringList edited{"# Zero", "# One", "## Two", "### Three"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == edited; }, 10000)) << titles().join(u'|').toStdString();
}

// The tab is closed through an element of the area's own tab list, as the area's observers do.
TEST_F(EditorAreaRealEditorTest, TabsShowRealEditorsAndReleaseThemOnClose)
{
    const QString one = write(QStringLiteral("f/one.md"), "# One\n");
    const QString two = write(QStringLiteral("f/two.md"), "# Two\n");
    makeArea();

    openTab(one);
    openTab(two);
    settle();
    QTest::qWait(50); // the bar selects a new tab 20 ms after it opened
    ASSERT_NE(shownEditor(), nullptr);
    EXPECT_EQ(shownEditor()->document()->fileURL().toLocalFile(), two);
    EXPECT_EQ(shownEditor()->parentWidget(), m_area->editorContainerView());
    QPointer<QMREditorVC> second = shownEditor();

    m_area->gotoToPrevTabAction(nullptr);
    settle();
    EXPECT_EQ(shownEditor()->document()->fileURL().toLocalFile(), one);
    EXPECT_EQ(m_area->editorVCCachesArr().size(), 2) << "switching keeps both editors";

    m_area->closeTabByTabItem(m_area->editorViewsArr().at(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 10000)) << "the closed tab's editor is gone";
    m_area->closeAllTabs();
    settle();
    EXPECT_TRUE(m_area->editorViewsArr().isEmpty());
    EXPECT_EQ(m_area->editorVC(), nullptr);
}

// A document whose tab was closed comes back in the temporary tab of another document: the tab
// keeps its pooled web view, so the new editor gets the view the replaced editor had. Clearing
// the replaced editor must leave that view in the new editor's preview.
TEST_F(EditorAreaRealEditorTest, APreviewStaysShownWhenItsDocumentComesBackInTheTemporaryTab)
{
    const QString one = write(QStringLiteral("f/one.md"), "# One\n\nFirst text.\n");
    const QString two = write(QStringLiteral("f/two.md"), "# Two\n\nSecond text.\n");
    makeArea(true);
    const auto select = [this](const QString &file) {
        m_center.post(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification, &m_tree,
                      {{QStringLiteral("path"), file}});
        settle();
        QTest::qWait(50);
    };
    const auto previewText = [this](QMREditorVC *editor) {
        auto answer = std::make_shared<QVariant>();
        PreviewWebView *view = editor ? editor->previewWebView() : nullptr;
        if (!view)
            return QString();
        view->page()->runJavaScript(QStringLiteral("(function(){var c=document.getElementById('markdown_content');"
                                                   "return c ? c.textContent : '';})()"),
                                    [answer](const QVariant &v) { *answer = v; });
        if (!QTest::qWaitFor([&] { return answer->isValid(); }, 5000))
            return QString();
        return answer->toString();
    };

    openTab(one);
    settle();
    QTest::qWait(50);
    select(two);
    ASSERT_EQ(m_area->editorViewsArr().size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewText(shownEditor()).contains("Second text."); }, 20000));

    m_area->closeTabByTabItem(m_area->editorViewsArr().first());
    settle();
    ASSERT_EQ(shownEditor()->document()->fileURL().toLocalFile(), two);
    select(one);
    ASSERT_EQ(m_area->editorViewsArr().size(), 1) << "one took the temporary tab";
    QMREditorVC *editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->document()->fileURL().toLocalFile(), one);
    EXPECT_TRUE(QTest::qWaitFor([&] { return previewText(editor).contains("First text."); }, 20000));
    PreviewWebView *view = editor->previewWebView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), editor->previewView());
    EXPECT_TRUE(view->isVisible());
}

} // namespace
} // namespace velto::test
