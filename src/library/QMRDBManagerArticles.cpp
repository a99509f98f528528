// Documents, their category and tag links, the tag list and the document queries.

#include "library/QMRDBManager.h"

#include "foundation/helpers/QMRCommon.h"
#include "platform/NotificationCenter.h"
#include "platform/SqliteQueue.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <string>
#include <vector>

using velto::platform::SqliteRows;

namespace {

// Reads and changes documents, tags and the link tables that tie documents to categories and tags,
// through inDatabase and inWriteTransaction. Replacing a document's categories or tags compares
// the stored links with the wanted ones and writes just the difference, and the rows removed and
// made are handed to the delete and upload queues within the same transaction. Methods ending in
// WithDB take an open handle, so they can run as steps of a caller's transaction. The link writers
// raise cache flags there, and the change notification goes out after the transaction call has
// returned. Document lists are read by one query or, for the live and trash lists, in id ranges
// joined in order. State 1 marks a live document and state 0 one in the trash.
void postArticleCategoryDidChange()
{
    velto::platform::NotificationCenter::defaultCenter().post(kQMRLibraryArticleCategoryDidChangeNotification);
}

// A LIKE pattern that matches `text` alone: the wildcards and the escape character are escaped
// (the statement names "\" as its escape character).
QString exactLikePattern(const QString &text)
{
    // For example, "50%_a" becomes "50\%\_a", so LIKE takes both signs literally.
    QString pattern;
    pattern.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern.append(QLatin1Char('\\'));
        pattern.append(c);
    }
    return pattern;
}

// Added: in `wanted` and not in `current` (wanted's order); removed: the reverse.
template <typename T>
std::pair<QList<T>, QList<T>> listDifference(const QList<T> &current, const QList<T> &wanted)
{
    // With current [1,2,3] and wanted [3,4,1], added is [4] and removed is [2]; a mere change of
    // order gives two empty lists. A value repeated in wanted but absent from current is added as
    // often as it occurs. Each look-up scans the other list, which suits the short lists of one
    // document.
    QList<T> added;
    QList<T> removed;
    for (const T &value : wanted) {
        if (!current.contains(value))
            added.append(value);
    }
    for (const T &value : current) {
        if (!wanted.contains(value))
            removed.append(value);
    }
    return {added, removed};
}

// The name as QString::compare without regard to case compares it: unit by unit, each unit folded
// on its own, except that a low surrogate after a high one stands for the folded code point of the
// pair. Keys compare (as code points, a shorter key before a longer one it begins) as the names do.
std::u32string caseInsensitiveKey(const QString &name)
{
    std::u32string key;
    key.reserve(size_t(name.size()));
    char16_t last = 0;
    for (const QChar unit : name) {
        char32_t ucs4 = unit.unicode();
        // The high surrogate has already been pushed as a unit of its own, so a pair gives two
        // entries and the key stays as long as the name. U+10400, stored as D801 DC00, gives D801
        // and then 10428, its folded code point.
        if (QChar::isLowSurrogate(ucs4) && QChar::isHighSurrogate(last))
            ucs4 = QChar::surrogateToUcs4(last, char16_t(ucs4));
        // Keeps the raw unit, not the folded or combined value, because the next turn tests it for
        // being a high surrogate.
        last = unit.unicode();
        key.push_back(QChar::toCaseFolded(ucs4));
    }
    return key;
}

const QString kCountByState = QStringLiteral("SELECT COUNT(*) FROM article WHERE state=? ");
// Begins at FROM so that the caller puts its own column list in front; the one placeholder is the
// state.
const QString kUnCatsWhere =
    QStringLiteral("FROM article WHERE uuid NOT IN( SELECT aid FROM cat_article ) AND state=?");

} // namespace

// Gives the manager's other sources the file-local escaping. The pattern matches literally only in
// a statement that says ESCAPE '\', as the queries of checkDBCatDocNameIsExist do.
QString QMRDBManager::likePatternForName(const QString &name)
{
    return exactLikePattern(name);
}

// --- Rows ---------------------------------------------------------------------------------------

std::shared_ptr<QMRDBArticle> QMRDBManager::itemDBArticleWithUUID(qint64 uuid)
{
    // Stays null when no row has this uuid, so callers must test the result.
    std::shared_ptr<QMRDBArticle> article;
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT * FROM article WHERE uuid=?"), QVariantList{uuid});
        if (rows.next())
            article = dbArticleItemWithResultSet(rows);
    });
    return article;
}

