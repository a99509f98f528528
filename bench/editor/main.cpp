// Prints how long the editor text view's whole-text commands take on large texts (a numbered list
// of 1, 2 and 10 MB): renumbering it, indenting and outdenting every line, a heading on one line,
// the line positions scroll synchronisation takes with the screen mid-document, and saving and
// restoring the view's position there; of five runs the median wall time and the least
// main-thread CPU time ("_cpu"), then time(2n)/time(n) and time(10 MB)/time(1 MB), and the
// machine's load. To profile one command alone:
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

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace primitives = velto::editor::EditingPrimitives;

namespace {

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
    bench::reportLoad();

    // Five runs per size on a fresh view each.
    constexpr int kRuns = 5;
    const std::vector<std::pair<const char *, qsizetype>> sizes = {
        {"1MB", qsizetype(1) << 20}, {"2MB", qsizetype(2) << 20}, {"10MB", qsizetype(10) << 20}};
    std::map<std::string, std::map<std::string, double>> medians;
    // Sizes named on the command line ("1MB", "2MB", "10MB") run alone, for profiling.
    const QStringList args = app.arguments().mid(1);
    for (const auto &[label, bytes] : sizes) {
        if (!args.isEmpty() && !args.contains(QString::fromLatin1(label)))
            continue;
        std::map<std::string, std::vector<double>> runs;
        for (int run = 0; run < kRuns; ++run) {
            QMREditorTextView view(preferences);
            view.resize(800, 600);
            view.setPlainText(numberedList(bytes));

            primitives::setSelectedRange(view, {0, 0});
            runs["renumber"].push_back(timeMs([&] { view.processOrderListItem(); }, "renumber"));
            runs["renumber_cpu"].push_back(lastCpuMs);
            // The same walk once every number is right: reading and classifying the lines only.
            runs["renumber_unchanged"].push_back(timeMs([&] { view.processOrderListItem(); }, "renumber_unchanged"));
            runs["renumber_unchanged_cpu"].push_back(lastCpuMs);

            view.selectAll();
            runs["indent"].push_back(timeMs([&] { view.indent(); }, "indent"));
            runs["indent_cpu"].push_back(lastCpuMs);
            view.selectAll();
            runs["outdent"].push_back(timeMs([&] { view.unindent(); }, "outdent"));
            runs["outdent_cpu"].push_back(lastCpuMs);

            primitives::setSelectedRange(view, {primitives::text(view).size() / 2 + 3, 0});
            runs["header"].push_back(timeMs([&] { view.convertToHeader(2); }));
            runs["header_cpu"].push_back(lastCpuMs);

            // Scroll synchronisation with the screen mid-document: the tops of the lines the
            // preview is placed by (the top line, a line a few further down, the first line for
            // the at-the-top check), in viewport coordinates. For reference, the walk over every
            // block above the screen that placing them from the document's start takes.
            view.show();
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
            QApplication::processEvents();
            const qsizetype top = view.cursorForPosition(QPoint(0, 0)).position();
            const qsizetype below = view.cursorForPosition(QPoint(0, view.viewport()->height() / 2)).position();
            qreal sink = 0;
            runs["scroll_sync_positions"].push_back(timeMs([&] {
                sink += view.lineTopInViewport(top) + view.lineTopInViewport(below) + view.lineTopInViewport(0);
            }, "scroll_sync_positions"));
            runs["scroll_sync_positions_cpu"].push_back(lastCpuMs);
            runs["scroll_sync_walk_from_start"].push_back(timeMs([&] {
                QAbstractTextDocumentLayout *layout = view.document()->documentLayout();
                const int last = view.document()->findBlock(int(top)).blockNumber();
                QTextBlock block = view.document()->firstBlock();
                for (int n = 0; n < last && block.isValid(); ++n, block = block.next())
                    sink += layout->blockBoundingRect(block).height();
            }, "scroll_sync_walk_from_start"));
            runs["scroll_sync_walk_from_start_cpu"].push_back(lastCpuMs);
            // Saving and restoring the view's position (a distance from the text's start) with
            // the screen mid-document: a fresh view, whose blocks above the screen were never laid
            // out, as after opening.
            {
                QMREditorTextView fresh(preferences);
                fresh.resize(800, 600);
                fresh.setPlainText(numberedList(bytes));
                fresh.show();
                fresh.verticalScrollBar()->setValue(fresh.verticalScrollBar()->maximum() / 2);
                QApplication::processEvents();
                const qsizetype anchor = fresh.cursorForPosition(QPoint(0, 0)).position();
                qreal top = 0;
                runs["view_top_save"].push_back(timeMs([&] { top = fresh.visibleTopFromStart(); }, "view_top_save"));
                runs["view_top_save_cpu"].push_back(lastCpuMs);
                runs["view_top_restore"].push_back(timeMs([&] {
                    sink += fresh.scrollValueForTopFromStart(top, anchor);
                }, "view_top_restore"));
                runs["view_top_restore_cpu"].push_back(lastCpuMs);
            }
            if (sink == -1)
                std::puts("");

            // For reference, what the text document alone takes for the same kind of work: one
            // insertion at every line start, in one edit block, on a document without a view.
            QTextDocument document;
            document.setPlainText(numberedList(bytes));
            runs["document_line_inserts"].push_back(timeMs([&] {
                QTextCursor cursor(&document);
                cursor.beginEditBlock();
                for (QTextBlock block = document.lastBlock(); block.isValid(); block = block.previous()) {
                    cursor.setPosition(block.position());
                    cursor.insertText(QStringLiteral("    "));
                }
                cursor.endEditBlock();
            }, "document_line_inserts"));
            runs["document_line_inserts_cpu"].push_back(lastCpuMs);
        }
        // Wall times by their median; CPU times by their least, the run least disturbed by the
        // rest of a busy machine (cache and memory bandwidth shared with other processes).
        for (auto &[name, values] : runs) {
            std::sort(values.begin(), values.end());
            const bool cpu = name.size() > 4 && name.compare(name.size() - 4, 4, "_cpu") == 0;
            medians[name][label] = cpu ? values.front() : values[values.size() / 2];
        }
        for (const char *name : {"renumber", "renumber_cpu", "renumber_unchanged", "renumber_unchanged_cpu", "indent",
                                 "indent_cpu", "outdent", "outdent_cpu", "header", "document_line_inserts",
                                 "document_line_inserts_cpu", "scroll_sync_positions", "scroll_sync_positions_cpu",
                                 "scroll_sync_walk_from_start", "scroll_sync_walk_from_start_cpu", "view_top_save",
                                 "view_top_save_cpu", "view_top_restore", "view_top_restore_cpu"})
            bench::report((std::string(name) + "_" + label).c_str(), medians[name][label], "ms");
    }
    for (const char *name : {"renumber", "renumber_cpu", "renumber_unchanged", "renumber_unchanged_cpu", "indent",
                             "indent_cpu", "outdent", "outdent_cpu", "document_line_inserts",
                             "document_line_inserts_cpu", "scroll_sync_positions", "scroll_sync_positions_cpu",
                             "view_top_save_cpu", "view_top_restore_cpu"}) {
        auto &byLabel = medians[name];
        if (byLabel.size() < sizes.size())
            break;
        bench::report((std::string(name) + "_ratio_2MB_1MB").c_str(), byLabel["2MB"] / byLabel["1MB"], "x");
        bench::report((std::string(name) + "_ratio_10MB_1MB").c_str(), byLabel["10MB"] / byLabel["1MB"], "x");
    }
    bench::reportLoad();
    return 0;
}
