// Prints how long the editor text view's whole-text commands take on large texts (a numbered list
// of 1, 2 and 10 MB): renumbering it, indenting and outdenting every line, a heading on one line,
// the line positions scroll synchronisation takes with the screen mid-document, and saving and
// restoring the view's position there; of seven rounds the median wall time and the least
// main-thread CPU time ("_cpu"), then time(2n)/time(n) and time(10 MB)/time(1 MB), and the
// machine's load.
//
// Each round holds a view of every size, and each step runs on the sizes one right after the
// other (in turn from the smallest and from the largest first), so the sizes of a step see the
// same machine: on a busy machine the load changes from second to second, and timing every size
// in a block of its own (all 1 MB runs, then all 10 MB runs) compared the sizes under different
// loads. "_paired_ratio_10MB_1MB" is the median over the rounds of each round's own ratio.
//
// With --hog [N] (or VELTO_BENCH_HOG=1) every core is kept busy by spinning processes meanwhile.
//
// To profile one command alone:
// VELTO_PERF_COMMAND=indent VELTO_PERF_CONTROL=ctl.fifo perf record -D -1
// --control fifo:ctl.fifo,ack.fifo editor_bench 10MB (both fifos made with mkfifo first).
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include "platform/HeapPages.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "../common/BenchSupport.h"
#include "../common/CpuHog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace primitives = velto::editor::EditingPrimitives;

namespace {

// One edit at every line start, from the last line up, in one edit block: Qt's own cost of the
// per-line edits the whole-text commands make.
void editEveryLineStart(QTextDocument &document, const std::function<void(QTextCursor &, int)> &edit)
{
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (QTextBlock block = document.lastBlock(); block.isValid(); block = block.previous())
        edit(cursor, block.position());
    cursor.endEditBlock();
}

// A numbered list of about `bytes` characters whose items all carry the number 1.
QString numberedList(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 64);
    const QString body = QStringLiteral(" item with some words to make a typical line of text\n");
    while (text.size() < bytes)
        text += QStringLiteral("1.") + body;
    text.chop(1);
    return text;
}

// The main thread's CPU time beside the wall time: on a busy machine the wall time also holds
// the time other processes had the CPU.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double lastCpuMs = 0;

// For profiling one command: with VELTO_PERF_COMMAND naming a figure ("indent") and
// VELTO_PERF_CONTROL a `perf record --control fifo:...` control file, the profiler is enabled
// only while that command runs.
std::string profiledCommand()
{
    const char *name = std::getenv("VELTO_PERF_COMMAND");
    return name ? name : "";
}

void perfControl(const char *message)
{
    static FILE *control = [] {
        const char *path = std::getenv("VELTO_PERF_CONTROL");
        return path ? std::fopen(path, "w") : nullptr;
    }();
    if (!control)
        return;
    std::fputs(message, control);
    std::fflush(control);
}

