/*
 * Drives pointer handling for links, task boxes and images in a real editor text view and checks
 * what reaches the user, the application and the desktop. A regular expression stands in for the
 * highlighter: the fixture installs lookups that turn a text position into a link or a box, and
 * the tests turn positions back into viewport points for simulated mouse events. Global editor
 * hooks are swapped for recorders that append to one ordered call list, so a test can tell who was
 * asked first. The image tests create picture cells, ask for their context menu and then run menu
 * actions by tag.
 */
#include "editor/media/MediaTestSupport.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/media/EditorInlineImages.h"
#include "editor/media/EditorPointerLinks.h"
#include "editor/media/QMRClickImageView.h"
#include "editor/media/QMRImageAttachmentCell.h"
#include "editor/media/QMRMouseOverLinkButton.h"
#include "editor/textview/EditingPrimitives.h"
#include "library/QMRLibraryHelper.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

using velto::test::LoopbackHTTPServer;
using velto::test::MediaTest;
using velto::test::pictureBytes;
using velto::test::waitFor;
namespace primitives = velto::editor::EditingPrimitives;

namespace {

// Names both the library document and its folder under media in the trash test, so both paths must
// be built from this one value.
constexpr qint64 kDocUUID = 1600000000000;

// Finds the links and images of a text the way the highlighter marks them: one value per
// element, the same object for every position of it.
class FakeLinkMarks
{
public:
    std::optional<EditorPointerLinks::LinkHit> at(const QString &text, qsizetype position)
    {
        static const QRegularExpression link(QStringLiteral("(!?)\\[([^\\]]*)\\]\\(([^)]*)\\)"));
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            if (position < match.capturedStart() || position >= match.capturedEnd())
                continue;
            // Keyed by start offset and filled once, so the url stays the one first seen at that
            // offset. Set a test's text before its first lookup.
            auto &value = m_values[match.capturedStart()];
            if (!value) {
                value = std::make_shared<QMRMarkNodeDataLink>();
                value->isImage = !match.captured(1).isEmpty();
                value->url = match.captured(3);
            }
            return EditorPointerLinks::LinkHit{value, {match.capturedStart(), match.capturedLength()}};
        }
        return std::nullopt;
    }

private:
    QHash<qsizetype, std::shared_ptr<QMRMarkNodeDataLink>> m_values;
};

