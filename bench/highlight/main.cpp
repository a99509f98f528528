// Times the editor highlighting on generated Markdown documents (headings, paragraphs, short
// lists, code blocks, tables, links) of 100 KB, 1 MB, 2 MB, 5 MB and 10 MB:
// - a whole-text pass (parse, collection and paint plan on the worker's side);
// - a one-character edit until its pass has painted (median and 95th percentile);
// - the outline after an edit: from a parse of the whole text, and from the worker's tree brought
//   up to date around the edit (all of it, and the collection alone), and the heap one answer holds;
// - the heap the worker's tree, records and paint plan hold at once, and the heap and resident
//   memory the highlighter adds to a shown editor after its first painting and a whole pass;
// - the longest main-thread step (one event handled) and the longest gap of a 1 ms timer on the
//   main thread, from the highlighter's creation on a shown view to its first painting ("first
//   paint"), while typing, and while a whole-text pass runs in the background.
// Ends with the headline figures at every size, the time(2n)/time(n) ratios and the machine's load.
// Prints "name: value unit" lines; asserts nothing.

#include "editor/textview/EditorDocumentLayout.h"
#include "highlight/QMRMarkdownHighlighter.h"
#include "highlight/collect/HighlightParseTree.h"
#include "highlight/collect/HighlightWindow.h"
#include "highlight/collect/MarkNodeCollector.h"
#include "highlight/paint/HighlightBlockData.h"
#include "highlight/paint/HighlightPaintPlan.h"
#include "platform/NotificationCenter.h"

#include "platform/HeapPages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <optional>

#include "../common/BenchSupport.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using velto::highlight::HighlightPainter;
using velto::highlight::HighlightPaintStyle;
using velto::highlight::HighlightParseTree;
using velto::highlight::MarkNodeCollector;

namespace {

QString makeDocument(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 4096);
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1\n\n").arg(section);
        text += QStringLiteral("Paragraph %1 with *emphasis*, **strong** text, `code` and a "
                               "[link](https://example.com/%1 \"Title\"). More words follow to fill the line "
                               "so that it wraps like prose does in a real note.\n\n")
                    .arg(section);
        text += QStringLiteral("- first item\n- second item with [a link](https://example.org)\n- [x] done\n\n");
        if (section % 3 == 0) {
            text += QStringLiteral("```python\ndef f(x):\n    return x * 2  # double\n```\n\n");
        }
        if (section % 5 == 0) {
            text += QStringLiteral("| Name | Value |\n|------|-------|\n| a | 1 |\n| b | 2 |\n\n");
        }
        text += QStringLiteral("> A quoted line %1.\n\n").arg(section);
    }
    return text;
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Every figure printed, by name and size label, for the summary at the end.
std::map<std::string, std::map<std::string, double>> &figures()
{
    static std::map<std::string, std::map<std::string, double>> all;
    return all;
}

void figure(const char *name, const char *label, double value, const char *unit)
{
    print((QStringLiteral("%1_%2").arg(QLatin1String(name), QLatin1String(label))).toUtf8().constData(), value,
          unit);
    figures()[name][label] = value;
}

// The longest step of the main thread: one event handled from the event loop (with whatever it
// runs nested), or a call the bench makes directly, as an event handler of the editor would.
// Beside the wall time, the time the main thread was on a CPU during its longest step: on a busy
// machine a step's wall time also holds the time other processes had the CPU.
struct MainSteps
{
    static inline int depth = 0;
    static inline qint64 longestNs = 0;
    static inline qint64 longestCpuNs = 0;

    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    static void reset() { longestNs = longestCpuNs = 0; }
    static double longestMs() { return double(longestNs) / 1e6; }
    static double longestCpuMs() { return double(longestCpuNs) / 1e6; }
    static void record(qint64 wallNs, qint64 cpuNs)
    {
        longestNs = std::max(longestNs, wallNs);
        longestCpuNs = std::max(longestCpuNs, cpuNs);
    }
    static void direct(const std::function<void()> &work)
    {
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = threadCpuNs();
        ++depth;
        work();
        --depth;
        record(timer.nsecsElapsed(), threadCpuNs() - cpu);
    }
};