double timeMs(const std::function<void()> &work, const std::string &name = std::string())
{
    const bool profiled = !name.empty() && name == profiledCommand();
    if (profiled)
        perfControl("enable\n");
    struct Disable {
        bool on;
        ~Disable()
        {
            if (on)
                perfControl("disable\n");
        }
    } disable{profiled};
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = threadCpuNs();
    work();
    lastCpuMs = double(threadCpuNs() - cpu) / 1e6;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

namespace {

// One size of text: its views and documents for the current round.
struct Sized {
    std::string label;
    qsizetype bytes = 0;
    std::unique_ptr<QMREditorTextView> view;
    std::unique_ptr<QMREditorTextView> fresh;
    std::unique_ptr<QTextDocument> document;
    QString replacement;
    qsizetype top = 0;
    qsizetype below = 0;
    qsizetype anchor = 0;
    qreal viewTop = 0;
};

// A step of a round: `prepare` (not timed) then `work` (timed), on one size.
struct Step {
    const char *name;
    std::function<void(Sized &)> prepare;
    std::function<void(Sized &)> work;
};

qreal sink = 0;

std::vector<Step> steps(MyPreferences &preferences)
{
    const auto none = [](Sized &) {};
    return {
        {"renumber", [](Sized &s) { primitives::setSelectedRange(*s.view, {0, 0}); },
         [](Sized &s) { s.view->processOrderListItem(); }},
        // The same walk once every number is right: reading and classifying the lines only.
        {"renumber_unchanged", none, [](Sized &s) { s.view->processOrderListItem(); }},
        {"indent", [](Sized &s) { s.view->selectAll(); }, [](Sized &s) { s.view->indent(); }},
        {"outdent", [](Sized &s) { s.view->selectAll(); }, [](Sized &s) { s.view->unindent(); }},
        {"header",
         [](Sized &s) { primitives::setSelectedRange(*s.view, {primitives::text(*s.view).size() / 2 + 3, 0}); },
         [](Sized &s) { s.view->convertToHeader(2); }},
        // Scroll synchronisation with the screen mid-document: the tops of the lines the
        // preview is placed by (the top line, a line a few further down, the first line for the
        // at-the-top check), in viewport coordinates.
        {"scroll_sync_positions",
         [](Sized &s) {
             QMREditorTextView &view = *s.view;
             view.show();
             view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
             QApplication::processEvents();
             s.top = view.cursorForPosition(QPoint(0, 0)).position();
             s.below = view.cursorForPosition(QPoint(0, view.viewport()->height() / 2)).position();
         },
         [](Sized &s) {
             sink += s.view->lineTopInViewport(s.top) + s.view->lineTopInViewport(s.below) + s.view->lineTopInViewport(0);
         }},
        // For reference, the walk over every block above the screen that placing them from the
        // document's start takes.
        {"scroll_sync_walk_from_start", none,
         [](Sized &s) {
             QAbstractTextDocumentLayout *layout = s.view->document()->documentLayout();
             const int last = s.view->document()->findBlock(int(s.top)).blockNumber();
             QTextBlock block = s.view->document()->firstBlock();
             for (int n = 0; n < last && block.isValid(); ++n, block = block.next())
                 sink += layout->blockBoundingRect(block).height();
         }},
        // Saving and restoring the view's position (a distance from the text's start) with the
        // screen mid-document: a fresh view, whose blocks above the screen were never laid out,
        // as after opening.
        {"view_top_save",
         [&preferences](Sized &s) {
             s.view.reset();
             s.fresh = std::make_unique<QMREditorTextView>(preferences);
             QMREditorTextView &fresh = *s.fresh;
             fresh.resize(800, 600);
             fresh.setPlainText(numberedList(s.bytes));
             fresh.show();
             fresh.verticalScrollBar()->setValue(fresh.verticalScrollBar()->maximum() / 2);
             QApplication::processEvents();
             s.anchor = fresh.cursorForPosition(QPoint(0, 0)).position();
         },
         [](Sized &s) { s.viewTop = s.fresh->visibleTopFromStart(); }},
        {"view_top_restore", none, [](Sized &s) { sink += s.fresh->scrollValueForTopFromStart(s.viewTop, s.anchor); }},
        // For reference, what the text document alone takes for the same kind of work: one
        // insertion at every line start, in one edit block, on a document without a view.
        {"document_line_inserts",
         [](Sized &s) {
             s.fresh.reset();
             s.document = std::make_unique<QTextDocument>();
             s.document->setPlainText(numberedList(s.bytes));
         },
         [](Sized &s) {
             editEveryLineStart(*s.document, [](QTextCursor &cursor, int start) {
                 cursor.setPosition(start);
                 cursor.insertText(QStringLiteral("    "));
             });
         }},
        // And the same for removals, as outdenting makes them: the four characters just put at
        // every line start taken out again.
        {"document_line_removals", none,
         [](Sized &s) {
             editEveryLineStart(*s.document, [](QTextCursor &cursor, int start) {
                 cursor.setPosition(start);
                 cursor.setPosition(start + 4, QTextCursor::KeepAnchor);
                 cursor.removeSelectedText();
             });
         }},
        // And the same insertions as one replacement of the whole text by its indented copy (one
        // removal, one insertion, in one edit block): the document takes every line out and puts
        // every line in again, which costs more than the per-line edits above.
        {"document_span_replace",
         [](Sized &s) {
             s.replacement = s.document->toRawText();
             s.replacement.replace(QChar::ParagraphSeparator, u'\n');
             s.replacement.replace(u'\n', QStringLiteral("\n    "));
             s.replacement.prepend(QStringLiteral("    "));
         },
         [](Sized &s) {
             QTextCursor cursor(s.document.get());
             cursor.beginEditBlock();
             cursor.select(QTextCursor::Document);
             cursor.insertText(s.replacement);
             cursor.endEditBlock();
         }},
    };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // The heap as the application sets it up (see main()): the main thread's steps include what
    // the allocator does for them.
    velto::platform::restartWithHugePageHeap(argv);
    velto::platform::keepFreedHeapForReuse();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    auto store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter center;
    MyPreferences preferences(*store, QStringLiteral("1.0"), center);
    std::optional<bench::CpuHog> hog;
    bench::startHog(hog, bench::CpuHog::requested(argc, argv));
    bench::reportLoad();

    constexpr int kRounds = 7;
    // Sizes named on the command line ("1MB", "2MB", "10MB") run alone, for profiling.
    QStringList args;
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg.endsWith(QLatin1String("MB")))
            args.append(arg);
    }
    std::vector<Sized> sizes;
    for (const auto &[label, bytes] : std::vector<std::pair<const char *, qsizetype>>{
             {"1MB", qsizetype(1) << 20}, {"2MB", qsizetype(2) << 20}, {"10MB", qsizetype(10) << 20}}) {
        if (args.isEmpty() || args.contains(QString::fromLatin1(label))) {
            sizes.emplace_back();
            sizes.back().label = label;
            sizes.back().bytes = bytes;
        }
    }
    const std::vector<Step> plan = steps(preferences);
    // runs[label][name]: one sample per round.
    std::map<std::string, std::map<std::string, std::vector<double>>> runs;
    for (int round = 0; round < kRounds; ++round) {
        for (Sized &s : sizes) {
            s.view = std::make_unique<QMREditorTextView>(preferences);
            s.view->resize(800, 600);
            s.view->setPlainText(numberedList(s.bytes));
        }
        for (const Step &step : plan) {
            for (size_t i = 0; i < sizes.size(); ++i) {
                Sized &s = sizes[round % 2 == 0 ? i : sizes.size() - 1 - i];
                step.prepare(s);
                runs[s.label][step.name].push_back(timeMs([&] { step.work(s); }, step.name));
                runs[s.label][std::string(step.name) + "_cpu"].push_back(lastCpuMs);
            }
        }
        for (Sized &s : sizes) {
            s.view.reset();
            s.fresh.reset();
            s.document.reset();
            s.replacement = QString();
        }
    }
    if (sink == -1)
        std::puts("");

    // Wall times by their median; CPU times by their least, the run least disturbed by the rest
    // of a busy machine (cache and memory bandwidth shared with other processes).
    std::map<std::string, std::map<std::string, double>> figures;
    for (auto &[label, byName] : runs) {
        for (auto &[name, values] : byName) {
            const bool cpu = name.size() > 4 && name.compare(name.size() - 4, 4, "_cpu") == 0;
            figures[name][label] = cpu ? *std::min_element(values.begin(), values.end()) : median(values);
        }
    }
    for (const Sized &s : sizes) {
        for (const char *name : {"renumber", "renumber_cpu", "renumber_unchanged", "renumber_unchanged_cpu", "indent",
                                 "indent_cpu", "outdent", "outdent_cpu", "header", "document_line_inserts",
                                 "document_line_inserts_cpu", "document_line_removals", "document_line_removals_cpu",
                                 "document_span_replace", "document_span_replace_cpu",
                                 "scroll_sync_positions", "scroll_sync_positions_cpu",
                                 "scroll_sync_walk_from_start", "scroll_sync_walk_from_start_cpu", "view_top_save",
                                 "view_top_save_cpu", "view_top_restore", "view_top_restore_cpu"})
            bench::report((std::string(name) + "_" + s.label).c_str(), figures[name][s.label], "ms");
    }
    if (runs.size() == 3) {
        for (const char *name : {"renumber", "renumber_cpu", "renumber_unchanged", "renumber_unchanged_cpu", "indent",
                                 "indent_cpu", "outdent", "outdent_cpu", "document_line_inserts",
                                 "document_line_inserts_cpu", "document_line_removals", "document_line_removals_cpu",
                                 "scroll_sync_positions", "scroll_sync_positions_cpu", "view_top_save_cpu",
                                 "view_top_restore_cpu"}) {
            auto &byLabel = figures[name];
            bench::report((std::string(name) + "_ratio_2MB_1MB").c_str(), byLabel["2MB"] / byLabel["1MB"], "x");
            bench::report((std::string(name) + "_ratio_10MB_1MB").c_str(), byLabel["10MB"] / byLabel["1MB"], "x");
        }
        // Each round's 10 MB time over its 1 MB time, the two taken moments apart.
        for (const char *name : {"renumber", "renumber_cpu", "indent", "indent_cpu", "outdent", "outdent_cpu",
                                 "document_line_inserts", "document_line_inserts_cpu", "document_line_removals",
                                 "document_line_removals_cpu", "document_span_replace", "document_span_replace_cpu"}) {
            const std::vector<double> &small = runs["1MB"][name];
            const std::vector<double> &large = runs["10MB"][name];
            std::vector<double> ratios;
            for (size_t i = 0; i < small.size() && i < large.size(); ++i)
                ratios.push_back(large[i] / small[i]);
            bench::report((std::string(name) + "_paired_ratio_10MB_1MB").c_str(), median(ratios), "x");
        }
    }
    bench::reportLoad();
    return 0;
}