// Adds recording hooks and text-based lookups to the media fixture; a test gets the lookups only
// by attaching its document through attachWithMarks.
class EditorPointerLinksTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        // The hooks are one process-wide object, so they are copied before being overwritten;
        // otherwise the recorders would outlive this fixture.
        m_savedHooks = EditorHooks::shared();
        // Plays the application: true means it took the link, here for .md addresses and veltolib
        // links, and false leaves the link to the desktop. PreferLocalFile records a file URL as a
        // plain path, which the tests compare with.
        EditorHooks::shared().openInnerClickURL = [this](const QUrl &url, QWidget *) {
            m_calls.append(QStringLiteral("app ") + url.toString(QUrl::PreferLocalFile));
            return url.toString().endsWith(QLatin1String(".md")) || url.scheme() == QLatin1String("veltolib");
        };
        EditorHooks::shared().openURL = [this](const QUrl &url) { m_calls.append(QStringLiteral("web ") + url.toString()); };
        EditorHooks::shared().openFile = [this](const QUrl &url) { m_calls.append(QStringLiteral("open ") + url.toLocalFile()); };
        EditorHooks::shared().revealFile = [this](const QString &file) { m_calls.append(QStringLiteral("reveal ") + file); };
    }
    void TearDown() override
    {
        // Put back before the base class tears down, because the recorders hold a pointer to this
        // fixture.
        EditorHooks::shared() = m_savedHooks;
        MediaTest::TearDown();
    }
    void attachWithMarks(const QMRZNDocument::Ptr &document)
    {
        attach(document);
        installMarks(m_media);
    }
    void installMarks(EditorTextViewMedia *media)
    {
        QMREditorTextView *view = &media->textView();
        // Reads the text afresh on each lookup, so positions stay right after an edit such as a
        // ticked box.
        media->pointerLinks().setLinkLookup([this, view](qsizetype position) {
            return m_marks.at(primitives::text(*view), position);
        });
        media->pointerLinks().setClickableLookup([view](qsizetype position) -> std::optional<EditorPointerLinks::ClickableHit> {
            const QString text = primitives::text(*view);
            // Matches a ticked or an unticked box, always three characters long, which is why the
            // range below has the fixed length 3.
            static const QRegularExpression box(QStringLiteral("\\[[ x]\\]"));
            for (auto it = box.globalMatch(text); it.hasNext();) {
                const auto match = it.next();
                if (position >= match.capturedStart() && position < match.capturedEnd())
                    return EditorPointerLinks::ClickableHit{match.captured(0), {match.capturedStart(), 3}};
            }
            return std::nullopt;
        });
    }
    // The middle of the character at a position, in viewport coordinates.
    QPoint pointOf(qsizetype position) const
    {
        QTextCursor before(m_view->document());
        before.setPosition(int(position));
        QTextCursor after(before);
        // Both carets must lie on the same visual line. At a line break the second one would be on
        // the next line and the middle would be a point outside the character.
        after.movePosition(QTextCursor::NextCharacter);
        const QRect a = m_view->cursorRect(before);
        const QRect b = m_view->cursorRect(after);
        return QPoint((a.left() + b.left()) / 2, a.center().y());
    }
    void moveTo(const QPoint &point)
    {
        // A move is examined only while this flag is set, so every simulated move sets it first.
        m_view->setTriggerMouseMovedEvent(true);
        QMouseEvent move(QEvent::MouseMove, QPointF(point), m_view->viewport()->mapToGlobal(QPointF(point)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &move);
    }
    QMRMouseOverLinkButton *button() const { return m_media->pointerLinks().linkMouseOverShowButton(); }
    // Hands the inline image support a list with just this picture for the whole text and returns
    // the cell made for it. The position is the one right after the Markdown: "![](pic.png)" is 12
    // characters long, so its cell is at 12. A file or web picture may still be loading when the
    // cell comes back, so callers wait for its size or its error.
    std::shared_ptr<QMRImageAttachmentCell> showPicture(EditorTextViewMedia *media, const QString &url, qsizetype position,
                                                       bool isTextBundle = false)
    {
        InlineImageHost::InlineImage image;
        image.url = url;
        image.position = position;
        image.baseURL = m_doc->previewMarkdownBaseURL();
        image.isTextBundle = isTextBundle;
        media->inlineImages().updateImagesInRange(0, primitives::textLength(media->textView()), {image});
        return media->inlineImages().attachmentCellAtIndex(position);
    }
    // An entry without a name becomes an empty string instead of being skipped, so the gaps
    // between menu groups keep their index.
    static QStringList titles(const QVariantList &entries)
    {
        QStringList list;
        for (const QVariant &entry : entries)
            list.append(entry.toMap().value(QStringLiteral("name")).toString());
        return list;
    }

    FakeLinkMarks m_marks;
    EditorHooks m_savedHooks;
    // What the hooks were asked, in order, each entry beginning with "app", "web", "open" or
    // "reveal".
    QStringList m_calls;
};

} // namespace

