#include "highlight/QMRMarkdownHighlighter.h"

#include "foundation/document/QMRZNDocumentBaseInfo.h"
#include "foundation/helpers/StringHelpers.h"
#include "highlight/collect/HighlightParseTree.h"
#include "highlight/collect/MarkNodeCollector.h"
#include "highlight/paint/HighlightBlockData.h"
#include "highlight/paint/HighlightRangeList.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessPriority.h"
#include "platform/SerialQueue.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <set>
#include <utility>

using velto::highlight::HighlightClickable;
using velto::highlight::HighlightLinkValue;
using velto::highlight::HighlightPaintPlan;
using velto::highlight::HighlightPainter;
using velto::highlight::HighlightPaintStyle;
using velto::highlight::HighlightParseTree;
using velto::highlight::HighlightWindow;
using velto::highlight::MarkNodeCollector;
using velto::platform::Dispatch;
using velto::platform::TextRange;

namespace velto::highlight {

// What the worker owns: the text mirror with the engine's tree, the code rules and the compiled
// patterns; and what it shares with the main thread: the newest seed and the two range lists.
struct HighlightWorkerState
{
    std::atomic<quint64> seedCounter{0};
    std::atomic<quint64> latestSeed{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> isEnableDollerMath{false};
    HighlightRangeList pending;
    HighlightRangeList codeRanges;

    // Worker only.
    HighlightParseTree tree;
    // While a long text is handed over in slices: the prefix of the document's text sent so far
    // (raw characters), with the edits made to that prefix meanwhile.
    QString handedOver;
    // Pieces of the hand-over sent and not yet appended to handedOver (shared).
    std::atomic<int> piecesInFlight{0};
    QMRFencedCodeBlockHighlighterRegexp rules;
    HighlightPainter painter{&rules};

    // Collects the records of the tree over the range and plans their painting; null when
    // cancelled.
    std::shared_ptr<HighlightPaintPlan> collectAndPlan(TextRange range,
                                                       const std::shared_ptr<const HighlightPaintStyle> &style,
                                                       qint64 imageDisplayType,
                                                       const std::function<bool()> &cancelled,
                                                       bool makeBlockData = false)
    {
        MarkNodeCollector::Options options;
        options.isEnableDollerMath = isEnableDollerMath;
        options.cancelled = cancelled;
        HighlightPainter::Input input;
        // The records go to the painter as the collection makes them: a whole text's (about
        // 250 MB at 10 MB) are never held at once.
        input.collect = [&](const HighlightPainter::Input::Consumer &consume) {
            options.deliver = [&](QMRMarkNodeDataList &&records) { consume(records); };
            const auto rest = MarkNodeCollector::collect(tree, range, options);
            if (!rest)
                return false;
            consume(*rest);
            return true;
        };
        input.tree = &tree;
        input.range = range;
        input.style = style;
        input.imageDisplayType = imageDisplayType;
        input.cancelled = cancelled;
        input.makeBlockData = makeBlockData;
        auto plan = painter.plan(input);
        if (!plan)
            return nullptr;
        return std::make_shared<HighlightPaintPlan>(std::move(*plan));
    }
};

} // namespace velto::highlight

using velto::highlight::HighlightWorkerState;

namespace {

// The longest a slice of a large painting may take before the event loop runs again.
constexpr qint64 kSliceBudgetNs = 4'000'000;
// The most blocks a slice marks changed at once (see applySlice).
constexpr int kLongestDirtyRun = 1024;
// How long the slice that paints the shown blocks goes on after them (a small painting ends in it).
constexpr qint64 kAfterShownBudgetNs = 1'000'000;
constexpr double kImageWidthCap = 360.0;
// Blocks within this many screen heights above and below the screen get their formats on their
// layouts (so scrolling a few screens shows them painted, and what measures blocks near the screen
// sees them as drawn); those further away keep them in their block data.
constexpr int kNearScreens = 4;
// Up to this many characters the worker gets the text at once; a longer one is copied out of the
// document in slices (about 10 ms per million characters in all), from the next turn of the
// event loop on, so the view paints it first.
constexpr int kDeferredHandOverLength = 1 << 17;
// Characters copied in one go while handing a long text over; a slice copies these until its
// time is up.
constexpr int kHandOverChunk = 1 << 14;
// The most characters of a hand-over sent to the worker in one piece: the pieces come from the
// main thread's heap and are let go once appended on the worker, so the main thread reuses the
// same memory instead of writing a copy of the whole text into fresh pages (a first touch of a
// fresh huge page can take over 10 ms).
constexpr int kHandOverPiece = 1 << 18;
// While this many pieces wait for the worker, a slice of the hand-over copies nothing more: the
// worker appends them into its own fresh memory, which can be slower than the copying here, and
// pieces piling up would grow the main thread's heap into fresh pages instead of reusing its
// memory. The slice looks again after kHandOverWaitMs.
constexpr int kMostPiecesInFlight = 2;
constexpr int kHandOverWaitMs = 1;

// The document's text as the engine sees it: blocks joined by "\n", every other character kept.
QString engineText(QString rawText)
{
    rawText.replace(QChar::ParagraphSeparator, u'\n');
    return rawText;
}

QString documentText(const QTextDocument *document)
{
    return engineText(document->toRawText());
}

QString textOfRange(QTextDocument *document, int position, int length)
{
    if (length <= 0)
        return {};
    QTextCursor cursor(document);
    const int end = std::min(position + length, document->characterCount() - 1);
    cursor.setPosition(std::min(position, end));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// The formats of a block with everything inside [from, to) removed.
QList<QTextLayout::FormatRange> withoutRange(const QList<QTextLayout::FormatRange> &formats, int from, int to)
{
    QList<QTextLayout::FormatRange> result;
    result.reserve(formats.size());
    for (const auto &range : formats) {
        const int start = range.start;
        const int end = range.start + range.length;
        if (end <= from || start >= to) {
            result.append(range);
            continue;
        }
        if (start < from)
            result.append({start, from - start, range.format});
        if (end > to)
            result.append({to, end - to, range.format});
    }
    return result;
}

// The formats as the layout resolves them (each character takes the formats over it merged in
// list order), as runs that do not overlap, adjacent runs of one format joined. Painting a part
// of a block keeps the rest of its list and lays the formats of records reaching out of the part
// over it: without this the list of a block at the edge of the painted range would grow with
// every pass, and change (and be laid out again) though it shows the same.
QList<QTextLayout::FormatRange> resolvedRuns(const QList<QTextLayout::FormatRange> &formats)
{
    // A sweep over the run boundaries with the ranges over the current run, in list order.
    std::vector<int> byStart;
    std::vector<int> bounds;
    for (int i = 0; i < int(formats.size()); ++i) {
        if (formats[i].length <= 0)
            continue;
        byStart.push_back(i);
        bounds.push_back(formats[i].start);
        bounds.push_back(formats[i].start + formats[i].length);
    }
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](int a, int b) { return formats[a].start < formats[b].start; });
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    QList<QTextLayout::FormatRange> runs;
    std::vector<int> active;
    size_t nextStart = 0;
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        const int from = bounds[k];
        const int to = bounds[k + 1];
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](int i) { return formats[i].start + formats[i].length <= from; }),
                     active.end());
        for (; nextStart < byStart.size() && formats[byStart[nextStart]].start <= from; ++nextStart)
            active.insert(std::upper_bound(active.begin(), active.end(), byStart[nextStart]), byStart[nextStart]);
        if (active.empty())
            continue;
        QTextCharFormat merged;
        for (int i : active)
            merged.merge(formats[i].format);
        if (!runs.isEmpty() && runs.last().start + runs.last().length == from && runs.last().format == merged)
            runs.last().length += to - from;
        else
            runs.append({from, to - from, merged});
    }
    return runs;
}

