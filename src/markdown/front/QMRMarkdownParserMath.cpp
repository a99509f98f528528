// Dollar math: users write TeX as "$...$" and "$$...$$", while the engine knows math only as a
// span of exactly two backticks and as a fenced block "math". The rewrite bridges the two before
// parsing; the finder reports math elements to the highlighter. Both work on the plain text and
// first find its code, so that dollars inside code stay as written.
#include "markdown/front/QMRMarkdownParser.h"

#include "foundation/helpers/StringHelpers.h"
#include "markdown/front/DollarMathMatches.h"

#include <algorithm>
#include <functional>

using velto::platform::IcuRegex;
using velto::platform::IcuRegexMatch;
using velto::platform::TextRange;
using velto::markdown::displayDollarMatches;
using velto::markdown::inlineDollarMatches;

namespace {

// The matches, in order, of the pattern "M{1,6}(.+?)M{1,6}" ("." matching line ends too) for
// the mark M, found by a forward scan instead of a regular expression: a run of marks opens
// (as many as six, fewer when no closing mark follows), at least one character follows, and
// the first mark after it closes with its run (at most six). That is the pattern's leftmost,
// lazy match, found in one pass: a regular-expression search tries every position and costs
// several times more on long texts.
QList<TextRange> markedSpans(QStringView text, char16_t mark)
{
    QList<TextRange> spans;
    const qsizetype size = text.size();
    const qsizetype lastMark = text.lastIndexOf(QChar(mark));
    const auto runFrom = [&](qsizetype at) {
        qsizetype end = at;
        while (end < size && end - at < 6 && text[end].unicode() == mark)
            ++end;
        return end - at;
    };
    // "." takes a whole code point: a surrogate pair counts as one character.
    const auto characterLength = [&](qsizetype at) -> qsizetype {
        return (at + 1 < size && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate()) ? 2 : 1;
    };
    for (qsizetype at = text.indexOf(QChar(mark)); at >= 0 && at <= lastMark;) {
        const qsizetype opening = runFrom(at);
        qsizetype matchEnd = -1;
        for (qsizetype taken = opening; taken >= 1 && matchEnd < 0; --taken) {
            const qsizetype content = at + taken;
            if (content >= size)
                continue;
            const qsizetype closeFrom = content + characterLength(content);
            if (closeFrom > lastMark)
                continue;
            const qsizetype close = text.indexOf(QChar(mark), closeFrom);
            matchEnd = close + runFrom(close);
        }
        if (matchEnd < 0) {
            at = at + 1 <= lastMark ? text.indexOf(QChar(mark), at + 1) : -1;
            continue;
        }
        spans.append(TextRange{at, matchEnd - at});
        at = matchEnd <= lastMark ? text.indexOf(QChar(mark), matchEnd) : -1;
    }
    return spans;
}

const IcuRegex &displayBrackets()
{
    static const IcuRegex regex(QStringLiteral(R"(\\\\\[(.+?)\\\\\])"), IcuRegex::DotMatchesLineSeparators);
    return regex;
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}

// Ranges that do not overlap, in text order, asked whether they hold a position: a binary search
// instead of a walk over every range, so that a text with many matches and many code spans stays
// linear-logarithmic.
class SortedRanges
{
public:
    // `ranges` may overlap and come in any order; what they cover together is kept.
    static SortedRanges covering(QList<TextRange> ranges)
    {
        std::sort(ranges.begin(), ranges.end(),
                  [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
        SortedRanges merged;
        for (const TextRange &range : std::as_const(ranges)) {
            if (range.length <= 0)
                continue;
            if (!merged.m_ranges.isEmpty() && range.location <= merged.m_ranges.last().end()) {
                TextRange &last = merged.m_ranges.last();
                last.length = std::max(last.end(), range.end()) - last.location;
            } else {
                merged.m_ranges.append(range);
            }
        }
        return merged;
    }

    // Whether a range holds `position`.
    bool holds(qsizetype position) const
    {
        auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), position,
                                      [](qsizetype at, const TextRange &range) { return at < range.location; });
        return after != m_ranges.begin() && position < std::prev(after)->end();
    }

