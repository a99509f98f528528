// Imports single documents into a new library through the import scan and run:
//   - one document with N references to one image (N = 10,000 and 20,000): the time of the scan
//     and of the run, whose rewriting of the references is one pass over the text;
//   - one large document of S MB (S = 32 and 64) of ordinary Markdown with a few images: the
//     peak memory the import takes above what the process held before, as a multiple of S.
//
// Output, one `name: value unit` line each, then the machine's load:
//   import_refs_10000_s, import_refs_20000_s, import_refs_ratio;
//   import_32mb_peak_mb, import_64mb_peak_mb, import_64mb_peak_ratio (peak / document size),
//   import_large_peak_ratio_2n_n;
//   load.
//
// Usage: library_import_media [--references N] [--megabytes S]

#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library_window/import/ImportDocsRun.h"
#include "library_window/import/ImportDocsScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../common/BenchSupport.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>

namespace {

using bench::writeFile;

// One line of this process's status in kB; -1 when it cannot be read.
qint64 statusKB(const char *field)
{
    const qint64 bytes = bench::ownStatusBytes(field);
    return bytes < 0 ? -1 : bytes / 1024;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

struct Library
{
    QTemporaryDir work;
    QString folder = work.filePath(QStringLiteral("Library"));
    QMRWaitForSyncData queues{QString{}};
    std::shared_ptr<QMRDBManager> manager;

    Library()
    {
        QDir().mkpath(folder + QStringLiteral("/docs"));
        QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(folder);
        manager = std::make_shared<QMRDBManager>(QMRLibraryHelper::mainLibraryDBFileURL(folder), false, &queues);
    }

    ImportDocsEnvironment environment()
    {
        ImportDocsEnvironment env;
        env.dbManager = manager;
        env.libraryFolder = folder;
        return env;
    }
};

struct Timing
{
    double scanMs = 0;
    double runMs = 0;
    bool ok = false;
};

// Scans the folder and imports what it found.
Timing importFolder(const QString &sources, Library &library)
{
    Timing timing;
    QElapsedTimer timer;
    timer.start();
    std::atomic_bool stop = false;
    const ImportDocsScan::Result result = ImportDocsScan::fetchImportDocsDataWithURLs({QUrl::fromLocalFile(sources)}, stop);
    timing.scanMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    ImportDocsEnvironment env = library.environment();
    ImportCategoryState state;
    ImportDocsRun::createFilesCategoriesForImport(result.records, nullptr, result.firstTopFolderName, {}, state, env);
    timing.ok = !result.records.isEmpty();
    for (const auto &record : result.records)
        timing.ok = ImportDocsRun::createPost(*record, {}, env).ok() && timing.ok;
    timing.runMs = double(timer.nsecsElapsed()) / 1e6;
    return timing;
}

Timing importReferences(int references)
{
    QTemporaryDir work;
    const QString sources = work.filePath(QStringLiteral("Refs"));
    writeFile(sources + QStringLiteral("/images/picture one.png"), QByteArray(4000, 'p'));
    QByteArray text = "# Many references\n\n";
    for (int i = 0; i < references; ++i)
        text += (i % 2 ? "![shot](images/picture%20one.png)\n" : "![shot](<images/picture one.png>)\n");
    writeFile(sources + QStringLiteral("/refs.md"), text);
    Library library;
    return importFolder(sources, library);
}

// Ordinary Markdown of about `megabytes` MB: headings, paragraphs, lists, code, a table and, now
// and then, an image.
QByteArray largeDocument(int megabytes)
{
    QByteArray block;
    block += "## Section\n\nA paragraph of ordinary prose with *emphasis*, **strong words**, `code` and a "
             "[link](https://example.com/page). It goes on for a while so that paragraphs are of a usual "
             "length, as they are in long notes, books and logs kept in Markdown.\n\n";
    block += "- first item\n- second item with `code`\n  continued\n- third item\n\n";
    block += "```cpp\nint main() { return 0; }\n\nint other() { return 1; }\n```\n\n";
    block += "| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    QByteArray text;
    const qsizetype size = qsizetype(megabytes) << 20;
    text.reserve(size + block.size() + 64);
    for (int i = 0; text.size() < size; ++i) {
        text += block;
        if (i % 500 == 0)
            text += "![figure](images/figure.png)\n\n";
    }
    text.truncate(size);
    return text;
}

// The peak memory above the starting point, in MB, of importing a large document.
double importLargePeakMB(int megabytes, bool *ok)
{
    QTemporaryDir work;
    const QString sources = work.filePath(QStringLiteral("Large"));
    writeFile(sources + QStringLiteral("/images/figure.png"), QByteArray(4000, 'f'));
    writeFile(sources + QStringLiteral("/large.md"), largeDocument(megabytes));
    Library library;
    ::malloc_trim(0);
    const qint64 before = statusKB("VmRSS:");
    if (!resetPeak())
        std::printf("# the peak resident size cannot be reset here; the figure includes earlier peaks\n");
    const Timing timing = importFolder(sources, library);
    const qint64 peak = statusKB("VmHWM:");
    *ok = timing.ok;
    std::printf("# %d MB: scan %.0f ms, run %.0f ms, resident before %lld kB, peak %lld kB\n", megabytes, timing.scanMs,
                timing.runMs, before, peak);
    return double(peak - before) / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int references = 20000;
    int megabytes = 64;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--references")); at >= 0 && at + 1 < args.size())
        references = std::max(2, args.at(at + 1).toInt());
    if (const qsizetype at = args.indexOf(QStringLiteral("--megabytes")); at >= 0 && at + 1 < args.size())
        megabytes = std::max(2, args.at(at + 1).toInt());

    importReferences(200); // warms up the engine and the database code
    const Timing half = importReferences(references / 2);
    const Timing full = importReferences(references);
    std::printf("# %d references: scan %.0f ms, run %.0f ms; %d: scan %.0f ms, run %.0f ms\n", references / 2,
                half.scanMs, half.runMs, references, full.scanMs, full.runMs);
    if (!half.ok || !full.ok)
        std::printf("# an import of the references failed\n");
    const double halfS = (half.scanMs + half.runMs) / 1000.0;
    const double fullS = (full.scanMs + full.runMs) / 1000.0;
    bench::report(QStringLiteral("import_refs_%1_s").arg(references / 2).toUtf8().constData(), halfS, "s");
    bench::report(QStringLiteral("import_refs_%1_s").arg(references).toUtf8().constData(), fullS, "s");
    bench::report("import_refs_ratio", fullS / halfS, "x");

    bool okHalf = false;
    bool okFull = false;
    const double peakHalf = importLargePeakMB(megabytes / 2, &okHalf);
    const double peakFull = importLargePeakMB(megabytes, &okFull);
    if (!okHalf || !okFull)
        std::printf("# an import of the large document failed\n");
    bench::report(QStringLiteral("import_%1mb_peak_mb").arg(megabytes / 2).toUtf8().constData(), peakHalf, "MB");
    bench::report(QStringLiteral("import_%1mb_peak_mb").arg(megabytes).toUtf8().constData(), peakFull, "MB");
    bench::report(QStringLiteral("import_%1mb_peak_ratio").arg(megabytes).toUtf8().constData(), peakFull / megabytes,
                  "x size");
    bench::report("import_large_peak_ratio_2n_n", peakFull / peakHalf, "x");

    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load: %s 1-min\n", load.readAll().trimmed().split(' ').first().constData());
    return 0;
}
