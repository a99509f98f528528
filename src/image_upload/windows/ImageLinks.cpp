/*
 * Locates image destinations in a Markdown text and turns chosen replacements into edits on a
 * string or a QTextDocument. imageDestinations() parses the UTF-8 bytes block by block, uses
 * Scanner to tie image nodes back to the source, and gathers reference labels, HTML ranges and
 * code lines on the way; definitions and `src` values are looked up after that. The byte spans are
 * then sorted and converted to UTF-16 spans. Those go through rewriteEdits(), and its edits
 * through applied() or applyToDocument(), which need them in text order, without overlap, and
 * measured on the very text they change.
 */
#include "image_upload/windows/ImageLinks.h"

#include "markdown/front/CMarkTree.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

using velto::markdown::chunkText;
using velto::markdown::forEachNode;

namespace {

// A span in UTF-8 bytes before it is turned into UTF-16 positions.
struct ByteSpan
{
    ImageLinks::Span::Kind kind = ImageLinks::Span::Inline;
    // The range is half open: `end` is the byte after the destination, and brackets or quotes
    // around it are left out.
    qsizetype start = 0;
    qsizetype end = 0;
    QString destination;
    bool angleBrackets = false;
    // Stays a null QChar except for HTML spans, where rewriteEdits() needs it to know which quote
    // to escape.
    QChar quote;
};

// The four ranges are the ASCII punctuation characters, the only ones Markdown lets a backslash
// escape.
bool isAsciiPunct(char c)
{
    return (c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e);
}

// Drops a backslash only before ASCII punctuation, so `a\_b\c` becomes `a_b\c`. A backslash at the
// very end is kept. Entities such as "&amp;" are not decoded, which the caller has to allow for.
QString unescaped(const QByteArray &written)
{
    QByteArray out;
    out.reserve(written.size());
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written.at(i) == '\\' && i + 1 < written.size() && isAsciiPunct(written.at(i + 1)))
            ++i;
        out.append(written.at(i));
    }
    return QString::fromUtf8(out);
}

// Labels match regardless of case and of runs of white space, so "My  Logo" and "my logo" both
// give "my logo". Uses and definitions must both pass through here, or the set lookups would miss.
QString normalizedLabel(const QByteArray &label)
{
    return QString::fromUtf8(label).simplified().toCaseFolded();
}

// Maps the parser's line and column positions to byte offsets and rereads the image syntax around
// them. It keeps a reference to the bytes, so they must outlive it and stay unchanged.
class Scanner
{
public:
    explicit Scanner(const QByteArray &bytes) : b(bytes)
    {
        lineStarts.append(0);
        const char *begin = b.constData();
        const char *end = begin + b.size();
        for (const char *at = begin; (at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at))));) {
            ++at;
            lineStarts.append(at - begin);
        }
    }

    qsizetype offset(int line, int column) const
    {
        if (line < 1 || line > lineStarts.size())
            return -1;
        return lineStarts.at(line - 1) + std::max(column - 1, 0);
    }
    // Since `line` counts from 1, index `line` is already the next line's start. The result
    // therefore includes the newline; the last line ends at the end of the bytes.
    qsizetype lineEnd(int line) const
    {
        return line < lineStarts.size() ? lineStarts.at(line) : b.size();
    }

    // After "![" at `p`: the index of the closing "]" of the alt text, or -1.
    qsizetype closingBracket(qsizetype p) const
    {
        // The "[" of "![" is already open, so the count starts at 1. In "![a [b] c]" the inner
        // pair takes it to 2 and back to 1, and only the last "]" reaches 0.
        int depth = 1;
        qsizetype i = p + 2;
        while (i < b.size()) {
            const char c = b.at(i);
            // An escaped character is skipped whole, so "\]" does not close the alt text.
            if (c == '\\') {
                i += 2;
                continue;
            }
            // Brackets inside a code span do not count. The scan looks for a later backtick run to
            // match this one and jumps past it; without one, the backticks are plain text and the
            // scan goes on right after them.
            if (c == '`') {
                qsizetype run = 0;
                while (i + run < b.size() && b.at(i + run) == '`')
                    ++run;
                const QByteArray fence(run, '`');
                qsizetype close = b.indexOf(fence, i + run);
                while (close >= 0 && close + run < b.size() && b.at(close + run) == '`')
                    close = b.indexOf(fence, close + run + 1);
                i = close >= 0 ? close + run : i + run;
                continue;
            }
            if (c == '[')
                ++depth;
            else if (c == ']' && --depth == 0)
                return i;
            ++i;
        }
        return -1;
    }

    // The inline destination after "](" at `open` (the "(" index); false when there is none.
    bool inlineDestination(qsizetype open, ByteSpan &span) const
    {
        qsizetype j = open + 1;
        bool newline = false;
        // White space may stand before the destination, with at most one line break in it. A
        // second newline stops the loop.
        while (j < b.size() && (b.at(j) == ' ' || b.at(j) == '\t' || (b.at(j) == '\n' && !newline))) {
            newline = newline || b.at(j) == '\n';
            ++j;
        }
        if (j >= b.size())
            return false;
        // In the bracketed form the span covers only what is between "<" and ">", so a rewrite
        // leaves the brackets in place. A newline or another "<" before the closing ">" means this
        // is no destination.
        if (b.at(j) == '<') {
            qsizetype k = j + 1;
            while (k < b.size() && b.at(k) != '>' && b.at(k) != '\n' && b.at(k) != '<') {
                k += b.at(k) == '\\' ? 2 : 1;
            }
            if (k >= b.size() || b.at(k) != '>')
                return false;
            span.start = j + 1;
            span.end = k;
            span.angleBrackets = true;
            return true;
        }
        // Parentheses may be nested in a bare destination: for "(a(1).png)" the depth goes to 1
        // and back to 0, and the last ")" ends it, giving "a(1).png".
        int depth = 0;
        qsizetype k = j;
        while (k < b.size()) {
            const char c = b.at(k);
            if (c == '\\' && k + 1 < b.size()) {
                k += 2;
                continue;
            }
            // The cast matters: where char is signed, the bytes of non-ASCII characters are
            // negative and would end the destination like a space.
            if (uchar(c) <= 0x20)
                break;
            if (c == '(')
                ++depth;
            else if (c == ')' && depth-- == 0)
                break;
            ++k;
        }
        span.start = j;
        span.end = k;
        return true;
    }

    const QByteArray &b;
    QList<qsizetype> lineStarts;
};

