#include "SearchCorpusSupport.h"
#include "SearchTestSupport.h"

#include "../FixtureLibrarySupport.h"
#include "foundation/data/QMRData.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/search/SearchQuery.h"
#include "library_window/search/SearchTextMatcher.h"
#include "platform/SqliteDatabase.h"
#include "platform/SqliteRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace velto::test {
namespace {

using Row = QMRLibraryListDataItem::Ptr;

// The library search written plainly from its rules: one thread, no cache, every step in order.
QList<Row> referenceSearch(QMRDBManager &manager, const QString &docs, const QString &queryText)
{
    const SearchQuery parsed = SearchQuery::parse(queryText);
    const QStringList keys = parsed.keyListWithPhrase();
    QMRDBManager::ArticleList articles;
    manager.inDatabase([&](QMRDBManager::Database &db) {
        QMRDBManager::Rows rows = db.executeQuery(QStringLiteral("SELECT * FROM article ORDER BY id DESC "), QVariantList());
        articles = QMRDBManager::dbArticleItemsWithResultSet(rows);
    });
    const auto cats = manager.dicArticleCatsMaps();
    const auto tags = manager.dicArticleTagsMaps();
    auto containsEvery = [](const QString &text, const QStringList &words) {
        if (text.isEmpty())
            return false;
        for (const QString &word : words)
            if (!SearchTextMatcher::contains(text, word))
                return false;
        return true;
    };
    QList<Row> titleGroup;
    QList<Row> bodyGroup;
    for (const auto &art : articles) {
        Row item = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(art, cats, tags);
        const QString path = QDir(docs).filePath(QString::number(art->uuid) + QStringLiteral(".md"));
        item->setupTitleAndContentWithFileURL(QUrl::fromLocalFile(path));
        if (!QFileInfo::exists(path))
            continue;
        bool applied = false;
        if (!parsed.tags.isEmpty()) {
            applied = true;
            if (!containsEvery(item->tags.join(QLatin1Char(',')), parsed.tags))
                continue;
        }
        if (!parsed.cats.isEmpty()) {
            applied = true;
            if (!containsEvery(item->cats.join(QLatin1Char(',')), parsed.cats))
                continue;
        }
        if (!parsed.titles.isEmpty()) {
            applied = true;
            if (!containsEvery(item->title, parsed.titles))
                continue;
        }
        QString excerpt;
        if (!keys.isEmpty()) {
            const auto text = QMRData::readTextDetectingEncoding(path);
            if (!text)
                continue;
            const SearchTextMatcher::FoldedText folded(*text);
            QList<SearchTextMatcher::Range> ranges;
            bool all = true;
            for (const QString &key : keys) {
                const auto found = SearchTextMatcher::findAll(folded, SearchTextMatcher::fold(key));
                all = all && !found.isEmpty();
                ranges += found;
            }
            if (!all)
                continue;
            std::stable_sort(ranges.begin(), ranges.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
            const qsizetype length = text->size();
            for (const auto &range : ranges) {
                const qsizetype start = range.start >= 6 ? range.start - 5 : range.start;
                const qsizetype end = std::min(length, start + range.length + 10);
                excerpt += (range.start >= 6 ? QStringLiteral("...") : QString()) + text->mid(start, end - start);
            }
            const qsizetype tail = ranges.last().start + ranges.last().length + 10;
            if (excerpt.size() >= 1 && excerpt.size() <= 299 && tail < length)
                excerpt += QStringLiteral("...") + text->mid(tail, 120);
            excerpt.replace(QLatin1Char('\n'), QLatin1Char(' '));
        } else if (!applied) {
            continue;
        }
        Row result = item->copy();
        if (!excerpt.isEmpty())
            result->content = excerpt;
        bool inTitle = false;
        for (const QString &key : keys)
            inTitle = inTitle || (!item->title.isEmpty() && SearchTextMatcher::contains(item->title, key));
        result->isSearchKeyInTitle = inTitle;
        (inTitle ? titleGroup : bodyGroup).append(result);
    }
    return titleGroup + bodyGroup;
}

TEST(SearchIdentityTest, EngineAgreesWithThePlainReference)
{
    TemporaryLibrary library;
    const QString docs = library.path(QStringLiteral("docs"));
    FixtureLibrary fixture;
    ASSERT_TRUE(generateFixtureLibrary(library.databasePath(), docs, 2000, 40, fixture));
    ASSERT_TRUE(SearchCorpus::writeDocuments(docs, 2000, 2000));
    auto manager = std::make_shared<QMRDBManager>(library.databasePath(), false);
    velto::platform::NotificationCenter center;
    QMRSearchController engine(&center);
    SearchNotifications seen(center, &engine);
    // One search, checked row by row against the reference; answers the rows found.
    auto check = [&](const QString &query) {
        const int before = int(seen.results.size());
        engine.setIsAlwayDoSearch(true);
        engine.queryWithLibraryURL(QUrl::fromLocalFile(library.folder()), manager, query);
        EXPECT_TRUE(seen.waitForResults(before + 1, 60000)) << query.toStdString();
        QList<Row> got;
        for (const QVariant &value : seen.results.constLast().value("data").toList())
            got.append(value.value<Row>());
        const QList<Row> expected = referenceSearch(*manager, docs, query);
        EXPECT_EQ(got.size(), expected.size()) << query.toStdString();
        for (qsizetype i = 0; i < std::min(got.size(), expected.size()); ++i) {
            EXPECT_EQ(got.at(i)->documentUUID(), expected.at(i)->documentUUID()) << query.toStdString() << " row " << i;
            EXPECT_EQ(got.at(i)->content, expected.at(i)->content) << query.toStdString() << " row " << i;
            EXPECT_EQ(got.at(i)->isSearchKeyInTitle, expected.at(i)->isSearchKeyInTitle) << query.toStdString();
        }
        return got;
    };
    // Cold (files read), then warm (texts from the cache): the same rows either way.
    for (int round = 0; round < 2; ++round) {
        for (const QString &query : SearchCorpus::queries()) {
            const QList<Row> got = check(query);
            if (query == QLatin1String("zephyr")) {
                EXPECT_EQ(got.size(), 4); // documents 0, 500, 1000, 1500
            }
        }
        if (round == 0) {
            EXPECT_GT(engine.textCache().count(), 1000);
        }
    }
    // An edit (same length, so only the time tells) is found at once, and the old text no longer.
    const QList<Row> zephyrs = check(QStringLiteral("zephyr"));
    ASSERT_FALSE(zephyrs.isEmpty());
    const QString path = QDir(docs).filePath(QString::number(zephyrs.first()->documentUUID()) + QStringLiteral(".md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    ASSERT_TRUE(bytes.contains("zephyr"));
    bytes.replace("zephyr", "quokka");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    EXPECT_EQ(check(QStringLiteral("zephyr")).size(), zephyrs.size() - 1);
    const QList<Row> quokkas = check(QStringLiteral("quokka"));
    ASSERT_EQ(quokkas.size(), 1);
    EXPECT_EQ(quokkas.first()->documentUUID(), zephyrs.first()->documentUUID());
}

} // namespace
} // namespace velto::test
