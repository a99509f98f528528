/*
 * Checks how a picture named in Markdown is loaded, sized and laid out below its line. A cell gets
 * a base folder, a path and a key, takes the picture from disk, HTTP, a data URI or a package, and
 * exposes half its pixel size as imageSize. Layout fits that size to a line width, and the cell
 * hands out a separate view for each text view. The later tests go through the highlighter, which
 * registers cells by text position. Disk and network loads finish after the set-up call returns,
 * so tests wait for them before checking results.
 */
#include "editor/media/MediaTestSupport.h"

#include "editor/media/EditorImageLoader.h"
#include "editor/media/EditorInlineImages.h"
#include "editor/media/QMRClickImageView.h"
#include "editor/media/QMRImageAttachmentCell.h"
#include "editor/textview/EditingPrimitives.h"
#include "highlight/QMRMarkdownHighlighter.h"

#include <QTextBlock>

using velto::test::LoopbackHTTPServer;
using velto::test::MediaTest;
using velto::test::pictureBytes;
using velto::test::waitFor;

namespace {

// Opens an empty notes/doc.md in the editor before each test. m_base names that document's folder
// and m_key holds the view's description; both are handed to a cell together with the picture's
// path.
class EditorInlineImagesTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        // The loader is reached through shared(), so its cache can carry over from one test to the
        // next. Emptying it keeps the request counts and load waits dependent on the current test.
        EditorImageLoader::shared().clearCache();
        attach(open(write(QStringLiteral("notes/doc.md"), "")));
        m_key = m_view->description();
        // The URL ends without a slash, yet big.png is expected inside notes, so the cell has to
        // treat the base as a folder. Plain URL resolution would replace the last segment instead.
        m_base = QUrl::fromLocalFile(path(QStringLiteral("notes")));
    }
    std::shared_ptr<QMRImageAttachmentCell> cell() { return std::make_shared<QMRImageAttachmentCell>(); }
    // Compares the view's image with the named placeholder. A null view gives false, so a check on
    // a cell without a view fails instead of crashing.
    static bool shows(const QMRClickImageView *view, const QString &name)
    {
        return view && view->image() == QMRImageAttachmentCell::namedImage(name);
    }
    QString m_key;
    QUrl m_base;
};

} // namespace

TEST_F(EditorInlineImagesTest, PicturesShowAtHalfTheirSizeFittedToTheLine)
{
    write(QStringLiteral("notes/big.png"), pictureBytes(1000, 600));
    auto picture = cell();
    picture->setupMediaWithURL(m_base, QStringLiteral("big.png"), m_key);
    // The picture's 1000 x 600 pixels halve to 500 x 300. The layout below depends on imageSize,
    // hence the wait and the ASSERT.
    ASSERT_TRUE(waitFor([&] { return picture->imageSize == QSizeF(500, 300); }));
    EXPECT_TRUE(picture->isLocalImage());
    EXPECT_EQ(picture->attachmentAssetURL(), QUrl::fromLocalFile(path(QStringLiteral("notes/big.png"))));
    // A line of 260 less 5 on each side leaves 250, so the 500 x 300 picture is scaled by one half
    // to 250 x 150.
    const auto layout = picture->cellFrameForLineWidth(260, 5, 0);
    EXPECT_EQ(layout.viewFrame, QRectF(10, 0, 250, 150));
    EXPECT_EQ(layout.cellSize, QSizeF(244, 150));

    // A cap of 0 means no limit, and an empty firstCal is an invalid QSizeF, meaning nothing is
    // remembered. Row one: 1440 x 960 halves to 720 x 480, then the cap of 360 scales it to 360 x
    // 240. Last row: 410 less 10 leaves 400, so the remembered 800 x 400 reserves a height of 200
    // while the picture itself is still shown at 100 x 50.
    const struct {
        QSizeF reported;
        qint64 cap;
        double lineWidth;
        QSizeF firstCal;
        QSizeF shown;
        double height;
    } rows[] = {
        {{1440, 960}, 360, 800, {}, {360, 240}, 240},
        {{1440, 960}, 0, 800, {}, {720, 480}, 480},
        {{200, 100}, 0, 800, {}, {100, 50}, 50},            // never enlarged
        {{200, 100}, 0, 410, {800, 400}, {100, 50}, 200},    // the remembered size holds the line
    };
    for (const auto &row : rows) {
        auto sized = cell();
        // Puts in the halved size that a finished load would leave, so these rows test the fitting
        // alone, without a file or the loader.
        sized->imageSize = QSizeF(row.reported.width() / 2, row.reported.height() / 2);
        sized->imageSetingWidth = row.cap;
        sized->firstCalImageSize = row.firstCal;
        const auto fitted = sized->cellFrameForLineWidth(row.lineWidth, 5, 0);
        EXPECT_EQ(fitted.viewFrame.size(), row.shown);
        EXPECT_EQ(fitted.cellSize.height(), row.height);
    }
}

