// Markdown to HTML: the text passes around the engine's parse and render (front matter, dollar
// math, the summary of what the text holds, the table of contents, raw-HTML addresses).
#include "markdown/front/QMRMarkdownParser.h"

#include "foundation/helpers/StringHelpers.h"
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"
#include "markdown/front/CMarkTree.h"
#include "markdown/front/TocMarkers.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using velto::platform::IcuRegex;
using velto::platform::TextRange;
using velto::markdown::replaceTocMarkers;

namespace {

// Options every render uses: footnotes, "~~" strikethrough, table alignment as style
// attributes, the whole info string, raw HTML, and image size suffixes.
constexpr int kAlwaysOptions = CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE
    | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES | CMARK_OPT_FULL_INFO_STRING | CMARK_OPT_UNSAFE
    | CMARK_OPT_IMAGE_SUFFIX;
constexpr int kParseOptions = CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE
    | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES | CMARK_OPT_FULL_INFO_STRING | CMARK_OPT_UNSAFE
    | CMARK_OPT_HARDBREAKS;
constexpr quint64 kPDFRenderType = 2;

const char *const kExtensionNames[] = {"autolink", "strikethrough", "table", "tasklist"};

// The prefix the renderer puts before Markdown destinations in previews.
const QString kLocalFilePrefix = QString::fromLatin1(kPreviewPrefix);

// The closing fence must stand alone on its line (trailing blanks allowed): a document that
// opens with a thematic break and later has a line such as "--- more" or "-----" is not front
// matter. Lines may end in CR LF.
const IcuRegex &dashFrontMatter()
{
    static const IcuRegex regex(QStringLiteral(R"(^---\r?\n(.*?\r?\n)---(?=[ \t]*(?:\r?\n|$)))"),
                                IcuRegex::DotMatchesLineSeparators);
    return regex;
}

const IcuRegex &plusFrontMatter()
{
    static const IcuRegex regex(QStringLiteral(R"(^\+\+\+\r?\n(.*?\r?\n)\+\+\+(?=[ \t]*(?:\r?\n|$)))"),
                                IcuRegex::DotMatchesLineSeparators);
    return regex;
}

// Shows a leading front-matter block as a YAML code block inside the "velto-yaml" division.
// Nothing is read as YAML here.
void wrapFrontMatter(QString &markdown)
{
    const IcuRegex *pattern = nullptr;
    if (markdown.startsWith(u"---"))
        pattern = &dashFrontMatter();
    else if (markdown.startsWith(u"+++"))
        pattern = &plusFrontMatter();
    if (!pattern)
        return;
    const std::optional<velto::platform::IcuRegexMatch> match = pattern->firstMatch(markdown);
    if (!match)
        return;
    const TextRange whole = match->range();
    const QString block = QStringLiteral("<div class=\"velto-yaml\">\n\n```yaml\n")
        + markdown.mid(whole.location, whole.length) + QStringLiteral("\n```\n\n</div>\n\n");
    markdown.replace(whole.location, whole.length, block);
}

// A UTF-16 unit as QString's case-insensitive search compares it with an ASCII pattern: ASCII
// letters lower-cased; of the other units only U+017F (long s) and U+212A (Kelvin sign) fold to
// ASCII letters, and every other unit stays itself, which never equals an ASCII character.
inline char16_t foldedForAscii(char16_t c)
{
    if (c < 128)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (c == 0x017F)
        return u's';
    if (c == 0x212A)
        return u'k';
    return c;
}

// The same comparison over UTF-8 bytes, which QString::fromUtf8 would turn into those units: an
// ASCII byte is its unit; U+017F is C5 BF and U+212A is E2 84 AA; any other byte of 0x80 and up
// (of a longer character or of an invalid sequence, which decodes to U+FFFD) never reads as ASCII.
// A lead byte never continues an earlier sequence, so these byte pairs and triples always decode
// to those characters. Each function answers the folded unit and how many units it takes.
constexpr char16_t kNotAscii = 0xFFFD;

inline qsizetype foldedAt(const char16_t *text, qsizetype, qsizetype at, char16_t &folded)
{
    folded = foldedForAscii(text[at]);
    return 1;
}

inline qsizetype foldedBefore(const char16_t *text, qsizetype end, char16_t &folded)
{
    folded = foldedForAscii(text[end - 1]);
    return 1;
}

inline qsizetype foldedAt(const char *text, qsizetype size, qsizetype at, char16_t &folded)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    if (byte(at) < 128) {
        folded = foldedForAscii(byte(at));
        return 1;
    }
    if (byte(at) == 0xC5 && at + 1 < size && byte(at + 1) == 0xBF) {
        folded = u's';
        return 2;
    }
    if (byte(at) == 0xE2 && at + 2 < size && byte(at + 1) == 0x84 && byte(at + 2) == 0xAA) {
        folded = u'k';
        return 3;
    }
    folded = kNotAscii;
    return 1;
}

inline qsizetype foldedBefore(const char *text, qsizetype end, char16_t &folded)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    if (byte(end - 1) < 128) {
        folded = foldedForAscii(byte(end - 1));
        return 1;
    }
    if (end >= 2 && byte(end - 2) == 0xC5 && byte(end - 1) == 0xBF) {
        folded = u's';
        return 2;
    }
    if (end >= 3 && byte(end - 3) == 0xE2 && byte(end - 2) == 0x84 && byte(end - 1) == 0xAA) {
        folded = u'k';
        return 3;
    }
    folded = kNotAscii;
    return 1;
}

// Whether the text from `at` starts with `word` (lower-case ASCII), ignoring case as QString does.
template <typename Unit>
bool startsWithFolded(const Unit *text, qsizetype size, qsizetype at, std::u16string_view word)
{
    for (const char16_t letter : word) {
        if (at >= size)
            return false;
        char16_t folded;
        at += foldedAt(text, size, at, folded);
        if (folded != letter)
            return false;
    }
    return true;
}

