// Prints, for a list of 10,000 library documents (files in a temporary docs folder), then for one of
// 20,000 (figures with "_2n", then "_ratio" = 2n / n):
// fill (putting in rows made beforehand, reloading and painting the first screen), then per style 0-3 the
// average and worst repaint of the viewport while scrolling top to bottom one screen at a time,
// titles cold (not read before the list is filled); all in ms.
// A paint queues the shown rows and the next screen for reading in the background; between two
// timed repaints the events run until the next screen's rows are read, as they would while a
// user scrolls, so the timed frames draw the rows' whole text. Beside each worst frame the bench
// prints the largest own CPU time of a frame (a loaded machine adds the time the thread waits for
// a core) and all frames' own CPU time together, and for the slowest frame its number, its own
// CPU time and how often the thread gave up its core to wait for something (a lock, another
// thread, a file) or was preempted.
// --hog (or VELTO_BENCH_HOG=1) keeps every core busy with spinning processes while it runs.
#include "../common/BenchSupport.h"
#include "../common/CpuHog.h"

#include "library_window/list/QMRListItemDelegate.h"
#include "library_window/list/QMRListViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <optional>
#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr int kRows = 10000;
constexpr qint64 kBase = 160000000000000;

QList<QMRLibraryListDataItem::Ptr> makeRows(int count)
{
    QList<QMRLibraryListDataItem::Ptr> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<QMRLibraryListDataItem>();
        row->art = std::make_shared<QMRDBArticle>();
        row->art->uuid = kBase + i;
        row->art->state = 1;
        row->art->isTop = i % 50 == 0;
        row->art->dateModif = 1700000000 + i;
        row->cats = {QStringLiteral("Work"), QStringLiteral("Notes %1").arg(i % 7)};
        rows.append(row);
    }
    return rows;
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// CPU time of the calling (main) thread in milliseconds: a frame's own work, without the time
// the thread waited for a core on a loaded machine.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's context switches so far: voluntary (it waited for something: a lock, a
// file, a page) and involuntary (it was preempted while it had work).
struct Switches
{
    long voluntary = 0;
    long involuntary = 0;
};

Switches threadSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

struct Figures
{
    double fill = 0;
    double worst[4] = {};
};

