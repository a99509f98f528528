#pragma once

#include "highlight/collect/HighlightWindow.h"
#include "highlight/outline/OutlineEntry.h"
#include "highlight/paint/HighlightPaintPlan.h"
#include "highlight/paint/HighlightSideIndex.h"
#include "highlight/paint/InlineImageHost.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "markdown/front/QMRMarkNodeData.h"
#include "platform/IcuRegex.h"

#include <QFont>
#include <QMap>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSizeF>
#include <QTextLayout>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextBlock;
class QTextDocument;
class QTimer;
class QMRZNDocumentBaseInfo;
struct cmark_node;

namespace velto::highlight {
class HighlightParseTree;
struct HighlightWorkerState;
}
namespace velto::platform {
class SerialQueue;
}

// Posted (sender: the highlighter) when a painting has ended, also one that painted nothing.
inline constexpr const char *kQMRMarkdownHighlighterDidEndHighlightNotification =
    "kQMRMarkdownHighlighterDidEndHighlightNotification";
// Names of the two markers painting keeps over the text (read back with linkAt() and tableAt()).
inline constexpr const char *kQMRMarkdownHighlighterLinkAttributeName = "kQMRMarkdownHighlighterLinkAttributeName";
inline constexpr const char *kQMRMarkdownHighlighterTableAttributeName = "kQMRMarkdownHighlighterTableAttributeName";

// Colours the Markdown of one editor's document while the user types, from the engine's node
// tree, in the fonts and colours of the editor theme; serves the outline and the table of
// contents from the same collection.
//
// Every change of the document's text is followed as a delta by a worker that keeps a mirror of
// the text and the engine's tree; highlightMarkdown() schedules a pass around the latest edit
// there, and only the newest pass paints. Painting sets layout formats per block
// (QTextLayout::setFormats) and block data (HighlightBlockData), never character formats, so it
// touches neither the undo stack nor the modified flag. Large paintings go in slices, the visible
// blocks first. Full passes (open, reload, restyle) are collected on the worker too.
//
// Only blocks on or near the screen get their formats on their layouts: Qt makes a text layout
// (about a kilobyte) for every block whose formats are set, so the formats of the blocks far from
// the view wait in their block data and are laid on as the view scrolls, resizes or repaints
// near them. formatsOf() reads a block's formats either way.
//
// Threading: every member is called on the main thread; completions run there.
class QMRMarkdownHighlighter : public QObject
{
    Q_OBJECT

public:
    // The value of the link marker at a position, and the run it covers.
    struct LinkHit
    {
        velto::highlight::HighlightLinkValue value;
        velto::platform::TextRange effectiveRange;
    };
    struct TableHit
    {
        std::shared_ptr<QMRMarkNodeDataTable> table;
        velto::platform::TextRange effectiveRange;
    };
    struct ClickableHit
    {
        QString url;
        velto::platform::TextRange effectiveRange;
    };

    QMRMarkdownHighlighter(const std::shared_ptr<QMRZNDocumentBaseInfo> &doc, QPlainTextEdit *textView,
                           const QString &themeName, qint64 displayType, QObject *parent = nullptr);
    ~QMRMarkdownHighlighter() override;

    // ---- Passes ----

    // Schedules a pass around the latest edit; returns at once.
    void highlightMarkdown();
    // Collects and paints the whole text of `storage` (this highlighter's document).
    void highlightTextStorage(QTextDocument *storage);
    void highlightAllMarkdown();
    // The first painting of a newly opened document: the whole text, with the picture sizes
    // remembered in its saved view state; `completion` runs after it (at once without storage).
    void firstHighlightTextStorage(QTextDocument *storage, const QMap<QString, QSizeF> &dicImgData,
                                   std::function<void()> completion);

    // The records of a text over a range (a title-only collection keeps headings and links),
    // passed with `seed` to `completion` on the calling thread.
    void fetchMarkNodeWithMarkdownString(const QString &markdown, velto::platform::TextRange range,
                                         velto::platform::TextRange orgRange, bool isTitleOnly, quint64 seed,
                                         const std::function<void(const QMRMarkNodeDataList &, quint64)> &completion);
    static quint64 markNodeTypeWithCMarkNode(cmark_node *node);

    // ---- Theme ----