// Whether the text just before `end` ends with `word` (lower-case ASCII), ignoring case the same way.
template <typename Unit>
bool endsWithFolded(const Unit *text, qsizetype end, std::u16string_view word)
{
    for (auto letter = word.rbegin(); letter != word.rend(); ++letter) {
        if (end <= 0)
            return false;
        char16_t folded;
        end -= foldedBefore(text, end, folded);
        if (folded != *letter)
            return false;
    }
    return true;
}

// text.contains("[TOC]", Qt::CaseInsensitive), without the general search's per-character folding.
bool containsTocMarker(QStringView text)
{
    for (qsizetype at = text.indexOf(u'['); at >= 0; at = text.indexOf(u'[', at + 1)) {
        if (startsWithFolded(text.utf16(), text.size(), at + 1, u"toc]"))
            return true;
    }
    return false;
}

void noteFencedInfo(const QString &info, QMRMarkdownToHTMLInfo &summary)
{
    if (info == u"math")
        summary.isHaveLaTeX = true;
    else if (info == u"sequence" || info == u"flow")
        summary.isChartOldFlowSeq = true;
    else if (info == u"mermaid")
        summary.isChartMermaid = true;
    else if (info == u"plantuml")
        summary.isChartPlantUML = true;
    else if (info == u"echarts")
        summary.isChartECharts = true;
    else if (info == u"dot" || info == u"neato" || info == u"fdp" || info == u"sfdp" || info == u"twopi"
             || info == u"circo")
        summary.isChartVIZ = true;
}

void noteCodeBlock(cmark_node *node, QMRMarkdownToHTMLInfo &summary)
{
    summary.isHaveCodeBlock = true;
    if (node->as.code.fenced) {
        const QString info = velto::markdown::chunkText(node->as.code.info.data, node->as.code.info.len);
        noteFencedInfo(qmr::string::stringByTrimmingEmptyCharacters(info), summary);
    }
}

// Fills the summary flags from the tree; sets `hasCodeSpan` when the tree holds a code span.
void summarise(cmark_node *document, QMRMarkdownToHTMLInfo &summary, bool &hasCodeSpan)
{
    if (summary.isHaveHTML && hasCodeSpan) {
        // Only code blocks can still change a flag, and no block lies inside inline content.
        velto::markdown::forEachBlock(document, [&](cmark_node *node) {
            if (node->type == CMARK_NODE_CODE_BLOCK)
                noteCodeBlock(node, summary);
        });
        return;
    }
    // Enter events only, so the plain walk serves.
    velto::markdown::forEachNode(document, [&](cmark_node *node) {
        switch (node->type) {
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            summary.isHaveHTML = true;
            break;
        case CMARK_NODE_CODE:
            hasCodeSpan = true;
            break;
        case CMARK_NODE_CODE_BLOCK:
            noteCodeBlock(node, summary);
            break;
        default:
            break;
        }
    });
}

// A parser with the front end's options and extensions, fed the text.
cmark_block_parser *frontParser(const char *text, qsizetype length)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_block_parser *parser = cmark_block_parser_new(kParseOptions);
    for (const char *name : kExtensionNames) {
        cmark_syntax_extension *extension = cmark_find_syntax_extension(name);
        if (!extension) {
            // The registry always holds the core extensions; a missing one is a broken build.
            std::fprintf(stderr, "%s is not a valid syntax extension\n", name);
            std::abort();
        }
        cmark_block_parser_attach(parser, extension);
    }
    if (text && length > 0)
        cmark_block_parser_feed(parser, text, size_t(length));
    return parser;
}

// With math written as code only: a text with code spans has math when one of two backticks
// holds something.
void noteTwoBacktickMath(const QString &markdown, QMRMarkdownToHTMLInfo &info)
{
    if (info.isHaveLaTeX)
        return;
    static const IcuRegex twoBacktickSpan(QStringLiteral("``(.+?)``"), IcuRegex::CaseInsensitive);
    if (twoBacktickSpan.firstMatch(markdown))
        info.isHaveLaTeX = true;
}

// ---- Long texts in parts ----
//
// A long text is cut before some of its ATX headings and the parts are parsed and written on
// threads of their own, then joined: the same HTML and summary as one piece gives, for texts
// where every cut provably changes nothing:
// - A cut goes before a line that starts "#" to "######" then a space, a tab or the line end, at
//   column 0, after a blank line. Each part's parser checks, after its last line, that every
//   block still open is one such a line closes (cmark_block_parser_heading_closes_all): then the
//   part parses alone into the same blocks as in the whole text, and the heading starts a new
//   top-level block, as it starts the next part. A part's parser counts its lines on from the
//   parts before it, so the source positions are those of the whole text.
// - Nothing may reach across parts: link reference definitions (any in a part: one piece),
//   footnotes (numbered across the text: a text holding "[^" is one piece), the dollar-math
//   rewrite (it reads the whole text: only without it) and the heading records (asked for: one
//   piece). PDF renders are made in one piece.
// - A text with carriage returns or NUL characters (line breaks of their own to the engine) is
//   one piece.
// - The HTML of a block depends on the output before it only through the line feed the heading's
//   tag starts with unless the output is empty or ends in one: the join puts it where it would
//   be. The summary is the union of the parts' (summarise only ever sets flags).
// Otherwise, or when a check fails, the text is rendered in one piece.

std::atomic<qsizetype> g_partsMinimumLength{256 * 1024};
std::atomic<int> g_partsCount{0}; // 0: one part per core, up to four
thread_local int t_partsOfLastRender = 1;

// One thread a core renders parts, four at most.
unsigned partThreads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