// Turns sorted byte offsets into UTF-16 offsets in one pass over the bytes.
class Utf16Offsets
{
public:
    explicit Utf16Offsets(const QByteArray &bytes) : b(bytes) {}
    qsizetype at(qsizetype byteOffset)
    {
        // A smaller offset than the last one restarts the count from the beginning. It gives the
        // right result but costs a full pass, which is why the caller sorts its spans first.
        if (byteOffset < m_byte) {
            m_byte = 0;
            m_units = 0;
        }
        while (m_byte < byteOffset && m_byte < b.size()) {
            // The lead byte tells the length of the sequence. Characters of up to three bytes take
            // one UTF-16 unit; four-byte ones take a surrogate pair. An "é" moves 2 bytes and 1
            // unit, an emoji such as U+1F600 moves 4 bytes and 2 units.
            const uchar c = uchar(b.at(m_byte));
            if (c < 0x80) {
                m_byte += 1;
                m_units += 1;
            } else if (c < 0xE0) {
                m_byte += 2;
                m_units += 1;
            } else if (c < 0xF0) {
                m_byte += 3;
                m_units += 1;
            } else {
                m_byte += 4;
                m_units += 2;
            }
        }
        return m_units;
    }

private:
    const QByteArray &b;
    qsizetype m_byte = 0;
    qsizetype m_units = 0;
};

// Group 1 is the opening quote and group 2 the value, which runs to the same quote again, so the
// other kind may appear inside it. "[^>]*?" keeps the search for `src` from running past a ">"
// into later text.
const QRegularExpression &imgSourcePattern()
{
    static const QRegularExpression pattern(QStringLiteral("<img\\s[^>]*?\\bsrc\\s*=\\s*(['\"])(.*?)\\1"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// Group 1 is the label, up to 999 characters with "]" allowed only when escaped. Group 2 is the
// destination, with its angle brackets if it has them; it may stand on the line after the colon.
const QRegularExpression &definitionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^ {0,3}\\[((?:[^\\]\\\\\\n]|\\\\.){1,999})\\]:[ \\t]*\\n?[ \\t]*(<[^>\\n]*>|\\S+)"),
        QRegularExpression::MultilineOption);
    return pattern;
}

// A match in a window of the text, read with positions in the whole text.
struct MatchAt
{
    // The match counts from the window's start. With a window at 40 and a destination at 6 inside
    // it, capturedStart(2) gives 46.
    QRegularExpressionMatch match;
    qsizetype offset;
    qsizetype capturedStart(int n) const { return offset + match.capturedStart(n); }
    qsizetype capturedEnd(int n) const { return offset + match.capturedEnd(n); }
    QString captured(int n) const { return match.captured(n); }
};

} // namespace

