// Picks a long PDF in the file preview panel, as a click in the folder view does, and times the
// main thread: its longest stall (the longest gap between ticks of a 1 ms timer) and the wall time
// until the panel shows the first page. A short text file picked first shows the panel as a user
// has it open.
//
// Usage: file_preview_bench [pages] [runs]   (defaults 1500 and 5)
#include "../common/BenchSupport.h"
#include "external/tree/FilePreviewPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

bool writeLongPdf(const QString &path, int pageCount)
{
    QJsonArray pages;
    for (int i = 0; i < pageCount; ++i) {
        QJsonArray links;
        for (int j = 0; j < 20; ++j) {
            const double x = 30 + j * 20;
            links.append(QJsonObject{{QStringLiteral("uri"), QStringLiteral("https://example.com/%1/%2").arg(i).arg(j)},
                                     {QStringLiteral("rect"), QJsonArray{x, 700, x + 20, 712}}});
        }
        pages.append(QJsonObject{{QStringLiteral("links"), links}});
    }
    const QString pageList = path + QStringLiteral(".json");
    bench::writeFile(pageList, QJsonDocument(QJsonObject{{QStringLiteral("pages"), pages}}).toJson());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VELTO_FIXTURES_DIR "/export/pdf_tool.py"), QStringLiteral("make"), pageList, path});
    return python.waitForFinished(120000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// The panel shows a picture: its stack is on the image page and the label there has one.
bool showsPicture(const FilePreviewPanel &panel)
{
    const auto *stack = panel.findChild<QStackedWidget *>();
    const auto *label = stack ? qobject_cast<const QLabel *>(stack->currentWidget()) : nullptr;
    return label && !label->pixmap().isNull();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int pageCount = argc > 1 ? std::max(1, atoi(argv[1])) : 1500;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    bench::writeFile(text, "notes\n");
    if (!writeLongPdf(pdf, pageCount)) {
        std::printf("failed: could not write the PDF (python3 with pikepdf)\n");
        return 1;
    }

    std::vector<double> stalls;
    std::vector<double> shown;
    for (int run = 0; run < runs; ++run) {
        FilePreviewPanel panel;
        panel.setItems({text, pdf}, text);
        panel.show();
        QCoreApplication::processEvents();

        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        ticker.start();
        panel.showNext();
        longest = std::max(longest, sinceTick.nsecsElapsed());
        const bool ok = bench::waitUntil([&] { return showsPicture(panel); }, 60000);
        const double shownMs = wall.nsecsElapsed() / 1e6;
        ticker.stop();
        if (!ok) {
            std::printf("failed: the first page was not shown within 60 s\n");
            return 1;
        }
        stalls.push_back(longest / 1e6);
        shown.push_back(shownMs);
        std::printf("run %d: longest stall %.1f ms, shown after %.1f ms\n", run + 1, longest / 1e6, shownMs);
    }
    std::sort(stalls.begin(), stalls.end());
    std::sort(shown.begin(), shown.end());
    std::printf("pages: %d\n", pageCount);
    bench::report("pick_pdf_longest_stall_median", stalls[stalls.size() / 2], "ms");
    bench::report("pick_pdf_longest_stall_max", stalls.back(), "ms");
    bench::report("pick_pdf_shown_median", shown[shown.size() / 2], "ms");
    bench::reportLoad();
    return 0;
}
