/*
 * Checks how an open document reacts when another program rewrites, moves or deletes its file. A
 * typical test opens a backdated file, changes it on disk, signals the change or waits for the
 * watch to do so, advances 200 ms past the debounce, and then compares text, baseline and posted
 * notifications. The baseline, saveDocDate with saveDocFileSize, is what a check measures the file
 * against. Choices a user would make come from hooks the test sets, and texts that were replaced
 * are looked for in the versions folder.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using velto::test::DocumentTest;
using velto::test::readFile;
using velto::test::waitFor;
using velto::test::writeFile;

namespace {

// The helpers share m_file as the one current file: openWatched sets it, rewrite changes it, so
// rewrite needs a file to have been opened first.
class DocumentChanges : public DocumentTest
{
protected:
    // An open document registered for change detection, with its baseline taken.
    QMRZNDocument::Ptr openWatched(const QString &name, const QByteArray &bytes)
    {
        m_file = write(name, bytes);
        // A date 60 s back leaves room for later ones: the default rewrite of +5 s still lies 55 s
        // in the past.
        setModified(m_file, QDateTime::currentDateTime().addSecs(-60));
        auto document = open(m_file);
        if (document)
            document->makeWindowControllers();
        // A failed open comes back as null, so callers assert on the document before they use it.
        return document;
    }
    // Another program rewrites the file, `seconds` after its current date.
    void rewrite(const QByteArray &bytes, double seconds = 5)
    {
        // Read before the write, which stamps the file with the current time. Setting the date
        // afterwards makes it exact relative to the old one: 0.03 gives 30 ms later, -10 gives ten
        // seconds earlier.
        const QDateTime before = modified(m_file);
        ASSERT_TRUE(writeFile(m_file, bytes));
        setModified(m_file, before.addMSecs(qint64(seconds * 1000)));
    }
    // The texts kept in the versions folder.
    QList<QByteArray> keptVersions() const
    {
        // Files come in directory order, which is not fixed, so tests ask whether a text is
        // contained and not where it stands.
        QList<QByteArray> kept;
        QDirIterator it(m_env.versionsFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            kept.append(readFile(it.next()));
        return kept;
    }
    // Signals a change and runs the debounced check.
    void signalAndCheck(QMRZNDocument &document)
    {
        // Scheduling directly keeps the test independent of when the file system's watch reports.
        // The 200 ms that follow are exactly the debounce, so the check has run on return.
        document.qmr_scheduleDebouncedReload();
        advance(200);
    }

    QString m_file;
};

} // namespace

TEST_F(DocumentChanges, AnOutsideRewriteReloadsAfterTheDebounce)
{
    auto document = openWatched(QStringLiteral("n.md"), "old\n");
    ASSERT_TRUE(document);
    // Opening posts notifications too; their number is remembered so that the comparison below
    // covers the reload alone.
    const QStringList before = postedBy(*document);
    rewrite("new text\n");
    // The file's watch signals the rewrite; the check waits 0.2 s after the last signal.
    ASSERT_TRUE(waitFor([&] { return document->hasPendingReloadCheck(); }));
    // The condition is never true, so this waits the full 50 ms for late watch signals. One
    // arriving after the next advance would restart the debounce and move the reload.
    waitFor([] { return false; }, std::chrono::milliseconds(50));
    // One millisecond short of the debounce, the old text must still be there; the next advance of
    // 1 completes the 200.
    advance(199);
    EXPECT_EQ(document->documentPureString(), QStringLiteral("old\n"));
    advance(1);
    EXPECT_EQ(document->documentPureString(), QStringLiteral("new text\n"));
    QCoreApplication::processEvents();
    EXPECT_EQ(postedBy(*document).mid(before.size()),
              (QStringList{QMRZNDocumentWillReloadFromDiskNotification, kQMRDocumentNeedToHighlightNotification,
                           QMRZNDocumentDidReloadFromDiskNotification}));
    EXPECT_EQ(document->saveDocDate(), modified(m_file));
    // "new text" and its newline make 8 + 1 bytes.
    EXPECT_EQ(document->saveDocFileSize(), 9);
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(DocumentChanges, WhatCountsAsAChange)
{
    struct Row
    {
        const char *what;
        QByteArray bytes;
        double seconds;
        bool reloads;
    };
    // A new size is enough by itself: "longer text" has 11 bytes against 4 and reloads even with
    // an older date. With equal size the date decides, and it must be later by more than the
    // tolerance: 1 s counts, while 0.03 s and -10 s do not.
    const Row rows[] = {
        {"touch within the tolerance", "same", 0.03, false},
        {"older date, same size", "SAME", -10, false},
        {"older date, new size", "longer text", -10, true},
        {"newer date, same size", "SAME", 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto document = openWatched(QStringLiteral("c.md"), "same");
        ASSERT_TRUE(document);
        rewrite(row.bytes, row.seconds);
        signalAndCheck(*document);
        EXPECT_EQ(document->documentPureString() == QString::fromLatin1(row.bytes) && row.bytes != "same", row.reloads);
    }
}

TEST_F(DocumentChanges, SignalsInABurstMakeOneCheck)
{
    auto document = openWatched(QStringLiteral("b.md"), "one");
    ASSERT_TRUE(document);
    rewrite("two!");
    document->qmr_scheduleDebouncedReload();
    advance(100);
    // The second signal restarts the wait. The first alone would be due at 200 ms; now the check
    // is due at 100 + 200 = 300, so at 299 nothing may have been posted.
    document->qmr_scheduleDebouncedReload();
    advance(199);
    EXPECT_FALSE(postedBy(*document).contains(QMRZNDocumentWillReloadFromDiskNotification));
    advance(1);
    EXPECT_EQ(postedBy(*document).count(QMRZNDocumentWillReloadFromDiskNotification), 1);
    EXPECT_FALSE(document->hasPendingReloadCheck());
}

TEST_F(DocumentChanges, ASameSizeChangeRightAfterAReloadIsCheckedAgainLater)
{
    auto document = openWatched(QStringLiteral("cool.md"), "aaaa");
    ASSERT_TRUE(document);
    rewrite("bbbb");
    signalAndCheck(*document);
    ASSERT_EQ(document->documentPureString(), QStringLiteral("bbbb"));
    const QDateTime baseline = document->saveDocDate();
    // 0.3 s after the reload another program writes again, with the same size.
    advance(100);
    rewrite("cccc", 2);
    signalAndCheck(*document);
    // The check ran 300 ms after the reload and saw a newer date with the same four bytes of size,
    // so it was put off. The baseline must not move here, or the later check would find nothing
    // changed.
    EXPECT_EQ(document->documentPureString(), QStringLiteral("bbbb"));
    EXPECT_EQ(document->saveDocDate(), baseline);
    // No new signal is given: the postponed check comes by itself, at the latest 300 + 800 = 1100
    // ms after the first reload.
    advance(800);
    EXPECT_EQ(document->documentPureString(), QStringLiteral("cccc"));
    EXPECT_EQ(postedBy(*document).count(QMRZNDocumentWillReloadFromDiskNotification), 2);
}

TEST_F(DocumentChanges, UnsavedEditsAreNeverReplacedAndTheNextSaveAsks)
{
    struct Row
    {
        DocumentConflictChoice choice;
        QByteArray fileAfter;
        QString textAfter;
        bool saveFails;
    };
    // KeepMine writes the edited text over the file, TakeDiskText loads the file into the editor,
    // and Cancel leaves both as they are and makes the save report an error.
    const Row rows[] = {
        {DocumentConflictChoice::KeepMine, "mine\n+", QStringLiteral("mine\n+"), false},
        {DocumentConflictChoice::TakeDiskText, "theirs\n", QStringLiteral("theirs\n"), false},
        {DocumentConflictChoice::Cancel, "theirs\n", QStringLiteral("mine\n+"), true},
    };
    int row = 0;
    for (const Row &expected : rows) {
        SCOPED_TRACE(row);
        // A folder for each row, so that a text kept in an earlier row cannot satisfy this row's
        // checks.
        m_env.versionsFolder = path(QStringLiteral("versions-%1").arg(row++));
        DocumentEnvironment::current() = m_env;
        // Each row's document may take the address of the previous row's: only its own posts count.
        forgetPosted();
        auto document = openWatched(QStringLiteral("conflict.md"), "mine\n");
        ASSERT_TRUE(document);
        type(*document, QStringLiteral("+"));
        rewrite("theirs\n");
        const QDateTime baseline = document->saveDocDate();
        signalAndCheck(*document);
        EXPECT_EQ(document->documentPureString(), QStringLiteral("mine\n+"));
        // The baseline still describes the file as it was before the outside change, so the disk's
        // text has not been accepted as known.
        EXPECT_EQ(document->saveDocDate(), baseline);
        EXPECT_TRUE(document->hasUnresolvedConflict());
        EXPECT_EQ(postedBy(*document).count(QMRZNDocumentDidDetectConflictNotification), 1);
        EXPECT_FALSE(lastUserInfo(QMRZNDocumentDidDetectConflictNotification).value("message").toString().isEmpty());

        // An implicit autosave waits for the user's choice.
        std::optional<DocumentError> autosaveError;
        // The result is asserted right after the call, so the completion has to run before the
        // call returns.
        document->autosaveWithImplicitCancellability(true, [&](const std::optional<DocumentError> &error) { autosaveError = error; });
        ASSERT_TRUE(autosaveError.has_value());
        EXPECT_EQ(autosaveError->code, 3072);
        EXPECT_EQ(readFile(m_file), QByteArray("theirs\n"));

        int asked = 0;
        m_hooks.resolveConflict = [&](QMRZNDocument &, QWidget *) {
            ++asked;
            return expected.choice;
        };
        // save returns an error or nothing, so a value here means that the save failed.
        EXPECT_EQ(save(*document).has_value(), expected.saveFails);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(readFile(m_file), expected.fileAfter);
        EXPECT_EQ(document->documentPureString(), expected.textAfter);
        // Whatever was chosen, both texts still exist.
        const QList<QByteArray> kept = keptVersions();
        EXPECT_TRUE(kept.contains("theirs\n") || readFile(m_file) == "theirs\n");
        EXPECT_TRUE(kept.contains("mine\n+") || readFile(m_file) == "mine\n+" || document->documentPureString() == "mine\n+");
        // Stricter than the lines above: the disk's text is in the versions folder for each
        // choice, even for Cancel, which also leaves it in the file.
        EXPECT_TRUE(kept.contains("theirs\n"));
        // Here the user's text is gone from both the editor and the file, so the versions folder
        // is where it must be.
        if (expected.choice == DocumentConflictChoice::TakeDiskText) {
            EXPECT_TRUE(kept.contains("mine\n+"));
        }
        // The hook holds references to this pass's asked and expected, so it is cleared before
        // they go out of scope.
        m_hooks.resolveConflict = nullptr;
        document->close();
    }
}

TEST_F(DocumentChanges, ADeletedFileIsReportedOnceAndAnExplicitSaveWritesItAgain)
{
    auto document = openWatched(QStringLiteral("d.md"), "text");
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->qmr_isRegisteredInWatcher());
    ASSERT_TRUE(QFile::remove(m_file));
    signalAndCheck(*document);
    // The second check finds the file still missing and must not post the deletion again.
    signalAndCheck(*document);
    EXPECT_TRUE(document->isMissingOnDisk());
    EXPECT_FALSE(document->qmr_isRegisteredInWatcher());
    EXPECT_EQ(postedBy(*document).count(QMRZNDocumentWasDeletedExternallyNotification), 1);
    EXPECT_TRUE(lastUserInfo(QMRZNDocumentWasDeletedExternallyNotification).value("message").toString().contains("d.md"));
    EXPECT_EQ(document->documentPureString(), QStringLiteral("text"));

    type(*document, QStringLiteral("!"));
    std::optional<DocumentError> autosaveError;
    document->autosaveWithImplicitCancellability(true, [&](const std::optional<DocumentError> &error) { autosaveError = error; });
    ASSERT_TRUE(autosaveError.has_value());
    EXPECT_EQ(autosaveError->code, 3072);
    EXPECT_EQ(autosaveError->localizedDescription, QStringLiteral("File was deleted externally; skipping implicit autosave."));
    // An autosave nobody asked for must not bring a deleted file back.
    EXPECT_FALSE(QFile::exists(m_file));

    // An explicit save does recreate the file. It also ends the missing state and registers the
    // document with the watcher again, so later outside changes are noticed.
    EXPECT_FALSE(save(*document).has_value());
    EXPECT_EQ(readFile(m_file), QByteArray("text!"));
    EXPECT_FALSE(document->isMissingOnDisk());
    EXPECT_TRUE(document->qmr_isRegisteredInWatcher());
}

TEST_F(DocumentChanges, ClosingAnEditedMissingDocumentAsksWhereToSave)
{
    auto document = openWatched(QStringLiteral("gone.md"), "text");
    ASSERT_TRUE(document);
    type(*document, QStringLiteral("!"));
    ASSERT_TRUE(QFile::remove(m_file));
    signalAndCheck(*document);
    ASSERT_TRUE(document->isMissingOnDisk());
    // An empty URL means that no place was chosen. close then returns false and the document keeps
    // its unsaved text, so the second attempt can ask again and write it.
    m_hooks.askWhereToSaveMissingDocument = [](QMRZNDocument &, QWidget *) { return QUrl(); };
    EXPECT_FALSE(document->close());
    const QString rescue = path(QStringLiteral("rescued.md"));
    m_hooks.askWhereToSaveMissingDocument = [&](QMRZNDocument &, QWidget *) { return QUrl::fromLocalFile(rescue); };
    EXPECT_TRUE(document->close());
    EXPECT_EQ(readFile(rescue), QByteArray("text!"));
}

TEST_F(DocumentChanges, AFileMovedInItsFolderIsFollowed)
{
    auto document = openWatched(QStringLiteral("before.md"), "text");
    ASSERT_TRUE(document);
    const QString after = path(QStringLiteral("after.md"));
    // A rename within a folder keeps the file's inode, which is what lets the document tell a move
    // from a deletion.
    ASSERT_TRUE(QFile::rename(m_file, after));
    // The folder's watch reports the change; the check after it finds the file by its inode.
    ASSERT_TRUE(waitFor([&] { return document->hasPendingReloadCheck(); }));
    advance(200);
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(after));
    EXPECT_EQ(lastUserInfo(QMRZNDocumentDidMoveNotification).value("newURL").toUrl(), QUrl::fromLocalFile(after));
    EXPECT_FALSE(document->isMissingOnDisk());
    EXPECT_FALSE(postedBy(*document).contains(QMRZNDocumentWasDeletedExternallyNotification));
}

TEST_F(DocumentChanges, AFileMovedAsideAndWrittenAgainIsReloadedNotFollowed)
{
    auto document = openWatched(QStringLiteral("kept.md"), "first");
    ASSERT_TRUE(document);
    // An editor's save: the old file becomes a backup and a new file takes the name.
    ASSERT_TRUE(QFile::rename(m_file, m_file + "~"));
    // The signal comes from the rename, while nothing bears the name yet. The new file is written
    // before the debounce ends, so the check sees only the finished state.
    ASSERT_TRUE(waitFor([&] { return document->hasPendingReloadCheck(); }));
    ASSERT_TRUE(writeFile(m_file, "second"));
    advance(200);
    // A file at the old path takes precedence over the old inode, which now belongs to the backup;
    // otherwise the document would go on editing "kept.md~".
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(m_file));
    EXPECT_EQ(document->documentPureString(), QStringLiteral("second"));
    EXPECT_FALSE(postedBy(*document).contains(QMRZNDocumentDidMoveNotification));
}

TEST_F(DocumentChanges, FileSystemSignalsLeadToACheck)
{
    auto document = openWatched(QStringLiteral("sig.md"), "text");
    ASSERT_TRUE(document);
    rewrite("other text");
    // Nothing here schedules a check by hand, so a pending one shows that the watch itself raised
    // it.
    ASSERT_TRUE(waitFor([&] { return document->hasPendingReloadCheck(); }));
    advance(200);
    EXPECT_EQ(document->documentPureString(), QStringLiteral("other text"));
}

TEST_F(DocumentChanges, APackageFolderCountsAsPresent)
{
    write(QStringLiteral("p.textbundle/assets/a.png"), "png");
    // m_file is the text inside the bundle, while the document is opened on the folder.
    m_file = write(QStringLiteral("p.textbundle/text.md"), "text");
    auto document = open(path(QStringLiteral("p.textbundle")));
    ASSERT_TRUE(document);
    document->makeWindowControllers();
    signalAndCheck(*document);
    EXPECT_FALSE(document->isMissingOnDisk());
    EXPECT_TRUE(document->qmr_fileExistsAtURL(document->fileURL()));
    // The answer depends on the asking document: one that has not opened a package does not accept
    // a folder as its file.
    QMRZNDocument plain(m_env);
    EXPECT_FALSE(plain.qmr_fileExistsAtURL(document->fileURL()));
}

TEST_F(DocumentChanges, AFailedReloadKeepsTheTextAndSaysWhy)
{
    auto document = openWatched(QStringLiteral("bad.md"), "good text");
    ASSERT_TRUE(document);
    const QDateTime baseline = document->saveDocDate();
    // In UTF-8 the byte E9 starts a three-byte sequence, but a space follows it, so the new
    // content cannot be decoded as UTF-8.
    rewrite("caf\xE9 au lait");
    signalAndCheck(*document);
    EXPECT_EQ(document->documentPureString(), QStringLiteral("good text"));
    // With the old baseline kept, the unreadable file still counts as changed and is not mistaken
    // for the text shown.
    EXPECT_EQ(document->saveDocDate(), baseline);
    EXPECT_TRUE(postedBy(*document).contains(QMRZNDocumentReloadDidFailNotification));
    EXPECT_TRUE(lastUserInfo(QMRZNDocumentReloadDidFailNotification).value("message").toString().contains("bad.md"));
}

TEST_F(DocumentChanges, RevertingAnEditedDocumentKeepsItsTextFirst)
{
    auto document = openWatched(QStringLiteral("rev.md"), "disk");
    ASSERT_TRUE(document);
    type(*document, QStringLiteral(" and mine"));
    document->reloadDocumentFromDisk();
    EXPECT_EQ(document->documentPureString(), QStringLiteral("disk"));
    EXPECT_TRUE(keptVersions().contains("disk and mine"));
    // A second revert right after is skipped by the cooldown.
    type(*document, QStringLiteral("?"));
    // A skipped revert also returns true, so the return value does not tell whether the text was
    // replaced. No time has been advanced since the first revert, so the cooldown still holds.
    EXPECT_TRUE(document->revertToContentsOfURL(document->fileURL(), document->fileType(), nullptr));
    EXPECT_EQ(document->documentPureString(), QStringLiteral("disk?"));
}

TEST_F(DocumentChanges, WithoutAHookTheUserIsAskedInAMessageBox)
{
    auto document = openWatched(QStringLiteral("ask.md"), "mine");
    ASSERT_TRUE(document);
    type(*document, QStringLiteral("!"));
    rewrite("theirs");
    QString question;
    // The box is modal: answer it from the event loop it runs. A save asked for meanwhile (the
    // autosave timer) waits for the answer instead of asking again.
    QTimer::singleShot(0, [&document] { document->saveToURL(document->fileURL(), document->fileType(), QMRZNDocument::SaveOperation::Save, {}); });
    // Queued before the save, because save does not return until the box is answered. Zero-delay
    // timers fire once the box's own event loop runs.
    QTimer::singleShot(0, [&question] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        question = box->text();
        for (QAbstractButton *button : box->buttons()) {
            // The button is found by its caption, so changing that wording leaves the box
            // unanswered and the test hanging.
            if (button->text() == QStringLiteral("Use the Text on Disk"))
                button->click();
        }
    });
    EXPECT_FALSE(save(*document).has_value());
    EXPECT_TRUE(question.contains(QStringLiteral("ask.md")));
    EXPECT_EQ(document->documentPureString(), QStringLiteral("theirs"));
    EXPECT_EQ(readFile(m_file), QByteArray("theirs"));
    EXPECT_TRUE(keptVersions().contains("mine!"));
}

namespace {

// Global because a Qt message handler is a plain function pointer and cannot capture a test's
// variables.
QStringList loggedLines;

void captureLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Messages of other categories are dropped, so they cannot disturb the checks on line order
    // and emptiness.
    if (QByteArray(context.category) == "velto.document")
        loggedLines.append(message);
}

} // namespace

TEST_F(DocumentChanges, DiagnosticsAreWrittenOnlyWhenSwitchedOn)
{
    auto document = openWatched(QStringLiteral("log.md"), "one");
    ASSERT_TRUE(document);
    loggedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    rewrite("two!");
    signalAndCheck(*document);
    EXPECT_TRUE(loggedLines.isEmpty());
    document->enableChangeDetectionLogging = true;
    // Five bytes after four: the size changes along with the date, which gives both flags the
    // value 1 and avoids the delay that a same-size change meets right after a reload.
    rewrite("three");
    signalAndCheck(*document);
    // Restored before the ASSERT below, which returns from the test when it fails and would
    // otherwise leave captureLog installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_GE(loggedLines.size(), 3);
    EXPECT_TRUE(loggedLines[0].startsWith(QStringLiteral("Change detected (dateChanged=1, sizeChanged=1). diskDate=")));
    EXPECT_TRUE(loggedLines[1].startsWith(QStringLiteral("post QMRZNDocumentWillReloadFromDiskNotification:")));
    EXPECT_TRUE(loggedLines[2].startsWith(QStringLiteral("Reload succeeded. Updated baseline date=")));
}