QList<qint64> QMRDBManager::articleCatsIIDSByArticleUUID(qint64 articleUUID)
{
    // Lists rid values from the link rows alone: the category rows are not consulted, the order is
    // left to SQLite, and a document without links gives an empty list.
    QList<qint64> uuids;
    inDatabase([&](Database &db) {
        SqliteRows rows =
            db.executeQuery(QStringLiteral("SELECT rid FROM cat_article WHERE aid=?"), QVariantList{articleUUID});
        while (rows.next())
            uuids.append(rows.int64(0));
    });
    return uuids;
}

QStringList QMRDBManager::articleTagsNamesByArticleUUID(qint64 articleUUID)
{
    QStringList names;
    inDatabase([&](Database &db) { names = articleTagsNamesWithDB(db, articleUUID); });
    return names;
}

// Works on the caller's handle so that updateDBArticleWithTagNames can read the current names
// inside its write transaction. The names come in the order the links were stored (by link id),
// which takes two queries: the links first, then the names of the tags they point to.
QStringList QMRDBManager::articleTagsNamesWithDB(Database &db, qint64 articleUUID)
{
    QStringList names;
    {
        QList<qint64> tagUUIDs;
        SqliteRows links = db.executeQuery(QStringLiteral("SELECT aid,rid FROM tag_article WHERE aid=? ORDER BY id ASC"),
                                           QVariantList{articleUUID});
        while (links.next())
            tagUUIDs.append(links.int64(1));
        links.close();
        // Without links there is nothing to look up, and the IN list below would be empty.
        if (tagUUIDs.isEmpty())
            return names;
        // The IN query returns tags in an order of its own, so the names are kept by uuid and read
        // back in link order below.
        QHash<qint64, QString> nameOf;
        SqliteRows tags = db.executeQuery(
            QStringLiteral("SELECT uuid,name FROM tag WHERE uuid IN (%1)").arg(inListOfUUIDs(tagUUIDs)));
        while (tags.next())
            nameOf.insert(tags.int64(0), tags.text(1));
        // A link whose tag row is absent is skipped. With links to 7, 3 and 9 and no tag row for
        // 9, the result is the name of 7, then that of 3.
        for (qint64 uuid : tagUUIDs) {
            const auto name = nameOf.constFind(uuid);
            if (name != nameOf.constEnd())
                names.append(*name);
        }
    }
    return names;
}

// --- Links --------------------------------------------------------------------------------------

bool QMRDBManager::replaceLinksWithDB(Database &db, bool isTags, qint64 articleUUID, const QList<qint64> &uuids)
{
    // SQL parameters cannot stand for a table name, so it is put into the text; it can be one of
    // these two constants only.
    const QString table = isTags ? QStringLiteral("tag_article") : QStringLiteral("cat_article");
    QList<qint64> current;
    SqliteRows rows =
        db.executeQuery(QStringLiteral("SELECT rid FROM %1 WHERE aid=?").arg(table), QVariantList{articleUUID});
    while (rows.next())
        current.append(rows.int64(0));
    rows.close();

    // Links present on both sides are left untouched. With stored links 5 and 6 and wanted 6 and
    // 8, the row for 5 is deleted, a row for 8 is inserted and the row for 6 keeps its id.
    const auto [added, removed] = listDifference(current, uuids);
    // Builds the queue record that fits the table. Both record types take rid first and aid
    // second, the reverse of the INSERT's column order below.
    auto link = [isTags](qint64 rid, qint64 aid) -> QMRDBBaseData::Ptr {
        if (isTags)
            return std::make_shared<QMRDBTagArticle>(rid, aid);
        return std::make_shared<QMRDBCatArticle>(rid, aid);
    };
    QList<QMRDBBaseData::Ptr> gone;
    QList<QMRDBBaseData::Ptr> made;
    // A failed read of the current links already makes the result false, since the difference was
    // worked out from it.
    bool ok = rows.status().ok;
    if (!removed.isEmpty()) {
        const QString where = QStringLiteral("WHERE aid=%1 AND rid IN (%2)").arg(articleUUID).arg(inListOfUUIDs(removed));
        // The rows must be read before the DELETE, which would leave nothing to build the records
        // from. The read is spared when sync is off, and the delete queue then gets an empty list.
        if (m_isCloudKitSync) {
            SqliteRows old = db.executeQuery(QStringLiteral("SELECT rid,aid FROM %1 %2 ").arg(table, where));
            while (old.next())
                gone.append(link(old.int64(0), old.int64(1)));
        }
        // The statement stands before "&& ok" so that it runs even when an earlier step failed;
        // the other way round, short-circuiting would skip it.
        ok = db.executeUpdate(QStringLiteral("DELETE FROM %1 %2").arg(table, where)).ok && ok;
    }
    for (qint64 rid : added) {
        ok = db.executeUpdate(QStringLiteral("INSERT INTO %1 (aid, rid) VALUES (?, ?)").arg(table), {articleUUID, rid}).ok
             && ok;
        made.append(link(rid, articleUUID));
    }
    queueForDeleteWithDB(db, gone);
    queueForUploadWithDB(db, made);
    return ok;
}