int partsForLength(qsizetype length)
{
    if (length < g_partsMinimumLength.load(std::memory_order_relaxed))
        return 1;
    const int forced = g_partsCount.load(std::memory_order_relaxed);
    if (forced > 0)
        return forced;
    return int(partThreads());
}

// Whether the line starting at `at` opens an ATX heading at column 0.
bool startsAtxHeading(const char16_t *text, qsizetype size, qsizetype at)
{
    qsizetype i = at;
    while (i < size && i - at < 7 && text[i] == u'#')
        ++i;
    const qsizetype marks = i - at;
    if (marks < 1 || marks > 6)
        return false;
    return i == size || text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n';
}

// Whether the line ending with the line feed at `lineFeed` holds only spaces and tabs.
bool lineBeforeIsBlank(const char16_t *text, qsizetype lineFeed)
{
    for (qsizetype i = lineFeed - 1; i >= 0; --i) {
        if (text[i] == u'\n')
            return true;
        if (text[i] != u' ' && text[i] != u'\t')
            return false;
    }
    return true;
}

// Whether a cut may go before `at`: a line start that opens an ATX heading, after a blank line.
bool cutsBefore(const char16_t *text, qsizetype size, qsizetype at)
{
    return at > 0 && at < size && text[at - 1] == u'\n' && startsAtxHeading(text, size, at)
        && lineBeforeIsBlank(text, at - 1);
}

// A code fence line's run: "```" or "~~~" or longer after up to three spaces; 0 when none.
qsizetype fenceRun(const char16_t *text, qsizetype size, qsizetype at, char16_t *mark)
{
    qsizetype i = at;
    while (i < size && i - at < 3 && text[i] == u' ')
        ++i;
    if (i >= size || (text[i] != u'`' && text[i] != u'~'))
        return 0;
    const char16_t c = text[i];
    qsizetype run = 0;
    while (i + run < size && text[i + run] == c)
        ++run;
    if (run < 3)
        return 0;
    *mark = c;
    return run;
}

// The next of '\n', '\r', NUL and '[' at or after `from`, or `size`.
qsizetype nextNotable(const char16_t *text, qsizetype size, qsizetype from)
{
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i bracket = _mm_set1_epi16(u'[');
    const __m128i nul = _mm_setzero_si128();
    for (; size - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, bracket), _mm_cmpeq_epi16(v, nul)));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = text[i];
        if (c == u'\n' || c == u'\r' || c == u'[' || c == 0)
            return i;
    }
    return size;
}

QString htmlFromRender(char *html, qsizetype size, bool withLocalFileAddresses);

struct TextPart {
    qsizetype from = 0;
    qsizetype length = 0;
    int linesBefore = 0;
    int lines = 0; // line feeds in the part
};

// Cuts the span [from, end) of the text into parts appended to `out`, in one pass over it: a part
// ends before an ATX heading after a blank line once it is `step` long, while `minimumTail` is left
// after the cut and fewer than `maximumParts` parts were made of the span. False when the span holds
// what keeps the text in one piece (carriage returns, NUL characters, "[^"). Cuts inside what looks
// like a fenced code block are not tried (a part's parser would find the fence open and the text
// would go in one piece); the parsers' checks decide. `from` is 0 or a cut of an earlier pass, where
// no fence is open.
bool cutSpan(QStringView view, qsizetype from, qsizetype end, int linesBefore, qsizetype step, qsizetype minimumTail,
             int maximumParts, QList<TextPart> &out)
{
    const char16_t *text = view.utf16();
    const qsizetype size = view.size();
    const qsizetype first = out.size();
    out.append(TextPart{from, 0, linesBefore, 0});
    char16_t fenceMark = 0;
    qsizetype fenceLength = 0;
    int line = linesBefore;
    // Each line start is looked at: `at` is one, found after a line feed.
    for (qsizetype at = from; at < end;) {
        char16_t mark = 0;
        const qsizetype run = fenceRun(text, size, at, &mark);
        if (fenceLength == 0 && run) {
            fenceMark = mark;
            fenceLength = run;
        } else if (fenceLength && run >= fenceLength && mark == fenceMark) {
            fenceLength = 0;
        } else if (fenceLength == 0 && at > from && at >= out.last().from + step && end - at >= minimumTail
                   && out.size() - first < maximumParts && cutsBefore(text, size, at)) {
            out.last().lines = line - out.last().linesBefore;
            out.append(TextPart{at, 0, line, 0});
        }
        qsizetype i = at;
        for (;;) {
            i = nextNotable(text, end, i);
            if (i >= end || text[i] == u'\n')
                break;
            if (text[i] != u'[' || (i + 1 < size && text[i + 1] == u'^'))
                return false; // '\r', NUL or "[^"
            ++i;
        }
        if (i < end)
            ++line;
        at = i + 1;
    }
    out.last().lines = line - out.last().linesBefore;
    for (qsizetype k = first; k < out.size(); ++k)
        out[k].length = (k + 1 < out.size() ? out[k + 1].from : end) - out[k].from;
    return true;
}

// A part's render: its HTML (decoded, or as the engine's UTF-8 when the address pass over raw HTML
// may concern it), its share of the summary, and what the cut checks need: whether a heading after
// its last line closes every block still open, and whether it defines no link reference. Kept
// unchanged by a render memory while the part's text and lines stay.
struct PartOutput {
    quint64 key = 0; // unique among all outputs ever made
    QByteArray utf8;
    std::optional<QString> decoded;
    QMRMarkdownToHTMLInfo summary;
    bool hasCodeSpan = false;
    bool closesAll = false;
    bool noReferences = false;
};

