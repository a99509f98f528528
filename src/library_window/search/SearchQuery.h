#pragma once

#include <QString>
#include <QStringList>

// A search query split into its parts: free keywords and the words of the "-t" (tags), "-c"
// (categories) and "-h" (title) filters.
//
// Grammar: the text is cut at every space (U+0020), each token trimmed. A token whose lower-case
// form is "-t", "-c" or "-h" takes the next token (if any, even another flag) as its value, split
// at "," with empty parts kept. The first plain token, even an empty one, opens the keyword run:
// it and the plain tokens after it up to the next flag are keywords (empty ones skipped); plain
// tokens after the run has ended are ignored. A last keyword of exactly "-" is dropped.
struct SearchQuery
{
    QStringList keys; // the keywords in typed order (no phrase)
    QStringList tags;
    QStringList cats;
    QStringList titles;

    static SearchQuery parse(const QString &text);

    bool isEmpty() const { return keys.isEmpty() && tags.isEmpty() && cats.isEmpty() && titles.isEmpty(); }
    // The key list a search tests: with two or more keywords the phrase (keywords joined by one
    // space) first, then the keywords.
    QStringList keyListWithPhrase() const;
};