    // QMRMarkdownParser::checkTheRange over the ranges this was made from.
    bool startsOrEndsInside(const TextRange &range) const { return holds(range.location) || holds(range.end()); }

private:
    QList<TextRange> m_ranges;
};

// The replacement of a display match: a fenced "math" block when the opening and the closing
// "$$" each stand on a line of their own, else a two-backtick span.
QString displayReplacement(const QString &text, const IcuRegexMatch &match)
{
    const TextRange whole = match.range();
    const QString content = match.captured(text, 1);
    qsizetype firstLineEnd = -1;
    qsizetype lastLineEnd = -1;
    for (qsizetype i = whole.location; i < whole.end(); ++i) {
        if (!isLineEnd(text.at(i)))
            continue;
        if (firstLineEnd < 0)
            firstLineEnd = i;
        lastLineEnd = i;
    }
    if (firstLineEnd >= 0) {
        const QString head = text.mid(whole.location, firstLineEnd - whole.location);
        const QString tail = text.mid(lastLineEnd, whole.end() - lastLineEnd);
        if (qmr::string::stringByTrimmingEmptyCharacters(head) == u"$$"
            && qmr::string::stringByTrimmingEmptyCharacters(tail) == u"$$")
            return QStringLiteral("```math") + content + QStringLiteral("```");
    }
    return QStringLiteral("``") + content + QStringLiteral("``");
}

} // namespace

QList<TextRange> QMRMarkdownParser::calCodeNodeDataWithString(const QString &text, bool *isMath)
{
    QList<TextRange> ranges = markedSpans(text, u'`');
    if (isMath) {
        for (const TextRange &range : std::as_const(ranges)) {
            const QStringView opening = QStringView(text).mid(range.location, 3);
            if (opening.startsWith(u"``") && opening != u"```") {
                *isMath = true;
                break;
            }
        }
    }
    ranges.append(markedSpans(text, u'~'));
    return ranges;
}

bool QMRMarkdownParser::checkTheRange(TextRange range, const QList<TextRange> &ranges)
{
    const qsizetype end = range.end();
    return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange &code) {
        return (range.location >= code.location && range.location < code.end())
            || (end >= code.location && end < code.end());
    });
}

namespace {

// An inline match to rewrite as a code span: one backtick around content that is already quoted
// with backticks, two around any other.
struct InlineRewrite {
    TextRange whole;
    TextRange content;
    bool quoted;
};

// Rewrites the display math of `text` in place and answers the inline rewrites still to make,
// in text order (they do not overlap). `isMath` as for replaceDollerMathToCodeMathWithString.
QList<InlineRewrite> rewriteDisplaysAndFindInlines(QString &text, bool *isMath)
{
    SortedRanges code = SortedRanges::covering(QMRMarkdownParser::calCodeNodeDataWithString(text, isMath));

    QList<IcuRegexMatch> displays;
    for (const IcuRegexMatch &match : displayDollarMatches(text)) {
        if (!code.startsOrEndsInside(match.range()))
            displays.append(match);
    }
    if (!displays.isEmpty()) {
        // The matches are in text order and do not overlap: the new text is built once.
        QString rewritten;
        rewritten.reserve(text.size() + displays.size() * 8);
        qsizetype copied = 0;
        for (const IcuRegexMatch &match : std::as_const(displays)) {
            rewritten.append(QStringView(text).mid(copied, match.range().location - copied));
            rewritten.append(displayReplacement(text, match));
            copied = match.range().end();
        }
        rewritten.append(QStringView(text).mid(copied));
        text = rewritten;
        // The display rewrite made new code spans. They must count as code for the inline pass
        // even when the rewrite did not change the text's length ("$$a $b$ c$$" becomes
        // "``a $b$ c``" of the same length), or the "$b$" inside would be rewritten a second time.
        code = SortedRanges::covering(QMRMarkdownParser::calCodeNodeDataWithString(text, isMath));
    }

    QList<InlineRewrite> rewrites;
    const QList<IcuRegexMatch> inlines = inlineDollarMatches(text);
    for (const IcuRegexMatch &match : inlines) {
        if (code.startsOrEndsInside(match.range()))
            continue;
        const QStringView content = QStringView(text).mid(match.range(1).location, match.range(1).length);
        if (content.contains(u'|'))
            continue;
        rewrites.append(InlineRewrite{match.range(), match.range(1), content.startsWith(u'`') && content.endsWith(u'`')});
    }

    // Any inline match (rewritten or not) counts as math.
    if (isMath && (!displays.isEmpty() || !inlines.isEmpty()))
        *isMath = true;
    return rewrites;
}

// Calls `append` with each piece of the text with the rewrites made, in order.
template <typename Append>
void forEachRewrittenPiece(QStringView text, const QList<InlineRewrite> &rewrites, Append append)
{
    qsizetype copied = 0;
    for (const InlineRewrite &rewrite : rewrites) {
        const QStringView quote = rewrite.quoted ? QStringView(u"`") : QStringView(u"``");
        append(text.mid(copied, rewrite.whole.location - copied));
        append(quote);
        append(text.mid(rewrite.content.location, rewrite.content.length));
        append(quote);
        copied = rewrite.whole.end();
    }
    append(text.mid(copied));
}

// Hands `feed` the UTF-8 form of `piece` as QString::toUtf8 writes it, in slices small enough
// for their conversion to stay in the cache. A slice never ends between the two halves of a
// surrogate pair, so the slices convert as the whole piece does.
void forEachUtf8Slice(QStringView piece, const std::function<void(QByteArrayView)> &feed)
{
    constexpr qsizetype kSlice = 8192;
    for (qsizetype at = 0; at < piece.size();) {
        qsizetype length = std::min(kSlice, piece.size() - at);
        if (at + length < piece.size() && piece[at + length - 1].isHighSurrogate()
            && piece[at + length].isLowSurrogate())
            --length;
        feed(piece.mid(at, length).toUtf8());
        at += length;
    }
}

} // namespace

