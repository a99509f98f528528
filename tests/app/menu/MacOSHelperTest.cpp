// The desktop platform helper: theme colours, ready-made menu items and the search menu.

#include "app/menu/QMRmacOSHelper.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Checks the helper's theme colours, ready-made menu items and search menu, with this fixture
// standing in for the application around it. The helper gets its colours through a callback that
// looks names up in "themes" and logs each request in "reads", so a test can fill the map, change
// a preference and see which theme was asked for. Preferences sit on a temporary store but use the
// process-wide notification centre, which is how a changed setting reaches the helper. The menu
// builders are static or need no theme, so their tests leave the map empty.
struct HelperFixture
{
    HelperFixture()
    {
        prfs = std::make_unique<MyPreferences>(*store, QStringLiteral("4.0.0"), center);
        prfs->setEditorV4ThemeName(QStringLiteral("Light"));
        prfs->setEditorV4DarkThemeName(QStringLiteral("Dark"));
        // The name is logged before the lookup, so a request for a missing theme is visible in
        // "reads" too. The empty optional stands for a theme that cannot be read.
        helper = std::make_unique<QMRmacOSHelper>(*prfs, [this](const QString &name) -> std::optional<QMRmacOSHelper::ThemeColors> {
            reads << name;
            if (!themes.contains(name))
                return std::nullopt;
            return themes.value(name);
        });
    }

    // Every colour is the base plus a fixed offset, so a failed comparison shows which field was
    // mixed up: with base 0x101010 the text is 0x101011, the heading 0x101012 and the tab
    // background 0x101013.
    static QMRmacOSHelper::ThemeColors colors(QRgb base, bool withH1 = true)
    {
        QMRmacOSHelper::ThemeColors c;
        c.hasH1Style = withH1;
        c.bgColor = QColor::fromRgb(base);
        c.color = QColor::fromRgb(base + 1);
        c.h1Color = QColor::fromRgb(base + 2);
        c.macOSAppTabBgColor = QColor::fromRgb(base + 3);
        c.macOSApp2ColBgColor = QColor::fromRgb(base + 4);
        c.macOSAppOutlineViewBgColor = QColor::fromRgb(base + 5);
        return c; // no tab border colour: the named colour answers
    }

    // The declaration order from here on matters: the preferences refer to the store and the
    // centre, and the helper refers to the preferences and, through its callback, to "themes" and
    // "reads". Members are destroyed in reverse, so the helper goes first.
    velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter();
    std::unique_ptr<velto::platform::UserDefaults> store = velto::platform::UserDefaults::createTemporary();
    std::unique_ptr<MyPreferences> prfs;
    QMap<QString, QMRmacOSHelper::ThemeColors> themes;
    QStringList reads;
    std::unique_ptr<QMRmacOSHelper> helper;
};

TEST(MacOSHelperTest, ColoursComeFromTheThemeInForceAndStayWithoutAHeadingStyle)
{
    HelperFixture f;
    // Before set-up: named colours, no editor colours.
    EXPECT_EQ(f.helper->macOSAppTabBgColor(), f.helper->namedColor("theme-macOSAppTabBgColor"));
    EXPECT_TRUE(f.helper->macOSAppTabBgColor().isValid());
    EXPECT_FALSE(f.helper->editorBGColor().isValid());

    f.themes.insert("Light", HelperFixture::colors(0x101010));
    f.themes.insert("Dark", HelperFixture::colors(0x202020, false));
    f.helper->setupInitData();
    EXPECT_EQ(f.helper->editorBGColor(), QColor::fromRgb(0x101010));
    EXPECT_EQ(f.helper->editorH1Color(), QColor::fromRgb(0x101012));
    EXPECT_EQ(f.helper->macOSAppTabBgColor(), QColor::fromRgb(0x101013));
    EXPECT_EQ(f.helper->macOSAppOutlineViewBgColor(), QColor::fromRgb(0x101015));
    EXPECT_EQ(f.helper->macOSAppTabBorderColor(), f.helper->namedColor("theme-macOSAppTabBorderColor"));

    // The dark theme has no level-1 heading style: the light theme's colours stay.
    f.prfs->setIsDarkThemes(true); // the settings notification reaches the helper
    // The read is attempted even though its result is then dropped, so the last logged name is the
    // dark theme while the colours are still the light ones.
    EXPECT_EQ(f.reads.last(), "Dark");
    EXPECT_EQ(f.helper->editorBGColor(), QColor::fromRgb(0x101010));
    // An unreadable theme changes nothing either.
    f.prfs->setEditorV4DarkThemeName(QStringLiteral("Gone"));
    EXPECT_EQ(f.reads.last(), "Gone");
    EXPECT_EQ(f.helper->editorTextColor(), QColor::fromRgb(0x101011));
    // A saved edit of the theme reads it again.
    f.themes.insert("Gone", HelperFixture::colors(0x303030));
    f.center.post(QStringLiteral("kQMREditingThemeDidSaveNotification"));
    EXPECT_EQ(f.helper->editorBGColor(), QColor::fromRgb(0x303030));
}

