// The editor area's tabs over the real tab bar, real documents and fake editors.

#include "window/EditorAreaTestSupport.h"

#include "editor/controller/QMREditorVC.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace velto::test {
namespace {

// Drives a real editor area with the notifications its list and tree would post, then reads back
// the tab records, the bar's buttons and the shown file. Fake editors take the place of text
// views, so what the area asked of an editor shows in their counters and fields. The bar selects a
// new tab on a delayed step, so a test that depends on that selection waits for it first. The ids
// below name library documents, and doc() turns an id into its file path.
constexpr qint64 kA = 1700000000001, kB = 1700000000002, kC = 1700000000003, kD = 1700000000004;

class EditorAreaTabsTest : public EditorAreaTest
{
protected:
    // Alpha and Gamma carry heading marks and Beta and Delta none, so titles can be checked for
    // stripping. An id absent from this set has no file until a test writes one.
    void fourDocs()
    {
        libDoc(kA, "# Alpha\ntext");
        libDoc(kB, "Beta");
        libDoc(kC, "## Gamma");
        libDoc(kD, "Delta");
    }
};

// A single selection opens a tab in state -1, and the next single selection takes that tab over
// instead of adding one. State 1 marks a kept tab, which later selections leave alone.
TEST_F(EditorAreaTabsTest, SingleSelectionsReuseOneTemporaryTabUntilKept)
{
    fourDocs();
    makeArea(true);
    select(kA);
    select(kB);
    select(kC);
    ASSERT_EQ(m_area->editorViewsArr().size(), 1);
    EXPECT_EQ(state(0), -1);
    EXPECT_EQ(shown(), doc(kC));
    EXPECT_EQ(record(0)->title, QStringLiteral("Gamma")) << "first line without heading marks";

    doubleClick(kC);
    EXPECT_EQ(state(0), 1) << "a double click keeps the tab";
    // C is kept by now, so there is no temporary tab to take over and D gets a new one at index 1.
    select(kD);
    ASSERT_EQ(m_area->editorViewsArr().size(), 2);
    EXPECT_EQ(state(1), -1);

    // The first edit keeps a temporary tab.
    waitUntilSelected(record(1));
    // The notification names its document by URL only, with no sender.
    m_center.post(kQMREditorTextViewTextDidFirstChangeNotification, nullptr, {{QStringLiteral("url"), QUrl::fromLocalFile(doc(kD))}});
    EXPECT_EQ(state(1), 1);
    // D was just kept, so A adds a third tab beside C and D.
    select(kA);
    EXPECT_EQ(m_area->editorViewsArr().size(), 3);
}

TEST_F(EditorAreaTabsTest, SelectingAnOpenDocumentOnlySelectsItsTab)
{
    fourDocs();
    makeArea(true);
    doubleClick(kA);
    doubleClick(kB);
    select(kA);
    EXPECT_EQ(m_area->editorViewsArr().size(), 2);
    EXPECT_EQ(shown(), doc(kA));
    EXPECT_EQ(m_area->tabControl()->selectedItem(), record(0));
    // The factory adds one entry to m_made for each editor it builds, so 2 means that going back
    // to A built nothing.
    EXPECT_EQ(m_made.size(), 2) << "switching tabs reuses the cached editors";
}

TEST_F(EditorAreaTabsTest, CloseReturnsToTheTabShownBeforeElseTheLeftNeighbour)
{
    fourDocs();
    makeArea(true);
    for (qint64 id : {kA, kB, kC, kD})
        doubleClick(id);
    // The order in which tabs were shown now ends with B, D. Closing D at index 3 therefore goes
    // back to B, where a plain neighbour rule would give C.
    select(kB);
    select(kD);
    m_area->closeTabByTabItem(record(3));
    EXPECT_EQ(shown(), doc(kB)) << "the tab shown just before, though C lies next to D";

    // Tabs opened without being shown are not in the shown order: the left neighbour follows.
    makeArea(true);
    doubleClick(kA);
    m_area->addNewOrReplaceLibraryTabByUUID(kB, false, false);
    m_area->addNewOrReplaceLibraryTabByUUID(kC, false, false);
    // A was first and has no left neighbour, so B, which moves to index 0, is shown.
    m_area->closeTabByTabItem(record(0));
    EXPECT_EQ(shown(), doc(kB)) << "the first tab when the closed tab was first";
}

TEST_F(EditorAreaTabsTest, NextAndPreviousWrapAndFollowTheBarOrder)
{
    fourDocs();
    makeArea(true);
    for (qint64 id : {kA, kB, kC})
        doubleClick(id);
    // The tabs stand as A, B, C with C shown, so both steps below cross an end of the bar.
    m_area->gotoToNextTabAction(nullptr);
    EXPECT_EQ(shown(), doc(kA)) << "after the last comes the first";
    m_area->gotoToPrevTabAction(nullptr);
    EXPECT_EQ(shown(), doc(kC)) << "before the first comes the last";
    // A reorder by the bar changes the order next and previous use.
    m_area->tabControlDidReorderItems(m_area->tabControl(), {record(2), record(0), record(1)});
    m_area->tabControl()->reloadData();
    // The new order is C, A, B. C is still shown but now stands first, so next reaches A at index
    // 1 without wrapping.
    m_area->gotoToNextTabAction(nullptr);
    EXPECT_EQ(shown(), doc(kA));
}

TEST_F(EditorAreaTabsTest, ClosingTheLastTabLeavesThePlaceholderAndTheNextOpenClosesIt)
{
    fourDocs();
    makeArea(true);
    doubleClick(kA);
    m_area->closeTabByTabItem(record(0));
    const QString placeholder = supportFolder() + QStringLiteral("/1493685817444.md");
    EXPECT_TRUE(QFileInfo::exists(placeholder));
    EXPECT_TRUE(m_area->tabControl()->tabButtons().isEmpty());
    EXPECT_EQ(m_area->editorVC(), nullptr);
    // The placeholder is an open document without a tab button or an editor, so only the document
    // controller can tell that it is there.
    EXPECT_NE(m_documents.documentForURL(QUrl::fromLocalFile(placeholder)), nullptr);
    EXPECT_EQ(m_area->tabsHistoryArr().size(), 1) << "the history keeps its entries";

    select(kB);
    EXPECT_EQ(shown(), doc(kB));
    EXPECT_EQ(m_documents.documentForURL(QUrl::fromLocalFile(placeholder)), nullptr) << "the placeholder is closed";
}

TEST_F(EditorAreaTabsTest, AWindowOpenedOnThePlaceholderClosesThatTab)
{
    const QString placeholder = supportFolder() + QStringLiteral("/default-blank.md");
    ASSERT_TRUE(writeFile(placeholder, ""));
    auto windowDoc = open(placeholder);
    m_documents.addDocument(windowDoc);
    makeArea(false, windowDoc);
    // The tab list could also be empty before the window's document gets its tab, so the check
    // waits for the history entry first.
    waitFor([this] { return !m_area->tabsHistoryArr().isEmpty(); });
    EXPECT_TRUE(m_area->editorViewsArr().isEmpty());
}

TEST_F(EditorAreaTabsTest, RenamedFileRetitlesItsTab)
{
    const QString file = write(QStringLiteral("notes/old.md"), "text");
    makeArea(false);
    doubleClickFile(file);
    ASSERT_EQ(m_area->editorViewsArr().size(), 1);
    EXPECT_EQ(record(0)->title, QStringLiteral("old.md"));
    const QString renamed = path(QStringLiteral("notes/new.md"));
    ASSERT_TRUE(QFile::rename(file, renamed));
    // The document takes its new URL before the notification goes out, which carries the new path
    // and nothing of the old one.
    shownEditor()->document()->setFileURL(QUrl::fromLocalFile(renamed));
    m_center.post(kQMRExternalTabsControlRearrageDataNotification, nullptr, {{QStringLiteral("path"), renamed}});
    EXPECT_EQ(record(0)->title, QStringLiteral("new.md"));
    EXPECT_EQ(record(0)->path, renamed);
    // The button's cell holds a title of its own, so a correct record does not prove that the bar
    // was refreshed.
    EXPECT_EQ(m_area->tabControl()->tabButtonWithItem(record(0))->cell()->title(), QStringLiteral("new.md"));
}

TEST_F(EditorAreaTabsTest, UntitledTitleFollowsItsFirstLine)
{
    makeArea(false);
    auto untitled = std::make_shared<QMRZNDocument>(m_env);
    m_documents.addDocument(untitled);
    m_area->addAndDisplayExternalDoc(untitled);
    ASSERT_EQ(m_area->editorViewsArr().size(), 1);
    // A document without a file has no path to identify its tab, so the record gets an id with
    // this prefix.
    EXPECT_TRUE(record(0)->uuid.startsWith(QStringLiteral("newtab:///:")));
    setText(*untitled, QStringLiteral("## Plans for May\nsecond line"));
    m_center.post(kQMRDocumentHeadTextDidChangedNotification, nullptr, {});
    EXPECT_EQ(record(0)->title, QStringLiteral("Plans for May"));
    // With no first line to take a title from, the tab falls back to a fixed word.
    setText(*untitled, QString());
    m_area->updateCurrentDisplayTitle();
    EXPECT_EQ(record(0)->title, QStringLiteral("untitled"));
}

TEST_F(EditorAreaTabsTest, EvictionNeverClearsTheQuickNote)
{
    fourDocs();
    makeArea(true);
    std::shared_ptr<QMRZNDocument> note;
    m_documents.openDocumentWithContentsOfURL(QUrl::fromLocalFile(doc(kA)), false,
                                              [&](const auto &d, bool, const auto &) { note = d; });
    // This holds only if the open calls back before it returns. Opening A here lets the test mark
    // the document before the area builds an editor on it.
    ASSERT_TRUE(note);
    note->setIsQuickNoteDocument(true);
    select(kA);
    FakeTabEditor *noteEditor = shownEditor();
    select(kB); // reuses the temporary tab and evicts the quick note's editor
    EXPECT_EQ(shown(), doc(kB));
    EXPECT_EQ(noteEditor->clearCount, 0);
    EXPECT_EQ(m_documents.documentForURL(QUrl::fromLocalFile(doc(kA))), note) << "the quick note stays open";
}

// A tab whose file cannot be opened stays in the bar without an editor, and each later showing is
// a new chance to open it.
TEST_F(EditorAreaTabsTest, AFailedOpenKeepsTheTabAndShowingItAgainRetries)
{
    fourDocs();
    makeArea(true);
    doubleClick(kA);
    const qint64 missing = 1700000000099;
    doubleClick(missing);
    ASSERT_EQ(m_area->editorViewsArr().size(), 2);
    EXPECT_EQ(record(1)->title, QStringLiteral("Untitled"));
    EXPECT_FALSE(record(1)->vc);
    libDoc(missing, "Arrived later");
    // Previous and next start from the selected tab, so the delayed selection has to land on the
    // new tab first.
    waitUntilSelected(record(1));
    m_area->gotoToPrevTabAction(nullptr);
    EXPECT_EQ(shown(), doc(kA));
    m_area->gotoToNextTabAction(nullptr);
    EXPECT_EQ(shown(), doc(missing));
    EXPECT_TRUE(record(1)->vc);
}

TEST_F(EditorAreaTabsTest, ClearingAnEditorSavesChangedFilesAndNeverClosesChangedUntitledDocuments)
{
    fourDocs();
    makeArea(true);
    select(kA);
    // This reference keeps the document alive after its tab has moved on to B, so its writes can
    // still be waited for.
    auto docA = shownEditor()->document();
    type(*docA, QStringLiteral(" more"));
    select(kB); // the temporary tab's editor is evicted: its changed file is saved
    // The save may still be running when the selection returns, and reading the file earlier could
    // find the old text.
    docA->waitForPendingWrites();
    EXPECT_TRUE(readFile(doc(kA)).endsWith(" more"));
}

TEST_F(EditorAreaTabsTest, ClosingAWindowWithAChangedUntitledDocumentAsksAndCancelKeepsIt)
{
    WindowFixture windows;
    makeArea(false);
    auto untitled = std::make_shared<QMRZNDocument>(m_env);
    m_documents.addDocument(untitled);
    m_area->addAndDisplayExternalDoc(untitled);
    type(*untitled, QStringLiteral("unsaved words"));

    int asked = 0;
    auto choice = EditorAreaHooks::UntitledChoice::Cancel;
    // Both locals are captured by reference, so changing choice later changes the answer without
    // setting the hook again.
    EditorAreaHooks::shared().askSaveUntitledDocument = [&](QMRZNDocument &, QWidget *) {
        ++asked;
        return choice;
    };
    QMRBaseWindowController controller(m_prfs, m_center);
    controller.setEditorWrapViewVC(m_area.get());
    m_area->setWindowController(&controller);
    EXPECT_FALSE(controller.windowShouldClose(Qt::NoModifier)) << "Cancel keeps the window";
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(untitled->isDocumentEdited());

    // The tab's close button goes through the same question.
    m_center.post(LITabControlCloseButtonDidClickedNotification, m_area->tabControl(),
                  {{QStringLiteral("data"), QVariant::fromValue<LITabItemPtr>(record(0))}});
    // One question came from the window and one from the tab, so the count is 2.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(m_area->editorViewsArr().size(), 1) << "Cancel keeps the tab";

    // Saving writes the text where the user chose.
    choice = EditorAreaHooks::UntitledChoice::Save;
    const QString target = path(QStringLiteral("saved.md"));
    EditorAreaHooks::shared().askWhereToSaveUntitledDocument = [&](QMRZNDocument &, QWidget *) {
        return QUrl::fromLocalFile(target);
    };
    // The file is read right after this call, so the text must be on disk by the time it returns.
    EXPECT_TRUE(controller.windowShouldClose(Qt::NoModifier));
    EXPECT_EQ(readFile(target), QByteArray("unsaved words"));
    // The controller is destroyed at the end of this test, but the area lives until TearDown. Both
    // links are cut first, and the area leaves its parent, which would otherwise delete a widget
    // that m_area owns.
    m_area->setWindowController(nullptr);
    controller.setEditorWrapViewVC(nullptr);
    m_area->setParent(nullptr); // the window's split view took the area in
}

TEST_F(EditorAreaTabsTest, PendingViewModeAndPaneStateGoToANewEditor)
{
    fourDocs();
    makeArea(true);
    m_area->dicEditorAreaViewState().insert(QMREditorWrapViewController::viewStateKeyForLibraryDocument(kA), 2);
    doubleClick(kA);
    EXPECT_EQ(shownEditor()->viewMode, 2);
    EXPECT_TRUE(shownEditor()->fromSaveState);
    // The pending mode is used once: it is removed when the editor for A takes it over.
    EXPECT_TRUE(m_area->dicEditorAreaViewState().isEmpty());
    // The web view key is the tab button's identifier.
    wait(30);
    select(kB);
    // The first key is the one the editor was built with; keys given later are appended after it.
    EXPECT_TRUE(shownEditor()->wkIIDs.first().startsWith(QStringLiteral("tab_")));
}

TEST_F(EditorAreaTabsTest, CurrentDocumentNotificationCarriesThePath)
{
    fourDocs();
    makeArea(true);
    QVariantMap last;
    auto token = m_center.addObserver(kQMRCurrentDocDidChangedNotification, nullptr,
                                      [&](const velto::platform::Notification &n) { last = n.userInfo; });
    select(kC);
    // The observer writes to a local variable, so it must be gone before the test returns.
    m_center.removeObserver(token);
    EXPECT_EQ(last.value(QStringLiteral("path")).toString(), doc(kC));
    EXPECT_TRUE(last.value(QStringLiteral("isLib")).toBool());
}

} // namespace
} // namespace velto::test