TEST_F(EditorInlineImagesTest, RemotePicturesLoadOrShowTheirFailure)
{
    LoopbackHTTPServer server;
    server.route(QStringLiteral("/a.png"), {200, pictureBytes(40, 20), "image/png", 0});
    // The non-zero last field holds this answer back, which leaves time to see the loading picture
    // and to type before the bytes arrive.
    server.route(QStringLiteral("/slow.png"), {200, pictureBytes(40, 20), "image/png", 400});
    server.route(QStringLiteral("/b.svg"), {200, "<svg/>", "image/svg+xml", 0});

    auto loaded = cell();
    loaded->setupMediaWithURL(m_base, server.url(QStringLiteral("/a.png")), m_key);
    ASSERT_TRUE(waitFor([&] { return loaded->imageSize == QSizeF(20, 10); }));
    EXPECT_FALSE(loaded->isLoadImageError);
    EXPECT_FALSE(loaded->isLocalImage());
    // The view keeps the full 40 x 20 pixels; only the layout size is halved to 20 x 10.
    EXPECT_EQ(loaded->imgViewByTextView(m_view.get())->image().size(), QSize(40, 20));
    // The same path again does nothing.
    loaded->setupMediaWithURL(m_base, server.url(QStringLiteral("/a.png")), m_key);
    EXPECT_EQ(server.requestCount(QStringLiteral("/a.png")), 1);

    auto missing = cell();
    missing->setupMediaWithURL(m_base, server.url(QStringLiteral("/none.png")), m_key);
    ASSERT_TRUE(waitFor([&] { return missing->isLoadImageError; }));
    EXPECT_TRUE(shows(missing->imgViewByTextView(m_view.get()), QStringLiteral("loading-error")));
    // The placeholder's size takes the place of the picture's, so the layout reserves room for the
    // error image as it would for a loaded one.
    EXPECT_EQ(missing->imageSize, QSizeF(140, 40));

    auto svg = cell();
    svg->setupMediaWithURL(m_base, server.url(QStringLiteral("/b.svg")), m_key);
    // No wait is needed: the format is refused during set-up. The request count of 0 shows that
    // the decision rests on the address, not on the content type the server would send.
    EXPECT_TRUE(shows(svg->imgViewByTextView(m_view.get()), QStringLiteral("loading-unsupport")));
    EXPECT_EQ(server.requestCount(QStringLiteral("/b.svg")), 0);

    // A slow server shows "loading" and leaves the editor free meanwhile.
    auto slow = cell();
    slow->setupMediaWithURL(m_base, server.url(QStringLiteral("/slow.png")), m_key);
    EXPECT_TRUE(shows(slow->imgViewByTextView(m_view.get()), QStringLiteral("loading")));
    velto::editor::EditingPrimitives::insertText(*m_view, QStringLiteral("typing"));
    EXPECT_EQ(text(), QStringLiteral("typing"));
    ASSERT_TRUE(waitFor([&] { return slow->imageSize == QSizeF(20, 10); }));
}

