/*
 * Splits typed text into keywords and filter words in one pass over its tokens, tracking whether
 * the keyword run has begun and ended.
 */
#include "library_window/search/SearchQuery.h"

namespace {

enum class Flag { None, Tags, Cats, Titles };

Flag flagOf(const QString &token)
{
    const QString lower = token.toLower();
    if (lower == QLatin1String("-t"))
        return Flag::Tags;
    if (lower == QLatin1String("-c"))
        return Flag::Cats;
    if (lower == QLatin1String("-h"))
        return Flag::Titles;
    return Flag::None;
}

} // namespace

SearchQuery SearchQuery::parse(const QString &text)
{
    SearchQuery query;
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    bool runStarted = false;
    bool runEnded = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString token = tokens.at(i).trimmed();
        const Flag flag = flagOf(token);
        if (flag != Flag::None) {
            // A flag ends the run only once it has begun: "-t a b" keeps b as a keyword, while "b
            // -t a c" drops c.
            if (runStarted)
                runEnded = true;
            if (i + 1 >= tokens.size())
                break;
            const QString value = tokens.at(++i).trimmed();
            // With two spaces after the flag the value is empty, and the word behind them is read
            // as a plain token.
            if (value.isEmpty())
                continue;
            const QStringList parts = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
            QStringList &target = flag == Flag::Tags ? query.tags : flag == Flag::Cats ? query.cats : query.titles;
            target.append(parts);
            continue;
        }
        if (runEnded)
            continue;
        // An empty token counts too: in " -t a b" the leading space opens the run, so b is
        // dropped.
        runStarted = true;
        if (!token.isEmpty())
            query.keys.append(token);
    }
    if (!query.keys.isEmpty() && query.keys.constLast() == QLatin1String("-"))
        query.keys.removeLast();
    return query;
}

QStringList SearchQuery::keyListWithPhrase() const
{
    QStringList list = keys;
    if (keys.size() >= 2)
        list.prepend(keys.join(QLatin1Char(' ')));
    return list;
}
