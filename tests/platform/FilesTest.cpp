/*
 * Tests file operations against real files in a temporary folder that each test gets for itself.
 * The cases set up files with the local helpers, call Files or RegularFiles, and then check both
 * the returned outcome and what is left on disk, since a refused or failed operation must also
 * leave its source and any existing target as they were. RegularFiles is held to stricter rules
 * than Files: it accepts only regular files up to a size cap and follows links instead of copying
 * them. The trash test also changes process-wide environment variables, which it has to put back
 * before it can return early.
 */
#include "QtPrinters.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include <sys/stat.h>

using velto::platform::Files;
using velto::platform::RegularFiles;

namespace {

// Creates missing parent folders and replaces earlier content. A failed ASSERT returns from this
// helper only, so the calling test carries on with the failure recorded.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened distinct from an empty one, so a
    // comparison with empty content cannot pass by accident.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Keeps an unset variable (nullopt) apart from one set to an empty value, so that restoreVariable
// can bring back either state.
std::optional<QByteArray> savedVariable(const char *name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

void restoreVariable(const char *name, const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

class FilesTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return m_folder.filePath(relative); }
    // Created anew for each test and deleted with its contents when the fixture is destroyed, so
    // tests cannot see each other's files.
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(FilesTest, ExistsFoldersAndListing)
{
    ASSERT_TRUE(Files::createFolder(path("a/b/c")).ok());
    EXPECT_TRUE(Files::createFolder(path("a/b/c")).ok()); // already there
    writeFile(path("a/b/file.md"), "x");
    writeFile(path("a/b/.hidden"), "x");
    EXPECT_FALSE(Files::createFolder(path("a/b/file.md")).ok()); // a file is in the way
    // A file used as a parent folder must fail as well, not just a file at the final name.
    EXPECT_FALSE(Files::createFolder(path("a/b/file.md/sub")).ok());

    EXPECT_TRUE(Files::exists(path("a/b/file.md")));
    EXPECT_TRUE(Files::isFolder(path("a/b/c")));
    EXPECT_FALSE(Files::isFolder(path("a/b/file.md")));
    EXPECT_FALSE(Files::exists(path("missing")));
    EXPECT_FALSE(Files::exists(QString()));

    // Listings hold bare names in sorted order, files and folders together. The flag decides
    // whether names starting with a dot are included.
    EXPECT_EQ(Files::list(path("a/b"), false), (QStringList{"c", "file.md"}));
    EXPECT_EQ(Files::list(path("a/b"), true), (QStringList{".hidden", "c", "file.md"}));
    // A path that is not a folder yields no value at all, which callers can tell apart from the
    // empty list of an empty folder.
    EXPECT_FALSE(Files::list(path("a/b/file.md"), true).has_value());
    EXPECT_FALSE(Files::list(path("missing"), true).has_value());
}

TEST_F(FilesTest, CopyFilesAndFoldersWithAndWithoutOverwriteProtection)
{
    writeFile(path("src/one.png"), "1");
    writeFile(path("src/sub/two.png"), "2");
    writeFile(path("src/.meta"), "m");
    // The link stores the relative target "one.png", so where it points depends on the folder it
    // lies in.
    ASSERT_EQ(QFile::link("one.png", path("src/link.png")), true);

    ASSERT_TRUE(Files::copy(path("src"), path("dst")).ok());
    EXPECT_EQ(readFile(path("dst/sub/two.png")), "2");
    EXPECT_EQ(readFile(path("dst/.meta")), "m");
    // The link is copied as a link with its relative target intact. Inside dst it therefore
    // resolves to dst/one.png; following it during the copy, or making it absolute, would break
    // this.
    EXPECT_EQ(QFileInfo(path("dst/link.png")).symLinkTarget(), path("dst/one.png"));

    writeFile(path("other.png"), "new");
    const auto failed = Files::copy(path("other.png"), path("dst/one.png"));
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().contains("exists"));
    // Keep reports success when the target exists but leaves its content alone, so ok() does not
    // mean that the source's bytes are at the target. With a free target name it copies as usual.
    EXPECT_TRUE(Files::copy(path("other.png"), path("dst/one.png"), Files::ExistingTarget::Keep).ok());
    EXPECT_EQ(readFile(path("dst/one.png")), "1"); // never overwritten
    EXPECT_TRUE(Files::copy(path("other.png"), path("dst/three.png"), Files::ExistingTarget::Keep).ok());
    EXPECT_EQ(readFile(path("dst/three.png")), "new");

    EXPECT_FALSE(Files::copy(path("missing"), path("x")).ok());
    // Copying a folder into its own subtree could keep finding its own output, so it must be
    // refused before anything is created there.
    EXPECT_FALSE(Files::copy(path("src"), path("src/sub/inner")).ok()); // into itself
    EXPECT_FALSE(Files::exists(path("src/sub/inner")));
}

TEST_F(FilesTest, FailedFolderCopyLeavesNoHalfCopy)
{
    // The target lies so deep that the second entry's path is longer than the system allows
    // (this fails for every user, root included), after the first entry was copied.
    QString deepFolder = m_folder.path();
    // Each pass adds 201 characters, so the path ends up between 3800 and 4000 long. Adding
    // "/dst/a.txt" makes at most 4010, which still fits the Linux limit of 4096. Single names stay
    // below the usual limit of 255 bytes, so only the total length matters.
    while (deepFolder.size() < 3800)
        deepFolder += "/" + QString(200, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deepFolder));
    writeFile(path("src/a.txt"), "a");
    writeFile(path("src/") + QString(250, QLatin1Char('b')), "b");