// Makes catUUIDs the document's whole set of categories: links not in the list are removed, and an
// empty list removes them all.
bool QMRDBManager::updateDBArticleWithCatIIDS(qint64 articleUUID, const QList<qint64> &catUUIDs)
{
    inWriteTransaction([&](Database &db) {
        raiseCacheFlagsWithDB(db, RefetchArticleCatsMap);
        return replaceLinksWithDB(db, false, articleUUID, catUUIDs);
    });
    // Posted after inWriteTransaction has returned, so that observers are not called from within
    // the write block.
    postArticleCategoryDidChange();
    return true;
}

// The tag counterpart of updateDBArticleWithCatIIDS, for tags that already have uuids; it creates
// no tag rows. Use updateDBArticleWithTagNames when only the names are known.
bool QMRDBManager::updateDBArticleWithTagIIDS(qint64 articleUUID, const QList<qint64> &tagUUIDs)
{
    inWriteTransaction([&](Database &db) {
        raiseCacheFlagsWithDB(db, RefetchArticleTagsMap);
        return replaceLinksWithDB(db, true, articleUUID, tagUUIDs);
    });
    postArticleCategoryDidChange();
    return true;
}

// "= ? COLLATE NOCASE" matches exactly what LIKE with every wildcard escaped matches (equal texts,
// ASCII letters without regard to case) and is answered by the index on the tag name.
qint64 QMRDBManager::tagUUIDWithNameWithDB(Database &db, const QString &name)
{
    SqliteRows rows =
        db.executeQuery(QStringLiteral("SELECT uuid,name FROM tag WHERE name = ? COLLATE NOCASE"), QVariantList{name});
    // Zero means "none found" in both variables and in the result, which is why rows with a uuid
    // of 0 or less are passed over. Given "Work" (20), "work" (10) and "work" (15), the name
    // "Work" gives 20, "work" gives 10, and "WORK", which has no exact match, gives the smallest,
    // 10.
    qint64 exact = 0;
    qint64 oldest = 0;
    while (rows.next()) {
        const qint64 uuid = rows.int64(0);
        if (uuid <= 0)
            continue;
        if (rows.text(1) == name && (exact == 0 || uuid < exact))
            exact = uuid;
        if (oldest == 0 || uuid < oldest)
            oldest = uuid;
    }
    return exact ? exact : oldest;
}

