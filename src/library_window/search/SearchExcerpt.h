#pragma once

#include "library_window/search/SearchTextMatcher.h"

#include <QString>
#include <QStringList>

// The keyword test of a document's text and the excerpt built from the same matches.
//
// Every occurrence of each key is found (each search starting right after the previous match);
// the matches, sorted by start, each give a piece: from 5 characters before the match (from the
// match when it starts before position 6, else prefixed "...") to 10 characters past the match's
// end, cut at the end of the text. An excerpt of 1 to 299 characters gets "..." and up to 120
// characters of the text from 10 characters past the last match, when text remains there. Line
// feeds become spaces.
//
// Threading: pure functions; safe on any thread.
class SearchExcerpt
{
public:
    // Keys prepared once per search: each in folded form.
    struct Keys
    {
        QStringList original;
        QStringList folded;
        explicit Keys(const QStringList &keys = {});
        bool isEmpty() const { return original.isEmpty(); }
    };

    // Whether the text contains every key (false when any key is empty or missing); on success
    // `excerpt` holds the excerpt (empty without keys).
    static bool checkContentHasKeyAndHighlight(const QString &text, const Keys &keys, QString *excerpt);
    // The same with the text already folded (`folded` is the folded form of `text`).
    static bool checkContentHasKeyAndHighlight(const QString &text, const SearchTextMatcher::FoldedText &folded,
                                               const Keys &keys, QString *excerpt);
    // The same over a text held as Latin-1 (every unit below 256): the excerpt is cut from it
    // without making the whole text UTF-16 first.
    static bool checkContentHasKeyAndHighlight(QLatin1StringView text, const SearchTextMatcher::FoldedText &folded,
                                               const Keys &keys, QString *excerpt);
    // The piece for one match [start, start + length) of a text of `textLength` characters.
    static QString highlightKeyStringWithRange(const SearchTextMatcher::Range &range, const QString &text);

    static constexpr qsizetype kPieceLead = 5;
    static constexpr qsizetype kPieceTrail = 10;
    static constexpr qsizetype kTailLimit = 300;
    static constexpr qsizetype kTailLength = 120;
};