TEST_F(EditorInlineImagesTest, LocalDataAndPackagePictures)
{
    // A missing file shows the error picture until it appears.
    auto local = cell();
    // The link is percent-encoded while the file written below has a real space, so the path must
    // be decoded before the disk is searched.
    local->setupMediaWithURL(m_base, QStringLiteral("later%20on.png"), m_key);
    EXPECT_TRUE(shows(local->imgViewByTextView(m_view.get()), QStringLiteral("loading-error")));
    EXPECT_FALSE(local->isLocalFileExist);
    write(QStringLiteral("notes/later on.png"), pictureBytes(30, 30));
    // Retries with the path and base kept from set-up. The earlier failure must not be remembered
    // as final, or the new file would go unnoticed.
    local->reloadMedia();
    ASSERT_TRUE(waitFor([&] { return local->imageSize == QSizeF(15, 15); }));
    EXPECT_TRUE(local->isLocalFileExist);

    // A data URI is decoded on every set-up.
    auto inlineData = cell();
    const QString uri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pictureBytes(16, 8).toBase64());
    inlineData->setupMediaWithURL(m_base, uri, m_key);
    // Checked without a wait, as the data is decoded inside the call: 16 x 8 pixels give 8 x 4.
    EXPECT_EQ(inlineData->imageSize, QSizeF(8, 4));
    auto broken = cell();
    broken->setupMediaWithURL(m_base, QStringLiteral("data:image/png;base64,AAAA"), m_key);
    // Data that yields no picture leaves the cell without any view, unlike a missing file, which
    // gets the error placeholder.
    EXPECT_TRUE(broken->dicImageViews.isEmpty());

    // A package member not yet on disk comes from the package; the file on disk wins.
    const QMRFileWrapper member{QStringLiteral("p.png"), pictureBytes(12, 12)};
    auto packaged = cell();
    packaged->setupMediaWithFileWrapper(member, QStringLiteral("assets/p.png"), m_base, m_key);
    EXPECT_EQ(packaged->imageSize, QSizeF(6, 6));
    // The wrapper is held only while the package supplies the picture; the disk case below expects
    // it to be empty.
    EXPECT_TRUE(packaged->fwTextbundle.has_value());
    // The two sources differ in size so that the result shows which was used: 20 pixels on disk
    // give 10, while the 12 in the wrapper would give 6.
    write(QStringLiteral("notes/assets/q.png"), pictureBytes(20, 20));
    auto onDisk = cell();
    onDisk->setupMediaWithFileWrapper(QMRFileWrapper{QStringLiteral("q.png"), pictureBytes(12, 12)},
                                      QStringLiteral("assets/q.png"), m_base, m_key);
    ASSERT_TRUE(waitFor([&] { return onDisk->imageSize == QSizeF(10, 10); }));
    EXPECT_FALSE(onDisk->fwTextbundle.has_value());
}

TEST_F(EditorInlineImagesTest, TheHighlightersPicturesFollowTheTextAndGetRoomBelowTheirLine)
{
    write(QStringLiteral("notes/pic.png"), pictureBytes(200, 100));
    m_view->setPlainText(QStringLiteral("intro\n![a](pic.png)\nend"));
    QMRMarkdownHighlighter highlighter(m_doc, m_view.get(), QStringLiteral("Yosemite"), 0);
    EditorInlineImages &images = m_media->inlineImages();
    // The host has to be set before the first highlight, since that run is what fills the entries
    // waited for below.
    highlighter.setInlineImageHost(&images);
    bool done = false;
    highlighter.firstHighlightTextStorage(m_doc->textStorage(), {}, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done && images.entries().size() == 1; }));
    // "intro" and its line break take indexes 0 to 5 and the 13 characters of the image syntax 6
    // to 18, so the entry sits at 19, on the line break right after the image.
    EXPECT_EQ(images.entries().first().position, 19);
    const auto picture = images.attachmentCellAtIndex(19);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(waitFor([&] { return picture->imageSize == QSizeF(100, 50); }));
    const QTextBlock block = m_doc->textStorage()->findBlockByNumber(1);
    EXPECT_GE(images.pictureHeightBelow(block), 50);
    // Room is reserved for the image's own block alone; the following line gets none.
    EXPECT_EQ(images.pictureHeightBelow(block.next()), 0);
    // The view lies below the image's line.
    ASSERT_TRUE(waitFor([&] {
        const QMRClickImageView *view = picture->imgViewByTextView(m_view.get());
        return view && view->isVisible() && view->parentWidget() == m_view->viewport();
    }));
    const QTextCursor line(block);
    // Both values are in viewport coordinates, because the picture view is a child of the
    // viewport, so they can be compared directly.
    EXPECT_GE(picture->imgViewByTextView(m_view.get())->y(), m_view->cursorRect(line).bottom());

    // Typing before the image moves it along.
    velto::editor::EditingPrimitives::setSelectedRange(*m_view, {0, 0});
    velto::editor::EditingPrimitives::insertText(*m_view, QStringLiteral(">>"));
    // Two characters inserted at 0 shift the entry from 19 to 21. The same cell must be found
    // there, so the loaded picture and its views survive the edit.
    EXPECT_EQ(images.entries().first().position, 21);
    EXPECT_EQ(images.attachmentCellAtIndex(21), picture);
}

