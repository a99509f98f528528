/*
 * Tests two things: the popover that edits a sub-category inside a site, and the service that
 * finds and opens the site output folder. The popover tests run against a fixture library with a
 * category "Sub" beside a sibling, a nested category and a document, whose names serve as clashes.
 * Edits travel from the line edits through viewWillClose into the database, the tree node and a
 * notification, and the tests check each of those ends. The service test needs no library and
 * works on a temporary folder and preferences.
 */
#include "export/site/SiteFixtureSupport.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "export/catedit/QMRCatEditFloderOnViewController.h"
#include "export/site/SiteOutputServices.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/ScopedObserver.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

class CatEditFloderOnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.isValid());
        m_news = m_lib.addCategory(QStringLiteral("News"), SiteFixtureLibrary::kSiteUUID, QStringLiteral("news"));
        m_sub = m_lib.addCategory(QStringLiteral("Sub"), SiteFixtureLibrary::kSiteUUID, QStringLiteral("sub"));
        // The underscore is deliberate: as an SQL LIKE wildcard, "a_c" would also match "abc",
        // which the table of typed names expects to be free.
        m_lib.addCategory(QStringLiteral("Under"), m_news, QStringLiteral("a_c"));
        SiteFixtureLibrary::Document page;
        page.text = QStringLiteral("# Page\n");
        page.docName = QStringLiteral("doc-page");
        page.cats = {m_news};
        m_lib.addDocument(page);
        // The rows were added after the library was opened, so the manager's caches are refreshed
        // before a popover reads them.
        m_lib.manager().refetchAllCacheData();
        // The node carries the same name as the stored row, so an untouched popover has nothing to
        // save.
        m_node = std::make_shared<QMRCatTreeItem>();
        m_node->uuid = m_sub;
        m_node->name = QStringLiteral("Sub");
        m_node->catType = QMRBaseTreeItem::CatTypeSub;
        // Keeps the userInfo of each category notice, so a test can check both how many were sent
        // and which category they name.
        m_observer.emplace(m_center, m_center.addObserver(kQMRLibraryCategoryItemDidChangedNotification, nullptr,
                                                          [this](const auto &n) { m_posts.append(n.userInfo); }));
    }
    std::unique_ptr<QMRCatEditFloderOnViewController> popover()
    {
        // The lambda holds its own shared pointer, so the manager stays alive as long as the
        // popover can ask for it.
        auto shared = m_lib.sharedManager();
        auto edit = std::make_unique<QMRCatEditFloderOnViewController>([shared] { return shared; }, m_center);
        edit->setCatData(m_node);
        return edit;
    }
    // Looks the row up afresh on each call and returns a copy. The result is dereferenced
    // unchecked, so the category must exist.
    QMRDBCat stored() { return *m_lib.manager().itemDBCatWithUUID(m_sub); }

    SiteFixtureLibrary m_lib;
    platform::NotificationCenter m_center;
    // Declared after m_center so that it is destroyed before the centre it is registered with.
    std::optional<platform::ScopedObserver> m_observer;
    QList<QVariantMap> m_posts;
    qint64 m_news = 0, m_sub = 0;
    QMRCatTreeItem::Ptr m_node;
};

TEST_F(CatEditFloderOnTest, TakenFileNamesAreShownAfterEveryKeystroke)
{
    auto edit = popover();
    EXPECT_EQ(edit->tbName()->text(), QStringLiteral("Sub"));
    EXPECT_EQ(edit->tbDocName()->text(), QStringLiteral("sub"));
    EXPECT_TRUE(edit->lbMsg()->text().isEmpty()) << "its own name is not taken";
    const struct {
        const char *typed;
        bool taken;
    } rows[] = {
        {"news", true},     // another category's file name
        {"NEWS", true},     // in any letter case
        {"News", true},     // another category's name
        {"doc-page", true}, // a document's file name
        {"a_c", true},
        {"abc", false},     // "_" matches only itself
        {"a%", false},      // "%" matches only itself
        {"fresh", false},
    };
    for (const auto &row : rows) {
        edit->tbDocName()->clear();
        // Keys are sent one by one, so the check also runs on each prefix; only the message after
        // the last key is compared.
        QTest::keyClicks(edit->tbDocName(), QString::fromUtf8(row.typed));
        EXPECT_EQ(edit->lbMsg()->text(),
                  row.taken ? QStringLiteral("This HTML file name is existed!") : QString())
            << row.typed;
    }
    // After each keystroke: "new" is free, the "s" that follows makes it taken.
    edit->tbDocName()->clear();
    QTest::keyClicks(edit->tbDocName(), QStringLiteral("new"));
    EXPECT_TRUE(edit->lbMsg()->text().isEmpty());
    QTest::keyClick(edit->tbDocName(), Qt::Key_S);
    EXPECT_FALSE(edit->lbMsg()->text().isEmpty());
    edit->tbDocName()->clear();
    EXPECT_TRUE(edit->lbMsg()->text().isEmpty()) << "emptying clears the message";

    // The check only informs: a taken name is saved.
    QTest::keyClicks(edit->tbDocName(), QStringLiteral("news"));
    // Returns true because the file name changed from "sub" to "news", although "news" belongs to
    // another category.
    EXPECT_TRUE(edit->viewWillClose());
    EXPECT_EQ(stored().docName, QStringLiteral("news"));
}

