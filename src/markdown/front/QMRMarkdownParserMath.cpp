// Dollar math: users write TeX as "$...$" and "$$...$$", while the engine knows math only as a
// span of exactly two backticks and as a fenced block "math". The rewrite bridges the two before
// parsing; the finder reports math elements to the highlighter. Both work on the plain text and
// first find its code, so that dollars inside code stay as written.
#include "markdown/front/QMRMarkdownParser.h"

#include "foundation/helpers/StringHelpers.h"

#include <algorithm>

using velto::platform::IcuRegex;
using velto::platform::IcuRegexMatch;
using velto::platform::TextRange;

namespace {

const IcuRegex &backtickCode()
{
    static const IcuRegex regex(QStringLiteral("`{1,6}(.+?)`{1,6}"),
                                IcuRegex::CaseInsensitive | IcuRegex::DotMatchesLineSeparators);
    return regex;
}

const IcuRegex &tildeCode()
{
    static const IcuRegex regex(QStringLiteral("~{1,6}(.+?)~{1,6}"),
                                IcuRegex::CaseInsensitive | IcuRegex::DotMatchesLineSeparators);
    return regex;
}

// A dollar after a backslash or a backtick never opens math.
const IcuRegex &displayDollars()
{
    static const IcuRegex regex(QStringLiteral(R"((?<!\\)(?<!`)\$\$(.*?)\$\$)"),
                                IcuRegex::CaseInsensitive | IcuRegex::DotMatchesLineSeparators);
    return regex;
}

// Inside inline math a backslash-dollar pair is content, and no line end may occur.
const IcuRegex &inlineDollars()
{
    static const IcuRegex regex(QStringLiteral(R"((?<!\\)(?<!`)\$((?:\\[$]|[^\n$])+?)\$)"), IcuRegex::CaseInsensitive);
    return regex;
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

bool startsInside(const TextRange &range, const TextRange &outer)
{
    return range.location >= outer.location && range.location < outer.end();
}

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
    QList<TextRange> ranges;
    for (const IcuRegexMatch &match : backtickCode().matches(text)) {
        ranges.append(match.range());
        if (isMath) {
            const QStringView opening = QStringView(text).mid(match.range().location, 3);
            if (opening.startsWith(u"``") && opening != u"```")
                *isMath = true;
        }
    }
    for (const IcuRegexMatch &match : tildeCode().matches(text))
        ranges.append(match.range());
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

void QMRMarkdownParser::replaceDollerMathToCodeMathWithString(QString &text, bool *isMath)
{
    QList<TextRange> codeRanges = calCodeNodeDataWithString(text, isMath);

    QList<IcuRegexMatch> displays;
    for (const IcuRegexMatch &match : displayDollars().matches(text)) {
        if (!checkTheRange(match.range(), codeRanges))
            displays.append(match);
    }
    const QString original = text;
    qsizetype growth = 0;
    for (const IcuRegexMatch &match : std::as_const(displays)) {
        const QString replacement = displayReplacement(original, match);
        text.replace(match.range().location + growth, match.range().length, replacement);
        growth += replacement.length() - match.range().length;
    }

    // The display rewrite made new code spans. They must count as code for the inline pass even
    // when the rewrite did not change the text's length ("$$a $b$ c$$" becomes "``a $b$ c``"
    // of the same length), or the "$b$" inside would be rewritten a second time.
    if (!displays.isEmpty())
        codeRanges = calCodeNodeDataWithString(text, isMath);

    bool sawInline = false;
    QList<IcuRegexMatch> inlines;
    for (const IcuRegexMatch &match : inlineDollars().matches(text)) {
        sawInline = true;
        if (!checkTheRange(match.range(), codeRanges))
            inlines.append(match);
    }
    const QString displayed = text;
    qsizetype inlineGrowth = 0;
    for (const IcuRegexMatch &match : std::as_const(inlines)) {
        const QString content = match.captured(displayed, 1);
        if (content.contains(u'|'))
            continue;
        const bool quoted = content.startsWith(u'`') && content.endsWith(u'`');
        const QString replacement = quoted ? QStringLiteral("`") + content + QStringLiteral("`")
                                           : QStringLiteral("``") + content + QStringLiteral("``");
        text.replace(match.range().location + inlineGrowth, match.range().length, replacement);
        inlineGrowth += replacement.length() - match.range().length;
    }

    if (isMath && (!displays.isEmpty() || sawInline || inlineGrowth > 0))
        *isMath = true;
}

QMRMarkNodeDataList QMRMarkdownParser::calDollerMathNodeDataWithString(const QString &text)
{
    QMRMarkNodeDataList inlineRecords;
    QMRMarkNodeDataList displayRecords;
    QMRMarkNodeDataList bracketRecords;
    if (text.isNull())
        return inlineRecords;
    const QList<TextRange> codeRanges = calCodeNodeDataWithString(text);

    for (const IcuRegexMatch &match : inlineDollars().matches(text)) {
        const TextRange contentRange = match.range(1);
        QString tex = match.captured(text, 1);
        if (checkTheRange(contentRange, codeRanges)) {
            // Inside code only the "$`...`$" form is math.
            if (!(tex.startsWith(u'`') && tex.endsWith(u'`')))
                continue;
            tex = tex.length() <= 2 ? QString(QLatin1String("")) : tex.mid(1, tex.length() - 2);
        }
        inlineRecords.append(nodeDataWithCodeString(tex, match.range(), true));
    }

    QList<TextRange> displayRanges;
    for (const IcuRegexMatch &match : displayDollars().matches(text)) {
        if (checkTheRange(match.range(), codeRanges))
            continue;
        displayRanges.append(match.range());
        displayRecords.append(nodeDataWithCodeString(match.captured(text, 1), match.range(), false));
    }
    inlineRecords.removeIf([&](const QMRMarkNodeDataPtr &record) {
        return std::any_of(displayRanges.begin(), displayRanges.end(),
                           [&](const TextRange &display) { return startsInside(record->nodeRange, display); });
    });

    for (const IcuRegexMatch &match : displayBrackets().matches(text)) {
        if (!checkTheRange(match.range(), codeRanges))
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