// `decodeUnlessHTML`: decode the HTML here unless the part holds raw HTML; `decodeAlways`: decode it
// in any case.
std::shared_ptr<const PartOutput> renderPart(QStringView text, const TextPart &part, int options, bool summarising,
                                             bool decodeUnlessHTML, bool decodeAlways)
{
    static std::atomic<quint64> lastKey{0};
    auto out = std::make_shared<PartOutput>();
    out->key = ++lastKey;
    cmark_block_parser *parser = frontParser(nullptr, 0);
    cmark_block_parser_set_lines_before(parser, part.linesBefore);
    size_t size = 0;
    bool unused = false;
    QMRMarkdownParser::feedDollarMathRewrittenUtf8(text.mid(part.from, part.length).toString(), false, &unused,
                                                   [&](QByteArrayView slice) {
                                                       cmark_block_parser_feed(parser, slice.data(), size_t(slice.size()));
                                                       size += size_t(slice.size());
                                                   });
    out->closesAll = cmark_block_parser_heading_closes_all(parser);
    out->noReferences = cmark_block_parser_close(parser) == 0;
    if (out->noReferences) {
        const auto observe = [](void *context, cmark_node *block) {
            auto *render = static_cast<PartOutput *>(context);
            summarise(block, render->summary, render->hasCodeSpan);
        };
        char *html = cmark_block_parser_render_html(parser, options, nullptr, size, summarising ? +observe : nullptr,
                                                    out.get());
        const qsizetype length = qsizetype(std::strlen(html));
        if (decodeAlways || (decodeUnlessHTML && !out->summary.isHaveHTML))
            out->decoded = QString::fromUtf8(html, length);
        else
            out->utf8 = QByteArray(html, length);
        cmark_default_mem.free(html);
    }
    cmark_block_parser_free(parser);
    return out;
}

// Common leading and trailing lengths of two texts, the trailing one not reaching into the leading.
std::pair<qsizetype, qsizetype> commonEnds(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    constexpr qsizetype kBlock = 2048;
    qsizetype head = 0;
    while (head + kBlock <= n && std::memcmp(x + head, y + head, kBlock * sizeof(char16_t)) == 0)
        head += kBlock;
    while (head < n && x[head] == y[head])
        ++head;
    qsizetype tail = 0;
    const qsizetype room = n - head;
    while (tail + kBlock <= room
           && std::memcmp(x + a.size() - tail - kBlock, y + b.size() - tail - kBlock, kBlock * sizeof(char16_t)) == 0)
        tail += kBlock;
    while (tail < room && x[a.size() - 1 - tail] == y[b.size() - 1 - tail])
        ++tail;
    return {head, tail};
}

// A part to render, or the output of an earlier render to take as it is.
struct PlannedPart {
    TextPart part;
    std::shared_ptr<const PartOutput> kept;
};

} // namespace

// What a render in parts leaves for the next one (see renderInParts).
struct QMRMarkdownRenderMemory::State {
    // The render's options and ways of decoding: the parts are only taken by a render with the same.
    std::optional<std::pair<int, int>> key;
    QString text;
    QList<TextPart> parts;
    std::vector<std::shared_ptr<const PartOutput>> outputs;
    int reused = 0;
    // Whether the last render ended in the parts of `outputs`, each decoded on its own, joined
    // without a line feed between them.
    bool inDecodedParts = false;
    // Whether a render that ends in such parts joins them into its HTML (see setJoinsParts).
    bool joinsParts = true;
    // The last render's output buffer and an earlier one, for the renders after them (see above).
    QString spares[2];
};

QMRMarkdownRenderMemory::QMRMarkdownRenderMemory() : d(std::make_unique<State>()) {}
QMRMarkdownRenderMemory::~QMRMarkdownRenderMemory() = default;

int QMRMarkdownRenderMemory::partsReused() const
{
    return d->reused;
}

void QMRMarkdownRenderMemory::setJoinsParts(bool joins)
{
    d->joinsParts = joins;
}

QList<QMRMarkdownRenderMemory::Part> QMRMarkdownRenderMemory::lastParts() const
{
    QList<Part> parts;
    if (!d->inDecodedParts)
        return parts;
    parts.reserve(qsizetype(d->outputs.size()));
    for (const auto &output : d->outputs)
        parts.append(Part{*output->decoded, output->key});
    return parts;
}

void QMRMarkdownRenderMemory::prepareSpareBuffer()
{
    const QString &last = d->spares[0];
    if (last.isNull() || !d->spares[1].isNull())
        return;
    QString spare(last.capacity(), Qt::Uninitialized);
    std::fill_n(spare.data(), spare.size(), QChar()); // every page written once, here
    spare.truncate(0);
    d->spares[1] = std::move(spare);
}

