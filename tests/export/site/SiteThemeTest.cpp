/*
 * Checks how SiteTheme turns a theme folder into template strings: joining the parts, expanding
 * includes, choosing override bodies, reading switches and finding the folder by name. Each test
 * gets its own copy of the fixture themes, loads one through the theme helper and compares exact
 * text, so even the spaces around empty parts count. Messages from the theme collect in the
 * fixture's error list.
 */
#include "export/site/SiteTheme.h"
#include "export/site/SiteTestSupport.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The fixture themes copied into a temporary folder, with a secret file beside the themes and a
// link from inside a theme to it, so that a read leading out of a theme would find real text.
class SiteThemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-copied theme.
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.filePath(QStringLiteral("site-themes"));
        ASSERT_TRUE(velto::test::copyFolder(velto::test::fixturePath(QStringLiteral("site-themes")), root));
        user = root + QStringLiteral("/user");
        bundled = root + QStringLiteral("/bundled");
        ASSERT_TRUE(velto::test::writeTextFile(root + QStringLiteral("/secret.txt"), "SECRET"));
        ASSERT_TRUE(velto::test::writeTextFile(root + QStringLiteral("/x.html"), "SECRET-X"));
        // The link's own path lies inside the theme and only its target lies outside, so comparing
        // path text is not enough to refuse it: the link has to be resolved.
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/secret.txt"),
                                bundled + QStringLiteral("/full/parts/outlink.txt")));
    }

    // Files that a test adds or replaces must be written before this call, as the size tests do.
    // The callback captures the fixture, not result, so returning the theme by value is fine as
    // long as the theme does not outlive the test.
    SiteTheme theme(const QString &name)
    {
        SiteTheme result(bundled + QLatin1Char('/') + name, [this](const QString &message) { errors.append(message); });
        result.setupDefaultTemplateString();
        result.setupSiteConfigVars();
        return result;
    }

    QTemporaryDir m_dir;
    QString root, user, bundled;
    QStringList errors;
};

TEST_F(SiteThemeTest, OnlyPostTemplateJoinsEmptyPartsWithSpaces)
{
    const SiteTheme onlyPost = theme(QStringLiteral("only-post"));
    // Four parts are joined by three spaces, whether or not a part is empty: one space stands
    // before BODY and two after it. The page template below has only three parts, hence its two
    // spaces.
    EXPECT_EQ(onlyPost.postTemplateString(), QStringLiteral(" BODY  "));
    EXPECT_EQ(onlyPost.postTemplateString({QStringLiteral("news")}), QStringLiteral(" BODY  "));
    EXPECT_EQ(onlyPost.categoryTemplateStringWithCat(QString()), QStringLiteral("   "));
    EXPECT_EQ(onlyPost.tagsTemplateString(), QStringLiteral("   "));
    EXPECT_EQ(onlyPost.archivesTemplateString(), QStringLiteral("   "));
    EXPECT_EQ(onlyPost.pageTemplateStringWithArticle(QStringLiteral("about")), QStringLiteral("  "));
    EXPECT_EQ(onlyPost.config(), SiteTheme::Config());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SiteThemeTest, IncludesExpandOnceAndMissingOnesStay)
{
    const SiteTheme full = theme(QStringLiteral("full"));
    // The included nav holds a directive of its own, which is not expanded.
    EXPECT_EQ(full.templates().header, QStringLiteral("<header><nav>NAV <!-- include(parts/deep.html) --></nav></header>"));
    // A missing file's directive stays; two directives on one line make one path from the first
    // to the last, which names no file; one directive per line expands.
    EXPECT_EQ(full.templates().post,
              QStringLiteral("post:<!-- include(parts/missing.html) -->\n<!-- include(parts/a.html) --> and "
                             "<!-- include(parts/b.html) -->\nB"));
}

TEST_F(SiteThemeTest, IncludesLeadingOutOfTheThemeStayUnexpanded)
{
    const SiteTheme full = theme(QStringLiteral("full"));
    const QString page = full.templates().page;
    // Three ways out are tried: parent steps, a link and an absolute path. Each directive stays as
    // plain text, just as one for a missing file does.
    EXPECT_EQ(page, QStringLiteral("page:<!-- include(../../secret.txt) -->|<!-- include(parts/outlink.txt) -->|"
                                   "<!-- include(/etc/hostname) -->"));
    EXPECT_FALSE(page.contains(QStringLiteral("SECRET")));
    EXPECT_EQ(full.readSkinContentByFileName(QStringLiteral("parts/outlink.txt")), QString());
    EXPECT_EQ(full.readSkinContentByFileName(QStringLiteral("../../secret.txt")), QString());
    EXPECT_EQ(full.getStringWithPath(root + QStringLiteral("/secret.txt")), QString());
    // An absolute path into the theme is read, so the empty result just above comes from where
    // that file lies and not from the form of its path.
    EXPECT_EQ(full.getStringWithPath(bundled + QStringLiteral("/full/parts/a.html")), QStringLiteral("A"));
}

