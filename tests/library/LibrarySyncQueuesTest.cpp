/*
 * Checks how QMRWaitForSyncData moves records between its waiting, in-flight, failed and
 * to-be-deleted lists, and what a restart makes of them. An upload enters through addSyncObjects,
 * is taken into flight by fetchObjectsForSync and leaves once confirmed; a deletion waits in a
 * list of its own but shares the in-flight list. Lists are compared by cloud record name and in
 * order. A restart is played by building a second object on the folder the first one used, with no
 * explicit save call in between.
 */
#include "LibraryTestSupport.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBMetaData.h"
#include "library/QMRDBTag.h"
#include "library/QMRWaitForSyncData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Records = QMRWaitForSyncData::Records;
using velto::test::recordNames;

QMRDBBaseData::Ptr tag(qint64 uuid, const QString &name = {})
{
    return std::make_shared<QMRDBTag>(uuid, name);
}

QMRDBBaseData::Ptr deletion(const QString &name)
{
    return std::make_shared<QMRDBDeleteCKRecordID>(name);
}

// The range is half open: tags(60, 40) gives tag-60 to tag-99, and a count of 0 gives an empty
// list, which the table of upload passes relies on.
Records tags(qint64 first, qint64 count)
{
    Records records;
    for (qint64 uuid = first; uuid < first + count; ++uuid)
        records.append(tag(uuid));
    return records;
}

class LibrarySyncQueues : public ::testing::Test
{
protected:
    // The fixture does not create this subfolder. Its name matters to the clearing test, which
    // looks for it again inside the Trash.
    QString folder() const { return m_dir.filePath("cloudkitSyncData"); }
    QTemporaryDir m_dir;
};

