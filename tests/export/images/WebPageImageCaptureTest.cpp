// Whole-page pictures of rendered pages: height, tiling and stitching, scale limits.
#include "export/images/WebPageImageCapture.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QWidget>

using velto::test::waitFor;

namespace {

// A page of coloured bands, each `bandHeight` CSS pixels, no margins.
QString bandsPage(const QList<QColor> &colours, int bandHeight)
{
    QString body;
    for (const QColor &colour : colours)
        body += QStringLiteral("<div style='height:%1px;background:%2'></div>").arg(bandHeight).arg(colour.name());
    // Margins are zeroed so that the page is exactly the bands' total height and row y belongs to
    // band y / bandHeight, which the colour checks rely on.
    return QStringLiteral("<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0;background:#fff}</style>"
                          "</head><body>%1</body></html>")
        .arg(body);
}

// Makes the asynchronous capture blocking: the callback stores the result and sets a flag, and the
// wait ends on the flag or after 60 seconds. A timeout is recorded as a failure without ending the
// test, so callers test the image for null before they read pixels.
WebPageImageCapture::Result captureNow(WebPageImageCapture &capture, const QString &html, int width, qreal ratio,
                                       const QString &prepare = {})
{
    WebPageImageCapture::Result result;
    bool done = false;
    capture.capture(html, QUrl(), width, ratio, prepare, [&](const WebPageImageCapture::Result &r) {
        result = r;
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }, std::chrono::seconds(60)));
    return result;
}

// Each channel may differ by up to 9, so 255 matches 246 but not 245; alpha is not compared.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 10 && std::abs(a.green() - b.green()) < 10 && std::abs(a.blue() - b.blue()) < 10;
}

} // namespace

TEST(WebPageImageCapture, ShortPageIsCapturedToTheBodysHeight)
{
    WebPageImageCapture capture;
    // Two bands of 100 px give 200 rows at ratio 1, so rows 50 and 150 are the middles of the red
    // and the blue band.
    const auto result = captureNow(capture, bandsPage({Qt::red, Qt::blue}, 100), 760, 1);
    ASSERT_FALSE(result.image.isNull()) << result.error.toStdString();
    EXPECT_EQ(result.image.width(), 760);
    EXPECT_NEAR(result.image.height(), 200, 1);
    EXPECT_TRUE(near(result.image.pixelColor(380, 50), Qt::red));
    EXPECT_TRUE(near(result.image.pixelColor(380, 150), Qt::blue));
}

TEST(WebPageImageCapture, TallPageIsStitchedFromTilesWithoutSeams)
{
    // 12 bands of 1,000 px: at ratio 1 the grabs are 8,192 px, so the second tile is scrolled to
    // the page's end and only its lower part is used.
    const QList<QColor> colours{Qt::red,   Qt::green,     Qt::blue,      Qt::yellow,   Qt::cyan,     Qt::magenta,
                                Qt::black, Qt::darkRed,   Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::gray};
    WebPageImageCapture capture;
    const auto result = captureNow(capture, bandsPage(colours, 1000), 300, 1);
    ASSERT_FALSE(result.image.isNull()) << result.error.toStdString();
    // Fatal on a wrong size, because the loop reads fixed rows down to 11,997. The second grab
    // starts at 12,000 - 8,192 = 3,808, so the rows up to 8,192 are in both grabs.
    ASSERT_EQ(result.image.size(), QSize(300, 12000));
    EXPECT_FALSE(result.scaledDown);
    for (int i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near(result.image.pixelColor(150, i * 1000 + 500), colours[i]));
        // Rows right at band edges belong to their own band: no seam shifts the stitching.
        EXPECT_TRUE(near(result.image.pixelColor(150, i * 1000 + 2), colours[i]));
        // Together with the check at +2, this catches a shift of three rows or more in either
        // direction. The seam at row 8,192 lies inside band 8, so an error there shows from row
        // 8,997 on.
        EXPECT_TRUE(near(result.image.pixelColor(150, i * 1000 + 997), colours[i]));
        // Column 299 is the last one, where a vertical scroll bar would be painted.
        EXPECT_TRUE(near(result.image.pixelColor(299, i * 1000 + 500), colours[i])) << "no scroll bar";
    }
}

