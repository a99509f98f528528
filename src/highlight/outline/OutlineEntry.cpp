/*
 * Turns outline entries into the dictionaries that list and notification readers take, working out
 * a heading's anchor id from its title at each call.
 */
#include "highlight/outline/OutlineEntry.h"

#include "markdown/front/QMRMarkdownParser.h"

QString OutlineEntry::ghTitleId() const
{
    // The title goes in as written, heading marks included.
    return isLink ? QString() : QMRMarkdownParser::fetchGithubStyleIDWithTitle(title);
}

QVariantMap OutlineEntry::entryMap() const
{
    QVariantMap entry;
    entry.insert(QStringLiteral("title"), title);
    entry.insert(QStringLiteral("sourcePos"), sourcePos);
    // Repeats range.location as a plain unsigned number, so a reader can get the start without
    // unpacking a TextRange.
    entry.insert(QStringLiteral("start"), quint64(range.location));
    entry.insert(QStringLiteral("range"), QVariant::fromValue(range));
    entry.insert(QStringLiteral("level"), level);
    if (isLink) {
        entry.insert(QStringLiteral("isLink"), true);
        entry.insert(QStringLiteral("url"), url);
    } else {
        entry.insert(QStringLiteral("ghTitleId"), ghTitleId());
    }
    return entry;
}

QVariantList outlineEntryMaps(const OutlineEntries &entries)
{
    QVariantList maps;
    maps.reserve(entries.size());
    for (const OutlineEntry &entry : entries)
        maps.append(entry.entryMap());
    return maps;
}
