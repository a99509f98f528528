/*
 * Checks what pasting, copying and dropping do with each kind of clipboard data. Text, rich text
 * and tables arrive as plain text, pictures and files are saved under assets and linked, and a
 * picture's web address is downloaded in the background. Most tests go through the view's own
 * paste or through drag events, so the choice between several formats offered at once is covered
 * too. Results are read from the text, the assets folder and the failure list of the fixture.
 */
#include "editor/media/MediaTestSupport.h"

#include "common/TestSupport.h"
#include "editor/media/EditorPasteboard.h"
#include "editor/textview/EditingPrimitives.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>

using velto::test::LoopbackHTTPServer;
using velto::test::MediaTest;
using velto::test::pictureBytes;
using velto::test::waitFor;
namespace primitives = velto::editor::EditingPrimitives;

namespace {

// Opens an empty notes/doc.md, so saved files land in notes/assets. A stub script stands in for
// the table script and ends its output with a marker comment, which shows in the expected texts
// that the script ran.
class EditorPasteboardTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        attach(open(write(QStringLiteral("notes/doc.md"), "")));
        EditorPasteboard::setTableScriptPath(velto::test::fixturePath(QStringLiteral("editor-media/tbhelper-stub.js")));
    }
    void TearDown() override
    {
        // The script path is set through the class rather than on an object, so it would otherwise
        // stay in force for later tests.
        EditorPasteboard::setTableScriptPath(QString());
        MediaTest::TearDown();
    }
    // Sets the text with a selection and pastes the data through the view's own entry point.
    void paste(const QString &textBefore, velto::platform::TextRange selection, QMimeData *data)
    {
        m_view->setPlainText(textBefore);
        primitives::setSelectedRange(*m_view, selection);
        // The clipboard takes ownership of the data, so the caller must neither delete it nor
        // paste the same object twice.
        QApplication::clipboard()->setMimeData(data);
        m_view->paste();
    }
    QStringList assets() const { return QDir(path(QStringLiteral("notes/assets"))).entryList(QDir::Files); }
    EditorPasteboard &board() const { return m_media->pasteboard(); }
};

// Builds data offering exactly the given formats. The caller owns the result until it passes it to
// the clipboard or to a smart pointer.
QMimeData *mime(std::initializer_list<std::pair<const char *, QByteArray>> formats)
{
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : formats)
        data->setData(QString::fromLatin1(format), bytes);
    return data;
}

} // namespace

TEST_F(EditorPasteboardTest, TextKindsArriveAsPlainText)
{
    // Each row replaces the "b" of "a b c", selected by {2, 1}. An HTML table goes to the script
    // only if it is the whole content; with a paragraph beside it, the plain text is used. A web
    // address loses the line ending of its list format.
    const struct {
        const char *name;
        QMimeData *data;
        const char *expected;
    } rows[] = {
        {"plain text replaces the selection", mime({{"text/plain", "new"}}), "a new c"},
        {"rich text gives its plain text", mime({{"text/html", "<p>rich <b>bold</b></p>"}}), "a rich bold c"},
        {"spreadsheet cells become the script's table",
         mime({{EditorPasteboard::kLibreOfficeTableType, "x"}, {"text/plain", "h1\th2\nv1\tv2\n"}}),
         "a | h1 | h2 |\n| v1 | v2 |\n<!-- stub --> c"},
        {"an HTML table beside its text becomes a table",
         mime({{"text/html", "<table><tr><td>h1</td></tr></table>"}, {"text/plain", "h1\n"}}), "a | h1 |\n<!-- stub --> c"},
        {"rich text around a table stays text",
         mime({{"text/html", "<p>intro</p><table><tr><td>h1</td></tr></table>"}, {"text/plain", "intro\nh1"}}), "a intro\nh1 c"},
        {"a web address is pasted as text", mime({{"text/uri-list", "https://example.com/page\r\n"}}), "a https://example.com/page c"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        paste(QStringLiteral("a b c"), {2, 1}, row.data);
        EXPECT_EQ(text(), QString::fromUtf8(row.expected));
    }
    // None of these kinds may leave a file behind, the web address included.
    EXPECT_TRUE(assets().isEmpty());
}

TEST_F(EditorPasteboardTest, PicturesBecomeFilesLinkedBeforeTheSelection)
{
    const QByteArray gif = pictureBytes(3, 3, "GIF");
    // Picture data is saved as JPEG unless it is a GIF or comes with an address ending in .png.
    // The selection covers all of "keep", which must survive, as the link goes before it.
    const struct {
        const char *name;
        QMimeData *data;
        const char *extension;
    } rows[] = {
        {"PNG data saves as JPEG", mime({{"image/png", pictureBytes(4, 4)}}), "jpg"},
        {"JPEG data", mime({{"image/jpeg", pictureBytes(4, 4, "JPG")}}), "jpg"},
        {"a GIF keeps its bytes", mime({{"image/gif", gif}}), "gif"},
        {"a picture whose address ends in .png", mime({{"image/png", pictureBytes(4, 4)}, {"text/uri-list", "https://x.org/a.png\r\n"}}), "png"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        paste(QStringLiteral("keep"), {0, 4}, row.data);
        const auto match = QRegularExpression(QStringLiteral("^!\\[\\]\\(assets/(\\d+)\\.%1\\)\nkeep$").arg(QLatin1String(row.extension)))
                               .match(text());
        ASSERT_TRUE(match.hasMatch()) << text().toStdString();
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("notes/assets/%1.%2").arg(match.captured(1), QLatin1String(row.extension)))));
    }
    // Equal bytes mean the GIF was stored without being encoded again, which could cost it its
    // animation.
    EXPECT_EQ(velto::test::readFile(path(QStringLiteral("notes/assets/")) + assets().filter(QStringLiteral(".gif")).first()), gif);
    // The notices come on later turns of the event loop, so the test waits for those of the four
    // pastes.
    ASSERT_TRUE(waitFor([&] { return postCount(kQMRMDTextViewDidChangedAttachmentNotification) >= 4; }));
}