TEST(WebPageImageCapture, APageTooLongForJpegIsCapturedAtAFittingScale)
{
    WebPageImageCapture capture;
    // The page is 80,000 CSS pixels tall, or 160,000 rows at ratio 2, while JPEG stores a height
    // in 16 bits. Fitting 65,500 rows leaves a ratio of about 0.82 and a width of about 163, so
    // column 100 is still inside the picture.
    const auto result = captureNow(capture, bandsPage({Qt::red, Qt::blue}, 40000), 200, 2);
    ASSERT_FALSE(result.image.isNull()) << result.error.toStdString();
    EXPECT_TRUE(result.scaledDown);
    EXPECT_LE(result.image.height(), 65500);
    // The lower bound makes sure the scale is only as small as needed; simply halving the ratio
    // until it fits would fail here.
    EXPECT_GT(result.image.height(), 65000);
    EXPECT_TRUE(near(result.image.pixelColor(100, 100), Qt::red));
    EXPECT_TRUE(near(result.image.pixelColor(100, result.image.height() - 100), Qt::blue));
}

TEST(WebPageImageCapture, APageWithoutContentOrThatFailsReportsWhy)
{
    WebPageImageCapture capture;
    const auto empty = captureNow(capture,
                                  QStringLiteral("<html><head><style>html,body{margin:0;height:0;overflow:hidden}"
                                                 "</style></head><body></body></html>"),
                                  300, 1);
    EXPECT_TRUE(empty.image.isNull());
    EXPECT_FALSE(empty.error.isEmpty());
}

// The picture follows the window's pixel ratio: checked in a child run of this test program on a
// screen scaled by 2 (QT_SCALE_FACTOR), since the scale is fixed when the application starts.
TEST(WebPageImageCapture, CapturesAtTheWindowsPixelRatio)
{
    // The same test body plays both parts. Without the variable it starts this program again for
    // this one test; with it, it does the capture, and so does not start a further child.
    if (qEnvironmentVariableIsSet("VELTO_SCALED_CAPTURE_CHILD")) {
        QWidget window;
        window.show();
        const qreal ratio = window.devicePixelRatioF();
        // The sizes and sample points below are worked out for ratio 2, so another ratio ends the
        // test here.
        ASSERT_EQ(ratio, 2.0);
        WebPageImageCapture capture;
        const auto result = captureNow(capture, bandsPage({Qt::red, Qt::green, Qt::blue}, 3000), 760, ratio);
        ASSERT_FALSE(result.image.isNull()) << result.error.toStdString();
        // 9,000 CSS pixels at ratio 2 take three grabs.
        EXPECT_EQ(result.image.size(), QSize(1520, 18000));
        EXPECT_FALSE(result.scaledDown);
        // The edge between red and green is at 3,000 x 2 = row 6,000, and the samples at 5,998 and
        // 6,002 sit on either side of it. The last sample is the picture's bottom right pixel.
        const struct {
            int x, y;
            QColor colour;
        } samples[] = {{760, 3000, Qt::red}, {760, 5998, Qt::red}, {760, 6002, Qt::green}, {760, 15000, Qt::blue},
                       {1519, 17999, Qt::blue}};
        for (const auto &sample : samples)
            EXPECT_TRUE(near(result.image.pixelColor(sample.x, sample.y), sample.colour))
                << sample.x << "," << sample.y << " is " << result.image.pixelColor(sample.x, sample.y).name().toStdString();
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("VELTO_SCALED_CAPTURE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WebPageImageCapture.CapturesAtTheWindowsPixelRatio")});
    // Two minutes is longer than the 60 seconds the child may wait for its capture, so the child
    // can report its own timeout.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough, since a filter that matches no test can also end with 0.
    // The filter must therefore follow any renaming of this test.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
