/*
 * Tests a text for all keys and cuts an excerpt around the matches. The public overloads share one
 * template, which finds ranges in the folded form, sorts them by start and cuts the pieces from
 * the original text.
 */
#include "library_window/search/SearchExcerpt.h"

#include <algorithm>

namespace {

// The piece of `text` (a QStringView or QLatin1StringView) for one match, appended to `built`.
template <typename Text>
void appendPiece(QString &built, const SearchTextMatcher::Range &range, Text text)
{
    const qsizetype length = text.size();
    const qsizetype s = range.start;
    // A match at 6 starts its piece at 1 behind "..."; a match at 5 starts its piece at 5 with no
    // dots.
    const bool lead = s > SearchExcerpt::kPieceLead;
    const qsizetype p = lead ? s - SearchExcerpt::kPieceLead : s;
    // The piece reaches 10 characters past the match, cut at the end of the text; so a piece
    // always holds its match whatever the text's length.
    const qsizetype end = std::min(length, p + range.length + SearchExcerpt::kPieceTrail);
    if (lead)
        built += QLatin1StringView("...");
    if (p < length)
        built += text.mid(p, std::max<qsizetype>(0, end - p));
}

template <typename Text>
bool hasKeysWithExcerpt(Text text, const SearchTextMatcher::FoldedText &folded, const SearchExcerpt::Keys &keys,
                        QString *excerpt)
{
    if (excerpt)
        excerpt->clear();
    if (keys.isEmpty())
        return true;
    QList<SearchTextMatcher::Range> ranges;
    for (const QString &key : keys.folded) {
        const QList<SearchTextMatcher::Range> found = SearchTextMatcher::findAll(folded, key);
        // One missing key fails the whole test. findAll gives nothing for an empty key, so that
        // fails it too, with the excerpt already cleared.
        if (found.isEmpty())
            return false;
        ranges.append(found);
    }
    if (!excerpt)
        return true;
    // Ranges were gathered key by key. The stable sort puts them in text order, and matches with
    // the same start stay in key order.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const SearchTextMatcher::Range &a, const SearchTextMatcher::Range &b) { return a.start < b.start; });
    QString built;
    for (const SearchTextMatcher::Range &range : ranges)
        appendPiece(built, range, text);
    // There is at least one key and each gave a match, so constLast() is valid. A last match at 40
    // of length 4 puts the tail at 54; a text of 54 characters or fewer gets none.
    const qsizetype tail = ranges.constLast().start + ranges.constLast().length + SearchExcerpt::kPieceTrail;
    if (!built.isEmpty() && built.size() < SearchExcerpt::kTailLimit && tail < text.size()) {
        built += QLatin1StringView("...");
        built += text.mid(tail, SearchExcerpt::kTailLength);
    }
    built.replace(QLatin1Char('\n'), QLatin1Char(' '));
    *excerpt = built;
    return true;
}

} // namespace

SearchExcerpt::Keys::Keys(const QStringList &keys) : original(keys)
{
    // Both lists keep the same size and order.
    folded.reserve(keys.size());
    for (const QString &key : keys)
        folded.append(SearchTextMatcher::fold(key));
}

QString SearchExcerpt::highlightKeyStringWithRange(const SearchTextMatcher::Range &range, const QString &text)
{
    QString piece;
    appendPiece(piece, range, QStringView(text));
    return piece;
}

bool SearchExcerpt::checkContentHasKeyAndHighlight(const QString &text, const Keys &keys, QString *excerpt)
{
    // Without keys any text matches, so the cost of folding it is avoided.
    if (keys.isEmpty()) {
        if (excerpt)
            excerpt->clear();
        return true;
    }
    return checkContentHasKeyAndHighlight(text, SearchTextMatcher::FoldedText(text), keys, excerpt);
}

bool SearchExcerpt::checkContentHasKeyAndHighlight(const QString &text, const SearchTextMatcher::FoldedText &folded,
                                                   const Keys &keys, QString *excerpt)
{
    return hasKeysWithExcerpt(QStringView(text), folded, keys, excerpt);
}

bool SearchExcerpt::checkContentHasKeyAndHighlight(QLatin1StringView text, const SearchTextMatcher::FoldedText &folded,
                                                   const Keys &keys, QString *excerpt)
{
    return hasKeysWithExcerpt(text, folded, keys, excerpt);
}
