/*
 * Cuts the text of a template tag into words and turns a word into a literal or a variable path.
 * The quoted flag set while splitting decides later between text and number, so a quoted 12 stays
 * text and a bare 12 becomes a number. The functions keep no state between calls.
 */
#include "export/site/template/SiteTemplateSyntax.h"

namespace velto::site::syntax {

namespace {

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

std::optional<QVariant> numberLiteral(const QString &text)
{
    bool ok = false;
    // Integers go first so that 42 stays a whole number; 4.5, or digits too large for 64 bits,
    // fail here and are tried as a double.
    const qlonglong integer = text.toLongLong(&ok);
    if (ok)
        return QVariant(integer);
    // Only plain decimal notation: "1e3", "inf" and "nan" stay paths.
    for (QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('+'))
            return std::nullopt;
    }
    const double real = text.toDouble(&ok);
    if (ok)
        return QVariant(real);
    return std::nullopt;
}

} // namespace

std::vector<Word> splitWords(const QString &text)
{
    std::vector<Word> words;
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length) {
        while (i < length && text.at(i).isSpace())
            ++i;
        if (i >= length)
            break;
        Word word;
        if (isQuote(text.at(i))) {
            const QChar quote = text.at(i);
            qsizetype end = text.indexOf(quote, i + 1);
            // With no closing quote the word takes the rest of the text, and i then lands past the
            // end, which stops the loop.
            if (end < 0)
                end = length;
            word.text = text.mid(i + 1, end - i - 1);
            word.isQuoted = true;
            i = end + 1;
        } else {
            const qsizetype start = i;
            while (i < length && !text.at(i).isSpace())
                ++i;
            word.text = text.mid(start, i - start);
        }
        words.push_back(std::move(word));
    }
    return words;
}

qsizetype indexOutsideQuotes(const QString &text, QChar character)
{
    // A null character means "outside quotes". Inside, the other kind of quote is plain text: the
    // apostrophe in "it's" opens nothing.
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == character) {
            return i;
        }
    }
    return -1;
}

SiteTemplateValue valueOfWord(const Word &word)
{
    SiteTemplateValue value;
    value.source = word.text;
    if (word.isQuoted) {
        value.isLiteral = true;
        value.literal = word.text;
        return value;
    }
    if (const std::optional<QVariant> number = numberLiteral(word.text)) {
        value.isLiteral = true;
        value.literal = *number;
        return value;
    }
    // A path is kept in its parts: site.title becomes "site" and "title".
    value.path = word.text.split(QLatin1Char('.'));
    return value;
}

SiteTemplateValue parseValue(const QString &text)
{
    const std::vector<Word> words = splitWords(text);
    // A bare word must equal the whole text, so " 12" with its leading space falls through to the
    // unmatched path; a quoted word may have spaces around it.
    if (words.size() == 1 && (words.front().isQuoted || words.front().text == text))
        return valueOfWord(words.front());
    // Several words or stray quotes: a path nothing can match, reported by its text.
    SiteTemplateValue value;
    value.source = text;
    value.path = QStringList{text};
    return value;
}

bool isOperator(const QString &word)
{
    static const QStringList operators{
        QStringLiteral("and"), QStringLiteral("&&"), QStringLiteral("or"), QStringLiteral("||"),
        QStringLiteral("="), QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<>"),
        QStringLiteral(">"), QStringLiteral("<"), QStringLiteral(">="), QStringLiteral("<="),
        QStringLiteral("%"), QStringLiteral("equalsstring"), QStringLiteral("notequalsstring")};
    return operators.contains(word);
}

} // namespace velto::site::syntax
