// The editor's live preview in a real pooled web view (offscreen): page loads, in-place updates,
// library loading, the link policy, a killed renderer, scroll synchronisation both ways.
#include "editor/controller/EditorTestSupport.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/findbar/PreviewFindBar.h"
#include "editor/preview/EditorPreviewPage.h"
#include "common/ProcessTreeMemory.h"

#include "editor/textview/QMREditorTextView.h"
#include "foundation/web/PreviewWebPage.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/WebPageTestSupport.h"
#include "markdown/front/QMRMarkdownParser.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

using namespace velto::test;
using namespace std::chrono_literals;

namespace {

class EditorPreviewTest : public EditorTest
{
protected:
    QVariant js(QMREditorVC &editor, const QString &script)
    {
        return runScript(editor.previewWebView()->page(), script);
    }
    // Waits for the page to have loaded and shown content holding `text`.
    bool waitForContent(QMREditorVC &editor, const QString &text, std::chrono::milliseconds limit = 30s)
    {
        return waitFor(
            [&] {
                if (!editor.previewWebView() || !editor.isWkWebViewContentLoaded())
                    return false;
                const QString script =
                    QStringLiteral("(function(){var c=document.getElementById('markdown_content');"
                                   "return c ? c.textContent.indexOf(%1) >= 0 : false;})()")
                        .arg(QStringLiteral("'") + text + QStringLiteral("'"));
                return js(editor, script).toBool();
            },
            limit);
    }
    // Types `typed` (line feeds as Return keys) after the first `at` of the text.
    void typeAfter(QMREditorVC &editor, const QString &at, const QString &typed)
    {
        setCaret(editor, editor.textView()->document()->toPlainText().indexOf(at) + at.size());
        const QStringList lines = typed.split(QLatin1Char('\n'));
        for (qsizetype l = 0; l < lines.size(); ++l) {
            if (l > 0)
                QTest::keyClick(editor.textView(), Qt::Key_Return);
            typeKeys(editor, lines[l]);
        }
    }
    // Waits for the page to show the place of the editor's top: the page's top lies between the
    // top of the last block that starts at or before the editor's first visible line and the top
    // of the first block after it, or at the page's end. The lines come from the editor, the heights from the page, so
    // the check holds whatever fonts lay the two out.
    bool waitForPreviewAtEditorTop(QMREditorVC &editor, std::chrono::milliseconds limit = 20s)
    {
        QString seen;
        const bool ok = waitFor(
            [&] {
                // The editor's top line is the one after its first visible line.
                const qint64 first = editor.previewCurrentLinePos() - 1;
                const QVariantList answer =
                    js(editor, QStringLiteral("(function(line){var c=document.getElementById('markdown_content').children;"
                                              "var lo=-1, hi=-1;"
                                              "for (var i = 0; i < c.length; i++) {"
                                              "  var l = parseInt((c[i].getAttribute('data-sourcepos') || '').split(':')[0], 10);"
                                              "  if (isNaN(l)) { continue; }"
                                              "  var t = c[i].getBoundingClientRect().top + window.scrollY;"
                                              "  if (l <= line) { lo = t; } else { hi = t; break; }"
                                              "}"
                                              "if (hi < 0) { hi = document.body.scrollHeight; }"
                                              "var end = document.scrollingElement.scrollHeight - window.innerHeight;"
                                              "return [window.scrollY, lo, hi, end];})(%1)")
                                   .arg(first))
                        .toList();
                if (answer.size() != 4)
                    return false;
                const double y = answer[0].toDouble(), lo = answer[1].toDouble(), hi = answer[2].toDouble();
                const double end = answer[3].toDouble();
                seen = QStringLiteral("line %1: scrollY %2, blocks at %3 and %4, page end %5").arg(first).arg(y).arg(lo).arg(hi).arg(end);
                // Near its end the page stops at its last screenful.
                return y > 0 && lo >= 0 && (y >= lo - 1 || y >= end - 1) && y <= hi + 1;
            },
            limit);
        if (!ok)
            ADD_FAILURE() << seen.toStdString();
        return ok;
    }
    int scriptCount(QMREditorVC &editor, const QString &part)
    {
        return js(editor, QStringLiteral("document.querySelectorAll('script[src*=\"%1\"]').length").arg(part)).toInt();
    }
};

QByteArray paragraphs(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "Paragraph number " + QByteArray::number(i) + " with some words in it.\n\n";
    return text;
}

} // namespace

TEST_F(EditorPreviewTest, SwitchingLoadsOnePageAndTypingUpdatesItInPlace)
{
    auto opened = openEditor("a.md", "# Title\n\nhello\n");
    QMREditorVC &editor = *opened.editor;
    setCaret(editor, 14);
    typeKeys(editor, "!");
    advance(400);
    EXPECT_EQ(editor.previewWebView(), nullptr); // editor only: nothing renders
    EXPECT_EQ(editor.previewPageLoadCount(), 0);

    editor.toggleEditorAndPreviewViewMode();
    EXPECT_EQ(editor.editorAreaViewState(), 1u);
    ASSERT_TRUE(waitForContent(editor, "hello!"));
    EXPECT_EQ(editor.previewPageLoadCount(), 1);
    // In-place updates: the whole content, or only its changed blocks.
    js(editor, "window.__updates = 0; window.__spliced = 0; var __old = update_html_ct;"
               "update_html_ct = function(d){ window.__updates++; __old(d); };"
               "var __splice = velto_splice_content;"
               "velto_splice_content = function(d){ var r = __splice(d); if (r) { window.__spliced++; } return r; }; 1");

    // Real keys in the text view reach the page's content element.
    setCaret(editor, editor.textView()->document()->characterCount() - 1);
    typeKeys(editor, "typed words");
    advance(400);
    ASSERT_TRUE(waitForContent(editor, "typed words"))
        << editor.textView()->document()->toPlainText().toStdString() << "|"
        << js(editor, "document.getElementById('markdown_content').textContent").toString().toStdString();
    EXPECT_EQ(editor.previewPageLoadCount(), 1);
    EXPECT_EQ(js(editor, "window.__updates").toInt(), 0);
    EXPECT_GE(js(editor, "window.__spliced").toInt(), 1);

    // A page whose blocks are not the ones the editor has in mind takes the whole content.
    js(editor, "document.getElementById('markdown_content').velto_blocks_ok = false; 1");
    typeKeys(editor, " again");
    advance(400);
    ASSERT_TRUE(waitForContent(editor, "typed words again"));
    EXPECT_GE(js(editor, "window.__updates").toInt(), 1);
    EXPECT_EQ(js(editor, "document.querySelectorAll('#markdown_content h1').length").toInt(), 1);
    EXPECT_EQ(editor.previewPageLoadCount(), 1);
    editor.clearAllResources();
}