HighlightBlockData *blockDataOf(QTextBlock &block)
{
    auto *data = dynamic_cast<HighlightBlockData *>(block.userData());
    if (!data) {
        data = new HighlightBlockData;
        block.setUserData(data);
    }
    return data;
}

} // namespace

struct QMRMarkdownHighlighter::PaintJob
{
    std::shared_ptr<HighlightPaintPlan> plan;
    // Blocks are painted visible ones first: plan->blocks[visibleFrom, visibleTo), then those
    // before, then those after. `next` counts the blocks painted.
    size_t visibleFrom = 0;
    size_t visibleTo = 0;
    size_t next = 0;
    size_t count() const { return plan->blocks.size(); }
    size_t visibleCount() const { return visibleTo - visibleFrom; }
    // The index into plan->blocks of the k-th block to paint.
    size_t indexAt(size_t k) const
    {
        if (k < visibleCount())
            return visibleFrom + k;
        k -= visibleCount();
        return k < visibleFrom ? k : k + visibleCount();
    }
    std::function<void()> completion;
    // What the painting replaced, let go off the main thread once the painting is done.
    std::shared_ptr<void> replaced;
};

namespace {

// A whole-text plan holds a format list per block and what it replaced: let them go off the
// main thread.
template<typename Job>
void releaseJob(std::unique_ptr<Job> job)
{
    if (job && (job->plan || job->replaced))
        Dispatch::globalAsync([plan = std::move(job->plan), replaced = std::move(job->replaced)] {});
}

} // namespace


QMRMarkdownHighlighter::QMRMarkdownHighlighter(const std::shared_ptr<QMRZNDocumentBaseInfo> &doc,
                                               QPlainTextEdit *textView, const QString &themeName,
                                               qint64 displayType, QObject *parent)
    : QObject(parent),
      m_textStorage(textView ? textView->document() : nullptr),
      m_textView(textView),
      m_doc(doc),
      m_imageDisplayType(displayType),
      m_worker(std::make_shared<HighlightWorkerState>()),
      m_queue(std::make_unique<velto::platform::SerialQueue>(QStringLiteral("velto.highlight")))
{
    // The worker parses in the background: where it and the main thread wait for the same core,
    // the main thread goes first.
    m_queue->async([] { velto::platform::runThisThreadInBackground(); });
    m_sliceTimer = new QTimer(this);
    m_sliceTimer->setObjectName(QStringLiteral("highlightPaintSlice"));
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, [this] { applySlice(m_sliceGeneration); });
    m_styleThemeName = themeName;
    style().readStyleDataWithName(themeName);
    m_paintStyle = HighlightPaintStyle::fromStyle(style());
    m_handOverTimer = new QTimer(this);
    m_handOverTimer->setObjectName(QStringLiteral("highlightHandOverSlice"));
    m_handOverTimer->setSingleShot(true);
    m_handOverTimer->setInterval(0);
    connect(m_handOverTimer, &QTimer::timeout, this, &QMRMarkdownHighlighter::handOverSlice);
    if (m_textStorage) {
        m_blockCount = m_textStorage->blockCount();
        m_textHandOverPending = true;
        // A long text is copied for the worker in slices from the next turn of the event loop
        // on, after the view has painted it first: that painting shows the text without formats
        // either way, as the worker's first pass over such a text ends long after it. What needs
        // the worker's text meanwhile waits for it (m_awaitingText).
        if (m_textStorage->characterCount() >= kDeferredHandOverLength) {
            m_handOverTimer->start();
        } else {
            handOverText();
        }
        connect(m_textStorage, &QTextDocument::contentsChange, this,
                &QMRMarkdownHighlighter::textStorageContentsChange);
        connect(m_textStorage, &QTextDocument::contentsChanged, this, [this] { m_inTextChange = false; });
    }
    if (m_textView) {
        // Blocks coming near the view get their formats before the view draws them: when it
        // scrolls (the view has moved its lines by then, the painting follows), when it resizes,
        // and at the latest when it paints.
        connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            if (!m_inTextChange) {
                realizeNearBlocks();
                return;
            }
            // Moved by the layout during a change of the text: formats set now would start a
            // layout pass inside that one.
            QTimer::singleShot(0, this, [this] {
                if (!m_inTextChange)
                    realizeNearBlocks();
            });
        });
        m_textView->viewport()->installEventFilter(this);
    }
}

bool QMRMarkdownHighlighter::eventFilter(QObject *watched, QEvent *event)
{
    if (m_textView && watched == m_textView->viewport()
        && (event->type() == QEvent::Paint || event->type() == QEvent::Resize)) {
        // No change of the text is under way while the view paints or resizes.
        m_inTextChange = false;
        realizeNearBlocks();
    }
    return QObject::eventFilter(watched, event);
}

