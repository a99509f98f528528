// Times the image-link work of the image sheets on a generated 10 MB Markdown document with 2,000
// image references (Markdown images, reference images and <img> elements) to files of a media
// folder:
// - listing: rendering the text and collecting the local pictures the sheet lists (files checked
//   on disk), as the document images upload sheet does;
// - destinations: locating every image destination in the text;
// - rewrite: computing and applying the rewrite of all 2,000 references.
// Prints "name: value unit" lines (best of three); asserts nothing.

#include "image_upload/windows/ImageLinks.h"
#include "image_upload/windows/QMRLocalImagesUploadWindowController.h"

#include "foundation/platform/QMRPlatform.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/second_engine/wrap/MarkdownWrap.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Generates one large text and small image files in a temporary folder, then times separate stages
// of the image work on them. The stages share that text, and some reuse a result computed once
// outside the timers, so that their figures exclude the earlier work. Each timed lambda leaves its
// count in a variable of main, and all the figures are printed together at the end.
constexpr int kImages = 2000;
constexpr qsizetype kBytes = 10LL * 1024 * 1024;

QString makeDocument()
{
    QString text;
    text.reserve(kBytes + 65536);
    const QString filler = QStringLiteral(
        "Paragraph with *emphasis*, **strong** text, `code` and a [link](https://example.com/page \"Title\"). "
        "More words follow to fill the line so that it wraps like prose does in a real note.\n\n");
    // Integer division gives 5,242 characters per image, so the text ends slightly under kBytes.
    const qsizetype perImage = kBytes / kImages;
    for (int i = 0; i < kImages; ++i) {
        // The target is computed from the index rather than from the current length, so rounding
        // in one section does not add up over the next ones. For i = 0 filler is added until the
        // text has at least 5,042 characters, which leaves about 200 for the last filler's
        // overshoot and the reference.
        const qsizetype target = qsizetype(i + 1) * perImage;
        while (text.size() < target - 200)
            text += filler;
        // The four forms take turns, 500 references each. In the third, the destination stands in
        // a separate definition, such as [r2]: media/img-2.png, and not in the image itself.
        switch (i % 4) {
        case 0: text += QStringLiteral("![picture %1](media/img-%1.png \"t\")\n\n").arg(i); break;
        case 1: text += QStringLiteral("<p><img alt=\"x\" src=\"media/img-%1.png\"></p>\n\n").arg(i); break;
        case 2: text += QStringLiteral("![ref %1][r%1]\n\n[r%1]: media/img-%1.png\n\n").arg(i); break;
        default: text += QStringLiteral("- item ![i](<media/img-%1.png>)\n\n").arg(i); break;
        }
    }
    return text;
}

template<typename Work>
double bestOfThree(Work work)
{
    // Starts above any realistic time, so the first run always replaces it. Keeping the minimum
    // drops runs slowed by other load or by cold caches.
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, because the platform plugin is chosen there;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("media")));
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int i = 0; i < kImages; ++i)
        image.save(folder.filePath(QStringLiteral("media/img-%1.png").arg(i)), "PNG");
    const QString text = makeDocument();
    // The references already begin with media/, so the base is the temporary folder itself and not
    // its media subfolder.
    const QUrl media = QUrl::fromLocalFile(folder.path());

    qsizetype listed = 0;
    const double listing = bestOfThree([&] {
        const QString html = MarkdownWrap::markdownCMarkToHtml(text, 0, nullptr);
        // The lambda runs three times; without this reset the count would add up over the runs.
        listed = 0;
        for (const QVariantMap &found : QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, media, media, false))
            listed += QMRLocalImagesUploadWindowController::isImageFile(found.value(QStringLiteral("path")).toString());
    });
    // Rendered once outside the timer, so the next figure covers collecting alone, while the
    // listing figure above includes rendering, collecting and checking.
    const QString rendered = MarkdownWrap::markdownCMarkToHtml(text, 0, nullptr);
    QList<QVariantMap> collected;
    const double collecting = bestOfThree([&] {
        // Each run replaces the list, so the file check below goes over the result of one run and
        // not of three.
        collected = QMRPlatform::fetchImagesAttachmentsInfoWithHtml(rendered, media, media, false);
    });
    const double checking = bestOfThree([&] {
        for (const QVariantMap &found : collected)
            QMRLocalImagesUploadWindowController::isImageFile(found.value(QStringLiteral("path")).toString());
    });
    qsizetype spans = 0;
    const double destinations = bestOfThree([&] { spans = ImageLinks::imageDestinations(text).size(); });
    // Located ahead of the timer, so the rewrite figure covers only computing and applying the
    // edits.
    const auto found = ImageLinks::imageDestinations(text);
    qsizetype edits = 0;
    const double rewrite = bestOfThree([&] {
        const auto computed = ImageLinks::rewriteEdits(found, [](const ImageLinks::Span &span) -> std::optional<QString> {
            return QStringLiteral("https://cdn.example/") + span.destination;
        });
        edits = computed.size();
        const QString out = ImageLinks::applied(text, computed);
        Q_UNUSED(out);
    });
    // Repeats the rewrite with the search for destinations inside the timer, so it can be compared
    // with the sum of the two separate figures.
    const double both = bestOfThree([&] {
        const auto computed = ImageLinks::rewriteEdits(ImageLinks::imageDestinations(text), [](const ImageLinks::Span &span) {
            return std::optional<QString>(QStringLiteral("https://cdn.example/") + span.destination);
        });
        Q_UNUSED(ImageLinks::applied(text, computed));
    });
    // Parsing and rendering alone serve as baselines that show how much of the listing time is
    // spent in the engine.
    const double parseOnly = bestOfThree([&] { Q_UNUSED(QMRMarkdownParser::fetchMarkdownImagesURLWithMarkdownString(text)); });
    const double renderOnly = bestOfThree([&] { Q_UNUSED(MarkdownWrap::markdownCMarkToHtml(text, 0, nullptr)); });
    std::printf("engine_parse_10mb: %.1f ms\n", parseOnly);
    std::printf("engine_render_10mb: %.1f ms\n", renderOnly);
    std::printf("document_size: %.1f MB\n", text.toUtf8().size() / (1024.0 * 1024.0));
    std::printf("listed_images: %lld count\n", static_cast<long long>(listed));
    std::printf("image_destinations: %lld count\n", static_cast<long long>(spans));
    std::printf("rewrite_edits: %lld count\n", static_cast<long long>(edits));
    std::printf("listing_10mb_2000_images: %.1f ms\n", listing);
    std::printf("listing_collect_10mb: %.1f ms\n", collecting);
    std::printf("listing_check_files_2000: %.1f ms\n", checking);
    std::printf("destinations_10mb_2000_images: %.1f ms\n", destinations);
    std::printf("rewrite_from_destinations_10mb_2000_images: %.1f ms\n", rewrite);
    std::printf("rewrite_with_scan_10mb_2000_images: %.1f ms\n", both);
    return 0;
}
