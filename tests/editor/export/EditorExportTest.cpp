/*
 * Drives the export side of the editor: HTML pages with embedded pictures, the page used for
 * images, clipboard copies, and saving to HTML, RTF, Word and text bundle. Tests open a document
 * in an editor, set preferences or a selection, and then either read the generated HTML directly
 * or run a save action and answer its file panel through choose or cancel. Clipboard, environment
 * and the shared scheme handler belong to the whole process, so what a test changes there can
 * reach the next one. Results that arrive later are polled with waitFor.
 */
#include "editor/controller/EditorTestSupport.h"

#include "common/TestSupport.h"

#include "editor/export/EditorExportPages.h"
#include "editor/extras/EditorExtrasHooks.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/WebPageTestSupport.h"
#include "library/LibraryTestSupport.h"
#include "platform/Base64.h"

#include <QBuffer>
#include <QClipboard>
#include <QDirIterator>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace velto::test;
namespace Pages = velto::editor::ExportPages;
namespace EP = velto::editor::EditingPrimitives;
using velto::platform::Base64;

namespace {

// A small picture of one colour in the format.
QByteArray imageBytes(const char *format = "PNG", QColor color = Qt::blue)
{
    // The format has no alpha channel, so the same picture can be stored as PNG and as JPEG.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class EditorExport : public EditorTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first; then the shared provider is replaced by one that
        // returns no folders, so a picture has to be reachable through the document itself and not
        // through a folder allowed elsewhere.
        EditorTest::SetUp();
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([] { return QStringList(); });
    }
    void TearDown() override
    {
        // The provider and the hooks outlive a single test, so both go back to their empty state
        // before the base fixture is torn down.
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider({});
        EditorExtrasHooks::shared() = EditorExtrasHooks();
        EditorTest::TearDown();
    }
    // The save panel the last action opened.
    static QFileDialog *panel(QMREditorVC &editor)
    {
        // An editor can own several panels after repeated actions, so the newest child is taken.
        // The result is null if no panel was opened.
        const auto all = editor.findChildren<QFileDialog *>();
        return all.isEmpty() ? nullptr : all.last();
    }
    // Chooses the path in the open panel, as the user's OK does.
    static void choose(QMREditorVC &editor, const QString &path)
    {
        // The signal is emitted directly, so the path needs no typing and the dialog's own checks
        // are bypassed. That is how a test can pick a folder that doesn't exist. A failed
        // ASSERT_TRUE leaves only this helper, and the calling test goes on.
        QFileDialog *p = panel(editor);
        ASSERT_TRUE(p);
        Q_EMIT p->fileSelected(path);
        p->close();
        settle();
    }
    static void cancel(QMREditorVC &editor)
    {
        QFileDialog *p = panel(editor);
        ASSERT_TRUE(p);
        // Rejecting closes the panel without a chosen path, so nothing is written.
        p->reject();
        settle();
    }
};

} // namespace