TEST_F(EditorInlineImagesTest, EveryTextViewGetsItsOwnPictureView)
{
    write(QStringLiteral("notes/pic.png"), pictureBytes(20, 20));
    // A second editor on the same text document, as when one document is open in two views. A
    // widget has one parent, so a single picture view could not serve both viewports.
    QMREditorTextView second(m_prfs);
    second.setTextDocument(m_doc->textStorage());
    auto *secondMedia = EditorTextViewMedia::install(second, m_doc);
    Q_UNUSED(secondMedia);
    auto picture = cell();
    picture->setupMediaWithURL(m_base, QStringLiteral("pic.png"), m_key);
    picture->layoutInTextView(m_view.get(), 300, 4, 0, 5);
    picture->layoutInTextView(&second, 300, 4, 0, 5);
    QMRClickImageView *first = picture->imgViewByTextView(m_view.get());
    QMRClickImageView *other = picture->imgViewByTextView(&second);
    ASSERT_TRUE(first && other);
    EXPECT_NE(first, other);
    EXPECT_EQ(first->parentWidget(), m_view->viewport());
    EXPECT_EQ(other->parentWidget(), second.viewport());
    // Equal layout arguments give equal positions, since each is relative to its own viewport.
    EXPECT_EQ(first->pos(), other->pos());
    // Removal concerns one text view only; the view belonging to the other must stay.
    picture->removeUIViewByTextView(&second);
    EXPECT_FALSE(picture->imgViewByTextView(&second));
    EXPECT_TRUE(picture->imgViewByTextView(m_view.get()));
}

TEST_F(EditorInlineImagesTest, RememberedSizesHoldTheLineUntilThePictureLoads)
{
    m_view->setPlainText(QStringLiteral("![a](later.png)\n"));
    QMRMarkdownHighlighter highlighter(m_doc, m_view.get(), QStringLiteral("Yosemite"), 0);
    EditorInlineImages &images = m_media->inlineImages();
    highlighter.setInlineImageHost(&images);
    bool done = false;
    // Remembered sizes are keyed by the path as written in the link.
    highlighter.firstHighlightTextStorage(m_doc->textStorage(), {{QStringLiteral("later.png"), QSizeF(800, 400)}},
                                          [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done && images.entries().size() == 1; }));
    const auto picture = images.entries().first().cell;
    // The file is missing: its placeholder shows, the remembered height stays reserved.
    EXPECT_EQ(picture->firstCalImageSize, QSizeF(800, 400));
    // 410 less 5 on each side leaves 400, so the remembered 800 x 400 reserves 200 rather than the
    // placeholder's 40.
    EXPECT_EQ(picture->cellFrameForLineWidth(410, 5, 0).cellSize.height(), 200);
    // The reported size is that of the picture now showing, here the placeholder, and not the
    // remembered one.
    EXPECT_EQ(images.dicImgData().value(QStringLiteral("later.png")), QSizeF(140, 40));
    // Once the picture is there and loaded, its own size counts.
    write(QStringLiteral("notes/later.png"), pictureBytes(100, 60));
    images.reloadAllAttachmentImageView();
    ASSERT_TRUE(waitFor([&] { return picture->imageSize == QSizeF(50, 30); }));
    // A successful load drops the remembered size. If it stayed, the line would keep a height of
    // 200 under a picture only 30 high.
    EXPECT_EQ(picture->firstCalImageSize, QSizeF());
    EXPECT_EQ(picture->cellFrameForLineWidth(410, 5, 0).cellSize.height(), 30);
}