TEST_F(EditorPasteboardTest, FilesAreLinkedAndOtherPathsWritten)
{
    const QString one = write(QStringLiteral("in/one.pdf"), "1");
    const QString two = write(QStringLiteral("in/two.png"), pictureBytes(2, 2));
    const QString folder = path(QStringLiteral("in"));
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(two)});
    // The data also offers a plain text form. The URLs must win, or the path of one.pdf would be
    // pasted instead of its link.
    data->setText(one);
    paste(QStringLiteral("ab|cd"), {2, 1}, data);
    // The folder's path replaces the selection; the files' links go to the end of the old selection.
    EXPECT_EQ(text(), QStringLiteral("ab") + folder.left(1) + QStringLiteral("[one.pdf](assets/one.pdf)\n![two](assets/two.png)\n")
                          + folder.mid(1) + QStringLiteral("\ncd"));
    EXPECT_EQ(assets(), (QStringList{QStringLiteral("one.pdf"), QStringLiteral("two.png")}));
}

TEST_F(EditorPasteboardTest, PictureAddressesAreReadOffTheMainThread)
{
    LoopbackHTTPServer server;
    const QByteArray gif = pictureBytes(6, 6, "GIF");
    server.route(QStringLiteral("/anim.gif"), {200, gif, "image/gif", 0});
    server.route(QStringLiteral("/slow.png"), {200, pictureBytes(5, 5), "image/png", 300});
    // Records the signal sent when a download ends, with its success flag. Set up before the first
    // paste so that no signal is missed.
    QSignalSpy finished(&board(), &EditorPasteboard::remoteReadFinished);

    paste(QStringLiteral("x"), {1, 0}, mime({{"text/uri-list", server.url(QStringLiteral("/slow.png")).toUtf8()}}));
    // Nothing yet: typing goes on while the picture downloads.
    EXPECT_EQ(text(), QStringLiteral("x"));
    primitives::insertText(*m_view, QStringLiteral("yz"));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished.first().first().toBool());
    // The link goes to index 1, where the caret stood at the time of the paste, and so lands
    // before the "yz" typed meanwhile.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^x!\\[\\]\\(assets/\\d+\\.png\\)\nyz$")).match(text()).hasMatch())
        << text().toStdString();

    paste(QStringLiteral(""), {0, 0}, mime({{"text/uri-list", server.url(QStringLiteral("/anim.gif")).toUtf8()}}));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }));
    // The downloaded bytes are stored unchanged. value(0) gives an empty name if no GIF was saved,
    // where first() would need a non-empty list.
    EXPECT_EQ(velto::test::readFile(path(QStringLiteral("notes/assets/")) + assets().filter(QStringLiteral(".gif")).value(0)), gif);

    // A missing picture is reported and its address pasted as text.
    paste(QStringLiteral(""), {0, 0}, mime({{"text/uri-list", server.url(QStringLiteral("/gone.jpg")).toUtf8()}}));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 3; }));
    EXPECT_FALSE(finished.last().first().toBool());
    EXPECT_EQ(text(), server.url(QStringLiteral("/gone.jpg")));
    // A single failure over all three pastes, so the two successful downloads reported none.
    EXPECT_EQ(m_failures.size(), 1);
}