TEST_F(EditorPointerLinksTest, TheOpenButtonFollowsTheLinkUnderThePointer)
{
    attachWithMarks(open(write(QStringLiteral("notes/doc.md"), "")));
    m_view->setPlainText(QStringLiteral("see [one](http://a.example) and [two](http://b.example)\n![pic](p.png)\n\nplain"));
    // Lets the view finish its layout, since the points below are computed from caret rectangles.
    QCoreApplication::processEvents();
    moveTo(pointOf(6));
    ASSERT_TRUE(button());
    EXPECT_TRUE(button()->isVisible());
    const QPoint first = button()->pos();
    moveTo(pointOf(15)); // further along the same link
    EXPECT_EQ(button()->pos(), first);
    // The first link covers 4 to 26, the second 32 to 54 and the image 56 to 68, so 34 and 60 fall
    // in the second link and the image.
    moveTo(pointOf(34)); // the other link
    EXPECT_TRUE(button()->isVisible());
    const QPoint second = button()->pos();
    EXPECT_NE(second, first);
    // The move goes to the viewport at the button's own centre, which need not be over the link
    // text. If the button hid there, the user could not reach it to click.
    moveTo(button()->geometry().center()); // onto the button itself
    EXPECT_TRUE(button()->isVisible());
    EXPECT_EQ(button()->pos(), second);
    moveTo(pointOf(60)); // an image gets no button
    EXPECT_FALSE(button()->isVisible());
    moveTo(pointOf(6));
    EXPECT_TRUE(button()->isVisible());
    // Leaving the view hides the button at once, with no further move needed.
    QCoreApplication::sendEvent(m_view->viewport(), new QEvent(QEvent::Leave));
    EXPECT_FALSE(button()->isVisible());
    // Throttled: without the timer's permission the pointer is not examined.
    QMouseEvent move(QEvent::MouseMove, QPointF(pointOf(6)), QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view->viewport(), &move);
    EXPECT_FALSE(button()->isVisible());
    // Switched off in the settings: no button at all.
    m_prfs.setIsEditorLinkOverHideOpenBtn(true);
    moveTo(pointOf(6));
    EXPECT_FALSE(button()->isVisible());
    // Changing the setting does not stand in for a pointer move; the button is brought back by the
    // move below.
    m_prfs.setIsEditorLinkOverHideOpenBtn(false);

    // The button opens its link.
    moveTo(pointOf(6));
    QTest::mouseClick(button(), Qt::LeftButton);
    // The exact list matters: a web address goes straight to the browser hook and is not offered
    // to the application first.
    EXPECT_EQ(m_calls, QStringList{QStringLiteral("web http://a.example")});
}

TEST_F(EditorPointerLinksTest, ClickingATaskBoxTicksItAsOneUndoStep)
{
    attachWithMarks(open(write(QStringLiteral("notes/doc.md"), "")));
    m_view->setPlainText(QStringLiteral("- [ ] buy milk"));
    // Starts from an empty history, so the two undo calls at the end can only take back the two
    // clicks.
    m_view->document()->clearUndoRedoStacks();
    QCoreApplication::processEvents();
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(3));
    EXPECT_EQ(text(), QStringLiteral("- [x] buy milk"));
    // The replacement is as long as the box it replaces, so position 3, between the brackets, is
    // still the right place to click.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(3));
    EXPECT_EQ(text(), QStringLiteral("- [ ] buy milk"));
    m_view->undo();
    EXPECT_EQ(text(), QStringLiteral("- [x] buy milk"));
    m_view->undo();
    EXPECT_EQ(text(), QStringLiteral("- [ ] buy milk"));
}

TEST_F(EditorPointerLinksTest, OtherLinksGoToTheApplicationOrTheDesktop)
{
    attachWithMarks(open(write(QStringLiteral("notes/doc.md"), "")));
    const QString picture = write(QStringLiteral("notes/pic.png"), pictureBytes(2, 2));
    const QString file = write(QStringLiteral("elsewhere/report.pdf"), "pdf");
    const QString program = write(QStringLiteral("elsewhere/tool.sh"), "#!/bin/sh\n");
    // The execute permission is what sets this file apart: a program is shown in its folder
    // instead of being opened. The launcher below gets no such permission and must be revealed all
    // the same.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString launcher = write(QStringLiteral("elsewhere/app.desktop"), "[Desktop Entry]\n");
    // Every link is first offered to the application; what the desktop is then asked to do:
    const struct {
        // The link as written in the document, whether the call reports it handled, and the
        // desktop request expected after the application declined. An empty request means the
        // desktop is left alone.
        QString link;
        bool handled;
        QString desktop;
    } rows[] = {
        {QStringLiteral("veltolib://open?id=1"), true, {}},
        {QStringLiteral("other.md"), true, {}},
        {QStringLiteral("pic.png"), true, QStringLiteral("reveal ") + picture},
        {QStringLiteral("gone.png"), false, {}},
        {file, true, QStringLiteral("open ") + file},
        {program, true, QStringLiteral("reveal ") + program},
        {launcher, true, QStringLiteral("reveal ") + launcher},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.link.toStdString());
        m_calls.clear();
        EXPECT_EQ(m_media->pointerLinks().linkClickedHandleNotHttpAddress(row.link, false), row.handled);
        // Stops the test here if nothing was recorded, because first() below needs a non-empty
        // list.
        ASSERT_FALSE(m_calls.isEmpty());
        EXPECT_TRUE(m_calls.first().startsWith(QStringLiteral("app "))) << m_calls.join(QLatin1Char('|')).toStdString();
        const QStringList desktop = m_calls.mid(1);
        // Joining the remaining calls also catches a second, unexpected request, since the text
        // would then contain a separator.
        EXPECT_EQ(desktop.join(QLatin1Char('|')), row.desktop);
    }
    // The application opens library links and documents itself.
    m_calls.clear();
    m_media->pointerLinks().linkClickedHandleNotHttpAddress(QStringLiteral("other.md"), false);
    // The relative link was resolved against the document's folder before the application saw it.
    // No such file was written, so its existence is not needed.
    EXPECT_EQ(m_calls, QStringList{QStringLiteral("app ") + path(QStringLiteral("notes/other.md"))});
}