bool QMRMarkdownHighlighter::copyForHandOver(qint64 budgetNs)
{
    QElapsedTimer timer;
    timer.start();
    const qsizetype total = m_textStorage->characterCount() - 1;
    QString piece;
    const auto send = [&] {
        if (piece.isEmpty())
            return;
        // The worker keeps the text; its buffer is sized for the whole at the first piece.
        ++m_worker->piecesInFlight;
        m_queue->async([worker = m_worker, piece = std::exchange(piece, QString()), total]() mutable {
            if (worker->handedOver.isEmpty())
                worker->handedOver.reserve(total);
            worker->handedOver += piece;
            // Let go before the main thread hears of it, so its next piece can reuse the memory.
            piece = QString();
            --worker->piecesInFlight;
        });
    };
    bool whole = true;
    while (m_handedOver < total) {
        if (budgetNs >= 0
            && (timer.nsecsElapsed() > budgetNs || m_worker->piecesInFlight.load() >= kMostPiecesInFlight)) {
            whole = false;
            break;
        }
        // Raw characters: block separators stay U+2029 here and become line ends on the worker.
        const int from = int(m_handedOver);
        const int to = int(std::min<qsizetype>(total, from + kHandOverChunk));
        QTextCursor cursor(m_textStorage);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        // Sized once: a piece growing step by step would take new memory at every step.
        if (piece.isEmpty())
            piece.reserve(kHandOverPiece + kHandOverChunk);
        piece += cursor.selectedText();
        m_handedOver = to;
        if (piece.size() >= kHandOverPiece)
            send();
    }
    send();
    return whole;
}

void QMRMarkdownHighlighter::handOverSlice()
{
    if (!m_textHandOverPending)
        return;
    if (!copyForHandOver(kSliceBudgetNs)) {
        // Waiting for the worker: look again a little later rather than at once, so the main
        // thread does not spin beside it.
        m_handOverTimer->start(m_worker->piecesInFlight.load() >= kMostPiecesInFlight ? kHandOverWaitMs : 0);
        return;
    }
    handOverText();
}

void QMRMarkdownHighlighter::handOverText()
{
    if (!m_textHandOverPending)
        return;
    copyForHandOver(-1);
    m_handOverTimer->stop();
    m_textHandOverPending = false;
    m_handedOver = 0;
    auto worker = m_worker;
    // Block separators become line ends on the worker, off the main thread.
    m_queue->async([worker] {
        QString raw = std::exchange(worker->handedOver, QString());
        // Edits made while the text was handed over can have grown its buffer to half as much
        // again (it is the worker's text from now on).
        if (raw.capacity() > raw.size() + raw.size() / 8)
            raw.squeeze();
        worker->tree.setText(engineText(std::move(raw)));
    });
    for (auto &work : std::exchange(m_awaitingText, {}))
        work();
}

QMRMarkdownHighlighter::~QMRMarkdownHighlighter()
{
    m_worker->stopping = true;
    m_queue.reset();
}

// ---- Edits ----

void QMRMarkdownHighlighter::textStorageContentsChange(int position, int removed, int added)
{
    if (m_isPainting)
        return;
    m_inTextChange = true;
    // The text read going in piece by piece at the end (the first piece is shown at once): the
    // text a plan was made for stays as it was, so the plan may still paint it and the first
    // screens get their formats while the rest goes in. Once the text is whole, the document's
    // editor has it painted whole again, for what later text changes (reference definitions).
    const auto doc = m_doc.lock();
    const bool filledAtEnd = removed == 0 && doc && doc->isTextFilling()
                             && position + added == m_textStorage->characterCount() - 1;
    ++m_revision;
    if (!filledAtEnd)
        m_lastEditRevision = m_revision;
    const QString addedText = textOfRange(m_textStorage, position, added);
    m_oldEditedRange = {position, addedText.size()};
    shiftEditedBlockFormats(position, removed, int(addedText.size()));
    m_links.shift(position, removed, addedText.size());
    m_tables.shift(position, removed, addedText.size());
    m_clickables.shift(position, removed, addedText.size());
    m_blockCount = m_textStorage->blockCount();

    if (m_textHandOverPending) {
        // The worker has part of the text yet: it gets the whole of it, this change included.
        // A change inside the part sent is made there too, in order with the pieces (a change
        // reaching past it cuts it back to the change's start, copied again from there).
        if (position < m_handedOver) {
            m_handedOver = position + removed <= m_handedOver ? m_handedOver - removed + addedText.size() : position;
            m_queue->async([worker = m_worker, position, removed, addedText] {
                HighlightParseTree::followEditInPrefix(worker->handedOver, position, removed, addedText);
            });
        }
        return;
    }
    auto worker = m_worker;
    const qsizetype expected = m_textStorage->characterCount() - 1;
    m_queue->async([worker, position, removed, addedText, expected] {
        worker->tree.applyEdit(position, removed, addedText);
        if (worker->tree.length() != expected)
            worker->tree.setText(QString()); // out of step: resynchronised by the main thread below
    });
    resyncWorkerText();
}

void QMRMarkdownHighlighter::resyncWorkerText()
{
    // After the queued edit the worker checks the length; a mismatch cleared its text, so the
    // main thread sends the document's text (rare: only when counts did not add up).
    auto worker = m_worker;
    QPointer<QMRMarkdownHighlighter> self(this);
    m_queue->async([worker, self] {
        if (worker->tree.length() != 0 || worker->tree.lineCount() != 1)
            return;
        Dispatch::mainAsync([self] {
            if (!self || !self->m_textStorage || self->m_textStorage->isEmpty())
                return;
            const QString text = documentText(self->m_textStorage);
            auto w = self->m_worker;
            self->m_queue->async([w, text] {
                if (w->tree.length() == 0)
                    w->tree.setText(text);
            });
        });
    });
}

void QMRMarkdownHighlighter::shiftEditedBlockFormats(int position, int removed, int added)
{
    // Formats of the edited block follow the edit at once, so nothing jumps before the pass.
    if (m_textStorage->blockCount() != m_blockCount)
        return;
    QTextBlock block = m_textStorage->findBlock(position);
    // A block without data has never been given formats (and its layout is not made for nothing).
    auto *data = block.isValid() ? dynamic_cast<HighlightBlockData *>(block.userData()) : nullptr;
    if (!data)
        return;
    const int offset = position - block.position();
    const auto map = [&](int x) { return int(velto::highlight::positionAfterEdit(x, offset, removed, added)); };
    QList<QTextLayout::FormatRange> shifted;
    const QList<QTextLayout::FormatRange> formats = formatsOf(block);
    if (formats.isEmpty())
        return;
    for (const auto &range : formats) {
        const int start = map(range.start);
        const int end = map(range.start + range.length);
        if (end > start)
            shifted.append({start, end - start, range.format});
    }
    if (data->formatsOnLayout)
        block.layout()->setFormats(shifted);
    else
        data->pendingFormats = shifted;
}

