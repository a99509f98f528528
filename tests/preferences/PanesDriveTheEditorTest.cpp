// Every pane against a real settings store and a real editor shown offscreen beside its preview:
// a control writes its setting, follows a write made elsewhere (a menu), and the open editor
// takes the change (or, for settings read later, leaves its view alone).
#include "preferences/PreferencesTestSupport.h"

#include "common/TestSupport.h"
#include "editor/controller/QMREditorVC.h"
#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/document/QMRZNDocumentWatcher.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/web/QMRWebViewPool.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "library/QMRCatTreeItem.h"
#include "library/QMRLibraryHelper.h"
#include "platform/ManualTimerDriver.h"
#include "preferences/general/QMRGenernalPreferencesViewController.h"
#include "preferences/themeeditor/QMREditThemeItemViewController.h"
#include "preferences/themeeditor/QMREditThemeWindowController.h"
#include "preferences/themes/QMRThemePreferencesViewController.h"
#include "window/views/QMRBorderContainerView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>

using velto::test::PreferencesTest;
using velto::test::waitFor;

namespace {

// The text the editor shows: a heading, inline math and plain words.
constexpr char kText[] = "# Title\n\nSome $x$ words and more words here.\n\nLast line\n";

// Fixture that puts a real document, web view pool and editor on the settings store of the base
// class. Time is moved by hand: the document environment and the watcher share one timer driver,
// so a test changes a setting, calls advance() and then reads the editor. The document environment
// and the editor hooks are process-wide, so SetUp replaces them and TearDown puts them back.
class PanesDriveTheEditorTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it creates m_prfs and the temporary folders; the library
        // helper, the environment and path() below depend on them.
        PreferencesTest::SetUp();
        m_helper = std::make_unique<QMRLibraryHelper>(*m_prfs);
        m_env.prfs = m_prfs.get();
        m_env.libraryHelper = m_helper.get();
        m_env.center = &m_center;
        m_env.timerDriver = &m_timers;
        m_env.watcher = &m_watcher;
        m_env.hooks = &m_hooks;
        m_env.recomputeBackLinks = [] {};
        m_env.versionsFolder = path("versions");
        // A copy by value, taken before the next line overwrites the global, so that TearDown can
        // put back what was there.
        m_previous = DocumentEnvironment::current();
        DocumentEnvironment::current() = m_env;
        // Start from fresh hooks, then replace the three openers with empty functions, so that a
        // link or file opened during a test does not start another application.
        EditorHooks::shared() = EditorHooks();
        EditorHooks::shared().openURL = [](const QUrl &) {};
        EditorHooks::shared().openFile = [](const QUrl &) {};
        EditorHooks::shared().revealFile = [](const QString &) {};
        m_pool = std::make_unique<QMRWebViewPool>();
    }
    void TearDown() override
    {
        // Take down in the reverse order of use: the editor, then the document and the web view
        // pool it was given. The globals follow, and the helper goes before the base destroys the
        // settings it was built on. The editor is null when a test ended before openEditor().
        if (m_editor)
            m_editor->clearAllResources();
        m_editor.reset();
        m_document.reset();
        m_pool.reset();
        EditorHooks::shared() = EditorHooks();
        DocumentEnvironment::current() = m_previous;
        m_helper.reset();
        PreferencesTest::TearDown();
    }

    // Opens the text in an editor beside its preview and waits for its first painting.
    QMREditorVC &openEditor()
    {
        const QString file = path("docs/a.md");
        // QFile::open does not create missing folders, so the folder has to exist before the file
        // is opened for writing.
        QDir().mkpath(path("docs"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(kText);
        // Closing flushes the text to disk; the document reads the file by its URL a few lines
        // below.
        out.close();
        m_document = std::make_shared<QMRZNDocument>(m_env);
        const QUrl url = QUrl::fromLocalFile(file);
        DocumentError error;
        // A failure here is reported with EXPECT because the ASSERT macros return without a value,
        // which a function returning a reference cannot do. The same holds for the row-building
        // lambdas further down.
        EXPECT_TRUE(m_document->readFromURL(url, DocumentController::typeForContentsOfURL(url), &error));
        m_editor = std::make_unique<QMREditorVC>(m_document, QStringLiteral("a"));
        // The state store, the pool and the view state are all handed over before show(), so the
        // first layout already has them.
        m_editor->setViewStateStore(&m_stateStore);
        m_editor->setWebViewPool(m_pool.get());
        m_editor->setEditorAreaViewState(1);
        m_editor->setIsAreaViewFromSaveState(true);
        m_editor->resize(1000, 600);
        m_editor->show();
        settle();
        // The painted colours come from the highlighter's formats, so a probe that ran before the
        // first highlighting would compare text without colours.
        EXPECT_TRUE(waitFor([this] { return m_editor->checkIsDocumentDidFirstHighlight(); }));
        // Put a bare caret at offset 3, inside the heading "# Title" between "T" and "i". The
        // current-line probe needs a caret line, and the heading keeps it away from the `$x$` line
        // whose colours are compared.
        velto::editor::EditingPrimitives::setSelectedRange(*m_editor->textView(), {3, 0});
        advance(50);
        return *m_editor;
    }
    void settle()
    {
        // Several turns, because handling one event can post another. This does not wait for work
        // that takes real time; waitFor is there for that.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void advance(qint64 ms)
    {
        // Timers first, then events, so that whatever the due timers posted has also been handled
        // on return.
        m_timers.advance(ms);
        settle();
    }

    // The colour the text of `needle` is painted with.
    QColor paintedColour(const QString &needle) const
    {
        // Reads the formats laid over the block's layout rather than the character formats of the
        // document, since that is where a syntax highlighter puts its colours. For example "x$" is
        // found at offset 15 of the test text; its block starts at 9, so position 6 in the block
        // is looked up. The result is an invalid colour when no range with a foreground covers
        // that position, so two uncoloured words compare equal.
        QTextDocument *text = m_editor->textView()->document();
        const int at = text->toPlainText().indexOf(needle);
        const QTextBlock block = text->findBlock(at);
        const int inBlock = at - block.position();
        QColor colour;
        // The search does not stop at the first hit: where ranges overlap, the last one in the
        // list gives the colour.
        if (block.layout())
            for (const QTextLayout::FormatRange &range : block.layout()->formats())
                if (range.start <= inBlock && inBlock < range.start + range.length && range.format.hasProperty(QTextFormat::ForegroundBrush))
                    colour = range.format.foreground().color();
        return colour;
    }
    // How many undo steps take back two typed characters (one per character, or one for both).
    int undoStepsForTwoTypedCharacters() const
    {
        // Works on the live document: it types at the end and undoes until the text is back, so
        // the probe can be called again and again by a wait. The result is 2 when each character
        // is its own step and 1 when both go together.
        QMREditorTextView *view = m_editor->textView();
        const QString before = view->document()->toPlainText();
        // characterCount() includes the final paragraph separator, so the last caret position is
        // one less.
        velto::editor::EditingPrimitives::setSelectedRange(*view, {view->document()->characterCount() - 1, 0});
        QTest::keyClicks(view, QStringLiteral("zq"));
        int steps = 0;
        // The limit of five ends the loop if undo never brings the old text back; the probe then
        // returns 5 instead of hanging.
        while (view->document()->toPlainText() != before && steps < 5) {
            view->undo();
            ++steps;
        }
        return steps;
    }

    std::unique_ptr<QMRLibraryHelper> m_helper;
    // Declared before m_watcher, whose initialiser takes it by reference; members are initialised
    // in the order of declaration.
    velto::platform::ManualTimerDriver m_timers;
    QMRZNDocumentWatcher m_watcher{m_timers};
    DocumentHooks m_hooks;
    // Holds plain pointers to the settings, the helper and other members of this fixture, so it
    // must not stay the current environment once the test is over.
    DocumentEnvironment m_env;
    DocumentEnvironment m_previous;
    // The editor gets plain pointers to this store and to the pool, so both are declared before it
    // and outlive it even when the members are destroyed without TearDown.
    QMRPlatform m_stateStore;
    std::unique_ptr<QMRWebViewPool> m_pool;
    QMRZNDocument::Ptr m_document;
    std::unique_ptr<QMREditorVC> m_editor;
};

// One control of a pane: what the user does to it, the setting it edits, how the control reads
// in that setting's terms, and what the open editor shows of the setting (nothing for settings
// read later: the launch, the quick note, list renumbering).
struct ControlRow
{
    QString control;
    std::function<void()> drive;
    std::function<QVariant()> setting;
    // The value expected after drive(). For the toggles it is worked out when the row is built, as
    // the opposite of the setting at that time, so the setting must still have its starting value
    // when the row is run.
    QVariant driven;
    // Writes the setting without touching the control. The test passes it the original value,
    // which also undoes drive().
    std::function<void(const QVariant &)> writeElsewhere;
    std::function<QVariant()> shown;
    // When empty, the loop skips the comparison in the editor and checks just the setting, the
    // control and the number of page loads.
    std::function<QVariant()> editor;
    // Page loads expected for one change of the setting. A row makes two changes, there and back,
    // so the total for the row is twice this.
    int previewLoads = 0;
};

// Each row makes a round trip: the control changes the setting, then a write from outside changes
// it back and the control has to follow. Since the rows leave the settings as they found them,
// they can share one editor and one pane. The master switch for math and the reset button come
// last because they do not fit that pattern.
TEST_F(PanesDriveTheEditorTest, EveryGeneralControlWritesFollowsAndReachesTheEditor)
{
    // A second family in the history, so the font pop-up has an installed family to choose.
    m_prfs->setEditorFontNamesHistory({"DejaVu Serif"});
    QMREditorVC &editor = openEditor();
    ASSERT_TRUE(editor.previewWebView());
    // Opening the document loads the preview page once. Later checks compare with a count taken
    // just before the change, so they measure the reloads that change caused.
    ASSERT_EQ(editor.previewPageLoadCount(), 1);

    QMRGenernalPreferencesViewController pane;
    pane.setPrfs(m_prfs.get());
    pane.setPlatformHelper(m_platform.get());
    // Answers at once with a null tree, so the pane runs here without a library tree.
    pane.setTreeFetcher([](std::function<void(QMRCatTreeItem::Ptr)> done) { done(nullptr); });
    // No preferences window hosts the pane in this test, so the call a window makes before showing
    // a pane is made by hand.
    pane.viewWillAppear();
    MyPreferences &p = *m_prfs;

    // The getter and setter come as member pointers so that one lambda serves all the boolean
    // settings. With `inverted`, a setting that is off has its box on: checked (true) differs from
    // inverted (true) is false, which is the setting. After a click the box is off, the comparison
    // gives true, and that is again the setting.
    const auto checkRow = [&](const char *outlet, bool (MyPreferences::*get)() const,
                              void (MyPreferences::*set)(const bool &), bool inverted, std::function<QVariant()> probe,
                              int loads) {
        QCheckBox *box = pane.checkBox(QString::fromLatin1(outlet));
        EXPECT_NE(box, nullptr) << outlet;
        return ControlRow{QString::fromLatin1(outlet),
                          [box] { box->click(); },
                          [&p, get] { return QVariant((p.*get)()); },
                          QVariant(!(p.*get)()),
                          [&p, set](const QVariant &value) { (p.*set)(value.toBool()); },
                          // The two inverted boxes are on while their setting is off.
                          [box, inverted] { return QVariant(box->isChecked() != inverted); },
                          std::move(probe),
                          loads};
    };
    // `to` must differ from the current value, because a spin box signals just a real change, and
    // it must lie within the box's range, because setValue() clamps and the value shown would then
    // not match.
    const auto spinRow = [&](const char *name, QSpinBox *spin, int to, std::function<qint64()> get,
                             std::function<void(qint64)> set, std::function<QVariant()> probe) {
        return ControlRow{QString::fromLatin1(name),
                          [spin, to] { spin->setValue(to); },
                          [get] { return QVariant(get()); },
                          QVariant(qint64(to)),
                          [set](const QVariant &value) { set(value.toLongLong()); },
                          [spin] { return QVariant(qint64(spin->value())); },
                          std::move(probe),
                          0};
    };
    // The entry is found by the tag in its item data, not by its position, so reordering the
    // pop-up does not break the row.
    const auto popUpRow = [&](const char *name, QComboBox *popUp, qint64 tag, std::function<qint64()> get,
                              std::function<void(qint64)> set, std::function<QVariant()> probe) {
        return ControlRow{QString::fromLatin1(name),
                          [popUp, tag] {
                              // QComboBox sends activated for a user's choice but not for
                              // setCurrentIndex(), so the signal is emitted by hand to stand for
                              // the click.
                              const int row = popUp->findData(tag);
                              popUp->setCurrentIndex(row);
                              Q_EMIT popUp->activated(row);
                          },
                          [get] { return QVariant(get()); },
                          QVariant(tag),
                          [set](const QVariant &value) { set(value.toLongLong()); },
                          [popUp] { return popUp->currentData(); },
                          std::move(probe),
                          0};
    };
    // Finds the menu item by the number in its data, so the wording of the menu can change.
    // Separators are skipped because empty data also converts to a number, 0.
    const auto mathRow = [&](const char *name, int tag, bool (MyPreferences::*get)() const,
                             void (MyPreferences::*set)(const bool &), std::function<QVariant()> probe, int loads) {
        QAction *item = nullptr;
        for (QAction *action : pane.latexMoreMenu()->actions())
            if (!action->isSeparator() && action->data().toInt() == tag)
                item = action;
        EXPECT_NE(item, nullptr) << name;
        return ControlRow{QString::fromLatin1(name),
                          [item] { item->trigger(); },
                          [&p, get] { return QVariant((p.*get)()); },
                          QVariant(!(p.*get)()),
                          [&p, set](const QVariant &value) { (p.*set)(value.toBool()); },
                          [item] { return QVariant(item->isChecked()); },
                          std::move(probe),
                          loads};
    };

    // What the editor shows.
    const auto currentLine = [&] { return QVariant(!editor.textView()->highlightLineRect().isNull()); };
    // This probe edits the document, unlike the others, and moves the caret to the end; the text
    // itself is back when it returns.
    const auto undo = [&] { return QVariant(undoStepsForTwoTypedCharacters()); };
    // `$x$` is painted as math only with math on and the code-only syntax off.
    const auto dollarMath = [&] { return QVariant(paintedColour("x$") != paintedColour("words")); };
    // QFontInfo gives the family actually in use rather than the one asked for, so a family that
    // is not installed cannot pass as taken over. Family and size are joined, so one probe serves
    // both the size row and the family row.
    const auto font = [&] {
        const QFont shown = editor.textView()->font();
        return QVariant(QStringLiteral("%1 %2").arg(QFontInfo(shown).family()).arg(shown.pointSizeF()));
    };
    const auto lineHeight = [&] { return QVariant(editor.editorMinLineHeight()); };
    // Side padding and vertical inset are joined in one string, so a change of either one shows.
    // The text inset row and the line width row both use it.
    const auto column = [&] {
        return QVariant(QStringLiteral("%1 %2").arg(editor.lineFragmentPadding()).arg(editor.textContainerInset().height()));
    };
    const auto images = [&] { return QVariant(editor.highlighter()->markdownHighlighter()->imageDisplayType()); };

    // The code-only syntax is on after first install: `$x$` is no math yet.
    ASSERT_TRUE(p.isEnableMath());
    ASSERT_TRUE(p.isMathUseCodeSyntaxOnly());
    ASSERT_FALSE(dollarMath().toBool());
    // The current-line highlight has to be visible at the start, or its row could not see it
    // disappear.
    ASSERT_TRUE(currentLine().toBool());

    QComboBox *fontPopUp = pane.puFontNamesList();
    // All rows are built before the first one runs, so their expected values come from the
    // starting settings. An empty probe means that the open editor's view is not compared.
    std::vector<ControlRow> rows{
        checkRow("tranChangeCurrentLineBackgroundColor", &MyPreferences::changeCurrentLineBGColor,
                 &MyPreferences::setChangeCurrentLineBGColor, false, currentLine, 0),
        checkRow("tranAutoCorrectOrderList", &MyPreferences::isDisableAutoCorrectOrderListNumber,
                 &MyPreferences::setIsDisableAutoCorrectOrderListNumber, true, {}, 0),
        checkRow("tranUndoRedoByCharactorBtn", &MyPreferences::isUndoRedoByEveryCharacter,
                 &MyPreferences::setIsUndoRedoByEveryCharacter, false, undo, 0),
        checkRow("tranOpenExternalFirst", &MyPreferences::isLauchExternalModeFirst,
                 &MyPreferences::setIsLauchExternalModeFirst, false, {}, 0),
        checkRow("tranNotOpenWinTabsOnStart", &MyPreferences::isNotReopenWinTabsOnStart,
                 &MyPreferences::setIsNotReopenWinTabsOnStart, true, {}, 0),
        checkRow("tranEnableTOC", &MyPreferences::isRenderTOC, &MyPreferences::setIsRenderTOC, false, {}, 1),
        checkRow("tranEnableImgTagToFigureTag", &MyPreferences::isEnableImgTagToFigureTag,
                 &MyPreferences::setIsEnableImgTagToFigureTag, false, {}, 1),
        checkRow("tranEnableCodeBlock", &MyPreferences::isEnableCodeblockLineNumber,
                 &MyPreferences::setIsEnableCodeblockLineNumber, false, {}, 1),
        checkRow("tranTranNewlineToBR", &MyPreferences::isTranslateNewlineToBRtags,
                 &MyPreferences::setIsTranslateNewlineToBRtags, false, {}, 1),
        checkRow("tranEnableQuickNote", &MyPreferences::isEnableV4DailyQuickNote,
                 &MyPreferences::setIsEnableV4DailyQuickNote, false, {}, 0),
        checkRow("tranDisableQuickNoteAutoAddDate", &MyPreferences::isDisableDailyQuickNoteAutoAddDate,
                 &MyPreferences::setIsDisableDailyQuickNoteAutoAddDate, true, {}, 0),
        // Code-only syntax off: `$x$` becomes math.
        mathRow("math code-only", 1, &MyPreferences::isMathUseCodeSyntaxOnly, &MyPreferences::setIsMathUseCodeSyntaxOnly,
                dollarMath, 1),
        mathRow("math physics", 4, &MyPreferences::isMathPhysicsPackage, &MyPreferences::setIsMathPhysicsPackage, {}, 1),
        mathRow("math numbering", 3, &MyPreferences::isMathAutoNumbering, &MyPreferences::setIsMathAutoNumbering, {}, 1),
        spinRow("tranFontSize", pane.tranFontSize(), 21, [&p] { return qint64(p.editorFont().pointSizeF()); },
                [&p](qint64 size) { p.setEditorFont(QMRCommon::fontWithNewSize(size, p.editorFont())); }, font),
        spinRow("tranLineSpacing", pane.tranLineSpacing(), 12, [&p] { return p.editorLineSpacing(); },
                [&p](qint64 v) { p.setEditorLineSpacing(v); }, lineHeight),
        spinRow("tranTextInsets", pane.tranTextInsets(), 60, [&p] { return p.editorTextInsets(); },
                [&p](qint64 v) { p.setEditorTextInsets(v); }, column),
        spinRow("tranLineWidth", pane.tranLineWidth(), 200, [&p] { return p.editorContentMaxWidth(); },
                [&p](qint64 v) { p.setEditorContentMaxWidth(v); }, column),
        popUpRow("puEditorImages", pane.puEditorImages(), 3, [&p] { return p.editorImagesDisplayType(); },
                 [&p](qint64 v) { p.setEditorImagesDisplayType(v); }, images),
        popUpRow("puDailyQuickNewNoteType", pane.puDailyQuickNewNoteType(), 7,
                 [&p] { return p.dailyQuickNoteNewNoteType(); }, [&p](qint64 v) { p.setDailyQuickNoteNewNoteType(v); }, {}),
        ControlRow{"puFontNamesList",
                   [fontPopUp] {
                       // The entry is matched by its end and read back trimmed, so leading blanks
                       // in its text do not matter.
                       const int row = fontPopUp->findText("DejaVu Serif", Qt::MatchEndsWith);
                       fontPopUp->setCurrentIndex(row);
                       Q_EMIT fontPopUp->activated(row);
                   },
                   [&p] { return QVariant(p.editorFont().family()); },
                   QVariant(QStringLiteral("DejaVu Serif")),
                   // The editor's font menu sets a single font.
                   [this](const QVariant &family) {
                       // Start from the whole current font and change just the family. The size
                       // stays, so the font probe can come back to exactly the string it gave
                       // before.
                       QFont chosen = m_prfs->editorFont();
                       chosen.setFamily(family.toString());
                       m_platform->updateEditorSingleFont(chosen);
                   },
                   [fontPopUp] { return QVariant(fontPopUp->currentText().trimmed()); },
                   font,
                   0},
    };

    for (ControlRow &row : rows) {
        SCOPED_TRACE(row.control.toStdString());
        const QVariant original = row.setting();
        // The control must agree with the setting before it is touched; otherwise a match after
        // the change would prove little.
        EXPECT_EQ(row.shown(), original);
        // Serves both waits below: after drive() the editor has to differ from this value, and
        // after the write back it has to equal it again.
        const QVariant editorBefore = row.editor ? row.editor() : QVariant();
        const int loads = editor.previewPageLoadCount();

        row.drive();
        advance(50);
        EXPECT_EQ(row.setting(), row.driven);
        EXPECT_EQ(row.shown(), row.driven);
        if (row.editor) {
            // The editor may take the change over several turns of the event loop, so poll instead
            // of reading it once.
            EXPECT_TRUE(waitFor([&] { return row.editor() != editorBefore; }, std::chrono::milliseconds(5000)))
                << editorBefore.toString().toStdString();
        }
        // An exact count, so a reload too many fails just like a missing one. The table of
        // contents row, for example, starts at 1 load, expects 2 here and 3 after the write back.
        EXPECT_EQ(editor.previewPageLoadCount(), loads + row.previewLoads);

        // Now the other direction: the setting changes behind the pane's back, and the control has
        // to show it without a click.
        row.writeElsewhere(original);
        advance(50);
        EXPECT_EQ(row.setting(), original);
        EXPECT_EQ(row.shown(), original);
        if (row.editor) {
            EXPECT_TRUE(waitFor([&] { return row.editor() == editorBefore; }, std::chrono::milliseconds(5000)))
                << row.editor().toString().toStdString() << " != " << editorBefore.toString().toStdString();
        }
        EXPECT_EQ(editor.previewPageLoadCount(), loads + 2 * row.previewLoads);
    }

    // `$x$` is math only while math is on: with the code-only syntax off, math off takes it back.
    p.setIsMathUseCodeSyntaxOnly(false);
    // Wait until the math colour is really there; without this the wait for its disappearance
    // could succeed before anything had happened.
    ASSERT_TRUE(waitFor([&] { return dollarMath().toBool(); }));
    // Counted after the wait because turning the code-only syntax off reloads the preview too, and
    // that load must not be taken for the one caused by the click.
    const int loads = editor.previewPageLoadCount();
    pane.checkBox("tranEnableLaTeX")->click();
    EXPECT_FALSE(p.isEnableMath());
    EXPECT_TRUE(waitFor([&] { return !dollarMath().toBool(); }));
    EXPECT_EQ(editor.previewPageLoadCount(), loads + 1);
    pane.checkBox("tranEnableLaTeX")->click();
    EXPECT_TRUE(waitFor([&] { return dollarMath().toBool(); }));

    // Reset: the column, the spacing and the size the editor lays out follow in one go.
    pane.resetButton()->click();
    advance(50);
    EXPECT_EQ(editor.textView()->font().pointSizeF(), 16.0);
    // The 16 is the font size checked above: 16 + 5.33 + 4 is about 25.33. Dividing by 3.0
    // matters, as whole-number division would give 5 and a height of 25.
    EXPECT_DOUBLE_EQ(editor.editorMinLineHeight(), 16 + 16 / 3.0 + 4);
}

// The picks go dark, light, dark, so from the second one on each also switches the appearance.
// That is the case where the theme and the appearance change together and the preview could load
// twice.
TEST_F(PanesDriveTheEditorTest, AGridPickSetsTheAppearanceAndTheEditorTakesItsColours)
{
    QMREditorVC &editor = openEditor();
    QMRThemePreferencesViewController pane;
    pane.setPrfs(m_prfs.get());
    pane.setNotificationCenter(&m_center);
    pane.viewWillAppear();
    // The grids may fill after the pane appears, and the picks use both, so wait until neither is
    // empty.
    ASSERT_TRUE(waitFor([&] { return pane.model(false)->rowCount() > 0 && pane.model(true)->rowCount() > 0; }));

    struct Pick
    {
        // Chooses the grid to pick from and is also the appearance expected afterwards.
        bool dark;
        QString name;
    };
    for (const Pick &pick : {Pick{true, "Tomorrow"}, Pick{false, "Writer"}, Pick{true, "Monokai"}}) {
        SCOPED_TRACE(pick.name.toStdString());
        int row = -1;
        for (int i = 0; i < pane.model(pick.dark)->rowCount(); ++i)
            if (pane.model(pick.dark)->styleAt(i)->styleName() == pick.name)
                row = i;
        // The row stays -1 when no theme has that name; stop here, before it is used as an index.
        ASSERT_GE(row, 0);
        const QColor bg = pane.model(pick.dark)->styleAt(row)->bgColor();
        const int loads = editor.previewPageLoadCount();
        // Making the item current stands for the user's click in the grid.
        pane.collectionView(pick.dark)->setCurrentIndex(pane.model(pick.dark)->index(row));
        advance(50);
        EXPECT_EQ(pick.dark ? m_prfs->editorV4DarkThemeName() : m_prfs->editorV4ThemeName(), pick.name);
        EXPECT_EQ(m_prfs->isDarkThemes(), pick.dark);
        EXPECT_EQ(editor.highlighter()->style()->styleName(), pick.name);
        EXPECT_EQ(editor.textView()->palette().color(QPalette::Base), bg);
        EXPECT_EQ(editor.previewView()->backgroundColor(), bg);
        // One page load per pick, also when the pick switches the appearance.
        EXPECT_EQ(editor.previewPageLoadCount(), loads + 1);
    }

    // A theme chosen elsewhere (a menu) is shown selected in its grid.
    m_prfs->setEditorV4DarkThemeName("Tomorrow");
    // No time is moved after the write above, so the grid and the editor must both have followed
    // by the time the setter returns. The last pick left the dark appearance on, which is why a
    // dark theme name reaches the editor at once.
    const QMRMarkdownHighlightStyle *selected = pane.fetchSelectedStyleIsDark(true);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->styleName(), "Tomorrow");
    EXPECT_EQ(editor.highlighter()->style()->styleName(), "Tomorrow");
}

// Edits the theme that the open editor is using. The test does not write the theme name again, so
// the new colour has to reach the editor through the save itself.
TEST_F(PanesDriveTheEditorTest, SavingTheEditedThemeRecoloursTheEditor)
{
    // The theme file must exist before its name goes into the settings and before the editor opens
    // with it.
    writeUserTheme("Mine", false);
    m_prfs->setEditorV4ThemeName("Mine");
    QMREditorVC &editor = openEditor();
    // This also shows that the light appearance is in force; under a dark one the edits to this
    // light theme would not be visible in the editor.
    ASSERT_EQ(editor.highlighter()->style()->styleName(), "Mine");

    QMREditThemeWindowController window;
    window.setPrfs(m_prfs.get());
    window.setNotificationCenter(&m_center);
    window.setThemeYAMLDir(fixture("schemes"));
    QString error;
    ASSERT_TRUE(window.editingThemeWithName("Mine", &error)) << error.toStdString();
    const QColor chosen(0x12, 0x34, 0x56);
    window.dicThemeItemVC().value("editor-bgColor")->setWellColor(chosen);
    // Nothing changes before Save.
    EXPECT_NE(editor.textView()->palette().color(QPalette::Base), chosen);

    // Taken after the unsaved edit, so the single load expected below belongs to the save.
    const int loads = editor.previewPageLoadCount();
    ASSERT_TRUE(window.saveThemeAction());
    advance(50);
    EXPECT_EQ(editor.textView()->palette().color(QPalette::Base), chosen);
    EXPECT_EQ(editor.previewView()->backgroundColor(), chosen);
    EXPECT_EQ(editor.previewPageLoadCount(), loads + 1);
    window.close();
}

} // namespace
