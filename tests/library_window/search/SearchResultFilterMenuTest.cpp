#include "library/QMRExternalListDataItem.h"
#include "library/QMRLibraryListDataItem.h"
#include "library_window/search/QMRSearchResultFilterMenu.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

using Items = QList<std::shared_ptr<QMRListDataItem>>;

std::shared_ptr<QMRLibraryListDataItem> doc(qint64 uuid, QStringList cats, QList<qint64> catIDs, QStringList tags = {},
                                            QList<qint64> tagIDs = {}, bool inTitle = false)
{
    auto item = std::make_shared<QMRLibraryListDataItem>();
    item->art = std::make_shared<QMRDBArticle>();
    item->art->uuid = uuid;
    item->cats = cats;
    item->catsIIDS = catIDs;
    item->tags = tags;
    item->tagsIIDS = tagIDs;
    item->isSearchKeyInTitle = inTitle;
    return item;
}

QStringList titles(const QList<QMRSearchResultFilterMenu::Entry> &entries)
{
    QStringList list;
    for (const auto &entry : entries)
        list.append(QStringLiteral("%1%2%3").arg(entry.checked ? "*" : "").arg(entry.tag).arg(":" + entry.title));
    return list;
}

TEST(SearchResultFilterMenuTest, CountsAndSections)
{
    auto header = std::make_shared<QMRLibraryListDataItem>();
    header->isGroup = true;
    auto external = std::make_shared<QMRExternalListDataItem>();
    external->isSearchKeyInTitle = true;
    struct Case
    {
        const char *name;
        Items items;
        QVariantMap current;
        QStringList expected;
    };
    const QVariantMap onA{{"tag", 11}, {"uuid", 7}, {"name", "A"}, {"count", 3}};
    const Case cases[] = {
        {"empty", {}, {}, {"0:Search Results", "*1:All Results (0)", "2:Title Only (0)"}},
        {"mismatched ids add no category",
         {header, doc(1, {"A", "B"}, {7})},
         {},
         {"0:Search Results", "*1:All Results (1)", "2:Title Only (0)"}},
        {"external items count only",
         {external},
         {},
         {"0:Search Results", "*1:All Results (1)", "2:Title Only (1)"}},
        {"a category of three results, once, where it first appears; a filter marks only its entry",
         {header, doc(1, {"B"}, {8}), doc(2, {"A", "B"}, {7, 8}, {"t"}, {9}, true), doc(3, {"A"}, {7}), doc(4, {"A"}, {7})},
         onA,
         {"0:Search Results", "1:All Results (4)", "2:Title Only (1)", "0:Search Results's Categories", "11:B (2)",
          "*11:A (3)", "0:Search Results's Tags", "12:t (1)"}},
    };
    for (const Case &c : cases) {
        const auto entries = QMRSearchResultFilterMenu::buildSearchResultFilterMenuByResult(c.items, c.current);
        EXPECT_EQ(titles(entries), c.expected) << c.name;
    }
    const auto entries = QMRSearchResultFilterMenu::buildSearchResultFilterMenuByResult(
        {doc(2, {"A"}, {7}), doc(3, {"A"}, {7})}, {});
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries.at(4).record, (QVariantMap{{"tag", 11}, {"uuid", qint64(7)}, {"name", "A"}, {"count", qint64(2)}}));
    EXPECT_EQ(entries.at(1).indentationLevel, 1);

    // Rendered: headers disabled, entries carry their tag and record.
    QMenu menu;
    const auto actions = QMRSearchResultFilterMenu::actionsForEntries(entries, &menu);
    ASSERT_EQ(actions.size(), 5);
    EXPECT_FALSE(actions.at(0)->isEnabled());
    EXPECT_EQ(actions.at(4)->property("tag").toInt(), 11);
    EXPECT_EQ(actions.at(4)->property("filter").toMap().value("uuid").toLongLong(), 7);
    EXPECT_TRUE(actions.at(1)->isChecked());
}

} // namespace