QList<QTextLayout::FormatRange> QMRMarkdownHighlighter::formatsOf(const QTextBlock &block)
{
    const auto *data = block.isValid() ? dynamic_cast<const HighlightBlockData *>(block.userData()) : nullptr;
    if (!data)
        return {};
    if (!data->formatsOnLayout)
        return data->pendingFormats;
    return block.layout()->formats();
}

std::pair<int, int> QMRMarkdownHighlighter::nearBlockNumbers() const
{
    if (!m_textView || !m_textStorage)
        return {0, -1};
    // The view scrolls by lines: its top line's block is where the screen starts. Every shown
    // block takes a line at least, and no line is lower than half the theme font's.
    const QTextBlock top = m_textStorage->findBlockByLineNumber(m_textView->verticalScrollBar()->value());
    const int first = top.isValid() ? top.blockNumber() : 0;
    if (m_nearLineHeight <= 0)
        m_nearLineHeight = std::max(2.0, QFontMetricsF(m_paintStyle->defaultFont).lineSpacing() / 2);
    const double lineHeight = m_nearLineHeight;
    const int screen = int(std::ceil(m_textView->viewport()->height() / lineHeight)) + 1;
    const qint64 from = qint64(first) - qint64(kNearScreens) * screen;
    const qint64 to = qint64(first) + qint64(kNearScreens + 1) * screen;
    return {int(std::max<qint64>(0, from)), int(std::min<qint64>(m_textStorage->blockCount() - 1, to))};
}

void QMRMarkdownHighlighter::realizeNearBlocks()
{
    if (!m_textStorage || m_isPainting)
        return;
    const auto [first, last] = nearBlockNumbers();
    if (first > last)
        return;
    m_isPainting = true;
    // Setting a block's formats adds it to the document's change not yet reported: blocks set one
    // after another are reported as one run, where the view drops their lines to lay them out
    // again when it draws them (a run's other blocks are not touched).
    qsizetype dirtyFrom = -1;
    qsizetype dirtyTo = -1;
    const auto flushDirty = [&] {
        if (dirtyFrom >= 0)
            m_textStorage->markContentsDirty(int(dirtyFrom), int(dirtyTo - dirtyFrom));
        dirtyFrom = dirtyTo = -1;
    };
    QTextBlock block = m_textStorage->findBlockByNumber(first);
    for (int number = first; block.isValid() && number <= last; ++number, block = block.next()) {
        auto *data = dynamic_cast<HighlightBlockData *>(block.userData());
        if (!data || data->pendingFormats.isEmpty())
            continue;
        const qsizetype from = block.position();
        if (dirtyFrom >= 0 && from != dirtyTo)
            flushDirty();
        block.layout()->setFormats(std::exchange(data->pendingFormats, {}));
        data->formatsOnLayout = true;
        if (dirtyFrom < 0)
            dirtyFrom = from;
        dirtyTo = from + block.length();
    }
    dirtyTo = std::min<qsizetype>(dirtyTo, m_textStorage->characterCount());
    flushDirty();
    m_isPainting = false;
}

// ---- Passes ----

void QMRMarkdownHighlighter::highlightMarkdown()
{
    if (!m_textStorage)
        return;
    const quint64 seed = ++m_worker->seedCounter;
    m_worker->latestSeed = seed;
    m_highlightSeed = seed;
    schedulePass(seed, m_oldEditedRange);
}

void QMRMarkdownHighlighter::schedulePass(quint64 seed, TextRange edited)
{
    if (m_textHandOverPending) {
        m_awaitingText.push_back([this, seed, edited] { schedulePass(seed, edited); });
        return;
    }
    auto worker = m_worker;
    auto style = m_paintStyle;
    const qint64 displayType = m_imageDisplayType;
    const quint64 revision = m_revision;
    QPointer<QMRMarkdownHighlighter> self(this);
    m_queue->async([worker, style, displayType, revision, seed, edited, self] {
        const auto cancelled = [worker, seed] { return worker->stopping || worker->latestSeed != seed; };
        const qsizetype t = worker->tree.length();
        const HighlightWindow window = HighlightWindow::compute(t, edited.location, edited.length,
                                                                worker->pending.snapshot(),
                                                                worker->codeRanges.snapshot());
        worker->pending.append(window.editWindow);
        if (cancelled() || !worker->tree.refresh(cancelled))
            return;
        auto shared = worker->collectAndPlan(window.parseRange, style, displayType, cancelled);
        if (!shared)
            return;
        shared->seed = seed;
        shared->revision = revision;
        shared->editWindow = window.editWindow;
        Dispatch::mainAsync([self, shared] {
            if (self)
                self->receivePlan(shared, false, {});
        });
    });
}

void QMRMarkdownHighlighter::scheduleFullPass(std::function<void()> completion)
{
    if (m_textHandOverPending) {
        m_awaitingText.push_back([this, completion = std::move(completion)]() mutable {
            scheduleFullPass(std::move(completion));
        });
        return;
    }
    auto worker = m_worker;
    auto style = m_paintStyle;
    const qint64 displayType = m_imageDisplayType;
    const quint64 revision = m_revision;
    // The first whole painting gives every block its data; later ones find it there.
    const bool makeBlockData = !m_blockDataMade;
    QPointer<QMRMarkdownHighlighter> self(this);
    m_queue->async([worker, style, displayType, revision, self, completion, makeBlockData] {
        const auto cancelled = [worker] { return bool(worker->stopping); };
        worker->tree.refresh(cancelled);
        auto shared = worker->collectAndPlan({0, worker->tree.length()}, style, displayType, cancelled,
                                             makeBlockData);
        if (!shared)
            return;
        shared->seed = 0;
        shared->revision = revision;
        shared->isFull = true;
        Dispatch::mainAsync([self, shared, completion] {
            if (self)
                self->receivePlan(shared, true, completion);
        });
    });
}

void QMRMarkdownHighlighter::highlightTextStorage(QTextDocument *storage)
{
    if (!storage || storage != m_textStorage)
        return;
    scheduleFullPass({});
}

void QMRMarkdownHighlighter::highlightAllMarkdown()
{
    if (m_textStorage)
        highlightTextStorage(m_textStorage);
}

void QMRMarkdownHighlighter::firstHighlightTextStorage(QTextDocument *storage, const QMap<QString, QSizeF> &dicImgData,
                                                       std::function<void()> completion)
{
    if (!storage || storage != m_textStorage) {
        if (completion)
            completion();
        return;
    }
    if (!dicImgData.isEmpty())
        m_dicImagesSizeData = dicImgData;
    scheduleFullPass(std::move(completion));
}

