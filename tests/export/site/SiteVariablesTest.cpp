/*
 * Checks the values that page templates receive and the names of the files a site is written to.
 * Most tests call static helpers and compare the result as text. One builds the full variable map
 * from a site record, lists, theme switches, a time and date formats, then renders a template over
 * it to show that map and engine agree on what empty text means. Times are fixed instants shown in
 * named zones, so results do not depend on the machine.
 */
#include "export/site/SiteDateFormats.h"
#include "export/site/SiteExtensionValues.h"
#include "export/site/SiteFileName.h"
#include "export/site/SiteMenuData.h"
#include "export/site/SiteVariables.h"
#include "export/site/template/SiteTemplateEngine.h"

#include "library/QMRDBCat.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/Clock.h"
#include "platform/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QString kZone = QStringLiteral("Asia/Shanghai");

// The Z at the end of the argument matters: without it Qt would read the text as local time and
// results would vary by machine.
QDateTime at(const char *isoUtc)
{
    return QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate);
}

// Object keys come out sorted, so the expected strings list className, name, target, url in that
// order however the map was filled.
QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

TEST(SiteVariablesTest, SiteURLAndDomain)
{
    const struct {
        const char *intent;
        const char *siteURL;
        const char *url;
        const char *domain;
    } rows[] = {
        {"https with host and path", "https://example.com/blog", "https://example.com/blog/", "example.com/blog"},
        {"https with trailing slash", "https://example.com/", "https://example.com/", "example.com"},
        {"http", "http://example.com", "http://example.com/", "example.com"},
        {"no scheme", "example.com/x/", "example.com/x/", "example.com/x"},
        {"scheme compared with case", "HTTPS://example.com", "HTTPS://example.com/", "HTTPS://example.com"},
        {"empty", "", "", ""},
    };
    // The URL gains a closing slash only if it lacks one, and empty text stays empty instead of
    // becoming a lone slash. The domain loses the scheme and the closing slash but keeps the path.
    // Capital HTTPS is not recognised as a scheme, so it stays in the domain.
    for (const auto &row : rows) {
        EXPECT_EQ(SiteVariables::siteURLVariable(QString::fromUtf8(row.siteURL)), QString::fromUtf8(row.url)) << row.intent;
        EXPECT_EQ(SiteVariables::siteDomainVariable(QString::fromUtf8(row.siteURL)), QString::fromUtf8(row.domain))
            << row.intent;
    }
}

TEST(SiteVariablesTest, SiteMenu)
{
    const QString builtIn = QStringLiteral(R"([{"className":"","name":"Home","target":"_self","url":"index.html"},)"
                                           R"({"className":"","name":"Archives","target":"_self","url":"archives.html"}])");
    const struct {
        const char *intent;
        const char *column;
        QString expected;
    } rows[] = {
        {"empty column gives Home and Archives", "", builtIn},
        {"empty array gives no menu", "[]", QStringLiteral("[]")},
        {"invalid text gives no menu", "[{\"name\":", QStringLiteral("[]")},
        {"an object gives no menu", "{\"name\":\"x\"}", QStringLiteral("[]")},
        {"target true opens a new window, missing and null fields are empty",
         R"([{"name":"About","url":"about.html","target":true},{"name":null,"className":"c","target":"_self"}])",
         QStringLiteral(R"([{"className":"","name":"About","target":"_blank","url":"about.html"},)"
                        R"({"className":"c","name":"","target":"_self","url":""}])")},
    };
    // Each entry comes out with all four keys even when the column leaves some out, so a template
    // can print any of them without a report of a missing variable.
    for (const auto &row : rows)
        EXPECT_EQ(json(SiteMenuData::siteMenuVariable(QString::fromUtf8(row.column))), row.expected) << row.intent;

    // The two entries differ in their last value and in whether the class is empty, so the round
    // trip covers both states of each.
    const QList<SiteMenuEntry> entries{{QStringLiteral("A"), QStringLiteral("a.html"), QString(), true},
                                       {QStringLiteral("B"), QStringLiteral("b.html"), QStringLiteral("x"), false}};
    EXPECT_EQ(SiteMenuData::entriesWithJsonText(SiteMenuData::jsonTextWithEntries(entries)), entries);
}

