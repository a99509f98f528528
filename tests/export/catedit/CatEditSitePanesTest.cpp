/*
 * Tests the category edit panes for ordinary categories, folders and sites, and the popovers that
 * choose between them. The fixture builds a temporary library and theme folders, then replaces the
 * shared UI and output services with hooks that record commands, revealed paths and notifications.
 * A test loads a node into a pane, changes widgets, and triggers a save by closing, choosing an
 * order or clicking a button; it then compares the stored row with the notices posted. The shared
 * services point into the fixture, so TearDown has to reset them before its members are destroyed.
 */
#include "export/site/SiteFixtureSupport.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "export/catedit/CatEditPopovers.h"
#include "export/catedit/QMRCatEditFloderOffViewController.h"
#include "export/catedit/QMRCatEditSiteOffViewController.h"
#include "export/catedit/QMRCatEditSiteOnViewController.h"
#include "export/site/SiteOutputServices.h"
#include "export/siteui/SiteCommands.h"
#include "export/siteui/SiteUiServices.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "platform/ScopedObserver.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

class CatEditSitePanesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.isValid());
        m_general = m_lib.addCategory(QStringLiteral("Notes"), 0, QString(), 2, 12);
        m_folder = m_lib.addCategory(QStringLiteral("Folder"), m_general);
        // Two bundled themes and one user theme should be listed. The dot folder and the stray
        // file below are there to be skipped.
        ASSERT_TRUE(writeTheme(m_lib.tempPath(QStringLiteral("bundled/alpha")), {{"post.html", "x"}}));
        ASSERT_TRUE(writeTheme(m_lib.tempPath(QStringLiteral("bundled/site-medium-like")), {{"post.html", "x"}}));
        ASSERT_TRUE(writeTheme(m_lib.tempPath(QStringLiteral("user/mine")), {{"post.html", "x"}}));
        ASSERT_TRUE(writeTheme(m_lib.tempPath(QStringLiteral("user/.hidden")), {{"post.html", "x"}}));
        // Opening for writing is what creates the file; it stays empty.
        QFile stray(m_lib.tempPath(QStringLiteral("user/file.txt")));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        auto &ui = SiteUiServices::shared();
        // Starts from default services, so no hook set by an earlier test remains. The hooks
        // assigned next capture this fixture.
        ui = SiteUiServices();
        ui.bundledThemesFolder = [this] { return m_lib.tempPath(QStringLiteral("bundled")); };
        ui.userThemesFolder = [this] { return m_lib.tempPath(QStringLiteral("user")); };
        ui.revealInFileManager = [this](const QString &path) { m_revealed << path; return true; };
        ui.runSiteCommand = [this](QMRLibraryWindowController *, const QString &command, const QMRCatTreeItem::Ptr &) {
            m_commands << command;
        };
        ui.openExtensionPreferences = [this](const QMRCatTreeItem::Ptr &node) { m_commands << QString::number(node->uuid); };
        m_output.emplace(m_prfs, [this] { return QUrl::fromLocalFile(m_lib.outputRoot() + QLatin1Char('/')); });
        // The shared service is a raw pointer to a member of this fixture, so it is valid only
        // until TearDown clears it.
        SiteOutputServices::setShared(&*m_output);
        // One observer per notification. The name is captured by value because the callback
        // outlives the loop variable, and m_posts then shows which notices came and in what order.
        for (const QString &name : {kQMRLibraryCategoryItemDidChangedNotification, kQMRCatSortDidChangedNotification})
            m_observers.emplace_back(m_center, m_center.addObserver(name, nullptr, [this, name](const auto &) {
                m_posts << name;
            }));
    }
    void TearDown() override
    {
        SiteOutputServices::setShared(nullptr);
        SiteUiServices::shared() = SiteUiServices();
    }
    // Builds a tree node for an existing row, taking the name from the database but the type from
    // the caller. The node has no parent; a test that needs one sets it.
    QMRCatTreeItem::Ptr node(qint64 uuid, qint64 catType)
    {
        auto item = std::make_shared<QMRCatTreeItem>();
        item->uuid = uuid;
        item->catType = catType;
        item->name = m_lib.manager().itemDBCatWithUUID(uuid)->name;
        return item;
    }
    QMRCatEditBaseViewController::DbProvider provider()
    {
        auto shared = m_lib.sharedManager();
        return [shared] { return shared; };
    }
    QMRDBCat stored(qint64 uuid) { return *m_lib.manager().itemDBCatWithUUID(uuid); }
    // Imitates a user's choice. QComboBox does not emit activated when the index is set from code,
    // so the signal is sent by hand after the index has changed.
    static void choose(QComboBox *popUp, int index)
    {
        popUp->setCurrentIndex(index);
        Q_EMIT popUp->activated(index);
    }

    SiteFixtureLibrary m_lib;
    platform::NotificationCenter m_center;
    std::unique_ptr<platform::UserDefaults> m_store = platform::UserDefaults::createTemporary();
    // Members are initialised in declaration order, and this one is built from m_store and
    // m_center, so both must stand above it.
    MyPreferences m_prfs{*m_store, QStringLiteral("4.0.0"), m_center};
    std::optional<SiteOutputServices> m_output;
    // Declared after m_center, so the observers are destroyed before the centre.
    std::vector<platform::ScopedObserver> m_observers;
    QStringList m_posts, m_commands, m_revealed;
    qint64 m_general = 0, m_folder = 0;
};