// Makes tagNames the document's whole set of tags, creating a tag row for a name that has none.
// Reading, comparing and writing share one transaction, so the difference is taken from the same
// state it is applied to.
bool QMRDBManager::updateDBArticleWithTagNames(qint64 articleUUID, const QStringList &tagNames)
{
    inWriteTransaction([&](Database &db) {
        const QStringList current = articleTagsNamesWithDB(db, articleUUID);
        // Names are compared here with regard to case, while tagUUIDWithNameWithDB falls back to a
        // match without it. Changing "Work" to "work" therefore counts as one removal and one
        // addition, even if both lead to the same tag.
        const auto [added, removed] = listDifference(current, tagNames);
        bool ok = true;
        QList<QMRDBBaseData::Ptr> gone;
        QList<QMRDBBaseData::Ptr> made;
        // Removals must come before additions. In the "Work" to "work" case both names can resolve
        // to one uuid; if the new link were inserted first, this DELETE would take it away again.
        for (const QString &name : removed) {
            const qint64 tagUUID = tagUUIDWithNameWithDB(db, name);
            if (tagUUID <= 0)
                continue;
            // Read before the DELETE, as in replaceLinksWithDB, because the queue needs the rows
            // that are about to go.
            if (m_isCloudKitSync) {
                SqliteRows old = db.executeQuery(QStringLiteral("SELECT rid,aid FROM tag_article WHERE aid=? AND rid=?"),
                                                 QVariantList{articleUUID, tagUUID});
                while (old.next())
                    gone.append(std::make_shared<QMRDBTagArticle>(old.int64(0), old.int64(1)));
            }
            ok = db.executeUpdate(QStringLiteral("DELETE FROM tag_article WHERE aid=? AND rid=?"), {articleUUID, tagUUID})
                     .ok
                 && ok;
        }
        for (const QString &name : added) {
            qint64 tagUUID = tagUUIDWithNameWithDB(db, name);
            // No tag has this name in any ASCII case, so one is made. A later name in the list
            // that differs only in such case finds this new row, as the look-up runs on the same
            // handle.
            if (tagUUID <= 0) {
                raiseCacheFlagsWithDB(db, DropAllHasArticlesTags);
                tagUUID = QMRCommon::nowDateUUID();
                ok = db.executeUpdate(QStringLiteral("INSERT INTO tag (uuid,name) VALUES (?,?)"), {tagUUID, name}).ok && ok;
                // The new tag goes into the upload list ahead of the link that refers to it.
                made.append(std::make_shared<QMRDBTag>(tagUUID, name));
            }
            ok = db.executeUpdate(QStringLiteral("INSERT INTO tag_article (aid, rid) VALUES (?, ?)"), {articleUUID, tagUUID})
                     .ok
                 && ok;
            made.append(std::make_shared<QMRDBTagArticle>(tagUUID, articleUUID));
        }
        queueForDeleteWithDB(db, gone);
        queueForUploadWithDB(db, made);
        raiseCacheFlagsWithDB(db, RefetchArticleTagsMap);
        return ok;
    });
    postArticleCategoryDidChange();
    return true;
}

// Adds one link beside those the document already has, without the comparison the replacing
// methods make. It posts no notification, so a caller whose observers need one must post it.
bool QMRDBManager::updateDBArticleWithNewTagID(qint64 articleUUID, qint64 tagUUID)
{
    // Kept outside the lambda so that the result joins two answers: whether the INSERT succeeded
    // and whether inWriteTransaction reported success.
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        ok = db.executeUpdate(QStringLiteral("INSERT INTO tag_article (aid, rid) VALUES (?, ?)"), {articleUUID, tagUUID})
                 .ok;
        queueForUploadWithDB(db, {std::make_shared<QMRDBTagArticle>(tagUUID, articleUUID)});
        raiseCacheFlagsWithDB(db, RefetchArticleTagsMap);
        return ok;
    });
    return ok && committed;
}

// Shared by the setters of a single article column. The SQL must use the named placeholders :uuid
// and a colon followed by the text of column; the map's keys carry no colon.
bool QMRDBManager::updateArticleColumn(const QString &sql, const QString &column, qint64 articleUUID, qint64 value)
{
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        ok = db.executeUpdate(sql, QVariantMap{{QStringLiteral("uuid"), articleUUID}, {column, value}}).ok;
        // Comes after the UPDATE and uses the same handle, so that whatever it reads of the
        // document there already has the new value.
        ckSaveDBArticleToCloudkitByUUID(articleUUID, db);
        return ok;
    });
    return ok && committed;
}

// Moves a document between the live lists (1) and the trash (0). The notification is posted
// whatever the outcome, so observers must read the state again instead of assuming it changed.
bool QMRDBManager::updateDBArticleWithState(qint64 articleUUID, qint64 state)
{
    const bool ok = updateArticleColumn(QStringLiteral("UPDATE article SET state = :state WHERE uuid = :uuid"),
                                        QStringLiteral("state"), articleUUID, state);
    postArticleCategoryDidChange();
    return ok;
}

// Unlike the state setter, this posts no notification.
bool QMRDBManager::updateDBArticleWithSort(qint64 articleUUID, qint64 sort)
{
    return updateArticleColumn(QStringLiteral("UPDATE article SET sort = :sort WHERE uuid = :uuid"),
                               QStringLiteral("sort"), articleUUID, sort);
}

// --- Tags ---------------------------------------------------------------------------------------

