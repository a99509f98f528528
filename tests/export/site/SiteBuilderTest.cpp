/*
 * Builds whole sites with QMRSiteBuilder from a small library and compares the written files with
 * expected text; a second group of tests calls the static naming, excerpt and sorting functions
 * directly. A site test fills the library, makes a new builder, runs buildSiteWithType and reads
 * the output folder back. Type 0 keeps what is already in that folder and type 1 clears the
 * generated files first, so in tests with several builds the order of the steps matters. Template
 * errors arrive in errorArray and files that could not be written in fileErrors; either makes the
 * build return false.
 */
#include "SiteFixtureSupport.h"

#include "export/site/ImageUploadRecord.h"
#include "export/site/QMRSiteBuilder.h"
#include "export/site/SiteFileName.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "platform/SecureArchive.h"

#include "library/LibraryTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

// Path and content of the theme files. The templates print variables with hardly any markup and
// end list items with a comma or semicolon, so tests can compare whole pages: a sidebar category
// reads name:count:posts[child:count;]. Changing a template here changes the expected texts in the
// tests.
const QList<QPair<QString, QString>> kCompactTheme = {
    {"header.html", "<h>{{ pageTitle }}</h>"},
    {"footer.html", "<f/>"},
    {"sidebar.html", "<s>{% for c in categoriesTree %}{{ c.name }}:{{ c.count }}:{% for p in c.posts %}{{ p.url }};"
                     "{% /for %}[{% for ch in c.children %}{{ ch.name }}:{{ ch.count }};{% /for %}]{% /for %}</s>"},
    {"post.html", "<post url=\"{{ post.url }}\" more=\"{{ post.readMore }}\" prev=\"{% if postNav.prev %}"
                  "{{ postNav.prev.url }}{% /if %}\" next=\"{% if postNav.next %}{{ postNav.next.url }}{% /if %}\">"
                  "{{ post.content }}|{{ post.desContentTextOnly }}</post>"},
    {"category.html", "<list prev=\"{{ prevPageUrl }}\" next=\"{{ nextPageUrl }}\">{% for p in posts %}{{ p.url }},"
                      "{% /for %}</list>"},
    {"page.html", "<page>{{ post.content }}{% if archives %}{% for a in archives %}{{ a.url }},{% /for %}{% /if %}"
                  "</page>"},
    {"archives.html", "<arch>{% for p in posts %}{{ p.year }}/{{ p.url }},{% /for %}</arch>"},
    {"tags.html", "<tag>{{ currentTag.name }}:{% for p in posts %}{{ p.url }},{% /for %}</tag>"},
    {"atom.xml", "<feed>{% for p in posts %}{{ p.url }},{% /for %}</feed>"},
    {"sitemap.xml", "<map>{% for p in archives %}{{ p.url }},{% /for %}|{% for p in pages %}{{ p.url }},{% /for %}"
                    "</map>"},
    {"asset/style.css", "body{}"},
    {"extensions/config.json", "{\"isCreateTagsPages\": true}"},
};

// Gives "<missing>" for a file that cannot be opened, so a failed comparison tells a missing file
// from an empty one. Two missing files compare equal, so a test that compares two files also has
// to check that they exist.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// Every file below a folder (relative paths, sorted), links listed as links.
QStringList tree(const QString &folder)
{
    QStringList files;
    // Subfolders are walked, but links to folders are not followed, which keeps a link inside the
    // output from pulling in files from elsewhere. Empty folders leave no trace in the list.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isFile() || it.fileInfo().isSymLink())
            files.append(QDir(folder).relativeFilePath(it.filePath()));
    }
    files.sort();
    return files;
}

// Covers relative names as well as contents, so an added, removed, renamed or changed file gives
// another value. It relies on the sorted list of tree to be repeatable.
QByteArray checksum(const QString &folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &file : tree(folder)) {
        hash.addData(file.toUtf8());
        QFile f(folder + QLatin1Char('/') + file);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(f.readAll());
    }
    return hash.result();
}

