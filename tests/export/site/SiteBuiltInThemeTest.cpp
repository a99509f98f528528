/*
 * Renders the templates of one bundled site theme against a small in-memory site and checks the
 * output. The fixture loads the theme, fills a site record and turns both into a base variable
 * map; each test that renders adds its page's own variables to a copy of that map and passes it to
 * the engine with a template string. Template errors do not stop a render but gather in a
 * delegate, so those tests end by comparing its list with an empty one. Feed and sitemap output is
 * also parsed back as XML, which compares decoded values instead of raw markup.
 */
#include "export/site/SiteDateFormats.h"
#include "export/site/SiteFileName.h"
#include "export/site/SiteTheme.h"
#include "export/site/SiteVariables.h"
#include "export/site/template/SiteTemplateEngine.h"

#include "library/QMRDBCat.h"
#include "platform/Clock.h"
#include "platform/QtPrinters.h"

#include <QDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Keeps template errors in the order they are reported, so that one comparison at the end of a
// test covers all of its renders. GoogleTest builds a new fixture for each test, so the list
// starts empty every time.
class CollectingDelegate : public velto::site::SiteTemplateErrorDelegate
{
public:
    void templateError(const QString &message, const QString &templateName, int line) override
    {
        // Chained arg calls fill the lowest numbered marker left, so the message goes in last: a
        // sequence such as %1 inside it is then not taken for a marker. An entry reads like
        // "post:12: text".
        errors.append(QStringLiteral("%1:%2: %3").arg(templateName).arg(line).arg(message));
    }
    QStringList errors;
};

// The texts of every element named `element` in an XML document, or the parser's error.
QStringList xmlTexts(const QString &xml, const QString &element, QString *error)
{
    QStringList texts;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // The element's text is read through to its end tag, so a nested element of the same name
        // adds to the outer text and gets no entry of its own. The reader decodes entities:
        // &amp;amp; in the source comes back as a plain ampersand.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            texts.append(reader.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    // A parse error also makes atEnd true, so the loop ends on malformed input and the texts found
    // before it are still returned. The error string is written only on failure; callers pass an
    // empty one and expect it to stay empty.
    if (reader.hasError())
        *error = reader.errorString() + QStringLiteral(" at line ") + QString::number(reader.lineNumber());
    return texts;
}