TEST_F(EditorExport, LocalPicturesAreEmbeddedAsDataURLs)
{
    const QByteArray png = imageBytes();
    write("pics/a.png", png);
    // The upper-case suffix checks that the picture type is recognised regardless of letter case.
    write("pics/photo.JPG", imageBytes("JPEG", Qt::green));
    write("secret.png", png);
    write("pics/not-an-image.png", "plain text");
    auto opened = openEditor("pics/doc.md",
                             "![one](a.png)\n\n<img src=\"a.png\" width=\"10\">\n\n![p](photo.JPG)\n\n"
                             "![up](../secret.png)\n\n![bad](not-an-image.png)\n\n![web](https://example.com/x.png)\n");
    const QString page = opened.editor->fetchExportHTML();

    // The embedded data is wrapped at 64 characters with CRLF, so the expected text must be
    // encoded the same way. The assertion below makes sure the picture is long enough to wrap at
    // all; otherwise the comparison would not cover the line breaks.
    const QString encoded = QString::fromLatin1(Base64::encode(png, Base64::Lines::SixtyFourCharacters));
    ASSERT_TRUE(encoded.contains(QStringLiteral("\r\n")));
    // Two matches are expected because a.png is used once in Markdown syntax and once in a raw img
    // tag, and both are embedded.
    EXPECT_EQ(page.count(QStringLiteral("data:image/png;base64,") + encoded), 2);
    EXPECT_FALSE(page.contains(QStringLiteral("src=\"a.png\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("data:image/jpeg;base64,")));
    // A source outside the document's folders, a file that is no picture and a web address stay.
    EXPECT_TRUE(page.contains(QStringLiteral("../secret.png")));
    EXPECT_TRUE(page.contains(QStringLiteral("not-an-image.png")));
    EXPECT_TRUE(page.contains(QStringLiteral("https://example.com/x.png")));
    // Two copies of a.png and one photo.JPG make three, which rules out that any of the other
    // sources was embedded too.
    EXPECT_EQ(page.count(QStringLiteral(";base64,")), 3);
}

TEST_F(EditorExport, TableOfContentsFrameFollowsTheSetting)
{
    auto opened = openEditor("toc.md", "# A\n\ntext\n");
    QMREditorVC &editor = *opened.editor;
    // With 0 the body is a single div and the page has no contents list. The padding string is
    // kept as the baseline for the comparison below.
    editor.prfs().setExportHTMLTOCType(0);
    EXPECT_EQ(editor.exportHTMLBodyWithCT("X"), QStringLiteral("<div id='markdown_content' class='markdown-body'>X</div>"));
    const QString plainPadding = editor.exportHTMLPaddingAndTOCString();
    EXPECT_FALSE(editor.fetchExportHTML().contains(QStringLiteral("velto_toc_list_iid")));

    editor.prfs().setExportHTMLTOCType(1);
    EXPECT_TRUE(editor.exportHTMLBodyWithCT("X").startsWith(QStringLiteral("<div class='velto_ct_wrap'><div class='velto_toc_wrap'>")));
    EXPECT_TRUE(editor.exportHTMLBodyWithCT("X").endsWith(QStringLiteral("X</div></div>")));
    const QString tocPadding = editor.exportHTMLPaddingAndTOCString();
    // The padding style allows 300 more points of width, and the contents script follows it.
    const auto maxWidth = [](const QString &style) {
        // Takes the number between "max-width:", which is 10 characters long, and the next "px":
        // "max-width:900px" gives 900. A style without the property gives -1.
        const qsizetype at = style.indexOf(QStringLiteral("max-width:"));
        return at < 0 ? -1 : style.mid(at + 10).section(QStringLiteral("px"), 0, 0).toInt();
    };
    // The difference can only be checked if the plain style has a width limit, so the comparison
    // is skipped otherwise.
    if (maxWidth(plainPadding) > 0) {
        EXPECT_EQ(maxWidth(tocPadding), maxWidth(plainPadding) + 300);
    }
    // The string with contents holds a style, a line break and a script, so it must be longer than
    // the plain style by more than the line break.
    EXPECT_GT(tocPadding.size(), plainPadding.size() + 1);
    EXPECT_TRUE(tocPadding.contains(QLatin1Char('\n')));
    EXPECT_TRUE(editor.fetchExportHTML().contains(QStringLiteral("velto_toc_list_iid")));
}

TEST_F(EditorExport, ExportPagesPassTidy)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tidy")).isEmpty())
        GTEST_SKIP() << "tidy is not installed";
    write("t/a.png", imageBytes());
    auto opened = openEditor("t/doc.md", "# Title\n\nSome *text* and a [link](https://example.com).\n\n![a](a.png)\n\n"
                                         "| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nlet x = 1;\n```\n");
    QMREditorVC &editor = *opened.editor;
    // One value without a contents list and one with it, so both page layouts are checked.
    for (qint64 toc : {0, 2}) {
        editor.prfs().setExportHTMLTOCType(toc);
        for (const QString &page : {editor.fetchExportHTML(), editor.fetchWebViewRenderHTMLWithIsSelected(false)}) {
            QProcess tidy;
            // The -q option suppresses the extra output and -e reports only problems instead of
            // printing the corrected page.
            tidy.start(QStringLiteral("tidy"), {QStringLiteral("-q"), QStringLiteral("-e")});
            ASSERT_TRUE(tidy.waitForStarted());
            tidy.write(page.toUtf8());
            // Tidy reads standard input to its end. Without closing the channel it would keep
            // waiting, and waitForFinished would run into its timeout.
            tidy.closeWriteChannel();
            ASSERT_TRUE(tidy.waitForFinished());
            // Exit code 2 means errors; 1 only warnings.
            EXPECT_LT(tidy.exitCode(), 2) << tidy.readAllStandardError().toStdString();
        }
    }
}

TEST_F(EditorExport, ImagePageShowsTheSelectionOrTheWholeDocument)
{
    auto opened = openEditor("img.md", "first para\n\nsecond para\n");
    QMREditorVC &editor = *opened.editor;
    // A caret without a selection counts as nothing selected, so the page shows the whole document
    // although the argument asks for the selection.
    setCaret(editor, 3);
    QString page = editor.fetchWebViewRenderHTMLWithIsSelected(true);
    EXPECT_TRUE(page.contains(QStringLiteral("first para")));
    EXPECT_TRUE(page.contains(QStringLiteral("second para")));
    EXPECT_TRUE(page.contains(QStringLiteral("class='markdown-body velto_border_styleNone'")));

    // "first para" takes 10 characters and the two line breaks 2 more, so the second paragraph
    // starts at 12; "second para" is 11 long.
    EP::setSelectedRange(*editor.textView(), {12, 11});
    page = editor.fetchWebViewRenderHTMLWithIsSelected(true);
    EXPECT_FALSE(page.contains(QStringLiteral("first para")));
    EXPECT_TRUE(page.contains(QStringLiteral("second para")));
    // The selection is still set, but false makes the page ignore it.
    EXPECT_TRUE(editor.fetchWebViewRenderHTMLWithIsSelected(false).contains(QStringLiteral("first para")));
}

TEST_F(EditorExport, BorderStyleClassIsSetOnceThePageHasLoaded)
{
    auto opened = openEditor("border.md", "framed text\n");
    QMREditorVC &editor = *opened.editor;
    editor.prfs().setSaveAsImageBorderSettingTag(2);
    QWebEnginePage page;
    bool loaded = false;
    // Loading finishes asynchronously, so the handler is connected before setHtml starts it.
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page.setHtml(editor.fetchWebViewRenderHTMLWithIsSelected(false));
    ASSERT_TRUE(waitFor([&] { return loaded; }, std::chrono::seconds(30)));
    // The generated HTML carries the class velto_border_styleNone, and a script in the page swaps
    // it after loading. The result is therefore read from the live page, and the exact match shows
    // that the first class is gone.
    EXPECT_EQ(runScript(&page, QStringLiteral("document.getElementById('markdown_content').className")).toString(),
              QStringLiteral("markdown-body velto_border_style2"));
}

TEST_F(EditorExport, CopiesAsMarkdownHtmlAndRichText)
{
    write("c/a.png", imageBytes());
    auto opened = openEditor("c/copy.md", "# Head\n\n```\ncode line\n```\n\n![a](a.png) [l](https://example.com)\n");
    QMREditorVC &editor = *opened.editor;
    const QString text = editor.textView()->toPlainText();
    // With only a caret, copying as Markdown takes the whole text.
    setCaret(editor, 0);
    editor.copyMarkdownAction();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    // A selection inside a fence renders on its own, without the fence.
    EP::setSelectedRange(*editor.textView(), {text.indexOf(QStringLiteral("code line")), 9});
    editor.copyMarkdownAction();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("code line"));
    editor.copyHTMLAction();
    // The selected words come without their fence, so they render as a paragraph and not as a code
    // block.
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("<p>code line</p>"));
    // The markup is offered as plain text, so pasting shows the tags; only the rich text copy also
    // provides an HTML format.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());

    // The selection still covers only the code line, yet the result contains the heading: rich
    // text is made from the whole document.
    editor.copyAsRichText();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasHtml());
    EXPECT_TRUE(data->text().contains(QStringLiteral("Head")));
    const QByteArray rtf = data->data(QStringLiteral("application/rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("\\pngblip")) << "the local picture is resolved against the document's folder";
    EXPECT_TRUE(rtf.contains("HYPERLINK \"https://example.com\""));
}

TEST_F(EditorExport, HtmlSaveStoresTheTocChoiceOnClickAndWritesThePage)
{
    auto opened = openEditor("h/page.md", "# Page\n\nbody\n");
    QMREditorVC &editor = *opened.editor;
    editor.prfs().setExportHTMLTOCType(7);
    editor.saveToHTMLAction();
    QFileDialog *p = panel(editor);
    ASSERT_TRUE(p);
    const auto radios = p->findChildren<QRadioButton *>();
    // The index of a button equals the stored value: 0 for no contents, 1 and 2 for the two kinds
    // with contents.
    ASSERT_EQ(radios.size(), 3);
    EXPECT_TRUE(radios[0]->isChecked()); // any other value selects "No"
    radios[2]->click();
    // The choice is stored at the click and not when the file is saved, so cancelling the panel
    // below does not undo it.
    EXPECT_EQ(editor.prfs().exportHTMLTOCType(), 2);
    cancel(editor);
    EXPECT_EQ(editor.prfs().exportHTMLTOCType(), 2);

    for (int choice : {0, 1, 2}) {
        SCOPED_TRACE(choice);
        editor.saveToHTMLAction();
        panel(editor)->findChildren<QRadioButton *>()[choice]->click();
        const QString target = path(QStringLiteral("h/out%1.html").arg(choice));
        choose(editor, target);
        const QString html = QString::fromUtf8(readFile(target));
        EXPECT_TRUE(html.contains(QStringLiteral("<title>page</title>")));
        // Compares two booleans: the contents list must be missing for choice 0 and present for 1
        // and 2.
        EXPECT_EQ(html.contains(QStringLiteral("velto_toc_list_iid")), choice != 0);
    }

    // A write that fails is shown, and nothing is left behind.
    editor.saveToHTMLAction();
    choose(editor, path(QStringLiteral("h/missing-folder/out.html")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("h/missing-folder/out.html"))));
    // The alert is a child of the editor and is still open when the action returns, so the test
    // finds it there and closes it itself.
    const auto alerts = editor.findChildren<QMessageBox *>();
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_TRUE(alerts.last()->isVisible());
    alerts.last()->close();
}

