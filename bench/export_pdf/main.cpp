// Prints postprocess_300_pages (the post-processing of a printed PDF of 300 pages with 3,000
// hidden links and 600 headings, median of three), then for generated documents of 1, 2 and
// 10 MB (or the sizes in KB given as arguments) export_load_<size>kb (the render and page load)
// and export_<size>kb (render, load, print and post-process through the PDF sheet), all in ms,
// with export_cut_<size>kb (cutting the page into pieces to print), export_cpu_<size>kb (the CPU
// time of the application and the web engine's processes; export_cpu_application_<size>kb: the
// application's process alone), export_pages_at_once_<size>kb (how many
// pieces printed side by side: more while the machine's cores stand idle), export_cpu_per_page
// (that CPU time over the printed pages: the figure the machine's load changes least) and
// export_main_thread_stalls (the web engine's print waits on the application's main thread at
// every page) with export_main_thread (its time on a core and waiting for one), the ratio of each
// time to the one of the size before, and the machine's load.
// VELTO_PDF_PIECE_SIZE (characters) and VELTO_PDF_LOAD_CHUNK (characters of HTML) set the sheet's
// piece and load-chunk sizes, to compare them; VELTO_PDF_KEEP_DIR keeps each exported PDF there.
#include "foundation/web/ExportPageLoader.h"
#include "export/pdf/PdfPostProcessor.h"
#include "export/pdf/QMRSaveToPDFWindowController.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/HeapPages.h"
#include "platform/UrlSchemes.h"
#include "platform/UserDefaults.h"

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

using Handle = QPDFObjectHandle;

QString hiddenLink(const QString &key)
{
    return QLatin1String(PdfPostProcessor::kHiddenLinkBase) + QLatin1String(PdfPostProcessor::kHiddenLinkPrefix) + key;
}

Handle linkAnnotation(QPDF &pdf, const QString &uri, double x, double y)
{
    Handle action = Handle::newDictionary();
    action.replaceKey("/S", Handle::newName("/URI"));
    action.replaceKey("/URI", Handle::newString(uri.toStdString()));
    Handle annotation = Handle::newDictionary();
    annotation.replaceKey("/Type", Handle::newName("/Annot"));
    annotation.replaceKey("/Subtype", Handle::newName("/Link"));
    annotation.replaceKey("/Rect", Handle::newArray(Handle::Rectangle(x, y, x + 20, y + 12)));
    annotation.replaceKey("/A", action);
    return pdf.makeIndirectObject(annotation);
}

// A printed PDF as the sheet gets it: each page holds two heading marks, four links to headings
// and four footnote links (references and back-references).
QList<PdfOutlineItem> writeLargePdf(const QString &path, int pageCount)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    QList<PdfOutlineItem> outline;
    int heading = 0;
    const int headings = pageCount * 2;
    for (int p = 0; p < pageCount; ++p) {
        std::vector<Handle> annots;
        for (int h = 0; h < 2; ++h, ++heading) {
            const QString anchor = QStringLiteral("1_%1:1_%1:9").arg(heading);
            annots.push_back(linkAnnotation(pdf, hiddenLink(QStringLiteral("positionMark-") + anchor), 40, 700 - h * 300));
            outline.append({QStringLiteral("Heading %1").arg(heading), QStringLiteral("positionMark-") + anchor,
                            1 + heading % 3});
        }
        for (int l = 0; l < 4; ++l) {
            const int target = (p * 7 + l * 131) % headings;
            annots.push_back(linkAnnotation(pdf, hiddenLink(QStringLiteral("1_%1:1_%1:9").arg(target)), 60 + l * 30, 500));
        }
        for (int f = 0; f < 4; ++f) {
            const int note = p * 2 + f / 2;
            const QString key = QStringLiteral("fnp1_fnref-n%1").arg(note) + (f % 2 ? QStringLiteral("_ref") : QString());
            annots.push_back(linkAnnotation(pdf, hiddenLink(key), 60 + f * 30, 300));
        }
        Handle page = Handle::newDictionary();
        page.replaceKey("/Type", Handle::newName("/Page"));
        page.replaceKey("/MediaBox", Handle::newArray(Handle::Rectangle(0, 0, 595, 842)));
        page.replaceKey("/Contents", Handle::newStream(&pdf, "q Q\n"));
        page.replaceKey("/Resources", Handle::newDictionary());
        page.replaceKey("/Annots", Handle::newArray(annots));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
    return outline;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

// The main thread's time on a core and its time waiting for one (ms), from the scheduler's counts:
// on a busy machine a main-thread stall is mostly the latter.
struct MainThreadTimes
{
    qint64 runMs = 0;
    qint64 waitMs = 0;
};

MainThreadTimes mainThreadTimes()
{
    QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(getpid()));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
    if (fields.size() < 2)
        return {};
    return {fields[0].toLongLong() / 1000000, fields[1].toLongLong() / 1000000};
}