// The bundled default theme, filled with a site whose names and links hold the characters XML
// reserves: every template renders without an error and the feed and sitemap stay well-formed.
class SiteBuiltInThemeTest : public ::testing::Test
{
protected:
    SiteBuiltInThemeTest()
        : theme(QStringLiteral(VELTO_SOURCE_DIR "/resources/site-themes/site-medium-like")),
          dates(QString(), QStringLiteral("en_US"), QStringLiteral("Asia/Shanghai")),
          engine(velto::platform::Clock::system(), dates.machineFormatter())
    {
        // Set in the body because the delegate is declared after the engine and does not exist yet
        // while the initializer list runs.
        engine.setDelegate(&delegate);
        theme.setupDefaultTemplateString();
        theme.setupSiteConfigVars();
        site.siteURL = QStringLiteral("https://example.com/a&b");
        site.siteName = QStringLiteral("Notes & <Tips>");
        site.siteDes = QStringLiteral("\"Quoted\" & 'single'");
        site.siteExtValue = QStringLiteral(R"({"subtitle":"Sub & title"})");
        // The link must be percent-encoded by the time it reaches the templates: "Q&A <1>" becomes
        // Q&A%20%3C1%3E.html, the form the sitemap test expects. The ampersand stays as it is, so
        // the XML templates still have to escape it.
        const QString link = SiteFileName::link(SiteFileName::fileName(QStringLiteral("Q&A <1>"), QStringLiteral("7"),
                                                                       QStringLiteral(".html")));
        // Values are raw text, not escaped for HTML or XML. The empty tags list is there for the
        // check that the post page leaves out its tags block.
        post = QVariantMap{{QStringLiteral("title"), QStringLiteral("Q&A <Tips>")},
                           {QStringLiteral("content"), QStringLiteral("<p>Body & more</p>")},
                           {QStringLiteral("desContent"), QStringLiteral("<p>Body</p>")},
                           {QStringLiteral("readMore"), QStringLiteral("YES")},
                           {QStringLiteral("date"), QStringLiteral("3/5/2024 14:7 PM")},
                           {QStringLiteral("dateGTM"), QStringLiteral("2024-03-05T14:07:09+08:00")},
                           {QStringLiteral("artDate"), QStringLiteral("2024-03-01T10:00:00+08:00")},
                           {QStringLiteral("url"), link},
                           {QStringLiteral("cats"), QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("News")},
                                                                             {QStringLiteral("url"), QStringLiteral("news.html")}}}},
                           {QStringLiteral("tags"), QVariantList{}},
                           {QStringLiteral("ext_cover"), QStringLiteral("cover.png")}};
        archiveEntry = QVariantMap{{QStringLiteral("year"), QStringLiteral("2024")},
                                   {QStringLiteral("title"), QStringLiteral("Q&A <Tips>")},
                                   {QStringLiteral("url"), link},
                                   {QStringLiteral("dateMonth"), QStringLiteral("Mar")},
                                   {QStringLiteral("dateDay"), QStringLiteral("05")},
                                   {QStringLiteral("dateGTM"), QStringLiteral("2024-03-05T14:07:09+08:00")}};
        SiteLists lists;
        lists.recentPosts = {QVariantMap{{QStringLiteral("title"), QStringLiteral("Q&A <Tips>")}, {QStringLiteral("url"), link}}};
        lists.categoriesTree = {QVariantMap{{QStringLiteral("name"), QStringLiteral("News")},
                                            {QStringLiteral("url"), QStringLiteral("news.html")},
                                            {QStringLiteral("count"), 1},
                                            {QStringLiteral("posts"), QVariantList{archiveEntry}},
                                            {QStringLiteral("children"), QVariantList{}}}};
        lists.allTags = {QVariantMap{{QStringLiteral("name"), QStringLiteral("t")},
                                     {QStringLiteral("url"), QStringLiteral("tag_t.html")},
                                     {QStringLiteral("count"), 1}}};
        // Comes last because it reads the filled site, the lists and the theme's config. The fixed
        // time, 2023-11-14 22:13:20 UTC, keeps the variables the same on every run.
        base = SiteVariables::baseSiteInfoDictionary(site, lists, theme.config(),
                                                     QDateTime::fromSecsSinceEpoch(1700000000), dates);
    }

    // Works on a copy, so what one render adds does not leak into the next. A key already in the
    // base map is replaced.
    QVariantMap with(std::initializer_list<std::pair<const char *, QVariant>> extra) const
    {
        QVariantMap variables = base;
        for (const auto &entry : extra)
            variables.insert(QString::fromLatin1(entry.first), entry.second);
        return variables;
    }

    // Members are constructed in declaration order, whatever the initializer list says. The engine
    // takes its formatter from the date formats, so those must stay declared above it.
    SiteTheme theme;
    SiteDateFormats dates;
    velto::site::SiteTemplateEngine engine;
    CollectingDelegate delegate;
    QMRDBCat site;
    QVariantMap post;
    QVariantMap archiveEntry;
    QVariantMap base;
};

