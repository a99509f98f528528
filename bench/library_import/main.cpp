// Times an import into a new library: 2,000 generated files of about 5 KB in nested folders, 20%
// with front matter, 10% with one or two local images, scanned and imported through the import
// dialog.
//
// Output, one `name: value unit` line each:
//   library_import_scan: from starting the scan to the listed records;
//   library_import_run: from confirming to the end of the run;
//   library_import_rate: documents imported per second;
//   library_import_main_stall: the longest gap of a 10 ms main-thread timer during scan and run;
// then the machine's load.
//
// Usage: library_import [--documents N]

#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library_window/import/QMRImportDocsToLibrary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "../common/BenchSupport.h"
#include "../common/CpuHog.h"

#include <algorithm>
#include <cstdio>

namespace {

using bench::writeFile;

void generate(const QString &root, int documents)
{
    QByteArray paragraph;
    while (paragraph.size() < 4800)
        paragraph += "Some words of a paragraph with *emphasis*, `code` and a [link](https://example.com). ";
    for (int i = 0; i < documents; ++i) {
        const QString folder = QStringLiteral("%1/area%2/topic%3").arg(root).arg(i % 5).arg(i % 17);
        QByteArray text;
        if (i % 5 == 0)
            text += QStringLiteral("---\ntitle: Document %1\ntags: [t%2]\ndate: 2023-01-%3\n---\n")
                        .arg(i).arg(i % 7).arg(1 + i % 28, 2, 10, QLatin1Char('0')).toUtf8();
        text += QStringLiteral("# Heading %1\n\n").arg(i).toUtf8();
        if (i % 10 == 3) {
            const int images = 1 + i % 2;
            for (int k = 0; k < images; ++k) {
                const QString name = QStringLiteral("img%1-%2.png").arg(i).arg(k);
                writeFile(folder + QStringLiteral("/images/") + name, QByteArray(2000, 'x'));
                text += QStringLiteral("![image](images/%1)\n\n").arg(name).toUtf8();
            }
        }
        text += paragraph + "\n";
        writeFile(QStringLiteral("%1/doc%2.md").arg(folder).arg(i), text);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int documents = 2000;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--documents")); at >= 0 && at + 1 < args.size())
        documents = std::max(1, args.at(at + 1).toInt());

    QTemporaryDir work;
    const QString sources = work.filePath(QStringLiteral("Sources"));
    const QString library = work.filePath(QStringLiteral("Library"));
    generate(sources, documents);
    QDir().mkpath(library + QStringLiteral("/docs"));
    QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(library);
    QMRWaitForSyncData queues(QString{});
    auto manager = std::make_shared<QMRDBManager>(QMRLibraryHelper::mainLibraryDBFileURL(library), false, &queues);

    QMRImportDocsToLibrary dialog;
    dialog.setEnvironmentProvider([&] {
        ImportDocsEnvironment env;
        env.dbManager = manager;
        env.libraryFolder = library;
        env.syncData = &queues;
        return env;
    });
    dialog.clearData();

    QElapsedTimer gap;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        longestGap = std::max(longestGap, gap.restart());
    });

    bool scanned = false;
    QObject::connect(&dialog, &QMRImportDocsToLibrary::scanFinished, &dialog, [&] { scanned = true; });
    QElapsedTimer timer;
    timer.start();
    gap.start();
    ticker.start();
    dialog.startScanWithURLs({QUrl::fromLocalFile(sources)});
    if (!bench::waitUntil([&] { return scanned; }, 300000)) {
        std::printf("# scan did not finish\n");
        return 1;
    }
    const double scanMs = double(timer.elapsed());
    bench::report("library_import_scan", scanMs / 1000.0, "s");
    const qint64 scanGap = longestGap;

    int failures = -1;
    QObject::connect(&dialog, &QMRImportDocsToLibrary::importFinished, &dialog,
                     [&](int count, bool) { failures = count; });
    timer.restart();
    longestGap = 0;
    gap.restart();
    dialog.okAction();
    if (!bench::waitUntil([&] { return failures >= 0; }, 300000)) {
        std::printf("# run did not finish\n");
        return 1;
    }
    const double runMs = double(timer.elapsed());
    ticker.stop();
    std::printf("# longest stall while scanning %lld ms, while importing %lld ms\n", scanGap, longestGap);
    if (failures != 0)
        std::printf("# %d documents failed\n", failures);
    bench::report("library_import_run", runMs / 1000.0, "s");
    bench::report("library_import_rate", documents / (runMs / 1000.0), "documents/s");
    bench::report("library_import_main_stall", double(std::max(scanGap, longestGap)), "ms");
    bench::printLoad("end");
    return 0;
}
