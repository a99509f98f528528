// The library store at scale: the look-up indexes on older files, whole operations as one
// transaction (also when the program is killed), the category counts, and the sync queues'
// journal.

#include "LibraryTestSupport.h"
#include "common/TestSupport.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/Files.h"
#include "platform/SqliteDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

namespace {

using velto::test::queryColumn;
using velto::test::recordNames;
using velto::test::writeFile;
using velto::test::runSql;
using velto::test::TemporaryLibrary;

constexpr qint64 kDoc = 200000000000;
constexpr qint64 kCat = 300000000000;

const QStringList kAddedIndexes{"article_dateModif_idx", "article_live_idx",    "cat_article_aid_idx",
                                "cat_article_rid_idx",   "tag_article_aid_idx", "tag_article_rid_idx",
                                "tag_name_idx",          "tag_uuid_idx"};

QStringList addedIndexes(const QString &db)
{
    QStringList names = queryColumn(db, "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE "
                                        "'sqlite_%' AND name NOT IN ('cat_uuid_idx','article_uuid_idx') ORDER BY name");
    return names;
}

// Rows of a library made by raw statements, as a file written before the indexes existed holds
// them: a category tree four deep with a cycle and an orphan, live and trashed documents, links
// in both directions of the id order, duplicate links, tags differing in case.
void fillLibrary(const QString &db)
{
    QString script = "BEGIN;";
    const QList<std::pair<qint64, qint64>> cats = {{1, 0},  {2, 1}, {3, 2}, {4, 3}, {5, 1}, {6, 0},
                                                   {7, 8},  {8, 7}, {9, 99}, {10, 6}};
    for (const auto &[uuid, pid] : cats)
        script += QStringLiteral("INSERT INTO cat (uuid,pid,name,catType,sort) VALUES (%1,%2,'Cat %3',%4,%5);")
                      .arg(kCat + uuid)
                      .arg(pid ? kCat + pid : 0)
                      .arg(uuid)
                      .arg(pid ? 13 : 12)
                      .arg(10 - uuid);
    for (int d = 0; d < 40; ++d) {
        script += QStringLiteral("INSERT INTO article (uuid,type,state,sort,dateAdd,dateModif,dateArt,isTop,docName,"
                                 "otherMedia,buildResource,postExtValue) VALUES (%1,0,%2,%3,%4,%5,%4,0,'d%6','','','');")
                      .arg(kDoc + (d * 7) % 40)
                      .arg(d % 6 == 5 ? 0 : 1)
                      .arg(d % 9)
                      .arg(1000 + d)
                      .arg(2000 + (d % 4) * 10)
                      .arg(d);
    }
    for (int d = 39; d >= 0; --d) {
        script += QStringLiteral("INSERT INTO cat_article (rid,aid) VALUES (%1,%2);").arg(kCat + 1 + d % 10).arg(kDoc + d);
        if (d % 3 == 0)
            script += QStringLiteral("INSERT INTO cat_article (rid,aid) VALUES (%1,%2);").arg(kCat + 1 + (d * 7) % 10).arg(kDoc + d);
        if (d % 11 == 0) // a duplicate link
            script += QStringLiteral("INSERT INTO cat_article (rid,aid) VALUES (%1,%2);").arg(kCat + 1 + d % 10).arg(kDoc + d);
    }
    script += "INSERT INTO tag (uuid,name) VALUES (501,'Alpha'),(502,'alpha'),(503,'beta'),(504,'gam_ma'),(505,'unused');";
    for (int d = 0; d < 40; ++d) {
        script += QStringLiteral("INSERT INTO tag_article (rid,aid) VALUES (%1,%2);").arg(501 + d % 4).arg(kDoc + 39 - d);
        if (d % 5 == 0)
            script += QStringLiteral("INSERT INTO tag_article (rid,aid) VALUES (%1,%2);").arg(501 + (d + 2) % 4).arg(kDoc + 39 - d);
    }
    script += "COMMIT;";
    ASSERT_TRUE(runSql(db, script));
}

QString uuidsOf(const QMRDBManager::ArticleList &articles)
{
    QStringList uuids;
    for (const auto &article : articles)
        uuids.append(QString::number(article->uuid));
    return uuids.join(',');
}

// Everything the manager answers about the library, as text.
QStringList answersOf(QMRDBManager &m, const QList<qint64> &documents, const QList<qint64> &categories)
{
    QStringList answers;
    std::function<void(const QMRDBManager::TreeItem &)> tree = [&](const QMRDBManager::TreeItem &item) {
        answers.append(QStringLiteral("tree %1 %2 level %3 count %4").arg(item->uuid).arg(item->name).arg(item->level).arg(item->itemCount));
        for (const auto &child : item->catChildren())
            tree(child);
    };
    for (const auto &top : m.getAllItemDBCatTree())
        tree(top);
    const auto paths = m.fetchDicCatsPathData();
    for (qint64 cat : categories) {
        answers.append(QStringLiteral("path %1 %2").arg(cat).arg(paths.value(cat, "-")));
        answers.append(QStringLiteral("subtree %1 %2").arg(cat).arg(uuidsOf(m.getItemsDBArticleWithCatID(cat))));
        answers.append(QStringLiteral("only %1 %2").arg(cat).arg(uuidsOf(m.getItemsDBArticleOnlyInCatID(cat))));
        QStringList children;
        for (const auto &child : m.allDBCatChildItemsWidthCatUUID(cat))
            children.append(QString::number(child->uuid));
        answers.append(QStringLiteral("children %1 %2").arg(cat).arg(children.join(',')));
    }
    const auto catMaps = m.dicArticleCatsMaps();
    const auto tagMaps = m.dicArticleTagsMaps();
    for (qint64 doc : documents) {
        answers.append(QStringLiteral("doc %1 cats %2 %3 tags %4 %5")
                           .arg(doc)
                           .arg(QStringList(catMaps.value(doc).names).join('|'))
                           .arg(tagMaps.value(doc).uuids.size())
                           .arg(QStringList(tagMaps.value(doc).names).join('|'))
                           .arg(m.articleTagsNamesByArticleUUID(doc).join('|')));
        QStringList cats;
        for (qint64 cat : m.articleCatsIIDSByArticleUUID(doc))
            cats.append(QString::number(cat));
        answers.append(QStringLiteral("doc %1 links %2").arg(doc).arg(cats.join(',')));
    }
    answers.append("all " + uuidsOf(m.getAllItemsDBArticleWithSort()));
    answers.append("uncategorised " + uuidsOf(m.getUnCatsItemsDBArticleWithSort()));
    answers.append("trash " + uuidsOf(m.getTrashItemsDBArticleWithSort()));
    answers.append("since " + uuidsOf(m.fetchItemsDBArticleWithLasModifDate(2020)));
    answers.append(QStringLiteral("counts %1 %2 %3")
                       .arg(m.getAllItemsDBArticleCount())
                       .arg(m.getUnCatsItemsDBArticleCount())
                       .arg(m.getTrashItemsDBArticleCount()));
    for (qint64 tag : {501, 502, 503, 504})
        answers.append(QStringLiteral("tag %1 %2").arg(tag).arg(uuidsOf(m.getItemsDBArticleWithTagID(tag))));
    for (const auto &item : m.getAllItemsTagsCatTreeItemWithIsLoadAll(true))
        answers.append(QStringLiteral("tag item %1 %2 %3 %4").arg(item->uuid).arg(item->name).arg(item->sort).arg(item->itemCount));
    // A change that looks tags up by name: the exact spelling wins over another case.
    m.updateDBArticleWithTagNames(kDoc + 1, {"alpha", "BETA", "gam_ma", "new"});
    answers.append("renamed " + m.articleTagsNamesByArticleUUID(kDoc + 1).join('|'));
    answers.append("tag rows " + queryColumn(m.dbURL(), "SELECT uuid || name FROM tag WHERE name <> 'new' ORDER BY id").join(','));
    return answers;
}

// The count the tree shows, computed with the statements of the category count: the count map
// for a category without sub-categories, the distinct live documents of the subtree otherwise.
qint64 expectedCount(const QString &db, QMRDBManager &m, qint64 cat)
{
    TemporaryLibrary unused(false);
    QList<qint64> scope{cat};
    for (const auto &child : m.allDBCatChildItemsWidthCatUUID(cat))
        scope.append(child->uuid);
    if (scope.size() == 1) {
        const QStringList count = queryColumn(db, QStringLiteral("SELECT count(c.aid) FROM cat_article as c LEFT JOIN article as a "
                                                                 "WHERE a.uuid=c.aid AND a.state=1 AND c.rid=%1").arg(cat));
        return count.value(0).toLongLong();
    }
    return queryColumn(db, QStringLiteral("SELECT COUNT(*) FROM article WHERE uuid IN( SELECT DISTINCT aid FROM cat_article "
                                          "WHERE rid IN (%1) ) AND state=1")
                               .arg(QMRDBManager::inListOfUUIDs(scope)))
        .value(0)
        .toLongLong();
}

// A file made before the indexes existed and a version 3 file, once migrated, get the indexes
// when a manager opens them; every answer is the same as without the indexes, and the category
// counts are those of the count statements.
TEST(LibraryIndexes, OlderFilesGetTheIndexesAndAnswerAsBefore)
{
    QList<qint64> documents;
    for (int d = 0; d < 40; ++d)
        documents.append(kDoc + d);
    QList<qint64> categories;
    for (int c = 1; c <= 10; ++c)
        categories.append(kCat + c);

    TemporaryLibrary withIndexes;
    TemporaryLibrary without;
    for (const TemporaryLibrary *library : {&withIndexes, &without})
        fillLibrary(library->databasePath());
    EXPECT_TRUE(addedIndexes(withIndexes.databasePath()).isEmpty());

    QMRDBManager indexed(withIndexes.databasePath(), false);
    EXPECT_TRUE(indexed.getAllItemsDBCat().size() == 10);
    EXPECT_EQ(addedIndexes(withIndexes.databasePath()), kAddedIndexes);

    // The reference: the same rows, the indexes dropped again right after the manager made them.
    QMRDBManager plain(without.databasePath(), false);
    ASSERT_TRUE(plain.inDatabase([](QMRDBManager::Database &db) {
        for (const QString &index : kAddedIndexes)
            db.executeUpdate("DROP INDEX " + index);
    }));
    ASSERT_TRUE(addedIndexes(without.databasePath()).isEmpty());

    const QStringList expected = answersOf(plain, documents, categories);
    EXPECT_EQ(answersOf(indexed, documents, categories), expected);
    EXPECT_TRUE(addedIndexes(without.databasePath()).isEmpty());

    indexed.refetchAllCacheData();
    for (const auto &top : indexed.getAllItemDBCatTree()) {
        std::function<void(const QMRDBManager::TreeItem &)> check = [&](const QMRDBManager::TreeItem &item) {
            EXPECT_EQ(item->itemCount, expectedCount(withIndexes.databasePath(), indexed, item->uuid)) << item->uuid;
            for (const auto &child : item->catChildren())
                check(child);
        };
        check(top);
    }

    // A version 3 file: migrated, then opened.
    TemporaryLibrary version3(false);
    QFile::remove(version3.databasePath());
    ASSERT_TRUE(QFile::copy(velto::test::fixturePath("library/mainlib-v3.db"), version3.databasePath()));
    QFile(version3.databasePath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QMRLibraryHelper::updateDBtoVersion4WithLibURL(version3.folder()));
    EXPECT_TRUE(addedIndexes(version3.databasePath()).isEmpty());
    QMRDBManager migrated(version3.databasePath(), false);
    const auto tags = migrated.dicArticleTagsMaps();
    EXPECT_EQ(addedIndexes(version3.databasePath()), kAddedIndexes);
    EXPECT_EQ(tags.value(1600000000100).names, (QStringList{"alpha", "beta"}));
    EXPECT_EQ(tags.value(1600000000200).names, (QStringList{"beta", "gamma"}));
    EXPECT_EQ(migrated.articleTagsNamesByArticleUUID(1600000000200), (QStringList{"beta", "gamma"}));
    EXPECT_EQ(migrated.getItemsDBArticleWithCatID(1600000000001).size(), 1);
    EXPECT_EQ(migrated.getAllItemDBCatTree().value(0)->itemCount, 1);
}

// What the count statement answers for a links table, as the manager read it: one entry per
// group, a NULL id reading as 0 and a later group replacing an earlier one of the same id.
QHash<qint64, qint64> joinedCounts(const QString &db, const QString &table)
{
    QHash<qint64, qint64> counts;
    for (const QString &row : queryColumn(db, QStringLiteral("SELECT ifnull(c.rid,0) || ':' || count(c.aid) FROM %1 as c "
                                                             "LEFT JOIN article as a WHERE a.uuid=c.aid AND a.state=1 "
                                                             "GROUP BY rid")
                                                  .arg(table))) {
        const QStringList parts = row.split(':');
        counts.insert(parts.value(0).toLongLong(), parts.value(1).toLongLong());
    }
    return counts;
}

// A document's links (uuids and names) as the join of a links table with its named table reads
// them: in link order, a NULL document id reading as 0 after every other link of document 0, a
// NULL category or tag id as 0, links to a missing category or tag left out.
QHash<qint64, QMRDBManager::ArticleLinks> joinedLinks(const QString &db, const QString &table, const QString &named)
{
    QHash<qint64, QMRDBManager::ArticleLinks> links;
    for (const QString &row : queryColumn(db, QStringLiteral("SELECT ifnull(c.aid,0) || '|' || ifnull(c.rid,0) || '|' || "
                                                             "ifnull(k.name,'') FROM %1 AS c JOIN %2 AS k ON k.uuid = "
                                                             "ifnull(c.rid,0) ORDER BY c.aid IS NULL, c.id")
                                                  .arg(table, named))) {
        QMRDBManager::ArticleLinks &document = links[row.section('|', 0, 0).toLongLong()];
        document.uuids.append(row.section('|', 1, 1).toLongLong());
        document.names.append(row.section('|', 2));
    }
    return links;
}

void expectSameLinks(const QMRDBManager::ArticleLinksMap &map, const QHash<qint64, QMRDBManager::ArticleLinks> &expected)
{
    EXPECT_EQ(map.size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(map.value(it.key()).uuids, it->uuids) << it.key();
        EXPECT_EQ(map.value(it.key()).names, it->names) << it.key();
    }
}

// The category and tag counts answer what the count statement answers, also for the links it
// treats specially: to trashed or missing documents, repeated, with a NULL document or category
// id, and a NULL category id beside a category id of 0 (whose group comes last). The documents'
// category and tag maps hold what the links joined with the categories and tags give.
TEST(LibraryCounts, LinkCountsAnswerAsTheCountStatement)
{
    for (const bool zeroGroup : {false, true}) {
        SCOPED_TRACE(zeroGroup);
        TemporaryLibrary library;
        fillLibrary(library.databasePath());
        QString extra = QStringLiteral("INSERT INTO article (uuid,state) VALUES (0,1),(NULL,1);"
                                       "INSERT INTO tag (uuid,name) VALUES (0,'zero');");
        for (const QString &table : {QStringLiteral("cat_article"), QStringLiteral("tag_article")}) {
            extra += QStringLiteral("INSERT INTO %1 (rid,aid) VALUES (NULL,%2),(NULL,%2),(NULL,%3),(%4,NULL),(%4,0),"
                                    "(%4,999),(NULL,NULL);")
                         .arg(table)
                         .arg(kDoc + 7)
                         .arg(kDoc + 14)
                         .arg(table == QLatin1String("tag_article") ? 503 : kCat + 3);
            if (zeroGroup)
                extra += QStringLiteral("INSERT INTO %1 (rid,aid) VALUES (0,%2);").arg(table).arg(kDoc + 2);
        }
        ASSERT_TRUE(runSql(library.databasePath(), extra));

        QMRDBManager manager(library.databasePath(), false);
        const QHash<qint64, qint64> catCounts = joinedCounts(library.databasePath(), QStringLiteral("cat_article"));
        EXPECT_EQ(catCounts.value(0), zeroGroup ? 1 : 3);
        EXPECT_EQ(manager.dicCatUUIDArticleCountMap(), catCounts);

        const QHash<qint64, qint64> tagCounts = joinedCounts(library.databasePath(), QStringLiteral("tag_article"));
        QHash<qint64, qint64> tagItems;
        for (const auto &item : manager.getAllItemsTagsCatTreeItemWithIsLoadAll(true)) {
            if (item->itemCount > 0)
                tagItems.insert(item->uuid, item->itemCount);
        }
        QHash<qint64, qint64> expectedTags;
        for (qint64 tag : {0, 501, 502, 503, 504, 505}) {
            if (tagCounts.value(tag) > 0)
                expectedTags.insert(tag, tagCounts.value(tag));
        }
        EXPECT_EQ(tagItems, expectedTags);

        const auto catLinks = joinedLinks(library.databasePath(), QStringLiteral("cat_article"), QStringLiteral("cat"));
        EXPECT_EQ(catLinks.value(0).uuids.size(), 2);
        expectSameLinks(manager.dicArticleCatsMaps(), catLinks);
        const auto tagLinks = joinedLinks(library.databasePath(), QStringLiteral("tag_article"), QStringLiteral("tag"));
        EXPECT_EQ(tagLinks.value(0).uuids.size(), 3);
        expectSameLinks(manager.dicArticleTagsMaps(), tagLinks);
    }
}

// A statement that fails rolls back its whole operation, and the records it queued for upload
// never reach the queues; without a failure the operation is stored as a whole.
class LibraryOperations : public velto::test::LibraryManagerTest
{
};

// A library large enough that its lists and counts are read in parts on several connections:
// the answers equal the statements' own, in the table's order, across gaps in the ids, NULL ids
// and trashed documents; inside an open operation, whose changes only its own connection sees,
// they include those changes.
TEST(LibraryCounts, ListsAndCountsReadInPartsAnswerAsOneRead)
{
    TemporaryLibrary library;
    QString script = "BEGIN;";
    constexpr int kDocuments = 9500;
    for (int d = 0; d < kDocuments; ++d) {
        // Uuids out of id order, every 7th trashed.
        script += QStringLiteral("INSERT INTO article (uuid,state,docName) VALUES (%1,%2,'d%3');")
                      .arg(kDoc + (qint64(d) * 7919) % kDocuments)
                      .arg(d % 7 == 3 ? 0 : 1)
                      .arg(d);
        script += QStringLiteral("INSERT INTO cat_article (rid,aid) VALUES (%1,%2);").arg(kCat + d % 13).arg(kDoc + (d * 31) % kDocuments);
    }
    script += "INSERT INTO cat (uuid,pid,name,catType,sort) VALUES ";
    for (int c = 0; c < 13; ++c)
        script += QStringLiteral("%1(%2,%3,'C%4',13,%4)").arg(c ? "," : "").arg(kCat + c).arg(c % 4 ? kCat + c - 1 : 0).arg(c);
    script += ";INSERT INTO article (uuid,state) VALUES (NULL,1);"
              "INSERT INTO cat_article (rid,aid) VALUES (NULL,200000000005),(300000000001,NULL);"
              // Gaps: a run of ids in the middle is gone.
              "DELETE FROM article WHERE id BETWEEN 3000 AND 3400;"
              "DELETE FROM cat_article WHERE id BETWEEN 5000 AND 6100;"
              "COMMIT;";
    ASSERT_TRUE(runSql(library.databasePath(), script));
    const QString db = library.databasePath();
    QMRDBManager m(db, false);
    ASSERT_GE(QMRDBManager::partsForIds(kDocuments), std::min(3U, std::max(1U, std::thread::hardware_concurrency())));

    const auto column = [&](const char *sql) { return queryColumn(db, sql).join(','); };
    EXPECT_EQ(uuidsOf(m.getAllItemsDBArticleWithSort()), column("SELECT ifnull(uuid,0) FROM article WHERE state=1 ORDER BY id"));
    EXPECT_EQ(uuidsOf(m.getTrashItemsDBArticleWithSort()), column("SELECT uuid FROM article WHERE state=0 ORDER BY id"));
    const auto counts = [&] {
        QStringList lines;
        std::function<void(const QMRDBManager::TreeItem &)> walk = [&](const QMRDBManager::TreeItem &item) {
            lines.append(QStringLiteral("%1:%2").arg(item->uuid).arg(item->itemCount));
            for (const auto &child : item->catChildren())
                walk(child);
        };
        for (const auto &top : m.getAllItemDBCatTree())
            walk(top);
        return lines;
    };
    const QStringList tree = counts();
    QStringList expected;
    for (const QString &line : tree) {
        const qint64 cat = line.section(':', 0, 0).toLongLong();
        expected.append(QStringLiteral("%1:%2").arg(cat).arg(expectedCount(db, m, cat)));
    }
    EXPECT_EQ(tree, expected);
    EXPECT_EQ(tree.size(), 13);

    // Inside an operation: a new document, a trashed one and a removed link are seen.
    QString inside;
    QStringList insideTree;
    ASSERT_TRUE(m.performOperation([&] {
        QMRDBArticle article;
        article.uuid = kDoc + kDocuments;
        article.state = 1;
        m.insertItemDBArticle(article);
        m.updateDBArticleWithState(kDoc + 1, 0);
        m.updateDBArticleWithCatIIDS(kDoc + kDocuments, {kCat + 12});
        m.refetchAllCacheData();
        inside = uuidsOf(m.getAllItemsDBArticleWithSort());
        insideTree = counts();
        return true;
    }));
    EXPECT_EQ(inside, column("SELECT ifnull(uuid,0) FROM article WHERE state=1 ORDER BY id"));
    m.refetchAllCacheData();
    EXPECT_EQ(insideTree, counts());
    EXPECT_NE(insideTree, tree);
}

TEST_F(LibraryOperations, AFailedStatementRollsTheWholeOperationBack)
{
    QMRDBManager &m = manager(true);
    ASSERT_TRUE(runSql(db(), "CREATE TRIGGER refuse BEFORE INSERT ON tag_article WHEN NEW.rid = 999 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    QMRDBArticle article;
    article.uuid = kDoc;
    article.state = 1;

    const bool stored = m.performOperation([&] {
        return m.insertItemDBArticle(article) && m.updateDBArticleWithCatIIDS(kDoc, {kCat + 1, kCat + 2})
               && m.updateDBArticleWithNewTagID(kDoc, 999);
    });
    EXPECT_FALSE(stored);
    EXPECT_FALSE(m.itemDBArticleWithUUID(kDoc));
    EXPECT_TRUE(m.articleCatsIIDSByArticleUUID(kDoc).isEmpty());
    EXPECT_TRUE(m_queues.syncDataArr().isEmpty());
    EXPECT_TRUE(m_queues.heldDataArr().isEmpty());

    // One operation alone: the second link fails, the first is rolled back with it.
    ASSERT_TRUE(m.insertItemDBArticle(article));
    m.updateDBArticleWithTagIIDS(kDoc, {501, 999});
    EXPECT_TRUE(queryColumn(db(), "SELECT rid FROM tag_article").isEmpty());
    EXPECT_EQ(recordNames(m_queues.syncDataArr()), QStringList{"article-200000000000"});

    EXPECT_TRUE(m.performOperation([&] {
        return m.updateDBArticleWithCatIIDS(kDoc, {kCat + 1}) && m.updateDBArticleWithTagNames(kDoc, {"one", "two"});
    }));
    EXPECT_EQ(m.articleCatsIIDSByArticleUUID(kDoc), QList<qint64>{kCat + 1});
    EXPECT_EQ(m.articleTagsNamesByArticleUUID(kDoc), (QStringList{"one", "two"}));
    EXPECT_EQ(m_queues.syncDataArr().size(), 6); // document, category link, two tags, two tag links
    EXPECT_TRUE(m_queues.heldDataArr().isEmpty());
}

// Records a stopped program left held (between a change's commit and its queueing, or before the
// commit) are settled by the first unit of a synchronised library: queued when the rows show the
// change was committed (a deletion's row gone, a saved row there), let go of otherwise, and not
// settled again after the next start.
TEST(LibraryHeldSync, RecordsLeftHeldAreQueuedWhenTheRowsShowTheirChange)
{
    TemporaryLibrary library;
    QTemporaryDir queueFolder;
    ASSERT_TRUE(runSql(library.databasePath(),
                       QStringLiteral("INSERT INTO article (uuid,type,state,sort,dateAdd,dateModif,dateArt,isTop,docName,"
                                      "otherMedia,buildResource,postExtValue) VALUES (%1,0,1,0,1,1,1,0,'d','','','');"
                                      "INSERT INTO tag (uuid,name) VALUES (501,'kept');"
                                      "INSERT INTO tag_article (rid,aid) VALUES (501,%1);")
                           .arg(kDoc)));
    auto article = [](qint64 uuid) {
        auto record = std::make_shared<QMRDBArticle>();
        record->uuid = uuid;
        return record;
    };
    struct Case
    {
        const char *what;
        QMRDBBaseData::Ptr record;
        bool deletion;
        bool queued;
    };
    const Case cases[] = {
        {"a saved document whose row is there", article(kDoc), false, true},
        {"a new document whose row never came", article(kDoc + 1), false, false},
        {"a new link that is stored", std::make_shared<QMRDBTagArticle>(501, kDoc), false, true},
        {"a deleted document whose row is gone", article(kDoc + 2), true, true},
        {"a deleted tag whose row is still there", std::make_shared<QMRDBTag>(501, "kept"), true, false},
        {"a deleted link that is gone", std::make_shared<QMRDBCatArticle>(kCat + 1, kDoc), true, true},
    };
    QStringList expectedSaves;
    QStringList expectedDeletions;
    {
        QMRWaitForSyncData queues(queueFolder.path());
        for (const Case &c : cases) {
            queues.holdObjects(c.deletion ? QMRWaitForSyncData::Records{} : QMRWaitForSyncData::Records{c.record},
                               c.deletion ? QMRWaitForSyncData::Records{c.record} : QMRWaitForSyncData::Records{});
            if (c.queued)
                (c.deletion ? expectedDeletions : expectedSaves).append(c.record->ckRecordUUID());
        }
    } // stopped here: nothing released or dropped

    {
        QMRWaitForSyncData queues(queueFolder.path());
        EXPECT_EQ(queues.heldDataArr().size(), qsizetype(std::size(cases)));
        EXPECT_TRUE(queues.syncDataArr().isEmpty());
        // A library that is not synchronised leaves them alone.
        QMRDBManager(library.databasePath(), false, &queues).fetchAllItemsDBArticle();
        EXPECT_EQ(queues.heldDataArr().size(), qsizetype(std::size(cases)));

        QMRDBManager m(library.databasePath(), true, &queues);
        m.fetchAllItemsDBArticle();
        EXPECT_EQ(recordNames(queues.syncDataArr()), expectedSaves);
        EXPECT_EQ(recordNames(queues.waitForDeleteDataArr()), expectedDeletions);
        EXPECT_TRUE(queues.heldDataArr().isEmpty());
    }
    QMRWaitForSyncData queues(queueFolder.path());
    EXPECT_TRUE(queues.heldDataArr().isEmpty());
    EXPECT_EQ(recordNames(queues.syncDataArr()), expectedSaves);
    EXPECT_EQ(recordNames(queues.waitForDeleteDataArr()), expectedDeletions);
}

// A document text written by the save path whose row was never saved: after the restart a new
// document's file is registered and sent, an existing document is sent when its file changed, and
// nothing else is touched (a file that came without an intent, as an incoming record's text does,
// is left to the stray-file scan). An intent whose row is saved is let go of with it.
TEST(LibraryHeldSync, TextWritesLeftHeldRegisterNewFilesAndSendChangedOnes)
{
    TemporaryLibrary library;
    QTemporaryDir queueFolder;
    QTemporaryDir docs;
    ASSERT_TRUE(runSql(library.databasePath(),
                       QStringLiteral("INSERT INTO article (uuid,type,state,sort,dateAdd,dateModif,dateArt,isTop,docName,"
                                      "otherMedia,buildResource,postExtValue) VALUES (%1,0,1,0,1,1,1,0,'d','','',''),"
                                      "(%2,0,1,0,1,1,1,0,'d','','','');")
                           .arg(kDoc)
                           .arg(kDoc + 1)));
    auto file = [&docs](qint64 uuid) { return docs.filePath(QStringLiteral("%1.md").arg(uuid)); };
    ASSERT_TRUE(writeFile(file(kDoc), "# before\n"));
    ASSERT_TRUE(writeFile(file(kDoc + 1), "# before\n"));
    struct Case
    {
        const char *what;
        qint64 uuid;
        bool isNew;
        bool intent; // else the document's record alone is held, as a commit holds it
        bool write;
        bool sent;
    };
    const Case cases[] = {
        {"a new document whose text was written", kDoc + 10, true, true, true, true},
        {"a new document whose text never came", kDoc + 11, true, true, false, false},
        {"a file that came without an intent", kDoc + 12, true, false, true, false},
        {"an existing document whose text changed", kDoc, false, true, true, true},
        {"an existing document whose text did not change", kDoc + 1, false, true, false, false},
        {"a new document with media of its own", kDoc + 13, true, true, true, true},
    };
    // Media put there with the new document's text: compared with the cloud's after the restart.
    ASSERT_TRUE(writeFile(docs.filePath(QStringLiteral("media/%1/a.png").arg(kDoc + 13)), "image"));
    // A whole-file write stopped before its rename leaves its temporary beside the unchanged
    // text: it goes at the restart. Files beside a text without a held write stay.
    const QString cutShort = file(kDoc + 1) + QStringLiteral(".dVKXcI");
    const QStringList kept{file(kDoc + 1) + QStringLiteral(".notes"), file(kDoc + 12) + QStringLiteral(".Ab12Cd")};
    for (const QString &path : QStringList{cutShort} + kept)
        ASSERT_TRUE(writeFile(path, "# half"));
    {
        QMRWaitForSyncData queues(queueFolder.path());
        QMRDBManager m(library.databasePath(), true, &queues);
        for (const Case &c : cases) {
            if (c.intent) {
                m.holdDocumentTextWrite(c.uuid, file(c.uuid), c.isNew);
            } else {
                auto record = std::make_shared<QMRDBArticle>();
                record->uuid = c.uuid;
                queues.holdObjects({record}, {});
            }
            if (c.write) {
                ASSERT_TRUE(writeFile(file(c.uuid), QByteArray("# after, longer\n")));
            }
        }
    } // stopped here: no row saved

    QMRWaitForSyncData queues(queueFolder.path());
    QMRDBManager m(library.databasePath(), true, &queues);
    m.fetchAllItemsDBArticle();
    QStringList expectedSent;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool hasRow = m.itemDBArticleWithUUID(c.uuid) != nullptr;
        EXPECT_EQ(hasRow, !c.isNew || c.sent);
        if (c.sent)
            expectedSent.append(QStringLiteral("article-%1").arg(c.uuid));
    }
    expectedSent.append(QStringLiteral("docs_media_need_sync-%1").arg(kDoc + 13));
    QStringList sent = recordNames(queues.syncDataArr());
    sent.sort();
    expectedSent.sort();
    EXPECT_EQ(sent, expectedSent);
    EXPECT_TRUE(queues.heldDataArr().isEmpty());
    EXPECT_FALSE(QFile::exists(cutShort));
    EXPECT_EQ(velto::test::readFile(file(kDoc + 1)), "# before\n");
    for (const QString &path : kept)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();

    // A save whose row is stored lets go of its intent; one whose write failed drops it.
    m.holdDocumentTextWrite(kDoc, file(kDoc), false);
    m.holdDocumentTextWrite(kDoc + 1, file(kDoc + 1), false);
    EXPECT_EQ(queues.heldDataArr().size(), 2);
    auto row = m.itemDBArticleWithUUID(kDoc);
    ASSERT_TRUE(row);
    ASSERT_TRUE(m.saveItemDBArticle(*row));
    m.dropDocumentTextWrite(kDoc + 1);
    EXPECT_TRUE(queues.heldDataArr().isEmpty());
}

// Document files found without a row are registered together; in a synchronised library each is
// queued with its commit, with its media check when it has a media folder. A file whose row came
// meanwhile is left alone.
TEST(LibraryHeldSync, StrayFilesAreRegisteredAndSentWithTheirMedia)
{
    for (const bool synchronised : {true, false}) {
        SCOPED_TRACE(synchronised ? "synchronised" : "not synchronised");
        TemporaryLibrary library;
        QTemporaryDir queueFolder;
        QTemporaryDir docs;
        ASSERT_TRUE(runSql(library.databasePath(),
                           QStringLiteral("INSERT INTO article (uuid,state,dateModif) VALUES (%1,0,0)").arg(kDoc)));
        for (const qint64 uuid : {kDoc, kDoc + 1, kDoc + 2})
            ASSERT_TRUE(writeFile(docs.filePath(QStringLiteral("%1.md").arg(uuid)), "# stray\n"));
        ASSERT_TRUE(writeFile(docs.filePath(QStringLiteral("media/%1/a.png").arg(kDoc + 2)), "image"));

        QMRWaitForSyncData queues(queueFolder.path());
        QMRDBManager m(library.databasePath(), synchronised, &queues);
        EXPECT_EQ(m.registerStrayDocuments(docs.path(), {kDoc, kDoc + 1, kDoc + 2}, 1750000000), 2);
        EXPECT_EQ(queryColumn(library.databasePath(), "SELECT uuid || ':' || state || ':' || dateModif FROM article "
                                                      "ORDER BY uuid")
                      .join(' '),
                  QStringLiteral("%1:0:0 %2:1:1750000000 %3:1:1750000000").arg(kDoc).arg(kDoc + 1).arg(kDoc + 2));
        const QStringList expected =
            synchronised ? QStringList{QStringLiteral("article-%1").arg(kDoc + 1), QStringLiteral("article-%1").arg(kDoc + 2),
                                       QStringLiteral("docs_media_need_sync-%1").arg(kDoc + 2)}
                         : QStringList{};
        EXPECT_EQ(recordNames(queues.syncDataArr()).join(' '), expected.join(' '));
        EXPECT_TRUE(queues.heldDataArr().isEmpty());
    }
}

// Between operations the database file alone holds every committed change (the journal beside
// it is empty or absent): a copy of mainlib.db made on its own, as a program synchronising the
// folder file by file makes it, has them all.
TEST_F(LibraryOperations, ACommittedOperationIsWhollyInTheDatabaseFile)
{
    QMRDBManager &m = manager(false);
    QMRDBArticle article;
    article.uuid = kDoc;
    article.state = 1;
    ASSERT_TRUE(m.performOperation([&] {
        return m.insertItemDBArticle(article) && m.updateDBArticleWithTagNames(kDoc, {"one", "two"});
    }));
    const QFileInfo journal(db() + "-journal");
    EXPECT_TRUE(!journal.exists() || journal.size() == 0);
    EXPECT_FALSE(QFileInfo::exists(db() + "-wal"));

    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath("mainlib.db");
    ASSERT_TRUE(QFile::copy(db(), copy));
    EXPECT_EQ(queryColumn(copy, "SELECT uuid FROM article"), QStringList{QString::number(kDoc)});
    EXPECT_EQ(queryColumn(copy, "SELECT count(*) FROM tag_article"), QStringList{"2"});
}

// --- Killed in the middle ---------------------------------------------------------------------

const char *const kChildVariable = "VELTO_LIBRARY_KILL_CHILD";

QList<qint64> categoriesOf(qint64 uuid)
{
    return {kCat + uuid % 3, kCat + 3 + uuid % 2};
}

QStringList tagsOf(qint64 uuid)
{
    return {QStringLiteral("t%1").arg(uuid % 5), QStringLiteral("t%1").arg((uuid + 1) % 5),
            QStringLiteral("u%1").arg(uuid % 7)};
}

// Runs the child part of this test program (LibraryKillChild.Run) with `task`, waits until
// `ready` holds, kills it with SIGKILL and waits for it to end.
void runAndKill(const QString &task, const std::function<bool()> &ready)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable, task);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LibraryKillChild.Run"});
    ASSERT_TRUE(child.waitForStarted());
    const bool reached = velto::test::waitFor([&] { return ready() || child.state() == QProcess::NotRunning; },
                                              std::chrono::seconds(60));
    ASSERT_EQ(child.state(), QProcess::Running) << "the child ended before it was killed";
    ASSERT_TRUE(reached);
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

// The child: creates documents (file, then row, links and tags as one operation, queued for
// upload) or queues records, without end, until it is killed.
TEST(LibraryKillChild, Run)
{
    const QString task = qEnvironmentVariable(kChildVariable);
    if (task.isEmpty())
        GTEST_SKIP() << "run by the tests that kill it";
    const QStringList parts = task.split('|');
    if (parts.value(0) == "documents") {
        const QString folder = parts.value(1);
        QMRWaitForSyncData queues(QDir(folder).filePath("queues"));
        QMRDBManager m(QMRLibraryHelper::mainLibraryDBFileURL(folder), true, &queues);
        const QDir docs(QDir(folder).filePath("docs"));
        for (qint64 uuid = parts.value(2).toLongLong();; ++uuid) {
            if (!velto::platform::Files::writeAtomically(docs.filePath(QStringLiteral("%1.md").arg(uuid)),
                                                         QByteArray(3000, 'x'))
                     .ok())
                continue;
            QMRDBArticle article;
            article.uuid = uuid;
            article.state = 1;
            m.performOperation([&] {
                return m.insertItemDBArticle(article) && m.updateDBArticleWithCatIIDS(uuid, categoriesOf(uuid))
                       && m.updateDBArticleWithTagNames(uuid, tagsOf(uuid));
            });
        }
    }
    if (parts.value(0) == "queues") {
        QMRWaitForSyncData queues(parts.value(1));
        const qint64 first = parts.value(2).toLongLong();
        for (qint64 n = first;; ++n) {
            queues.addSyncObjects({std::make_shared<QMRDBTag>(n, QStringLiteral("tag %1").arg(n))});
            // Now and then an earlier record again (it moves to the end) and a pass that takes
            // the newest two and never confirms them (they come back at the next start).
            if (n % 7 == 0)
                queues.addSyncObjects({std::make_shared<QMRDBTag>(first + (n - first) / 2, "again")});
            if (n % 13 == 0)
                queues.fetchObjectsForSync(2);
            queues.addWaitForDeleteObjects({std::make_shared<QMRDBTag>(n, QString())});
        }
    }
}

// Killed while it creates documents: every row has its file, every document has all its
// category links and tags, and what was queued for upload belongs to stored rows, once each. A
// file written before its row may remain.
TEST(LibraryKill, AKilledCreationLeavesNoRowWithoutItsFileAndNoHalfDocument)
{
    TemporaryLibrary library;
    ASSERT_TRUE(QDir().mkpath(library.path("docs")));
    for (int round = 0; round < 3; ++round) {
        const qint64 first = kDoc + round * 100000;
        runAndKill(QStringLiteral("documents|%1|%2").arg(library.folder()).arg(first), [&] {
            return QDir(library.path("docs")).entryList({QStringLiteral("%1*.md").arg(first / 100000)}).size()
                   >= 8 + round * 15;
        });
        QMRWaitForSyncData queues(library.path("queues"));
        QMRDBManager m(library.databasePath(), false, &queues);
        const auto articles = m.fetchAllItemsDBArticle();
        ASSERT_FALSE(articles.isEmpty());
        QSet<QString> stored;
        for (const auto &article : articles) {
            stored.insert(QStringLiteral("article-%1").arg(article->uuid));
            EXPECT_TRUE(QFile::exists(library.path(QStringLiteral("docs/%1.md").arg(article->uuid)))) << article->uuid;
            EXPECT_EQ(m.articleCatsIIDSByArticleUUID(article->uuid), categoriesOf(article->uuid)) << article->uuid;
            EXPECT_EQ(m.articleTagsNamesByArticleUUID(article->uuid), tagsOf(article->uuid)) << article->uuid;
        }
        EXPECT_TRUE(queryColumn(library.databasePath(), "SELECT aid FROM cat_article WHERE aid NOT IN (SELECT uuid FROM article) "
                                                        "UNION SELECT aid FROM tag_article WHERE aid NOT IN (SELECT uuid FROM article)")
                        .isEmpty());
        const QStringList queued = recordNames(queues.syncDataArr());
        EXPECT_EQ(QSet<QString>(queued.cbegin(), queued.cend()).size(), queued.size());
        for (const QString &name : queued) {
            if (name.startsWith("article-")) {
                EXPECT_TRUE(stored.contains(name)) << qPrintable(name);
            }
        }
    }
}

// Killed while it queues records: after the restart the upload list holds each record once, and
// the records queued one after the other form an unbroken run (none lost in the middle).
TEST(LibraryKill, AKilledQueueLosesAndRepeatsNothing)
{
    QTemporaryDir folder;
    for (int round = 0; round < 3; ++round) {
        const qint64 first = 1000000 * (round + 1);
        const QString journal = QDir(folder.path()).filePath("waitForDeleteDatav1.sjournal");
        const qint64 before = QFileInfo(journal).size();
        runAndKill(QStringLiteral("queues|%1|%2").arg(folder.path()).arg(first),
                   [&] { return QFileInfo(journal).size() > before + 5000 * (round + 1); });
        QMRWaitForSyncData queues(folder.path());
        EXPECT_TRUE(queues.nowSyncingDataArr().isEmpty());
        QSet<qint64> uuids;
        qint64 last = first - 1;
        for (const auto &record : queues.syncDataArr()) {
            const qint64 uuid = std::dynamic_pointer_cast<QMRDBTag>(record)->uuid;
            EXPECT_FALSE(uuids.contains(uuid)) << uuid;
            uuids.insert(uuid);
            if (uuid >= first)
                last = std::max(last, uuid);
        }
        ASSERT_GT(last, first + 20);
        // Every record queued before the last one is there: in the upload list, or taken by a
        // pass and put back at the start.
        for (qint64 n = first; n < last; ++n)
            EXPECT_TRUE(uuids.contains(n)) << n;
        // The deletions, which are never taken back here, run unbroken to the last one queued.
        QSet<qint64> deletions;
        for (const auto &record : queues.waitForDeleteDataArr())
            deletions.insert(std::dynamic_pointer_cast<QMRDBTag>(record)->uuid);
        for (qint64 n = first; n < last; ++n)
            EXPECT_TRUE(deletions.contains(n)) << n;
    }
}

} // namespace