// Bytes the heap has handed out and not had back (mapped blocks included), in MB.
double heapInUseMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The process's resident memory (VmRSS), in MB.
double residentMb()
{
    return double(bench::ownStatusBytes("VmRSS:")) / (1024.0 * 1024.0);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// The longest time between two ticks of a 1 ms timer while it runs.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = m_clock.nsecsElapsed(); // a step before the first tick counts too
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Waits as the application's event loop does: asleep until an event comes. (Polling the event
// loop kept the main thread on a core the whole time, taking it from the worker and, on a busy
// machine, having the scheduler cut into the main thread's own steps more often than it does to
// a thread that wakes for them.)
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    // Wakes the loop now and then, so the time limit holds when no event comes.
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Which parts run: all of them, or those named on the command line ("worker", "plain",
// "editor"), for profiling one part alone.
bool runs(const QStringList &args, const char *part)
{
    const QStringList parts = {QStringLiteral("worker"), QStringLiteral("plain"), QStringLiteral("editor"),
                               QStringLiteral("memory")};
    const bool any = std::any_of(parts.begin(), parts.end(), [&](const QString &p) { return args.contains(p); });
    return !any || args.contains(QString::fromLatin1(part));
}

void measureSize(qsizetype bytes, const char *label, const QStringList &args)
{
    const QString text = makeDocument(bytes);
    QMRMarkdownHighlightStyle style;
    style.readStyleDataWithName(QStringLiteral("Yosemite"));
    const auto paintStyle = HighlightPaintStyle::fromStyle(style);

    // The paint plan of the whole text, as the worker makes it.
    const auto planWhole = [&paintStyle](const HighlightParseTree &tree, const QMRMarkNodeDataList &records) {
        QMRFencedCodeBlockHighlighterRegexp rules;
        HighlightPainter painter(&rules);
        HighlightPainter::Input input;
        input.tree = &tree;
        input.records = &records;
        input.range = {0, tree.length()};
        input.style = paintStyle;
        return painter.plan(input);
    };

    // Whole-text pass off the main thread: parse, collect, plan. Three runs, medians printed (the
    // figures of a single run vary much on a busy machine).
    if (runs(args, "worker")) {
        std::vector<double> parse, collect, plan, total;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            HighlightParseTree tree = HighlightParseTree::parsed(text);
            const double parseMs = double(timer.nsecsElapsed()) / 1e6;
            const auto records = MarkNodeCollector::collect(tree, {0, tree.length()}, {});
            const double collectMs = double(timer.nsecsElapsed()) / 1e6 - parseMs;
            const auto planned = planWhole(tree, *records);
            const double totalMs = double(timer.nsecsElapsed()) / 1e6;
            parse.push_back(parseMs);
            collect.push_back(collectMs);
            plan.push_back(totalMs - parseMs - collectMs);
            total.push_back(totalMs);
            if (run == 0)
                std::printf("# %s: %lld characters, %d lines, %lld records\n", label, (long long)text.size(),
                            tree.lineCount(), (long long)records->size());
        }
        print((QStringLiteral("whole_pass_parse_%1").arg(label)).toUtf8().constData(), percentile(parse, 0.5), "ms");
        print((QStringLiteral("whole_pass_collect_%1").arg(label)).toUtf8().constData(), percentile(collect, 0.5),
              "ms");
        print((QStringLiteral("whole_pass_plan_%1").arg(label)).toUtf8().constData(), percentile(plan, 0.5), "ms");
        figure("whole_pass_worker", label, percentile(total, 0.5), "ms");
    }

    // What the worker's structures hold on the heap: the tree, the records of a whole-text
    // collection and the paint plan, each while the ones before it are kept.
    if (runs(args, "memory")) {
        const double base = heapInUseMb();
        {
            HighlightParseTree tree = HighlightParseTree::parsed(text);
            const double treeMb = heapInUseMb() - base;
            const auto records = MarkNodeCollector::collect(tree, {0, tree.length()}, {});
            const double recordsMb = heapInUseMb() - base - treeMb;
            const auto planned = planWhole(tree, *records);
            const double planMb = heapInUseMb() - base - treeMb - recordsMb;
            figure("memory_worker_tree", label, treeMb, "MB");
            figure("memory_worker_records", label, recordsMb, "MB");
            figure("memory_worker_plan", label, planMb, "MB");
        }
        figure("memory_worker_left_after", label, heapInUseMb() - base, "MB");
    }

    // One-character edits through the worker's side alone: mirror, re-parse, collection of the
    // window and paint plan.
    if (runs(args, "worker")) {
        HighlightParseTree tree = HighlightParseTree::parsed(text);
        QMRFencedCodeBlockHighlighterRegexp rules;
        HighlightPainter painter(&rules);
        std::vector<double> passes, edits, refreshes;
        qsizetype position = text.indexOf(QStringLiteral("Paragraph"), text.size() / 2);
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer timer;
            timer.start();
            tree.applyEdit(position, 0, QStringLiteral("x"));
            edits.push_back(double(timer.nsecsElapsed()) / 1e6);
            tree.refresh();
            refreshes.push_back(double(timer.nsecsElapsed()) / 1e6 - edits.back());
            const auto window = velto::highlight::HighlightWindow::compute(tree.length(), position, 1, {}, {});
            const auto records = MarkNodeCollector::collect(tree, window.parseRange, {});
            HighlightPainter::Input input;
            input.tree = &tree;
            input.records = &*records;
            input.range = window.parseRange;
            input.style = paintStyle;
            painter.plan(input);
            passes.push_back(double(timer.nsecsElapsed()) / 1e6);
            ++position;
        }
        print((QStringLiteral("worker_edit_pass_median_%1").arg(label)).toUtf8().constData(), percentile(passes, 0.5),
              "ms");
        print((QStringLiteral("worker_edit_pass_p95_%1").arg(label)).toUtf8().constData(), percentile(passes, 0.95),
              "ms");
        print((QStringLiteral("worker_edit_mirror_median_%1").arg(label)).toUtf8().constData(),
              percentile(edits, 0.5), "ms");
        print((QStringLiteral("worker_edit_reparse_median_%1").arg(label)).toUtf8().constData(),
              percentile(refreshes, 0.5), "ms");

        // The outline after an edit: from a parse of the whole text (as it was built before) and
        // from the worker's tree brought up to date around the edit.
        std::vector<double> fromText, fromTree, titleCollect;
        for (int i = 0; i < 3; ++i) {
            tree.applyEdit(position++, 0, QStringLiteral("y"));
            QElapsedTimer timer;
            timer.start();
            OutlineEntries headings, links;
            QMRMarkdownHighlighter::buildOutline(tree.text(), &headings, &links);
            fromText.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            OutlineEntries treeHeadings, treeLinks;
            tree.refresh();
            QMRMarkdownHighlighter::buildOutline(tree, &treeHeadings, &treeLinks);
            fromTree.push_back(double(timer.nsecsElapsed()) / 1e6);
            // The collection alone, without making the entries.
            tree.applyEdit(position++, 0, QStringLiteral("y"));
            timer.restart();
            tree.refresh();
            MarkNodeCollector::Options titles;
            titles.isTitleOnly = true;
            MarkNodeCollector::collect(tree, {0, tree.length()}, titles);
            titleCollect.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (treeHeadings.size() != headings.size())
                std::printf("# outline differs: %lld vs %lld headings\n", (long long)treeHeadings.size(),
                            (long long)headings.size());
        }
        {
            // The heap one outline answer holds while it is alive: its entries, and the same
            // entries as the dictionaries an outline list reads (what every answer used to hold).
            OutlineEntries headings, links;
            const double before = heapInUseMb();
            QMRMarkdownHighlighter::buildOutline(tree, &headings, &links);
            const double entries = heapInUseMb();
            const QVariantList maps = outlineEntryMaps(headings);
            figure("outline_heap_entries", label, entries - before, "MB");
            figure("outline_heap_as_dictionaries", label, heapInUseMb() - entries, "MB");
            std::printf("outline_headings-%s: %lld\n", label, (long long)maps.size());
        }
        figure("outline_after_edit_whole_parse", label, percentile(fromText, 0.5), "ms");
        figure("outline_after_edit_worker_tree", label, percentile(fromTree, 0.5), "ms");
        figure("outline_after_edit_worker_step", label, percentile(titleCollect, 0.5), "ms");
    }

    // The text view alone, without highlighting: what typing costs Qt at this size.
    if (runs(args, "plain")) {
        // In the theme's font, as the highlighted view draws its text: the view re-measures its
        // widest line whenever that line gets narrower, walking every block, so how often that
        // happens depends on the font.
        QPlainTextEdit plain;
        plain.resize(900, 700);
        plain.document()->setDefaultFont(paintStyle->defaultFont);
        plain.setPlainText(text);
        plain.show();
        QCoreApplication::processEvents();
        QTextCursor cursor(plain.document());
        cursor.setPosition(int(text.indexOf(QStringLiteral("Paragraph"), text.size() / 2)));
        plain.setTextCursor(cursor);
        plain.centerCursor();
        QCoreApplication::processEvents();
        std::vector<double> typing;
        StallProbe probe;
        probe.start();
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer timer;
            timer.start();
            cursor.insertText(QStringLiteral("x"));
            QCoreApplication::processEvents();
            typing.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        print((QStringLiteral("plain_view_typing_median_%1").arg(label)).toUtf8().constData(),
              percentile(typing, 0.5), "ms");
        print((QStringLiteral("plain_view_typing_p95_%1").arg(label)).toUtf8().constData(), percentile(typing, 0.95),
              "ms");
        print((QStringLiteral("plain_view_typing_longest_main_stall_%1").arg(label)).toUtf8().constData(),
              probe.stopMs(), "ms");
    }

    if (!runs(args, "editor"))
        return;
    // The editor: first painting, then typing in the middle, on the editor's own document layout
    // with its lines wrapped at the view's width. The view is shown and settled before the
    // highlighter is made: what the view itself costs is apart from the highlighting.
    QPlainTextEdit edit;
    edit.document()->setDocumentLayout(new EditorDocumentLayout(edit.document()));
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.resize(900, 700);
    edit.setPlainText(text);
    edit.show();
    {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The heap and the process's resident memory before the highlighter: what it adds is
    // measured from here.
    const double heapBefore = heapInUseMb();
    const double residentBefore = residentMb();
    StallProbe probe;
    std::optional<QMRMarkdownHighlighter> highlighter;
    int didEnd = 0;
    auto &center = velto::platform::NotificationCenter::defaultCenter();
    {
        probe.start();
        MainSteps::reset();
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        MainSteps::direct([&] {
            // As the editor does: the highlighter made on the shown view, then its first painting.
            highlighter.emplace(nullptr, &edit, QStringLiteral("Yosemite"), 0);
            highlighter->firstHighlightTextStorage(edit.document(), {}, [&done] { done = true; });
        });
        waitUntil([&] { return done; });
        figure("first_paint_total", label, double(timer.nsecsElapsed()) / 1e6, "ms");
        figure("first_paint_longest_main_step", label, MainSteps::longestMs(), "ms");
        figure("first_paint_longest_main_step_cpu", label, MainSteps::longestCpuMs(), "ms");
        figure("first_paint_longest_main_stall", label, probe.stopMs(), "ms");
        figure("memory_highlighter_heap_after_first_paint", label, heapInUseMb() - heapBefore, "MB");
        figure("memory_highlighter_resident_after_first_paint", label, residentMb() - residentBefore, "MB");
        {
            int onLayout = 0, waiting = 0;
            for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
                const auto *data = dynamic_cast<const HighlightBlockData *>(block.userData());
                onLayout += data && data->formatsOnLayout;
                waiting += data && !data->pendingFormats.isEmpty();
            }
            std::printf("# %s: %d blocks, formats on the layouts of %d, waiting in %d\n", label,
                        edit.document()->blockCount(), onLayout, waiting);
        }
    }
    const auto token = center.addObserver(QString::fromLatin1(kQMRMarkdownHighlighterDidEndHighlightNotification),
                                          &*highlighter, [&didEnd](const auto &) { ++didEnd; });

    // The insertion alone (the view's own work, with the highlighter's edit bookkeeping) and
    // what follows it until the pass has painted.
    std::vector<double> edits, inserts, afterInserts;
    QTextCursor cursor(edit.document());
    const int middle = int(text.indexOf(QStringLiteral("Paragraph"), text.size() / 2));
    cursor.setPosition(middle);
    edit.setTextCursor(cursor);
    edit.centerCursor();
    QCoreApplication::processEvents();
    probe.start();
    MainSteps::reset();
    for (int i = 0; i < 60; ++i) {
        const int before = didEnd;
        QElapsedTimer timer;
        timer.start();
        double inserted = 0;
        MainSteps::direct([&] {
            // A key press: the view inserts, the editor schedules the pass.
            cursor.insertText(QStringLiteral("x"));
            inserted = double(timer.nsecsElapsed()) / 1e6;
            highlighter->highlightMarkdown();
        });
        if (qEnvironmentVariableIsSet("HIGHLIGHT_BENCH_TRACE_MS"))
            std::printf("# edit %d inserted: %.2f ms\n", i, inserted);
        if (!waitUntil([&] { return didEnd > before; }))
            break;
        edits.push_back(double(timer.nsecsElapsed()) / 1e6);
        inserts.push_back(inserted);
        afterInserts.push_back(edits.back() - inserted);
    }
    const double stall = probe.stopMs();
    if (!edits.empty()) {
        figure("edit_to_paint_median", label, percentile(edits, 0.5), "ms");
        figure("edit_to_paint_p95", label, percentile(edits, 0.95), "ms");
        figure("edit_insert_p95", label, percentile(inserts, 0.95), "ms");
        figure("edit_insert_to_paint_median", label, percentile(afterInserts, 0.5), "ms");
        figure("edit_insert_to_paint_p95", label, percentile(afterInserts, 0.95), "ms");
    }
    figure("typing_longest_main_step", label, MainSteps::longestMs(), "ms");
    figure("typing_longest_main_step_cpu", label, MainSteps::longestCpuMs(), "ms");
    figure("typing_longest_main_stall", label, stall, "ms");

    // A whole-text pass running in the background while the main thread keeps its timer.
    probe.start();
    MainSteps::reset();
    const int before = didEnd;
    QElapsedTimer timer;
    timer.start();
    MainSteps::direct([&] { highlighter->highlightAllMarkdown(); });
    waitUntil([&] { return didEnd > before; });
    figure("background_whole_pass_total", label, double(timer.nsecsElapsed()) / 1e6, "ms");
    figure("background_whole_pass_longest_main_step", label, MainSteps::longestMs(), "ms");
    figure("background_whole_pass_longest_main_step_cpu", label, MainSteps::longestCpuMs(), "ms");
    figure("background_whole_pass_longest_main_stall", label, probe.stopMs(), "ms");
    figure("memory_highlighter_heap_after_whole_pass", label, heapInUseMb() - heapBefore, "MB");
    figure("memory_highlighter_resident_after_whole_pass", label, residentMb() - residentBefore, "MB");
    center.removeObserver(token);
}