void QMRMarkdownParser::replaceDollerMathToCodeMathWithString(QString &text, bool *isMath)
{
    const QList<InlineRewrite> rewrites = rewriteDisplaysAndFindInlines(text, isMath);
    if (rewrites.isEmpty())
        return;
    QString rewritten;
    rewritten.reserve(text.size() + rewrites.size() * 2);
    forEachRewrittenPiece(text, rewrites, [&](QStringView piece) { rewritten.append(piece); });
    text = rewritten;
}

void QMRMarkdownParser::feedDollarMathRewrittenUtf8(QString text, bool rewrite, bool *isMath,
                                                    const std::function<void(QByteArrayView)> &feed)
{
    const QList<InlineRewrite> rewrites = rewrite ? rewriteDisplaysAndFindInlines(text, isMath) : QList<InlineRewrite>();
    forEachRewrittenPiece(text, rewrites, [&](QStringView piece) { forEachUtf8Slice(piece, feed); });
}

QByteArray QMRMarkdownParser::dollarMathRewrittenUtf8(QString text, bool *isMath)
{
    // Room for the longest form (three bytes a unit); pages never written cost nothing.
    QByteArray utf8;
    utf8.reserve(text.size() * 3 + 64);
    feedDollarMathRewrittenUtf8(std::move(text), true, isMath, [&](QByteArrayView slice) { utf8.append(slice); });
    return utf8;
}

QMRMarkNodeDataList QMRMarkdownParser::calDollerMathNodeDataWithString(const QString &text)
{
    QMRMarkNodeDataList inlineRecords;
    QMRMarkNodeDataList displayRecords;
    QMRMarkNodeDataList bracketRecords;
    if (text.isNull())
        return inlineRecords;
    const SortedRanges code = SortedRanges::covering(calCodeNodeDataWithString(text));

    for (const IcuRegexMatch &match : inlineDollarMatches(text)) {
        const TextRange contentRange = match.range(1);
        QString tex = match.captured(text, 1);
        if (code.startsOrEndsInside(contentRange)) {
            // Inside code only the "$`...`$" form is math.
            if (!(tex.startsWith(u'`') && tex.endsWith(u'`')))
                continue;
            tex = tex.length() <= 2 ? QString(QLatin1String("")) : tex.mid(1, tex.length() - 2);
        }
        inlineRecords.append(nodeDataWithCodeString(tex, match.range(), true));
    }

    QList<TextRange> displayRanges;
    for (const IcuRegexMatch &match : displayDollarMatches(text)) {
        if (code.startsOrEndsInside(match.range()))
            continue;
        displayRanges.append(match.range());
        displayRecords.append(nodeDataWithCodeString(match.captured(text, 1), match.range(), false));
    }
    const SortedRanges displays = SortedRanges::covering(displayRanges);
    inlineRecords.removeIf(
        [&](const QMRMarkNodeDataPtr &record) { return displays.holds(record->nodeRange.location); });

    for (const IcuRegexMatch &match : displayBrackets().matches(text)) {
        if (!code.startsOrEndsInside(match.range()))
            bracketRecords.append(nodeDataWithCodeString(match.captured(text, 1), match.range(), false));
    }

    return inlineRecords + displayRecords + bracketRecords;
}

QMRMarkNodeDataPtr QMRMarkdownParser::nodeDataWithCodeString(const QString &codeString, TextRange range, bool isInLine)
{
    auto record = std::make_shared<QMRMarkNodeData>();
    record->nodeType = QMRMarkNodeTypeCodeBlock;
    record->nodeRange = range;
    record->codeBlock = std::make_shared<QMRMarkNodeDataCodeBlock>();
    record->codeBlock->isInline = isInLine;
    record->codeBlock->langName = QStringLiteral("math");
    record->codeBlock->codeString = codeString;
    return record;
}
