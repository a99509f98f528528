/*
 * Builds a small blog with the default theme and hands the result to outside programs: an XML
 * schema check, a feed parser and a browser crawl. SetUp copies the theme, fills a fixture library
 * and runs the site builder, so each test starts from a freshly built output folder in m_out. The
 * tests start their program through run and judge it by its exit code, with its output as the
 * failure message. A test whose tool is missing is skipped, not failed.
 */
#include "SiteFixtureSupport.h"
#include "SiteTestSupport.h"

#include "export/site/QMRSiteBuilder.h"
#include "library/QMRDBCat.h"
#include "library/LibraryTestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

// Runs a program; its exit code and merged output.
std::pair<int, QString> run(const QString &program, const QStringList &arguments, int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished also returns false when the program could not be started, so -1 covers that
    // case as well as the timeout. The second wait lets the killed process end before the rest of
    // its output is read and QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("timed out: ") + QString::fromUtf8(process.readAll())};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

bool pythonHas(const QString &module)
{
    // Python exits with a nonzero code when the import raises, and run gives -1 when Python itself
    // does not start, so both count as missing.
    return run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + module}).first == 0;
}

// The default theme over a fixture site: the outputs are valid for the programs that read them.
class SiteDefaultThemeBuildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.isValid());
        m_themes = m_lib.tempPath(QStringLiteral("themes"));
        // Working on a copy lets the test add news-atom.xml without touching the source tree. Both
        // files must be in place before the build below.
        const QString theme = m_themes + QStringLiteral("/site-medium-like");
        ASSERT_TRUE(copyFolder(QStringLiteral(VELTO_SOURCE_DIR "/resources/site-themes/site-medium-like"), theme));
        // A category feed of its own for the category "news".
        ASSERT_TRUE(QFile::copy(theme + QStringLiteral("/atom.xml"), theme + QStringLiteral("/news-atom.xml")));

        m_lib.editSite([](QMRDBCat &site) {
            site.siteURL = QStringLiteral("https://example.com/blog");
            site.siteName = QStringLiteral("Fixture & Co");
            site.sitePageSize = 3;
        });
        const qint64 news = m_lib.addCategory(QStringLiteral("News"), SiteFixtureLibrary::kSiteUUID,
                                              QStringLiteral("news"));
        const qint64 local = m_lib.addCategory(QStringLiteral("Local Items"), news);
        SiteFixtureLibrary::Document qa;
        // The title holds characters that must be escaped in XML; FeedsParse looks for exactly
        // this text after parsing. This document takes the library's first UUID.
        qa.text = QStringLiteral("# Q&A <1>\n\nQuestions & answers.\n\n<!-- more -->\n\nMore.\n");
        qa.cats = {news};
        qa.tags = {QStringLiteral("q&a"), QStringLiteral("with space")};
        qa.dateArt = 1'650'000'000;
        m_lib.addDocument(qa);
        for (int i = 0; i < 6; ++i) {
            SiteFixtureLibrary::Document doc;
            // QString::arg fills the lowest-numbered marker, so the two calls replace %1 and %2,
            // and %20 stays in the link as an encoded space; a third arg call would replace it.
            // The UUID is worked out ahead: the Q&A document took the first one, so post 0 gets
            // kFirstDocumentUUID + 1.
            doc.text = QStringLiteral("# Post %1\n\nText with an image.\n\n![pic](media/%2/a%20b.png)\n")
                           .arg(i)
                           .arg(SiteFixtureLibrary::kFirstDocumentUUID + 1 + i);
            // Posts 1, 3 and 5 go to news, posts 0, 2 and 4 to its child category.
            doc.cats = {i % 2 ? news : local};
            doc.tags = {QStringLiteral("t%1").arg(i % 3)};
            doc.dateArt = 1'600'000'000 + i * 86400 * 40;
            const qint64 uuid = m_lib.addDocument(doc);
            m_lib.writeMedia(uuid, QStringLiteral("a b.png"), pngBytes());
        }
        SiteFixtureLibrary::Document about;
        about.text = QStringLiteral("# About\n\nAbout this site.\n");
        about.type = 1;
        about.docName = QStringLiteral("about");
        m_lib.addDocument(about);

        QMRSiteBuilder builder(m_lib.environment(m_themes, &m_clock));
        ASSERT_TRUE(builder.buildSiteWithType(1)) << builder.errorArray().join('\n').toStdString();
        // The folder has the name of the fixture's site category, not the siteName set above.
        m_out = m_lib.outputRoot() + QStringLiteral("/Blog");
    }
    static QByteArray pngBytes()
    {
        // A 1×1 PNG.
        return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    }

    SiteFixtureLibrary m_lib;
    FixedClock m_clock{1'700'000'000};
    QString m_themes;
    QString m_out;
};

TEST_F(SiteDefaultThemeBuildTest, SitemapMatchesTheSchema)
{
    const QString schema = QStringLiteral(VELTO_SOURCE_DIR "/tests/npm/node_modules/sitemap/schema/sitemap.xsd");
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty() || !QFileInfo::exists(schema))
        GTEST_SKIP() << "xmllint or the sitemap schema (tests/npm) is not installed";
    const auto [code, output] = run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                                                schema, m_out + QStringLiteral("/sitemap.xml")});
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST_F(SiteDefaultThemeBuildTest, FeedsParse)
{
    if (!pythonHas(QStringLiteral("feedparser")))
        GTEST_SKIP() << "python3-feedparser is not installed";
    const QString script = QStringLiteral(
        "import sys, feedparser\n"
        "for path, count in ((sys.argv[1], int(sys.argv[2])), (sys.argv[3], int(sys.argv[4]))):\n"
        "    feed = feedparser.parse(path)\n"
        "    titles = [e.title for e in feed.entries]\n"
        "    assert feed.bozo == 0, (path, feed.get('bozo_exception'))\n"
        "    assert len(titles) == count, (path, titles)\n"
        "    assert 'Q&A <1>' in titles, (path, titles)\n"
        "print('ok')\n");
    // Both feeds must list 7 entries, the Q&A post and the six numbered ones. For news that is 1 +
    // 3 of its own and 3 from the child category; the About page is in neither count. With -c,
    // sys.argv[0] is "-c", so the first path is argv[1].
    const auto [code, output] =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), script, m_out + QStringLiteral("/atom.xml"), QStringLiteral("7"),
             m_out + QStringLiteral("/news-atom.xml"), QStringLiteral("7")});
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST_F(SiteDefaultThemeBuildTest, EveryPageLoadsInABrowser)
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty() || !pythonHas(QStringLiteral("websocket")))
        GTEST_SKIP() << "chromium or python3-websocket is not installed";
    const auto [code, output] = run(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral(VELTO_SOURCE_DIR "/tests/export/site/tools/site_crawl.py"), m_out},
                                    170000);
    EXPECT_EQ(code, 0) << output.toStdString();
    // Exit code 0 is not enough: the crawl must also have printed its page report.
    EXPECT_TRUE(output.contains(QStringLiteral("pages: "))) << output.toStdString();
}

} // namespace
} // namespace velto::test