QList<ImageLinks::Span> ImageLinks::imageDestinations(const QString &markdown)
{
    QList<Span> result;
    if (markdown.isEmpty())
        return result;
    const QByteArray bytes = markdown.toUtf8();
    Scanner scan(bytes);
    QList<ByteSpan> spans;
    QSet<QString> usedLabels;
    // These are filled during the parse and read afterwards: HTML byte ranges are searched for
    // <img>, and code lines rule out text that merely looks like a definition.
    QList<QPair<qsizetype, qsizetype>> htmlRanges;
    QList<QPair<int, int>> codeLines;
    // Offsets of "![" already matched to an image node, so two images on one line cannot both
    // settle on the same one.
    QSet<qsizetype> claimed;

    const auto visitNode = [&](cmark_node *node) {
        switch (node->type) {
        case CMARK_NODE_CODE_BLOCK:
            codeLines.append({node->start_line, node->end_line});
            return;
        case CMARK_NODE_HTML_BLOCK:
            htmlRanges.append({scan.offset(node->start_line, 1), scan.lineEnd(node->end_line)});
            return;
        case CMARK_NODE_HTML_INLINE: {
            const qsizetype from = scan.offset(node->start_line, node->start_column);
            // The end column is that of the last byte, so adding 1 gives the offset just past it.
            const qsizetype to = scan.offset(node->end_line, node->end_column + 1);
            if (from >= 0 && to > from)
                htmlRanges.append({from, to});
            return;
        }
        case CMARK_NODE_IMAGE:
            break;
        default:
            return;
        }
        const QString url = node->as.link.url.data ? chunkText(node->as.link.url.data, node->as.link.url.len) : QString();
        // Candidates: the node's own position first, then every "![" of its lines.
        QList<qsizetype> candidates;
        const qsizetype at = scan.offset(node->start_line, node->start_column);
        if (at >= 0)
            candidates.append(at);
        const qsizetype lineFrom = scan.offset(node->start_line, 1);
        const qsizetype lineTo = scan.lineEnd(std::max(node->end_line, node->start_line));
        for (qsizetype p = bytes.indexOf("![", lineFrom); p >= 0 && p < lineTo; p = bytes.indexOf("![", p + 1))
            candidates.append(p);
        for (const qsizetype p : candidates) {
            // The parser's position is only a hint, so a candidate must really start with "![" in
            // the source.
            if (p < 0 || claimed.contains(p) || !bytes.mid(p, 2).startsWith("!["))
                continue;
            const qsizetype close = scan.closingBracket(p);
            if (close < 0)
                continue;
            if (close + 1 < bytes.size() && bytes.at(close + 1) == '(') {
                ByteSpan span;
                if (!scan.inlineDestination(close + 1, span))
                    continue;
                const QByteArray written = bytes.mid(span.start, span.end - span.start);
                // What is written must unescape to the URL the parser read; otherwise this "!["
                // belongs to something else and the next candidate is tried. Text with "&" is let
                // through because it may hold entities, which unescaped() leaves alone.
                if (unescaped(written) != url && !written.contains('&'))
                    continue;
                span.kind = Span::Inline;
                span.destination = url;
                spans.append(span);
            } else {
                // A reference image: "![alt][label]", "![alt][]" or "![alt]".
                QByteArray label = bytes.mid(p + 2, close - p - 2);
                if (close + 1 < bytes.size() && bytes.at(close + 1) == '[') {
                    // A non-empty second pair of brackets supplies the label. For "![alt][]" and
                    // "![alt]" the alt text is the label.
                    const qsizetype end = bytes.indexOf(']', close + 2);
                    if (end > close + 2)
                        label = bytes.mid(close + 2, end - close - 2);
                }
                // No span is added here, as the destination stands in the definition. Two images
                // sharing a label thus lead to one span and one edit.
                usedLabels.insert(normalizedLabel(label));
            }
            claimed.insert(p);
            return;
        }
    };
    // Block by block: each top-level block is freed once read, so a long text never holds its
    // whole tree.
    QMRMarkdownParser::forEachBlockByMarkdownCString(bytes.constData(), bytes.size(),
                                                     [&](cmark_node *block) { forEachNode(block, visitNode); });

    // The definitions the reference images use (the first definition of a label counts).
    const QString text = markdown;
    QSet<QString> defined;
    auto inCode = [&](qsizetype byteOffset) {
        const auto line = std::upper_bound(scan.lineStarts.cbegin(), scan.lineStarts.cend(), byteOffset)
            - scan.lineStarts.cbegin();
        return std::any_of(codeLines.cbegin(), codeLines.cend(),
                           [&](const auto &range) { return line >= range.first && line <= range.second; });
    };
    if (!usedLabels.isEmpty()) {
        // Byte offsets of matches: the pattern runs on the text, so count on from the last one.
        qsizetype lastUnit = 0;
        qsizetype lastByte = 0;
        // A definition starts a line with at most three spaces and "[": the pattern is tried only
        // there (anchored), and never inside the previous match, as a global match would.
        qsizetype matchedTo = 0;
        for (qsizetype lineStart = 0; lineStart < text.size();) {
            qsizetype nextLine = text.indexOf(QLatin1Char('\n'), lineStart);
            nextLine = nextLine < 0 ? text.size() : nextLine + 1;
            const qsizetype from = lineStart;
            lineStart = nextLine;
            // A definition can take up two lines. In "[a]:\n[b]: x" the first match reads "[b]:"
            // as its destination, so the second line must not be tried as a definition of its own.
            if (from < matchedTo)
                continue;
            qsizetype bracket = from;
            while (bracket < nextLine && bracket - from < 3 && text.at(bracket) == QLatin1Char(' '))
                ++bracket;
            if (bracket >= text.size() || text.at(bracket) != QLatin1Char('['))
                continue;
            // A definition ends on its line or the next one; the pattern sees just those, since
            // each match over the whole text would check all of it again.
            qsizetype windowEnd = text.indexOf(QLatin1Char('\n'), nextLine);
            windowEnd = windowEnd < 0 ? text.size() : windowEnd + 1;
            const QStringView window = QStringView(text).mid(from, windowEnd - from);
            const auto windowMatch = definitionPattern().match(window, 0, QRegularExpression::NormalMatch,
                                                               QRegularExpression::AnchorAtOffsetMatchOption);
            if (!windowMatch.hasMatch())
                continue;
            const auto match = MatchAt{windowMatch, from};
            matchedTo = match.capturedEnd(0);
            const QString label = normalizedLabel(match.captured(1).toUtf8());
            if (!usedLabels.contains(label) || defined.contains(label))
                continue;
            // Only the text since the last counted destination is encoded, so the counting stays
            // linear over the document. Both counters must move on together, even when the match
            // then turns out to lie in code.
            const qsizetype byteStart =
                lastByte + QStringView(text).mid(lastUnit, match.capturedStart(2) - lastUnit).toUtf8().size();
            lastUnit = match.capturedStart(2);
            lastByte = byteStart;
            if (inCode(byteStart))
                continue;
            // The label is marked only after the code check, so a lookalike inside a code block
            // does not hide the real definition further down.
            defined.insert(label);
            QByteArray written = match.captured(2).toUtf8();
            ByteSpan span;
            span.kind = Span::Reference;
            span.start = byteStart;
            span.end = byteStart + written.size();
            if (written.startsWith('<')) {
                span.angleBrackets = true;
                // Moves both ends inside the angle brackets, to agree with what
                // inlineDestination() gives.
                span.start += 1;
                span.end -= 1;
                written = written.mid(1, written.size() - 2);
            }
            span.destination = unescaped(written);
            spans.append(span);
        }
    }

    // `src` of <img> inside HTML.
    for (const auto &range : htmlRanges) {
        const QString html = QString::fromUtf8(bytes.mid(range.first, range.second - range.first));
        auto it = imgSourcePattern().globalMatch(html);
        while (it.hasNext()) {
            const auto match = it.next();
            const QString value = fetchRealImgPath(match.captured(2));
            ByteSpan span;
            span.kind = Span::Html;
            // The match counts UTF-16 units of the HTML piece, while spans at this stage count
            // bytes, so the text before the value is encoded to measure it.
            span.start = range.first + html.left(match.capturedStart(2)).toUtf8().size();
            span.end = span.start + value.toUtf8().size();
            span.destination = value;
            span.quote = match.captured(1).at(0);
            spans.append(span);
        }
    }

    // Inline, reference and HTML spans were collected one kind after another. Sorting puts them in
    // text order, which the offset conversion and the later edits rely on.
    std::sort(spans.begin(), spans.end(), [](const ByteSpan &a, const ByteSpan &b) { return a.start < b.start; });
    Utf16Offsets offsets(bytes);
    for (const ByteSpan &span : spans) {
        Span out;
        out.kind = span.kind;
        out.start = offsets.at(span.start);
        out.length = offsets.at(span.end) - out.start;
        out.written = text.mid(out.start, out.length);
        out.destination = span.destination;
        out.angleBrackets = span.angleBrackets;
        out.quote = span.quote;
        result.append(out);
    }
    return result;
}