TEST_F(EditorPasteboardTest, CopyGivesPlainTextAndMenusFollowTheClipboard)
{
    // U+FFFC is the placeholder character for embedded objects; it must not reach other programs,
    // so the copied text ends at "two".
    m_view->setPlainText(QStringLiteral("one\ntwo") + QChar(0xFFFC));
    m_view->selectAll();
    m_view->copy();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(copied->text(), QStringLiteral("one\ntwo"));

    QMimeData empty;
    // These objects never go to the clipboard, which would own them, so smart pointers free them.
    std::unique_ptr<QMimeData> textOnly(mime({{"text/plain", "t"}}));
    std::unique_ptr<QMimeData> picture(mime({{"image/png", pictureBytes(2, 2)}}));
    EXPECT_FALSE(EditorPasteboard::canPaste(&empty));
    EXPECT_TRUE(EditorPasteboard::canPaste(textOnly.get()));
    EXPECT_FALSE(EditorPasteboard::canPasteToPNG(textOnly.get()));
    EXPECT_TRUE(EditorPasteboard::canPasteToPNG(picture.get()));
    EXPECT_TRUE(EditorPasteboard::canPasteToPainText(textOnly.get()));
    EXPECT_FALSE(EditorPasteboard::canPasteToPainText(picture.get()));

    m_view->setPlainText(QString());
    QApplication::clipboard()->setMimeData(mime({{"image/jpeg", pictureBytes(3, 3, "JPG")}}));
    // The clipboard holds JPEG data, so the .png link below shows that the requested format
    // overrides the offered one.
    m_view->pasteToPNG();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^!\\[\\]\\(assets/\\d+\\.png\\)\n$")).match(text()).hasMatch());
}

TEST_F(EditorPasteboardTest, DropsInsertAtThePointBeforeALineBreak)
{
    m_view->setPlainText(QStringLiteral("first\nsecond"));
    // Lets pending layout work finish, as cursorRect is needed below to turn a text position into
    // a point.
    QCoreApplication::processEvents();
    const QString file = write(QStringLiteral("in/drop.txt"), "d");
    // The start of the second line: the drop goes to the end of the first line.
    QTextCursor second(m_view->document());
    second.setPosition(6);
    // Two pixels left of the caret at index 6, the start of "second". The point must still map to
    // 6 and not to the line above.
    const QPoint point = m_view->cursorRect(second).center() - QPoint(2, 0);
    EXPECT_EQ(board().characterIndexOfPoint(point), 6);

    // Sends an enter event before the drop, in the order of a real drag, and returns whether the
    // drop was accepted. The events do not own the data; it is declared first and so is destroyed
    // after them.
    const auto drop = [&](QMimeData *data) {
        std::unique_ptr<QMimeData> owned(data);
        QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &enter);
        QDropEvent event(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &event);
        return event.isAccepted();
    };
    auto *files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(file)});
    EXPECT_TRUE(drop(files));
    // Index 6 steps back over the line break to 5. The link ends with its own line break, so an
    // empty line appears before "second".
    EXPECT_EQ(text(), QStringLiteral("first[drop.txt](assets/drop.txt)\n\nsecond"));

    m_view->setPlainText(QStringLiteral("first\nsecond"));
    EXPECT_TRUE(drop(mime({{"text/plain", "dropped"}})));
    // Dropped text goes to the same place but brings no line break, so "second" follows directly
    // on the next line.
    EXPECT_EQ(text(), QStringLiteral("firstdropped\nsecond"));

    // A picture dragged from a web page keeps the format its address names.
    m_view->setPlainText(QStringLiteral("first\nsecond"));
    EXPECT_TRUE(drop(mime({{"image/png", pictureBytes(4, 4)}, {"text/uri-list", "https://x.org/p.png\r\n"}})));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^first!\\[\\]\\(assets/\\d+\\.png\\)\n\nsecond$")).match(text()).hasMatch())
        << text().toStdString();
}
