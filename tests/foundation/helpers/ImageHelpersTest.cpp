/*
 * Checks decoding, thumbnailing, resizing, tinting, encoding and saving of images, and lookup of
 * named symbols. Inputs are either fixture files from "images/" or small images painted in memory,
 * whose pixels are known in advance. Each test first asserts the size of a result and then samples
 * single pixels well away from colour edges. Lossy formats are compared through a tolerance,
 * lossless ones exactly. Unusable input is expected to give a null image, empty bytes or false.
 */
#include "foundation/helpers/ImageHelpers.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

using namespace qmr::image;
using velto::test::fixturePath;

namespace {

// Colour channels of lossy fixtures are compared with room for the encoder's error.
void expectNear(QRgb pixel, QColor expected, int tolerance = 24)
{
    // Alpha is not compared here, so tests that care about it check it separately.
    EXPECT_NEAR(qRed(pixel), expected.red(), tolerance);
    EXPECT_NEAR(qGreen(pixel), expected.green(), tolerance);
    EXPECT_NEAR(qBlue(pixel), expected.blue(), tolerance);
}

QByteArray readFixture(const QString &name)
{
    // EXPECT is used because fatal gtest assertions work only in functions returning void. After a
    // failed open the caller gets an empty array.
    QFile file(fixturePath(QStringLiteral("images/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

QImage halfRedHalfTransparent()
{
    QImage image(10, 4, QImage::Format_ARGB32);
    // A QImage starts with uninitialised pixels, so the right half has to be cleared explicitly.
    image.fill(Qt::transparent);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixelColor(x, y, QColor(255, 0, 0, 128));
    return image;
}

TEST(ImageHelpers, DecodesEveryFormatWithOrientationApplied)
{
    // Stored 40 x 20 with red left, blue right; its EXIF orientation turns it clockwise.
    const QImage jpeg = decodeImageData(readFixture("exif-rotated.jpg"));
    // The swapped sides show that the rotation was applied. ASSERT stops the test here, since
    // sampling pixel (10, 35) of an unrotated 40 x 20 image would be out of range.
    ASSERT_EQ(jpeg.size(), QSize(20, 40));
    expectNear(jpeg.pixel(10, 5), Qt::red);
    expectNear(jpeg.pixel(10, 35), Qt::blue);

    const QImage webp = decodeImageData(readFixture("two-halves.webp"));
    ASSERT_EQ(webp.size(), QSize(32, 20));
    // This half is compared exactly, while the alpha of the other half may be off by one.
    EXPECT_EQ(webp.pixelColor(4, 10), QColor(0, 200, 0));
    EXPECT_NEAR(webp.pixelColor(28, 10).alpha(), 128, 1);
    EXPECT_EQ(webp.pixelColor(28, 10).red(), 255);

    const QImage heic = decodeImageData(readFixture("two-halves.heic"));
    ASSERT_EQ(heic.size(), QSize(64, 32));
    expectNear(heic.pixel(8, 16), Qt::red);
    expectNear(heic.pixel(56, 16), Qt::blue);

    EXPECT_TRUE(decodeImageData(QByteArrayLiteral("not an image")).isNull());
    // QByteArrayLiteral keeps the embedded zero bytes, so the decoder sees a WebP-like header
    // followed by a broken body.
    EXPECT_TRUE(decodeImageData(QByteArrayLiteral("RIFF\0\0\0\0WEBPbroken")).isNull());
    EXPECT_TRUE(decodeImageFile(fixturePath("images/missing.png")).isNull());
}

TEST(ImageHelpers, ThumbnailsLimitTheLargerSideAndKeepOrientation)
{
    const QUrl jpegUrl = QUrl::fromLocalFile(fixturePath("images/exif-rotated.jpg"));
    const QImage fromUrl = imageThumbnailWithDataOrURL(jpegUrl, 10);
    // The limit applies after rotation: 20 x 40 with a larger side of 10 becomes 5 x 10.
    ASSERT_EQ(fromUrl.size(), QSize(5, 10));
    EXPECT_EQ(fromUrl.devicePixelRatio(), 1.0);
    // Scaling blends pixels on top of the JPEG error, hence the wider tolerance. Red fills rows 0
    // to 4 and blue rows 5 to 9, so rows 1 and 8 stay clear of the border.
    expectNear(fromUrl.pixel(2, 1), Qt::red, 40);
    expectNear(fromUrl.pixel(2, 8), Qt::blue, 40);

    // Smaller images keep their size; HEIC and WebP bytes work as well as files.
    EXPECT_EQ(imageThumbnailWithDataOrURL(readFixture("two-halves.heic"), 500).size(), QSize(64, 32));
    EXPECT_EQ(imageThumbnailWithDataOrURL(readFixture("two-halves.webp"), 16).size(), QSize(16, 10));

    EXPECT_TRUE(imageThumbnailWithDataOrURL(QUrl("https://127.0.0.1/a.png"), 10).isNull());
    EXPECT_TRUE(imageThumbnailWithDataOrURL(QByteArrayLiteral("junk"), 10).isNull());
    // The same URL works with a limit of 10 above, so only the zero limit can cause the null
    // result.
    EXPECT_TRUE(imageThumbnailWithDataOrURL(jpegUrl, 0).isNull());
}

TEST(ImageHelpers, ResizeRoundsSidesUpAndFillsCompletely)
{
    QImage source(4, 4, QImage::Format_ARGB32);
    source.fill(Qt::green);
    const QImage resized = qmr_resizeImageBySize(source, QSizeF(100.2, 50.5));
    // 100.2 rounds up to 101 and 50.5 to 51.
    ASSERT_EQ(resized.size(), QSize(101, 51));
    // Aspect ratio is not kept: the far corner is covered too.
    EXPECT_EQ(resized.pixelColor(100, 50), QColor(Qt::green));
    EXPECT_EQ(resized.pixelColor(0, 0), QColor(Qt::green));

    EXPECT_TRUE(qmr_resizeImageBySize(source, QSizeF(0, 10)).isNull());
    EXPECT_TRUE(qmr_resizeImageBySize(QImage(), QSizeF(10, 10)).isNull());
}

TEST(ImageHelpers, PixelSizeIgnoresDevicePixelRatio)
{
    QImage retina(200, 100, QImage::Format_ARGB32);
    // With a ratio of 2 the logical size is 100 x 50, but the expected answer is still counted in
    // stored pixels.
    retina.setDevicePixelRatio(2);
    EXPECT_EQ(qmr_sizeOfImageRealSize(retina), QSize(200, 100));
    EXPECT_EQ(qmr_sizeOfImageRealSize(QImage()), QSize(0, 0));
}

TEST(ImageHelpers, TintColoursOnlyOpaquePixelsKeepingAlpha)
{
    const QImage source = halfRedHalfTransparent();
    // Both tint functions must meet the same expectations, so one loop checks their results in
    // turn.
    for (const QImage &tinted : {qmr_imageWithTintColor(source, Qt::blue), imageWithTint(source, Qt::blue)}) {
        ASSERT_EQ(tinted.size(), source.size());
        const QColor inside = tinted.pixelColor(2, 2);
        EXPECT_EQ(inside.alpha(), 128);
        EXPECT_EQ(inside.red(), 0);
        // A little room is left because converting half-transparent colours to and from
        // premultiplied form can round.
        EXPECT_GE(inside.blue(), 250);
        EXPECT_EQ(tinted.pixelColor(8, 2).alpha(), 0);
    }
    EXPECT_TRUE(qmr_imageWithTintColor(QImage(), Qt::blue).isNull());
}

TEST(ImageHelpers, SwatchFillsRoundedUpSize)
{
    const QImage swatch = qmr_imageFromColor(QColor(10, 20, 30), QSizeF(3.5, 2));
    // 3.5 rounds up to 4, and the last pixel (3, 1) must be painted too.
    ASSERT_EQ(swatch.size(), QSize(4, 2));
    EXPECT_EQ(swatch.pixelColor(3, 1), QColor(10, 20, 30));
}

TEST(ImageHelpers, EncodesJpegAndPngAndWritesFiles)
{
    QImage source(8, 8, QImage::Format_RGB32);
    source.fill(QColor(200, 40, 40));

    const QByteArray png = convertImageToPngImageData(source);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png).pixelColor(3, 3), QColor(200, 40, 40));

    const QByteArray best = convertImageToJpegImageData(source);
    const QByteArray worst = convertImageToJpegImageDataWithQuality(source, 0.0);
    EXPECT_TRUE(best.startsWith("\xff\xd8"));
    // Quality 0.0 must give fewer bytes than the default, which proves that the argument reaches
    // the encoder.
    EXPECT_LT(worst.size(), best.size());
    EXPECT_TRUE(convertImageToPngImageData(QImage()).isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(saveAsPngWithPath(source, dir.filePath("a.png")));
    EXPECT_TRUE(saveAsJpegWithPath(source, dir.filePath("a.jpg")));
    // QImageReader is given no format, so this also shows that the files can be read back as the
    // intended type.
    EXPECT_EQ(QImageReader(dir.filePath("a.png")).format(), "png");
    EXPECT_EQ(QImageReader(dir.filePath("a.jpg")).format(), "jpeg");
    // Saving is expected to fail when the parent folder does not exist.
    EXPECT_FALSE(saveAsPngWithPath(source, dir.filePath("no/such/folder/a.png")));
}

TEST(ImageHelpers, SystemImagesComeFromTheIconSet)
{
    const QImage symbol = qmr_systemImageNamed(QStringLiteral("square.and.pencil"));
    ASSERT_FALSE(symbol.isNull());
    // One pixel with some alpha is enough; a symbol that loads but is entirely transparent would
    // fail. The flag ends both loops.
    bool drawn = false;
    for (int y = 0; y < symbol.height() && !drawn; ++y)
        for (int x = 0; x < symbol.width() && !drawn; ++x)
            drawn = qAlpha(symbol.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(qmr_systemImageNamed(QStringLiteral("no.such.symbol")).isNull());
}

} // namespace