namespace {

std::atomic<qsizetype> g_memoryPartLength{16 * 1024};

// The parts of `text` with a memory of an earlier render: the earlier parts the edit left whole
// are kept where they still start a part, and the span in between is cut again into parts of about
// the memory's part length. Parts after the edit that moved to other lines are rendered again at
// their new lines, cut where they were. None when the text goes in one piece.
std::optional<std::vector<PlannedPart>> planWithMemory(QStringView text, const QMRMarkdownRenderMemory::State &memory)
{
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    const QStringView old(memory.text);
    const QList<TextPart> &was = memory.parts;
    const qsizetype step = std::max<qsizetype>(1, g_memoryPartLength.load(std::memory_order_relaxed));
    const auto cutAt = [&](qsizetype at) { return at == 0 || cutsBefore(units, size, at); };

    qsizetype keptHead = 0; // parts kept at the start
    qsizetype keptTailFrom = was.size(); // the first part kept at the end
    qsizetype head = 0;
    qsizetype tail = 0;
    const qsizetype moved = size - old.size();
    if (!was.isEmpty()) {
        std::tie(head, tail) = commonEnds(old, text);
        while (keptHead < was.size() && was[keptHead].from + was[keptHead].length <= head)
            ++keptHead;
        // The next part must still start where the last kept one ends, after it closes everything.
        while (keptHead > 0) {
            const TextPart &last = was[keptHead - 1];
            const qsizetype next = last.from + last.length;
            if (next == size || (memory.outputs[size_t(keptHead - 1)]->closesAll && cutAt(next)))
                break;
            --keptHead;
        }
        while (keptTailFrom > keptHead && was[keptTailFrom - 1].from >= old.size() - tail)
            --keptTailFrom;
        // Only the first of them starts after changed text; the rest follow parts kept whole.
        while (keptTailFrom < was.size() && !cutAt(was[keptTailFrom].from + moved))
            ++keptTailFrom;
    }
    const qsizetype spanFrom = keptHead > 0 ? was[keptHead - 1].from + was[keptHead - 1].length : 0;
    const qsizetype spanEnd = keptTailFrom < was.size() ? was[keptTailFrom].from + moved : size;
    const int spanLinesBefore = keptHead > 0 ? was[keptHead - 1].linesBefore + was[keptHead - 1].lines : 0;

    std::vector<PlannedPart> plan;
    for (qsizetype k = 0; k < keptHead; ++k)
        plan.push_back({was[k], memory.outputs[size_t(k)]});
    QList<TextPart> cut;
    if (spanEnd > spanFrom
        && !cutSpan(text, spanFrom, spanEnd, spanLinesBefore, step, step / 4, std::numeric_limits<int>::max(), cut))
        return std::nullopt;
    int line = spanLinesBefore;
    for (const TextPart &part : cut) {
        plan.push_back({part, nullptr});
        line = part.linesBefore + part.lines;
    }
    for (qsizetype k = keptTailFrom; k < was.size(); ++k) {
        TextPart part = was[k];
        part.from += moved;
        const bool sameLines = part.linesBefore == line;
        part.linesBefore = line;
        line += part.lines;
        plan.push_back({part, sameLines ? memory.outputs[size_t(k)] : nullptr});
    }
    return plan;
}

} // namespace

void QMRMarkdownParser::setPartLengthWithMemory(qsizetype length)
{
    g_memoryPartLength.store(length, std::memory_order_relaxed);
}

namespace {

// The text rendered in parts, when it is long enough and every cut holds (see above): the HTML as
// one piece gives it, the raw-HTML address pass included (`withLocalFileAddresses` as for
// htmlFromRender; it is only known once the parts have been read, for it follows the summary);
// the summary flags go into `info`, and `hasCodeSpan` is set as one piece's observation would.
//
// With a memory, the parts are cut at about its part length and an earlier render's parts that an
// edit left as they were are taken from it, so a render after typing renders the part typed in.
std::optional<QString> renderInParts(const QString &text, int options, bool isPreview, QMRMarkdownToHTMLInfo *info,
                                     bool *hasCodeSpan, QMRMarkdownRenderMemory::State *memory)
{
    const int wanted = partsForLength(text.size());
    if (wanted < 2)
        return std::nullopt;
    // Each part decodes its HTML on its own thread where that gives what decoding the whole does:
    // always when the raw-HTML address pass cannot run, and otherwise while no raw HTML is noted
    // (when a part has some, the whole is joined and decoded in one piece, with the pass).
    const bool addressPassPossible = isPreview && info;
    const bool decodeAlways = !addressPassPossible;
    const bool decodeUnlessHTML = addressPassPossible && !info->isHaveHTML;
    const bool summarising = info != nullptr;

    std::vector<PlannedPart> plan;
    if (memory) {
        const std::pair<int, int> key{options, (isPreview ? 1 : 0) | (summarising ? 2 : 0) | (decodeUnlessHTML ? 4 : 0)};
        if (memory->key != key) {
            // What the caller set for the renders stays.
            const bool joinsParts = memory->joinsParts;
            *memory = QMRMarkdownRenderMemory::State();
            memory->key = key;
            memory->joinsParts = joinsParts;
        }
        auto planned = planWithMemory(text, *memory);
        if (!planned)
            return std::nullopt;
        plan = *std::move(planned);
    } else {
        QList<TextPart> parts;
        if (!cutSpan(text, 0, text.size(), 0, text.size() / wanted, 0, wanted, parts))
            return std::nullopt;
        for (const TextPart &part : parts)
            plan.push_back({part, nullptr});
    }
    if (plan.size() < 2)
        return std::nullopt;

    // The parts to render go to the part threads, this one included.
    std::vector<std::shared_ptr<const PartOutput>> outputs(plan.size());
    std::vector<size_t> todo;
    for (size_t k = 0; k < plan.size(); ++k) {
        if (plan[k].kept)
            outputs[k] = plan[k].kept;
        else
            todo.push_back(k);
    }
    cmark_gfm_core_extensions_ensure_registered();
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < todo.size(); i = next++) {
            const size_t k = todo[i];
            outputs[k] = renderPart(text, plan[k].part, options, summarising, decodeUnlessHTML, decodeAlways);
        }
    };
    velto::platform::Dispatch::onThreads(std::min<size_t>(partThreads(), todo.size()), work);

    for (size_t k = 0; k < outputs.size(); ++k) {
        if (!outputs[k]->noReferences || (k + 1 < outputs.size() && !outputs[k]->closesAll))
            return std::nullopt;
    }
    if (info) {
        for (const auto &output : outputs) {
            output->summary.mergeToInfo(info);
            *hasCodeSpan = *hasCodeSpan || output->hasCodeSpan;
        }
    }
    // The line feed a heading's opening tag starts with, after output that does not end in one.
    std::optional<QString> html;
    bool inDecodedParts = false;
    const bool allDecoded =
        std::all_of(outputs.begin(), outputs.end(), [](const auto &o) { return o->decoded.has_value(); });
    bool joinNeedsLineFeed = false; // whether a part is joined to the one before with a line feed
    bool joinedSoFar = false;
    bool endsWithLineFeed = false;
    for (const auto &o : outputs) {
        if (!allDecoded || o->decoded->isEmpty())
            continue;
        joinNeedsLineFeed = joinNeedsLineFeed || (joinedSoFar && !endsWithLineFeed);
        joinedSoFar = true;
        endsWithLineFeed = o->decoded->endsWith(u'\n');
    }
    if (memory && !memory->joinsParts && allDecoded && !joinNeedsLineFeed) {
        // The caller reads the parts (lastParts): no joined copy is made.
        html.emplace();
        inDecodedParts = true;
    } else if (allDecoded) {
        inDecodedParts = true;
        qsizetype total = 0;
        for (const auto &o : outputs)
            total += o->decoded->size() + 1;
        html.emplace();
        if (memory) {
            // The buffer of a render before this one that nothing else holds any more: its pages
            // are in place, where a new buffer takes a page fault for each page written.
            for (QString &spare : memory->spares) {
                if (!spare.isNull() && spare.isDetached() && spare.capacity() >= total) {
                    *html = std::move(spare);
                    html->truncate(0);
                    break;
                }
            }
        }
        // With room for the text to grow, so that the buffer serves the renders after it.
        if (html->capacity() < total)
            html->reserve(memory ? total + total / 16 : total);
        for (const auto &o : outputs) {
            if (!html->isEmpty() && !html->endsWith(u'\n') && !o->decoded->isEmpty()) {
                html->append(u'\n');
                inDecodedParts = false; // the parts alone do not give the HTML
            }
            html->append(*o->decoded);
        }
    } else {
        std::vector<QByteArray> encoded(outputs.size());
        size_t total = 0;
        for (size_t k = 0; k < outputs.size(); ++k) {
            encoded[k] = outputs[k]->decoded ? outputs[k]->decoded->toUtf8() : outputs[k]->utf8;
            total += size_t(encoded[k].size()) + 1;
        }
        char *joined = static_cast<char *>(cmark_default_mem.realloc(nullptr, total + 1));
        size_t size = 0;
        for (const QByteArray &part : encoded) {
            if (size && joined[size - 1] != '\n' && !part.isEmpty())
                joined[size++] = '\n';
            std::memcpy(joined + size, part.constData(), size_t(part.size()));
            size += size_t(part.size());
        }
        joined[size] = '\0';
        html = htmlFromRender(joined, qsizetype(size), isPreview && info && info->isHaveHTML);
    }
    if (memory) {
        memory->text = text;
        memory->parts.clear();
        for (const PlannedPart &p : plan)
            memory->parts.append(p.part);
        memory->reused = int(plan.size() - todo.size());
        memory->inDecodedParts = inDecodedParts;
        // The buffer just written, and the one before it unless this render took it; none when
        // the parts were not joined.
        if (html->isNull()) {
            memory->spares[0] = QString();
            memory->spares[1] = QString();
        } else {
            if (!memory->spares[0].isNull())
                memory->spares[1] = std::move(memory->spares[0]);
            memory->spares[0] = *html;
        }
        memory->outputs = std::move(outputs);
    }
    t_partsOfLastRender = int(plan.size());
    return html;
}