// With HIGHLIGHT_BENCH_TRACE_MS set, every event the main thread takes longer than that many ms
// to handle is printed (receiver class, event type, and when it ended on the monotonic clock: a
// profile taken with `perf record -k CLOCK_MONOTONIC` shows its samples with `perf script --time
// START,END`), to find what stalls it.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Events handled inside another one (a nested event loop) are part of its step.
        if (MainSteps::depth > 0)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        if (m_thresholdNs > 0 && m_lastEnd.isValid() && m_lastEnd.nsecsElapsed() > m_thresholdNs)
            std::printf("# between events: %.2f ms (main thread on a CPU %.2f ms of it)\n",
                        double(m_lastEnd.nsecsElapsed()) / 1e6, double(threadCpuNs() - m_lastEndCpu) / 1e6);
        const char *name = receiver->metaObject()->className();
        const QString objectName = receiver->objectName();
        const int type = int(event->type());
        const qint64 cpuBefore = threadCpuNs();
        const long faultsBefore = m_thresholdNs > 0 ? threadFaults() : 0;
        ++MainSteps::depth;
        const bool result = QApplication::notify(receiver, event);
        --MainSteps::depth;
        const qint64 elapsed = timer.nsecsElapsed();
        const qint64 cpu = threadCpuNs() - cpuBefore;
        m_lastEnd.start();
        m_lastEndCpu = threadCpuNs();
        MainSteps::record(elapsed, cpu);
        if (m_thresholdNs > 0 && elapsed > m_thresholdNs)
        {
            timespec mono{};
            clock_gettime(CLOCK_MONOTONIC, &mono);
            std::printf("# event %s %s type %d: %.2f ms (on a CPU %.2f ms, %ld page faults) ended %.6f\n", name,
                        qPrintable(objectName), type, double(elapsed) / 1e6, double(cpu) / 1e6,
                        threadFaults() - faultsBefore, double(mono.tv_sec) + double(mono.tv_nsec) / 1e9);
        }
        return result;
    }