    const auto outcome = Files::copy(path("src"), deepFolder + "/dst");
    EXPECT_FALSE(outcome.ok());
    // The copy of a.txt made before the failure must go too, together with the new folder itself.
    EXPECT_FALSE(Files::exists(deepFolder + "/dst"));
    EXPECT_TRUE(Files::exists(path("src/a.txt")));
}

TEST_F(FilesTest, CopyWithoutSyncCopiesRegularFilesOnlyAndNeverOverwrites)
{
    QByteArray data(300000, '\0');
    // The values repeat every 251 bytes, a prime, so the pattern never lines up with power-of-two
    // blocks. A lost, repeated or swapped block changes the content and shows in the comparison.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    writeFile(path("big.bin"), data);
    writeFile(path("empty.bin"), {});
    writeFile(path("taken.bin"), "keep");

    ASSERT_TRUE(Files::copyFileWithoutSync(path("big.bin"), path("big-copy.bin")).ok());
    EXPECT_EQ(readFile(path("big-copy.bin")), data);
    ASSERT_TRUE(Files::copyFileWithoutSync(path("empty.bin"), path("empty-copy.bin")).ok());
    EXPECT_TRUE(readFile(path("empty-copy.bin")).isEmpty());

    // An existing target is never replaced; a folder or a missing file is no source.
    EXPECT_FALSE(Files::copyFileWithoutSync(path("big.bin"), path("taken.bin")).ok());
    EXPECT_EQ(readFile(path("taken.bin")), "keep");
    QDir().mkpath(path("folder"));
    EXPECT_FALSE(Files::copyFileWithoutSync(path("folder"), path("folder-copy")).ok());
    EXPECT_FALSE(Files::exists(path("folder-copy")));
    EXPECT_FALSE(Files::copyFileWithoutSync(path("missing"), path("missing-copy")).ok());
    EXPECT_FALSE(Files::exists(path("missing-copy")));

    EXPECT_TRUE(Files::syncFileSystem(m_folder.path()).ok());
    EXPECT_FALSE(Files::syncFileSystem(path("missing")).ok());
}

TEST_F(FilesTest, MoveNeverReplacesAnExistingTarget)
{
    writeFile(path("a.md"), "a");
    writeFile(path("b.md"), "b");
    // A plain POSIX rename() silently replaces an existing file, so the move needs a way to refuse
    // that. After the refusal both files must still hold their own content.
    const auto refused = Files::move(path("a.md"), path("b.md"));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(readFile(path("b.md")), "b");
    EXPECT_EQ(readFile(path("a.md")), "a");

    ASSERT_TRUE(Files::move(path("a.md"), path("folder-less-name.md")).ok());
    EXPECT_FALSE(Files::exists(path("a.md")));
    writeFile(path("dir/x"), "x");
    ASSERT_TRUE(Files::move(path("dir"), path("dir2")).ok());
    EXPECT_EQ(readFile(path("dir2/x")), "x");
    EXPECT_FALSE(Files::move(path("missing"), path("y")).ok());

    ASSERT_TRUE(Files::remove(path("dir2")).ok());
    EXPECT_FALSE(Files::exists(path("dir2")));
    // Removing something that is not there counts as a failure, so callers that do not mind must
    // check for it themselves.
    EXPECT_FALSE(Files::remove(path("dir2")).ok());
}