void QMRMarkdownHighlighter::receivePlan(const std::shared_ptr<HighlightPaintPlan> &plan, bool isFull,
                                         const std::function<void()> &completion)
{
    const TextRange parsed = plan->range;
    const qsizetype t = plan->textLength;
    if (!isFull) {
        m_worker->codeRanges.removeIf(
            [&](TextRange r) { return HighlightWindow::contains(parsed, r) || r.end() > t; });
        if (plan->seed != m_highlightSeed)
            return; // a newer pass paints; this one's window stays pending when it was
    }
    if (!planFitsText(*plan)) {
        // The text changed without a pass after it: paint nothing over it, and have the next
        // pass cover what this one would have painted.
        m_worker->pending.append(isFull ? TextRange{0, t} : parsed);
        if (completion)
            completion();
        return;
    }
    if (!isFull) {
        // The windows this pass covers are done only once it paints: a pass that is newest when
        // collected but superseded before it could paint leaves its window for the next one.
        const TextRange own = plan->editWindow;
        m_worker->pending.removeIf([&](TextRange r) { return r == own || HighlightWindow::contains(parsed, r); });
    }
    paint(plan, completion);
}

bool QMRMarkdownHighlighter::planFitsText(const HighlightPaintPlan &plan) const
{
    return plan.revision == m_revision || plan.revision >= m_lastEditRevision;
}

// ---- Painting ----

void QMRMarkdownHighlighter::paint(const std::shared_ptr<HighlightPaintPlan> &plan,
                                   const std::function<void()> &completion)
{
    if (m_job) {
        // A newer painting replaces what is left of a sliced one; the next pass covers it.
        if (m_job->next < m_job->count()) {
            qsizetype from = std::numeric_limits<qsizetype>::max();
            qsizetype to = 0;
            for (size_t i = m_job->next; i < m_job->count(); ++i) {
                const auto &b = m_job->plan->blocks[m_job->indexAt(i)];
                from = std::min(from, b.position);
                to = std::max(to, b.position + b.length + 1);
            }
            m_worker->pending.append({from, to - from});
        }
        releaseJob(std::move(m_job));
    }
    const quint64 generation = ++m_paintGeneration;
    const TextRange range = plan->range;
    const qsizetype length = m_textStorage->characterCount() - 1;
    const TextRange clamped{std::min(range.location, length),
                            std::min(range.end(), length) - std::min(range.location, length)};

    m_worker->codeRanges.assign(plan->codeRanges);
    // The marker runs inside the range come ready from the worker; what they replace is let go
    // off the main thread.
    const TextRange cleared = clamped.location + clamped.length != 0 ? clamped : TextRange{0, 0};
    struct Removed
    {
        std::vector<velto::highlight::RangeIndex<std::shared_ptr<QMRMarkNodeDataTable>>::Run> tables;
        std::vector<velto::highlight::RangeIndex<HighlightLinkValue>::Run> links;
        std::vector<velto::highlight::RangeIndex<HighlightClickable>::Run> clickables;
    };
    auto removed = std::make_shared<Removed>();
    m_tables.splice(cleared, std::move(plan->tableIndex), plan->tablesOutside, &removed->tables);
    m_links.splice(cleared, std::move(plan->linkIndex), plan->linksOutside, &removed->links);
    m_clickables.splice(cleared, std::move(plan->taskBoxIndex), plan->taskBoxesOutside, &removed->clickables);

    const auto doc = m_doc.lock();
    if (doc && doc->checkIsNeedToAuthAssetFolder() && !m_isHasLocalAsset) {
        for (const QString &url : plan->imageURLs) {
            if (!url.isEmpty() && !url.startsWith(u"https://") && !url.startsWith(u"http://")) {
                m_isHasLocalAsset = true;
                break;
            }
        }
    }

    auto job = std::make_unique<PaintJob>();
    job->plan = plan;
    job->completion = completion;
    if (removed->links.size() + removed->tables.size() > 256)
        job->replaced = std::move(removed);
    // Visible blocks first: the plan's blocks are in text order, so those are one span.
    const TextRange visible = visibleCharRange();
    const auto &blocks = plan->blocks;
    const auto visibleBegin = std::partition_point(blocks.begin(), blocks.end(), [&](const auto &b) {
        return b.position + b.length < visible.location;
    });
    const auto visibleEnd = std::partition_point(visibleBegin, blocks.end(),
                                                 [&](const auto &b) { return b.position <= visible.end(); });
    job->visibleFrom = size_t(visibleBegin - blocks.begin());
    job->visibleTo = size_t(visibleEnd - blocks.begin());

    if (m_imageHost) {
        QList<InlineImageHost::InlineImage> images;
        for (const auto &image : plan->images) {
            InlineImageHost::InlineImage shown;
            shown.link = image.link;
            shown.url = image.link->url;
            shown.position = image.position;
            shown.blockNumber = image.blockNumber;
            double indent = -1.0;
            const auto planned = std::lower_bound(
                plan->blocks.begin(), plan->blocks.end(), image.blockNumber,
                [](const HighlightPaintPlan::Block &b, int number) { return b.number < number; });
            if (planned != plan->blocks.end() && planned->number == image.blockNumber && planned->prefix)
                indent = prefixWidth(*planned->prefix);
            if (indent < 0) {
                QTextBlock block = m_textStorage->findBlockByNumber(image.blockNumber);
                const auto *data = dynamic_cast<HighlightBlockData *>(block.userData());
                indent = data ? data->headIndent : 0.0;
            }
            shown.headIndent = indent > 6.0 ? indent + 2.0 : 0.0;
            shown.imageSetingWidth = m_imageDisplayType == 1 ? kImageWidthCap : 0.0;
            const auto remembered = m_dicImagesSizeData.constFind(shown.url);
            if (remembered != m_dicImagesSizeData.constEnd())
                shown.firstCalImageSize = remembered.value();
            if (doc) {
                shown.baseURL = doc->previewMarkdownBaseURL();
                shown.isTextBundle = doc->isTextBundleDocument();
                shown.isInICloudDrive = doc->isDocInICloudDrive();
            }
            images.append(shown);
        }
        m_imageHost->updateImagesInRange(clamped.location, clamped.length, images);
    }

    m_job = std::move(job);
    applySlice(generation);
}