    QMRMarkdownHighlightStyle &style();
    QString styleThemeName() const { return m_styleThemeName; }
    // Loads the theme; the editor follows with highlightAllMarkdown().
    void setStyleThemeName(const QString &name);
    // Takes the style's fonts, colours and line spacing again after the editor changed them.
    void styleDidChange();

    // ---- Painting ----

    qint64 imageDisplayType() const { return m_imageDisplayType; }
    void setImageDisplayType(qint64 type);
    void setInlineImageHost(InlineImageHost *host) { m_imageHost = host; }
    void reCalAttachmentSize();
    void removeAllAttachment();
    void removeAllAttachmentImageView();
    void reloadAllAttachmentImageView();
    // Makes the addresses of the links in the visible part of the text clickable, or not.
    void makeVisibleRectLinkIsCanClicked(bool clickable);

    // The formats painted over a block: on its layout, or still waiting for the block to come near
    // the view (reading them makes no layout).
    static QList<QTextLayout::FormatRange> formatsOf(const QTextBlock &block);

    std::optional<LinkHit> linkAt(qsizetype position) const;
    std::optional<TableHit> tableAt(qsizetype position) const;
    // The clickable address at a position: "[x]" over a task box, or a visible link's URL.
    std::optional<ClickableHit> clickableLinkAt(qsizetype position) const;

    // ---- Outline and table of contents ----

    // The Markdown table of contents of the current text, on the main queue.
    void fetchTocStringWithCompletion(std::function<void(const QString &)> completion);
    // The heading entries and the library-link entries of the current text, on the main queue;
    // outlineDataArr() takes the heading entries unless a newer request has already answered.
    void fetchOutlineDataWithCompletion(std::function<void(const OutlineEntries &, const OutlineEntries &)> completion);
    OutlineEntries outlineDataArr() const { return m_outlineDataArr; }
    // The entries of a text (what the two requests deliver), built on any thread.
    static void buildOutline(const QString &text, OutlineEntries *headings, OutlineEntries *libraryLinks);
    static void buildOutline(const velto::highlight::HighlightParseTree &tree, OutlineEntries *headings,
                             OutlineEntries *libraryLinks);

    // ---- State ----

    QTextDocument *textStorage() const { return m_textStorage; }
    QPlainTextEdit *textView() const { return m_textView; }
    std::shared_ptr<QMRZNDocumentBaseInfo> doc() const { return m_doc.lock(); }
    void setDoc(const std::shared_ptr<QMRZNDocumentBaseInfo> &doc) { m_doc = doc; }
    bool isEnableDollerMath() const;
    void setIsEnableDollerMath(bool on);
    bool isRevertingDocument() const { return m_isRevertingDocument; }
    void setIsRevertingDocument(bool on) { m_isRevertingDocument = on; }
    bool isHasLocalAsset() const { return m_isHasLocalAsset; }
    velto::platform::TextRange oldEditedRange() const { return m_oldEditedRange; }
    quint64 highlightSeed() const { return m_highlightSeed; }
    // Counts the changes of the document's text; a pass paints only over the text it parsed.
    quint64 contentRevision() const { return m_revision; }
    QList<velto::platform::TextRange> waitForHighlightRangeArr() const;
    QList<velto::platform::TextRange> highlightedCodeRangeArr() const;
    QMap<QString, QSizeF> dicImagesSizeData() const { return m_dicImagesSizeData; }