private:
    const qint64 m_thresholdNs = qint64(qEnvironmentVariableIntValue("HIGHLIGHT_BENCH_TRACE_MS")) * 1000000;
    QElapsedTimer m_lastEnd;
    qint64 m_lastEndCpu = 0;

    static qint64 threadCpuNs() { return MainSteps::threadCpuNs(); }
    // The page faults the main thread has taken (a fault on a fresh huge page clears 2 MiB).
    static long threadFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The heap as the application sets it up (see main()): the main thread's steps include what
    // the allocator does for them.
    velto::platform::restartWithHugePageHeap(argv);
    velto::platform::keepFreedHeapForReuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    const QStringList args = app.arguments();
    struct Size
    {
        qsizetype bytes;
        const char *label;
    };
    const Size sizes[] = {{100 * 1024, "100KB"},
                          {1024 * 1024, "1MB"},
                          {2 * 1024 * 1024, "2MB"},
                          {5 * 1024 * 1024, "5MB"},
                          {10 * 1024 * 1024, "10MB"}};
    bench::reportLoad();
    const bool anySize = std::any_of(std::begin(sizes), std::end(sizes),
                                     [&](const Size &size) { return args.contains(QString::fromLatin1(size.label)); });
    for (const Size &size : sizes) {
        if (anySize && !args.contains(QString::fromLatin1(size.label)))
            continue;
        measureSize(size.bytes, size.label, args);
    }

    // Headline: the longest main-thread steps at every size, and time(2n)/time(n) of the totals.
    std::printf("# summary\n");
    const auto printAtEverySize = [&](std::initializer_list<const char *> names, const char *unit) {
        for (const char *name : names) {
            const auto &byLabel = figures()[name];
            for (const Size &size : sizes) {
                const auto it = byLabel.find(size.label);
                if (it != byLabel.end())
                    print((QStringLiteral("%1_%2").arg(QLatin1String(name), QLatin1String(size.label)))
                              .toUtf8()
                              .constData(),
                          it->second, unit);
            }
        }
    };
    printAtEverySize({"first_paint_longest_main_step", "first_paint_longest_main_step_cpu",
                      "background_whole_pass_longest_main_step", "background_whole_pass_longest_main_step_cpu",
                      "typing_longest_main_step", "typing_longest_main_step_cpu"},
                     "ms");
    printAtEverySize({"memory_worker_tree", "memory_worker_records", "memory_worker_plan",
                      "memory_highlighter_heap_after_first_paint", "memory_highlighter_heap_after_whole_pass",
                      "memory_highlighter_resident_after_whole_pass"},
                     "MB");
    for (const char *name : {"whole_pass_worker", "first_paint_total", "background_whole_pass_total",
                             "outline_after_edit_whole_parse", "outline_after_edit_worker_tree",
                             "outline_after_edit_worker_step", "memory_worker_tree", "memory_worker_records",
                             "memory_worker_plan", "memory_highlighter_heap_after_whole_pass"}) {
        const auto &byLabel = figures()[name];
        for (const auto &[n, twice] : {std::pair{"1MB", "2MB"}, {"5MB", "10MB"}}) {
            const auto a = byLabel.find(n);
            const auto b = byLabel.find(twice);
            if (a != byLabel.end() && b != byLabel.end() && a->second > 0)
                print((QStringLiteral("%1_ratio_%2_%3").arg(QLatin1String(name), QLatin1String(twice), QLatin1String(n)))
                          .toUtf8()
                          .constData(),
                      b->second / a->second, "x");
        }
    }
    bench::reportLoad();
    return 0;
}
