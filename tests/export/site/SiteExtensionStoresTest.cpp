/*
 * Checks how lists of extension fields are kept as JSON text in two columns of a category record,
 * siteExtDef for the site and sitePostExtDef for its documents. The tests change the lists through
 * store objects or write the column directly, then compare the column text, the items and the
 * notices posted on the way. Further tests merge such a list with the definitions in theme
 * folders, where a user theme hides a bundled one of the same name. The last test takes a single
 * item through copying and archiving, without a database.
 */
#include "export/site/QMRLibraryExtensionItem.h"
#include "export/site/SiteExtensionStores.h"
#include "export/site/SiteTestSupport.h"

#include "common/TestSupport.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/SecureArchive.h"
#include "platform/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Item = QMRLibraryExtensionItem;

// Puts a star after the name of an item flagged as coming from a theme, so one list comparison
// checks names, order and origin: "subtitle*" is the theme's field, "subtitle" the library's own.
QStringList namesOf(const Item::List &items)
{
    QStringList names;
    for (const Item::Ptr &item : items)
        names.append(item->variableNameOrEmpty() + (item->isThemeExtension() ? QStringLiteral("*") : QString()));
    return names;
}

// A real library database in a temporary folder with two site categories, and a record of the
// notices and column texts in the order they happened.
class SiteExtensionStoresTest : public ::testing::Test
{
protected:
    static constexpr qint64 kSiteA = 1001;
    static constexpr qint64 kSiteB = 1002;

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(m_dir.path()));
        // The database file has to be set up by the call above before a manager opens it.
        dbManager = std::make_shared<QMRDBManager>(QMRLibraryHelper::mainLibraryDBFileURL(m_dir.path()), false);
        for (qint64 uuid : {kSiteA, kSiteB}) {
            QMRDBCat cat;
            cat.uuid = uuid;
            cat.name = QStringLiteral("Site %1").arg(uuid);
            cat.catType = QMRDBCat::CatTypeSite;
            ASSERT_TRUE(dbManager->insertItemDBCat(cat, false));
        }
        // The callback reads the column while the notice is being delivered, so an event shows
        // whether the save had already happened. It reads site A whichever store posted, so a
        // notice from a site B store carries A's text too. The name check keeps other notices of
        // the process out of the record.
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const velto::platform::Notification &notice) {
                if (notice.name.startsWith(QLatin1String("kQMRLibrary")))
                    events.append(notice.name + QLatin1Char('@') + column(kSiteA, notice.name));
            });
        themes = m_dir.filePath(QStringLiteral("themes"));
        ASSERT_TRUE(velto::test::copyFolder(velto::test::fixturePath(QStringLiteral("site-themes")), themes));
    }

    // The callback captures this, so it has to be removed before the fixture is destroyed.
    void TearDown() override { velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

    QString column(qint64 uuid, const QString &noticeName = QStringLiteral("Cat")) const
    {
        const std::shared_ptr<QMRDBCat> cat = dbManager->itemDBCatWithUUID(uuid);
        // A marker text keeps a missing record apart from a record with an empty column.
        if (!cat)
            return QStringLiteral("<none>");
        // The notice name picks the column: names with "Document" in them belong to the document
        // list, and the default "Cat" reads the site list.
        return noticeName.contains(QLatin1String("Document")) ? cat->sitePostExtDef : cat->siteExtDef;
    }

    // Writes siteExtDef past the stores, which is how the tests play a change from outside. The
    // record is read and saved whole, so its other fields stay. A failed assertion here leaves
    // this helper, not the calling test. No kQMRLibrary notice is posted, which the event counts
    // below rely on.
    void setColumn(qint64 uuid, const QString &text)
    {
        std::shared_ptr<QMRDBCat> cat = dbManager->itemDBCatWithUUID(uuid);
        cat->siteExtDef = text;
        ASSERT_TRUE(dbManager->saveItemDBCat(*cat, false));
    }

    SiteExtensionStores stores() const
    {
        // The user folder comes first and the bundled one second; the merge test depends on that
        // order.
        return SiteExtensionStores(themes + QStringLiteral("/user"), themes + QStringLiteral("/bundled"));
    }

    QTemporaryDir m_dir;
    std::shared_ptr<QMRDBManager> dbManager;
    QString themes;
    QStringList events;
    velto::platform::NotificationCenter::Token m_token = 0;
};