// The fill and the scrolling frames of a list of `count` rows over the files in `docs`; the
// figures' names end with `suffix`.
Figures measure(const QDir &docs, int count, const char *suffix)
{
    Figures figures;
    QMRListViewController list;
    list.libDocsURL = QUrl::fromLocalFile(docs.path());
    list.searchHighlightKeys = {QStringLiteral("title")};
    list.resize(320, 900);
    list.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    // The rows are the listing's (read on the pool for a window's first listing): made before
    // the fill is timed, which is the list's own work.
    timer.start();
    QList<QMRLibraryListDataItem::Ptr> rows = makeRows(count);
    std::printf("# making the %d rows (not part of the fill): %.2f ms\n", count, ms(timer));
    timer.restart();
    const double fillCpu = threadCpuMs();
    list.listContent = std::move(rows);
    list.reloadData();
    // The rows are laid out from the event loop: the fill ends when the first screen is painted
    // with them.
    while (!list.table()->indexAt(QPoint(1, 1)).isValid() && timer.elapsed() < 10000)
        QApplication::processEvents();
    list.table()->viewport()->repaint();
    figures.fill = ms(timer);
    std::printf("fill%s: %.2f ms\n", suffix, figures.fill);
    std::printf("# fill%s's own CPU time: %.2f ms\n", suffix, threadCpuMs() - fillCpu);

    QScrollBar *bar = list.table()->verticalScrollBar();
    for (int style = 0; style <= 3; ++style) {
        list.listContent = makeRows(count); // cold: no titles read yet
        list.delegate()->setStyle(style);
        list.reloadData();
        // Lay the whole list out (batched) before scrolling.
        list.table()->doItemsLayout();
        QElapsedTimer settle;
        settle.start();
        for (int last = -1; settle.elapsed() < 300;) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (bar->maximum() != last) {
                last = bar->maximum();
                settle.restart();
            }
        }
        double total = 0, worst = 0, worstCpu = 0, totalCpu = 0;
        int slowestFrame = 0;
        // The slowest frame's own CPU time and the context switches it took.
        double slowestCpu = 0;
        Switches slowestSwitches;
        int frames = 0;
        int value = 0;
        for (int guard = 0; guard < 20000; ++guard) {
            bar->setValue(value);
            timer.restart();
            const double cpuBefore = threadCpuMs();
            const Switches switchesBefore = threadSwitches();
            list.table()->viewport()->repaint();
            const double frame = ms(timer);
            const double frameCpu = threadCpuMs() - cpuBefore;
            const Switches switchesAfter = threadSwitches();
            worstCpu = std::max(worstCpu, frameCpu);
            totalCpu += frameCpu;
            total += frame;
            if (frame > worst) {
                slowestCpu = frameCpu;
                slowestFrame = frames;
                slowestSwitches = {switchesAfter.voluntary - switchesBefore.voluntary,
                                   switchesAfter.involuntary - switchesBefore.involuntary};
            }
            worst = std::max(worst, frame);
            ++frames;
            if (value >= bar->maximum()) {
                QApplication::processEvents(); // batches still to come extend the range
                if (value >= bar->maximum())
                    break;
            }
            value += list.table()->viewport()->height();
            // Untimed: let the background reads of the next screen arrive.
            QElapsedTimer wait;
            wait.start();
            const int first = list.table()->indexAt(QPoint(1, 1)).row();
            auto nextScreenRead = [&] {
                const int height = list.table()->viewport()->height();
                const QModelIndex top = list.table()->indexAt(QPoint(1, height - 1));
                if (!top.isValid())
                    return true;
                const int from = std::max(first, top.row());
                const int rows = height / std::max(1, list.table()->visualRect(top).height()) + 1;
                for (int row = from; row < std::min<int>(int(list.listContent.size()), from + rows); ++row)
                    if (list.listContent.at(row)->title.isEmpty())
                        return false;
                return true;
            };
            while (!nextScreenRead() && wait.elapsed() < 1000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        figures.worst[style] = worst;
        std::printf("frame_avg_style%d%s: %.3f ms\n", style, suffix, frames ? total / frames : 0.0);
        std::printf("frame_worst_style%d%s: %.3f ms\n", style, suffix, worst);
        std::printf("# style %d%s: %d frames, worst frame's own CPU time %.3f ms, all frames' %.1f ms\n", style, suffix,
                    frames, worstCpu, totalCpu);
        std::printf("# style %d%s: the slowest frame (number %d): own CPU time %.3f ms, %ld waits, %ld preemptions\n",
                    style, suffix, slowestFrame, slowestCpu, slowestSwitches.voluntary, slowestSwitches.involuntary);
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    const int hogProcesses = bench::CpuHog::requested(argc, argv);
    QApplication app(argc, argv);
    std::optional<bench::CpuHog> hog;
    bench::startHog(hog, hogProcesses);
    bench::printLoad();

    // One docs folder for both sizes: the second list's first half are the first list's files.
    const QDir docs(home.filePath("docs"));
    QDir().mkpath(docs.path());
    for (int i = 0; i < 2 * kRows; ++i) {
        QFile file(docs.filePath(QStringLiteral("%1.md").arg(kBase + i)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("# Document title number " + QByteArray::number(i) +
                   "\nA first line of body text with a few words in it.\nA second line of body text.\n\n- a list item\n");
    }

    // A small list first, untimed: the first paint's one-time set-up (fonts, styles) would
    // otherwise fall on the first size's fill alone.
    {
        QMRListViewController warmUp;
        warmUp.libDocsURL = QUrl::fromLocalFile(docs.path());
        warmUp.resize(320, 900);
        warmUp.show();
        warmUp.listContent = makeRows(100);
        warmUp.reloadData();
        bench::waitUntil([&] { return warmUp.table()->indexAt(QPoint(1, 1)).isValid(); }, 10000);
        warmUp.table()->viewport()->repaint();
    }
    const Figures one = measure(docs, kRows, "");
    const Figures two = measure(docs, 2 * kRows, "_2n");
    std::printf("fill_ratio: %.2f x\n", two.fill / std::max(0.01, one.fill));
    for (int style = 0; style <= 3; ++style)
        std::printf("frame_worst_style%d_ratio: %.2f x\n", style,
                    two.worst[style] / std::max(0.001, one.worst[style]));
    bench::printLoad();
    return 0;
}