// The next `c` at or after `from`, or -1: the vectorised searches of each form.
qsizetype indexOfUnit(const char16_t *text, qsizetype size, char16_t c, qsizetype from)
{
    return QStringView(text, size).indexOf(QChar(c), from);
}

qsizetype indexOfUnit(const char *text, qsizetype size, char16_t c, qsizetype from)
{
    if (from >= size)
        return -1;
    const void *found = std::memchr(text + from, int(c), size_t(size - from));
    return found ? static_cast<const char *>(found) - text : -1;
}

// Where the preview prefix goes in raw HTML (UTF-16 units or UTF-8 bytes), in text order.
//
// Each <a>, <img>, <video>, <audio> and <source> tag (matched ignoring case, as are the
// attributes) takes the first quoted address attribute of its kind at or after it, even one
// in a later tag: a tag without the attribute lends its search to the next one. Every
// attribute found that way and not already absolute gets the prefix once.
//
// One forward scan does it: per attribute kind, a tag seen since the last attribute of that
// kind leaves a pending search, which the next "href=" or "src=" followed by a quote
// answers (neither name holds "<" or "=" before its end, so looking only at those characters
// sees tags and names in text order). Over UTF-8 the scan reads the bytes as QString would read
// their decoded units (see foldedAt): every character it looks for is ASCII, so it finds the
// same places, counted in bytes.
template <typename Unit>
QList<qsizetype> localFileAddressStarts(const Unit *text, qsizetype size)
{
    static constexpr std::string_view kKeptPrefixes[] = {"http://", "https://", "data:image/", kPreviewPrefix};
    const auto startsWithPrefix = [&](qsizetype at, qsizetype end, std::string_view prefix) {
        if (end - at < qsizetype(prefix.size()))
            return false;
        for (size_t k = 0; k < prefix.size(); ++k) {
            if (text[at + qsizetype(k)] != Unit(prefix[k]))
                return false;
        }
        return true;
    };
    const auto startsWithWord = [&](qsizetype at, std::u16string_view word) {
        return startsWithFolded(text, size, at, word);
    };

    bool hrefPending = false;
    bool srcPending = false;
    QList<qsizetype> valueStarts;
    // Only "<" (a tag) and "=" (the end of an attribute name) need a look; the next of each is
    // found with the vectorised character search and kept until the scan passes it.
    qsizetype nextTag = -2;
    qsizetype nextEquals = -2;
    const auto refresh = [&](qsizetype &next, char16_t c, qsizetype from) {
        if (next == -2 || (next >= 0 && next < from))
            next = indexOfUnit(text, size, c, from);
    };
    for (qsizetype i = 0;;) {
        refresh(nextTag, u'<', i);
        qsizetype at = nextTag;
        if (hrefPending || srcPending) {
            refresh(nextEquals, u'=', i);
            if (nextEquals >= 0 && (at < 0 || nextEquals < at))
                at = nextEquals;
        }
        if (at < 0)
            break;
        i = at + 1;
        if (text[at] == Unit('<')) {
            // The tag names differ in their first letter (but "a " and "audio "), so that letter
            // picks the one to compare.
            if (at + 1 >= size)
                continue;
            char16_t first;
            foldedAt(text, size, at + 1, first);
            switch (first) {
            case u'a':
                if (startsWithWord(at + 1, u"a "))
                    hrefPending = true;
                else if (startsWithWord(at + 1, u"audio "))
                    srcPending = true;
                break;
            case u'i':
                srcPending = srcPending || startsWithWord(at + 1, u"img ");
                break;
            case u'v':
                srcPending = srcPending || startsWithWord(at + 1, u"video ");
                break;
            case u's':
                srcPending = srcPending || startsWithWord(at + 1, u"source ");
                break;
            default:
                break;
            }
            continue;
        }
        bool *pending = nullptr;
        if (hrefPending && endsWithFolded(text, at, u"href"))
            pending = &hrefPending;
        else if (srcPending && endsWithFolded(text, at, u"src"))
            pending = &srcPending;
        if (!pending || at + 1 >= size)
            continue;
        const Unit quote = text[at + 1];
        if (quote != Unit('"') && quote != Unit('\''))
            continue;
        *pending = false;
        const qsizetype valueStart = at + 2;
        const qsizetype valueEnd = indexOfUnit(text, size, char16_t(quote), valueStart);
        if (valueEnd < 0 || valueEnd == valueStart)
            continue;
        const bool kept = std::any_of(std::begin(kKeptPrefixes), std::end(kKeptPrefixes),
                                      [&](std::string_view prefix) { return startsWithPrefix(valueStart, valueEnd, prefix); });
        if (!kept)
            valueStarts.append(valueStart);
    }
    return valueStarts;
}