// Fixture for the tests that build a site. gtest makes a new object for each test, so library,
// clock and theme path start anew, while builds within one test share them and the output folder.
// SetUp must have set m_themes before builder is called.
class SiteBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.isValid());
        m_themes = m_lib.tempPath(QStringLiteral("themes"));
        ASSERT_TRUE(writeTheme(m_themes + QStringLiteral("/site-medium-like"), kCompactTheme));
    }
    // The clock goes in by address, so a builder must not outlive the fixture. Tests finish their
    // library edits before calling this and make a new builder for each build.
    std::unique_ptr<QMRSiteBuilder> builder()
    {
        return std::make_unique<QMRSiteBuilder>(m_lib.environment(m_themes, &m_clock));
    }
    QString out(const QString &name = QString()) const
    {
        QString folder = m_lib.outputRoot() + QStringLiteral("/Blog");
        return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
    }
    // Adds a post and returns its number, which also names its file: 12 becomes 12.html. dateArt
    // is in seconds since 1970.
    qint64 post(const QString &title, qint64 dateArt, QList<qint64> cats = {}, QStringList tags = {})
    {
        SiteFixtureLibrary::Document document;
        document.text = QStringLiteral("# ") + title + QStringLiteral("\n\nBody of ") + title + QLatin1Char('\n');
        document.dateArt = dateArt;
        document.cats = cats;
        document.tags = tags;
        return m_lib.addDocument(document);
    }
    // Type 1 makes the document a page: it gets the page template and stays out of the post lists.
    // With an empty docName the file is named by number, as for a post.
    qint64 page(const QString &title, const QString &docName)
    {
        SiteFixtureLibrary::Document document;
        document.text = QStringLiteral("# ") + title + QStringLiteral("\n\n") + title + QStringLiteral(" text.\n");
        document.type = 1;
        document.docName = docName;
        return m_lib.addDocument(document);
    }

    SiteFixtureLibrary m_lib;
    FixedClock m_clock{1'700'000'000};
    QString m_themes;
};