QList<ImageLinks::Edit> ImageLinks::rewriteEdits(const QList<Span> &spans, const Replacement &replacement)
{
    QList<Edit> edits;
    for (const Span &span : spans) {
        // No value leaves the span alone, and a value equal to the written text makes no edit, so
        // an unchanged document gives an empty list.
        const auto wanted = replacement(span);
        if (!wanted || *wanted == span.written)
            continue;
        QString text = *wanted;
        if (span.kind == Span::Html) {
            // "&" has to go first; after the quote it would turn "&quot;" into "&amp;quot;".
            text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
            text.replace(span.quote, span.quote == QLatin1Char('"') ? QStringLiteral("&quot;") : QStringLiteral("&#39;"));
        } else if (span.angleBrackets) {
            // The brackets are already in the text outside the span, so only the characters that
            // would break them are encoded.
            text.replace(QLatin1Char('<'), QStringLiteral("%3C")).replace(QLatin1Char('>'), QStringLiteral("%3E"));
        } else {
            // White space, parentheses or angle brackets could end or garble a bare destination.
            // "my pic(1).png" becomes "<my pic(1).png>", and "a<b.png" becomes "<a%3Cb.png>".
            static const QRegularExpression needsBrackets(QStringLiteral("[\\s()<>]"));
            if (text.contains(needsBrackets)) {
                text.replace(QLatin1Char('<'), QStringLiteral("%3C")).replace(QLatin1Char('>'), QStringLiteral("%3E"));
                text = QLatin1Char('<') + text + QLatin1Char('>');
            }
        }
        edits.append({span.start, span.length, text});
    }
    return edits;
}

