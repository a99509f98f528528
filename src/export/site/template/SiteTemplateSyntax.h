#pragma once

#include "export/site/template/SiteTemplate.h"

#include <QString>

#include <vector>

// The small pieces of the tag syntax shared by the compiler: words, quotes, values and operators.
namespace velto::site::syntax {

struct Word {
    QString text; // without its quotes
    bool isQuoted = false;
};

// The words of a tag, split at white space; a word in double or single quotes keeps its spaces
// (an unclosed quote runs to the end).
std::vector<Word> splitWords(const QString &text);

// The first index of `character` outside quotes, or -1.
qsizetype indexOutsideQuotes(const QString &text, QChar character);

// A quoted word is a literal text, a number (digits with an optional sign and decimal point) a
// literal number, anything else a variable path.
SiteTemplateValue valueOfWord(const Word &word);
// The same for a text that is one word, possibly in quotes.
SiteTemplateValue parseValue(const QString &text);

// The fifteen spellings of the condition operators.
bool isOperator(const QString &word);

} // namespace velto::site::syntax