QMRDBManager::TreeList QMRDBManager::getAllItemsTagsCatTreeItemWithIsLoadAll(bool isLoadAll)
{
    TreeList items;
    inDatabase([&](Database &db) {
        // Counts links to live documents only, so trashed documents add nothing to a tag's
        // itemCount. A tag without such links has no entry and reads as 0 below.
        const CountMap counts = liveLinkCountsWithDB(db, QStringLiteral("tag_article"));
        SqliteRows tags = db.executeQuery(QStringLiteral("SELECT uuid,name FROM tag "));
        while (tags.next()) {
            auto item = std::make_shared<QMRCatTreeItem>();
            item->name = tags.text(1);
            item->catType = QMRBaseTreeItem::CatTypeTag;
            item->uuid = tags.int64(0);
            // A provisional value; the item's place in the sorted list replaces it at the end.
            item->sort = item->uuid;
            item->itemCount = counts.value(item->uuid, 0);
            if (isLoadAll || item->itemCount > 0)
                items.append(item);
        }
    });
    // Each name is folded once into a key, and the keys are sorted beside the items' positions:
    // comparing the names themselves folded both names again at every comparison, and reached
    // each item's name through its pointer.
    struct Keyed
    {
        std::u32string key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.push_back({caseInsensitiveKey(items[i]->name), i});
    // Stable, so that names differing only in case, whose keys are equal, keep the order in which
    // the query returned them.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
    TreeList sorted;
    sorted.reserve(items.size());
    for (const Keyed &entry : keyed) {
        sorted.append(items[entry.index]);
        // Read after the append, so the numbering starts at 1: the first item gets 1, the second
        // 2.
        sorted.last()->sort = sorted.size();
    }
    return sorted;
}

// Returns the cached list when there is one; otherwise builds it from the sorted tag items, caches
// it and deletes the unused tags found on the way. A call that looks like a plain read can
// therefore write to the database.
QMRDBManager::TagList QMRDBManager::getAllDbTags()
{
    // The optional tells a cached empty list, which is returned as it is, from no cached list at
    // all.
    std::optional<TagList> cached;
    inDatabase([&](Database &db) { cached = allHasArticlesTagsCacheWithDB(db); });
    if (cached)
        return *cached;

    TagList result;
    QList<qint64> unused;
    QSet<qint64> fromCloud;
    // Copies the shared set inside inDatabase, so that the loop below works on a fixed snapshot.
    inDatabase([&](Database &) { fromCloud = m_tagsFromCloud; });
    // Needs true here: with false, tags without live documents would be left out, and the unused
    // ones could not be found.
    for (const TreeItem &item : getAllItemsTagsCatTreeItemWithIsLoadAll(true)) {
        result.append(std::make_shared<QMRDBTag>(item->uuid, item->name));
        // A tag without live links is spared when its uuid is in the set copied from
        // m_tagsFromCloud.
        if (item->itemCount < 1 && !fromCloud.contains(item->uuid))
            unused.append(item->uuid);
    }
    inDatabase([&](Database &db) { setAllHasArticlesTagsCacheWithDB(db, result); });
    if (!unused.isEmpty()) {
        // Runs over the collected uuids after the list is complete and outside an inDatabase
        // block. The returned list still holds the tags deleted here.
        for (qint64 uuid : unused) {
            deleteDBTag(uuid);
            qDebug().noquote() << QStringLiteral("delteDBTag:%1").arg(uuid);
        }
        inDatabase([&](Database &db) { raiseCacheFlagsWithDB(db, RefetchArticleTagsMap); });
    }
    return result;
}

// --- Queries ------------------------------------------------------------------------------------

QMRDBManager::ArticleList QMRDBManager::articlesWithQuery(const QString &sql, const QVariantList &arguments)
{
    // The SQL should select whole article rows, as the callers here do, because the records are
    // made straight from the result set. A query without matches gives an empty list.
    ArticleList articles;
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(sql, arguments);
        articles = dbArticleItemsWithResultSet(rows);
    });
    return articles;
}