TEST_F(LibrarySyncQueues, AnUploadPassTakesTheLastEntries)
{
    struct Case
    {
        const char *name;
        qint64 queued;
        qint64 asked;
        // It is also the number of entries left waiting, because uuids start at 0: with 100 queued
        // and 40 asked, 60 to 99 are taken and 0 to 59 stay.
        qint64 firstTaken; // the taken entries are firstTaken .. queued-1
    };
    const std::vector<Case> cases = {
        {"0 means 5", 12, 0, 7},
        {"a negative count means 5", 12, -3, 7},
        {"more than queued takes all", 3, 40, 0},
        {"40 of 100 takes 60 to 99", 100, 40, 60},
        {"exactly as many as queued", 4, 4, 0},
        {"an empty list gives nothing", 0, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a folder of its own, or the queues would start with what the case before
        // it left on disk.
        QTemporaryDir dir;
        QMRWaitForSyncData queues(dir.path());
        queues.addSyncObjects(tags(0, c.queued));
        const Records taken = queues.fetchObjectsForSync(c.asked);
        EXPECT_EQ(recordNames(taken), recordNames(tags(c.firstTaken, c.queued - c.firstTaken)));
        EXPECT_EQ(recordNames(queues.syncDataArr()), recordNames(tags(0, c.firstTaken)));
        EXPECT_EQ(recordNames(queues.nowSyncingDataArr()), recordNames(taken));
        EXPECT_EQ(queues.isHasObjectsForSync(), c.firstTaken > 0);
    }
}

TEST_F(LibrarySyncQueues, ARecordQueuedAgainReplacesItsEntryAndMovesToTheEnd)
{
    QMRWaitForSyncData queues(folder());
    auto article = std::make_shared<QMRDBArticle>();
    // The article shares uuid 1 with a tag queued beside it, so the test also shows that entries
    // are matched by record name and not by uuid alone.
    article->uuid = 1;
    article->docName = "old";
    queues.addSyncObjects({article, tag(1), tag(2)});
    // A second object is needed here: changing the queued one through its shared pointer could
    // show "new" without any replacement having happened.
    auto saved = std::make_shared<QMRDBArticle>();
    saved->uuid = 1;
    saved->docName = "new";
    queues.addSyncObjects({saved});
    const Records queued = queues.syncDataArr();
    EXPECT_EQ(recordNames(queued), (QStringList{"tag-1", "tag-2", "article-1"}));
    EXPECT_EQ(std::static_pointer_cast<QMRDBArticle>(queued.last())->docName, "new");

    queues.addSyncObjects({});
    EXPECT_EQ(queues.syncDataArr().size(), 3);
}

TEST_F(LibrarySyncQueues, FinishingRemovesConfirmedEntries)
{
    QMRWaitForSyncData queues(folder());
    queues.addSyncObjects(tags(1, 4));
    queues.fetchObjectsForSync(4);
    // The confirmed record is a different object with a different name field; it matches because
    // its record name is tag-2 too.
    queues.finishNowSyncingObject(tag(2, "another copy, same record"));
    EXPECT_EQ(recordNames(queues.nowSyncingDataArr()), (QStringList{"tag-1", "tag-3", "tag-4"}));
    // tag-99 is not in flight and is passed over, while tag-1 and tag-4 from the same call are
    // removed.
    queues.finishSyncJobForNowSyncingObjects({tag(1), tag(4), tag(99)});
    EXPECT_EQ(recordNames(queues.nowSyncingDataArr()), QStringList{"tag-3"});
    queues.finishNowSyncingObject(nullptr);
    EXPECT_EQ(queues.nowSyncingDataArr().size(), 1);
}

TEST_F(LibrarySyncQueues, StrandedEntriesGoBackOnlyWhenNothingWaits)
{
    QMRWaitForSyncData queues(folder());
    queues.addSyncObjects(tags(1, 3));
    queues.fetchObjectsForSync(2); // tag-2, tag-3 in flight; tag-1 waits
    queues.addNowSyncingObjectsToWaitForSync();
    EXPECT_EQ(recordNames(queues.syncDataArr()), QStringList{"tag-1"});
    EXPECT_EQ(queues.nowSyncingDataArr().size(), 2);

    // Asking for more than the one waiting entry empties the waiting list, which is the condition
    // for the next call to move anything back.
    queues.fetchObjectsForSync(5); // tag-1 joins the flight
    queues.addNowSyncingObjectsToWaitForSync();
    // The entries return in the order they went into flight: tag-2 and tag-3 from the first pass,
    // then tag-1 from the second.
    EXPECT_EQ(recordNames(queues.syncDataArr()), (QStringList{"tag-2", "tag-3", "tag-1"}));
    EXPECT_TRUE(queues.nowSyncingDataArr().isEmpty());
}

TEST_F(LibrarySyncQueues, FailedEntriesAreSplitIntoUploadsAndDeletions)
{
    QMRWaitForSyncData queues(folder());
    queues.addErrorSyncObjects({tag(1), deletion("cat-5"), std::make_shared<QMRDBMetaData>("m.json"),
                                deletion("article-7")});
    // A record that fails again is kept once and moves to the end, so tag-1 goes from first place
    // to last.
    queues.addErrorSyncObjects({tag(1, "again")});
    EXPECT_EQ(recordNames(queues.syncErrorDataArr()), (QStringList{"cat-5", "metadata-m.json", "article-7", "tag-1"}));
    queues.addErrorSyncObjectsToWaitForSyncQueue();
    EXPECT_TRUE(queues.syncErrorDataArr().isEmpty());
    // The record's kind decides where it goes: deletion entries join the delete list and the rest
    // the upload list, each keeping the order of the failed list.
    EXPECT_EQ(recordNames(queues.syncDataArr()), (QStringList{"metadata-m.json", "tag-1"}));
    EXPECT_EQ(recordNames(queues.waitForDeleteDataArr()), (QStringList{"cat-5", "article-7"}));
}

TEST_F(LibrarySyncQueues, ADeletePassNamesEachRecordOnce)
{
    QMRWaitForSyncData queues(folder());
    // Four entries are queued over the two calls but they carry two record names, since
    // deletion("tag-1") names the same record as tag(1). The pass returns each name once, in order
    // of first appearance.
    queues.addWaitForDeleteObjects({tag(1), tag(2, "copy"), deletion("tag-1")});
    queues.addWaitForDeleteObjects({tag(2)});
    EXPECT_EQ(queues.waitForDeleteDataArr().size(), 4) << "the delete list keeps duplicates";
    EXPECT_EQ(queues.fetchWaitForDeleteObjects(), (QStringList{"tag-1", "tag-2"}));
    EXPECT_TRUE(queues.waitForDeleteDataArr().isEmpty());
    EXPECT_TRUE(queues.fetchWaitForDeleteObjects().isEmpty());
}

TEST_F(LibrarySyncQueues, DeletionsInFlightSurviveAStopUntilConfirmed)
{
    {
        QMRWaitForSyncData queues(folder());
        queues.addWaitForDeleteObjects({tag(1), tag(2), tag(3)});
        // A name the pass saves is dropped; the others wait in flight for the server's answer.
        EXPECT_EQ(queues.fetchWaitForDeleteObjects({"tag-2"}), (QStringList{"tag-1", "tag-3"}));
        EXPECT_EQ(recordNames(queues.nowSyncingDataArr()), (QStringList{"tag-1", "tag-3"}));
        // The answer comes as a deletion entry although a tag was queued; the shared record name
        // is enough to confirm it.
        queues.finishSyncJobForNowSyncingObjects({deletion("tag-1")});
    } // stopped before tag-3's deletion was confirmed
    QMRWaitForSyncData restarted(folder());
    EXPECT_EQ(recordNames(restarted.waitForDeleteDataArr()), QStringList{"tag-3"});
    EXPECT_TRUE(restarted.syncDataArr().isEmpty()) << "a deletion is never queued as an upload";
    EXPECT_TRUE(restarted.nowSyncingDataArr().isEmpty());
}

TEST_F(LibrarySyncQueues, TheListsSurviveARestart)
{
    {
        QMRWaitForSyncData queues(folder());
        auto cat = std::make_shared<QMRDBCat>();
        cat->uuid = 3;
        cat->name = "Notes";
        cat->isEnableLaTeX = true;
        queues.addSyncObjects({cat, std::make_shared<QMRDBArticleMediaNeedSync>(8)});
        queues.addWaitForDeleteObjects({tag(4)});
    }
    QMRWaitForSyncData reopened(folder());
    const Records queued = reopened.syncDataArr();
    // This must stop the test on a mismatch, because first() below needs a list that is not empty.
    ASSERT_EQ(recordNames(queued), (QStringList{"cat-3", "docs_media_need_sync-8"}));
    // The dynamic cast yields null unless the entry was read back as a real category, so it checks
    // the restored type as well as the fields.
    const auto cat = std::dynamic_pointer_cast<QMRDBCat>(queued.first());
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->name, "Notes");
    EXPECT_TRUE(cat->isEnableLaTeX);
    EXPECT_EQ(recordNames(reopened.waitForDeleteDataArr()), QStringList{"tag-4"});
}