TEST_F(SiteThemeTest, OverridesReplaceTheBodyOnlyWhenNotEmpty)
{
    const SiteTheme full = theme(QStringLiteral("full"));
    const QString nav = QStringLiteral("<header><nav>NAV <!-- include(parts/deep.html) --></nav></header>");
    struct Row {
        const char *intent;
        QString actual;
        QString body;
    } rows[] = {
        {"category override", full.categoryTemplateStringWithCat(QStringLiteral("news")), QStringLiteral("category-news")},
        {"empty override falls back", full.categoryTemplateStringWithCat(QStringLiteral("empty")), QStringLiteral("category")},
        {"missing override falls back", full.categoryTemplateStringWithCat(QStringLiteral("other")), QStringLiteral("category")},
        {"override name leading out", full.categoryTemplateStringWithCat(QStringLiteral("/../../x")), QStringLiteral("category")},
        {"first category with an override wins", full.postTemplateString({QStringLiteral("other"), QStringLiteral("news")}),
         QStringLiteral("post-news")},
    };
    for (const Row &row : rows) {
        // Only the body differs between rows; header, aside and footer are the same, with one
        // space between parts.
        EXPECT_EQ(row.actual, nav + QLatin1Char(' ') + row.body + QStringLiteral(" <aside/> <footer/>")) << row.intent;
        EXPECT_FALSE(row.actual.contains(QStringLiteral("SECRET"))) << row.intent;
    }
    EXPECT_EQ(full.pageTemplateStringWithArticle(QStringLiteral("about")), nav + QStringLiteral(" page-about <footer/>"));
    EXPECT_FALSE(full.pageTemplateStringWithArticle(QStringLiteral("../x")).contains(QStringLiteral("SECRET")));
    // Feeds have no default to fall back on and get no header or footer: without a file for the
    // category the result is empty.
    EXPECT_EQ(full.categoryFeedTemplateString(QStringLiteral("news")), QStringLiteral("<feed>news</feed>"));
    EXPECT_EQ(full.categoryFeedTemplateString(QStringLiteral("other")), QString());
    EXPECT_EQ(full.categoryFeedTemplateString(QStringLiteral("../..")), QString());
}

TEST_F(SiteThemeTest, ConfigSwitches)
{
    // Starts from the defaults, so the comparison also checks that every switch not assigned here
    // kept its default.
    SiteTheme::Config expected;
    expected.isCreateTagsPages = true; // 1
    expected.isCreateTreeVars = false; // "no"
    EXPECT_EQ(theme(QStringLiteral("full")).config(), expected);
    // A syntax error keeps every default.
    EXPECT_EQ(theme(QStringLiteral("bad-config")).config(), SiteTheme::Config());
}

TEST_F(SiteThemeTest, ThemeFolders)
{
    // The name full exists in both folders and the user's copy wins; only-post is found just in
    // the bundled one.
    EXPECT_EQ(SiteTheme::themeFolderWithName(QStringLiteral("full"), user, bundled), user + QStringLiteral("/full"));
    EXPECT_EQ(SiteTheme::themeFolderWithName(QStringLiteral("only-post"), user, bundled),
              bundled + QStringLiteral("/only-post"));
    EXPECT_EQ(SiteTheme::themeFolderWithName(QStringLiteral("nope"), user, bundled), std::nullopt);
    // A name must be a single folder name. From the user folder, ../bundled leads to a folder that
    // does exist, so it has to be refused for its form and not because nothing was found.
    for (const QString &unusable : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../bundled"),
                                    QStringLiteral("a/b"), QStringLiteral("full") + QChar(0)})
        EXPECT_EQ(SiteTheme::themeFolderWithName(unusable, user, bundled), std::nullopt) << unusable.toStdString();
    // Unlike themeFolderWithName, this always has an answer here: an unusable name gives the
    // bundled default theme.
    EXPECT_EQ(SiteTheme::siteThemeFolder(QStringLiteral(".."), user, bundled),
              bundled + QStringLiteral("/site-medium-like"));
    EXPECT_EQ(SiteTheme::siteThemeFolder(QStringLiteral("full"), user, bundled), user + QStringLiteral("/full"));
}

TEST_F(SiteThemeTest, OversizeFileReadsEmptyWithAnError)
{
    const QString folder = bundled + QStringLiteral("/only-post");
    // One byte past the limit is the smallest size that must be refused.
    ASSERT_TRUE(velto::test::writeTextFile(folder + QStringLiteral("/header.html"),
                                           QByteArray(SiteTheme::kMaxFileBytes + 1, 'x')));
    const SiteTheme big = theme(QStringLiteral("only-post"));
    EXPECT_EQ(big.templates().header, QString());
    EXPECT_EQ(errors, QStringList{QStringLiteral("Theme file \"header.html\" is larger than 8 MiB")});
}

TEST_F(SiteThemeTest, IncludesCannotGrowWithoutEnd)
{
    const QString folder = bundled + QStringLiteral("/only-post");
    // At 4 MiB this file passes the limit for a single file, so only the check on the expanded
    // total can stop the 40 includes, which would come to 160 MiB.
    ASSERT_TRUE(velto::test::writeTextFile(folder + QStringLiteral("/big.html"), QByteArray(4 * 1024 * 1024, 'x')));
    QByteArray many;
    // Each directive needs a line of its own, since two on one line would be read as a single
    // path.
    for (int i = 0; i < 40; ++i)
        many += "<!-- include(big.html) -->\n";
    ASSERT_TRUE(velto::test::writeTextFile(folder + QStringLiteral("/post.html"), many));
    const SiteTheme big = theme(QStringLiteral("only-post"));
    // The template is dropped whole and not cut at the limit, so no half-expanded page is used.
    EXPECT_EQ(big.templates().post, QString());
    EXPECT_EQ(errors, QStringList{QStringLiteral("Theme file \"post.html\" is larger than 64 MiB with its includes")});
}

} // namespace
