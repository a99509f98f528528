// Pipes, devices and links to them in a library or an external folder: the search and the list
// rows skip them at once instead of waiting for a writer or reading without end.
#include "SearchTestSupport.h"

#include "foundation/helpers/QMRUtilities.h"
#include "library/QMRExternalListDataItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velto::test {
namespace {

// How one path is replaced by something that is no regular file.
enum class Special { Fifo, DevZeroLink };

bool makeSpecial(const QString &path, Special kind)
{
    QFile::remove(path);
    if (kind == Special::Fifo)
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return QFile::link(QStringLiteral("/dev/zero"), path);
}

constexpr int kPromptMs = 1000; // a pipe or device is skipped at once, not after a wait

TEST(SearchSpecialFilesTest, ExternalFolderSearchFindsOnlyRegularFiles)
{
    QTemporaryDir dir;
    const auto path = [&](const QString &relative) { return dir.filePath(relative); };
    ASSERT_TRUE(writeFile(path("f/real.md"), "a kiwi in a regular file"));
    ASSERT_TRUE(writeFile(path("f/Real.textbundle/text.md"), "a kiwi in a bundle"));
    ASSERT_TRUE(QDir().mkpath(path("f/Pipe.textbundle")));
    struct Case
    {
        const char *relative;
        Special kind;
    };
    const Case cases[] = {
        {"f/pipe.md", Special::Fifo},
        {"f/kiwi pipe.md", Special::Fifo}, // a name hit is no reason to list it either
        {"f/zero.md", Special::DevZeroLink},
        {"f/kiwi zero.txt", Special::DevZeroLink},
        {"f/Pipe.textbundle/text.md", Special::Fifo},
        {"single-pipe.md", Special::Fifo},
        {"single-zero.md", Special::DevZeroLink},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(makeSpecial(path(c.relative), c.kind)) << c.relative;

    velto::platform::NotificationCenter center;
    QMRSearchController engine(&center);
    SearchNotifications seen(center, &engine);
    const QList<QUrl> roots = {QUrl::fromLocalFile(path("f")), QUrl::fromLocalFile(path("single-pipe.md")),
                               QUrl::fromLocalFile(path("single-zero.md"))};
    int posts = 0;
    for (const QString &query : {QStringLiteral("kiwi"), QStringLiteral("-h kiwi")}) {
        QElapsedTimer timer;
        timer.start();
        engine.queryWithExternalURLs(roots, query, QMRUtilities::supportedDocumentExt());
        posts += int(roots.size());
        ASSERT_TRUE(seen.waitForResults(posts, kPromptMs)) << query.toStdString();
        EXPECT_LT(timer.elapsed(), kPromptMs) << query.toStdString();
        QStringList names = resultNames(seen.results.constLast());
        names.sort();
        const QStringList expected = query.startsWith(u'-') ? QStringList{} : QStringList{"Real.textbundle", "real.md"};
        EXPECT_EQ(names, expected) << query.toStdString();
    }
}

TEST(SearchSpecialFilesTest, LibrarySearchSkipsDocumentsThatAreNoRegularFiles)
{
    SearchFixtureLibrary lib;
    ASSERT_TRUE(lib.add({201, "# Pipe\nA kiwi once.", {}, {}}));
    ASSERT_TRUE(lib.add({202, "# Zero\nA kiwi once.", {}, {}}));
    ASSERT_TRUE(lib.add({203, "# Kept\nA kiwi still here.", {}, {}}));
    ASSERT_TRUE(makeSpecial(lib.docPath(201), Special::Fifo));
    ASSERT_TRUE(makeSpecial(lib.docPath(202), Special::DevZeroLink));

    velto::platform::NotificationCenter center;
    QMRSearchController engine(&center);
    SearchNotifications seen(center, &engine);
    QElapsedTimer timer;
    timer.start();
    engine.queryWithLibraryURL(lib.libraryURL(), lib.manager(), QStringLiteral("kiwi"), {});
    ASSERT_TRUE(seen.waitForResults(1, kPromptMs));
    EXPECT_LT(timer.elapsed(), kPromptMs);
    EXPECT_EQ(resultIDs(seen.results.constLast()), QList<qint64>{203});
    EXPECT_TRUE(seen.results.constLast().value("isOK").toBool());
}

TEST(SearchSpecialFilesTest, ExternalListRowsReadNoExcerptFromPipesOrDevices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("real.md"), "line one\nline two\n"));
    ASSERT_TRUE(makeSpecial(dir.filePath("pipe.md"), Special::Fifo));
    ASSERT_TRUE(makeSpecial(dir.filePath("zero.md"), Special::DevZeroLink));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("B.textbundle")));
    ASSERT_TRUE(makeSpecial(dir.filePath("B.textbundle/text.md"), Special::Fifo));
    const struct
    {
        const char *name;
        QString content;
    } cases[] = {
        {"real.md", QStringLiteral("line one line two ")},
        {"pipe.md", QString()},
        {"zero.md", QString()},
        {"B.textbundle", QString()},
    };
    for (const auto &c : cases) {
        QElapsedTimer timer;
        timer.start();
        const QMRExternalListDataItem item(dir.filePath(c.name));
        EXPECT_LT(timer.elapsed(), kPromptMs) << c.name;
        EXPECT_EQ(item.content, c.content) << c.name;
    }
}

} // namespace
} // namespace velto::test