    // Blocks until the worker has run everything queued so far (tests and measurements).
    void waitForWorker();
    // Runs `work` on the worker after everything queued so far (tests: a worker held up).
    void runOnWorker(std::function<void()> work);
    // How much of a long text has been copied for the worker while it is handed over in slices;
    // -1 once the worker has it (tests).
    qsizetype textHandOverProgress() const { return m_textHandOverPending ? m_handedOver : -1; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textStorageContentsChange(int position, int removed, int added);
    // The numbers of the first and last blocks that are on the screen or within a few screen
    // heights of it (an estimate from the view's top line that never falls short).
    std::pair<int, int> nearBlockNumbers() const;
    // Lays the waiting formats of the blocks near the view on their layouts.
    void realizeNearBlocks();
    void schedulePass(quint64 seed, velto::platform::TextRange edited);
    void scheduleFullPass(std::function<void()> completion);
    void receivePlan(const std::shared_ptr<velto::highlight::HighlightPaintPlan> &plan, bool isFull,
                     const std::function<void()> &completion);
    void paint(const std::shared_ptr<velto::highlight::HighlightPaintPlan> &plan,
               const std::function<void()> &completion);
    void applySlice(quint64 generation);
    void finishPainting();
    void shiftEditedBlockFormats(int position, int removed, int added);
    void resyncWorkerText();
    // Gives the worker the document's whole text if it has not had it yet (what is left to copy,
    // at once), then starts the passes asked for meanwhile.
    void handOverText();
    // Runs `work` off the main thread with the tree of the document's text as it is now: on the
    // worker with its own tree when that has the text, else with a tree parsed from a copy.
    void withCurrentTree(std::function<void(const velto::highlight::HighlightParseTree &)> work);
    // Copies a bounded slice of a long text for the worker; hands it over once all is copied.
    void handOverSlice();
    // Copies the document's text on from where the copy ends and sends it to the worker, for at
    // most `budgetNs` (no limit when negative); true when the copy is whole.
    bool copyForHandOver(qint64 budgetNs);
    velto::platform::TextRange visibleCharRange() const;
    // The drawn width of a list item's prefix (kept per font and text).
    double prefixWidth(const velto::highlight::HighlightPaintPlan::PrefixIndent &prefix);
    bool planFitsText(const velto::highlight::HighlightPaintPlan &plan) const;

    struct PaintJob;

    QTextDocument *m_textStorage = nullptr;
    QPointer<QPlainTextEdit> m_textView;
    std::weak_ptr<QMRZNDocumentBaseInfo> m_doc;
    std::unique_ptr<QMRMarkdownHighlightStyle> m_style;
    std::shared_ptr<const velto::highlight::HighlightPaintStyle> m_paintStyle;
    QString m_styleThemeName;
    qint64 m_imageDisplayType = 0;
    bool m_isRevertingDocument = false;
    bool m_isHasLocalAsset = false;
    velto::platform::TextRange m_oldEditedRange{0, 0};
    quint64 m_highlightSeed = 0;
    quint64 m_revision = 0;
    // The revision of the last change that was more than the document's text read going in at
    // its end: a plan made since then still fits the text it was made for (planFitsText).
    quint64 m_lastEditRevision = 0;
    int m_blockCount = 0;
    bool m_isPainting = false;
    // Between the document's report of a change of its text and the end of that change, while
    // its layout may still be at work: formats wait for the next turn of the event loop then.
    bool m_inTextChange = false;
    // A whole painting has ended: the text's blocks have their data.
    bool m_blockDataMade = false;
    // The lowest a line of the theme's text is taken to be near the view (0: to be measured).
    mutable double m_nearLineHeight = 0;
    QMap<QString, QSizeF> m_dicImagesSizeData;
    OutlineEntries m_outlineDataArr;
    quint64 m_outlineRequests = 0;
    quint64 m_outlineHeld = 0;
    InlineImageHost *m_imageHost = nullptr;
    QFont m_prefixFont;
    QHash<QString, double> m_prefixWidths;

    velto::highlight::RangeIndex<velto::highlight::HighlightLinkValue> m_links;
    velto::highlight::RangeIndex<std::shared_ptr<QMRMarkNodeDataTable>> m_tables;
    velto::highlight::RangeIndex<velto::highlight::HighlightClickable> m_clickables;

    // A long text goes to the worker in slices after the view's first painting (see the
    // constructor); until then this is set, m_handedOver counts the characters of the prefix of
    // the document's text the worker has been sent (with the edits made to it since), and the
    // passes asked for wait in m_awaitingText, in order.
    bool m_textHandOverPending = false;
    qsizetype m_handedOver = 0;
    QTimer *m_handOverTimer = nullptr;
    std::vector<std::function<void()>> m_awaitingText;

    std::shared_ptr<velto::highlight::HighlightWorkerState> m_worker;
    std::unique_ptr<velto::platform::SerialQueue> m_queue;
    std::unique_ptr<PaintJob> m_job;
    quint64 m_paintGeneration = 0;
    // Runs the next slice of a large painting, of the generation it was started for.
    QTimer *m_sliceTimer = nullptr;
    quint64 m_sliceGeneration = 0;
};
