/*
 * Exercises the editor from its line arithmetic up to whole documents opened in a view. Most tests
 * open a document through the fixture, act through keys, settings or notifications, then let time
 * and the event loop move on before they compare the view, the document, the file on disk or the
 * posted notifications. The document and its view share one text storage, so a change on either
 * side is checked on the other. Pending work has to be settled, and pending writes waited for,
 * before a result is read; editors are mostly told to clear their resources before they go away.
 */
#include "editor/controller/EditorTestSupport.h"

#include "common/ScrollBarWaits.h"
#include "common/TestSupport.h"

#include "editor/controller/EditorHighlighter.h"
#include "editor/controller/EditorLineIndex.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/EditorFindBar.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/document/QMRTextViewStateData.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace velto::test;
namespace Lines = velto::editor::EditorLineIndex;
using TextRange = velto::platform::TextRange;

namespace {

// The text ends with a newline, so a QTextDocument holding it has one empty block more than there
// are lines: 3000 lines make 3001 blocks.
QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    return text;
}

// A highlighter that reports one table range, for the toolbar state.
class TableHighlighter final : public EditorHighlighter
{
public:
    explicit TableHighlighter(std::pair<qsizetype, qsizetype> table)
        : m_table(table)
    {
    }
    QMRMarkdownHighlightStyle *style() override { return &m_style; }
    void firstHighlightTextStorage(QTextDocument *) override {}
    void highlightMarkdown() override {}
    void highlightAllMarkdown() override {}
    void highlightTextStorage(QTextDocument *) override {}
    void removeAllAttachment() override {}
    void setIsRevertingDocument(bool) override {}
    void setStyleThemeName(const QString &) override {}
    void readStyleDataWithName(const QString &) override {}
    QString themeLoadError() const override { return {}; }
    void setIsEnableDollerMath(bool) override {}
    void setImageDisplayType(qint64) override {}
    void makeVisibleRectLinkIsCanClicked(bool) override {}
    // Answers at once with an empty outline, so a caller waiting for the completion is not left
    // hanging.
    void fetchOutlineDataWithCompletion(OutlineCompletion completion) override { completion({}, {}); }
    // The range is a start and a length, with the end left out: for {2, 4} the positions 2 to 5
    // are inside, and 6 answers {-1, 0}, meaning no table.
    std::pair<qsizetype, qsizetype> tableRangeAt(qsizetype position) const override
    {
        return position >= m_table.first && position < m_table.first + m_table.second ? m_table
                                                                                       : std::pair<qsizetype, qsizetype>{-1, 0};
    }

private:
    QMRMarkdownHighlightStyle m_style;
    std::pair<qsizetype, qsizetype> m_table;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Pure tables

TEST(EditorLineIndex, LinesRangesAndTopLines)
{
    using E = Lines::LineEntry;
    // A line's range includes its terminator, and a final newline opens no further line: "a\nb\n"
    // has two lines of length 2, while without the last newline the second has length 1.
    EXPECT_EQ(Lines::calLineNumberAndRangeData("a\nb\n"), (QList<E>{{{0, 2}, 1}, {{2, 2}, 2}}));
    EXPECT_EQ(Lines::calLineNumberAndRangeData("a\nb"), (QList<E>{{{0, 2}, 1}, {{2, 1}, 2}}));
    EXPECT_TRUE(Lines::calLineNumberAndRangeData("").isEmpty());
    // A carriage return with its line feed is one terminator, so the first line has length 3. A
    // lone carriage return and U+2028 end a line as well, which puts the later starts at 3, 5 and
    // 7.
    EXPECT_EQ(Lines::calLineNumberAndRangeData("a\r\nb\rc\u2028d"),
              (QList<E>{{{0, 3}, 1}, {{3, 2}, 2}, {{5, 2}, 3}, {{7, 1}, 4}}));

    QString ten;
    for (int i = 0; i < 10; ++i)
        ten += QStringLiteral("line\n");
    const auto index = Lines::calLineNumberAndRangeData(ten);
    const struct {
        qint64 line;
        TextRange range;
    } ranges[] = {{0, {0, 0}}, {99, {45, 5}}, {-1, {45, 5}}, {3, {10, 5}}, {-5, {0, 0}}};
    for (const auto &c : ranges)
        EXPECT_EQ(Lines::fetchRangeByLine(index, c.line), c.range) << c.line;

    QString twenty;
    for (int i = 0; i < 20; ++i)
        twenty += QStringLiteral("line\n");
    const auto index20 = Lines::calLineNumberAndRangeData(twenty);
    EXPECT_EQ(Lines::lineAfterLocation(index20, 6 * 5 + 2), 8); // a glyph in line 7
    EXPECT_EQ(Lines::lineAfterLocation(index20, 19 * 5 + 1), 20); // a glyph in line 20
    EXPECT_EQ(Lines::lineAfterLocation({}, 0), 1);
    EXPECT_EQ(Lines::lineAfterLocation(index20, -1), -1);
    EXPECT_EQ(Lines::rangeOfFirstLineFrom(index20, 30), (TextRange{-1, 0}));
    EXPECT_EQ(Lines::rangeOfFirstLineFrom(index20, 3), (TextRange{10, 5}));
}

TEST(EditorLineIndex, PreviewOffsetInterpolatesAndSkipsAFlatSpan)
{
    // 150 lies half way between 80 and 220, so the result lies half way between 100 and 400, at
    // 250. A span of no height or a reversed one has no usable ratio and gives no value.
    EXPECT_EQ(Lines::interpolatedPreviewOffset(150, 80, 220, 100, 400), 250);
    EXPECT_EQ(Lines::interpolatedPreviewOffset(150, 80, 80, 100, 400), std::nullopt);
    EXPECT_EQ(Lines::interpolatedPreviewOffset(150, 90, 80, 100, 400), std::nullopt);
}

TEST(EditorViewStateRecord, RoundTripAndCopy)
{
    QMRTextViewStateData state(QRectF(0, 120.5, 800, 600), {10, 4}, {3, 200});
    state.setPreviewLinePos(35);
    state.setEditorAreaViewState(2);
    state.setActiveNumber(4);
    auto sizes = std::make_shared<QMRTextViewStateData::ImageSizes>();
    sizes->insert("a.png", QSizeF(200, 100));
    state.setDicImgData(sizes);
    EXPECT_EQ(QMRTextViewStateData::mutableKeys().size(), 9);

    QMRTextViewStateData back;
    back.restoreArchiveFields(state.archiveFields());
    EXPECT_EQ(back.visibleRect(), state.visibleRect());
    EXPECT_EQ(back.selectedRange(), (TextRange{10, 4}));
    EXPECT_EQ(back.charRange(), (TextRange{3, 200}));
    EXPECT_EQ(back.activeNumber(), 4);
    EXPECT_EQ(back.previewLinePos(), 35);
    EXPECT_EQ(back.editorAreaViewState(), 2u);
    ASSERT_TRUE(back.dicImgData());
    EXPECT_EQ(back.dicImgData()->value("a.png"), QSizeF(200, 100));
    // Fields that were never set stay unset through the round trip, and the archive leaves their
    // keys out instead of storing an empty value.
    EXPECT_FALSE(back.outlineViewType());
    EXPECT_FALSE(back.winRectStr());
    EXPECT_FALSE(back.archiveFields().contains("winRectStr"));

    const auto copy = state.copy();
    // The copy shares the image size table with its source: the pointers are compared, not only
    // the contents.
    EXPECT_EQ(copy->dicImgData().get(), state.dicImgData().get());
    EXPECT_EQ(copy->description(), state.description());
}

// ---------------------------------------------------------------------------------------------
// The road of a text change

TEST_F(EditorTest, PreviewTimerIsNeverRestartedByTyping)
{
    auto opened = openEditor("a.md", "# Title\n\ntext\n");
    QMREditorVC &editor = *opened.editor;
    setCaret(editor, 14);
    QList<qint64> fired;
    bool pending = false;
    // Keys fall every 100 ms from 0 to 1000. The key at 0 starts the timer, which has fired by
    // 400; the key at 400 starts the next one, and so on to 1200. If typing restarted the timer,
    // it would fire only once, 400 ms after the last key.
    for (qint64 t = 0; t <= 1500; t += 10) {
        // This check comes before the typing, because a key in the same turn starts the timer
        // again and would hide that it had fired.
        if (pending && !editor.isLivePreviewTimerPending())
            fired.append(t);
        if (t % 100 == 0 && t <= 1000)
            typeKeys(editor, "x");
        pending = editor.isLivePreviewTimerPending();
        advance(10);
    }
    EXPECT_EQ(fired, (QList<qint64>{400, 800, 1200}));
    EXPECT_EQ(postCount(kQMRInfoPanelOutlineDataDidChangedNotification), 0);
    advance(2000);
    // The outline is collected off the main thread and posted when it arrives.
    EXPECT_TRUE(waitFor([&] { return postCount(kQMRInfoPanelOutlineDataDidChangedNotification) >= 1; },
                        std::chrono::seconds(10)));
    EXPECT_GE(postCount(kQMRInfoPanelWordCountDidChangedNotification), 1);
}

TEST_F(EditorTest, HeadTextAndFirstChangeNotifications)
{
    auto opened = openEditor("a.md", QByteArray(100, 'a'));
    QMREditorVC &editor = *opened.editor;
    // The boundary is at offset 80: a letter typed there leaves the head text alone, while one
    // typed at 79 changes it and posts the notification once.
    setCaret(editor, 80);
    typeKeys(editor, "b");
    EXPECT_EQ(postCount(kQMRDocumentHeadTextDidChangedNotification), 0);
    setCaret(editor, 79);
    typeKeys(editor, "b");
    EXPECT_EQ(postCount(kQMRDocumentHeadTextDidChangedNotification), 1);
    EXPECT_EQ(lastUserInfo(kQMRDocumentHeadTextDidChangedNotification).value("url").toUrl(), opened.document->fileURL());
    // Two letters were typed by now, yet the first change was reported once.
    EXPECT_EQ(postCount(kQMREditorTextViewTextDidFirstChangeNotification), 1);
    EXPECT_TRUE(opened.document->isDocumentEdited());

    // Closed and made again, the editor reports its first change again.
    opened.editor->clearAllResources();
    opened.editor.reset();
    // The second editor is built by hand on the same document, so it is given the state store and
    // the web view pool here before it is shown.
    QMREditorVC again(opened.document, "again");
    again.setViewStateStore(&m_stateStore);
    again.setWebViewPool(m_pool.get());
    again.resize(800, 600);
    again.show();
    settle();
    typeKeys(again, "c");
    // The count runs over the whole test: one report from the first editor and one from this one.
    EXPECT_EQ(postCount(kQMREditorTextViewTextDidFirstChangeNotification), 2);
}

// ---------------------------------------------------------------------------------------------
// Modes, insets and the toolbar state

// A text read from a file goes into the document's storage once the editor's view has taken
// it: the view shows all of it, unedited, and undo cannot take it out.
TEST_F(EditorTest, AReadTextIsShownWholeUneditedAndBeyondUndo)
{
    const QByteArray text = numberedLines(3000);
    auto opened = openEditor("long.md", text);
    QMREditorVC &editor = *opened.editor;
    QTextDocument *shown = editor.textView()->document();
    // The view shows the document's own storage, not a copy, so edits in the view are edits of the
    // document.
    EXPECT_EQ(shown, opened.document->textStorage());
    EXPECT_EQ(shown->toPlainText().toUtf8(), text);
    EXPECT_EQ(shown->blockCount(), 3001);
    EXPECT_FALSE(opened.document->isDocumentEdited());
    EXPECT_FALSE(shown->isUndoAvailable());
    EXPECT_EQ(editor.textView()->textCursor().position(), 0);
    // The scroll range covers the whole text, and the last line can be shown.
    QScrollBar *bar = editor.textView()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), 2900);
    bar->setValue(bar->maximum());
    settle();
    // The range alone could be right while the view stays at the top, so the block really shown
    // near the top edge is checked too.
    EXPECT_GE(editor.textView()->cursorForPosition(QPoint(10, 10)).blockNumber(), 2900);

    // Typing and undoing it comes back to the text read, not to an empty one.
    setCaret(editor, 0);
    typeKeys(editor, "x");
    EXPECT_TRUE(opened.document->isDocumentEdited());
    // One undo takes back the letter. The second must find nothing to undo; if the reading itself
    // were an undo step, it would empty the text.
    QTest::keyClick(editor.textView(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(editor.textView(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(shown->toPlainText().toUtf8(), text);

    // A text read while the editor shows the storage reaches the view at once.
    write("long.md", "read again\n");
    DocumentError error;
    ASSERT_TRUE(opened.document->revertToContentsOfURL(opened.document->fileURL(), opened.document->fileType(), &error));
    // There is no settling before this check: the storage must hold the new text as soon as the
    // revert returns.
    EXPECT_EQ(editor.textView()->document()->toPlainText(), QStringLiteral("read again\n"));
    editor.clearAllResources();
}

// Before any editor shows it, the text is the one last read wherever it is asked for, and the
// editor then shows that one.
TEST_F(EditorTest, ATextReadBeforeAnyEditorIsTheLastOneRead)
{
    const QString file = write("early.md", "first\nversion\n");
    QMRZNDocument::Ptr document = open(file);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->documentPureString(), QStringLiteral("first\nversion\n"));
    // Read again before a view, once after the text was asked for and once before.
    for (const QByteArray &again : {QByteArray("second\n"), QByteArray("third\nand last\n")}) {
        write("early.md", again);
        DocumentError error;
        ASSERT_TRUE(document->readFromURL(QUrl::fromLocalFile(file), document->fileType(), &error));
    }
    QMREditorVC editor(document, QStringLiteral("early"));
    editor.setViewStateStore(&m_stateStore);
    editor.setWebViewPool(m_pool.get());
    editor.resize(1000, 600);
    editor.show();
    settle();
    EXPECT_EQ(editor.textView()->document()->toPlainText(), QStringLiteral("third\nand last\n"));
    EXPECT_EQ(document->documentPureString(), QStringLiteral("third\nand last\n"));
    // Neither the repeated reads nor showing the text may count as an edit, or the document would
    // ask to be saved without a change by the user.
    EXPECT_FALSE(document->isDocumentEdited());
    editor.clearAllResources();
}

// A long text goes in piece by piece after the first frame: the view starts with its first
// screens, the rest comes in on the event loop without an edit or an undo step, and the view's
// scroll range grows with it.
TEST_F(EditorTest, ALongTextGoesInPieceByPieceAfterItsFirstScreens)
{
    const QByteArray text = numberedLines(20000);
    // The event loop must not be drained before the checks below, as they look at a text that is
    // still going in; the assertion on isTextFilling guards that.
    auto opened = openEditorUnsettled("long.md", text);
    ASSERT_TRUE(opened.document);
    QMRZNDocument::Ptr document = opened.document;
    QMREditorVC &editor = *opened.editor;
    QTextDocument *shown = editor.textView()->document();
    ASSERT_TRUE(document->isTextFilling());
    EXPECT_LT(shown->blockCount(), 2000);
    EXPECT_TRUE(shown->toPlainText().startsWith(QStringLiteral("line 1\nline 2\n")));
    const int firstRange = editor.textView()->verticalScrollBar()->maximum();

    int turns = 0;
    // The turns are bounded, so a filling that never ends fails the test instead of hanging it.
    while (document->isTextFilling() && turns < 10000) {
        QCoreApplication::processEvents();
        ++turns;
    }
    // More than one turn shows that the rest did not go in as a single block of work.
    EXPECT_GT(turns, 1);
    EXPECT_FALSE(document->isTextFilling());
    EXPECT_EQ(shown->toPlainText().toUtf8(), text);
    EXPECT_EQ(shown->blockCount(), 20001);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(shown->isUndoAvailable());
    EXPECT_EQ(editor.textView()->textCursor().position(), 0);
    // The first range belongs to fewer than 2000 blocks out of 20001, so the full text must add
    // well over 15000 steps to it.
    EXPECT_GT(editor.textView()->verticalScrollBar()->maximum(), firstRange + 15000);

    // Once it is whole, typing is undone to the text read.
    typeKeys(editor, "x");
    EXPECT_TRUE(document->isDocumentEdited());
    // A single undo has to be enough, as the pieces that came in on the event loop left no undo
    // steps of their own.
    editor.textView()->undo();
    EXPECT_EQ(shown->toPlainText().toUtf8(), text);
    editor.clearAllResources();
}

// Whatever reads or edits the whole text while the rest of it is still to go in gets all of it:
// it goes in first.
TEST_F(EditorTest, WhatReadsOrEditsALongTextBeforeItIsInGetsItWhole)
{
    const QByteArray text = numberedLines(20000);
    const QString whole = QString::fromUtf8(text);
    // Each case gets a freshly opened text that is still going in, acts on it and returns what it
    // saw or left. A case that worked on the first screens only would return a shortened text or
    // find nothing.
    const struct {
        const char *name;
        // What the action saw or left: the text to compare with `expected`.
        std::function<QString(QMREditorVC &, QMRZNDocument &)> act;
        QString expected;
    } cases[] = {
        {"save", [this](QMREditorVC &, QMRZNDocument &d) {
             const QUrl copy = QUrl::fromLocalFile(path("saved.md"));
             bool done = false;
             d.saveToURL(copy, d.fileType(), QMRZNDocument::SaveOperation::SaveTo,
                         [&done](const std::optional<DocumentError> &) { done = true; });
             // The save reports back through a callback, so the file is read only after that has
             // come.
             EXPECT_TRUE(waitFor([&] { return done; }));
             QFile file(path("saved.md"));
             return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
         }, whole},
        {"copy", [](QMREditorVC &e, QMRZNDocument &) {
             e.copyMarkdownAction();
             return QApplication::clipboard()->text();
         }, whole},
        {"find", [](QMREditorVC &e, QMRZNDocument &) {
             e.textView()->performFindPanelAction(1);
             auto *bar = e.textView()->findChild<EditorFindBar *>();
             if (!bar)
                 return QString();
             // This line is the last but one of the text, far beyond the first screens, so it can
             // be found only when the rest has gone in.
             bar->field()->setText(QStringLiteral("line 19999"));
             return bar->findNext() ? e.textView()->textCursor().selectedText() : QString();
         }, QStringLiteral("line 19999")},
        {"typing", [](QMREditorVC &e, QMRZNDocument &) {
             setCaret(e, 0);
             typeKeys(e, "ab");
             return e.textView()->document()->toPlainText();
         }, QStringLiteral("ab") + whole},
        {"a command", [](QMREditorVC &e, QMRZNDocument &) {
             setCaret(e, 0);
             e.textView()->toggleBlockquote();
             return e.textView()->document()->toPlainText();
         }, QStringLiteral("> ") + whole},
    };
    for (const auto &c : cases) {
        auto opened = openEditorUnsettled("long.md", text);
        ASSERT_TRUE(opened.document);
        QMRZNDocument::Ptr document = opened.document;
        QMREditorVC &editor = *opened.editor;
        ASSERT_TRUE(document->isTextFilling()) << c.name;
        EXPECT_EQ(c.act(editor, *document), c.expected) << c.name;
        // The action itself must have completed the text; nothing in between turns the event loop
        // on purpose to help it.
        EXPECT_FALSE(document->isTextFilling()) << c.name;
        // The text read is still one undo step away from an edit, never beyond it.
        if (document->isDocumentEdited()) {
            // Undoing until nothing is left must stop at the whole text. Ending at less would mean
            // that some of the filling had become undoable.
            while (editor.textView()->document()->isUndoAvailable())
                editor.textView()->undo();
            EXPECT_EQ(editor.textView()->document()->toPlainText(), whole) << c.name;
        }
        editor.clearAllResources();
    }
}

TEST_F(EditorTest, OpeningModes)
{
    // The stored setting decides the mode of an ordinary document. A quick note opens in mode 0
    // whatever the setting says, and the setting itself is 0 afterwards.
    m_prfs.setEditorAreaViewState(1);
    {
        auto opened = openEditor("both.md", "# A\n\ntext\n");
        EXPECT_EQ(opened.editor->editorAreaViewState(), 1u);
        EXPECT_TRUE(opened.editor->isEditorPreviewPaneViewMode());
        EXPECT_EQ(m_prfs.editorAreaViewState(), 1);
        opened.editor->clearAllResources();
    }
    {
        auto opened = openEditor("quick.md", "# A\n\ntext\n", [](QMREditorVC &e) { e.setIsQuickNoteDocument(true); });
        EXPECT_EQ(opened.editor->editorAreaViewState(), 0u);
        EXPECT_EQ(m_prfs.editorAreaViewState(), 0);
        opened.editor->clearAllResources();
    }
    // A mode taken from a saved state holds only for a text with something to show: an empty text
    // and a bare "# " fall back to 0, the longer one keeps 2.
    const struct {
        QByteArray text;
        quint64 mode;
    } saved[] = {{"# ", 0}, {"", 0}, {"# A\n\ntext\n", 2}};
    for (const auto &c : saved) {
        const auto fromArea = [](QMREditorVC &e) {
            e.setEditorAreaViewState(2);
            e.setIsAreaViewFromSaveState(true);
        };
        auto opened = openEditor("saved.md", c.text, fromArea);
        EXPECT_EQ(opened.editor->editorAreaViewState(), c.mode) << c.text.constData();
        // The mark is used up by the opening, so the saved mode is not applied a second time.
        EXPECT_FALSE(opened.editor->isAreaViewFromSaveState());
        opened.editor->clearAllResources();
    }
}

TEST_F(EditorTest, TextInsetsCentreTheColumn)
{
    m_prfs.setEditorTextInsets(20);
    m_prfs.setEditorContentMaxWidth(800);
    auto opened = openEditor("a.md", "text\n");
    QMREditorVC &editor = *opened.editor;
    // The editor is 1000 wide: less 20 on both sides and the 800 of the column, 160 remain; half
    // of that plus the 20 gives 100.
    EXPECT_DOUBLE_EQ(editor.lineFragmentPadding(), 100);
    EXPECT_EQ(editor.textContainerInset(), QSizeF(5, 220));

    m_prfs.setEditorContentMaxWidth(2000); // every open editor follows the setting
    // A column wider than the editor leaves nothing to share out, so the padding falls back to the
    // plain inset of 20 and does not go negative.
    EXPECT_DOUBLE_EQ(editor.lineFragmentPadding(), 20);

    m_prfs.setIsHideTabbarV4(true);
    m_prfs.setIsHideToolbarV4(true);
    EXPECT_EQ(editor.textContainerInset(), QSizeF(5, 201)); // max(1, 20 - 28)

    opened.document->setLibraryDocumentUUID(10001);
    // The inset is asked to update by hand after the document's number changed; the height then
    // grows by 50, from 201 to 251.
    editor.updateTextViewContainerInsetWidth();
    EXPECT_EQ(editor.textContainerInset(), QSizeF(5, 251));
}

TEST_F(EditorTest, ToolbarTableState)
{
    struct Case {
        qsizetype tableLength;
        QString state;
    };
    // The range starts at the first bar, offset 2. A length of 4 ends with the line's newline and
    // still offers "add"; a length of 5 reaches into the next line and gives "edit". The caret at
    // 3 is inside both ranges.
    for (const Case &c : {Case{4, "add"}, Case{5, "edit"}}) {
        EditorHighlighter::setFactory([&](QMRZNDocument &, QMREditorTextView &, const QString &, qint64) {
            return std::make_unique<TableHighlighter>(std::pair<qsizetype, qsizetype>{2, c.tableLength});
        });
        auto opened = openEditor("t.md", "ab|x|\nmore\n");
        setCaret(*opened.editor, 3);
        opened.editor->checkToolbarState();
        EXPECT_EQ(lastUserInfo(kQMRToolbarStateDidChangedNotification).value("state").toString(), c.state);
        opened.editor->clearAllResources();
    }
    auto empty = openEditor("e.md", "");
    const int before = postCount(kQMRToolbarStateDidChangedNotification);
    empty.editor->checkToolbarState();
    EXPECT_EQ(postCount(kQMRToolbarStateDidChangedNotification), before);
}

// ---------------------------------------------------------------------------------------------
// Settings, autosave, reload

TEST_F(EditorTest, SettingsReachEveryOpenEditor)
{
    auto one = openEditor("one.md", "one\n");
    auto two = openEditor("two.md", "two\n");
    m_prfs.setEditorContentMaxWidth(400);
    for (QMREditorVC *editor : {one.editor.get(), two.editor.get()})
        EXPECT_DOUBLE_EQ(editor->lineFragmentPadding(), (1000.0 - 2 * 20 - 400) / 2 + 20);

    // A change that reloads the preview stops there: the insets wait for the next notification.
    m_prfs.setEditorTextInsets(30);
    const double afterInsets = one.editor->lineFragmentPadding();
    EXPECT_DOUBLE_EQ(afterInsets, (1000.0 - 60 - 400) / 2 + 30);

    m_prfs.setEditorV4ThemeName("Writer");
    for (QMREditorVC *editor : {one.editor.get(), two.editor.get()})
        EXPECT_EQ(editor->highlighter()->style()->styleName(), "Writer");
    // The dark name changes while the light appearance is in effect: the light theme stays.
    m_prfs.setEditorV4DarkThemeName("base16-default-dark");
    m_prfs.setEditorV4DarkThemeName("Dracula");
    EXPECT_EQ(one.editor->highlighter()->style()->styleName(), "Writer");
    // Turning the dark appearance on picks the dark name set last, although it was set while the
    // light theme was in use.
    m_prfs.setIsDarkThemes(true);
    EXPECT_EQ(two.editor->highlighter()->style()->styleName(), "Dracula");

    m_prfs.setChangeCurrentLineBGColor(false);
    EXPECT_TRUE(one.editor->textView()->highlightLineRect().isNull());
}

// The text is painted at the settings' font size from the first pass on, and a theme change
// (there and back) keeps that size.
TEST_F(EditorTest, ThemeChangeKeepsTheSettingsFontSize)
{
    auto opened = openEditor("f.md", "plain words\n");
    QMREditorVC &editor = *opened.editor;
    // Reads the size from the formats the highlighter laid over the first block, not from the
    // widget's font. It gives -1 as long as there are no formats, so the waits below can tell an
    // unpainted block from a painted one.
    const auto paintedSize = [&] {
        const QTextBlock block = editor.textView()->document()->firstBlock();
        const QList<QTextLayout::FormatRange> formats = block.layout() ? block.layout()->formats() : QList<QTextLayout::FormatRange>{};
        return formats.isEmpty() ? -1.0 : formats.first().format.font().pointSizeF();
    };
    const double wanted = m_prfs.editorFont().pointSizeF();
    ASSERT_TRUE(waitFor([&] { return paintedSize() > 0; }));
    EXPECT_DOUBLE_EQ(paintedSize(), wanted);
    EXPECT_DOUBLE_EQ(editor.textView()->font().pointSizeF(), wanted);

    const QString first = editor.highlighter()->style()->styleName();
    m_prfs.setEditorV4ThemeName("Writer");
    ASSERT_TRUE(waitFor([&] { return paintedSize() > 0; }));
    EXPECT_DOUBLE_EQ(paintedSize(), wanted);
    m_prfs.setEditorV4ThemeName(first);
    advance(200);
    ASSERT_TRUE(waitFor([&] { return paintedSize() > 0; }));
    EXPECT_DOUBLE_EQ(paintedSize(), wanted);
    EXPECT_DOUBLE_EQ(editor.textView()->font().pointSizeF(), wanted);
    editor.clearAllResources();
}

// Closing a fence (here by taking away the indentation that kept "```" inside the block) gives
// the lines below their own colours with the pass of that edit, as a full pass would paint them.
TEST_F(EditorTest, ClosingAFenceRecoloursTheLinesBelowAtOnce)
{
    // Blocks count from 0: the indented fence is block 5 and the first paragraph is block 7. Four
    // spaces before the backticks keep them from closing the fence, so at first the paragraphs and
    // headings below are coloured as code.
    QByteArray text = "# Title\n\n```python\ndef f():\n    return 1\n    ```\n\n";
    for (int i = 0; i < 40; ++i)
        text += "Paragraph " + QByteArray::number(i) + " with *emphasis* and `code`.\n\n## Heading " + QByteArray::number(i) + "\n\n";
    auto opened = openEditor("fence.md", text);
    QMREditorVC &editor = *opened.editor;
    QTextDocument *document = editor.textView()->document();
    // Writes each format from the given block on as text with its place, colours and slant, so two
    // passes over the document can be compared as plain lists.
    const auto formatsBelow = [document](int fromBlock) {
        QStringList out;
        for (QTextBlock block = document->findBlockByNumber(fromBlock); block.isValid(); block = block.next()) {
            if (!block.layout())
                continue;
            for (const QTextLayout::FormatRange &range : block.layout()->formats())
                out << QStringLiteral("%1:%2+%3 %4 %5 %6")
                           .arg(block.blockNumber())
                           .arg(range.start)
                           .arg(range.length)
                           .arg(range.format.foreground().color().name(QColor::HexArgb))
                           .arg(range.format.background().color().name(QColor::HexArgb))
                           .arg(range.format.fontItalic());
        }
        return out;
    };
    ASSERT_TRUE(waitFor([&] { return !formatsBelow(7).isEmpty(); }));
    const QStringList inCode = formatsBelow(7);
    const QTextBlock fence = document->findBlockByNumber(5);
    ASSERT_EQ(fence.text(), QStringLiteral("    ```"));
    setCaret(editor, fence.position() + 4);
    // One key press removes all four spaces, as the check below confirms, so the fence closes with
    // a single edit.
    QTest::keyClick(editor.textView(), Qt::Key_Backspace);
    ASSERT_EQ(document->findBlockByNumber(5).text(), QStringLiteral("```"));
    // Settling inside the condition lets the highlighting pass run between the polls; the wait
    // ends when the colours differ from those of the open fence.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return formatsBelow(7) != inCode;
    })) << "the lines below kept their code colours";
    settle();
    // Later passes get a little real time to finish, so the list taken next is the final result of
    // the edit.
    QTest::qWait(50);
    settle();
    const QStringList afterEdit = formatsBelow(7);
    // A full pass serves as the reference: if it changes anything, the pass after the edit had
    // left some lines with stale colours.
    editor.highlighter()->highlightAllMarkdown();
    settle();
    EXPECT_EQ(afterEdit, formatsBelow(7));
    editor.clearAllResources();
}