TEST_F(SiteBuiltInThemeTest, EveryPageKindRendersWithoutErrors)
{
    // Stops here if the theme was not loaded: an empty template could render without errors, and
    // some renders below have no other check.
    ASSERT_FALSE(theme.templates().post.isEmpty());
    const QVariantMap nav{{QStringLiteral("prev"), QVariantMap{{QStringLiteral("title"), QStringLiteral("Older")},
                                                               {QStringLiteral("url"), QStringLiteral("older.html")}}}};
    const QString postPage =
        engine.render(theme.postTemplateString(), with({{"post", post}, {"postNav", nav}}), QStringLiteral("post"));
    EXPECT_TRUE(postPage.contains(QLatin1String("<h1 class=\"post-title\">Q&A <Tips></h1>")));
    EXPECT_TRUE(postPage.contains(QLatin1String("Sub & title")));
    EXPECT_TRUE(postPage.contains(QLatin1String("src=\"cover.png\"")));
    EXPECT_FALSE(postPage.contains(QLatin1String("class=\"post-tags\"")));

    // Stands for the first page of a longer list: no previous link, and a next link that must show
    // up in the output.
    const QVariantMap list = with({{"posts", QVariantList{post}},
                                   {"currentCat", QVariantMap()},
                                   {"prevPageUrl", QString()},
                                   {"nextPageUrl", QStringLiteral("all_1.html")}});
    EXPECT_TRUE(engine.render(theme.categoryTemplateStringWithCat(QStringLiteral("news")), list, QStringLiteral("category"))
                    .contains(QLatin1String("href=\"all_1.html\"")));
    // The output is dropped; this render is judged only by the errors the delegate collects.
    engine.render(theme.tagsTemplateString(),
                  with({{"posts", QVariantList{post}},
                        {"currentTag", QVariantMap{{QStringLiteral("name"), QStringLiteral("t")}}},
                        {"prevPageUrl", QString()},
                        {"nextPageUrl", QString()}}),
                  QStringLiteral("tags"));
    engine.render(theme.archivesTemplateString(), with({{"posts", QVariantList{archiveEntry}}}), QStringLiteral("archives"));
    const QString home = engine.render(theme.pageTemplateStringWithArticle(QStringLiteral("index")),
                                       with({{"post", post}, {"posts", QVariantList{post}}, {"archives", QVariantList{archiveEntry}}}),
                                       QStringLiteral("page"));
    EXPECT_TRUE(home.contains(QLatin1String("archive-year")));
    EXPECT_EQ(delegate.errors, QStringList());
}

TEST_F(SiteBuiltInThemeTest, FeedAndSitemapStayWellFormed)
{
    const QString feed = engine.render(theme.templates().atom, with({{"posts", QVariantList{post}}}), QStringLiteral("atom.xml"));
    QString error;
    const QStringList titles = xmlTexts(feed, QStringLiteral("title"), &error);
    EXPECT_EQ(error, QString()) << feed.toStdString();
    // The whole list is compared, so the feed may hold just these two title elements, the site's
    // before the post's.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Notes & <Tips>"), QStringLiteral("Q&A <Tips>")}));
    // The tags must come back as text. Had the markup been put in as real child elements, the
    // reader would have returned their text without the tags.
    EXPECT_EQ(xmlTexts(feed, QStringLiteral("content"), &error), QStringList{QStringLiteral("<p>Body & more</p>")});

    // This address is already encoded and must pass through unchanged; encoding it again would
    // turn %20 into %2520.
    const QVariantMap page{{QStringLiteral("url"), QStringLiteral("about%20me.html")},
                           {QStringLiteral("dateGTM"), QStringLiteral("2024-03-05T14:07:09+08:00")}};
    const QString sitemap = engine.render(theme.templates().sitemap,
                                          with({{"archives", QVariantList{archiveEntry}},
                                                {"pages", QVariantList{page}},
                                                {"nowDateGTM", QStringLiteral("2024-03-06T00:00:00+08:00")}}),
                                          QStringLiteral("sitemap.xml"));
    const QStringList locations = xmlTexts(sitemap, QStringLiteral("loc"), &error);
    EXPECT_EQ(error, QString()) << sitemap.toStdString();
    // Expected in document order: the site root with a slash added, then the archive entries, then
    // the pages. The ampersands are plain here because the reader has decoded them.
    EXPECT_EQ(locations, (QStringList{QStringLiteral("https://example.com/a&b/"),
                                      QStringLiteral("https://example.com/a&b/Q&A%20%3C1%3E.html"),
                                      QStringLiteral("https://example.com/a&b/about%20me.html")}));
    EXPECT_EQ(delegate.errors, QStringList());
}

TEST_F(SiteBuiltInThemeTest, ThemeDefinitionsAndSwitches)
{
    EXPECT_TRUE(theme.config().isCreateTagsPages);
    EXPECT_TRUE(theme.config().isCreateCategoriesPages);
    // With the first two arguments empty, the lookup must fall back to the default theme's folder
    // under the given themes directory.
    EXPECT_EQ(SiteTheme::siteThemeFolder(QString(), QString(), QStringLiteral(VELTO_SOURCE_DIR "/resources/site-themes")),
              QStringLiteral(VELTO_SOURCE_DIR "/resources/site-themes/site-medium-like"));
}

} // namespace