// The CPU time (ms) this process and every process it started (the web engine's) have used:
// what the export costs whatever else the machine runs.
qint64 cpuOfProcessTree()
{
    QHash<int, int> parents;
    QHash<int, qint64> ticks;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isProcess = false;
        const int pid = entry.toInt(&isProcess);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isProcess || !stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the command's closing parenthesis: state, parent, ..., utime (14th
        // field), stime (15th).
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parents.insert(pid, fields[1].toInt());
        ticks.insert(pid, fields[11].toLongLong() + fields[12].toLongLong());
    }
    const int self = int(getpid());
    qint64 total = 0;
    for (auto it = ticks.cbegin(); it != ticks.cend(); ++it) {
        int pid = it.key();
        while (pid > 1 && pid != self)
            pid = parents.value(pid, 0);
        if (pid == self)
            total += it.value();
    }
    return total * 1000 / sysconf(_SC_CLK_TCK);
}

// The CPU time (ms) of this process alone: the main thread, the render and join threads and the web
// engine's side in the application.
qint64 cpuOfThisProcess()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

// The memory cgroup's peak-usage file of this process (cgroup v1, as `memcap` makes), or "" when
// there is none: its peak covers every process of the export.
QString memoryPeakFile()
{
    QFile cgroups(QStringLiteral("/proc/self/cgroup"));
    if (!cgroups.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : cgroups.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() == 3 && fields[1] == "memory") {
            const QString path = QStringLiteral("/sys/fs/cgroup/memory") + QString::fromUtf8(fields[2])
                + QStringLiteral("/memory.max_usage_in_bytes");
            return QFile::exists(path) ? path : QString();
        }
    }
    return {};
}