// The HTML of a render as a QString, the raw-HTML address pass done first when asked. Takes
// `html`, `size` bytes from the engine's allocator, and frees it.
//
// The prefix goes in right after an ASCII quote, where no UTF-8 sequence is open, so decoding the
// result gives the decoded text with the prefix in the same places. It is put in place: the block
// grows once, and the pieces move back to their new places from the last one on, so each lands
// where nothing is left to read.
QString htmlFromRender(char *html, qsizetype size, bool withLocalFileAddresses)
{
    const QList<qsizetype> valueStarts =
        withLocalFileAddresses ? localFileAddressStarts(html, size) : QList<qsizetype>();
    qsizetype finalSize = size;
    if (!valueStarts.isEmpty()) {
        const qsizetype prefixSize = qsizetype(std::strlen(kPreviewPrefix));
        finalSize = size + valueStarts.size() * prefixSize;
        html = static_cast<char *>(cmark_default_mem.realloc(html, size_t(finalSize)));
        qsizetype pieceEnd = size;
        for (qsizetype k = valueStarts.size(); k > 0; --k) {
            const qsizetype pieceStart = valueStarts[k - 1];
            char *moved = html + pieceStart + k * prefixSize;
            std::memmove(moved, html + pieceStart, size_t(pieceEnd - pieceStart));
            std::memcpy(moved - prefixSize, kPreviewPrefix, size_t(prefixSize));
            pieceEnd = pieceStart;
        }
    }
    const QString text = QString::fromUtf8(html, finalSize);
    cmark_default_mem.free(html);
    return text;
}

} // namespace

cmark_node *QMRMarkdownParser::nodeDocumentByMarkdownCString(const char *text, qsizetype length)
{
    cmark_block_parser *parser = frontParser(text, length);
    cmark_node *document = cmark_block_parser_finish(parser);
    cmark_block_parser_free(parser);
    return document;
}

void QMRMarkdownParser::forEachBlockByMarkdownCString(const char *text, qsizetype length,
                                                      const std::function<void(cmark_node *block)> &visit)
{
    cmark_block_parser *parser = frontParser(text, length);
    const auto visitBlock = [](void *context, cmark_node *block) {
        // The document itself is visited before and after its blocks: only the blocks matter here.
        if (block->type != CMARK_NODE_DOCUMENT)
            (*static_cast<const std::function<void(cmark_node *)> *>(context))(block);
    };
    if (!cmark_block_parser_finish_each(parser, visitBlock, const_cast<std::function<void(cmark_node *)> *>(&visit))) {
        cmark_node *document = cmark_block_parser_finish(parser);
        for (cmark_node *block = cmark_node_first_child(document); block; block = cmark_node_next(block))
            visit(block);
        cmark_node_free(document);
    }
    cmark_block_parser_free(parser);
}