TEST_F(CatEditSitePanesTest, OrdinaryPaneAndFolderPaneSaveRules)
{
    QMRCatEditSiteOffViewController pane(provider(), m_center);
    const auto item = node(m_general, QMRBaseTreeItem::CatTypeGeneral);
    pane.setCatData(item);
    EXPECT_EQ(pane.tbName()->text(), QStringLiteral("Notes"));
    EXPECT_EQ(pane.puOrderType()->count(), 7);
    // An untouched pane reports false and posts nothing; the same call returns true once the name
    // differs.
    EXPECT_FALSE(pane.viewWillClose());
    EXPECT_TRUE(m_posts.isEmpty());

    pane.tbName()->setText(QStringLiteral("Renamed"));
    EXPECT_TRUE(pane.viewWillClose());
    EXPECT_EQ(m_posts, QStringList{kQMRLibraryCategoryItemDidChangedNotification});
    EXPECT_EQ(item->name, QStringLiteral("Renamed"));

    m_posts.clear();
    // The order items carry their sort type as data, so the entry is found by value and not by
    // position. Choosing it saves at once, without closing the pane.
    choose(pane.puOrderType(), pane.puOrderType()->findData(qint64(3)));
    EXPECT_EQ(stored(m_general).sortType, 3u);
    // An ordinary category sends both notices for a new order, the category notice first. The site
    // pane below sends only the sort notice.
    EXPECT_EQ(m_posts, (QStringList{kQMRLibraryCategoryItemDidChangedNotification, kQMRCatSortDidChangedNotification}));

    QMRCatEditFloderOffViewController folder(provider(), m_center);
    folder.setCatData(node(m_folder, QMRBaseTreeItem::CatTypeSub));
    m_posts.clear();
    EXPECT_FALSE(folder.viewWillClose());
    folder.tbName()->clear();
    EXPECT_TRUE(folder.viewWillClose()) << "an empty name is stored as typed";
    EXPECT_EQ(stored(m_folder).name, QString());
    EXPECT_EQ(m_posts, QStringList{kQMRLibraryCategoryItemDidChangedNotification});
}