void QMRMarkdownHighlighter::applySlice(quint64 generation)
{
    if (!m_job || generation != m_paintGeneration)
        return;
    PaintJob &job = *m_job;
    HighlightPaintPlan &plan = *job.plan;
    if (!planFitsText(plan)) {
        // The text changed between slices: the rest is painted by a later pass.
        m_worker->pending.append({0, m_textStorage->characterCount() - 1});
        releaseJob(std::move(m_job));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    m_isPainting = true;
    qsizetype dirtyFrom = -1;
    qsizetype dirtyTo = -1;
    int dirtyBlocks = 0;
    const auto flushDirty = [&] {
        if (dirtyFrom >= 0)
            m_textStorage->markContentsDirty(int(dirtyFrom), int(dirtyTo - dirtyFrom));
        dirtyFrom = dirtyTo = -1;
        dirtyBlocks = 0;
    };
    const auto &paragraph = m_paintStyle->paragraph;
    QTextBlock previous;
    int previousNumber = -2;
    // A slice that paints the shown blocks stops soon after them, so the view draws them before
    // the next slice's work (a small painting still ends in this one).
    const qint64 budget = job.next < job.visibleCount() ? kAfterShownBudgetNs : kSliceBudgetNs;
    // Taken per slice: the view may have scrolled since the last one.
    const auto [nearFirst, nearLast] = nearBlockNumbers();
    // Changed blocks past the shown ones are marked dirty as runs at the end of the slice (or
    // where a run breaks): a run of several blocks only drops their line layouts, which the view
    // redoes when it shows them, where marking each block alone would lay every one out at once.
    while (job.next < job.count()) {
        if (job.next >= job.visibleCount() && timer.nsecsElapsed() > budget)
            break;
        HighlightPaintPlan::Block &b = plan.blocks[job.indexAt(job.next++)];
        // The plan's blocks mostly follow each other: step to the next one instead of a look-up.
        QTextBlock block = previous.isValid() && b.number == previousNumber + 1 ? previous.next()
                                                                                 : m_textStorage->findBlockByNumber(b.number);
        previous = block;
        previousNumber = b.number;
        // A block's position is a walk through the document's block tree: read once.
        const qsizetype from = block.isValid() ? block.position() : -1;
        if (from != b.position)
            continue;
        // The text went on at the end since the plan was made: its last block goes on with it,
        // and is painted by the pass over the whole.
        if (plan.revision != m_revision && b.position + b.length >= plan.textLength)
            continue;
        auto *data = dynamic_cast<HighlightBlockData *>(block.userData());
        if (!data && b.data) {
            data = b.data.release();
            block.setUserData(data);
        }
        const bool onLayout = data && data->formatsOnLayout;
        // A block far from the view whose layout has none of its formats keeps them in its data
        // until it comes near (realizeNearBlocks): it gets no layout for them.
        const bool waits = !onLayout && (b.number < nearFirst || b.number > nearLast);
        QTextLayout *layout = waits ? nullptr : block.layout();
        // What is on the layout now, and the formats this painting starts from.
        const QList<QTextLayout::FormatRange> shown = onLayout ? layout->formats() : QList<QTextLayout::FormatRange>();
        const QList<QTextLayout::FormatRange> old = onLayout || !data ? shown : data->pendingFormats;
        QList<QTextLayout::FormatRange> formats = old;
        if (b.inRange) {
            if (b.clearFrom == 0 && b.clearTo >= b.length)
                formats.clear();
            else
                formats = withoutRange(formats, int(b.clearFrom), int(b.clearTo));
        } else {
            // Outside the painted range formats are laid over the block's own; the same format
            // over the same characters is not laid twice.
            formats.removeIf([&](const QTextLayout::FormatRange &old) {
                return std::any_of(b.formats.begin(), b.formats.end(), [&](const QTextLayout::FormatRange &f) {
                    return f.start == old.start && f.length == old.length && f.format == old.format;
                });
            });
        }
        if (formats.isEmpty()) {
            formats = b.formats;
        } else {
            formats.append(b.formats);
            formats = resolvedRuns(formats);
        }
        if (waits && (data || !formats.isEmpty())) {
            data = blockDataOf(block);
            data->pendingFormats = formats;
        }
        // A whole block gets the plan's list as it comes (overlapping runs in painting order),
        // a partly painted one the resolved runs: two lists for one look. A block that would
        // look as it does keeps its list, and its lines.
        bool changed = !waits && formats != shown;
        if (changed && !shown.isEmpty() && !formats.isEmpty() && resolvedRuns(formats) == resolvedRuns(shown))
            changed = false;
        if (changed) {
            // Setting a block's formats adds the block to the document's change not yet reported,
            // which the next marking reports whole: a pending run apart from this block is
            // reported first, or it would reach over every block in between (shown ones too).
            if (dirtyFrom >= 0 && from != dirtyTo)
                flushDirty();
            layout->setFormats(formats);
        }
        if (!waits && (data || !formats.isEmpty())) {
            data = blockDataOf(block);
            data->pendingFormats.clear();
            data->formatsOnLayout = !formats.isEmpty();
        }
        if (b.inRange || b.prefix) {
            const double headIndent = b.prefix ? prefixWidth(*b.prefix) : (b.inRange || !data ? 0.0 : data->headIndent);
            if (!data || data->lineSpacing != paragraph.lineSpacing
                || data->minimumLineHeight != paragraph.minimumLineHeight || data->headIndent != headIndent) {
                data = blockDataOf(block);
                data->lineSpacing = paragraph.lineSpacing;
                data->minimumLineHeight = paragraph.minimumLineHeight;
                data->headIndent = headIndent;
                changed = true;
            }
        }
        // A block painted as it already was keeps its lines: laying out again costs the view
        // the more the longer the document is (its widest-line bookkeeping can walk every block).
        // One whose formats wait is laid out again when they are laid on.
        if (!changed || waits)
            continue;
        const qsizetype to = from + block.length();
        if (dirtyFrom >= 0 && from == dirtyTo) {
            dirtyTo = to;
            // Marking a run walks its blocks (the view's layout drops their lines): a long run is
            // marked before it grows longer, so the slice's time check counts that walk too.
            if (++dirtyBlocks > kLongestDirtyRun)
                flushDirty();
        } else {
            flushDirty();
            dirtyFrom = from;
            dirtyTo = to;
            dirtyBlocks = 1;
        }
        // A shown block is marked alone: the view lays it out at once, where a run of shown
        // blocks has it redo its whole geometry, which grows with the document.
        if (job.next <= job.visibleCount())
            flushDirty();
    }
    const qsizetype total = m_textStorage->characterCount();
    if (dirtyTo > total)
        dirtyTo = total;
    flushDirty();
    m_isPainting = false;
    if (job.next < job.count()) {
        // On a timer rather than a posted call: the event loop turns in between, so the view draws
        // what this slice changed, and other timers run, before the next slice.
        m_sliceGeneration = generation;
        m_sliceTimer->start();
        return;
    }
    finishPainting();
}

void QMRMarkdownHighlighter::finishPainting()
{
    auto job = std::move(m_job);
    // (A plan made before the rest of the text went in covered only its first part.)
    if (job && job->plan && job->plan->isFull && m_textStorage
        && job->plan->textLength == m_textStorage->characterCount() - 1)
        m_blockDataMade = true;
    auto completion = job ? std::move(job->completion) : std::function<void()>();
    releaseJob(std::move(job));
    velto::platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kQMRMarkdownHighlighterDidEndHighlightNotification), this, {});
    m_dicImagesSizeData.clear();
    if (completion)
        completion();
}

