/*
 * Tests the symbol helper behind the icon picker and the sidebar rows. The first tests cover the
 * category names and their symbol lists, including lists built on several threads at once and
 * lists filtered by available names. The later ones follow a row from its kind and folder type to
 * an image name, and then to the final icon, which is either a drawn symbol or an application
 * image. The helper and the icon set are shared objects, and the tests only read from them.
 */
#include "foundation/platform/ApplicationImages.h"
#include "foundation/platform/QMRSFSymbolHelper.h"
#include "foundation/platform/SymbolIconSet.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QSet>

#include <future>

using velto::foundation::ApplicationImages;
using velto::foundation::SymbolIconSet;

namespace {

TEST(QMRSFSymbolHelper, CategoriesAreTheTwentySixInOrder)
{
    const QStringList categories = QMRSFSymbolHelper::shared().fetchSFSymbolCatsData();
    ASSERT_EQ(categories.size(), 26);
    EXPECT_EQ(categories.first(), "sf_all");
    EXPECT_EQ(categories.at(1), "sf_communication");
    EXPECT_EQ(categories.last(), "sf_math");
    // Putting the names in a set removes duplicates, so a size of 26 proves that they are
    // distinct.
    EXPECT_EQ(QSet<QString>(categories.cbegin(), categories.cend()).size(), 26);
}

TEST(QMRSFSymbolHelper, ListsAreNonEmptySubsetsOfAllInItsOrder)
{
    const QMRSFSymbolHelper &helper = QMRSFSymbolHelper::shared();
    const QMap<QString, QStringList> lists = helper.fetchSFSymbolListData();
    ASSERT_EQ(lists.size(), 26);
    const QStringList all = lists.value("sf_all");
    EXPECT_EQ(all.size(), qsizetype(SymbolIconSet::shared().entries().size()));
    // Maps each symbol to its index in the full list, so order can be compared by number.
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < all.size(); ++i)
        position.insert(all.at(i), i);
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_GE(it.value().size(), 5);
        // Starts below the first index, so a list may begin with the symbol at position 0.
        qsizetype previous = -1;
        for (const QString &name : it.value()) {
            ASSERT_FALSE(name.isEmpty());
            // Must stop here on an unknown name, because QHash::value would return 0 for it and
            // hide the real cause.
            ASSERT_TRUE(position.contains(name)) << name.toStdString();
            // Strictly rising positions prove both the order and the absence of duplicates within
            // a category.
            EXPECT_GT(position.value(name), previous);
            previous = position.value(name);
        }
    }
    EXPECT_TRUE(lists.value("sf_arrows").contains("arrow-left"));
    EXPECT_TRUE(lists.value("sf_weather").contains("cloud"));
    EXPECT_TRUE(lists.value("sf_text_formatting").contains("bold"));
    // An unknown category gives no value at all here, whereas the filtered call in a later test
    // answers it with an empty list.
    EXPECT_EQ(helper.fetchSymboolDataWithFileName("sf_nonexistent"), std::nullopt);
}

TEST(QMRSFSymbolHelper, ListsBuiltOnBackgroundThreadsMatchTheMainThread)
{
    // The icon picker builds its lists off the main thread, possibly twice at once.
    const auto build = [] { return QMRSFSymbolHelper::shared().fetchSFSymbolListData(); };
    // The async policy forces a separate thread; the default policy could delay the work until
    // get() and run it on this thread.
    auto first = std::async(std::launch::async, build);
    auto second = std::async(std::launch::async, build);
    const QMap<QString, QStringList> onMain = build();
    EXPECT_EQ(first.get(), onMain);
    EXPECT_EQ(second.get(), onMain);
}

TEST(QMRSFSymbolHelper, AvailableNamesKeepTheCategoryOrder)
{
    const QMRSFSymbolHelper &helper = QMRSFSymbolHelper::shared();
    const QStringList arrows = helper.fetchSymboolDataWithFileName("sf_arrows").value();
    // Guards the at(2) access below, which needs three entries.
    ASSERT_GE(arrows.size(), 3);
    // The allowed names are given in reverse, third before first, along with one that is not in
    // the category. The result must follow the category's order and leave out the stranger.
    const QStringList allowed = {arrows.at(2), arrows.at(0), QStringLiteral("not-listed")};
    EXPECT_EQ(helper.fetchAvailableSymboolDataWithFileName("sf_arrows", allowed),
              (QStringList{arrows.at(0), arrows.at(2)}));
    EXPECT_TRUE(helper.fetchAvailableSymboolDataWithFileName("sf_unknown", allowed).isEmpty());
}