TEST_F(EditorTest, AutosaveOnlyWithChangesAndNeverAfterClose)
{
    auto opened = openEditor("a.md", "text\n");
    QMREditorVC &editor = *opened.editor;
    const QString file = path("a.md");
    // The file's time is moved 100 seconds back, so even a write of the same contents would show
    // as a newer time.
    setModified(file, QDateTime::currentDateTime().addSecs(-100));
    const QDateTime untouched = modified(file);
    EXPECT_FALSE(opened.document->isDocumentEdited());
    advance(QMREditorVC::kAutoSaveIntervalMs);
    // Writes may still be under way when the timer has fired, so they are waited for before the
    // file is looked at.
    opened.document->waitForPendingWrites();
    EXPECT_EQ(modified(file), untouched);

    setCaret(editor, 0);
    typeKeys(editor, "new ");
    advance(QMREditorVC::kAutoSaveIntervalMs);
    opened.document->waitForPendingWrites();
    settle();
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), "new text\n");
    read.close();

    // Leaving the window saves once.
    typeKeys(editor, "x");
    QEvent deactivate(QEvent::WindowDeactivate);
    // The event is sent straight to the window, so the test does not depend on a window system
    // moving the focus.
    QApplication::sendEvent(editor.window(), &deactivate);
    opened.document->waitForPendingWrites();
    settle();
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), "new xtext\n");
    read.close();

    editor.clearAllResources();
    EXPECT_FALSE(editor.isAutoSaveTimerRunning());
    // This letter must not reach the file: after the clearing the timer is stopped, and two full
    // intervals pass without a save.
    typeKeys(editor, "y");
    advance(QMREditorVC::kAutoSaveIntervalMs * 2);
    opened.document->waitForPendingWrites();
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), "new xtext\n");
}