TEST_F(SiteExtensionStoresTest, SaveBeforeFirstReadKeepsTheColumn)
{
    setColumn(kSiteA, QStringLiteral(R"([{"variableName":"kept"}])"));
    QMRLibraryCatExtensionItemManager store(dbManager, kSiteA);
    // Nothing has asked the store for its items yet. The save must take in the column first, or it
    // would write an empty list over "kept".
    store.saveItems();
    EXPECT_EQ(namesOf(Item::itemsWithJsonText(column(kSiteA))), QStringList{QStringLiteral("kept")});
}

TEST_F(SiteExtensionStoresTest, EmptyArrayRoundTrips)
{
    setColumn(kSiteA, QStringLiteral("[]"));
    QMRLibraryCatExtensionItemManager store(dbManager, kSiteA);
    EXPECT_TRUE(store.items().isEmpty());
    store.saveItems();
    // A list without items is written as an empty JSON array, not as blank text.
    EXPECT_EQ(column(kSiteA), QStringLiteral("[]"));
}

TEST_F(SiteExtensionStoresTest, ReadingIsLenientAndWritingCompact)
{
    setColumn(kSiteA, QStringLiteral(R"([{"title":"A","variableName":"a","inputFieldHeight":10,"isThemeExtension":"TRUE"},
        {"variableName":"b","inputFieldHeight":"letters","isThemeExtension":"yes"},
        {"variableName":"c","inputFieldHeight":"40","isThemeExtension":1,"extData":{"k":"v"}},
        {"variableName":"d","isThemeExtension":true,"unknown":5}, 7, "text"])"));
    QMRLibraryCatExtensionItemManager store(dbManager, kSiteA);
    const Item::List items = store.items();
    // The array has six entries; the number 7 and the text "text" are not objects and are dropped,
    // which leaves four.
    ASSERT_EQ(items.size(), 4);
    // Small heights are raised to 22: 10 becomes 22, and so does the 0 read from "letters". Item d
    // gives no height and is also written with 22 below.
    EXPECT_EQ(items[0]->inputFieldHeight(), 22); // 10
    EXPECT_EQ(items[1]->inputFieldHeight(), 22); // letters read as 0
    EXPECT_EQ(items[2]->inputFieldHeight(), 40); // numeric text
    // The flag was given as "TRUE", "yes", 1 and true; all four forms read as set.
    for (const Item::Ptr &item : items)
        EXPECT_TRUE(item->isThemeExtension()) << item->variableNameOrEmpty().toStdString();
    // A missing title stays absent instead of turning into an empty one, so the saved text for b
    // has no title key.
    EXPECT_EQ(items[1]->title(), std::nullopt);
    // items() hands out the store's own objects, so changing them here changes what the next save
    // writes.
    for (const Item::Ptr &item : items)
        item->setIsThemeExtension(false);
    store.saveItems();
    // The exact text fixes the written form: keys in alphabetical order, no spaces, the flag as 0,
    // absent fields left out. The "unknown" key of item d is lost in the round trip.
    EXPECT_EQ(column(kSiteA),
              QStringLiteral(R"([{"inputFieldHeight":22,"isThemeExtension":0,"title":"A","variableName":"a"},)"
                             R"({"inputFieldHeight":22,"isThemeExtension":0,"variableName":"b"},)"
                             R"({"extData":{"k":"v"},"inputFieldHeight":40,"isThemeExtension":0,"variableName":"c"},)"
                             R"({"inputFieldHeight":22,"isThemeExtension":0,"variableName":"d"}])"));
}