TEST_F(CatEditFloderOnTest, ReturnClosesAndSavesUnchangedSavesNothing)
{
    auto edit = popover();
    EXPECT_FALSE(edit->viewWillClose());
    EXPECT_TRUE(m_posts.isEmpty()) << "unchanged: nothing posted";

    QWidget anchor;
    anchor.resize(200, 100);
    anchor.show();
    edit->showBelow(&anchor, QRect(0, 0, 100, 20));
    ASSERT_TRUE(edit->isVisible());
    // Selecting the old text makes the typed name replace "Sub" instead of being added to it.
    edit->tbName()->selectAll();
    QTest::keyClicks(edit->tbName(), QStringLiteral("Renamed"));
    // Return alone must close the popover and save; the test does not call viewWillClose here.
    QTest::keyClick(edit->tbName(), Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(stored().name, QStringLiteral("Renamed"));
    EXPECT_EQ(stored().docName, QStringLiteral("sub"));
    EXPECT_EQ(m_node->name, QStringLiteral("Renamed"));
    ASSERT_EQ(m_posts.size(), 1);
    EXPECT_EQ(m_posts.first(), (QVariantMap{{QStringLiteral("uuid"), QVariant::fromValue<qint64>(m_sub)}}));
}

TEST(SiteOutputServicesTest, RootFallsBackToTheDefaultFolderAndFlags)
{
    QTemporaryDir root;
    auto store = platform::UserDefaults::createTemporary();
    platform::NotificationCenter center;
    MyPreferences prfs{*store, QStringLiteral("4.0.0"), center};
    const QString fallback = root.filePath(QStringLiteral("themes/Site"));
    QList<QUrl> opened;
    // The opener records the URL and returns true, so a false result below comes from the service
    // itself.
    SiteOutputServices services(prfs, [&] { return QUrl::fromLocalFile(fallback); },
                                [&](const QUrl &url) {
                                    opened.append(url);
                                    return true;
                                });

    // The fallback path has no trailing slash but the returned URL does, which marks it as a
    // folder.
    EXPECT_EQ(services.libraryModeBuildSiteURL(), QUrl::fromLocalFile(fallback + "/"));
    EXPECT_TRUE(QFileInfo(fallback).isDir()) << "the default folder is made";

    const QString chosen = root.filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    prfs.setBookmarkForMainLibraryBuildSiteURL(QMRLibraryHelper::bookmarkDataWithURL(QUrl::fromLocalFile(chosen)));
    EXPECT_EQ(services.libraryModeBuildSiteURL(), QUrl::fromLocalFile(chosen + "/"));
    // The bookmark stays in the preferences while its target is gone, so the next lookup must
    // notice this and return the default again.
    QDir(chosen).removeRecursively();
    EXPECT_EQ(services.libraryModeBuildSiteURL(), QUrl::fromLocalFile(fallback + "/")) << "stale: the default";

    QDir().mkpath(fallback + "/Blog");
    EXPECT_TRUE(services.openSiteOutputURLInFinderWithURL(QUrl::fromLocalFile(fallback + "/Blog/")));
    // This folder exists but lies above the output folder. The call fails without reaching the
    // opener, so opened still holds one URL.
    EXPECT_FALSE(services.openSiteOutputURLInFinderWithURL(QUrl::fromLocalFile(root.path())));
    EXPECT_EQ(opened.size(), 1);

    EXPECT_FALSE(services.siteIsBuilding(5000)) << "never built";
    EXPECT_FALSE(services.siteIsBuilding(std::nullopt));
    services.setSiteIsBuilding(true, 5000);
    // A build without a site id must not disturb the flag kept for site 5000.
    services.setSiteIsBuilding(true, std::nullopt);
    EXPECT_TRUE(services.siteIsBuilding(5000));
    services.setSiteIsBuilding(false, 5000);
    EXPECT_FALSE(services.siteIsBuilding(5000));
}

} // namespace
} // namespace velto::test