QByteArray generatedDocument(qsizetype bytes)
{
    QByteArray text = "# Generated\n\n[TOC]\n\n";
    int n = 0;
    while (text.size() < bytes) {
        ++n;
        text += "## Heading " + QByteArray::number(n) + "\n\nSome text with a [link](https://example.com/" +
                QByteArray::number(n) + "), *emphasis* and a note[^n" + QByteArray::number(n) + "].\n\n- one\n- two\n\n```cpp\nint x = " +
                QByteArray::number(n) + ";\n```\n\n[^n" + QByteArray::number(n) + "]: Note " + QByteArray::number(n) + ".\n\n";
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts (see there).
    velto::platform::restartWithHugePageHeap(argv);
    velto::platform::restoreTunablesForChildren();
    velto::platform::keepFreedHeapForReuse();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking", 0);
    velto::platform::registerApplicationUrlSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QTemporaryDir dir;
    velto::platform::UserDefaults::setStandard(velto::platform::UserDefaults::createTemporary());
    QMRData::setFolderRoots({dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("caches")),
                             dir.filePath(QStringLiteral("documents")), {}});

    // Post-processing of 300 and 600 pages.
    double previousPostMs = 0;
    for (const int pageCount : {300, 600}) {
        const QString source = dir.filePath(QStringLiteral("large-%1.pdf").arg(pageCount));
        const QList<PdfOutlineItem> outline = writeLargePdf(source, pageCount);
        std::vector<qint64> runs;
        for (int run = 0; run < 3; ++run) {
            const QString copy = dir.filePath(QStringLiteral("run%1-%2.pdf").arg(run).arg(pageCount));
            QFile::copy(source, copy);
            QElapsedTimer timer;
            timer.start();
            if (!PdfPostProcessor::fixPDFLinks(copy, outline, {}))
                std::fprintf(stderr, "post-processing failed\n");
            runs.push_back(timer.elapsed());
        }
        std::sort(runs.begin(), runs.end());
        std::printf("postprocess_%d_pages: %lld ms\n", pageCount, static_cast<long long>(runs[1]));
        if (previousPostMs > 0)
            std::printf("postprocess_ratio_600_300: %.2f x\n", double(runs[1]) / previousPostMs);
        previousPostMs = double(std::max<qint64>(runs[1], 1));
    }
    std::printf("load: %s\n", loadAverage().constData());
    std::fflush(stdout);

    // The whole export of generated documents of 1, 2 and 10 MB (other sizes in kilobytes as the
    // arguments), each through a sheet of its own, with the ratio of each size to the one before.
    MyPreferences::sharedInstance().setIsEnableMath(false);
    std::vector<qsizetype> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1024, 2048, 10240};
    qsizetype previousSize = 0;
    double previousMs = 0;
    qint64 previousCpuMs = 0;
    qint64 previousCutMs = 0;
    for (const qsizetype kilobytes : sizes) {
        QFile document(dir.filePath(QStringLiteral("big-%1.md").arg(kilobytes)));
        document.open(QIODevice::WriteOnly);
        document.write(generatedDocument(kilobytes * 1024));
        document.close();
        QMRSaveToPDFWindowController sheet;
        bool done = false;
        bool ok = false;
        QObject::connect(&sheet, &QMRSaveToPDFWindowController::pdfFinished, &sheet, [&](bool printed) {
            done = true;
            ok = printed;
        });
        sheet.window();
        if (const int pieceSize = qEnvironmentVariableIntValue("VELTO_PDF_PIECE_SIZE"); pieceSize > 0)
            sheet.setPrintPieceSize(pieceSize);
        if (const int chunk = qEnvironmentVariableIntValue("VELTO_PDF_LOAD_CHUNK"); chunk > 0)
            sheet.setLoadChunkSize(chunk);
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuBefore = cpuOfProcessTree();
        const qint64 ownCpuBefore = cpuOfThisProcess();
        // The peak is counted from here (writing 0 resets it).
        const QString peakFile = memoryPeakFile();
        if (!peakFile.isEmpty()) {
            QFile reset(peakFile);
            if (reset.open(QIODevice::WriteOnly))
                reset.write("0");
        }
        QObject::connect(sheet.webView(), &ExportPageLoader::loaded, &sheet, [&](bool) {
            std::printf("export_load_%lldkb: %lld ms\n", static_cast<long long>(kilobytes),
                        static_cast<long long>(timer.elapsed()));
            std::fflush(stdout);
        });
        // The web engine's print waits on the main thread at every printed page, so each stall of
        // the main thread holds every print in progress: the sum of the main thread's stalls over
        // 10 ms (a 2 ms timer's lateness), and the longest one.
        QTimer stallProbe;
        QElapsedTimer sinceTick;
        qint64 stalledMs = 0;
        qint64 longestStallMs = 0;
        stallProbe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&stallProbe, &QTimer::timeout, &sheet, [&] {
            const qint64 late = sinceTick.restart() - 2;
            if (late > 10) {
                stalledMs += late;
                longestStallMs = std::max(longestStallMs, late);
            }
        });
        sinceTick.start();
        stallProbe.start(2);
        const MainThreadTimes mainBefore = mainThreadTimes();
        sheet.setupExportLibraryDocs({QUrl::fromLocalFile(document.fileName())}, QUrl::fromLocalFile(dir.path()));
        // Waits in the event loop: polling it in a loop would keep a core busy that the web
        // engine's processes need.
        while (!done && timer.elapsed() < 3600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(timer.elapsed());
        const qint64 cpuMs = cpuOfProcessTree() - cpuBefore;
        const qint64 ownCpuMs = cpuOfThisProcess() - ownCpuBefore;
        stallProbe.stop();
        const MainThreadTimes mainAfter = mainThreadTimes();
        std::printf("export_main_thread_%lldkb: %lld ms on a core, %lld ms waiting for one\n",
                    static_cast<long long>(kilobytes), static_cast<long long>(mainAfter.runMs - mainBefore.runMs),
                    static_cast<long long>(mainAfter.waitMs - mainBefore.waitMs));
        std::printf("export_main_thread_stalls_%lldkb: %lld ms (longest %lld ms)\n", static_cast<long long>(kilobytes),
                    static_cast<long long>(stalledMs), static_cast<long long>(longestStallMs));
        if (!ok) {
            std::printf("export_%lldkb: failed\n", static_cast<long long>(kilobytes));
            std::fflush(stdout);
            continue;
        }
        if (const QString keep = qEnvironmentVariable("VELTO_PDF_KEEP_DIR"); !keep.isEmpty())
            QFile::copy(sheet.pdfSaveURL(), QDir(keep).filePath(QStringLiteral("export-%1kb.pdf").arg(kilobytes)));
        QPdfDocument pdf;
        pdf.load(sheet.pdfSaveURL());
        std::printf("# %lld KB: %d pages\n", static_cast<long long>(kilobytes), pdf.pageCount());
        std::printf("export_cpu_%lldkb: %lld ms (all processes)\n", static_cast<long long>(kilobytes),
                    static_cast<long long>(cpuMs));
        std::printf("export_cpu_application_%lldkb: %lld ms (the application's process alone)\n",
                    static_cast<long long>(kilobytes), static_cast<long long>(ownCpuMs));
        if (pdf.pageCount() > 0)
            std::printf("export_cpu_per_page_%lldkb: %.1f ms\n", static_cast<long long>(kilobytes),
                        double(cpuMs) / pdf.pageCount());
        if (previousSize > 0 && previousCpuMs > 0)
            std::printf("export_cpu_ratio_%lldkb_%lldkb: %.2f x\n", static_cast<long long>(kilobytes),
                        static_cast<long long>(previousSize), double(cpuMs) / double(previousCpuMs));
        if (!peakFile.isEmpty()) {
            QFile peak(peakFile);
            if (peak.open(QIODevice::ReadOnly))
                std::printf("export_peak_memory_%lldkb: %lld MB (the memory cgroup: all processes)\n",
                            static_cast<long long>(kilobytes), peak.readAll().trimmed().toLongLong() >> 20);
        }
        // Cutting the page into pieces: the scripts' time from each call to its answer. The first
        // pieces print meanwhile, in processes of their own, so on a busy machine this includes
        // waiting for a core.
        const qint64 cutMs = sheet.lastCuttingMs();
        if (cutMs >= 0) {
            std::printf("export_cut_%lldkb: %lld ms\n", static_cast<long long>(kilobytes), static_cast<long long>(cutMs));
            if (previousSize > 0 && previousCutMs > 0)
                std::printf("export_cut_ratio_%lldkb_%lldkb: %.2f x\n", static_cast<long long>(kilobytes),
                            static_cast<long long>(previousSize), double(cutMs) / double(previousCutMs));
        }
        if (sheet.lastPagesAtOnce() > 0)
            std::printf("export_pages_at_once_%lldkb: %d\n", static_cast<long long>(kilobytes), sheet.lastPagesAtOnce());
        std::printf("export_%lldkb: %.0f ms\n", static_cast<long long>(kilobytes), ms);
        if (previousSize > 0 && previousMs > 0)
            std::printf("export_ratio_%lldkb_%lldkb: %.2f x (size ratio %.2f)\n", static_cast<long long>(kilobytes),
                        static_cast<long long>(previousSize), ms / previousMs,
                        double(kilobytes) / double(previousSize));
        std::printf("load: %s\n", loadAverage().constData());
        std::fflush(stdout);
        previousSize = kilobytes;
        previousMs = ms;
        previousCpuMs = cpuMs;
        previousCutMs = std::max<qint64>(cutMs, 0);
    }
    return 0;
}