TextRange QMRMarkdownHighlighter::visibleCharRange() const
{
    if (!m_textView)
        return {0, 0};
    const QRect rect = m_textView->viewport()->rect();
    const int first = m_textView->cursorForPosition(rect.topLeft()).block().position();
    const QTextBlock lastBlock = m_textView->cursorForPosition(rect.bottomRight()).block();
    const int last = lastBlock.position() + lastBlock.length() - 1;
    return {first, std::max(last - first, 0)};
}

// ---- Markers and clickable links ----

std::optional<QMRMarkdownHighlighter::LinkHit> QMRMarkdownHighlighter::linkAt(qsizetype position) const
{
    const auto run = m_links.at(position);
    if (!run)
        return std::nullopt;
    return LinkHit{run->value, run->range};
}

std::optional<QMRMarkdownHighlighter::TableHit> QMRMarkdownHighlighter::tableAt(qsizetype position) const
{
    const auto run = m_tables.at(position);
    if (!run)
        return std::nullopt;
    return TableHit{run->value, run->range};
}

std::optional<QMRMarkdownHighlighter::ClickableHit> QMRMarkdownHighlighter::clickableLinkAt(qsizetype position) const
{
    const auto run = m_clickables.at(position);
    if (!run)
        return std::nullopt;
    return ClickableHit{run->value.url, run->range};
}

void QMRMarkdownHighlighter::makeVisibleRectLinkIsCanClicked(bool clickable)
{
    const TextRange visible = visibleCharRange();
    if (visible.length <= 0 || !m_textStorage)
        return;
    for (const auto &run : m_links.runsIn(visible)) {
        const auto &link = run.value.link;
        if (!link || link->isImage)
            continue;
        if (!clickable) {
            for (const auto &old : m_clickables.runsIn(run.range)) {
                if (!old.value.isTaskBox)
                    m_clickables.clear(old.range);
            }
            continue;
        }
        if (link->url.isEmpty())
            continue;
        // The link's own text only: a copy of the whole text would stall a long document.
        const qsizetype open = textOfRange(m_textStorage, int(run.range.location), int(run.range.length)).indexOf(u"](");
        const TextRange target = open >= 0 ? TextRange{run.range.location, open + 1} : run.range;
        m_clickables.set(target, HighlightClickable{link->url, false});
    }
}

// ---- Pictures ----

void QMRMarkdownHighlighter::setImageDisplayType(qint64 type)
{
    const qint64 old = m_imageDisplayType;
    m_imageDisplayType = type;
    if (old == type)
        return;
    if (old == 2 || old == 3) {
        highlightAllMarkdown();
    } else if (type == 2 || type == 3) {
        removeAllAttachment();
        highlightAllMarkdown();
    } else {
        reCalAttachmentSize();
    }
}

void QMRMarkdownHighlighter::reCalAttachmentSize()
{
    if (m_imageHost)
        m_imageHost->reCalAttachmentSize(m_imageDisplayType == 1 ? kImageWidthCap : 0.0);
}

void QMRMarkdownHighlighter::removeAllAttachment()
{
    if (m_imageHost)
        m_imageHost->removeAllAttachment();
}

void QMRMarkdownHighlighter::removeAllAttachmentImageView()
{
    if (m_imageHost)
        m_imageHost->removeAllAttachmentImageView();
}

void QMRMarkdownHighlighter::reloadAllAttachmentImageView()
{
    if (m_imageHost)
        m_imageHost->reloadAllAttachmentImageView();
}

// ---- Theme ----

QMRMarkdownHighlightStyle &QMRMarkdownHighlighter::style()
{
    if (!m_style)
        m_style = std::make_unique<QMRMarkdownHighlightStyle>();
    return *m_style;
}

void QMRMarkdownHighlighter::setStyleThemeName(const QString &name)
{
    m_styleThemeName = name;
    style().readStyleDataWithName(name);
    styleDidChange();
}

void QMRMarkdownHighlighter::styleDidChange()
{
    m_paintStyle = HighlightPaintStyle::fromStyle(style());
    m_prefixWidths.clear();
    m_nearLineHeight = 0;
}

double QMRMarkdownHighlighter::prefixWidth(const HighlightPaintPlan::PrefixIndent &prefix)
{
    // The widths are kept for one font at a time (the theme's: every prefix has it), so the look-up
    // needs no font key, which would be built anew for every block.
    if (!(prefix.font == m_prefixFont)) {
        m_prefixFont = prefix.font;
        m_prefixWidths.clear();
    }
    auto it = m_prefixWidths.constFind(prefix.text);
    if (it == m_prefixWidths.constEnd())
        it = m_prefixWidths.insert(prefix.text, QFontMetricsF(prefix.font).horizontalAdvance(prefix.text));
    return it.value();
}

// ---- Collection ----

void QMRMarkdownHighlighter::fetchMarkNodeWithMarkdownString(
    const QString &markdown, TextRange range, TextRange orgRange, bool isTitleOnly, quint64 seed,
    const std::function<void(const QMRMarkNodeDataList &, quint64)> &completion)
{
    Q_UNUSED(orgRange);
    MarkNodeCollector::Options options;
    options.isTitleOnly = isTitleOnly;
    options.isEnableDollerMath = isEnableDollerMath();
    const QMRMarkNodeDataList records = MarkNodeCollector::collectText(markdown, range, options);
    if (completion)
        completion(records, seed);
}

quint64 QMRMarkdownHighlighter::markNodeTypeWithCMarkNode(cmark_node *node)
{
    return MarkNodeCollector::markNodeTypeWithCMarkNode(node);
}