TEST(SiteVariablesTest, ExtensionValues)
{
    // All values become text: 5 turns into "5", and null turns into empty text while its key
    // stays.
    EXPECT_EQ(SiteExtensionValues::valuesWithJsonText(QStringLiteral(R"({"a":"x","n":5,"z":null})")),
              (QVariantMap{{QStringLiteral("a"), QStringLiteral("x")},
                           {QStringLiteral("n"), QStringLiteral("5")},
                           {QStringLiteral("z"), QString()}}));
    EXPECT_TRUE(SiteExtensionValues::valuesWithJsonText(QStringLiteral("[1]")).isEmpty());
    // The document panel keeps stored values of fields it no longer shows.
    EXPECT_EQ(SiteExtensionValues::postExtValueByMerging(QStringLiteral(R"({"old":"kept","cover":"a.png"})"),
                                                         {{QStringLiteral("cover"), QStringLiteral("b.png")},
                                                          {QStringLiteral("lead"), QString()}}),
              QStringLiteral(R"({"cover":"b.png","lead":"","old":"kept"})"));
    EXPECT_EQ(SiteExtensionValues::siteExtValueWithInputs({{QStringLiteral("sub"), QString()}}),
              QStringLiteral(R"({"sub":""})"));
}

TEST(SiteVariablesTest, BaseSiteInfoDictionary)
{
    QMRDBCat site;
    site.siteURL = QStringLiteral("https://example.com/blog");
    site.siteName = QStringLiteral("Notes");
    site.siteExtValue = QStringLiteral(R"({"subtitle":"Hello","undefined":"kept","empty":""})");
    SiteLists lists;
    lists.recentPosts = {QVariantMap{{QStringLiteral("title"), QStringLiteral("P")}}};
    lists.allCategories = {QStringLiteral("c")};
    // Filled although the default switches leave tags out, so the absence of allTags below is due
    // to the switch and not to an empty list.
    lists.allTags = {QStringLiteral("t")};
    const SiteDateFormats dates(QString(), QStringLiteral("en_US"), kZone);

    SiteTheme::Config config;
    QVariantMap variables = SiteVariables::baseSiteInfoDictionary(site, lists, config, at("2024-03-05T06:07:09Z"), dates);
    EXPECT_EQ(variables.value(QStringLiteral("siteURL")), QStringLiteral("https://example.com/blog/"));
    EXPECT_EQ(variables.value(QStringLiteral("siteDomain")), QStringLiteral("example.com/blog"));
    EXPECT_EQ(variables.value(QStringLiteral("pageTitle")), QStringLiteral("Notes"));
    EXPECT_EQ(variables.value(QStringLiteral("siteDes")), QString());
    // Presence is checked apart from the value because the engine treats them differently: an
    // empty variable prints nothing, while a missing one is reported as an error.
    EXPECT_TRUE(variables.contains(QStringLiteral("siteDes")));
    EXPECT_EQ(variables.value(QStringLiteral("lastBuildDate")), QStringLiteral("2024-03-05T14:07:09+08:00"));
    EXPECT_EQ(variables.value(QStringLiteral("ext_subtitle")), QStringLiteral("Hello"));
    EXPECT_EQ(variables.value(QStringLiteral("ext_undefined")), QStringLiteral("kept"));
    EXPECT_EQ(variables.value(QStringLiteral("ext_empty")), QString());
    EXPECT_TRUE(variables.contains(QStringLiteral("allCategories")));
    EXPECT_FALSE(variables.contains(QStringLiteral("allTags")));
    // The site's menu was never set, so these two entries are the built-in Home and Archives.
    EXPECT_EQ(variables.value(QStringLiteral("siteMenu")).toList().size(), 2);

    // Both switches are turned round and the map is built anew, so each list is seen once present
    // and once absent.
    config.isCreateCategoriesPages = false;
    config.isCreateTagsPages = true;
    variables = SiteVariables::baseSiteInfoDictionary(site, lists, config, at("2024-03-05T06:07:09Z"), dates);
    EXPECT_FALSE(variables.contains(QStringLiteral("allCategories")));
    EXPECT_EQ(variables.value(QStringLiteral("allTags")).toList(), lists.allTags);

    // Empty text is present: "if siteURL" holds on a site without a URL; equalsstring tests content.
    site.siteURL.clear();
    variables = SiteVariables::baseSiteInfoDictionary(site, lists, config, at("2024-03-05T06:07:09Z"), dates);
    // The system clock does no harm to repeatability here, since the template has no now marker.
    velto::site::SiteTemplateEngine engine(velto::platform::Clock::system(), dates.machineFormatter());
    EXPECT_EQ(engine.render(QStringLiteral("{% if siteURL %}a{% /if %}{% if siteURL equalsstring \"\" %}b{% /if %}"),
                            variables),
              QStringLiteral("ab"));
}

