/*
 * Runs the search engine over files and folders in a temporary directory and checks the results it
 * posts. A test writes its files and calls search(), which starts a query, waits for the expected
 * number of result posts and returns only those added since. The results arrive as notifications
 * on the fixture's own centre, where m_seen records them.
 */
#include "SearchTestSupport.h"

#include "foundation/helpers/QMRUtilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

class ExternalSearchTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    void write(const QString &relative, const QByteArray &text) { ASSERT_TRUE(writeFile(path(relative), text)); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    // The wait is relative to the posts already recorded, so one test can search several times.
    // Settling afterwards gives surplus posts time to arrive, which lets a caller's size check
    // notice them.
    QList<QVariantMap> search(const QList<QUrl> &roots, const QString &query, int expectedPosts)
    {
        const int before = int(m_seen.results.size());
        m_engine.queryWithExternalURLs(roots, query, QMRUtilities::supportedDocumentExt());
        EXPECT_TRUE(m_seen.waitForResults(before + expectedPosts)) << query.toStdString();
        SearchNotifications::settle(50);
        return m_seen.results.mid(before);
    }

    QTemporaryDir m_dir;
    // The engine and the recorder are built on this centre, so it must be declared before both.
    velto::platform::NotificationCenter m_center;
    QMRSearchController m_engine{&m_center};
    SearchNotifications m_seen{m_center, &m_engine};
};

TEST_F(ExternalSearchTest, NamesTextsBundlesAndExtensions)
{
    // No word of the query is in this text, so the file can only be found by its name, through the
    // single word "tea".
    write("a/Green Tea.md", "nothing sweet here");
    write("a/notes.md", "a tea cake together");
    // Absent from the expected names below: the extension is compared with its case.
    write("a/Notes.MD", "a tea cake in capitals");
    // The bundle is a folder but counts as one document, listed as "B.textbundle" and not as the
    // text.md inside it.
    write("a/B.textbundle/text.md", "a tea cake in a bundle");
    write("a/B.textbundle.md", "a tea cake beside the bundle");
    write("a/.hidden/deep.txt", "a tea cake hidden");
    const auto posts = search({url("a")}, QStringLiteral("tea cake"), 1);
    ASSERT_EQ(posts.size(), 1);
    QStringList names = resultNames(posts.first());
    // The name hit comes first; the others in walk order, which the file system decides.
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.takeFirst(), QStringLiteral("Green Tea.md"));
    names.sort();
    EXPECT_EQ(names, (QStringList{"B.textbundle", "B.textbundle.md", "deep.txt", "notes.md"}));
    EXPECT_TRUE(posts.first().value("isOK").toBool());
    EXPECT_EQ(posts.first().value("type").toString(), "ext");
    // The whole phrase comes first, then its single words.
    EXPECT_EQ(posts.first().value("keys").toStringList(), (QStringList{"tea cake", "tea", "cake"}));
}

// Words after -h must be in the file name, so Other.md, with "Intro" only in its text, is not
// found. Words before -h must match as well: "absent" rules out Intro.md although its name fits.
TEST_F(ExternalSearchTest, TitleWordsTestTheNameFirst)
{
    write("t/Intro.md", "welcome text");
    write("t/Other.md", "Intro in the text only");
    auto posts = search({url("t")}, QStringLiteral("-h intro"), 1);
    EXPECT_EQ(resultNames(posts.first()), QStringList{"Intro.md"});
    posts = search({url("t")}, QStringLiteral("welcome -h intro"), 1);
    EXPECT_EQ(resultNames(posts.first()), QStringList{"Intro.md"});
    posts = search({url("t")}, QStringLiteral("absent -h intro"), 1);
    EXPECT_TRUE(resultNames(posts.first()).isEmpty());
}

TEST_F(ExternalSearchTest, RootsArePostedOneByOneAndFilesHandledOnce)
{
    write("r1/x.md", "kiwi one");
    write("r1/sub/y.md", "kiwi two");
    write("single.md", "kiwi alone");
    // Four roots give four posts, the missing one included, and isOK turns true only on the last.
    // The data is cumulative: r1 brings 2 hits, the missing folder and r1/sub add none, and
    // single.md makes it 3.
    const auto posts = search({url("r1"), url("missing"), url("r1/sub"), url("single.md")}, QStringLiteral("kiwi"), 4);
    ASSERT_EQ(posts.size(), 4);
    EXPECT_FALSE(posts.at(0).value("isOK").toBool());
    EXPECT_FALSE(posts.at(1).value("isOK").toBool());
    EXPECT_FALSE(posts.at(2).value("isOK").toBool());
    EXPECT_TRUE(posts.at(3).value("isOK").toBool());
    EXPECT_EQ(resultNames(posts.at(0)).size(), 2);
    EXPECT_EQ(resultNames(posts.at(1)).size(), 2); // all hits so far
    EXPECT_EQ(resultNames(posts.at(2)).size(), 2); // y.md once
    QStringList last = resultNames(posts.at(3));
    last.sort();
    EXPECT_EQ(last, (QStringList{"single.md", "x.md", "y.md"}));
}

TEST_F(ExternalSearchTest, LinkLoopsEndAndFilterOnlyQueriesAnswerEmpty)
{
    write("loop/a.md", "plum");
    // The link points back to the folder that holds it, so a walk that followed it without a check
    // would never end or would list a.md again.
    ASSERT_TRUE(QFile::link(path("loop"), path("loop/again")));
    const auto posts = search({url("loop")}, QStringLiteral("plum"), 1);
    EXPECT_EQ(resultNames(posts.first()), QStringList{"a.md"});

    // A tag filter without keywords matches no external file, yet the query is still answered with
    // one finished, empty post.
    const auto empty = search({url("loop")}, QStringLiteral("-t food"), 1);
    ASSERT_EQ(empty.size(), 1);
    EXPECT_TRUE(empty.first().value("data").toList().isEmpty());
    EXPECT_TRUE(empty.first().value("isOK").toBool());
    // An unchanged query posts nothing more.
    m_engine.queryWithExternalURLs({url("loop")}, QStringLiteral("-t food"), QMRUtilities::supportedDocumentExt());
    // That no post comes can only be shown by waiting; the two counted are those for "plum" and
    // the first "-t food".
    SearchNotifications::settle(200);
    EXPECT_EQ(m_seen.results.size(), 2);
    EXPECT_FALSE(m_seen.infos.constLast().value("isDoSearch").toBool());
}

} // namespace
} // namespace velto::test