TEST_F(EditorTest, OutsideRewriteRestoresSelectionAndScroll)
{
    auto opened = openEditor("long.md", numberedLines(400));
    QMREditorVC &editor = *opened.editor;
    editor.textView()->verticalScrollBar()->setValue(150);
    velto::editor::EditingPrimitives::setSelectedRange(*editor.textView(), {2000, 5});
    editor.textView()->verticalScrollBar()->setValue(150);
    settle();
    const int scroll = editor.textView()->verticalScrollBar()->value();
    // Without a real distance from the top, a view that merely reset itself could pass for a
    // restored one.
    ASSERT_GT(scroll, 100);

    write("long.md", numberedLines(400).replace("line 1\n", "LINE 1\n"));
    DocumentError error;
    ASSERT_TRUE(opened.document->revertToContentsOfURL(opened.document->fileURL(), opened.document->fileType(), &error));
    settle();
    EXPECT_TRUE(editor.textView()->document()->toPlainText().startsWith("LINE 1"));
    // The selection and the scroll position are compared only after this step, to leave time for a
    // restore that comes after the new text is in.
    advance(25);
    settle();
    EXPECT_EQ(velto::editor::EditingPrimitives::selectedRange(*editor.textView()), (TextRange{2000, 5}));
    EXPECT_EQ(editor.textView()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(postCount(kQMREditorTextViewDidRestoreStateNotification), 1);
}

TEST_F(EditorTest, ViewStateRestoreRules)
{
    auto opened = openEditor("long.md", numberedLines(300));
    QMREditorVC &editor = *opened.editor;
    // QTextDocument counts a closing paragraph separator that is not part of the text, so one is
    // taken off.
    const qsizetype length = editor.textView()->document()->characterCount() - 1;
    const int width = editor.textView()->viewport()->width();

    // A selection ending at the text's end is restored; one past it is not.
    const struct {
        // The first selection ends exactly at the text's length, the second one unit past it.
        TextRange selection;
        bool restored;
    } ends[] = {{{length - 3, 3}, true}, {{length - 2, 3}, false}};
    for (const auto &c : ends) {
        auto state = std::make_shared<QMRTextViewStateData>(QRectF(0, 0, width, 500), c.selection, TextRange{0, 10});
        const int before = postCount(kQMREditorTextViewDidRestoreStateNotification);
        editor.updateDocumentWithTextViewState(state);
        EXPECT_EQ(postCount(kQMREditorTextViewDidRestoreStateNotification) - before, c.restored ? 1 : 0);
    }

    // Top 0: the selection only; at the same width a top of 15 or more brings the rectangle back,
    // 7 points narrower too, 10 points narrower not.
    const qreal lineTop40 = [&] {
        editor.textView()->verticalScrollBar()->setValue(40);
        return editor.visibleTopY();
    }();
    const struct {
        qreal top;
        int widthDelta;
        bool scrolledBack;
    } tops[] = {{0, 0, false}, {lineTop40, 0, true}, {lineTop40, 7, true}, {lineTop40, 10, false}};
    for (const auto &c : tops) {
        editor.textView()->verticalScrollBar()->setValue(0);
        // The delta is added to the saved width, so 7 stands for a view that is now 7 points
        // narrower. The empty selection at the start cannot pull the view down, which leaves the
        // rectangle as the only reason to scroll.
        auto state = std::make_shared<QMRTextViewStateData>(QRectF(0, c.top, width + c.widthDelta, 500), TextRange{0, 0},
                                                            TextRange{0, 0});
        editor.updateDocumentWithTextViewState(state);
        EXPECT_EQ(editor.textView()->verticalScrollBar()->value() == 40, c.scrolledBack) << c.top << " " << c.widthDelta;
    }

    // Captured and stored under the document's URL.
    editor.textView()->verticalScrollBar()->setValue(40);
    editor.saveCurrentDocumentTextViewStateData();
    const auto stored = m_stateStore.getTextViewStateByURL(opened.document->fileURL());
    ASSERT_TRUE(stored);
    EXPECT_NEAR(stored->visibleRect().y(), lineTop40, 0.5);
    EXPECT_EQ(stored->editorAreaViewState(), 0u);
}

// The saved top is the distance from the text's start: measured exactly near the start, and far
// down estimated without laying out the blocks above the screen; either way a restore at the
// same width brings back the line that was at the top.
TEST_F(EditorTest, TheSavedTopIsExactNearTheStartEstimatedFarDownAndRestoredEither)
{
    QByteArray text;
    // Every tenth line is long enough to wrap, so the blocks differ in height and the distance to
    // the top is not just a line count times one height.
    const QByteArray wrapped = QByteArray("a long line that wraps in the view ").repeated(8);
    for (int i = 0; i < 4000; ++i)
        text += (i % 10 == 0 ? wrapped : "line " + QByteArray::number(i)) + '\n';
    auto opened = openEditor("tall.md", text);
    QMREditorVC &editor = *opened.editor;
    QMREditorTextView &view = *editor.textView();
    QTextDocument *doc = view.document();
    QScrollBar &bar = *view.verticalScrollBar();
    const int width = view.viewport()->width();

    struct Case {
        int scroll;
        bool exact;
    };
    // The near case has to come first: the walk at the end of a turn lays out the blocks above the
    // screen, and starting far down would leave nothing to estimate afterwards.
    for (const Case c : {Case{40, true}, Case{3000, false}}) {
        SCOPED_TRACE(c.scroll);
        bar.setValue(c.scroll);
        settle();
        const QTextCursor top = view.cursorForPosition(QPoint(0, 0));
        const auto state = editor.fetchTextViewState();
        const qreal saved = state->visibleRect().y();
        EXPECT_EQ(state->visibleRect().width(), width);
        if (!c.exact) {
            // Blocks half way down were never laid out for it.
            EXPECT_EQ(doc->findBlockByNumber(top.blockNumber() / 2).layout()->lineCount(), 0);
        }
        // The view goes back to the start first, so only the restore can bring the former line to
        // the top.
        bar.setValue(0);
        editor.updateDocumentWithTextViewState(state);
        // The same line at the top (the scroll bar's value may differ: it counts a block not laid
        // out yet as one line).
        EXPECT_EQ(view.cursorForPosition(QPoint(0, 0)).position(), top.position());

        // What a walk over every block above the screen gives.
        QAbstractTextDocumentLayout *layout = doc->documentLayout();
        qreal blockTop = 0;
        for (QTextBlock b = doc->firstBlock(); b != top.block(); b = b.next())
            blockTop += layout->blockBoundingRect(b).height();
        // The heights of the blocks above, plus the offset of the block's first line, less where
        // that line stands in the viewport, give the distance from the text's start to the top of
        // the screen. This also holds when the top block is partly scrolled out.
        const qreal walked = blockTop + top.block().layout()->lineAt(0).y() - view.lineTopInViewport(top.block().position());
        // Near the start the saved value must agree to a hundredth of a point; far down an error
        // of a tenth is accepted for the estimate.
        EXPECT_NEAR(saved, walked, c.exact ? 0.01 : walked * 0.1);
    }
}

// A theme that colours only the selection's background (the default light theme does) keeps
// the selected text in the theme's text colour, not the desktop's white.
TEST_F(EditorTest, ASelectionBackgroundAloneKeepsTheTextColour)
{
    m_prfs.setEditorV4ThemeName(QStringLiteral("Yosemite"));
    auto opened = openEditor("sel.md", "# Title\n\ntext\n");
    QMRMarkdownHighlightStyle *style = opened.editor->highlighter()->style();
    ASSERT_TRUE(style);
    // The test has a meaning only for a theme that sets the selection's background and leaves its
    // text colour open, so both are made sure of first.
    ASSERT_TRUE(style->selectionBgColor().isValid());
    ASSERT_FALSE(style->selectionColor().isValid());
    const QPalette palette = opened.editor->textView()->palette();
    EXPECT_EQ(palette.color(QPalette::Highlight), style->selectionBgColor());
    EXPECT_EQ(palette.color(QPalette::HighlightedText), style->color());
}

// Repainted in every frame of a scroll: a tall bar is drawn on the painting thread alone, without
// waiting for the painter's pool threads.
TEST_F(EditorTest, TheTextsScrollBarIsDrawnWithoutWaitingForOtherThreads)
{
    auto opened = openEditor("bar.md", "text\n");
    QScrollBar &bar = *opened.editor->textView()->verticalScrollBar();
    EXPECT_EQ(waitsWhileDrawingTall(bar), 0);
    // The count of waits says something about a tall bar only if the bar really was that tall
    // while it was drawn.
    EXPECT_GE(bar.height(), 1000); // drawn tall
}

TEST_F(EditorTest, ConflictShowsABannerAndKeepsTheText)
{
    auto opened = openEditor("a.md", "text\n");
    // The notification is posted by hand with the document as its sender, so the banner is tested
    // without a change on disk.
    m_center.post(QMRZNDocumentDidDetectConflictNotification, opened.document.get());
    EXPECT_FALSE(opened.editor->bannerText().isEmpty());
    EXPECT_EQ(opened.editor->textView()->document()->toPlainText(), "text\n");
}

// The banner over a conflict offers the save prompt's two answers; each settles the conflict at
// once, without asking again.
TEST_F(EditorTest, TheConflictBannersButtonsSettleTheConflict)
{
    // Each answer gets its own versions folder and file name, so nothing the first turn stored can
    // affect the second.
    for (const bool keepMine : {true, false}) {
        SCOPED_TRACE(keepMine);
        m_env.versionsFolder = path(keepMine ? QStringLiteral("versions-mine") : QStringLiteral("versions-disk"));
        DocumentEnvironment::current() = m_env;
        const QString name = keepMine ? QStringLiteral("mine.md") : QStringLiteral("disk.md");
        auto opened = openEditor(name, "text\n");
        QMREditorVC &editor = *opened.editor;
        // As in a window: the document keeps what its file looked like when read.
        setModified(path(name), QDateTime::currentDateTime().addSecs(-60));
        opened.document->makeWindowControllers();
        setCaret(editor, 4);
        // The unsaved "+" is one half of the conflict, the outside write below is the other; with
        // no edit of its own the document could simply take over the file.
        typeKeys(editor, "+");
        settle();
        const QDateTime before = modified(path(name));
        write(name, "theirs\n");
        setModified(path(name), before.addSecs(5));
        opened.document->qmr_scheduleDebouncedReload();
        advance(200);
        ASSERT_TRUE(opened.document->hasUnresolvedConflict());
        const QList<QAbstractButton *> buttons = editor.bannerButtons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons.at(0)->text(), "Keep My Text");
        EXPECT_EQ(buttons.at(1)->text(), "Use the Text on Disk");
        int asked = 0;
        // The hook stands in for the save prompt. It only counts, and it would answer with a
        // cancel, so a click that still asked would show up in the count and leave the conflict
        // open.
        m_hooks.resolveConflict = [&asked](QMRZNDocument &, QWidget *) {
            ++asked;
            return DocumentConflictChoice::Cancel;
        };
        buttons.at(keepMine ? 0 : 1)->click();
        opened.document->waitForPendingWrites();
        // The banner goes away through the event loop, so the loop is settled between the polls.
        ASSERT_TRUE(waitFor([&] {
            settle();
            return editor.bannerText().isEmpty();
        }));
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(opened.document->hasUnresolvedConflict());
        // File and document must agree afterwards: keeping one's own text writes "text+" over the
        // outside version, and taking the one on disk drops the typed "+".
        EXPECT_EQ(readFile(path(name)), keepMine ? QByteArray("text+\n") : QByteArray("theirs\n"));
        EXPECT_EQ(opened.document->documentPureString(), keepMine ? QStringLiteral("text+\n") : QStringLiteral("theirs\n"));
        // The hook holds a reference to a counter that ends with this turn of the loop, so it is
        // taken out before the counter is gone.
        m_hooks.resolveConflict = nullptr;
        opened.editor->clearAllResources();
    }
}