// The rows of a scan of the whole table, in its order (the row ids'), read in parts at once: a
// large library's list is most of its time in making the records, which the parts share.
QMRDBManager::ArticleList QMRDBManager::articlesInParts(const QString &condition, const QVariantList &arguments)
{
    // One list per id range, each filled by its own reader. The condition goes into the SQL text
    // in parentheses, so that an OR in it cannot escape the id range.
    std::vector<ArticleList> parts;
    inDatabase([&](Database &db) {
        const IdSpan span = IdSpan::of(db, QStringLiteral("article"));
        // Sized before the reading starts and not resized during it: each part writes to its own
        // slot, so the slots need no lock, and their index keeps the id order whichever part ends
        // first.
        parts.resize(size_t(partsForIds(span.count())));
        const QString sql = QStringLiteral("SELECT * FROM article WHERE (%1) AND id BETWEEN ? AND ?").arg(condition);
        readInParts(db, qsizetype(parts.size()), [&](Database &reader, qsizetype part) {
            const auto [from, to] = span.part(part, qsizetype(parts.size()));
            // Each part extends its own copy of the arguments. The range comes last because its
            // placeholders follow the condition's: with "state=?", {1} and ids 1 to 500, the
            // values bound are 1, 1, 500.
            SqliteRows rows = reader.executeQuery(sql, QVariantList(arguments) << from << to);
            parts[size_t(part)] = dbArticleItemsWithResultSet(rows);
        });
    });
    // The records are moved, not copied: a copy counts each record's reference up and, with the
    // part, down again, touching every record twice more after it was made.
    if (parts.size() == 1)
        return std::move(parts.front());
    ArticleList articles;
    // Adding up the sizes first lets the joined list be allocated once.
    qsizetype total = 0;
    for (const ArticleList &part : parts)
        total += part.size();
    articles.reserve(total);
    for (ArticleList &part : parts)
        articles.append(std::move(part));
    return articles;
}

// Takes the first column of the first row. A query that yields no row gives 0, the same as a true
// count of zero.
qint64 QMRDBManager::countWithQuery(const QString &sql, const QVariantList &arguments)
{
    qint64 count = 0;
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(sql, arguments);
        if (rows.next())
            count = rows.int64(0);
    });
    return count;
}

// The live counts name the state as written, so that they count the entries of the live
// documents' index (article_live_idx) instead of reading every row of the table.
qint64 QMRDBManager::getAllItemsDBArticleCount()
{
    return countWithQuery(QStringLiteral("SELECT COUNT(*) FROM article WHERE state=1"));
}

// Counts live documents whose uuid appears in no cat_article row, the same condition
// getUnCatsItemsDBArticleWithSort lists by.
qint64 QMRDBManager::getUnCatsItemsDBArticleCount()
{
    return countWithQuery(
        QStringLiteral("SELECT COUNT(*) FROM article WHERE uuid NOT IN( SELECT aid FROM cat_article ) AND state=1"));
}

qint64 QMRDBManager::getTrashItemsDBArticleCount()
{
    return countWithQuery(kCountByState, {0});
}

// The sort argument is ignored: the documents come in row id order, and a caller wanting another
// order must sort them.
QMRDBManager::ArticleList QMRDBManager::getAllItemsDBArticleWithSort(quint64)
{
    return articlesInParts(QStringLiteral("state=?"), {1});
}

QMRDBManager::ArticleList QMRDBManager::getUnCatsItemsDBArticleWithSort(quint64)
{
    return articlesWithQuery(QStringLiteral("SELECT * ") + kUnCatsWhere, {1});
}

QMRDBManager::ArticleList QMRDBManager::getTrashItemsDBArticleWithSort(quint64)
{
    return articlesInParts(QStringLiteral("state=?"), {0});
}

// An IN list is a set, so its subqueries need no DISTINCT (which would cost one more temporary
// index per query).
QMRDBManager::ArticleList QMRDBManager::getItemsDBArticleOnlyInCatID(qint64 catUUID)
{
    // Matches links to this very category; documents linked only to its sub-categories are left
    // out, unlike in getItemsDBArticleWithCatID.
    return articlesWithQuery(
        QStringLiteral("SELECT * FROM article WHERE uuid IN( SELECT aid FROM cat_article WHERE rid = ? ) "
                       "AND state=1"),
        {catUUID});
}

// Takes in the category and its descendants through subtreeScope. A document linked to several of
// them is still listed once, because IN tests the article row instead of joining it to each link.
QMRDBManager::ArticleList QMRDBManager::getItemsDBArticleWithCatID(qint64 catUUID, quint64)
{
    return articlesWithQuery(QStringLiteral("SELECT * FROM article WHERE uuid IN( SELECT aid FROM cat_article "
                                            "WHERE rid IN (%1) ) AND state=1")
                                 .arg(inListOfUUIDs(subtreeScope(catUUID))));
}