TEST_F(LibrarySyncQueues, AfterAStopDuringAPassInFlightAndFailedEntriesAreBackInLine)
{
    {
        QMRWaitForSyncData queues(folder());
        queues.addSyncObjects(tags(1, 5));
        queues.fetchObjectsForSync(2); // tag-4 and tag-5 in flight
        // tag-5 is now both in flight and failed, yet it must be queued once after the restart.
        queues.addErrorSyncObjects({tag(5), deletion("cat-9")});
        queues.addSyncObjects({tag(6)});
        // The program stops here, before the pass is confirmed.
    }
    QMRWaitForSyncData restarted(folder());
    // Entries still waiting keep their place and the interrupted ones line up behind them. Unlike
    // addNowSyncingObjectsToWaitForSync, a restart returns them even though others are waiting.
    EXPECT_EQ(recordNames(restarted.syncDataArr()), (QStringList{"tag-1", "tag-2", "tag-3", "tag-6", "tag-4", "tag-5"}));
    EXPECT_TRUE(restarted.nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(restarted.syncErrorDataArr().isEmpty());
    EXPECT_EQ(recordNames(restarted.waitForDeleteDataArr()), QStringList{"cat-9"});

    // The files say the same: a second restart finds nothing in flight or failed.
    QMRWaitForSyncData again(folder());
    EXPECT_EQ(again.syncDataArr().size(), 6);
    EXPECT_TRUE(again.nowSyncingDataArr().isEmpty());
    EXPECT_TRUE(again.syncErrorDataArr().isEmpty());
}

TEST_F(LibrarySyncQueues, AnUnreadableFileGivesAnEmptyList)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // This object serves to learn the file's path. It was built before the garbage is written, so
    // a fresh one has to do the reading.
    QMRWaitForSyncData probe(folder());
    QFile file(probe.syncDataSaveToURL());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    file.close();
    QMRWaitForSyncData queues(folder());
    EXPECT_TRUE(queues.syncDataArr().isEmpty());
    queues.addSyncObjects({tag(1)});
    // A third object reads the entry back, which shows that the unreadable file was replaced by a
    // usable one.
    EXPECT_EQ(QMRWaitForSyncData(folder()).syncDataArr().size(), 1);
}