// Setting a mode that shows the preview (as the window's view commands do) renders the page,
// not only the toggles.
// Opened beside its preview, a long text still shows its first screens before the rest goes in,
// and the preview, rendered once the text is whole, holds its end.
TEST_F(EditorPreviewTest, ALongTextOpenedBesideItsPreviewIsRenderedOnceWhole)
{
    QByteArray text;
    for (int i = 1; i <= 20000; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    auto opened = openEditorUnsettled("long.md", text,
                                      [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    ASSERT_TRUE(opened.document);
    QMRZNDocument::Ptr document = opened.document;
    QMREditorVC &editor = *opened.editor;
    EXPECT_TRUE(editor.isEditorPreviewPaneViewMode());
    EXPECT_TRUE(document->isTextFilling());
    EXPECT_TRUE(waitForContent(editor, QStringLiteral("line 20000")));
    EXPECT_FALSE(document->isDocumentEdited());
    editor.clearAllResources();
}

// A key that needs the whole of a long text still going in (Ctrl+End) puts the rest in at once and
// moves the view to the end before the editor hears, on the event loop, that the text is whole.
// The line index made from the first pieces (asked for meanwhile, as scrolling does) must not
// place the view's top on the last line it knew: the editor's line, which the preview follows and
// takes with every update, is the end's, and the preview shows the end and then the words typed
// there.
TEST_F(EditorPreviewTest, AJumpThatCompletesALongTextGivesThePreviewTheLineItReaches)
{
    const QByteArray text = paragraphs(6000);
    auto opened = openEditorUnsettled("jump.md", text,
                                      [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    ASSERT_TRUE(opened.document);
    QMREditorVC &editor = *opened.editor;
    ASSERT_TRUE(opened.document->isTextFilling());
    // The opening's own steps on the editor's timers (the saved view state), not the event loop's.
    m_timers.advance(100);
    const qsizetype partialLines = editor.lineNumberRangeArr().size();
    ASSERT_TRUE(opened.document->isTextFilling());
    ASSERT_LT(partialLines, 6000);

    QTest::keyClick(editor.textView(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_FALSE(opened.document->isTextFilling());
    const qint64 topLine = editor.textView()->cursorForPosition(QPoint(0, 0)).blockNumber() + 1;
    ASSERT_GT(topLine, 11000);
    EXPECT_NEAR(double(editor.editorCurrentLineNumber()), double(topLine), 2.);

    typeKeys(editor, "Typed at the end");
    advance(400);
    ASSERT_TRUE(waitForContent(editor, QStringLiteral("Typed at the end")));
    // The preview shows the last paragraph and the typed words on its screen.
    const QString onScreen = QStringLiteral(
        "(function(words){var c=document.getElementById('markdown_content').children;"
        "for (var i = c.length - 1; i >= 0; i--) {"
        "  if (c[i].textContent.indexOf(words) < 0) { continue; }"
        "  var r = c[i].getBoundingClientRect();"
        "  return r.bottom > 0 && r.top < window.innerHeight;"
        "}"
        "return false;})('%1')");
    EXPECT_TRUE(waitFor([&] { return js(editor, onScreen.arg(QStringLiteral("Paragraph number 6000 "))).toBool(); }, 20s))
        << "page at " << js(editor, "window.scrollY").toDouble() << " of "
        << js(editor, "document.body.scrollHeight").toDouble();
    EXPECT_TRUE(js(editor, onScreen.arg(QStringLiteral("Typed at the end"))).toBool());
    // An update of the loaded page keeps it there.
    typeKeys(editor, " and more");
    advance(400);
    ASSERT_TRUE(waitForContent(editor, QStringLiteral("Typed at the end and more")));
    EXPECT_TRUE(waitFor([&] { return js(editor, onScreen.arg(QStringLiteral("Typed at the end and more"))).toBool(); }, 20s));
    editor.clearAllResources();
}

TEST_F(EditorPreviewTest, ModesThatShowThePreviewRenderIt)
{
    const std::vector<std::pair<const char *, void (QMREditorVC::*)()>> modes{
        {"editor and preview", &QMREditorVC::setupEditorAndPreviewViewMode},
        {"preview only", &QMREditorVC::setupPreviewOnlyViewMode},
    };
    for (const auto &[name, setup] : modes) {
        SCOPED_TRACE(name);
        auto opened = openEditor("modes.md", "# Title\n\nshown text\n");
        QMREditorVC &editor = *opened.editor;
        (editor.*setup)();
        ASSERT_TRUE(waitForContent(editor, "shown text"));
        EXPECT_EQ(editor.previewPageLoadCount(), 1);
        // Setting the same mode again (a resize does) loads no second page.
        (editor.*setup)();
        advance(200);
        EXPECT_EQ(editor.previewPageLoadCount(), 1);
        editor.clearAllResources();
    }
}

TEST_F(EditorPreviewTest, LibrariesLoadOncePerPage)
{
    auto opened = openEditor("m.md", "# Chart\n\n```mermaid\ngraph TD; A-->B;\n```\n\n$$x^2$$\n",
                             [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    ASSERT_TRUE(waitForContent(editor, "Chart"));
    ASSERT_TRUE(waitFor([&] { return scriptCount(editor, "mermaid") == 1; }, 20s));
    EXPECT_TRUE(editor.markdownInfo().isChartMermaid);

    // A second diagram only redraws.
    setCaret(editor, editor.textView()->document()->characterCount() - 1);
    typeKeys(editor, "second");
    QTextCursor cursor(editor.textView()->document());
    cursor.movePosition(QTextCursor::End);
    editor.textView()->setTextCursor(cursor);
    editor.textView()->typeText("\n\n```mermaid\ngraph LR; C-->D;\n```\n");
    advance(400);
    ASSERT_TRUE(waitForContent(editor, "second"));
    ASSERT_TRUE(waitFor([&] { return js(editor, "document.querySelectorAll('[data-sourcepos]').length").toInt() >= 4; }, 20s));
    EXPECT_EQ(scriptCount(editor, "mermaid"), 1);
    editor.clearAllResources();
}

// With the default settings (math on, code syntax only) inline math between double backticks and
// a math block render; edits made while the TeX renderer is still starting leave no script errors.
TEST_F(EditorPreviewTest, DefaultMathRendersAndEditsWhileItLoadsLeaveNoScriptErrors)
{
    m_prfs.setIsEnableMath(true);
    m_prfs.setIsMathUseCodeSyntaxOnly(true);
    auto opened = openEditor("math.md", "# Math\n\nInline ``e^{i\\pi}`` here and `code` there.\n\n```math\n\\frac{1}{3}\n```\n",
                             [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    ASSERT_TRUE(waitForContent(editor, "Math"));
    for (const char *keys : {"a", "b", "c"}) {
        setCaret(editor, 6);
        typeKeys(editor, QString::fromLatin1(keys));
        advance(400);
        settle();
    }
    ASSERT_TRUE(waitFor([&] { return js(editor, "document.querySelectorAll('mjx-container').length").toInt() == 2; }, 30s));
    EXPECT_EQ(js(editor, "document.querySelectorAll('#markdown_content code').length").toInt(), 1);
    QTest::qWait(300);
    settle();
    const QStringList errors = editor.previewWebView()->previewPage()->scriptErrors();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    editor.clearAllResources();
}

TEST_F(EditorPreviewTest, MathOffNeverLoadsTheTeXRenderer)
{
    m_prfs.setIsEnableMath(false);
    auto opened = openEditor("t.md", "# Math\n\n$$x^2$$\n\n```math\ny\n```\n",
                             [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    ASSERT_TRUE(waitForContent(editor, "Math"));
    advance(400);
    settle();
    EXPECT_EQ(scriptCount(editor, "mathjax"), 0);
    EXPECT_FALSE(editor.markdownInfo().isHaveLaTeX);
    editor.clearAllResources();
}

TEST_F(EditorPreviewTest, LinkPolicy)
{
    QList<QUrl> inner, opened, files;
    QStringList revealed;
    bool innerAnswer = true;
    EditorHooks::shared().openInnerClickURL = [&](const QUrl &url, QWidget *) {
        inner.append(url);
        return innerAnswer;
    };
    EditorHooks::shared().openURL = [&](const QUrl &url) { opened.append(url); };
    EditorHooks::shared().openFile = [&](const QUrl &url) { files.append(url); };
    EditorHooks::shared().revealFile = [&](const QString &path) { revealed.append(path); };

    const QString other = write("other.md", "# Other\n");
    const QString notes = write("notes.txt", "notes\n");
    const QString program = write("run.sh", "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    auto doc = openEditor("links.md", "# Links\n\n[web](https://example.com/x)\n",
                          [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *doc.editor;
    ASSERT_TRUE(waitForContent(editor, "web"));

    editor.handleClickedLink(QUrl("https://example.com/x"));
    editor.handleClickedLink(QUrl("zovazezi://open?id=12345"));
    editor.handleClickedLink(QUrl("veltolib://open?id=7"));
    editor.handleClickedLink(QUrl("localfile://path?other.md"));
    innerAnswer = false;
    editor.handleClickedLink(QUrl("localfile://path?run.sh"));
    editor.handleClickedLink(QUrl("localfile://path?notes.txt"));
    editor.handleClickedLink(QUrl("localfile://path/#intro")); // an anchor of the page itself
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/x")});
    ASSERT_EQ(inner.size(), 5);
    EXPECT_EQ(inner[0], QUrl("zovazezi://open?id=12345"));
    EXPECT_EQ(inner[1], QUrl("zovazezi://open?id=7"));
    EXPECT_EQ(inner[2], QUrl::fromLocalFile(other));
    EXPECT_EQ(revealed, QStringList{program});
    EXPECT_EQ(files, QList<QUrl>{QUrl::fromLocalFile(notes)});

    // A link clicked by the user goes through the policy and the page never leaves; without a
    // user's input in the page the same request is a script's and is dropped.
    const QUrl page = editor.previewWebView()->url();
    const auto userClick = [&] {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(editor.previewWebView()->focusProxy(), &release);
    };
    const QUrl web("https://example.com/y");
    EXPECT_FALSE(editor.previewPageShouldNavigate(web, QWebEnginePage::NavigationTypeLinkClicked, true));
    EXPECT_EQ(opened.size(), 1);
    userClick();
    EXPECT_FALSE(editor.previewPageShouldNavigate(web, QWebEnginePage::NavigationTypeLinkClicked, true));
    EXPECT_EQ(opened.size(), 2);
    userClick();
    editor.previewPageRequestedNewWindow(QUrl("https://plantuml.example/svg/x"), true);
    EXPECT_EQ(opened.size(), 3);
    // Navigations and windows by script are cancelled.
    js(editor, "window.open('https://example.com/popup'); location.href = 'https://example.com/away'; 1");
    QTest::qWait(300);
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(editor.previewWebView()->url(), page);
    EXPECT_TRUE(js(editor, "!!document.getElementById('markdown_content')").toBool());
    editor.clearAllResources();
}

TEST_F(EditorPreviewTest, KilledRendererLoadsTheWholePageAgain)
{
    auto opened = openEditor("k.md", "# Kill\n\nbody\n",
                             [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    ASSERT_TRUE(waitForContent(editor, "body"));
    advance(300);
    editor.setNeedToJumpPreviewSourcePos("3:1-3:4");
    const qint64 pid = editor.previewWebView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return editor.previewPageLoadCount() == 2; }, 20s));
    EXPECT_TRUE(editor.isNeedToRestoreWebViewScrollPos());
    ASSERT_TRUE(waitForContent(editor, "body"));
    advance(300);
    settle();
    // The restore flag skips the pending jump once.
    EXPECT_FALSE(editor.isNeedToRestoreWebViewScrollPos());
    EXPECT_EQ(editor.needToJumpPreviewSourcePos(), "3:1-3:4");
    editor.clearAllResources();
}

TEST_F(EditorPreviewTest, ScrollingTheEditorScrollsThePreview)
{
    auto opened = openEditor("s.md", paragraphs(300),
                             [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    ASSERT_TRUE(waitForContent(editor, "Paragraph number 300"));
    editor.textView()->verticalScrollBar()->setValue(200);
    settle();
    EXPECT_GT(editor.previewCurrentLinePos(), 150);
    EXPECT_TRUE(waitForPreviewAtEditorTop(editor));
    editor.textView()->verticalScrollBar()->setValue(0);
    settle();
    ASSERT_TRUE(waitFor([&] { return js(editor, "window.scrollY").toDouble() == 0; }, 10s));
    EXPECT_EQ(editor.editorCurrentLineNumber(), 0);
    editor.clearAllResources();
}

// The text view moves its top line for the caret (Ctrl+End, a jump to a heading of the outline)
// without the scroll bar telling of it: the preview follows these moves too, and back.
TEST_F(EditorPreviewTest, CaretMovesThatScrollTheEditorScrollThePreview)
{
    QByteArray text;
    for (int i = 1; i <= 60; ++i)
        text += "## Section " + QByteArray::number(i) + "\n\n" + paragraphs(4);
    auto opened = openEditor("c.md", text,
                             [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    ASSERT_TRUE(waitForContent(editor, "Section 60"));
    // The outline, as its panel asks for it.
    editor.highlighter()->fetchOutlineDataWithCompletion({});
    ASSERT_TRUE(waitFor([&] { return !editor.highlighter()->outlineDataArr().isEmpty(); }));
    editor.textView()->setFocus();
    const qint64 lines = text.count('\n');

    QTest::keyClick(editor.textView(), Qt::Key_End, Qt::ControlModifier);
    settle();
    EXPECT_GT(editor.previewCurrentLinePos(), lines - 40);
    EXPECT_TRUE(waitForPreviewAtEditorTop(editor));

    // A heading chosen in the outline, above the screen and then below it.
    const auto jumpTo = [&](const QString &title) {
        for (const OutlineEntry &entry : editor.highlighter()->outlineDataArr()) {
            if (entry.title.endsWith(title))
                return editor.jumpToPositionByTitleDicData(entry.entryMap());
        }
        return false;
    };
    for (const char *title : {"Section 20", "Section 41"}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(jumpTo(QString::fromLatin1(title)));
        settle();
        const qint64 heading = text.left(text.indexOf(QByteArray(title) + "\n")).count('\n') + 1;
        EXPECT_LE(std::abs(editor.previewCurrentLinePos() - heading), 30) << editor.previewCurrentLinePos();
        EXPECT_TRUE(waitForPreviewAtEditorTop(editor));
    }

    QTest::keyClick(editor.textView(), Qt::Key_Home, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(waitFor([&] { return js(editor, "window.scrollY").toDouble() == 0; }, 10s));
    editor.clearAllResources();
}

TEST_F(EditorPreviewTest, PreviewOnlyScrollReportsTheTopLine)
{
    auto opened = openEditor("p.md", paragraphs(200),
                             [](QMREditorVC &e) { e.setEditorAreaViewState(2), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    EXPECT_EQ(editor.editorAreaViewState(), 2u);
    ASSERT_TRUE(waitForContent(editor, "Paragraph number 200"));
    js(editor, "(function(){var e=document.querySelector(\"[data-sourcepos^='101:']\");"
               "window.scrollTo(0, e.getBoundingClientRect().top + window.scrollY - 1);})(); 1");
    ASSERT_TRUE(waitFor([&] { return editor.previewCurrentLinePos() == 101; }, 10s));
    EXPECT_EQ(editor.documentCurrentPosRange(), editor.fetchTextViewRangeByLine(101));
    editor.clearAllResources();
}

// A 10 MB document previews and follows edits: the page frame is loaded alone and the document
// put in afterwards (past the 2 MB limit of a page loaded from text), as blocks the page builds
// only near the screen (and highlights as it builds them). What asks for a far part (scroll
// synchronisation, a jump) has it built, an edit far down shows once the editor goes there, and
// the memory of all processes (the web engine's too) stays under the application's cap.
TEST_F(EditorPreviewTest, LargeDocumentPreviewsAndFollowsEdits)
{
    QByteArray text;
    int sections = 0;
    while (text.size() < 10 * 1048576) {
        ++sections;
        text += "## Section " + QByteArray::number(sections) + "\n\n- item [link](https://example.com)\n\n"
                "```cpp\nint x = 1;\n```\n\n"
                + QByteArray("Some words of a long paragraph. ").repeated(50) + "\n\n";
    }
    text += "The last words.\n";
    qint64 peak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, processTreeMemory(false).rssBytes); });
    sampler.start(250);
    auto opened = openEditor("big.md", text,
                             [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    // The renderer may be busy for a while with the content: each question waits as long as it takes.
    const auto ask = [&](const QString &script) {
        const auto answer = std::make_shared<std::optional<QVariant>>();
        editor.previewWebView()->page()->runJavaScript(script, [answer](const QVariant &v) { *answer = v; });
        waitFor([&] { return answer->has_value(); }, 120s);
        return answer->value_or(QVariant());
    };
    const auto shows = [&](const QString &words) {
        return ask(QStringLiteral("document.getElementById('markdown_content').textContent.indexOf('%1') >= 0").arg(words))
            .toBool();
    };
    ASSERT_TRUE(waitFor([&] { return editor.isWkWebViewContentLoaded() && shows("Section 1"); }, 120s));
    // Only the part near the screen is built, its code highlighted.
    EXPECT_LT(ask("document.querySelectorAll('#markdown_content h2').length").toInt(), sections / 20);
    EXPECT_TRUE(waitFor([&] { return ask("document.querySelectorAll('#markdown_content .token').length").toInt() > 0; }, 60s));

    // The page's end, asked for by line.
    const qint64 lastLine = text.count('\n');
    ask(QStringLiteral("velto_syncToPositionByLine(%1); 1").arg(lastLine));
    EXPECT_TRUE(waitFor([&] { return shows("The last words."); }, 60s));
    // A jump to a heading far up.
    editor.jumpThePreviewPosWithSourcePos(QStringLiteral("%1:1-%1:20").arg(text.left(text.indexOf("## Section 1234\n")).count('\n') + 1));
    EXPECT_TRUE(waitFor([&] { return shows("Section 1234"); }, 60s));

    // An edit in the middle: the editor goes there, and so does the preview, which shows it.
    typeAfter(editor, QStringLiteral("## Section %1").arg(sections / 2), QStringLiteral(" edited here"));
    advance(2000);
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("Section %1 edited here").arg(sections / 2)); }, 120s));
    // A line added above moves the lines of everything below, built or not.
    typeAfter(editor, QStringLiteral("## Section 3"), QStringLiteral("\n\nA new paragraph."));
    advance(2000);
    ASSERT_TRUE(waitFor([&] { return shows("A new paragraph."); }, 120s));
    const qint64 moved = editor.textView()->document()->toPlainText().left(
                                 editor.textView()->document()->toPlainText().indexOf(QStringLiteral("## Section %1 edited").arg(sections / 2)))
                             .count(QLatin1Char('\n')) + 1;
    ask(QStringLiteral("velto_syncToPositionByLine(%1); 1").arg(moved));
    EXPECT_TRUE(waitFor([&] {
        return ask(QStringLiteral("(function(){var e=document.querySelector(\"[data-sourcepos^='%1:']\");"
                                  "return e ? e.textContent : '';})()").arg(moved))
                   .toString().contains(QStringLiteral("edited here"));
    }, 60s));

    // The preview's find searches the whole document, built or not.
    editor.showPreviewFindBar();
    ASSERT_TRUE(editor.extras().ctWebViewFindbar);
    editor.extras().ctWebViewFindbar->searchField()->setText(QStringLiteral("Section 4321"));
    EXPECT_TRUE(waitFor([&] { return editor.extras().findNumberOfMatches == 1; }, 60s))
        << editor.extras().findNumberOfMatches;
    editor.hidePreviewFindBar();

    sampler.stop();
    peak = std::max(peak, processTreeMemory(false).rssBytes);
    EXPECT_LT(peak, qint64(1536) << 20) << "peak memory of all processes: " << (peak >> 20) << " MB";
    editor.clearAllResources();
}

// Typing in a long document's page changes only the edited blocks of the group on screen: the group
// stays the same group with its other elements, and after edits that keep, add and remove lines
// every built group shows what its blocks' HTML gives (text and source lines).
TEST_F(EditorPreviewTest, LongPageEditsReplaceOnlyTheChangedBlocksOfABuiltGroup)
{
    QByteArray text;
    int sections = 0;
    while (text.size() < 600 * 1024) {
        ++sections;
        text += "## Part " + QByteArray::number(sections) + "\n\nWords of part " + QByteArray::number(sections)
            + " with a [link](https://example.com).\n\n```cpp\nint x = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    }
    auto opened = openEditor("long.md", text);
    QMREditorVC &editor = *opened.editor;
    editor.toggleEditorAndPreviewViewMode();
    ASSERT_TRUE(waitFor([&] { return editor.isWkWebViewContentLoaded() && js(editor, "!!velto_lazy").toBool(); }, 120s));
    ASSERT_TRUE(waitForContent(editor, "Words of part 1 "));
    // Marks the group holding part 2 and an element of it that the edits do not touch.
    const QString mark = QStringLiteral(R"JS(
(function () { var g = velto_lazy.groups[0]; g.__mark = 1;
  var e = document.querySelector('#markdown_content h2'); e.__kept = 1; return !!g.nodes; })())JS");
    ASSERT_TRUE(js(editor, mark).toBool());
    const QString consistent = QStringLiteral(R"JS(
(function () {
  var out = [];
  var lines = function (nodes) { var l = [];
    nodes.forEach(function (n) { if (n.nodeType !== 1) { return; }
      if (n.hasAttribute('data-sourcepos')) { l.push(n.getAttribute('data-sourcepos')); }
      n.querySelectorAll('[data-sourcepos]').forEach(function (e) { l.push(e.getAttribute('data-sourcepos')); }); });
    return l.join(' '); };
  // Code blocks aside: the highlighter adds to them.
  var text = function (nodes) {
    return nodes.filter(function (n) { return n.nodeType === 1 && n.tagName !== 'PRE' && !n.querySelector('pre'); })
      .map(function (n) { return n.textContent; }).join('').replace(/\s+/g, ' '); };
  velto_lazy.groups.forEach(function (g, i) {
    if (!g.nodes) { return; }
    velto_lazy_normalize(g);
    var tpl = document.createElement('template');
    tpl.innerHTML = velto_lazy.parts.slice(g.start, g.start + g.count).join('');
    var fresh = Array.prototype.slice.call(tpl.content.childNodes), shown = velto_lazy_top_nodes(g);
    if (lines(fresh) !== lines(shown)) { out.push('lines of group ' + i + ': ' + lines(shown) + ' / ' + lines(fresh)); }
    if (text(fresh) !== text(shown)) { out.push('text of group ' + i); }
  });
  return out.join('\n');
})())JS");

    typeAfter(editor, QStringLiteral("Words of part 2"), QStringLiteral(" typed"));
    advance(400);
    ASSERT_TRUE(waitForContent(editor, "part 2 typed"));
    EXPECT_EQ(js(editor, "velto_lazy.groups[0].__mark").toInt(), 1);
    EXPECT_EQ(js(editor, "document.querySelector('#markdown_content h2').__kept").toInt(), 1);
    EXPECT_EQ(js(editor, consistent).toString(), QString());

    typeAfter(editor, QStringLiteral("Words of part 3"), QStringLiteral("\n\nA new paragraph."));
    advance(400);
    ASSERT_TRUE(waitForContent(editor, "A new paragraph."));
    EXPECT_EQ(js(editor, "velto_lazy.groups[0].__mark").toInt(), 1);
    EXPECT_EQ(js(editor, consistent).toString(), QString());

    // The new paragraph and the blank lines before it go again.
    const qsizetype at = editor.textView()->document()->toPlainText().indexOf(QStringLiteral("\n\nA new paragraph."));
    const qsizetype length = QStringLiteral("\n\nA new paragraph.").size();
    setCaret(editor, at + length);
    for (qsizetype k = 0; k < length; ++k)
        QTest::keyClick(editor.textView(), Qt::Key_Backspace);
    advance(400);
    ASSERT_TRUE(waitFor([&] { return js(editor, "document.getElementById('markdown_content').textContent"
                                                ".indexOf('A new paragraph.') < 0").toBool(); }, 60s));
    EXPECT_EQ(js(editor, "velto_lazy.groups[0].__mark").toInt(), 1);
    EXPECT_EQ(js(editor, consistent).toString(), QString());
    editor.clearAllResources();
}

// A large page finds the block of a line and the first block on screen by binary search instead of
// measuring every block: the answers are those of the full list of block positions, for every line
// and at scroll positions on and around block edges, with blocks of no height (starting where the
// next one starts) and blocks without source positions among them.
TEST_F(EditorPreviewTest, LargePageLineLookupsMatchTheFullList)
{
    QByteArray text;
    for (int i = 1; i <= 40; ++i) {
        text += "## Heading " + QByteArray::number(i) + "\n\n";
        text += QByteArray("Words of paragraph ") + QByteArray::number(i) + ". "
            + QByteArray("More words. ").repeated(i % 7 * 8) + "\n\n";
        if (i % 3 == 0)
            text += "- one\n- two\n  - nested\n\n";
        if (i % 4 == 0)
            text += "```cpp\nint x = " + QByteArray::number(i) + ";\n```\n\n";
        if (i % 5 == 0)
            text += "| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted\n\n---\n\n";
        if (i % 6 == 0)
            text += "<div>raw html block</div>\n\n";
    }
    text += "The last words.\n";
    auto opened = openEditor("lookups.md", text,
                             [](QMREditorVC &e) { e.setEditorAreaViewState(1), e.setIsAreaViewFromSaveState(true); });
    QMREditorVC &editor = *opened.editor;
    ASSERT_TRUE(waitForContent(editor, "The last words."));
    // The page is made large; a few blocks get no height, so the next one starts at the same
    // height, and are wider than the screen, so they never count as on it.
    const int blocks = js(editor, "(function(){var c=document.getElementById('markdown_content');"
                                  "c.classList.add('velto-large');"
                                  "for (var i = 3; i + 1 < c.children.length; i += 17) {"
                                  "  var s = c.children[i].style; s.height = '0'; s.margin = '0'; s.padding = '0';"
                                  "  s.border = '0'; s.overflow = 'hidden'; s.width = '200vw';"
                                  "  c.children[i + 1].style.marginTop = '0'; }"
                                  "return c.children.length;})()")
                           .toInt();
    ASSERT_GT(blocks, 100);
    ASSERT_TRUE(js(editor, "(function(){var c=document.getElementById('markdown_content').children;"
                           "return c[3].getBoundingClientRect().top === c[4].getBoundingClientRect().top;})()")
                    .toBool());
    const int lastLine = int(text.count('\n')) + 3;
    const QString compareLines =
        QStringLiteral("(function(){var c=document.getElementById('markdown_content'), bad=[];"
                       "for (var l = -1; l <= %1; l++) {"
                       "  velto_eleLinesPosArr = undefined;"
                       "  var a = JSON.stringify(velto_fetchPositionByLine(l)), b = JSON.stringify(velto_listPositionByLine(l));"
                       "  if (a !== b) { bad.push(l + ': ' + a + ' vs ' + b); }"
                       "  var t = velto_largeTopForLine(c.children, l), u = velto_listTopForLine(l);"
                       "  if (t !== u) { bad.push(l + ': top ' + t + ' vs ' + u); }"
                       "}"
                       "return bad.slice(0, 5).join('\\n');})()")
            .arg(lastLine);
    EXPECT_EQ(js(editor, compareLines).toString(), QString());

    // Scroll positions: the page's top and end, and each block's top, one pixel above and below.
    const QVariantList offsets =
        js(editor, "(function(){var c=document.getElementById('markdown_content'), list=[0, 1e9];"
                   "for (var i = 0; i < c.children.length; i += 3) {"
                   "  var y = c.children[i].getBoundingClientRect().top + window.scrollY;"
                   "  list.push(y - 1, y, y + 1); }"
                   "return list;})()")
            .toList();
    ASSERT_GT(offsets.size(), 100);
    QStringList mismatches;
    int onScreen = 0;
    for (const QVariant &offset : offsets) {
        const QString answer =
            js(editor, QStringLiteral("(function(){window.scrollTo(0, %1); velto_eleLinesPosArr = undefined;"
                                      "var a = velto_findViewportFirstElement(), b = velto_listViewportFirstElement();"
                                      "return a === b ? String(a) : 'at ' + window.scrollY + ': ' + a + ' vs ' + b;})()")
                           .arg(offset.toDouble()))
                .toString();
        bool number = false;
        if (answer.toInt(&number) > 0 && number)
            ++onScreen;
        else if (!number)
            mismatches << answer;
    }
    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.mid(0, 5).join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(onScreen, offsets.size() / 2);
    editor.clearAllResources();
}

TEST_F(EditorPreviewTest, AnUpdateKeepsUnchangedBlocksAndMovesTheirSourceLines)
{
    auto opened = openEditor("b.md", "First\n\nSecond\n\nThird\n");
    QMREditorVC &editor = *opened.editor;
    editor.toggleEditorAndPreviewViewMode();
    ASSERT_TRUE(waitForContent(editor, "Third"));
    js(editor, "document.getElementById('markdown_content').lastElementChild.__kept = 1; 1");

    setCaret(editor, 0);
    typeKeys(editor, "New");
    QTest::keyClick(editor.textView(), Qt::Key_Return);
    QTest::keyClick(editor.textView(), Qt::Key_Return);
    advance(400);
    ASSERT_TRUE(waitForContent(editor, "New"));
    // The last paragraph is the same element, now starting on line 7.
    EXPECT_EQ(js(editor, "document.getElementById('markdown_content').lastElementChild.__kept").toInt(), 1);
    EXPECT_TRUE(js(editor, "document.getElementById('markdown_content').lastElementChild"
                           ".getAttribute('data-sourcepos')")
                    .toString()
                    .startsWith(QLatin1String("7:")));
    EXPECT_EQ(js(editor, "document.getElementById('markdown_content').children.length").toInt(), 4);
    editor.clearAllResources();
}

// Typing in a paragraph, a heading, a list or a quote rewrites that block's element in place
// (the page's list of blocks stays as it is); the content holds what removing the changed blocks
// and inserting the new ones gives, which a copy of the content taken before each update is put
// through. Blocks that may scroll (tables) and blocks that change kind or number are replaced.
TEST_F(EditorPreviewTest, TypingRewritesPlainBlocksInPlace)
{
    const QString text = QStringLiteral("# Title\n\nSome *text* here.\n\n- one\n- two\n\n> quote\n\n"
                                        "| a | b |\n|---|---|\n| 1 | 2 |\n\nLast\n");
    auto opened = openEditor("c.md", text.toUtf8());
    QMREditorVC &editor = *opened.editor;
    editor.toggleEditorAndPreviewViewMode();
    ASSERT_TRUE(waitForContent(editor, "Last"));
    js(editor, R"JS(
window.__spliced = 0;
window.__same = true;
var __splice = velto_splice_content;
velto_splice_content = function (d) {
  var ct = document.getElementById('markdown_content');
  var copy = document.createElement('div');
  copy.innerHTML = ct.innerHTML;
  var r = __splice(d);
  if (r) {
    window.__spliced++;
    var old = copy.children;
    var before = d.tail > 0 ? old[old.length - d.tail] : null;
    if (d.delta) { for (var i = old.length - d.tail; i < old.length; i++) { velto_shift_lines(old[i], d.delta); } }
    if (d.head < old.length - d.tail) { velto_remove_between(copy, d.head > 0 ? old[d.head - 1] : null, before); }
    var t = document.createElement('template');
    t.innerHTML = d.html;
    copy.insertBefore(t.content, before);
    window.__same = window.__same && copy.innerHTML === ct.innerHTML;
  }
  return r;
};
Array.prototype.forEach.call(document.getElementById('markdown_content').children, function (e, i) { e.__n = i + 1; });
1)JS");
    const struct {
        const char *at; // the caret goes after the first of this
        const char *typed;
        const char *shown; // the page shows this then
        int block;
        bool kept;
    } edits[] = {
        {"# Title", " two", "Title two", 1, true},
        {"Some *te", "x", "Some texxt", 2, true},
        {"- one", " more", "one more", 3, true},
        {"> quote", " and *it*", "quote and it", 4, true},
        {"| 1", "0", "10", 5, false},
        {"Last", "ing", "Lasting", 6, true},
        {"Some *texxt*", "\n\nsplit", "split", 2, false},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.typed);
        typeAfter(editor, QString::fromUtf8(e.at), QString::fromUtf8(e.typed));
        advance(400);
        ASSERT_TRUE(waitForContent(editor, QString::fromUtf8(e.shown)));
        EXPECT_EQ(js(editor, QStringLiteral("document.getElementById('markdown_content').children[%1].__n === %2")
                                 .arg(e.block - 1)
                                 .arg(e.block))
                      .toBool(),
                  e.kept);
    }
    EXPECT_EQ(js(editor, "window.__spliced").toInt(), int(std::size(edits)));
    EXPECT_TRUE(js(editor, "window.__same").toBool());
    EXPECT_EQ(editor.previewPageLoadCount(), 1);
    editor.clearAllResources();
}

// A long text's updates render only the parts an edit changed, from what the render made when the
// page loaded: the page and the document's HTML are those of the whole text rendered in one piece,
// after typing, new lines (later parts move) and a heading that makes a new part.
TEST_F(EditorPreviewTest, LongTextUpdatesMatchTheWholeTextRenderedInOnePiece)
{
    // Short parts, so that a short text is long here.
    QMRMarkdownParser::setPartsRender(0, 4);
    QMRMarkdownParser::setPartLengthWithMemory(200);
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += "# Section " + QByteArray::number(i) + "\n\nText of section " + QByteArray::number(i)
            + " with *emphasis* and `code`.\n\n- item\n- item\n\n";
    auto opened = openEditor("long.md", text);
    QMREditorVC &editor = *opened.editor;
    editor.toggleEditorAndPreviewViewMode();
    ASSERT_TRUE(waitForContent(editor, "Text of section 30"));
    // Each row is typed before one update; a second place (`at2`) is typed in before the same one.
    const struct {
        const char *at;
        const char *typed;
        const char *shown;
        const char *at2 = nullptr;
        const char *typed2 = nullptr;
    } edits[] = {
        {"Text of section 15", " typed", "section 15 typed"},
        {"Text of section 15 typed", " more", "section 15 typed more"},
        {"Text of section 3", "\n\nnew line", "new line"},
        {"Text of section 22", "\n\n# Inserted\n\nbelow", "below"},
        {"Text of section 30", " end", "section 30 end"},
        {"Text of section 2", " first", "section 28 second", "Text of section 28", " second"},
        {"Text of section 27", "\n\n", "section 4 fourth", "Text of section 4", " fourth"},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.typed);
        typeAfter(editor, QString::fromUtf8(e.at), QString::fromUtf8(e.typed));
        if (e.at2)
            typeAfter(editor, QString::fromUtf8(e.at2), QString::fromUtf8(e.typed2));
        advance(400);
        ASSERT_TRUE(waitForContent(editor, QString::fromUtf8(e.shown)));
        QMRMarkdownParser::setPartsRender(0, 1);
        const QString whole = QMRMarkdownParser::htmlStringByMarkdownString(
            opened.document->documentPureString(), true, false, m_prfs.isEnableMath(), m_prfs.isMathUseCodeSyntaxOnly(),
            m_prfs.isEnableImgTagToFigureTag(), m_prfs.isEnableCodeblockLineNumber(), m_prfs.isRenderTOC(), true);
        QMRMarkdownParser::setPartsRender(0, 4);
        EXPECT_EQ(opened.document->markdownHtml(), whole);
        // The page holds the whole text's HTML: the same text (white space aside) and source
        // positions, in order.
        EXPECT_TRUE(js(editor, QStringLiteral("(function(w){var d=document.createElement('div');d.innerHTML=w;"
                                              "var ct=document.getElementById('markdown_content');"
                                              "var text=function(e){return e.textContent.replace(/\\s+/g,'');};"
                                              "var pos=function(e){return Array.prototype.map.call("
                                              "e.querySelectorAll('[data-sourcepos]'),"
                                              "function(x){return x.getAttribute('data-sourcepos');}).join(' ');};"
                                              "return text(d)===text(ct)&&pos(d)===pos(ct);})(%1)")
                                   .arg(velto::editor::EditorPreviewPage::jsString(whole)))
                        .toBool());
        // The page's blocks carry the lines of the whole text.
        const int lastLine = int(opened.document->documentPureString().count(QLatin1Char('\n'))) - 2;
        EXPECT_TRUE(js(editor, QStringLiteral("!!document.querySelector('[data-sourcepos^=\"%1:\"]')").arg(lastLine)).toBool());
    }
    EXPECT_EQ(editor.previewPageLoadCount(), 1);
    editor.clearAllResources();
    QMRMarkdownParser::setPartLengthWithMemory(16 * 1024);
    QMRMarkdownParser::setPartsRender(256 * 1024, 0);
}

// A long page's blocks reach it through the application's scheme: text outside ASCII (accents,
// characters beyond 16 bits, CJK) arrives whole, block for block; meanwhile the page shows the
// blocks near the editor's line, and updates worked out while the content is on its way are
// applied after it in order, one that does not follow them is refused,
// and content that cannot be had leaves the page as it was, asking for the whole content next.
TEST_F(EditorPreviewTest, ALongPagesBlocksArriveWholeWithTheUpdatesMadeMeanwhile)
{
    QByteArray text;
    int sections = 0;
    while (text.size() < 700 * 1024) {
        ++sections;
        text += "## Sección " + QByteArray::number(sections) + " 中文 \xf0\x9f\x98\x80\n\nPárrafo número "
            + QByteArray::number(sections) + " with *emphasis*.\n\n- one\n- two\n\n";
    }
    auto opened = openEditor("long.md", text);
    QMREditorVC &editor = *opened.editor;
    editor.toggleEditorAndPreviewViewMode();
    ASSERT_TRUE(waitFor([&] { return editor.isWkWebViewContentLoaded() && js(editor, "!!velto_lazy").toBool(); }, 120s));
    ASSERT_TRUE(waitForContent(editor, QStringLiteral("Párrafo número 1 ")));
    const QString whole = QMRMarkdownParser::htmlStringByMarkdownString(
        opened.document->documentPureString(), true, false, m_prfs.isEnableMath(), m_prfs.isMathUseCodeSyntaxOnly(),
        m_prfs.isEnableImgTagToFigureTag(), m_prfs.isEnableCodeblockLineNumber(), m_prfs.isRenderTOC(), true);
    ASSERT_GT(whole.size(), velto::editor::EditorPreviewPage::kLazyPageHtmlLength);
    EXPECT_EQ(js(editor, "velto_lazy.parts.join('')").toString(), whole);
    EXPECT_EQ(js(editor, "velto_lazy.parts.length").toInt(), int(whole.count(QStringLiteral("\n<h2")) + 1) * 3);

    // The page's own steps, with content offered here: three blocks, the middle one replaced by an
    // update sent while they were on their way.
    QMRWKURLSchemeHandler *handler = editor.previewWebView()->urlSchemeHandlerForURLScheme(QStringLiteral("localfile"));
    ASSERT_TRUE(handler);
    const QString blocks[] = {QStringLiteral("<p data-sourcepos=\"1:1-1:4\">前 \U0001F600</p>\n"),
                              QStringLiteral("<p data-sourcepos=\"3:1-3:4\">old</p>\n"),
                              QStringLiteral("<p data-sourcepos=\"5:1-5:4\">después</p>\n")};
    const QString lengths = QStringLiteral("[[%1],[%2,%3]]").arg(blocks[0].size()).arg(blocks[1].size()).arg(blocks[2].size());
    // The blocks go as the editor sends them: runs of its own strings, encoded as the page reads.
    const auto texts = [](std::initializer_list<QString> runs) {
        PageContentBody body;
        for (const QString &run : runs)
            body.appendText(run);
        return body;
    };
    const auto offer = [&] {
        return QStringLiteral("['%1','%2','%3']")
            .arg(handler->offerPageContent(lengths.toUtf8()), handler->offerPageContent(texts({blocks[0]})),
                 handler->offerPageContent(texts({blocks[1], blocks[2]})));
    };
    const QString start = QStringLiteral(
        "update_html_ct({version: 50, line: -1, diff: true, blocks: 3, html: '', sources: %1});"
        "[velto_splice_content({from: 50, version: 51, head: 1, tail: 1, delta: 0, total: 3, count: 3,"
        " parts: ['<p data-sourcepos=\"3:1-3:4\">new</p>\\n'], html: '', line: -1}),"
        " velto_splice_content({from: 50, version: 52, head: 0, tail: 0, delta: 0, total: 0, count: 3,"
        " parts: [], html: '', line: -1}),"
        " (velto_show_near_blocks({html: '<p>near the line</p>', line: -1}),"
        "  document.getElementById('markdown_content').textContent)]");
    // Until the blocks arrive the page shows the ones near the editor's line.
    EXPECT_EQ(js(editor, start.arg(offer())).toList(), (QVariantList{true, false, QStringLiteral("near the line")}));
    ASSERT_TRUE(waitFor([&] { return js(editor, "document.getElementById('markdown_content').velto_version").toInt() == 51; }, 30s));
    EXPECT_EQ(js(editor, "velto_lazy.parts.join('')").toString(),
              blocks[0] + QStringLiteral("<p data-sourcepos=\"3:1-3:4\">new</p>\n") + blocks[2]);
    EXPECT_TRUE(waitForContent(editor, QStringLiteral("new")));

    // Content that was never offered.
    js(editor, "update_html_ct({version: 60, line: -1, diff: true, blocks: 1, html: '',"
               " sources: ['localfile://path/.velto-page-content?none']}); 1");
    EXPECT_TRUE(waitFor([&] { return js(editor, "document.getElementById('markdown_content').velto_version").toInt() == -1; }, 30s));
    EXPECT_TRUE(js(editor, "velto_splice_content({from: 60, version: 61, head: 0, tail: 0, delta: 0, total: 0,"
                           " count: 3, parts: [], html: '', line: -1}) === false").toBool());
    EXPECT_TRUE(waitForContent(editor, QStringLiteral("después")));
    editor.clearAllResources();
}

TEST_F(EditorPreviewTest, OnlyADarkThemesPageAsksForDarkScrollBars)
{
    for (const bool dark : {false, true}) {
        m_prfs.setEditorV4DarkThemeName("base16-default-dark");
        m_prfs.setIsDarkThemes(dark);
        auto opened = openEditor(dark ? "dark.md" : "light.md", "hello\n");
        QMREditorVC &editor = *opened.editor;
        editor.toggleEditorAndPreviewViewMode();
        ASSERT_TRUE(waitForContent(editor, "hello")) << dark;
        const QString hint = js(editor, "(function(){var m=document.querySelector('meta[name=\"color-scheme\"]');"
                                        "return m ? m.content : '';})()")
                                 .toString();
        EXPECT_EQ(hint, dark ? "dark" : "") << dark;
    }
}