TEST_F(SiteBuilderTest, FullBuildThenIncrementalThenClearAndRebuild)
{
    m_lib.editSite([](QMRDBCat &site) {
        site.siteURL = QStringLiteral("https://example.com/blog");
        site.siteName = QStringLiteral("My Site");
        site.sitePageSize = 3;
        site.siteFavicon = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    });
    // Deep lies below Local, and Local below News. Other has parent 0 instead of the site, so it
    // and its post stay out of the output.
    const qint64 news = m_lib.addCategory(QStringLiteral("News"), SiteFixtureLibrary::kSiteUUID, QString(), 1);
    const qint64 local = m_lib.addCategory(QStringLiteral("Local"), news, QString(), 1);
    const qint64 deep = m_lib.addCategory(QStringLiteral("Deep"), local, QStringLiteral("deep"), 1);
    const qint64 other = m_lib.addCategory(QStringLiteral("Other"), 0, QString(), 2, 12);

    SiteFixtureLibrary::Document about;
    about.text = QStringLiteral("# About\n\nAbout us.\n");
    about.type = 1;
    about.docName = QStringLiteral("about me");
    const qint64 aboutID = m_lib.addDocument(about);
    const qint64 outsideID = post(QStringLiteral("Outside"), 1'600'000'000, {other});

    // The text holds the document's own number before the document is added. It is the third one
    // added, after About and Outside, hence kFirstDocumentUUID + 2; another document added before
    // it would break the media path.
    SiteFixtureLibrary::Document linked;
    // The links go to a page of the site, with the scheme in capitals and a fragment, to a number
    // that does not exist, and to a document outside the site. The %20 survives because arg
    // replaces the lowest numbered marker first: the three calls use up %1, %2 and %3, and %20
    // would be marker 20.
    linked.text = QStringLiteral("# Links\n\n[a](ZOVAZEZI://%1#intro) [b](zovazezi://123456789) [c](zovazezi://%2)\n\n"
                                 "![pic](media/%3/my%20pic.png)\n\n![other](shared/with space.png)\n")
                      .arg(aboutID)
                      .arg(outsideID)
                      .arg(SiteFixtureLibrary::kFirstDocumentUUID + 2);
    linked.cats = {news};
    linked.tags = {QStringLiteral("Q&A <1>"), QStringLiteral("b")};
    linked.dateArt = 1'650'000'000;
    linked.otherMedia = {QStringLiteral("shared/with space.png")};
    const qint64 linkedID = m_lib.addDocument(linked);
    m_lib.writeMedia(linkedID, QStringLiteral("my pic.png"), "png");
    m_lib.writeDocsFile(QStringLiteral("shared/with space.png"), "other");
    // Maps the local picture to an uploaded copy, filed under the same string as siteFavicon
    // above. The page should then use the remote address, while the local file is still copied to
    // the output.
    QVariantMap record{{QStringLiteral("0123456789ABCDEF0123456789ABCDEF"),
                        QVariantList{QVariantMap{{QStringLiteral("localURL"), QStringLiteral("media/%1/my%20pic.png").arg(linkedID)},
                                                 {QStringLiteral("remoteURL"), QStringLiteral("https://cdn.example/p.png")}}}}};
    ASSERT_TRUE(platform::SecureArchive::writeToFile(
        record, m_lib.libraryFolder() + QStringLiteral("/metadata/") + ImageUploadRecord::fileNameForDocument(linkedID)));

    SiteFixtureLibrary::Document more;
    // Two marks, because just the first one should get the anchor.
    more.text = QStringLiteral("# More\n\nbefore\n\n<!-- more -->\n\nmiddle\n\n<!-- more -->\n\nafter\n");
    more.cats = {local};
    more.dateArt = 1'640'000'000;
    const qint64 moreID = m_lib.addDocument(more);
    SiteFixtureLibrary::Document oneLine;
    oneLine.text = QStringLiteral("# Just a title");
    oneLine.cats = {deep};
    oneLine.dateArt = 1'630'000'000;
    const qint64 oneLineID = m_lib.addDocument(oneLine);
    SiteFixtureLibrary::Document pinned;
    pinned.text = QStringLiteral("# Pinned\n\nold but pinned\n");
    // The oldest post, but pinned: first in all.html and in the feed, last in the archives and
    // among the sitemap's posts.
    pinned.isTop = true;
    pinned.dateArt = 1'500'000'000;
    pinned.tags = {QStringLiteral("b")};
    const qint64 pinnedID = m_lib.addDocument(pinned);
    const qint64 p5 = post(QStringLiteral("Five"), 1'620'000'000);
    SiteFixtureLibrary::Document home;
    home.text = QStringLiteral("# Home\n\nWelcome.\n");
    home.type = 1;
    home.docName = QStringLiteral("index");
    m_lib.addDocument(home);
    const qint64 contactID = page(QStringLiteral("Contact"), QString());

    auto site = builder();
    ASSERT_TRUE(site->buildSiteWithType(0)) << site->errorArray().join('\n').toStdString();
    EXPECT_TRUE(site->errorArray().isEmpty()) << site->errorArray().join('\n').toStdString();
    EXPECT_TRUE(site->fileErrors().isEmpty());
    // Five posts and three pages. Outside is not rendered, although the linked post refers to it.
    EXPECT_EQ(site->renderedDocumentCount(), 8) << "each document of the site rendered once";

    const QString L = QString::number(linkedID), M = QString::number(moreID), O = QString::number(oneLineID),
                  P = QString::number(pinnedID), F = QString::number(p5), C = QString::number(contactID);
    // A second list page gets _1 before the ending. A category file takes its docName if there is
    // one, as in deep.html, else the category's name; a tag keeps characters such as & and < in
    // its file name.
    const QStringList expected = {
        L + ".html", M + ".html", O + ".html", P + ".html", F + ".html", C + ".html", "News.html", "Local.html",
        "about me.html", "all.html", "all_1.html", "archives.html", "asset/style.css", "atom.xml", "deep.html",
        "index.html", "media/" + L + "/my pic.png", "shared/with space.png", "sitemap.xml", "tag_Q&A <1>.html",
        "tag_b.html"};
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(tree(out()), sortedExpected);

    // Site order: the pinned post first, then newest first; pages of three.
    EXPECT_EQ(readText(out("all.html")),
              QStringLiteral("<h>My Site</h> <list prev=\"\" next=\"all_1.html\">%1.html,%2.html,%3.html,</list> <s>"
                             "News:3:%2.html;[Local:2;]</s> <f/>")
                  .arg(P, L, M));
    // Counts take in subcategories: News has 3 from one post of its own, one in Local and one in
    // Deep, but its loop prints just its own post. Local has 2 in the same way. The template goes
    // one level down, so Deep does not appear.
    EXPECT_EQ(readText(out("all_1.html")),
              QStringLiteral("<h>My Site</h> <list prev=\"all.html\" next=\"\">%1.html,%2.html,</list> <s>"
                             "News:3:%3.html;[Local:2;]</s> <f/>")
                  .arg(O, F, L));
    // Ordered by date without regard to pinning. The year is filled in only for the first post of
    // its year: 2021 stands before More, and the two other posts of 2021 have an empty year.
    EXPECT_EQ(readText(out("archives.html")).section(QStringLiteral("<s>"), 0, 0),
              QStringLiteral("<h>Archives - My Site</h> <arch>2022/%1.html,2021/%2.html,/%3.html,/%4.html,"
                             "2017/%5.html,</arch> ")
                  .arg(L, M, O, F, P));
    EXPECT_EQ(readText(out("Local.html")).section(QStringLiteral(" <s>"), 0, 0),
              QStringLiteral("<h>Local - My Site</h> <list prev=\"\" next=\"\">%1.html,%2.html,</list>").arg(M, O));

    const QString linkedPage = readText(out(L + ".html"));
    EXPECT_TRUE(linkedPage.contains(QStringLiteral("href=\"about%20me.html#intro\""))) << linkedPage.toStdString();
    EXPECT_TRUE(linkedPage.contains(QStringLiteral("zovazezi://123456789")));
    EXPECT_TRUE(linkedPage.contains(QStringLiteral("zovazezi://%1").arg(outsideID)));
    EXPECT_TRUE(linkedPage.contains(QStringLiteral("src=\"https://cdn.example/p.png\"")));
    // Neighbours follow the order of all.html, so the pinned post comes before the newest one.
    EXPECT_TRUE(linkedPage.contains(QStringLiteral("prev=\"%1.html\" next=\"%2.html\"").arg(P, M)));

    const QString morePage = readText(out(M + ".html"));
    EXPECT_TRUE(morePage.contains(QStringLiteral("more=\"YES\"")));
    EXPECT_EQ(morePage.count(QStringLiteral("<!-- more -->")), 2);
    EXPECT_EQ(morePage.count(QStringLiteral("<span id=\"more\"></span><!-- more -->")), 1);
    const QString oneLinePage = readText(out(O + ".html"));
    EXPECT_FALSE(oneLinePage.contains(QStringLiteral("Just a title</p>")));
    EXPECT_TRUE(oneLinePage.contains(QStringLiteral("more=\"\"")));

    EXPECT_EQ(readText(out("index.html")), QStringLiteral("<h>Home - My Site</h> <page><p>Welcome.</p>\n</page> <f/>"));
    // Posts come newest first, then the pages with encoded names. The home page is not listed.
    EXPECT_EQ(readText(out("sitemap.xml")),
              QStringLiteral("<map>%1.html,%2.html,%3.html,%4.html,%5.html,|about%20me.html,%6.html,</map>")
                  .arg(L, M, O, F, P, C));
    EXPECT_EQ(readText(out("atom.xml")),
              QStringLiteral("<feed>%1.html,%2.html,%3.html,%4.html,%5.html,</feed>").arg(P, L, M, O, F));
    EXPECT_TRUE(readText(out("tag_Q&A <1>.html")).contains(QStringLiteral("<tag>Q&A <1>:%1.html,</tag>").arg(L)));

    // Incremental: nothing removed, every page written again, each document rendered once.
    writeFile(out("old.html"), "old");
    auto again = builder();
    ASSERT_TRUE(again->buildSiteWithType(0));
    EXPECT_EQ(again->renderedDocumentCount(), 8);
    EXPECT_TRUE(QFileInfo::exists(out("old.html")));

    // Clear and rebuild: html, xml, asset and media go (in any letter case); the rest stays.
    writeFile(out("CNAME"), "example.com");
    writeFile(out("images/logo.png"), "logo");
    writeFile(out("Feed.XML"), "x");
    writeFile(out("Media/x.png"), "x");
    auto rebuild = builder();
    ASSERT_TRUE(rebuild->buildSiteWithType(1));
    EXPECT_TRUE(QFileInfo::exists(out("CNAME")));
    EXPECT_TRUE(QFileInfo::exists(out("images/logo.png")));
    EXPECT_FALSE(QFileInfo::exists(out("Feed.XML")));
    EXPECT_FALSE(QFileInfo::exists(out("old.html")));
    EXPECT_FALSE(QFileInfo::exists(out("Media")));
    EXPECT_TRUE(QFileInfo::exists(out("media/" + L + "/my pic.png")));
    EXPECT_TRUE(QFileInfo::exists(out("all.html")));
}

TEST_F(SiteBuilderTest, PagingAndHomePageCopies)
{
    for (int i = 0; i < 7; ++i)
        post(QStringLiteral("P%1").arg(i), 1'600'000'000 + i);
    // Seven posts: 0 and -1 mean no paging, 3 gives lists of 3, 3 and 1, and exactly 7 must not
    // add an empty second list.
    const struct {
        int pageSize;
        QStringList lists;
    } rows[] = {
        {0, {"all.html"}},
        {-1, {"all.html"}},
        {3, {"all.html", "all_1.html", "all_2.html"}},
        {7, {"all.html"}},
        {10, {"all.html"}},
    };
    for (const auto &row : rows) {
        m_lib.editSite([&](QMRDBCat &site) { site.sitePageSize = row.pageSize; });
        auto site = builder();
        // The clearing build matters: all_1.html and all_2.html from the row with size 3 would
        // otherwise still be there for the rows after it.
        ASSERT_TRUE(site->buildSiteWithType(1));
        QStringList lists = QDir(out()).entryList({QStringLiteral("all*.html")}, QDir::Files, QDir::Name);
        EXPECT_EQ(lists, row.lists) << row.pageSize;
        // Without a page named "index", the home page is the list of all posts.
        EXPECT_EQ(readText(out("index.html")), readText(out("all.html")));
        EXPECT_FALSE(QFileInfo::exists(out("atom.xml"))) << "no site URL, no feeds";
        EXPECT_FALSE(QFileInfo::exists(out("sitemap.xml")));
        if (row.pageSize == 3) {
            EXPECT_TRUE(readText(out("all_1.html")).contains(QStringLiteral("prev=\"all.html\" next=\"all_2.html\"")));
            EXPECT_TRUE(readText(out("all_2.html")).contains(QStringLiteral("prev=\"all_1.html\" next=\"\"")));
        }
    }
}

// The blocks share one library and one output folder, so each step starts from what the earlier
// ones left.
TEST_F(SiteBuilderTest, SiteShapes)
{
    // An empty site: folders made, nothing rendered, success.
    {
        auto site = builder();
        EXPECT_TRUE(site->buildSiteWithType(0));
        EXPECT_EQ(tree(out()), QStringList{"asset/style.css"});
        EXPECT_TRUE(QFileInfo(out("media")).isDir());
    }
    // Pages only: the pages, no lists; "index.html" copies an earlier list.
    writeFile(out("all.html"), "old list");
    page(QStringLiteral("Only"), QStringLiteral("only"));
    {
        auto site = builder();
        EXPECT_TRUE(site->buildSiteWithType(0));
        EXPECT_TRUE(QFileInfo::exists(out("only.html")));
        EXPECT_FALSE(QFileInfo::exists(out("archives.html")));
        // This build wrote no list, as there are no posts; type 0 kept the all.html put there
        // above, and the home page is copied from it.
        EXPECT_EQ(readText(out("index.html")), QStringLiteral("old list"));
    }
    // An error in the archives template: no archives, category pages or pages; posts kept.
    const qint64 cat = m_lib.addCategory(QStringLiteral("Cat"), SiteFixtureLibrary::kSiteUUID);
    const qint64 p = post(QStringLiteral("A post"), 1'600'000'000, {cat});
    ASSERT_TRUE(writeTheme(m_themes + QStringLiteral("/site-medium-like"),
                           {{"archives.html", "{{ notAVariable }}"}}));
    // only.html is left from the step before and would upset the last check.
    QDir(out()).removeRecursively();
    {
        auto site = builder();
        EXPECT_FALSE(site->buildSiteWithType(0));
        ASSERT_FALSE(site->errorArray().isEmpty());
        EXPECT_TRUE(site->errorArray().first().contains(QStringLiteral("\"notAVariable\" is not a valid variable")));
        EXPECT_TRUE(QFileInfo::exists(out(QString::number(p) + ".html")));
        EXPECT_FALSE(QFileInfo::exists(out("archives.html")));
        EXPECT_FALSE(QFileInfo::exists(out("Cat.html")));
        EXPECT_FALSE(QFileInfo::exists(out("only.html")));
    }
}

TEST_F(SiteBuilderTest, HomePageWithArchivesVariables)
{
    ASSERT_TRUE(writeTheme(m_themes + QStringLiteral("/site-medium-like"),
                           {{"extensions/config.json", "{\"isCreateArchivesVarsToIndex\": true}"}}));
    const qint64 p = post(QStringLiteral("Post"), 1'600'000'000);
    page(QStringLiteral("Home"), QStringLiteral("index"));
    auto site = builder();
    ASSERT_TRUE(site->buildSiteWithType(0));
    EXPECT_TRUE(readText(out("index.html")).contains(QStringLiteral("%1.html,</page>").arg(p)));
}

// Names, paths and a link that point out of the output folder are all put into one library.
// Afterwards everything written must lie in Blog, under adjusted names, and the neighbour folder
// must be unchanged.
TEST_F(SiteBuilderTest, NamesStayInsideTheOutputFolder)
{
    const QString sibling = m_lib.outputRoot() + QStringLiteral("/Sibling");
    writeFile(sibling + "/index.html", "sibling");
    writeFile(m_lib.tempPath("outside/keep.txt"), "keep");
    const QByteArray before = checksum(sibling);

    const qint64 cat = m_lib.addCategory(QStringLiteral("../../x"), SiteFixtureLibrary::kSiteUUID);
    const qint64 cat2 = m_lib.addCategory(QStringLiteral("y"), SiteFixtureLibrary::kSiteUUID, QStringLiteral("a/../../b"));
    SiteFixtureLibrary::Document document;
    document.text = QStringLiteral("# Evil\n\ntext\n");
    document.cats = {cat, cat2};
    document.tags = {QStringLiteral("../t")};
    document.docName = QStringLiteral("../../Sibling/index");
    document.otherMedia = {QStringLiteral("../../etc/passwd"), m_lib.tempPath("outside/keep.txt")};
    m_lib.addDocument(document);
    m_lib.editSite([](QMRDBCat &site) { site.siteBuildPath = QStringLiteral(".."); });

    ASSERT_TRUE(QDir().mkpath(out()));
    // The clearing build meets media as a link to a folder elsewhere. It has to remove the link
    // itself, not the files behind it, and make a real folder in its place.
    ASSERT_TRUE(QFile::link(m_lib.tempPath("outside"), out("media")));
    auto site = builder();
    EXPECT_TRUE(site->buildSiteWithType(1));
    EXPECT_EQ(checksum(sibling), before);
    EXPECT_TRUE(QFileInfo::exists(m_lib.tempPath("outside/keep.txt"))) << "a link's target stays";
    EXPECT_TRUE(QFileInfo(out("media")).isDir());
    EXPECT_FALSE(QFileInfo(out("media")).isSymLink());
    for (const QString &file : tree(m_lib.outputRoot()))
        EXPECT_TRUE(file.startsWith(QStringLiteral("Blog/")) || file.startsWith(QStringLiteral("Sibling/")))
            << file.toStdString();
    // SiteFileName gives the expected names, so this checks that the builder writes files under
    // them, not how they are spelled.
    for (const QString &name : {SiteFileName::listFileName(QStringLiteral("../../x"), QString(), 0),
                                SiteFileName::listFileName(QStringLiteral("a/../../b"), QString(), 0),
                                SiteFileName::tagFileName(QStringLiteral("../t")),
                                SiteFileName::postFileName(QStringLiteral("../../Sibling/index"), 1)})
        EXPECT_TRUE(QFileInfo::exists(out(name))) << name.toStdString() << ": " << tree(out()).join(' ').toStdString();
}

TEST_F(SiteBuilderTest, FileFailuresAreReportedNotSuccess)
{
    const qint64 p = post(QStringLiteral("A"), 1'600'000'000);
    auto first = builder();
    ASSERT_TRUE(first->buildSiteWithType(0));
    EXPECT_TRUE(first->fileErrors().isEmpty());
    // A folder where a page goes cannot be written (also for root, unlike permissions).
    ASSERT_TRUE(QFile::remove(out(QString::number(p) + ".html")));
    // Makes a folder named like the page, with another folder in it. The page file had to go
    // first, since a folder cannot be made where a file is.
    ASSERT_TRUE(QDir().mkpath(out(QString::number(p) + ".html/x")));
    auto site = builder();
    EXPECT_FALSE(site->buildSiteWithType(0));
    EXPECT_TRUE(site->errorArray().isEmpty());
    ASSERT_EQ(site->fileErrors().size(), 1);
    EXPECT_EQ(site->fileErrors().first().path, out(QString::number(p) + ".html"));
    EXPECT_FALSE(site->fileErrors().first().reason.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(out("archives.html"))) << "the other files are still written";
}

TEST(SiteBuilderNamesTest, OutputFolderNamesNeverCollide)
{
    SiteFixtureLibrary lib;
    auto sibling = [](qint64 uuid, const char *path) {
        QMRDBCat cat;
        cat.uuid = uuid;
        cat.siteBuildPath = QString::fromUtf8(path);
        return cat;
    };
    // On a clash the next number is added to the name tried last, not to the first one: Blog is
    // taken, so Blog-1 is tried; that is taken too, so the result is Blog-1-2. A stored name is
    // kept even when a sibling has it, but ".." and "a/b" give way to the site's name. An empty
    // name gives 5000.
    const struct {
        const char *intent;
        const char *name;
        const char *stored;
        QList<QMRDBCat> siblings;
        const char *expected;
    } rows[] = {
        {"free name", "Blog", "", {sibling(1, "Other")}, "Blog"},
        {"taken once", "Blog", "", {sibling(1, "Blog")}, "Blog-1"},
        {"visited as Blog-1 then Blog", "Blog", "", {sibling(1, "Blog-1"), sibling(2, "Blog")}, "Blog-1-2"},
        {"stored kept", "Blog", "Mine", {sibling(1, "Mine")}, "Mine"},
        {"stored .. replaced", "Blog", "..", {}, "Blog"},
        {"stored path replaced", "Blog", "a/b", {}, "Blog"},
        {"unsafe name", "../x", "", {}, "../x"},
        {"empty name", "", "", {}, "5000"},
    };
    for (const auto &row : rows) {
        QMRDBCat site = *lib.manager().itemDBCatWithUUID(SiteFixtureLibrary::kSiteUUID);
        site.name = QString::fromUtf8(row.name);
        site.siteBuildPath = QString::fromUtf8(row.stored);
        const QString result = QMRSiteBuilder::setupBuildPath(lib.manager(), site, row.siblings);
        EXPECT_EQ(result, SiteFileName::safeName(QString::fromUtf8(row.expected), QStringLiteral("5000")))
            << row.intent;
        // A newly chosen path must have been saved in the library; a kept one needs no saving.
        if (QString::fromUtf8(row.stored) != result) {
            EXPECT_EQ(lib.manager().itemDBCatWithUUID(SiteFixtureLibrary::kSiteUUID)->siteBuildPath, result)
                << row.intent;
        }
    }
}

TEST(SiteBuilderNamesTest, CategoryFileNamesReserveSetNamesFirst)
{
    auto cat = [](qint64 uuid, const char *name, const char *docName) {
        auto c = std::make_shared<QMRDBCat>();
        c->uuid = uuid;
        c->name = QString::fromUtf8(name);
        c->docName = QString::fromUtf8(docName);
        return std::shared_ptr<const QMRDBCat>(c);
    };
    // News-1 belongs to the fourth category through its docName, so it is taken before names are
    // handed out. The second category tries News and News-1 and gets News-1-2; the third goes one
    // step further to News-1-2-3.
    const auto names = QMRSiteBuilder::categoryFileNames(
        {cat(1, "News", ""), cat(2, "News", ""), cat(3, "News", ""), cat(4, "x", "News-1"), cat(5, "", "")});
    EXPECT_EQ(names.value(1), QStringLiteral("News"));
    EXPECT_EQ(names.value(2), QStringLiteral("News-1-2")) << "News-1 is set by a later category";
    EXPECT_EQ(names.value(3), QStringLiteral("News-1-2-3"));
    EXPECT_EQ(names.value(4), QStringLiteral("News-1"));
    EXPECT_TRUE(names.value(5).isEmpty());

    const auto plain = QMRSiteBuilder::categoryFileNames({cat(1, "News", ""), cat(2, "News", ""), cat(3, "News", "")});
    EXPECT_EQ(plain.value(2), QStringLiteral("News-1"));
    EXPECT_EQ(plain.value(3), QStringLiteral("News-1-2"));
}

TEST(SiteBuilderNamesTest, ExcerptCuts)
{
    // Length counts UTF-16 units, and a cut that would split something moves back, not forward.
    // The emoji takes two units: after "ab" a cut at 3 falls inside it and leaves "ab", while at 4
    // it stays whole. In "Q&amp;A" a cut at 3 falls in the entity and leaves "Q"; at 6 it is just
    // past the semicolon. The combining mark belongs to the e, so a cut at 1 leaves nothing.
    const struct {
        const char *intent;
        QString text;
        int length;
        QString expected;
    } rows[] = {
        {"short", "abc", 5, "abc"},
        {"plain cut", "abcdef", 3, "abc"},
        {"emoji not halved", QStringLiteral("ab\U0001F600cd"), 3, "ab"},
        {"emoji whole", QStringLiteral("ab\U0001F600cd"), 4, QStringLiteral("ab\U0001F600")},
        {"inside an entity", "Q&amp;A", 3, "Q"},
        {"after an entity", "Q&amp;A", 6, "Q&amp;"},
        {"a lone ampersand", "a & b", 3, "a &"},
        {"combining mark", QStringLiteral("e\u0301x"), 1, ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(QMRSiteBuilder::cutExcerpt(row.text, row.length), row.expected) << row.intent;
}

TEST(SiteBuilderNamesTest, PostOrders)
{
    auto item = [](qint64 uuid, const char *title, qint64 dateArt, qint64 dateModif, bool isTop) {
        auto art = std::make_shared<QMRDBArticle>();
        art->uuid = uuid;
        art->dateArt = dateArt;
        art->dateModif = dateModif;
        art->isTop = isTop ? 1 : 0;
        art->sort = uuid;
        auto row = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(art, {}, {});
        row->title = QString::fromUtf8(title);
        return row;
    };
    // By dateArt the unpinned posts rank 1, 3, 2 from the newest, by dateModif 2, 3, 1, and by
    // title 2, 1, 3. Post 4 is pinned and leads in each row, though its dates are the oldest.
    const QList<QMRLibraryListDataItem::Ptr> posts = {
        item(1, "b", 3000, 1000, false), item(2, "A", 1000, 3000, false), item(3, "c", 2000, 2000, false),
        item(4, "z", 500, 500, true)};
    // Types 3 and 4 are title up and title down. Type 99 gives the same order as type 0. Type 2,
    // the custom order, is not among the rows and is tested with a real build below.
    const struct {
        qint64 sortType;
        QList<qint64> order;
    } rows[] = {
        {0, {4, 1, 3, 2}}, {1, {4, 2, 3, 1}}, {3, {4, 2, 1, 3}}, {4, {4, 3, 1, 2}},
        {5, {4, 2, 3, 1}}, {6, {4, 1, 3, 2}}, {99, {4, 1, 3, 2}},
    };
    for (const auto &row : rows) {
        QList<qint64> order;
        for (const auto &p : QMRSiteBuilder::sortPosts(posts, row.sortType, nullptr, 0))
            order.append(p->documentUUID());
        EXPECT_EQ(order, row.order) << row.sortType;
    }
}

} // namespace
} // namespace velto::test

namespace velto::test {
namespace {

TEST_F(SiteBuilderTest, CustomOrderListsPostsByCategory)
{
    const qint64 a = m_lib.addCategory(QStringLiteral("A"), SiteFixtureLibrary::kSiteUUID, QString(), 1);
    const qint64 b = m_lib.addCategory(QStringLiteral("B"), SiteFixtureLibrary::kSiteUUID, QString(), 2);
    const qint64 x = post(QStringLiteral("x"), 1'600'000'000, {b});
    const qint64 y = post(QStringLiteral("y"), 1'600'000'001, {a});
    const qint64 z = post(QStringLiteral("z"), 1'600'000'002, {a, b});
    // Type 2 walks the categories, A before B, and lists the posts of each: z and y for A, then z
    // and x for B. Three posts thus make four list items.
    m_lib.editSite([](QMRDBCat &site) { site.sortType = 2; });
    auto site = builder();
    ASSERT_TRUE(site->buildSiteWithType(0));
    // Each category's posts, highest custom position first; a post in two categories twice.
    EXPECT_EQ(readText(out("all.html")).section(QStringLiteral(" <s>"), 0, 0),
              QStringLiteral("<h></h> <list prev=\"\" next=\"\">%1.html,%2.html,%1.html,%3.html,</list>").arg(z).arg(y).arg(x));
}

} // namespace
} // namespace velto::test