QString QMRMarkdownParser::htmlStringByMarkdownString(const QString &markdown, bool isSourcePos, bool isLineToBR,
                                                      bool isEnableMath, bool isMathSyntaxCodeOnly,
                                                      bool isImgToFigure, bool isLineNumber, bool isTOC,
                                                      bool isPreview, quint64 renderType, QMRMarkdownToHTMLInfo *info,
                                                      QMRMarkdownRenderMemory *memory)
{
    t_partsOfLastRender = 1;
    if (memory)
        memory->d->inDecodedParts = false;
    if (markdown.isNull())
        return QString(QLatin1String(""));
    const bool isPDF = renderType == kPDFRenderType;

    int options = kAlwaysOptions;
    if (isSourcePos)
        options |= CMARK_OPT_SOURCEPOS;
    if (isLineToBR)
        options |= CMARK_OPT_HARDBREAKS;
    if (isPreview)
        options |= CMARK_OPT_PREVIEW;
    if (isEnableMath)
        options |= CMARK_OPT_MATH;
    if (isLineNumber)
        options |= CMARK_OPT_CODE_LINE_NUMBERS;
    if (isImgToFigure)
        options |= CMARK_OPT_IMAGE_FIGURE;
    if (isPDF) {
        options |= CMARK_OPT_PDF;
        cmark_html_part_counter_increment();
    }

    QString text = markdown;
    wrapFrontMatter(text);

    // Only a text that holds "[TOC]" gets the contents: a marker paragraph written some other way
    // (escaped brackets, an entity) stays as written. The dollar-math rewrite never makes or
    // breaks one: it only turns dollars into backticks (and puts "math" after a fence's), none of
    // which "[TOC]" holds, so the text may be asked before it.
    const bool wantsToc = isTOC && containsTocMarker(text);

    const bool wantsHeadings = wantsToc || (info && (isPDF || info->isFetchLinkDataArr));
    if (info)
        info->linkDataArr.reset();
    if (!(isEnableMath && !isMathSyntaxCodeOnly) && !wantsHeadings && !isPDF) {
        // Without the rewrite no dollar math is found (set again by the one-piece render below).
        if (info)
            info->isHaveLaTeX = false;
        bool hasCodeSpan = false;
        if (auto html = renderInParts(text, options, isPreview, info, &hasCodeSpan, memory ? memory->d.get() : nullptr)) {
            if (info && isEnableMath && isMathSyntaxCodeOnly && hasCodeSpan)
                noteTwoBacktickMath(markdown, *info);
            return *std::move(html);
        }
    }

    // The parser reads the text, rewritten, as it is converted to UTF-8 a few kilobytes at a
    // time: the UTF-8 form of the whole text is never held.
    cmark_block_parser *parser = frontParser(nullptr, 0);
    size_t size = 0;
    bool foundDollarMath = false;
    feedDollarMathRewrittenUtf8(std::move(text), isEnableMath && !isMathSyntaxCodeOnly, &foundDollarMath,
                                [&](QByteArrayView slice) {
                                    cmark_block_parser_feed(parser, slice.data(), size_t(slice.size()));
                                    size += size_t(slice.size());
                                });

    // The tree is read and written block by block (each block freed once written), so a long
    // document never holds all its nodes at once; the summary and the heading records are
    // gathered from each block just before it is written.
    struct Facts {
        QMRMarkdownToHTMLInfo *info;
        bool wantsHeadings;
        bool hasCodeSpan = false;
        QMRMarkNodeDataList headings;
    } facts{info, wantsHeadings, false, {}};
    if (info) {
        // Before the tree is read: a math code block found there sets it as well.
        info->isHaveLaTeX = foundDollarMath;
    }
    const auto observe = [](void *context, cmark_node *part) {
        auto *facts = static_cast<Facts *>(context);
        if (facts->info)
            summarise(part, *facts->info, facts->hasCodeSpan);
        if (facts->wantsHeadings)
            facts->headings.append(fetchTitleMarkNodeDataWithCMarkNode(part));
    };
    QString html;
    {
        char *rendered = cmark_block_parser_render_html(parser, options, nullptr, size, observe, &facts);
        cmark_block_parser_free(parser);
        // The raw-HTML pass reads the UTF-8 output, so the HTML is converted to a QString once.
        html = htmlFromRender(rendered, qsizetype(std::strlen(rendered)), isPreview && info && info->isHaveHTML);
    }

    if (info) {
        if (isPDF || info->isFetchLinkDataArr)
            info->linkDataArr = facts.headings;
        if (isEnableMath && isMathSyntaxCodeOnly && facts.hasCodeSpan)
            noteTwoBacktickMath(markdown, *info);
    }

    if (wantsToc) {
        html = replaceTocMarkers(html, [&] {
            return QStringLiteral("<div class=\"velto_toc\">") + tocHTML(facts.headings, isPDF, options)
                + QStringLiteral("</div>");
        });
    }
    return html;
}

bool QMRMarkdownParser::rendersInParts(qsizetype length)
{
    return partsForLength(length) > 1;
}

int QMRMarkdownParser::partsOfLastRender()
{
    return t_partsOfLastRender;
}

void QMRMarkdownParser::setPartsRender(qsizetype minimumLength, int parts)
{
    g_partsMinimumLength.store(minimumLength, std::memory_order_relaxed);
    g_partsCount.store(parts, std::memory_order_relaxed);
}

QString QMRMarkdownParser::replaceHTMLImageSrcToLocalFileWithString(const QString &html)
{
    const QList<qsizetype> valueStarts = localFileAddressStarts(reinterpret_cast<const char16_t *>(html.utf16()), html.size());
    if (valueStarts.isEmpty())
        return html;

    // Attributes of both kinds were found in one scan, so the positions are already in order.
    QString result;
    result.reserve(html.size() + valueStarts.size() * kLocalFilePrefix.size());
    qsizetype copied = 0;
    for (const qsizetype at : valueStarts) {
        result.append(QStringView(html).mid(copied, at - copied));
        result.append(kLocalFilePrefix);
        copied = at;
    }
    result.append(QStringView(html).mid(copied));
    return result;
}

QString QMRMarkdownParser::replaceHTMLImageSrcToLocalFileWithUtf8(QByteArrayView html)
{
    char *copy = static_cast<char *>(cmark_default_mem.realloc(nullptr, size_t(std::max<qsizetype>(html.size(), 1))));
    std::copy(html.begin(), html.end(), copy);
    return htmlFromRender(copy, html.size(), true);
}