TEST_F(FilesTest, AtomicWriteReplacesWholeOrNotAtAll)
{
    ASSERT_TRUE(Files::writeAtomically(path("state.sdata"), "first").ok());
    ASSERT_TRUE(Files::writeAtomically(path("state.sdata"), "second").ok());
    EXPECT_EQ(readFile(path("state.sdata")), "second");
    // Hidden entries are listed as well, so a leftover temporary with a dot name would be noticed.
    EXPECT_EQ(Files::list(m_folder.path(), true), (QStringList{"state.sdata"})); // no temporary left

    // The parent folder is not created on demand; the write fails and gives a reason.
    const auto failed = Files::writeAtomically(path("missing-folder/state.sdata"), "x");
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().isEmpty());
}

TEST_F(FilesTest, AttributesAndSha1)
{
    writeFile(path("abc.txt"), "abc");
    const auto attributes = Files::attributes(path("abc.txt"));
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->size, 3);
    EXPECT_FALSE(attributes->isFolder);
    EXPECT_NE(attributes->inode, 0u);
    // Compares against Qt's own value, so the time must keep the same precision; one cut to whole
    // seconds would normally differ.
    EXPECT_EQ(attributes->modified, QFileInfo(path("abc.txt")).lastModified());
    EXPECT_TRUE(Files::attributes(m_folder.path())->isFolder);
    EXPECT_FALSE(Files::attributes(path("missing")).has_value());

    // FIPS 180 example "abc", and the digest of no bytes.
    EXPECT_EQ(Files::sha1Hex(path("abc.txt")), QString("a9993e364706816aba3e25717850c26c9cd0d89d"));
    writeFile(path("empty"), "");
    EXPECT_EQ(Files::sha1Hex(path("empty")), QString("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    // No value is returned for something that cannot be hashed. Returning the digest of no bytes
    // would make a missing file look like an empty one.
    EXPECT_FALSE(Files::sha1Hex(path("missing")).has_value());
    EXPECT_FALSE(Files::sha1Hex(m_folder.path()).has_value());
}

TEST_F(FilesTest, MoveToTrashFollowsTheFreedesktopTrash)
{
    // Both variables belong to the whole process, so their earlier state is saved before the test
    // points them into its folder.
    const std::optional<QByteArray> savedDataHome = savedVariable("XDG_DATA_HOME");
    const std::optional<QByteArray> savedHome = savedVariable("HOME");
    // The home Trash is used for items on the home's volume, so home and data folder are both
    // made to lie in the test's folder.
    qputenv("HOME", QFile::encodeName(path("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("home/.local/share")));
    QDir().mkpath(path("home/.local/share"));
    writeFile(path("home/doc 1.md"), "text");
    writeFile(path("home/media/a.png"), "png");

    QString trashedFile;
    const auto fileOutcome = Files::moveToTrash(path("home/doc 1.md"), &trashedFile);
    QString trashedFolder;
    const auto folderOutcome = Files::moveToTrash(path("home/media"), &trashedFolder);
    const auto missingOutcome = Files::moveToTrash(path("home/missing"));
    // Puts a new file at the path just emptied, so the next call meets a trash that already holds
    // "doc 1.md".
    writeFile(path("home/doc 1.md"), "second");
    QString trashedAgain;
    const auto againOutcome = Files::moveToTrash(path("home/doc 1.md"), &trashedAgain);
    // Restored before the first ASSERT of this test body. A failing ASSERT returns at once and
    // would otherwise leave later tests with a home folder that has been deleted.
    restoreVariable("XDG_DATA_HOME", savedDataHome);
    restoreVariable("HOME", savedHome);

    ASSERT_TRUE(fileOutcome.ok()) << fileOutcome.error().toStdString();
    ASSERT_TRUE(folderOutcome.ok());
    EXPECT_FALSE(missingOutcome.ok());
    // Both sides are compared as canonical paths, because the temporary folder may itself be
    // reached through a symbolic link.
    const QString trash = QFileInfo(path("home/.local/share/Trash")).canonicalFilePath();
    EXPECT_EQ(QFileInfo(trashedFile).canonicalFilePath(), trash + "/files/doc 1.md");
    EXPECT_EQ(readFile(trashedFile), "text");
    EXPECT_FALSE(Files::exists(path("home/doc 1.md")));
    EXPECT_EQ(readFile(trashedFolder + "/a.png"), "png");
    const QByteArray info = readFile(trash + "/info/doc 1.md.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]"));
    // The original path is stored percent-encoded with its slashes kept, so "doc 1.md" appears as
    // "doc%201.md".
    EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(path("home/doc 1.md"), "/") + "\n")) << info.toStdString();
    EXPECT_TRUE(info.contains("DeletionDate="));

    // A second item of the same name gets a free name of its own.
    ASSERT_TRUE(againOutcome.ok());
    // The number goes before the extension: "doc 1.md" becomes "doc 1 2.md". The info file must
    // carry the same new name, since the trash pairs the two by name.
    EXPECT_EQ(QFileInfo(trashedAgain).fileName(), "doc 1 2.md");
    EXPECT_EQ(readFile(trashedAgain), "second");
    EXPECT_EQ(readFile(trashedFile), "text");
    EXPECT_TRUE(Files::exists(trash + "/info/doc 1 2.md.trashinfo"));
}

// Files handed over by someone else: pipes and devices are refused at once (nothing waits on a
// pipe with no writer), sizes are capped before and while reading, links are followed.
TEST_F(FilesTest, RegularFileReadsRefusePipesDevicesAndOversizeFiles)
{
    writeFile(path("plain.md"), "text");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so an implementation that simply opens it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.md")).constData(), 0600), 0);
    // Reading /dev/zero never reaches an end. Going through a link also shows that the check looks
    // at the link's target and not at the link.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path("zero.md")));
    ASSERT_TRUE(QFile::link(path("plain.md"), path("link.md")));
    {
        // A sparse file past the cap takes no room on the disk.
        QFile big(path("big.md"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // One byte over the cap, the smallest size that must be refused.
        ASSERT_TRUE(big.resize(RegularFiles::kMaxReadSize + 1));
    }

    QString error;
    EXPECT_EQ(RegularFiles::read(path("plain.md"), &error), QByteArray("text"));
    EXPECT_EQ(RegularFiles::read(path("link.md"), &error), QByteArray("text"));
    struct Case
    {
        const char *name;
        const char *reason;
    };
    for (const Case &c : {Case{"pipe.md", "not a regular file"}, Case{"zero.md", "not a regular file"},
                          Case{"big.md", "larger than 256 MB"}, Case{"missing.md", "could not be read"}}) {
        // Without this, a reason left by the previous case could satisfy the checks below; the
        // first two cases expect the same text.
        error.clear();
        EXPECT_FALSE(RegularFiles::read(path(c.name), &error).has_value()) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.name << ": " << error.toStdString();
        // The message must name the path the caller passed, so for the link it says zero.md and
        // not only the device behind it.
        EXPECT_TRUE(error.contains(QLatin1String(c.name))) << error.toStdString();
        EXPECT_FALSE(RegularFiles::check(path(c.name)).ok()) << c.name;
        EXPECT_FALSE(RegularFiles::copy(path(c.name), path(QStringLiteral("copy-%1").arg(c.name))).ok()) << c.name;
        // A refused copy must not leave an empty or partial target behind.
        EXPECT_FALSE(QFileInfo(path(QStringLiteral("copy-%1").arg(c.name))).exists()) << c.name;
    }

    // A file that reports no size (as those of /proc do) is read to its end, and only up to a cap.
    const std::optional<QByteArray> status = RegularFiles::read(QStringLiteral("/proc/self/status"), &error);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->contains("VmRSS"));
    // The reported size is 0, so a check made before reading lets this file through. Only counting
    // the bytes while reading can enforce the cap of 16.
    EXPECT_FALSE(RegularFiles::read(QStringLiteral("/proc/self/status"), &error, 16).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("larger than")));

    // A set stop flag ends the read.
    std::atomic_bool stop = true;
    // The file is readable and small, so the flag alone causes the missing result; a stopped read
    // returns nothing instead of partial data.
    EXPECT_FALSE(RegularFiles::read(path("plain.md"), &error, RegularFiles::kMaxReadSize, &stop).has_value());

    // A link is copied as its target's bytes, never as a link.
    ASSERT_TRUE(RegularFiles::copy(path("link.md"), path("copied.md")).ok());
    EXPECT_FALSE(QFileInfo(path("copied.md")).isSymLink());
    EXPECT_EQ(readFile(path("copied.md")), "text");
    EXPECT_FALSE(RegularFiles::copy(path("plain.md"), path("copied.md")).ok()); // never overwrites
}