TEST(SiteVariablesTest, DateForms)
{
    const QDateTime date = at("2024-03-05T06:07:09Z");
    // An empty pattern selects the built-in site form, whose numbers carry no leading zeros: the
    // fifth prints as 5 there but as 05 from day.
    const SiteDateFormats defaults(QString(), QStringLiteral("en_US"), kZone);
    EXPECT_EQ(defaults.machine(date), QStringLiteral("2024-03-05T14:07:09+08:00"));
    EXPECT_EQ(defaults.site(date), QStringLiteral("3/5/2024 14:7 PM"));
    EXPECT_EQ(defaults.month(date), QStringLiteral("Mar"));
    EXPECT_EQ(defaults.day(date), QStringLiteral("05"));
    EXPECT_EQ(defaults.year(date), QStringLiteral("2024"));
    const SiteDateFormats custom(QStringLiteral("yyyy/MM/dd HH:mm"), QStringLiteral("en_US"), kZone);
    EXPECT_EQ(custom.site(date), QStringLiteral("2024/03/05 14:07"));
    // New York is still on winter time on 5 March 2024, five hours behind UTC, so 06:07:09 becomes
    // 01:07:09 on the same date.
    const SiteDateFormats utc(QString(), QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    EXPECT_EQ(utc.machine(date), QStringLiteral("2024-03-05T01:07:09-05:00"));
}

TEST(SiteVariablesTest, SiteFileNames)
{
    // The limit is 200 bytes, and é takes two. Cutting at byte 200 would split it, so the whole
    // character goes and 199 bytes remain.
    const QString longName = QString(199, QLatin1Char('a')) + QStringLiteral("é"); // 201 bytes of UTF-8
    // The emoji is two UTF-16 units and four bytes of UTF-8. Removing one unit alone would leave
    // half a pair, so both go and 198 bytes remain.
    const QString emojiName = QString(198, QLatin1Char('b')) + QStringLiteral("😀");  // 202 bytes
    const struct {
        const char *intent;
        QString name;
        QString fileName;
        QString link;
    } rows[] = {
        {"plain", QStringLiteral("about"), QStringLiteral("about.html"), QStringLiteral("about.html")},
        {"space kept in the file, encoded in the link", QStringLiteral("my post"), QStringLiteral("my post.html"),
         QStringLiteral("my%20post.html")},
        {"slash", QStringLiteral("a/b"), QStringLiteral("a-b.html"), QStringLiteral("a-b.html")},
        {"leading dots", QStringLiteral("../../etc/passwd"), QStringLiteral("-.-..-etc-passwd.html"),
         QStringLiteral("-.-..-etc-passwd.html")},
        {"hidden name", QStringLiteral(".htaccess"), QStringLiteral("-htaccess.html"), QStringLiteral("-htaccess.html")},
        {"control characters and NUL", QStringLiteral("a\tb\nc") + QChar(0) + QStringLiteral("d"),
         QStringLiteral("a-b-c-d.html"), QStringLiteral("a-b-c-d.html")},
        {"empty takes the identifier", QString(), QStringLiteral("1234.html"), QStringLiteral("1234.html")},
        {"dot takes the identifier", QStringLiteral("."), QStringLiteral("1234.html"), QStringLiteral("1234.html")},
        {"dot dot takes the identifier", QStringLiteral(".."), QStringLiteral("1234.html"), QStringLiteral("1234.html")},
        {"cut on a character boundary", longName, QString(199, QLatin1Char('a')) + QStringLiteral(".html"),
         QString(199, QLatin1Char('a')) + QStringLiteral(".html")},
        {"cut before a surrogate pair", emojiName, QString(198, QLatin1Char('b')) + QStringLiteral(".html"),
         QString(198, QLatin1Char('b')) + QStringLiteral(".html")},
        {"non-ASCII kept and encoded in the link", QStringLiteral("日记"), QStringLiteral("日记.html"),
         QStringLiteral("%E6%97%A5%E8%AE%B0.html")},
    };
    for (const auto &row : rows) {
        // Slashes and control characters become dashes, and so does a dot at the very start. For
        // ../../etc/passwd that gives -.-..-etc-passwd: only the first dot changes, and without
        // slashes the remaining ones no longer lead to a parent folder.
        const QString fileName = SiteFileName::fileName(row.name, QStringLiteral("1234"), QStringLiteral(".html"));
        EXPECT_EQ(fileName, row.fileName) << row.intent;
        // The limit applies to the name before its extension, so the complete file name may be
        // longer.
        EXPECT_LE(SiteFileName::safeName(row.name, QStringLiteral("1234")).toUtf8().size(), SiteFileName::kMaxNameBytes);
        // The link is made from the finished file name, not from the raw title, so the two cannot
        // drift apart; only the link is percent-encoded.
        EXPECT_EQ(SiteFileName::link(fileName), row.link) << row.intent;
    }
}

TEST(SiteVariablesTest, NamesOfEachKindOfFile)
{
    EXPECT_EQ(SiteFileName::postFileName(QStringLiteral("about me"), 42), QStringLiteral("about me.html"));
    EXPECT_EQ(SiteFileName::postFileName(QString(), 42), QStringLiteral("42.html"));
    // Page 0 gets no number, while later pages add theirs after an underscore, as in news_2.
    EXPECT_EQ(SiteFileName::listFileName(QStringLiteral("all"), QString(), 0), QStringLiteral("all.html"));
    EXPECT_EQ(SiteFileName::listFileName(QStringLiteral("news"), QStringLiteral("7"), 2), QStringLiteral("news_2.html"));
    // The unusable name is replaced by the identifier first and numbered afterwards, giving 7_1.
    EXPECT_EQ(SiteFileName::listFileName(QStringLiteral(".."), QStringLiteral("7"), 1), QStringLiteral("7_1.html"));
    // Only the slash is replaced; the plus signs are kept.
    EXPECT_EQ(SiteFileName::tagFileName(QStringLiteral("c/c++")), QStringLiteral("tag_c-c++.html"));
    EXPECT_EQ(SiteFileName::link(SiteFileName::tagFileName(QStringLiteral("two words"))), QStringLiteral("tag_two%20words.html"));
    EXPECT_EQ(SiteFileName::categoryFeedFileName(QStringLiteral("news"), QStringLiteral("7")), QStringLiteral("news-atom.xml"));
    // The suffix and page number are never cut.
    EXPECT_EQ(SiteFileName::listFileName(QString(300, QLatin1Char('x')), QString(), 12),
              QString(200, QLatin1Char('x')) + QStringLiteral("_12.html"));
}

TEST(SiteVariablesTest, ScriptTagsOfPagesWithContent)
{
    QVariantMap variables{{QStringLiteral("commonJSSupport"), QString()}};
    QMRMarkdownToHTMLInfo info;
    info.isChartMermaid = true;
    info.isHaveLaTeX = true;
    SiteScriptOptions options;
    SiteVariables::setupCommonJSSupportWithVars(variables, info, options);
    const QString tags = variables.value(QStringLiteral("commonJSSupport")).toString();
    EXPECT_TRUE(tags.contains(QLatin1String("mermaid"))) << tags.toStdString();
    EXPECT_TRUE(tags.contains(QLatin1String("integrity="))); // the online form, pinned
    EXPECT_TRUE(tags.contains(QLatin1String("MathJax")));
    // The page info still says that there is LaTeX, so it is the option alone that keeps the
    // script out.
    options.isEnableMath = false;
    SiteVariables::setupCommonJSSupportWithVars(variables, info, options);
    EXPECT_FALSE(variables.value(QStringLiteral("commonJSSupport")).toString().contains(QLatin1String("tex-svg")));
}

} // namespace
