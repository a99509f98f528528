#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The one "contains" test of the search: case-insensitive (full case folding, so "Straße" holds
// "STRASSE"), composed and decomposed forms equal (both sides in NFC), accents not ignored. Text
// is folded once into a key form; matches found there are mapped back to UTF-16 positions of the
// original text, which the excerpts cut from.
//
// Threading: pure functions and values; safe on any thread.
class SearchTextMatcher
{
public:
    // A text in folded form with the way back to the original's positions.
    class FoldedText
    {
    public:
        FoldedText() = default;
        explicit FoldedText(const QString &original);

        const QString &folded() const { return m_folded; }
        qsizetype originalLength() const { return m_originalLength; }
        // The first match of the folded word at or after folded position `from`; -1 when none.
        qsizetype indexOf(const QString &foldedWord, qsizetype from = 0) const;
        // The original range [start, end) that holds the folded range [start, start + length).
        qsizetype originalStart(qsizetype foldedStart) const;
        qsizetype originalEnd(qsizetype foldedEnd) const;
        // The memory the way back takes, in bytes.
        qsizetype mappingBytes() const { return m_segments.size() * qsizetype(sizeof(Segment)); }

    private:
        // A stretch of the folded text and where it came from: a plain stretch maps unit by unit
        // (ASCII, folded to lower case); a folded piece maps every unit to the whole original piece.
        struct Segment
        {
            qsizetype folded = 0;
            qsizetype original = 0;
            qsizetype originalEnd = 0; // pieces only
            bool plain = true;
        };
        const Segment &segmentAt(qsizetype foldedUnit) const;

        QString m_folded;
        QList<Segment> m_segments; // by folded start; empty when the whole text is plain
        qsizetype m_originalLength = 0;
    };

    struct Range
    {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Range &other) const = default;
    };

    // The key form of a word or text: NFC, then full case folding.
    static QString fold(const QString &text);
    // Whether the text contains the word; an empty word is contained in nothing.
    static bool contains(const QString &text, const QString &word);
    // Whether the text contains any of the words.
    static bool containsAny(const QString &text, const QStringList &words);
    // Whether the text contains every word (and there is at least one).
    static bool containsAll(const QString &text, const QStringList &words);
    // Every match of the folded word in the text, each search starting right after the previous
    // match, as original UTF-16 ranges.
    static QList<Range> findAll(const FoldedText &text, const QString &foldedWord);
};