TEST_F(CatEditSitePanesTest, SitePaneSaveRules)
{
    QMRCatEditSiteOnViewController pane(provider(), m_center);
    const auto item = node(SiteFixtureLibrary::kSiteUUID, QMRBaseTreeItem::CatTypeSite);
    // The row is edited before setCatData, because the pane fills its widgets from the stored
    // values at that point.
    m_lib.editSite([](QMRDBCat &cat) {
        cat.siteListTextNum = 120;
        cat.sitePageSize = 5;
        cat.isEnableLaTeX = true;
    });
    pane.setCatData(item);
    // Themes: bundled, a separator, the user's; hidden folders and files left out.
    QStringList themes;
    for (int i = 0; i < pane.puSkinList()->count(); ++i)
        themes << pane.puSkinList()->itemText(i);
    EXPECT_EQ(themes, (QStringList{"alpha", "site-medium-like", "", "mine"}));
    // With LaTeX enabled in the stored site, the MathJax box is shown ticked and cannot be
    // changed.
    EXPECT_TRUE(pane.checkboxIsEnableMathJax()->isChecked());
    EXPECT_FALSE(pane.checkboxIsEnableMathJax()->isEnabled());

    // An empty theme and format are stored as the first items.
    EXPECT_TRUE(pane.viewWillClose());
    EXPECT_EQ(stored(SiteFixtureLibrary::kSiteUUID).siteSkinName, QStringLiteral("alpha"));
    EXPECT_EQ(stored(SiteFixtureLibrary::kSiteUUID).siteDateFormat,
              QMRCatEditBaseViewController::dateFormatArray().first().second);
    // The save returned true, yet no notice went out: the return value tells that something was
    // stored, not that the sidebar was informed.
    EXPECT_TRUE(m_posts.isEmpty());
    // The first call stored the default theme and format, so the second finds no difference.
    EXPECT_FALSE(pane.viewWillClose()) << "nothing changed";

    // Description only: saved, no category notice.
    pane.tbSiteDes()->setText(QStringLiteral("About"));
    EXPECT_TRUE(pane.viewWillClose());
    EXPECT_EQ(stored(SiteFixtureLibrary::kSiteUUID).siteDes, QStringLiteral("About"));
    EXPECT_TRUE(m_posts.isEmpty());

    // Cleared excerpt length keeps the stored one; a cleared or bad page size stores 0.
    pane.tbSiteListTextNum()->clear();
    // "ten" is not a number, so 0 replaces the stored 5, while the emptied excerpt field above
    // leaves 120 in place.
    pane.tbSitePageSize()->setText(QStringLiteral("ten"));
    pane.viewWillClose();
    EXPECT_EQ(stored(SiteFixtureLibrary::kSiteUUID).siteListTextNum, 120);
    EXPECT_EQ(stored(SiteFixtureLibrary::kSiteUUID).sitePageSize, 0);

    // Order only: saved, the sort notice alone.
    choose(pane.puOrderType(), pane.puOrderType()->findData(qint64(5)));
    EXPECT_EQ(stored(SiteFixtureLibrary::kSiteUUID).sortType, 5u);
    // m_posts has been empty up to here, so this also proves that the earlier description and
    // number edits sent no notice.
    EXPECT_EQ(m_posts, QStringList{kQMRCatSortDidChangedNotification});
    pane.tbName()->setText(QStringLiteral("Journal"));
    pane.viewWillClose();
    // Only the last entry is compared, since the sort notice from the order change is still in the
    // list.
    EXPECT_EQ(m_posts.last(), kQMRLibraryCategoryItemDidChangedNotification);

    // Build saves first, then asks the sidebar; the advanced settings open on this site.
    pane.tbSiteName()->setText(QStringLiteral("My site"));
    // The site name was typed but not saved yet. The click has to store it before the build
    // command goes out, or the build would run with the old name.
    QTest::mouseClick(pane.btnBuildSite(), Qt::LeftButton);
    EXPECT_EQ(stored(SiteFixtureLibrary::kSiteUUID).siteName, QStringLiteral("My site"));
    EXPECT_EQ(m_commands, QStringList{QStringLiteral("Build Site")});
}