TEST_F(EditorPointerLinksTest, ImageMenusOfferWhatThePictureAllows)
{
    write(QStringLiteral("notes/pic.png"), pictureBytes(40, 30));
    attachWithMarks(open(write(QStringLiteral("notes/doc.md"), "")));
    m_view->setPlainText(QStringLiteral("![](pic.png)\n![](missing.png)\n"));
    auto local = showPicture(m_media, QStringLiteral("pic.png"), 12);
    // Cells report half the pixel size: 40 x 30 becomes 20 x 15. Waiting for it also makes sure
    // the picture has loaded before its menu is built.
    ASSERT_TRUE(waitFor([&] { return local->imageSize == QSizeF(20, 15); }));
    // Besides returning the entries, this names the picture that the later calls by tag act on, as
    // those receive only the tag.
    const QVariantList entries = m_media->pointerLinks().imageContextArrayWithAttachment(local, 12);
    // Compares the first seven entries exactly. The last one ends with the size of the file, so
    // only its beginning is checked.
    EXPECT_EQ(titles(entries).mid(0, 7),
              (QStringList{QStringLiteral("Delete Image Syntax"), {}, QStringLiteral("Open Image..."),
                           QStringLiteral("Show in Finder..."), QStringLiteral("Copy Image"), {},
                           QStringLiteral("Move the Image File to the Trash")}));
    EXPECT_TRUE(titles(entries).last().startsWith(QStringLiteral("Width: 40 Height: 30  Size: ")));
    std::unique_ptr<QMenu> menu(m_media->pointerLinks().imageContextMenuWithAttachment(local, 12));
    // The size line is there to be read, not chosen.
    EXPECT_FALSE(menu->actions().last()->isEnabled());

    // Copy Image puts the picture on the clipboard; Delete Image Syntax removes the Markdown.
    m_media->pointerLinks().imageRightClickedWithActionTag(EditorPointerLinks::TagCopyImage);
    // The copy has the full 40 x 30 pixels, not the halved size shown in the text.
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(40, 30));
    m_media->pointerLinks().imageRightClickedWithActionTag(EditorPointerLinks::TagDeleteSyntax);
    EXPECT_EQ(text(), QStringLiteral("\n![](missing.png)\n"));
    m_view->undo();
    EXPECT_EQ(text(), QStringLiteral("![](pic.png)\n![](missing.png)\n"));

    // A picture that failed to load offers only the delete entry.
    LoopbackHTTPServer server;
    // The second image starts at 13 and is 16 characters long, so its cell is at 29; the undo
    // above has to restore the first line for that to hold. The server has no routes, so it
    // answers 404 and the load fails.
    auto failed = showPicture(m_media, server.url(QStringLiteral("/none.png")), 29);
    ASSERT_TRUE(waitFor([&] { return failed->isLoadImageError; }));
    EXPECT_EQ(titles(m_media->pointerLinks().imageContextArrayWithAttachment(failed, 29)),
              QStringList{QStringLiteral("Delete Image Syntax")});
}