TEST(MacOSHelperTest, OneNotificationReadsTheThemeOncePerChangedValue)
{
    HelperFixture f;
    f.helper->setupInitData();
    // Set-up reads themes itself, so the later checks count from here and not from zero.
    const int before = f.helper->styleReadCount();
    f.helper->preferencesDidChangeNotification(QStringLiteral("isDarkThemes"));
    EXPECT_EQ(f.helper->styleReadCount(), before);
    // Three values changed behind the helper's back (as within one burst of changes).
    {
        // The second preferences object writes to the same store but posts to a private centre, so
        // the helper is not told of the three changes.
        velto::platform::NotificationCenter quiet;
        MyPreferences other(*f.store, QStringLiteral("4.0.0"), quiet);
        other.setIsDarkThemes(true);
        other.setEditorV4ThemeName(QStringLiteral("L2"));
        other.setEditorV4DarkThemeName(QStringLiteral("D2"));
    }
    // Only one key is named, yet three reads follow: the helper finds what changed by comparing
    // values, not by trusting the key.
    f.helper->preferencesDidChangeNotification(QStringLiteral("editorV4ThemeName"));
    EXPECT_EQ(f.helper->styleReadCount(), before + 3);
}

TEST(MacOSHelperTest, MenuItemsForPdfSizesAndFontSets)
{
    HelperFixture f;
    QObject owner;
    const QList<QAction *> sizes = QMRmacOSHelper::exportPDFFontSizeMenuItems(&owner);
    // One item for each size from 6 to 25, both included: 25 - 6 + 1 = 20.
    ASSERT_EQ(sizes.size(), 20);
    EXPECT_EQ(sizes.first()->property("tag").toInt(), 6);
    EXPECT_EQ(sizes.last()->property("tag").toInt(), 25);
    EXPECT_EQ(sizes.last()->text().trimmed(), "25");
    EXPECT_TRUE(sizes.last()->text().startsWith(' ')); // indented one level

    const QList<QAction *> builtIn = f.helper->editorDefaultMutilFontsMenuItems(&owner);
    ASSERT_EQ(builtIn.size(), f.helper->editorMutilFonts().size());
    for (int i = 0; i < builtIn.size(); ++i) {
        const QVariantMap set = f.helper->editorMutilFonts().at(i).toMap();
        EXPECT_EQ(builtIn.at(i)->data(), set.value("key"));
        // Qt takes a single "&" in an action's text as a mnemonic mark, so the expected title
        // doubles it. Both sides are trimmed because the items are indented with spaces.
        EXPECT_EQ(builtIn.at(i)->text().trimmed(),
                  QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(set).replace('&', "&&").trimmed());
    }
    EXPECT_EQ(f.helper->editorUserMutilFontsMenuItems(&owner).size(), f.helper->userMutilFonts().size());
    QAction *separator = QMRmacOSHelper::separatorMenuItemWithIndentationLevel(2, &owner);
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_EQ(QMRmacOSHelper::secureCodingClassAppStateData().size(), 8);
}

TEST(MacOSHelperTest, SearchMenuTemplateAndItsFiller)
{
    QWidget owner;
    QMenu *templ = QMRmacOSHelper::buildSearchMenuTemplate(&owner);
    // Separators are noted as -1, so one list checks both the order of the tags and the place of
    // the separator.
    QList<int> tags;
    for (QAction *item : templ->actions())
        tags << (item->isSeparator() ? -1 : item->data().toInt());
    EXPECT_EQ(tags, QList<int>({1000, 1001, -1, 1002, 1003}));
    EXPECT_TRUE(templ->title().isEmpty());

    QString picked;
    int cleared = 0;
    QMRmacOSHelper::fillSearchMenu(templ, {"alpha", "a&b"}, [&picked](const QString &text) { picked = text; },
                                   [&cleared] { ++cleared; });
    QStringList visible;
    for (QAction *item : templ->actions()) {
        if (item->isVisible())
            visible << (item->isSeparator() ? QStringLiteral("-") : item->text().trimmed());
    }
    EXPECT_EQ(visible, QStringList({"Recent Searches", "alpha", "a&&b", "-", "Clear Recent Searches"}));
    // The index counts hidden actions as well, so this also shows that nothing hidden sits before
    // the recent entries. The callback gets the text as it was passed in, "a&b", not the escaped
    // title.
    templ->actions().at(2)->trigger();
    EXPECT_EQ(picked, "a&b");
    templ->actions().at(4)->trigger();
    EXPECT_EQ(cleared, 1);

    QMenu *empty = QMRmacOSHelper::buildSearchMenuTemplate(&owner);
    // With no recent searches both callbacks may be empty, and only the hint stays visible.
    QMRmacOSHelper::fillSearchMenu(empty, {}, {}, {});
    visible.clear();
    for (QAction *item : empty->actions()) {
        if (item->isVisible())
            visible << item->text();
    }
    EXPECT_EQ(visible, QStringList({"Enter Key to Add Recent Search"}));
}

} // namespace
