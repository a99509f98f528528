#include "LibraryTestSupport.h"
#include "library/QMRDBManager.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/SqliteDatabase.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The manager and the sync queues used at once from several threads, as the main thread, the
// search and site builder's background queues and the sync engine's callbacks do: writers save
// documents and categories, readers use the caches and mark them stale, and an upload loop takes
// and confirms batches. Every write must land, every queued record must be uploaded exactly
// once or still wait, and the caches must end up agreeing with the file. (Built once with
// -fsanitize=thread to check for data races.)
TEST(LibraryConcurrency, ManyThreadsShareOneManagerAndTheSyncQueues)
{
    constexpr int kWriters = 4;
    constexpr int kDocumentsPerWriter = 12;
    velto::test::TemporaryLibrary library;
    QTemporaryDir queueFolder;
    QMRWaitForSyncData queues(queueFolder.path());
    QMRDBManager manager(library.databasePath(), true, &queues);

    std::atomic<int> writersLeft = kWriters;
    std::atomic<bool> failed = false;
    std::vector<std::thread> threads;

    for (int writer = 0; writer < kWriters; ++writer) {
        threads.emplace_back([&, writer] {
            QMRDBCat cat;
            cat.uuid = 1000 + writer;
            cat.name = QStringLiteral("Category %1").arg(writer);
            cat.catType = QMRDBCat::CatTypeGeneral;
            if (!manager.insertItemDBCat(cat))
                failed = true;
            for (int i = 0; i < kDocumentsPerWriter; ++i) {
                QMRDBArticle document;
                document.uuid = qint64(writer) * 100000 + i + 1;
                document.state = 1;
                if (!manager.insertItemDBArticle(document))
                    failed = true;
                document.isTop = 1;
                if (!manager.saveItemDBArticle(document))
                    failed = true;
                manager.inDatabase([&](QMRDBManager::Database &db) {
                    db.executeUpdate(QStringLiteral("INSERT INTO cat_article (rid, aid) VALUES (?, ?)"),
                                     QVariantList{cat.uuid, document.uuid});
                });
                cat.sort = i;
                if (!manager.saveItemDBCat(cat))
                    failed = true;
            }
            --writersLeft;
        });
    }
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&] {
            while (writersLeft > 0) {
                for (const auto &cat : manager.getAllItemsDBCat()) {
                    if (cat->name.isEmpty())
                        failed = true;
                }
                const auto byUUID = manager.dicUUIDCatMaps();
                for (const auto &links : manager.dicArticleCatsMaps()) {
                    if (links.uuids.size() != links.names.size())
                        failed = true;
                }
                manager.dicArticleTagsMaps();
                manager.refetchAllCacheData();
                (void)manager.dbArticleLastModifDateInt();
                (void)byUUID;
            }
        });
    }
    QSet<QString> uploaded;
    threads.emplace_back([&] {
        while (writersLeft > 0 || queues.isHasObjectsForSync()) {
            const auto batch = queues.fetchObjectsForSync(7);
            for (const auto &record : batch)
                uploaded.insert(record->ckRecordUUID());
            queues.finishSyncJobForNowSyncingObjects(batch);
            queues.addNowSyncingObjectsToWaitForSync();
            if (batch.isEmpty())
                std::this_thread::yield();
        }
    });
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_FALSE(failed);
    EXPECT_EQ(velto::test::queryColumn(library.databasePath(), "SELECT count(*) FROM article WHERE isTop=1"),
              QStringList{QString::number(kWriters * kDocumentsPerWriter)});
    EXPECT_EQ(uploaded.size() + queues.syncDataArr().size(), kWriters * kDocumentsPerWriter + kWriters);
    EXPECT_TRUE(queues.nowSyncingDataArr().isEmpty());
    for (int writer = 0; writer < kWriters; ++writer)
        EXPECT_TRUE(uploaded.contains(QStringLiteral("cat-%1").arg(1000 + writer)));

    manager.refetchAllCacheData();
    const auto byDocument = manager.dicArticleCatsMaps();
    EXPECT_EQ(byDocument.size(), kWriters * kDocumentsPerWriter);
    EXPECT_EQ(manager.getAllItemsDBCat().size(), kWriters);
    EXPECT_EQ(manager.itemDBCatWithUUID(1000)->sort, kDocumentsPerWriter - 1);
}

} // namespace
