#pragma once

#include "highlight/collect/HighlightParseTree.h"
#include "highlight/paint/HighlightBlockData.h"
#include "highlight/code/QMRFencedCodeBlockHighlighterRegexp.h"
#include "highlight/paint/HighlightSideIndex.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "markdown/front/QMRMarkNodeData.h"

#include <QFont>
#include <QHash>
#include <QTextCharFormat>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velto::highlight {

// What painting needs of a theme, taken on the main thread whenever the theme or the fonts
// change and then only read (from the worker too).
struct HighlightPaintStyle
{
    QFont defaultFont;
    // The default font and the theme's text colour.
    QTextCharFormat baseFormat;
    // Node type → format, for every type the theme styles (an empty format changes nothing).
    QHash<quint64, QTextCharFormat> elementFormats;
    // Code token kind name → format, for the kinds the theme styles.
    QHash<QString, QTextCharFormat> tokenFormats;
    QMRMarkdownHighlightStyle::ParagraphStyle paragraph;

    static std::shared_ptr<const HighlightPaintStyle> fromStyle(const QMRMarkdownHighlightStyle &style);
    // Token kind name → style number of code tokens (100002 "comment" … 100013 "other").
    static const QList<QPair<QString, quint64>> &tokenKinds();
};

// The painting of one pass, computed from its records off the main thread: per text block the
// formats to lay over it and the part of it repainted from scratch, the marker runs (links,
// tables, task boxes), the pictures to show and the code and list ranges covered.
struct HighlightPaintPlan
{
    struct PrefixIndent
    {
        QString text;
        QFont font;
    };
    // A plan holds one per line of its range (a million at 10 MB): kept small.
    struct Block
    {
        qsizetype position = 0;
        int number = 0;
        int length = 0; // without the line break
        // Inside the painted range: formats in [clearFrom, clearTo) are replaced.
        int clearFrom = 0;
        int clearTo = 0;
        bool inRange = false;
        QList<QTextLayout::FormatRange> formats;
        // Shared by every block with the same prefix: a plan holds a block per line of the range.
        std::shared_ptr<const PrefixIndent> prefix;
        // Made here (off the main thread) for a block that will need one and has none yet: the
        // main thread takes it instead of allocating, as fresh heap pages touched there for the
        // first time can stall it for milliseconds each.
        std::unique_ptr<HighlightBlockData> data;
    };
    struct Image
    {
        std::shared_ptr<QMRMarkNodeDataLink> link;
        qsizetype position = 0;
        int blockNumber = 0;
    };

    quint64 seed = 0;
    quint64 revision = 0;
    bool isFull = false;
    velto::platform::TextRange range{0, 0};
    // The window around the edit of an incremental pass.
    velto::platform::TextRange editWindow{0, 0};
    qsizetype textLength = 0;
    std::vector<Block> blocks; // by block number
    // Marker runs, in painting order; the painter also puts those inside the range into ready
    // indexes (built off the main thread) and leaves the others in the "outside" lists.
    QList<RangeIndex<HighlightLinkValue>::Run> links;
    QList<RangeIndex<std::shared_ptr<QMRMarkNodeDataTable>>::Run> tables;
    QList<RangeIndex<HighlightClickable>::Run> taskBoxes;
    RangeIndex<HighlightLinkValue> linkIndex;
    RangeIndex<std::shared_ptr<QMRMarkNodeDataTable>> tableIndex;
    RangeIndex<HighlightClickable> taskBoxIndex;
    QList<RangeIndex<HighlightLinkValue>::Run> linksOutside;
    QList<RangeIndex<std::shared_ptr<QMRMarkNodeDataTable>>::Run> tablesOutside;
    QList<RangeIndex<HighlightClickable>::Run> taskBoxesOutside;
    QList<velto::platform::TextRange> codeRanges;
    QList<Image> images; // only those with a picture, in the painted range
    QStringList imageURLs; // every image address painted (for the folder-authorisation check)
};

// Builds paint plans. Keeps the compiled code patterns between plans; owned by one thread.
class HighlightPainter
{
public:
    struct Input
    {
        const HighlightParseTree *tree = nullptr;
        const QMRMarkNodeDataList *records = nullptr;
        // Instead of `records`: runs the collection, handing each batch of records to the
        // consumer in order; false when the collection was cancelled.
        using Consumer = std::function<void(const QMRMarkNodeDataList &)>;
        std::function<bool(const Consumer &)> collect;
        velto::platform::TextRange range{0, 0};
        std::shared_ptr<const HighlightPaintStyle> style;
        qint64 imageDisplayType = 0;
        std::function<bool()> cancelled;
        // Give each block of the range (and each with a list prefix) its block data (for a text
        // whose blocks have none yet).
        bool makeBlockData = false;
    };

    explicit HighlightPainter(QMRFencedCodeBlockHighlighterRegexp *rules) : m_rules(rules) {}

    // Nothing when cancelled.
    std::optional<HighlightPaintPlan> plan(const Input &input);

private:
    const velto::platform::IcuRegex &compiled(const QString &pattern);

    QMRFencedCodeBlockHighlighterRegexp *m_rules;
    QHash<QString, velto::platform::IcuRegex> m_compiled;
};

} // namespace velto::highlight