QMRDBManager::ArticleList QMRDBManager::getItemsDBArticleWithTagID(qint64 tagUUID, quint64)
{
    return articlesWithQuery(
        QStringLiteral("SELECT * FROM article WHERE uuid IN( SELECT aid FROM tag_article WHERE rid=? ) "
                       "AND state=1"),
        {tagUUID});
}

// Returns the live documents among the given uuids. Unknown and trashed ones are dropped without
// notice, and the order is not that of the argument, so results must be matched by uuid and not by
// position.
QMRDBManager::ArticleList QMRDBManager::getItemsDBArticleWithArtUUIDs(const QList<qint64> &articleUUIDs)
{
    if (articleUUIDs.isEmpty())
        return {};
    return articlesWithQuery(
        QStringLiteral("SELECT * FROM article WHERE state=? AND uuid IN (%1)").arg(inListOfUUIDs(articleUUIDs)), {1});
}

// Has no state condition, so trashed documents are included.
QMRDBManager::ArticleList QMRDBManager::fetchAllItemsDBArticle()
{
    return articlesWithQuery(QStringLiteral("SELECT * FROM article"));
}

// The bound is inclusive: a document modified exactly at the given second is returned. Zero or a
// negative value means no bound and gives the whole table. Trashed documents are included either
// way.
QMRDBManager::ArticleList QMRDBManager::fetchItemsDBArticleWithLasModifDate(qint64 secondsSince1970)
{
    if (secondsSince1970 > 0)
        // Found through the index on dateModif; rows in the table's order, as a scan gives them.
        return articlesWithQuery(QStringLiteral("SELECT * FROM article WHERE dateModif >= ? ORDER BY id"),
                                 {secondsSince1970});
    return fetchAllItemsDBArticle();
}

QList<std::shared_ptr<QMRDBCat>> QMRDBManager::fetchAllItemsDBCat()
{
    QList<std::shared_ptr<QMRDBCat>> cats;
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT * FROM cat"));
        while (rows.next())
            cats.append(dbCatItemWithResultSet(rows));
    });
    return cats;
}

QList<std::shared_ptr<QMRDBTag>> QMRDBManager::fetchAllItemsDBTag()
{
    QList<std::shared_ptr<QMRDBTag>> tags;
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT * FROM tag"));
        // SELECT * leaves the column positions to the table, so they are looked up by name, once
        // before the loop instead of for each row.
        const int uuid = rows.columnIndex(QStringLiteral("uuid"));
        const int name = rows.columnIndex(QStringLiteral("name"));
        while (rows.next())
            tags.append(std::make_shared<QMRDBTag>(rows.int64(uuid), rows.text(name)));
    });
    return tags;
}

namespace {

// Reads a whole link table into records of the given type. Link needs a constructor taking rid and
// then aid, and the SQL must return columns with these names. It goes through the manager's public
// inDatabase because it is not a member.
template <typename Link>
QList<std::shared_ptr<Link>> allLinks(QMRDBManager &manager, const QString &sql)
{
    QList<std::shared_ptr<Link>> links;
    manager.inDatabase([&](QMRDBManager::Database &db) {
        SqliteRows rows = db.executeQuery(sql);
        const int rid = rows.columnIndex(QStringLiteral("rid"));
        const int aid = rows.columnIndex(QStringLiteral("aid"));
        while (rows.next())
            links.append(std::make_shared<Link>(rows.int64(rid), rows.int64(aid)));
    });
    return links;
}

} // namespace

// Gives the stored links as they are, without regard to the state of their documents, so links of
// trashed documents are among them. fetchAllItemsDBCatArticle does the same for categories.
QList<std::shared_ptr<QMRDBTagArticle>> QMRDBManager::fetchAllItemsDBTagArticle()
{
    return allLinks<QMRDBTagArticle>(*this, QStringLiteral("SELECT * FROM tag_article"));
}

QList<std::shared_ptr<QMRDBCatArticle>> QMRDBManager::fetchAllItemsDBCatArticle()
{
    return allLinks<QMRDBCatArticle>(*this, QStringLiteral("SELECT * FROM cat_article"));
}