TEST_F(LibrarySyncQueues, ClearingEmptiesEveryListAlsoAfterARestart)
{
    // The Trash is found through XDG_DATA_HOME, so pointing it at a temporary folder keeps the
    // user's own Trash out of the test.
    QTemporaryDir xdg;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // qgetenv gives an empty value both for an unset variable and for one set to nothing; this
    // flag lets the end of the test restore the right state.
    const bool hadPrevious = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
    {
        QMRWaitForSyncData queues(folder());
        queues.addSyncObjects(tags(1, 3));
        // Taking one entry puts tag-3 in flight, so that list has something to lose when
        // everything is cleared.
        queues.fetchObjectsForSync(1);
        queues.addErrorSyncObjects({tag(9)});
        queues.addWaitForDeleteObjects({tag(8)});
        queues.holdObjects({tag(7)}, {tag(6)});
        queues.addUnplacedDocuments({5});
        queues.clearAllDataAndMoveDataFilesToTrash();
        EXPECT_TRUE(queues.heldDataArr().isEmpty());
        EXPECT_TRUE(queues.syncDataArr().isEmpty());
        EXPECT_TRUE(queues.nowSyncingDataArr().isEmpty());
        EXPECT_TRUE(queues.syncErrorDataArr().isEmpty());
        EXPECT_TRUE(queues.waitForDeleteDataArr().isEmpty());
    }
    QMRWaitForSyncData restarted(folder());
    EXPECT_TRUE(restarted.syncDataArr().isEmpty());
    EXPECT_TRUE(restarted.waitForDeleteDataArr().isEmpty());
    EXPECT_TRUE(restarted.heldDataArr().isEmpty());
    EXPECT_TRUE(restarted.strandedHeldObjects().isEmpty());
    EXPECT_TRUE(restarted.takeUnplacedDocuments({5}).isEmpty());
    EXPECT_TRUE(QFile::exists(xdg.filePath("Trash/files/cloudkitSyncData/syncDatav1.sdata")));
    if (hadPrevious)
        qputenv("XDG_DATA_HOME", previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

} // namespace

namespace {

TEST(LibrarySyncQueuesInMemory, WithoutAFolderNothingIsWritten)
{
    // A file written by mistake under an empty folder path would land in the current directory, so
    // the test makes an empty one current and checks that it stays empty.
    QTemporaryDir workingFolder;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workingFolder.path()));
    {
        // The braces matter: with parentheses this line would declare a function instead of an
        // object.
        QMRWaitForSyncData queues{QString()};
        queues.addSyncObjects({std::make_shared<QMRDBTag>(1, "a")});
        EXPECT_EQ(queues.fetchObjectsForSync(5).size(), 1);
        EXPECT_EQ(queues.syncDataSaveToURL(), QString());
    }
    EXPECT_TRUE(QDir(workingFolder.path()).isEmpty());
    // The current directory belongs to the whole process, so later tests depend on it being put
    // back.
    QDir::setCurrent(previous);
}

} // namespace
