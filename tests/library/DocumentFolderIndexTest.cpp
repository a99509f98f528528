/*
 * Keeps one DocumentFolderIndex alive while a temporary folder changes underneath it, and checks
 * its answers against two plain functions that read the folder again from disk. The write helpers
 * use system calls, so a test decides whether a file keeps its inode, its size or its times. The
 * comparison puts the same questions to the index and to the plain functions, with nothing written
 * in between. The index is built before the changes, since a new one would hold nothing outdated
 * to correct.
 */
#include "library/DocumentFolderIndex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using velto::library::DocumentFolderIndex;

// The first uuid is a prefix of the third, so a text with media/2000000000011 also counts as
// mentioning 200000000001. The search is for plain substrings, and the index has to agree even
// there.
const QList<qint64> kUUIDs{200000000001, 200000000002, 2000000000011, 7, -5};

// What a fresh pass over the folder answers: an lstat of every entry, and every regular file
// (links followed) read and decoded when its byte order mark says UTF-16 or UTF-32.
QSet<QByteArray> namesModifiedSinceByPass(const QString &folder, qint64 start)
{
    QSet<QByteArray> names;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat info;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // lstat gives a link's own time, so a write to its target does not count here. Times are
        // compared in whole seconds, with start itself included.
        if (::lstat(path.constData(), &info) == 0 && info.st_mtim.tv_sec >= start)
            names.insert(QFile::encodeName(name));
    }
    return names;
}

QSet<QByteArray> namesMentioningByPass(const QString &folder, const QList<qint64> &uuids)
{
    QSet<QByteArray> names;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = QDir(folder).filePath(name);
        struct stat info;
        // stat follows links, so a linked document is read through its target; folders such as
        // media and links without a target are skipped.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // A UTF-8 mark or no mark leaves text null, which sends the check below to the raw bytes.
        // UTF-16 has to be decoded first, as the zero byte beside each ASCII letter would defeat a
        // byte search.
        const auto encoding = QStringConverter::encodingForData(bytes);
        const QString text = encoding && *encoding != QStringConverter::Utf8
                                 ? QString(QStringDecoder(*encoding, QStringConverter::Flag::Stateless).decode(bytes))
                                 : QString();
        for (qint64 uuid : uuids) {
            const QByteArray wanted = "media/" + QByteArray::number(uuid);
            if (text.isNull() ? bytes.contains(wanted) : text.contains(QString::fromLatin1(wanted)))
                names.insert(QFile::encodeName(name));
        }
    }
    return names;
}

void writeInPlace(const QString &path, const QByteArray &bytes)
{
    // Without O_TRUNC the file keeps its inode and whatever lies beyond the new bytes, so a
    // shorter text leaves the old tail in place.
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pwrite(file, bytes.constData(), size_t(bytes.size()), 0), ssize_t(bytes.size()));
    ::close(file);
}

void writeByRename(const QString &path, const QByteArray &bytes)
{
    // The final name gets a new inode with exactly these bytes, and a temporary name appears and
    // vanishes beside it.
    writeInPlace(path + ".tmp~", bytes);
    ASSERT_EQ(::rename(QFile::encodeName(path + ".tmp~").constData(), QFile::encodeName(path).constData()), 0);
}