TEST_F(CatEditSitePanesTest, BuildButtonsFollowAnyBuild)
{
    QMRCatEditSiteOnViewController pane(provider(), m_center);
    pane.setCatData(node(SiteFixtureLibrary::kSiteUUID, QMRBaseTreeItem::CatTypeSite));
    EXPECT_TRUE(pane.btnBuildSite()->isEnabled());
    // The notice carries no site id, so the pane must disable its buttons for a build of any site,
    // not just its own.
    m_center.post(kQMRTreeViewControllerBuildSiteWillStartNotification, nullptr, {});
    EXPECT_FALSE(pane.btnBuildSite()->isEnabled());
    EXPECT_FALSE(pane.btnPreviewSite()->isEnabled());
    m_center.post(kQMRTreeViewControllerBuildSiteEndNotification, nullptr, {});
    EXPECT_TRUE(pane.btnClearAndRebuildSite()->isEnabled());
    // Setting the flag posts nothing through the test, so setupData is called to make the pane
    // read the state again. This covers a pane opened while a build is already running.
    m_output->setSiteIsBuilding(true, SiteFixtureLibrary::kSiteUUID);
    pane.setupData();
    EXPECT_FALSE(pane.btnBuildSite()->isEnabled());
    m_output->setSiteIsBuilding(false, SiteFixtureLibrary::kSiteUUID);
}

TEST_F(CatEditSitePanesTest, ThemeCopiesAreNumbered)
{
    QMRCatEditSiteOnViewController pane(provider(), m_center);
    pane.setCatData(node(SiteFixtureLibrary::kSiteUUID, QMRBaseTreeItem::CatTypeSite));
    // The copy is taken from the theme selected in the list, so "alpha" is selected first.
    pane.puSkinList()->setCurrentIndex(pane.puSkinList()->findText(QStringLiteral("alpha")));
    const QString user = m_lib.tempPath(QStringLiteral("user"));
    EXPECT_EQ(pane.cpCurrentThemeToNewAction(), QDir(user).filePath(QStringLiteral("alpha copy")));
    // "alpha copy" now exists, so the second copy gets the number 1 directly after the word,
    // without a space.
    EXPECT_EQ(pane.cpCurrentThemeToNewAction(), QDir(user).filePath(QStringLiteral("alpha copy1")));
    // The theme's files must be copied too, not only its folder.
    EXPECT_TRUE(QFileInfo::exists(QDir(user).filePath(QStringLiteral("alpha copy1/post.html"))));
    // Each copy is shown in the file manager once, which gives two recorded paths.
    EXPECT_EQ(m_revealed.size(), 2);
    pane.reloadSkinList();
    // Reloading adds the new copies to the list but must keep the selected theme, even if its
    // index moves.
    EXPECT_EQ(pane.puSkinList()->currentText(), QStringLiteral("alpha"));
    EXPECT_GE(pane.puSkinList()->findText(QStringLiteral("alpha copy1")), 0);
}