// Library rows depend on the kind alone; the unlisted kind 7 falls back to the plain folder. For
// external rows a positive folder type decides first: kind 50 with type 3 becomes a folder, while
// with 0 or -1 it stays a text document.
TEST(QMRSFSymbolHelper, RowImageNamesFollowKindAndFolderType)
{
    struct Case
    {
        qint64 iconType;
        qint64 folderType;
        bool isLib;
        const char *expected;
    };
    const Case cases[] = {
        {11, 0, true, "sidebar_site"},          {12, 0, true, "sidebar_folder_lib"},
        {13, 0, true, "sidebar_folder"},        {14, 0, true, "sidebar_trash"},
        {16, 0, true, "sidebar_trash"},         {15, 0, true, "sidebar_all"},
        {18, 0, true, "sidebar_history"},       {19, 0, true, "sidebar_uncategory"},
        {50, 0, true, "sidebar_doc_txt"},       {99, 0, true, "sidebar_tag"},
        {7, 0, true, "sidebar_folder"},         {13, 5, false, "sidebar_folder_cloud"},
        {13, 2, false, "sidebar_folder_link"},  {50, 3, false, "sidebar_folder"},
        {50, 0, false, "sidebar_doc_txt"},      {50, -1, false, "sidebar_doc_txt"},
        {13, 0, false, "sidebar_folder"},
    };
    for (const Case &c : cases) {
        const QString name = c.isLib ? QMRSFSymbolHelper::libraryImageName(c.iconType)
                                     : QMRSFSymbolHelper::externalImageName(c.iconType, c.folderType);
        EXPECT_EQ(name, QLatin1String(c.expected)) << c.iconType << " " << c.folderType;
    }
}

TEST(QMRSFSymbolHelper, RowIconsUseSymbolsForLibraryRowsElseApplicationImages)
{
    const QMRSFSymbolHelper &helper = QMRSFSymbolHelper::shared();
    const qreal ratio = qGuiApp->devicePixelRatio();
    const QColor label = QGuiApplication::palette().color(QPalette::WindowText);
    // Builds the expected symbol with the size, weight, colour and pixel ratio the helper should
    // use; a difference in one of them could make the images unequal.
    const auto symbol = [&](const char *name) {
        return SymbolIconSet::shared().symbolImage(name, QMRSFSymbolHelper::kRowSymbolPointSize, QFont::Light,
                                                   label, ratio);
    };
    // Returns the expected application image at the same size and ratio as the symbols.
    const auto appImage = [&](const char *name) {
        return ApplicationImages::imageNamed(name, QMRSFSymbolHelper::kRowSymbolPointSize, ratio);
    };

    // Sub-category without a chosen symbol: the "folder" symbol, the same in both appearances.
    EXPECT_EQ(helper.createIconByIconType(13, 0, true, {}, false), symbol("folder"));
    EXPECT_EQ(helper.createIconByIconType(13, 0, true, {}, true), symbol("folder"));
    EXPECT_EQ(helper.createIconByIconType(11, 0, true, {}, false), symbol("network"));
    // A chosen symbol that the set contains replaces the default of the row's kind.
    EXPECT_EQ(helper.createIconByIconType(12, 0, true, "rocket", false), symbol("rocket"));
    // No default symbol, or a chosen symbol the set lacks: the application image.
    EXPECT_EQ(helper.createIconByIconType(99, 0, true, {}, false), appImage("sidebar_tag"));
    // Unlike symbols, application images have a separate dark variant, named with a "_dark"
    // suffix.
    EXPECT_EQ(helper.createIconByIconType(99, 0, true, {}, true), appImage("sidebar_tag_dark"));
    EXPECT_EQ(helper.createIconByIconType(12, 0, true, "no.such.symbol", false), appImage("sidebar_folder_lib"));
    // External rows never use symbols.
    EXPECT_EQ(helper.createIconByIconType(13, 5, false, "rocket", true), appImage("sidebar_folder_cloud_dark"));
    // Confirms that the two variants really differ; if they were equal, the check above would also
    // pass with the light image.
    EXPECT_NE(appImage("sidebar_folder_cloud_dark"), appImage("sidebar_folder_cloud"));
}

} // namespace
