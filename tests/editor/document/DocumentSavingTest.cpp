/*
 * Checks what a save does to the file on disk and to the document's state: its edited mark, its
 * URL and its pending writes. A write can still be pending when the call that started it returns,
 * so tests that call saveToURL or saveTheDocument use waitForPendingWrites before reading the
 * file. Typed text lands at the end of the document, which makes the expected bytes easy to
 * follow.
 */
#include "editor/document/DocumentTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using velto::test::DocumentTest;
using velto::test::readFile;
using SaveOperation = QMRZNDocument::SaveOperation;

namespace {

class DocumentSaving : public DocumentTest
{
};

} // namespace

TEST_F(DocumentSaving, WritesTheTargetOfALinkAndKeepsPermissions)
{
    const QString target = write(QStringLiteral("real/notes.md"), "old\n");
    // Mode 0640 differs from the common default 0644, so a save that put a new file in place
    // without carrying the mode over would show.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QString link = path(QStringLiteral("link.md"));
    ASSERT_TRUE(QFile::link(target, link));
    auto document = open(link);
    ASSERT_TRUE(document);
    type(*document, QStringLiteral("new"));
    EXPECT_FALSE(save(*document).has_value());
    // Replacing the file at the link's own path would turn the link into a plain file and leave
    // the target with the old text.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("old\nnew"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(DocumentSaving, AFailedWriteReportsTheReasonAndKeepsEverything)
{
    const QString file = write(QStringLiteral("gone/notes.md"), "old\n");
    auto document = open(file);
    ASSERT_TRUE(document);
    type(*document, QStringLiteral("mine"));
    // The folder disappears: the write has nowhere to go.
    ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
    const std::optional<DocumentError> error = save(*document);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("Can't save this file!")));
    EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("notes.md")));
    // The mark has to survive a failed save: the typed text now exists only in memory.
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->documentPureString(), QStringLiteral("old\nmine"));
    // Lets queued events run before the flag is looked at.
    QCoreApplication::processEvents();
    EXPECT_FALSE(document->isSavingInternally());
}

TEST_F(DocumentSaving, TextTypedDuringAWriteStaysEditedAndASecondSaveWaits)
{
    const QString file = write(QStringLiteral("w.md"), "a");
    auto document = open(file);
    ASSERT_TRUE(document);
    type(*document, QStringLiteral("b"));
    QStringList order;
    // The text is taken at the call, so this write carries "ab" and not the "c" typed next. The
    // callbacks refer to the local `order`, so the writes must end before the test returns.
    document->saveToURL(document->fileURL(), document->fileType(), SaveOperation::Save,
                        [&](const std::optional<DocumentError> &error) { order << (error ? "first failed" : "first"); });
    // Typed after the first snapshot: not in the first write.
    type(*document, QStringLiteral("c"));
    EXPECT_TRUE(document->hasPendingWrites());
    document->saveToURL(document->fileURL(), document->fileType(), SaveOperation::Save,
                        [&](const std::optional<DocumentError> &error) {
                            order << (error ? "second failed" : "second");
                            // The second write started after the first one ended.
                        });
    document->waitForPendingWrites();
    EXPECT_EQ(order, (QStringList{"first", "second"}));
    EXPECT_EQ(readFile(file), QByteArray("abc"));
    EXPECT_FALSE(document->isDocumentEdited());

    type(*document, QStringLiteral("d"));
    document->saveToURL(document->fileURL(), document->fileType(), SaveOperation::Save, {});
    // Comes after the snapshot, so the file gets "abcd". The write succeeds, yet the edited mark
    // must stay, or "e" would pass for saved.
    type(*document, QStringLiteral("e"));
    document->waitForPendingWrites();
    EXPECT_EQ(readFile(file), QByteArray("abcd"));
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(DocumentSaving, SaveAsMovesTheDocumentAndSaveToDoesNot)
{
    const QString file = write(QStringLiteral("s.md"), "text");
    auto document = open(file);
    ASSERT_TRUE(document);
    const QUrl copy = QUrl::fromLocalFile(path(QStringLiteral("copy.md")));
    EXPECT_FALSE(save(*document, SaveOperation::SaveTo, copy).has_value());
    // SaveTo only exports a copy: the document still belongs to s.md. SaveAs below changes the
    // URL, and s.md keeps "text" without the "!".
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(file));
    EXPECT_EQ(readFile(copy.toLocalFile()), QByteArray("text"));

    const QUrl moved = QUrl::fromLocalFile(path(QStringLiteral("moved.md")));
    type(*document, QStringLiteral("!"));
    EXPECT_FALSE(save(*document, SaveOperation::SaveAs, moved).has_value());
    EXPECT_EQ(document->fileURL(), moved);
    EXPECT_EQ(readFile(moved.toLocalFile()), QByteArray("text!"));
    EXPECT_EQ(readFile(file), QByteArray("text"));
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(DocumentSaving, SaveTheDocumentWritesOnlyWhenSomethingChanged)
{
    const QString file = write(QStringLiteral("t.md"), "text");
    auto document = open(file);
    ASSERT_TRUE(document);
    const QDateTime before = modified(file);
    setModified(file, before.addSecs(-100));
    document->saveTheDocument();
    EXPECT_FALSE(document->hasPendingWrites());
    type(*document, QStringLiteral("+"));
    document->saveTheDocument();
    document->waitForPendingWrites();
    EXPECT_EQ(readFile(file), QByteArray("text+"));

    // Neither read from a file nor saved before, this document has no place to write to, so no
    // write starts even though it has typed text.
    QMRZNDocument untitled(m_env);
    type(untitled, QStringLiteral("x"));
    untitled.saveTheDocument();
    EXPECT_FALSE(untitled.hasPendingWrites());
}

TEST_F(DocumentSaving, UnreadableFileGivesAClearError)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    const QString file = write(QStringLiteral("locked.md"), "text");
    QFile::setPermissions(file, QFileDevice::Permissions());
    DocumentError error;
    EXPECT_FALSE(open(file, &error));
    // Only the beginning is compared, which leaves room for a reason after it.
    EXPECT_TRUE(error.localizedDescription.startsWith(QStringLiteral("Can't open this file!")));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