TEST_F(EditorPointerLinksTest, PackagePicturesOfferDeleteAndCopy)
{
    auto package = std::make_shared<QMRZNDocument>(m_env);
    package->makeTextBundleDocument();
    package->addTextBundleData(pictureBytes(8, 8), QStringLiteral("p.png"));
    attachWithMarks(package);
    m_view->setPlainText(QStringLiteral("![](assets/p.png)\n"));
    auto picture = showPicture(m_media, QStringLiteral("assets/p.png"), 17, true);
    // Checked without waiting, unlike the pictures above: the package already holds the bytes in
    // memory. 8 x 8 pixels give 4 x 4.
    ASSERT_EQ(picture->imageSize, QSizeF(4, 4));
    const QStringList entries = titles(m_media->pointerLinks().imageContextArrayWithAttachment(picture, 17));
    // Opening, revealing and trashing are absent from this menu, and the size line comes as early
    // as index 4.
    EXPECT_EQ(entries.mid(0, 3), (QStringList{QStringLiteral("Delete Image"), {}, QStringLiteral("Copy Image")}));
    EXPECT_TRUE(entries.value(4).startsWith(QStringLiteral("Width: 8 Height: 8")));
}

TEST_F(EditorPointerLinksTest, TrashingAPictureReachesSyncAndEveryEditor)
{
    // On Linux the desktop trash lies under XDG_DATA_HOME, so pointing it into the test folder
    // keeps the trashed picture out of the user's own trash.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data-home")).toLocal8Bit());
    // The sync notification checked below is expected with this setting on.
    m_prfs.setIsLibraryStoreIniCloud(true);
    const QString docPath = doc(kDocUUID);
    ASSERT_TRUE(velto::test::writeFile(docPath, QStringLiteral("![](media/%1/p.png)\n").arg(kDocUUID).toUtf8()));
    const QString file = m_library.path(QStringLiteral("docs/media/%1/p.png").arg(kDocUUID));
    ASSERT_TRUE(velto::test::writeFile(file, pictureBytes(10, 10)));
    attachWithMarks(open(docPath));
    // The line break directly after the image syntax, which is where the picture's cell belongs.
    const qsizetype end = text().indexOf(QLatin1Char('\n'));
    auto picture = showPicture(m_media, QStringLiteral("media/%1/p.png").arg(kDocUUID), end);
    ASSERT_TRUE(waitFor([&] { return picture->imageSize == QSizeF(5, 5); }));

    // A second editor of the same document shows the picture too.
    QMREditorTextView second(m_prfs);
    // Both views show the same text storage, so removing the syntax in one changes the text of the
    // other as well.
    second.setTextDocument(m_doc->textStorage());
    auto *secondMedia = EditorTextViewMedia::install(second, m_doc);
    auto secondPicture = showPicture(secondMedia, QStringLiteral("media/%1/p.png").arg(kDocUUID), end);
    ASSERT_TRUE(waitFor([&] { return secondPicture->imageSize == QSizeF(5, 5); }));

    // The entries are not needed here; the call is made to choose the picture that the trash
    // action applies to.
    m_media->pointerLinks().imageContextArrayWithAttachment(picture, end);
    m_media->pointerLinks().imageRightClickedWithActionTag(EditorPointerLinks::TagMoveToTrash);
    EXPECT_EQ(text(), QStringLiteral("\n"));
    EXPECT_FALSE(QFile::exists(file));
    const QVariantMap sync = lastUserInfo(kQMRLibrarySyncItemAddNotification);
    EXPECT_EQ(sync.value(QStringLiteral("op")).toString(), QStringLiteral("del"));
    EXPECT_EQ(sync.value(QStringLiteral("data")).toMap().value(QStringLiteral("url")).toUrl(), QUrl::fromLocalFile(file));
    // Waited for instead of read at once, and required to be exactly one, so a deletion announced
    // twice does not pass unnoticed here.
    ASSERT_TRUE(waitFor([&] { return postCount(kQMRMDTextViewDidChangedAttachmentNotification) == 1; }));
    EXPECT_EQ(lastUserInfo(kQMRMDTextViewDidChangedAttachmentNotification).value(QStringLiteral("delURL")).toUrl(),
              QUrl::fromLocalFile(file));
    // The other editor drops the picture: its file is gone.
    EXPECT_EQ(secondPicture->imgViewByTextView(&second)->image(), QMRImageAttachmentCell::namedImage(QStringLiteral("loading-error")));
    // A null value means the variable was not set at all, which differs from set but empty, so it
    // is removed again instead of being set to nothing.
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}