TEST_F(SiteExtensionStoresTest, ColumnsThatHoldNoList)
{
    const struct {
        const char *intent;
        const char *column;
    } rows[] = {{"empty column", ""}, {"not JSON", "[{"}, {"an object", R"({"variableName":"a"})"}, {"a number", "5"}};
    // Each of these texts must read as an empty list and not as an error.
    for (const auto &row : rows) {
        setColumn(kSiteA, QString::fromUtf8(row.column));
        QMRLibraryCatExtensionItemManager store(dbManager, kSiteA);
        EXPECT_TRUE(store.items().isEmpty()) << row.intent;
    }
    QMRLibraryCatExtensionItemManager missingRecord(dbManager, 99);
    EXPECT_TRUE(missingRecord.items().isEmpty());
    missingRecord.saveItems(); // posts, writes nothing
    // The four setColumn calls and the reads posted nothing, so the one event comes from saving
    // the store without a record.
    EXPECT_EQ(events.size(), 1);
    QMRLibraryCatExtensionItemManager noDatabase(nullptr, kSiteA);
    noDatabase.saveItems(); // nothing, not even the notice
    EXPECT_EQ(events.size(), 1);
}

TEST_F(SiteExtensionStoresTest, AddMovesToTheEndAndRemoveAlwaysSavesAfterItsNotice)
{
    QMRLibraryCatExtensionItemManager store(dbManager, kSiteA);
    auto a = std::make_shared<Item>(QStringLiteral("A"), QStringLiteral("a"));
    auto b = std::make_shared<Item>(QStringLiteral("B"), QStringLiteral("b"));
    store.addItem(a);
    store.addItem(b);
    // Adding an item the store already holds moves it instead of doubling it: a, b becomes b, a.
    store.addItem(a);
    EXPECT_EQ(namesOf(store.items()), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(namesOf(Item::itemsWithJsonText(column(kSiteA))), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // An item made with title and name has an empty example text, and that is written out. Items
    // read from JSON without the key leave it out, as in the test above.
    EXPECT_TRUE(column(kSiteA).contains(QLatin1String(R"("exampleText":"")")));

    // The three additions posted notices of their own; they are cleared so that the comparison
    // below sees just the removal.
    events.clear();
    const QString before = column(kSiteA);
    // While the column is unchanged, removal goes by object identity. This item has the same title
    // and name as a but is another object, so both items stay; the notice is posted all the same.
    store.removeItem(std::make_shared<Item>(QStringLiteral("A"), QStringLiteral("a"))); // equal, not the same
    EXPECT_EQ(store.items().size(), 2);
    // The notice comes first: an observer still sees the column as it was.
    EXPECT_EQ(events, QStringList{QStringLiteral("kQMRLibraryCatExtensionItemManagerItemsDidChanged@") + before});
    EXPECT_EQ(column(kSiteA), before);
    store.removeItem(b);
    EXPECT_EQ(namesOf(Item::itemsWithJsonText(column(kSiteA))), QStringList{QStringLiteral("a")});
}

TEST_F(SiteExtensionStoresTest, StoresAreKeptPerLibraryAndCategory)
{
    SiteExtensionStores all = stores();
    const auto storeA = all.catExtensionItemManagerWithDBManager(dbManager, kSiteA);
    // The comparison is between pointers: a second request must return the same store object, so
    // that all users of a library share one list.
    EXPECT_EQ(all.catExtensionItemManagerWithDBManager(dbManager, kSiteA), storeA);
    // The same file through another manager is the same library.
    auto sameFile = std::make_shared<QMRDBManager>(dbManager->dbURL(), false);
    EXPECT_EQ(all.catExtensionItemManagerWithDBManager(sameFile, kSiteA), storeA);
    // Without a database there is no library to keep a store for, so the result is null.
    EXPECT_EQ(all.catExtensionItemManagerWithDBManager(nullptr, kSiteA), nullptr);

    const auto documentsA = all.documentExtensionItemManagerWithDBManager(dbManager, kSiteA);
    const auto documentsB = all.documentExtensionItemManagerWithDBManager(dbManager, kSiteB);
    ASSERT_NE(documentsA, documentsB);
    documentsA->addItem(std::make_shared<Item>(QStringLiteral("Cover"), QStringLiteral("cover")));
    documentsB->addItem(std::make_shared<Item>(QStringLiteral("Lead"), QStringLiteral("lead")));
    EXPECT_EQ(namesOf(Item::itemsWithJsonText(dbManager->itemDBCatWithUUID(kSiteA)->sitePostExtDef)),
              QStringList{QStringLiteral("cover")});
    EXPECT_EQ(namesOf(Item::itemsWithJsonText(dbManager->itemDBCatWithUUID(kSiteB)->sitePostExtDef)),
              QStringList{QStringLiteral("lead")});
    // column reads siteExtDef by default, while the document stores above wrote sitePostExtDef.
    EXPECT_EQ(column(kSiteA), QString()); // the site column is untouched
    // The text ends right after "@" because A's column was still empty when A's notice went out.
    // The later notice from B would show A's saved "cover" list there, so this match can come from
    // A's edit alone.
    EXPECT_TRUE(events.contains(QStringLiteral("kQMRLibraryDocumentExtensionItemManagerItemsDidChanged@")));
}

TEST_F(SiteExtensionStoresTest, ColumnChangedBehindAStoreSurvivesItsNextEdit)
{
    QMRLibraryCatExtensionItemManager store(dbManager, kSiteA);
    auto mine = std::make_shared<Item>(QStringLiteral("Mine"), QStringLiteral("mine"));
    store.addItem(mine);
    // Cloud sync brings another machine's list: its own field and a newer "mine".
    setColumn(kSiteA, QStringLiteral(R"([{"variableName":"synced","title":"S"},{"variableName":"mine","title":"Old"}])"));
    auto added = std::make_shared<Item>(QStringLiteral("Added"), QStringLiteral("added"));
    events.clear();
    store.addItem(added);
    // The store last knew just "mine". Before adding, it has to take in the changed column;
    // writing its old list plus the new item would lose "synced".
    EXPECT_EQ(namesOf(Item::itemsWithJsonText(column(kSiteA))),
              (QStringList{QStringLiteral("synced"), QStringLiteral("mine"), QStringLiteral("added")}));
    EXPECT_EQ(events.size(), 1);
    // The very object passed in ends up in the list, not a copy, although the list was read again.
    EXPECT_EQ(store.items().back(), added);
    // A removal after a change behind the store goes by name.
    setColumn(kSiteA, QStringLiteral(R"([{"variableName":"synced"},{"variableName":"added"},{"variableName":"new"}])"));
    // The column was replaced after this object was added, so identity no longer finds it. Its
    // variableName matches the second entry, and "synced" and "new" stay.
    store.removeItem(added);
    EXPECT_EQ(namesOf(Item::itemsWithJsonText(column(kSiteA))), (QStringList{QStringLiteral("synced"), QStringLiteral("new")}));
}

TEST_F(SiteExtensionStoresTest, MergeWithTheThemeDefinitions)
{
    const SiteExtensionStores all = stores();
    // The list holds "own" twice on purpose. Where no theme file is used it comes back unchanged
    // with both; a real merge keeps the first.
    const Item::List own{std::make_shared<Item>(QStringLiteral("Own"), QStringLiteral("own")),
                         std::make_shared<Item>(QStringLiteral("Sub"), QStringLiteral("subtitle")),
                         std::make_shared<Item>(QStringLiteral("Own again"), QStringLiteral("own"))};
    const QStringList ownNames{QStringLiteral("own"), QStringLiteral("subtitle"), QStringLiteral("own")};
    // All merges run while this table is filled; the loop below just compares. In the user theme
    // row "subtitle" has no star and "analytics" is missing, which shows that nothing of the
    // bundled theme was mixed in. Had "../bundled/full" been followed as a path, the last row
    // would show "subtitle*".
    const struct {
        const char *intent;
        Item::List merged;
        QStringList expected;
    } rows[] = {
        {"no theme name gives the own list", all.siteExtensionWithThemeName(QString(), own), ownNames},
        {"unknown theme gives the own list", all.siteExtensionWithThemeName(QStringLiteral("nope"), own), ownNames},
        {"invalid JSON gives the own list", all.siteExtensionWithThemeName(QStringLiteral("bad-config"), own), ownNames},
        {"theme without the file gives the own list", all.siteExtensionWithThemeName(QStringLiteral("only-post"), own),
         ownNames},
        {"own first, theme hides own, first of a name wins",
         SiteExtensionStores::siteExtensionWithPath(themes + QStringLiteral("/bundled/full/extensions/site.json"), own),
         {QStringLiteral("own"), QStringLiteral("subtitle*"), QStringLiteral("analytics*")}},
        {"a user theme hides the bundled one", all.siteExtensionWithThemeName(QStringLiteral("full"), own),
         {QStringLiteral("own"), QStringLiteral("subtitle"), QStringLiteral("userfield*")}},
        {"document definitions", all.documentExtensionWithThemeName(QStringLiteral("only-post"), {}), {}},
        {"unusable theme name means the default theme, which has none here",
         all.siteExtensionWithThemeName(QStringLiteral("../bundled/full"), own), ownNames},
    };
    for (const auto &row : rows)
        EXPECT_EQ(namesOf(row.merged), row.expected) << row.intent;

    // The own part holds the store's objects; the theme's are new each time.
    const Item::List merged =
        SiteExtensionStores::siteExtensionWithPath(themes + QStringLiteral("/bundled/full/extensions/site.json"), own);
    // Compares pointers: an edit made through the merged list reaches the library's own item.
    EXPECT_EQ(merged[0], own[0]);
    // The height 40 comes from the theme's "subtitle", which took the place of the own one.
    EXPECT_EQ(merged[1]->inputFieldHeight(), 40);
    // The own item that was hidden must not be altered by the merge; a flag set on it would be
    // written to the column at the next save.
    EXPECT_FALSE(own[1]->isThemeExtension());
}

TEST_F(SiteExtensionStoresTest, ThemeDocumentFlagsComeFromTheMerge)
{
    const SiteExtensionStores all(themes + QStringLiteral("/user"), themes + QStringLiteral("/bundled"));
    // "full" of the user holds no document.json; the bundled one is hidden with its folder.
    EXPECT_TRUE(all.documentExtensionWithThemeName(QStringLiteral("full"), {}).isEmpty());
    // The own list is empty, so the single item and its flag can come from the theme file alone.
    const Item::List merged = SiteExtensionStores::siteExtensionWithPath(
        themes + QStringLiteral("/bundled/full/extensions/document.json"), {});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_TRUE(merged[0]->isThemeExtension()); // "no" in the file, set by the merge
}

} // namespace

namespace {

// The archive leaves out the theme flag, unlike the JSON column, which does write it.
TEST(QMRLibraryExtensionItemTest, CopyAndArchiveCarryTheFivePersistedFields)
{
    auto item = std::make_shared<QMRLibraryExtensionItem>(QStringLiteral("Cover"), QStringLiteral("cover"));
    item->setInputFieldHeight(48);
    item->setExtData(QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}});
    item->setIsThemeExtension(true);

    const QMRLibraryExtensionItem::Ptr copy = item->copy();
    EXPECT_NE(copy, item);
    EXPECT_EQ(copy->archiveFields(), item->archiveFields());
    EXPECT_FALSE(copy->isThemeExtension()); // set by merges, not persisted

    const std::optional<QByteArray> data = velto::platform::SecureArchive::encode(
        velto::platform::archivedRecordValue(item));
    ASSERT_TRUE(data);
    // Decoding is given the list of class names it may create; the item's own name has to be on
    // it.
    const std::optional<QVariant> root =
        velto::platform::SecureArchive::decode(*data, {QMRLibraryExtensionItem::kArchiveClassName});
    ASSERT_TRUE(root);
    const auto decoded = velto::platform::archivedRecord<QMRLibraryExtensionItem>(*root);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->title(), QStringLiteral("Cover"));
    EXPECT_EQ(decoded->exampleText(), QString(QLatin1String("")));
    EXPECT_EQ(decoded->inputFieldHeight(), 48);
    EXPECT_EQ(decoded->extData(), item->extData());
}

} // namespace