TEST_F(EditorExport, RtfAndWordFilesAreWritten)
{
    auto opened = openEditor("r/doc.md", "# Head\n\n- item one\n- item two\n\n| a | b |\n|---|---|\n| c1 | c2 |\n");
    QMREditorVC &editor = *opened.editor;
    editor.saveToRTFAction();
    ASSERT_TRUE(panel(editor));
    EXPECT_EQ(panel(editor)->defaultSuffix(), QStringLiteral("rtf"));
    choose(editor, path(QStringLiteral("r/out.rtf")));
    const QByteArray rtf = readFile(path(QStringLiteral("r/out.rtf")));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("item one"));
    EXPECT_TRUE(rtf.contains("c2"));

    editor.saveToDocxAction();
    EXPECT_EQ(panel(editor)->defaultSuffix(), QStringLiteral("docx"));
    choose(editor, path(QStringLiteral("r/out.docx")));
    const QByteArray docx = readFile(path(QStringLiteral("r/out.docx")));
    // A .docx file is a ZIP archive, and those start with the letters PK. The check covers the
    // container, not its contents.
    EXPECT_TRUE(docx.startsWith("PK"));
}

TEST_F(EditorExport, TextBundleSaveReplacesAnExistingBundleThroughTheTrash)
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Redirects the Trash into the test folder before the save; the old value is put back at the
    // end, or the variable is removed if it was unset.
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data-home")).toLocal8Bit());
    write("b/old.textbundle/text.md", "old bundle text");
    auto opened = openEditor("b/doc.md", "new text\n");
    QMREditorVC &editor = *opened.editor;
    editor.saveToTextbundleAction();
    const QString target = path(QStringLiteral("b/old.textbundle"));
    choose(editor, target);
    // The target exists from the start with "old bundle text", so the wait looks for the new words
    // and not merely for the file.
    EXPECT_TRUE(waitFor([&] { return readFile(target + QStringLiteral("/text.md")).startsWith("new text"); }));
    bool trashed = false;
    QDirIterator trash(path(QStringLiteral("data-home/Trash/files")), QDir::Files | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (trash.hasNext())
        trashed = trashed || readFile(trash.next()) == "old bundle text";
    EXPECT_TRUE(trashed);
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

TEST_F(EditorExport, AnUntitledDocumentExportsItsText)
{
    // The document has no file behind it, so its text can only come from memory. The editor is
    // built by hand here and gets its state store and web view pool before it is shown.
    auto document = std::make_shared<QMRZNDocument>(m_env);
    setText(*document, QStringLiteral("# Draft\n\nunsaved words\n"));
    QMREditorVC editor(document, QStringLiteral("untitled"));
    editor.setViewStateStore(&m_stateStore);
    editor.setWebViewPool(m_pool.get());
    editor.resize(800, 500);
    editor.show();
    settle();
    EXPECT_TRUE(editor.fetchExportHTML().contains(QStringLiteral("unsaved words")));
    editor.saveToTextbundleAction();
    const QString target = path(QStringLiteral("u/draft.textbundle"));
    // The parent folder must exist before the path is chosen, since choose doesn't create it.
    QDir().mkpath(path(QStringLiteral("u")));
    choose(editor, target);
    EXPECT_TRUE(waitFor([&] { return readFile(target + QStringLiteral("/text.md")).contains("unsaved words"); }));
}
