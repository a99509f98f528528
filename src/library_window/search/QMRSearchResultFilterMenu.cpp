/*
 * Turns a list of search results into the entries of a filter menu, and those entries into
 * actions. One pass over the results tallies the totals and, per category and tag id, a count and
 * a name; the entries are then laid out from these tallies, so the counts are complete before any
 * title is formed. The entry builder creates no actions, and the action builder reads nothing but
 * the entries. The install step joins the two behind a hook of the library list's shared services,
 * and has to run before that hook can deliver this menu.
 */
#include "library_window/search/QMRSearchResultFilterMenu.h"

#include "library/QMRLibraryListDataItem.h"
#include "library_window/list/LibraryListServices.h"
#include "platform/Localization.h"

#include <QAction>
#include <QHash>

using velto::platform::localizedString;

namespace {

QString withCount(const char *key, qint64 count)
{
    // The number goes in after the lookup, so a translation may place %ld anywhere in its text.
    return localizedString(key).replace(QLatin1String("%ld"), QString::number(count));
}

} // namespace

QList<QMRSearchResultFilterMenu::Entry>
QMRSearchResultFilterMenu::buildSearchResultFilterMenuByResult(const QList<std::shared_ptr<QMRListDataItem>> &items,
                                                              const QVariantMap &currentSearchData)
{
    // Without a stored choice the id falls back to 1, the uuid of the "All Results" entry, which
    // is then the one checked.
    const qint64 currentID =
        currentSearchData.contains(QStringLiteral("uuid")) ? currentSearchData.value(QStringLiteral("uuid")).toLongLong() : 1;
    qint64 total = 0;
    qint64 titles = 0;
    QList<qint64> catIDs;
    QList<qint64> tagIDs;
    // One table of counts and one of names, shared by categories and tags (keyed by id).
    QHash<qint64, qint64> counts;
    QHash<qint64, QString> names;
    // Ids keep the order in which they are first met. With one row in categories 5 and 7 and a
    // second in 7, the order is 5, 7 and the counts are 1 and 2.
    auto count = [&](const QList<qint64> &ids, const QStringList &idNames, QList<qint64> &order) {
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const qint64 id = ids.at(i);
            // This test must come before the increment, because operator[] inserts a missing id.
            if (!counts.contains(id))
                order.append(id);
            counts[id] += 1;
            if (!names.contains(id))
                names.insert(id, idNames.at(i));
        }
    };
    for (const auto &item : items) {
        if (!item || item->isGroup)
            continue;
        ++total;
        if (item->isSearchKeyInTitle)
            ++titles;
        const auto *library = dynamic_cast<const QMRLibraryListDataItem *>(item.get());
        // Rows of another kind have already been added to the totals but supply no categories or
        // tags.
        if (!library)
            continue;
        // Names are looked up by the position of their id, so lists of unequal length are passed
        // over to keep at() in range.
        if (library->catsIIDS.size() == library->cats.size())
            count(library->catsIIDS, library->cats, catIDs);
        if (library->tagsIIDS.size() == library->tags.size() && !library->tagsIIDS.isEmpty())
            count(library->tagsIIDS, library->tags, tagIDs);
    }

    QList<Entry> entries;
    auto header = [&](const char *key) { entries.append(Entry{localizedString(key), 0, 0, false, {}}); };
    auto selectable = [&](const QString &title, int tag, qint64 uuid, const QString &name, qint64 n) {
        entries.append(Entry{title, tag, 1, currentID == uuid,
                             {{QStringLiteral("tag"), tag},
                              {QStringLiteral("uuid"), uuid},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("count"), n}}});
    };
    header("Search Results");
    selectable(withCount("All Results (%ld)", total), 1, 1, localizedString("All Results"), total);
    selectable(withCount("Title Only (%ld)", titles), 2, 2, localizedString("Title Only"), titles);
    auto section = [&](const char *key, const QList<qint64> &ids, int tag) {
        // Leaves out the header too when no result supplied an id.
        if (ids.isEmpty())
            return;
        header(key);
        for (qint64 id : ids) {
            const QString name = names.value(id);
            selectable(QStringLiteral("%1 (%2)").arg(name).arg(counts.value(id)), tag, id, name, counts.value(id));
        }
    };
    section("Search Results's Categories", catIDs, 11);
    section("Search Results's Tags", tagIDs, 12);
    return entries;
}

QList<QAction *> QMRSearchResultFilterMenu::actionsForEntries(const QList<Entry> &entries, QObject *parent)
{
    QList<QAction *> actions;
    for (const Entry &entry : entries) {
        // Indentation as leading blanks: menus here have no indentation level of their own.
        auto *action = new QAction(QString(entry.indentationLevel * 4, QLatin1Char(' ')) + entry.title, parent);
        action->setProperty("tag", entry.tag);
        // Headers carry tag 0 and become disabled captions without a filter record.
        if (entry.tag > 0) {
            action->setProperty("filter", entry.record);
            action->setCheckable(true);
            action->setChecked(entry.checked);
        } else {
            action->setEnabled(false);
        }
        actions.append(action);
    }
    return actions;
}

void QMRSearchResultFilterMenu::installInLibraryList()
{
    LibraryListServices::shared().buildSearchResultFilterMenu =
        [](const QList<QMRLibraryListDataItem::Ptr> &results, const QVariantMap &current, QObject *parent) {
            // Copied one by one because a QList of derived pointers doesn't convert to a QList of
            // base pointers; the rows themselves stay shared.
            QList<std::shared_ptr<QMRListDataItem>> items;
            items.reserve(results.size());
            for (const auto &row : results)
                items.append(row);
            return actionsForEntries(buildSearchResultFilterMenuByResult(items, current), parent);
        };
}