TEST_F(CatEditSitePanesTest, ANameTypedInThePopoversTheAppMakesReachesTheLibrary)
{
    // The application makes the popovers without a database of their own and registers no
    // window-services database either: they use the library controller's, as the window does.
    ASSERT_FALSE(LibraryWindowServices::shared().dbManager);
    QMRLibraryHelper &helper = QMRLibraryHelper::shared();
    // Opens the fixture's library folder through the shared helper, which is where popovers made
    // without a provider find their database.
    helper.setMainLibraryURL(QUrl::fromLocalFile(m_lib.libraryFolder()));
    {
        // The inner scope destroys the popovers and the anchor before the library is closed below.
        CatEditPopovers popovers;
        QWidget anchor;
        anchor.show();
        popovers.showWithNode(nullptr, node(m_general, QMRBaseTreeItem::CatTypeGeneral), &anchor, QRect(0, 0, 10, 10));
        auto *pane = qobject_cast<QMRCatEditSiteOffViewController *>(popovers.currentPane());
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->tbName()->text(), QStringLiteral("Notes"));
        pane->tbName()->setText(QStringLiteral("Projects"));
        QTest::keyClick(pane->tbName(), Qt::Key_Return);
        EXPECT_FALSE(pane->isVisible());
        const auto manager = helper.mainLibraryDBManager();
        ASSERT_TRUE(manager);
        // Refreshing the caches makes the name come from the database, so a value changed only in
        // memory would not pass.
        manager->refetchAllCacheData();
        EXPECT_EQ(manager->itemDBCatWithUUID(m_general)->name, QStringLiteral("Projects"));
    }
    // The helper is shared by the whole process, so the temporary library is detached before its
    // folder goes away.
    helper.setMainLibraryURL(QUrl());
}

TEST_F(CatEditSitePanesTest, ModeSwitchKeepsTheTypedNameAndSwapsThePane)
{
    CatEditPopovers popovers(provider(), m_center);
    const auto item = node(m_general, QMRBaseTreeItem::CatTypeGeneral);
    QWidget anchor;
    anchor.show();
    popovers.showWithNode(nullptr, item, &anchor, QRect(0, 0, 10, 10));
    auto *off = qobject_cast<QMRCatEditSiteOffViewController *>(popovers.currentPane());
    ASSERT_TRUE(off);
    // Typed but not saved: the switch below has to store this name itself, or the new pane would
    // show "Notes".
    off->tbName()->setText(QStringLiteral("Typed"));
    QTest::mouseClick(off->tranSetToSiteBtn(), Qt::LeftButton);
    EXPECT_EQ(stored(m_general).catType, QMRDBCat::CatTypeSite);
    EXPECT_EQ(stored(m_general).name, QStringLiteral("Typed"));
    EXPECT_EQ(item->catType, QMRBaseTreeItem::CatTypeSite);
    // The current pane is fetched again because the switch replaced it; the cast gives null if the
    // ordinary pane were still current.
    auto *on = qobject_cast<QMRCatEditSiteOnViewController *>(popovers.currentPane());
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->isVisible());
    EXPECT_FALSE(off->isVisible());
    EXPECT_EQ(on->tbName()->text(), QStringLiteral("Typed"));

    on->tbName()->setText(QStringLiteral("Typed again"));
    // A site-only field. It must be saved on leaving site mode and stay in the row although the
    // category is ordinary afterwards.
    on->tbSiteURL()->setText(QStringLiteral("https://example.com"));
    QTest::mouseClick(on->tranSetToLibBtn(), Qt::LeftButton);
    EXPECT_EQ(stored(m_general).catType, QMRDBCat::CatTypeGeneral);
    EXPECT_EQ(stored(m_general).name, QStringLiteral("Typed again"));
    EXPECT_EQ(stored(m_general).siteURL, QStringLiteral("https://example.com"));
    // Switching back returns the same pane object as before, so it has to reload its fields: it
    // last held "Typed" and must now show "Typed again".
    EXPECT_EQ(popovers.currentPane(), off);
    EXPECT_EQ(off->tbName()->text(), QStringLiteral("Typed again"));
    // The anchor is destroyed before the popovers, so the pane is hidden while its anchor still
    // exists.
    off->hide();

    // Sub-categories outside a site get the name-only pane.
    auto sub = node(m_folder, QMRBaseTreeItem::CatTypeSub);
    // The parent is set by hand because node() leaves it empty. It was switched back to an
    // ordinary category above, so the sub-category counts as outside a site.
    sub->parent = item;
    EXPECT_TRUE(qobject_cast<QMRCatEditFloderOffViewController *>(popovers.paneForNode(sub)));
}

} // namespace
} // namespace velto::test