// Copies the stretches between edits and puts each new text in place of its span. For "0123456789"
// with "ab" over start 2, length 3, the result is "01ab56789": 10 + 2 - 3 = 9 units. `at` is the
// first unit of the source not yet handled, so edits must ascend.
QString ImageLinks::applied(const QString &text, const QList<Edit> &edits)
{
    // The exact size up front: growing a 10 MB string near its end would copy all of it again.
    qsizetype size = text.size();
    for (const Edit &edit : edits)
        size += edit.text.size() - edit.length;
    QString out;
    out.reserve(size);
    qsizetype at = 0;
    for (const Edit &edit : edits) {
        out.append(QStringView(text).mid(at, edit.start - at));
        out.append(edit.text);
        at = edit.start + edit.length;
    }
    out.append(QStringView(text).mid(at));
    return out;
}

QString ImageLinks::documentText(const QTextDocument &document)
{
    QString text = document.toRawText();
    // One unit replaces one unit, so positions in this string remain valid in the document.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void ImageLinks::applyToDocument(QTextDocument &document, const QList<Edit> &edits)
{
    if (edits.isEmpty())
        return;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // From the end, so earlier positions stay valid.
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        cursor.setPosition(it->start);
        // Moving with KeepAnchor selects the old destination, and insertText() then replaces the
        // selection.
        cursor.setPosition(it->start + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->text);
    }
    cursor.endEditBlock();
}

QStringList ImageLinks::htmlImageSources(const QString &text)
{
    // Looser than imgSourcePattern(): either kind of quote may close the value, and the whole text
    // is searched without regard to Markdown structure.
    static const QRegularExpression pattern(
        QStringLiteral("(<img\\s[\\s\\S]*?src\\s*?=\\s*?['\"](.*?)['\"][\\s\\S]*?>)+?"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList sources;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        sources.append(fetchRealImgPath(it.next().captured(2)).trimmed());
    return sources;
}

// The pattern runs on the string itself, so its positions are already UTF-16 units and need no
// conversion. The length is that of the cut value, so an edit leaves whatever followed the cut in
// place.
QList<ImageLinks::Span> ImageLinks::htmlSourceSpans(const QString &html)
{
    QList<Span> spans;
    auto it = imgSourcePattern().globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        Span span;
        span.kind = Span::Html;
        span.start = match.capturedStart(2);
        span.written = fetchRealImgPath(match.captured(2));
        span.length = span.written.size();
        span.destination = span.written;
        span.quote = match.captured(1).at(0);
        spans.append(span);
    }
    return spans;
}

QString ImageLinks::fetchRealImgPath(const QString &src)
{
    // For example, `a.png "title` gives `a.png`; without a space and double quote the value comes
    // back whole.
    const qsizetype cut = src.indexOf(QStringLiteral(" \""));
    return cut >= 0 ? src.left(cut) : src;
}