QByteArray utf16WithMark(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

// The indexed folder is docs inside the temporary root, so tests can put link targets beside it or
// move it away. The root outlives an index declared in a test body.
class DocumentFolderIndexTest : public ::testing::Test
{
protected:
    QString docs(const QString &name) const { return m_root.filePath("docs/" + name); }

    // Every answer of the kept index equals a fresh pass's. Every other call lets the index learn
    // what the texts mention beforehand, as the background task does, so answers from learned
    // texts are checked after every kind of change too.
    void expectSameAnswers(DocumentFolderIndex &index, const char *step)
    {
        SCOPED_TRACE(step);
        if (m_calls++ % 2 == 1)
            index.learnMediaMentions([](const char *) { return true; });
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Start 0 takes in even a file dated 1000, now and now + 1 separate a file written this
        // second, and now + 100000 leaves only files dated far ahead, such as 4000000000.
        for (qint64 start : {qint64(0), now - 5, now, now + 1, now + 100000})
            EXPECT_EQ(index.namesModifiedSince(start), namesModifiedSinceByPass(m_root.filePath("docs"), start)) << start;
        for (const QList<qint64> &uuids : {kUUIDs.mid(0, 1), kUUIDs.mid(1, 1), kUUIDs.mid(2, 1), kUUIDs.mid(3, 2), kUUIDs}) {
            const QList<QByteArray> found = index.namesMentioningMediaFolders([](const char *) { return true; }, uuids);
            EXPECT_EQ(QSet<QByteArray>(found.cbegin(), found.cend()), namesMentioningByPass(m_root.filePath("docs"), uuids))
                << uuids.first();
        }
    }

    QTemporaryDir m_root;
    int m_calls = 0;
};

// A kept index answers as a fresh pass after every kind of change to the folder: texts written in
// place (same size, same second) and by renaming, removed and new entries, times set back and
// forward, a linked file changed elsewhere, a file changed through another name, UTF-16 texts,
// a sub-folder's contents, lost events and a replaced folder.
TEST_F(DocumentFolderIndexTest, AnswersAsAFreshPassAfterEveryChange)
{
    ASSERT_TRUE(QDir().mkpath(docs("media/200000000001")));
    const QByteArray mentions = "![](media/200000000001/p.png)";
    const QByteArray other = "![](media/200000000002/p.png)";
    const QByteArray none = "![](mediaX200000000001/p.png)";
    // d % 3 == 0 puts the mention in 100, 103, 106 and so on, 14 of the 40 files. The three texts
    // are each 29 bytes long, so swapping them in place changes no size.
    for (int d = 0; d < 40; ++d)
        writeInPlace(docs(QStringLiteral("2000000001%1.md").arg(d, 2, 10, QLatin1Char('0'))), d % 3 ? none : mentions);
    writeInPlace(m_root.filePath("outside.md"), none);
    ASSERT_EQ(::symlink(QFile::encodeName(m_root.filePath("outside.md")).constData(),
                        QFile::encodeName(docs("200000000200.md")).constData()),
              0);
    writeInPlace(docs("200000000201.md"), none);
    // A hard link: writing through the name outside docs changes the text and time of
    // 200000000201.md as well, since both share one inode.
    ASSERT_EQ(::link(QFile::encodeName(docs("200000000201.md")).constData(),
                     QFile::encodeName(m_root.filePath("second-name.md")).constData()),
              0);

    DocumentFolderIndex index(m_root.filePath("docs"));
    expectSameAnswers(index, "first pass");

    writeInPlace(docs("200000000101.md"), mentions);
    expectSameAnswers(index, "written in place, same size");
    writeInPlace(docs("200000000101.md"), other);
    expectSameAnswers(index, "written in place again");
    // This text must be found for three uuids: 200000000002, 2000000000011 and, as its prefix,
    // 200000000001.
    writeByRename(docs("200000000102.md"), other + " and media/2000000000011/x.png");
    expectSameAnswers(index, "written by rename");
    ASSERT_EQ(::unlink(QFile::encodeName(docs("200000000100.md")).constData()), 0);
    writeInPlace(docs("200000000300.md"), mentions);
    expectSameAnswers(index, "removed and made");
    const struct timespec past[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(docs("200000000103.md")).constData(), past, 0), 0);
    const struct timespec future[2] = {{4000000000, 0}, {4000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(docs("200000000104.md")).constData(), future, 0), 0);
    expectSameAnswers(index, "times set");
    // Nothing inside docs is touched, and the link's own time stays, yet 200000000200.md now
    // mentions 200000000001.
    writeInPlace(m_root.filePath("outside.md"), mentions);
    expectSameAnswers(index, "linked file changed");
    writeInPlace(m_root.filePath("second-name.md"), other);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_root.filePath("second-name.md")).constData(), future, 0), 0);
    expectSameAnswers(index, "changed through another name");
    writeByRename(docs("200000000105.md"), utf16WithMark("![](media/200000000001/p.png)"));
    writeByRename(docs("200000000106.md"), utf16WithMark("![](media/-5/p.png) media/7"));
    expectSameAnswers(index, "UTF-16 texts");
    // The new file changes the time of media/200000000001, not of media, and only direct entries
    // of docs belong in an answer.
    writeInPlace(docs("media/200000000001/p.png"), "picture");
    expectSameAnswers(index, "sub-folder changed");

    // Enough events to overflow the watch's queue (alternating names are not merged).
    for (int i = 0; i < 20000; ++i)
        writeInPlace(docs(i % 2 ? "200000000107.md" : "200000000108.md"), i % 2 ? mentions : none);
    writeInPlace(docs("200000000109.md"), mentions);
    expectSameAnswers(index, "after lost events");

    // The folder is moved away and another takes its place.
    ASSERT_TRUE(QDir().rename(m_root.filePath("docs"), m_root.filePath("old-docs")));
    // The path is the same but the folder is a new one, so anything remembered from the old folder
    // must go: 200000000400.md is the only entry left to find.
    ASSERT_TRUE(QDir().mkpath(docs("")));
    writeInPlace(docs("200000000400.md"), mentions);
    expectSameAnswers(index, "folder replaced");
    ASSERT_TRUE(QDir(docs("")).removeRecursively());
    expectSameAnswers(index, "folder gone");
}

// A seeded run of random changes, each followed by the same comparison.
TEST_F(DocumentFolderIndexTest, RandomChangesKeepTheAnswers)
{
    ASSERT_TRUE(QDir().mkpath(docs("")));
    // The last text still matches 200000000001, because the search ignores the x in front of
    // media.
    const QList<QByteArray> texts{"plain text", "media/200000000001/a.png", "media/200000000002/a.png",
                                  "media/2000000000011", "media/-5/b media/7/c", "xmedia/200000000001"};
    std::mt19937 random(7);
    const auto name = [&] { return QStringLiteral("20000000%1.md").arg(1000 + int(random() % 30)); };
    DocumentFolderIndex index(m_root.filePath("docs"));
    for (int step = 0; step < 200; ++step) {
        const QByteArray text = texts[int(random() % texts.size())];
        switch (random() % 5) {
        // Padding to 24 bytes, the length of the longest text, makes these writes equal in size.
        // Over a longer UTF-16 file the mark is overwritten and the old tail stays, so the file is
        // then searched as bytes.
        case 0: writeInPlace(docs(name()), text.leftJustified(24, ' ')); break;
        case 1: writeByRename(docs(name()), text); break;
        case 2: ::unlink(QFile::encodeName(docs(name())).constData()); break;
        case 3: writeByRename(docs(name()), utf16WithMark(QString::fromLatin1(text))); break;
        default: {
            const struct timespec times[2] = {{time_t(random() % 4000000000), 0}, {time_t(random() % 4000000000), 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(docs(name())).constData(), times, 0);
        }
        }
        // Comparing at steps 0, 7, 14 up to 196 lets seven changes pile up between answers; the
        // call after the loop covers the last three steps.
        if (step % 7 == 0)
            expectSameAnswers(index, "random step");
    }
    expectSameAnswers(index, "end");
}

} // namespace