bool QMRMarkdownHighlighter::isEnableDollerMath() const
{
    return m_worker->isEnableDollerMath;
}

void QMRMarkdownHighlighter::setIsEnableDollerMath(bool on)
{
    m_worker->isEnableDollerMath = on;
}

QList<TextRange> QMRMarkdownHighlighter::waitForHighlightRangeArr() const
{
    return m_worker->pending.snapshot();
}

QList<TextRange> QMRMarkdownHighlighter::highlightedCodeRangeArr() const
{
    return m_worker->codeRanges.snapshot();
}

void QMRMarkdownHighlighter::waitForWorker()
{
    handOverText();
    m_queue->sync([] {});
}

void QMRMarkdownHighlighter::runOnWorker(std::function<void()> work)
{
    m_queue->async(std::move(work));
}

// ---- Outline and table of contents ----

namespace {

// The headings and library links of the tree, each range once, in collection order, as the
// outline's entries: the records the collector made go with this call.
void outlineEntries(const HighlightParseTree &tree, OutlineEntries *headings, OutlineEntries *libraryLinks)
{
    MarkNodeCollector::Options options;
    options.isTitleOnly = true;
    const QString &text = tree.text();
    const QMRMarkNodeDataList records =
        MarkNodeCollector::collect(tree, {0, text.size()}, options).value_or(QMRMarkNodeDataList{});
    QSet<QPair<qsizetype, qsizetype>> seen;
    for (const QMRMarkNodeDataPtr &record : records) {
        const TextRange r = record->nodeRange;
        QString url;
        if (record->nodeType == 28) {
            url = record->link ? record->link->url : QString();
            // The older scheme name of library links is read as the registered one.
            if (url.startsWith(u"veltolib://"))
                url = QStringLiteral("zovazezi://") + url.mid(11);
            if (!url.startsWith(u"zovazezi://")) {
                // Never an entry, but its range still hides a later record of the same range.
                seen.insert({r.location, r.length});
                continue;
            }
        }
        if (seen.contains({r.location, r.length}))
            continue;
        seen.insert({r.location, r.length});
        OutlineEntry entry;
        entry.title = text.mid(r.location, r.length);
        entry.sourcePos = record->sourcePosStr.isNull() ? QString() : record->sourcePosStr;
        entry.range = r;
        if (record->nodeType == 28) {
            const qsizetype split = entry.title.indexOf(u"](");
            if (entry.title.isEmpty() || split < 0)
                continue;
            entry.title = entry.title.mid(1, split - 1);
            entry.url = url;
            entry.level = 2;
            entry.isLink = true;
            libraryLinks->append(std::move(entry));
            continue;
        }
        if (entry.title.contains(u"</a>"))
            entry.title = qmr::string::stringByRemoveAllHTMLTags(entry.title);
        entry.level = int(record->nodeType) - 9;
        headings->append(std::move(entry));
    }
    headings->squeeze();
    libraryLinks->squeeze();
}

} // namespace

void QMRMarkdownHighlighter::buildOutline(const QString &text, OutlineEntries *headings, OutlineEntries *libraryLinks)
{
    buildOutline(HighlightParseTree::parsed(text), headings, libraryLinks);
}

void QMRMarkdownHighlighter::buildOutline(const HighlightParseTree &tree, OutlineEntries *headings,
                                          OutlineEntries *libraryLinks)
{
    outlineEntries(tree, headings, libraryLinks);
}

void QMRMarkdownHighlighter::withCurrentTree(std::function<void(const HighlightParseTree &)> work)
{
    if (!m_textStorage) {
        Dispatch::globalAsync([work = std::move(work)] { work(HighlightParseTree::parsed(QString())); });
        return;
    }
    if (m_textHandOverPending) {
        // The worker has no text yet, and the request is for the text as it is now.
        Dispatch::globalAsync([work = std::move(work), text = documentText(m_textStorage)] {
            work(HighlightParseTree::parsed(text));
        });
        return;
    }
    // The worker's tree holds the text once the edits queued before this have reached it, and
    // brings itself up to date by parsing only around those edits: a parse of the whole text
    // (about 80 ms at 10 MB) and a copy of it from the document (about 100 ms of the main thread)
    // are saved. Should the mirror be out of step, the main thread copies the text.
    const qsizetype expected = m_textStorage->characterCount() - 1;
    auto worker = m_worker;
    QPointer<QMRMarkdownHighlighter> self(this);
    m_queue->async([worker, expected, self, work = std::move(work)] {
        if (worker->stopping)
            return;
        if (worker->tree.length() == expected) {
            worker->tree.refresh();
            work(worker->tree);
            return;
        }
        Dispatch::mainAsync([self, work] {
            const QString text = self && self->m_textStorage ? documentText(self->m_textStorage) : QString();
            Dispatch::globalAsync([work, text] { work(HighlightParseTree::parsed(text)); });
        });
    });
}

void QMRMarkdownHighlighter::fetchOutlineDataWithCompletion(
    std::function<void(const OutlineEntries &, const OutlineEntries &)> completion)
{
    const quint64 request = ++m_outlineRequests;
    QPointer<QMRMarkdownHighlighter> self(this);
    withCurrentTree([request, self, completion](const HighlightParseTree &tree) {
        // The entries are small records read straight out of the tree; the dictionaries a list
        // shows are made by the list, so a request costs the next keystroke's pass little.
        OutlineEntries headings;
        OutlineEntries links;
        outlineEntries(tree, &headings, &links);
        Dispatch::mainAsync([self, request, headings = std::move(headings), links = std::move(links), completion] {
            if (self && request > self->m_outlineHeld) {
                self->m_outlineHeld = request;
                self->m_outlineDataArr = headings;
            }
            if (completion)
                completion(headings, links);
        });
    });
}

void QMRMarkdownHighlighter::fetchTocStringWithCompletion(std::function<void(const QString &)> completion)
{
    withCurrentTree([completion](const HighlightParseTree &tree) {
        MarkNodeCollector::Options options;
        options.isTitleOnly = true;
        QMRMarkNodeDataList records =
            MarkNodeCollector::collect(tree, {0, tree.length()}, options).value_or(QMRMarkNodeDataList{});
        Dispatch::globalAsync([records = std::move(records), completion] {
            const QString toc = QMRMarkdownParser::generateTOCByNodeDataArr(records, false);
            Dispatch::mainAsync([toc, completion] {
                if (completion)
                    completion(toc);
            });
        });
    });
}