namespace {

QStringList tagNamesIn(const QMRWaitForSyncData::Records &records)
{
    return velto::test::recordNames(records);
}

// The journal: changes are appended and read back in order; a damaged end is dropped and later
// changes still reach the next start; a journal that the rewritten list file already contains
// (a stop after the file was rewritten, before the new journal was started) is not applied again.
TEST(LibrarySyncQueueJournal, ChangesSurviveARestartOnceEach)
{
    QTemporaryDir folder;
    const QString journal = QDir(folder.path()).filePath("syncDatav1.sjournal");
    QStringList expected;
    {
        QMRWaitForSyncData queues(folder.path());
        for (qint64 n = 1; n <= 300; ++n) {
            queues.addSyncObjects({std::make_shared<QMRDBTag>(n, "t")});
            expected.append(QStringLiteral("tag-%1").arg(n));
        }
        queues.addSyncObjects({std::make_shared<QMRDBTag>(5, "again")});
        expected.removeAll("tag-5");
        expected.append("tag-5");
        EXPECT_EQ(tagNamesIn(queues.fetchObjectsForSync(3)), expected.mid(297));
        EXPECT_TRUE(QFile::exists(journal));
    }
    EXPECT_EQ(tagNamesIn(QMRWaitForSyncData(folder.path()).syncDataArr()), expected);

    // A damaged end: the entries before it count; new ones are kept after a restart.
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray("\0\0\0\x40half an entry", 17));
    }
    {
        QMRWaitForSyncData queues(folder.path());
        EXPECT_EQ(tagNamesIn(queues.syncDataArr()), expected);
        queues.addSyncObjects({std::make_shared<QMRDBTag>(400, "t")});
        expected.append("tag-400");
    }
    EXPECT_EQ(tagNamesIn(QMRWaitForSyncData(folder.path()).syncDataArr()), expected);

    // A journal left from before the list file was rewritten.
    QByteArray oldJournal;
    {
        QMRWaitForSyncData queues(folder.path());
        for (qint64 n = 501; n <= 504; ++n) {
            queues.addSyncObjects({std::make_shared<QMRDBTag>(n, "t")});
            expected.append(QStringLiteral("tag-%1").arg(n));
        }
        oldJournal = velto::test::readFile(journal);
        // A large entry makes the journal outgrow the file, and the next change rewrites it.
        queues.addSyncObjects({std::make_shared<QMRDBTag>(505, QString(70000, 'x'))});
        queues.addSyncObjects({std::make_shared<QMRDBTag>(506, "t")});
        expected << "tag-505" << "tag-506";
        EXPECT_LT(QFileInfo(journal).size(), 100);
    }
    ASSERT_TRUE(QFile::remove(journal));
    ASSERT_TRUE(velto::test::writeFile(journal, oldJournal));
    EXPECT_EQ(tagNamesIn(QMRWaitForSyncData(folder.path()).syncDataArr()), expected);
}

} // namespace
