// Prints capture_10000px_scale2 and capture_20000px_scale2 (ms: load, measure, tiles,
// stitching) with their ratio and the machine's load, decode_4x24mp (ms: reading the four JPEG
// files) and combine_4x24mp_1600px (ms: layout, drawing and the JPEG of the picture),
// each the median of three runs.
#include "export/images/ImagesCombineInput.h"
#include "export/images/ImagesCombineLayout.h"
#include "export/images/WebPageImageCapture.h"
#include "foundation/helpers/ImageHelpers.h"
#include "platform/HeapPages.h"
#include "platform/UrlSchemes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Takes the values by copy, so sorting leaves the caller's order alone. Runs of 120, 100 and 110
// give index 3 / 2 = 1 of the sorted list, 110. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Stacks bands of 1,000 px until height is reached, rounding up: 10 bands for 10,000. The cycling
// colours and the numbers make neighbouring bands differ.
QString tallPage(int height)
{
    QString bands;
    const char *colours[] = {"#e33", "#3a3", "#33e", "#ec3"};
    for (int y = 0, i = 0; y < height; y += 1000, ++i)
        bands += QStringLiteral("<div style='height:1000px;background:%1'><p>Band %2</p></div>")
                     .arg(QLatin1String(colours[i % 4]))
                     .arg(i);
    return QStringLiteral("<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0}</style></head><body>%1"
                          "</body></html>")
        .arg(bands);
}

// Turns the callback-based capture into a blocking call: the callback stores the picture's size
// and sets done, and the loop runs events until then. The callback refers to locals here, so the
// function must not return earlier.
double timeCapture(WebPageImageCapture &capture, const QString &html, qreal ratio, QSize *size)
{
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    capture.capture(html, QUrl(), 760, ratio, {}, [&](const WebPageImageCapture::Result &result) {
        *size = result.image.size();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts (see there).
    velto::platform::restartWithHugePageHeap(argv);
    velto::platform::restoreTunablesForChildren();
    velto::platform::keepFreedHeapForReuse();
    // A last argument of 0 keeps a value the caller has set; the scale factor alone is forced,
    // since the figures' names promise scale 2. These variables must be in place before
    // QApplication is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_SCALE_FACTOR", "2", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    velto::platform::registerApplicationUrlSchemes();
    // Qt WebEngine needs shared OpenGL contexts, and this attribute has to be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    {
        QWidget window;
        window.show();
        const qreal ratio = window.devicePixelRatioF();
        // One object serves all six captures, so a one-time start-up cost would lengthen just the
        // first run, and the median of three leaves out a single slow value.
        WebPageImageCapture capture;
        double previous = 0;
        for (const int height : {10000, 20000}) {
            const QString html = tallPage(height);
            std::vector<double> runs;
            QSize size;
            for (int i = 0; i < 3; ++i)
                runs.push_back(timeCapture(capture, html, ratio, &size));
            std::printf("# capture picture %dx%d at ratio %.1f\n", size.width(), size.height(), ratio);
            std::printf("capture_%dpx_scale2: %.0f ms\n", height, median(runs));
            // Skipped at the first height, where previous is still 0. The name takes height / 2 as
            // the earlier height, so the list must keep doubling; 2.00 x means the time grew in
            // step with the height.
            if (previous > 0)
                std::printf("capture_ratio_%dpx_%dpx: %.2f x\n", height, height / 2, median(runs) / previous);
            previous = median(runs);
        }
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        if (loadavg.open(QIODevice::ReadOnly))
            std::printf("load: %s\n", loadavg.readAll().trimmed().constData());
    }

    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        // 6000 x 4000 is 24 million pixels, the 24mp in the figures' names.
        QImage picture(6000, 4000, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 80, 200, 220));
        QPainter painter(&picture);
        painter.setPen(QPen(Qt::black, 40));
        painter.drawEllipse(QRect(500, 500, 5000, 3000));
        painter.end();
        const QString path = dir.filePath(QStringLiteral("%1.jpg").arg(i));
        picture.save(path, "jpeg", 90);
        paths.append(path);
    }
    std::vector<double> decodes;
    std::vector<double> combines;
    QSize combined;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        QList<QImage> images = ImagesCombineInput::imagesFromPastedFiles(paths);
        decodes.push_back(double(timer.nsecsElapsed()) / 1e6);

        // Restarted so that decoding stays out of the second figure, which covers layout, drawing
        // and JPEG encoding.
        timer.restart();
        ImagesCombineLayout::Input input;
        input.styleType = 3;
        input.width = 1600;
        input.space = 16;
        // The sizes go in the order of images, because renderLayout gets the layout made from them
        // together with that same list.
        for (const QImage &image : images)
            input.imageSizes.append(QSizeF(image.size()));
        const QImage picture = ImagesCombineLayout::renderLayout(ImagesCombineLayout::buildLayout(input), images);
        const QByteArray jpeg = qmr::image::convertImageToJpegImageDataWithQuality(picture, 0.9);
        combines.push_back(double(timer.nsecsElapsed()) / 1e6);
        combined = picture.size();
        if (jpeg.isEmpty())
            std::printf("# the combined picture did not encode\n");
    }
    std::printf("# combined picture %dx%d\n", combined.width(), combined.height());
    std::printf("decode_4x24mp: %.0f ms\n", median(decodes));
    std::printf("combine_4x24mp_1600px: %.0f ms\n", median(combines));
    return 0;
}
