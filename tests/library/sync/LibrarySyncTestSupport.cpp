/*
 * Gives the sync tests a counting cloud database, helpers that read and compare what the cloud and
 * the libraries hold, and a fixture that drives a sync engine by hand. The engine's requests pass
 * through the counting wrapper, which notes them under a mutex and hands them to the inner store;
 * keepZoneToken() goes to that store directly and so stays uncounted. An engine must be started
 * before settle() or tick() is called, because both wait on the store chosen there. A typical test
 * queues changes, advances the timer by ticks, and then looks at the queues and the cloud.
 */
#include "LibrarySyncTestSupport.h"

#include "common/TestSupport.h"
#include "platform/Dispatch.h"
#include "library/QMRDBManager.h"
#include "library/QMRDBTag.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>

#include <future>

namespace velto::test {

namespace {

// Bounds the wait, so an operation that never answers fails the test instead of hanging it. After
// 20 seconds the failure is recorded without ending the test, and the caller goes on with a
// value-initialised result, which is false for bool.
template<typename T>
T awaitResult(std::future<T> &future)
{
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the cloud operation did not complete";
        return T();
    }
    return future.get();
}

} // namespace

// --- CountingCloudDatabase ------------------------------------------------------------------------

void CountingCloudDatabase::counted(const QString &operation)
{
    // This mutex also guards the noted key lists and the pending lost reply. It is not recursive,
    // so it is held just for the access itself.
    QMutexLocker lock(&m_mutex);
    ++m_counts[operation];
}

int CountingCloudDatabase::count(const QString &operation) const
{
    QMutexLocker lock(&m_mutex);
    // An operation not requested so far counts as 0. The name has to match the literal its
    // forwarding method passes to counted().
    return m_counts.value(operation);
}

int CountingCloudDatabase::fetchCount(const QStringList &desiredKeys) const
{
    QMutexLocker lock(&m_mutex);
    // List comparison depends on order and fetchRecords() notes its keys sorted, so the keys asked
    // for must be given in sorted order. An empty list counts the requests that named no keys.
    return int(std::count(m_fetchKeys.cbegin(), m_fetchKeys.cend(), desiredKeys));
}

void CountingCloudDatabase::loseNextModifyReply(const CloudError &error)
{
    QMutexLocker lock(&m_mutex);
    // One error is held at a time: a second call before the next modify replaces the first.
    m_lostReply = error;
}

void CountingCloudDatabase::fetchAccountStatus(std::function<void(CloudAccountStatus, const CloudError &)> completion)
{
    counted(QStringLiteral("accountStatus"));
    m_inner.fetchAccountStatus(std::move(completion));
}

void CountingCloudDatabase::fetchUserRecordID(
    std::function<void(const std::optional<CloudRecordID> &, const CloudError &)> completion)
{
    counted(QStringLiteral("userRecordID"));
    m_inner.fetchUserRecordID(std::move(completion));
}

void CountingCloudDatabase::fetchAllZones(std::function<void(const QList<CloudZoneID> &, const CloudError &)> completion)
{
    counted(QStringLiteral("fetchAllZones"));
    m_inner.fetchAllZones(std::move(completion));
}

void CountingCloudDatabase::modifyZones(
    const QList<CloudZoneID> &zonesToSave, const QList<CloudZoneID> &zonesToDelete,
    std::function<void(const QList<CloudZoneID> &, const QList<CloudZoneID> &, const CloudError &)> completion)
{
    counted(QStringLiteral("modifyZones"));
    m_inner.modifyZones(zonesToSave, zonesToDelete, std::move(completion));
}

void CountingCloudDatabase::fetchRecords(FetchRecordsRequest request)
{
    counted(QStringLiteral("fetchRecords"));
    {
        // The inner scope frees the mutex before the hook runs, so the hook may call count() or
        // start another request without a deadlock. The keys are sorted in a copy; the request
        // goes on with its own order.
        QMutexLocker lock(&m_mutex);
        QStringList keys = request.desiredKeys.value_or(QStringList());
        keys.sort();
        m_fetchKeys.append(keys);
    }
    if (m_beforeFetchRecords)
        m_beforeFetchRecords();
    m_inner.fetchRecords(std::move(request));
}

void CountingCloudDatabase::modifyRecords(ModifyRecordsRequest request)
{
    counted(QStringLiteral("modifyRecords"));
    if (m_beforeModify)
        m_beforeModify();
    std::optional<CloudError> lost;
    {
        QMutexLocker lock(&m_mutex);
        // Taking the error and clearing it in one step under the lock makes it affect a single
        // modify. It is read after the hook, so an error set by the hook applies to this very
        // request.
        lost = std::exchange(m_lostReply, std::nullopt);
    }
    if (lost) {
        // The original completion is copied before it is replaced, since the new one still calls
        // it, with empty lists and the chosen error.
        auto completion = request.completion;
        // Without this the caller would still hear of saved records one by one, and the reply
        // would not be lost. The records to save and delete stay in the request, so the inner
        // database does the work.
        request.perRecordSaved = nullptr;
        request.completion = [completion, error = *lost](const QList<CloudRecord> &, const QList<CloudRecordID> &,
                                                         const CloudError &) { completion({}, {}, error); };
    }
    m_inner.modifyRecords(std::move(request));
}

void CountingCloudDatabase::query(QueryRequest request)
{
    counted(QStringLiteral("query"));
    m_inner.query(std::move(request));
}

void CountingCloudDatabase::fetchZoneChanges(ZoneChangesRequest request)
{
    counted(QStringLiteral("fetchZoneChanges"));
    m_inner.fetchZoneChanges(std::move(request));
}

void CountingCloudDatabase::fetchSubscription(
    const QString &subscriptionID,
    std::function<void(const std::optional<CloudSubscription> &, const CloudError &)> completion)
{
    counted(QStringLiteral("fetchSubscription"));
    m_inner.fetchSubscription(subscriptionID, std::move(completion));
}

void CountingCloudDatabase::modifySubscriptions(
    const QList<CloudSubscription> &toSave, const QStringList &idsToDelete,
    std::function<void(const QList<CloudSubscription> &, const QStringList &, const CloudError &)> completion)
{
    counted(QStringLiteral("modifySubscriptions"));
    m_inner.modifySubscriptions(toSave, idsToDelete, std::move(completion));
}

// --- Reading and writing the cloud ----------------------------------------------------------------

QHash<QString, CloudRecordSnapshot> cloudRecords(CloudDatabase &database)
{
    // The map and the promise are shared with the callbacks, because awaitResult() may give up and
    // this function return while the operation is still running.
    auto records = std::make_shared<QHash<QString, CloudRecordSnapshot>>();
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> future = done->get_future();
    ZoneChangesRequest request;
    request.zoneID = CloudSyncEngine::fetchDefaultRecordZoneID();
    // Assets are read while the callback runs: they are removed after the operation.
    request.recordChanged = [records](const CloudRecord &record) {
        CloudRecordSnapshot snapshot{record.recordType(), record.values(), {}};
        // Digests are filed under the field's name; an asset file that cannot be hashed gets "?"
        // instead of being left out.
        for (auto value = record.values().cbegin(); value != record.values().cend(); ++value)
            if (holdsAsset(value.value()))
                snapshot.assetDigests.insert(
                    value.key(), velto::platform::Files::sha1Hex(assetKey(value.value())).value_or(QStringLiteral("?")));
        records->insert(record.recordID().recordName, snapshot);
    };
    // The promise only signals the end. The error is not looked at, so after a failed fetch the
    // map holds just what was reported until then.
    request.completion = [done](const CloudError &) { done->set_value(true); };
    database.fetchZoneChanges(std::move(request));
    awaitResult(future);
    return *records;
}

// Gives false both for an error and for a timeout, as awaitResult() then returns a
// value-initialised bool.
bool saveCloudRecords(CloudDatabase &database, const QList<CloudRecord> &records)
{
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> future = done->get_future();
    ModifyRecordsRequest request;
    request.recordsToSave = records;
    request.completion = [done](const QList<CloudRecord> &, const QList<CloudRecordID> &, const CloudError &error) {
        done->set_value(!error);
    };
    database.modifyRecords(std::move(request));
    return awaitResult(future);
}

QStringList syncedTableRows(const QString &database)
{
    QStringList lines;
    for (const QString table : {"article", "cat", "tag", "cat_article", "tag_article"}) {
        QStringList columns;
        // quote() writes NULL as text. A bare NULL would turn the whole row into NULL, since ||
        // gives NULL when one side is NULL; it also keeps the number 1 apart from the string '1'.
        for (const QString &column :
             queryColumn(database, QStringLiteral("SELECT name FROM pragma_table_info('%1') WHERE name <> 'id'").arg(table)))
            columns.append(QStringLiteral("quote(%1)").arg(column));
        // With the columns uuid and name, the query is SELECT quote(uuid)||'|'||quote(name) FROM
        // tag, and a row 1, a ends up as "tag: 1|'a'".
        QStringList rows = queryColumn(database, QStringLiteral("SELECT %1 FROM %2").arg(columns.join("||'|'||"), table));
        for (QString &row : rows)
            row.prepend(table + ": ");
        lines.append(rows);
    }
    lines.sort();
    return lines;
}

QStringList filesWithDigests(const QString &folder)
{
    QStringList result;
    // Hidden files are listed too, so a leftover dot file in one library shows up as a difference.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        result.append(QDir(folder).relativeFilePath(path) + " " + platform::Files::sha1Hex(path).value_or("?"));
    }
    // The iterator promises no order, so two equal folders could otherwise give different lists.
    result.sort();
    return result;
}

// Compares whole contents, so a file that merely contains the text does not match. Hidden files
// are not looked at, unlike in filesWithDigests().
bool textIsInFolders(const QStringList &folders, const QByteArray &text)
{
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (readFile(it.next()) == text)
                return true;
    }
    return false;
}

void expectLibrariesConverged(const QStringList &libraryFolders)
{
    // As one multi-line string, a mismatch is printed by GoogleTest as a line-by-line diff instead
    // of two long lists.
    auto joined = [](const QStringList &lines) { return lines.join('\n').toStdString(); };
    const QString first = libraryFolders.value(0);
    // The first library is the reference and is also compared with itself, which adds nothing but
    // lets its integrity check run in the same loop. An empty list checks nothing.
    for (const QString &folder : libraryFolders) {
        const QString database = QMRLibraryHelper::mainLibraryDBFileURL(folder);
        EXPECT_EQ(queryColumn(database, "PRAGMA integrity_check"), QStringList{"ok"});
        EXPECT_EQ(joined(syncedTableRows(database)), joined(syncedTableRows(QMRLibraryHelper::mainLibraryDBFileURL(first))));
        for (const QString sub : {"docs", "metadata"})
            EXPECT_EQ(joined(filesWithDigests(QDir(folder).filePath(sub))), joined(filesWithDigests(QDir(first).filePath(sub))))
                << sub.toStdString();
    }
}

QString describeSyncState(QMRLibraryHelper &helper, QMRWaitForSyncData &queues)
{
    CloudSyncState &state = helper.cloudSync()->state();
    // A list's size, with the first names of a short one.
    auto list = [](const QMRWaitForSyncData::Records &records) {
        // Twelve records are still named, thirteen give just "13", which keeps the message to one
        // readable line.
        QString text = QString::number(records.size());
        if (records.isEmpty() || records.size() > 12)
            return text;
        QStringList names;
        for (const QMRDBBaseData::Ptr &record : records)
            names.append(record ? record->ckRecordUUID() : QStringLiteral("?"));
        return text + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
    };
    return QStringLiteral("available %1, zone %2, syncing %3, error \"%4\", queued %5, in flight %6, failed %7, deletions %8")
        .arg(state.isCloudKitSyncAvailable.load())
        .arg(state.isCloudKitRecordZoneAvailable.load())
        .arg(helper.cloudSync()->cloudKitIsSyncingNow())
        .arg(state.cloudkitErrorMessage())
        .arg(list(queues.syncDataArr()))
        .arg(list(queues.nowSyncingDataArr()))
        .arg(list(queues.syncErrorDataArr()))
        .arg(list(queues.waitForDeleteDataArr()));
}

velto::platform::ScopedObserver wirePushesAsTheApplication(velto::platform::NotificationCenter &databaseCenter,
                                                           QMRLibraryHelper &helper)
{
    // The observer is in place before the subscription is set up, so a push that follows at once
    // is not missed. The callbacks hold the helper by reference: it must outlive the returned
    // observer and any call already queued for the main thread.
    velto::platform::ScopedObserver observer(
        databaseCenter, databaseCenter.addObserver(CloudDatabase::kPushNotification, nullptr,
                                                   [&helper](const velto::platform::Notification &) {
                                                       velto::platform::Dispatch::mainAsync(
                                                           [&helper] { helper.cloudKitSyncZoneChangedWithCompletion({}); });
                                                   }));
    helper.cloudKitSetupDatabaseSubscription();
    return observer;
}

bool syncPeersUntilIdle(int count, const std::function<void(int, bool)> &round, const std::function<bool(int)> &isIdle,
                        int limit)
{
    int quiet = 0;
    for (int i = 0; i < limit; ++i) {
        bool idle = true;
        for (int peer = 0; peer < count; ++peer) {
            // The flag is set in rounds 12, 25, 38 and so on, counted from 0, so a limit below 13
            // runs no network ticks.
            round(peer, i % 13 == 12);
            // isIdle() stands first so that it is called for each peer, even after an earlier one
            // was busy.
            idle = isIdle(peer) && idle;
        }
        // One quiet round is not enough, because a later peer may have uploaded something an
        // earlier peer has yet to fetch. A busy round starts the count again, and a limit of 1 can
        // never succeed.
        quiet = idle ? quiet + 1 : 0;
        if (quiet == 2)
            return true;
    }
    return false;
}

// --- SyncEngineTest -------------------------------------------------------------------------------

void SyncEngineTest::SetUp()
{
    LibraryRootsTest::SetUp();
    // The Trash of these tests: $XDG_DATA_HOME/Trash.
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    // The old value is saved just before, so TearDown() can put it back for tests that run later
    // in the same process.
    qputenv("XDG_DATA_HOME", m_trashHome.path().toUtf8());
    m_reachability.updateReachability(QNetworkInformation::Reachability::Online);
    // The fake gets a notification center apart from the one handed to the engine's services.
    m_fake = std::make_unique<FakeCloudDatabase>(&m_databaseCenter);
    m_queues = std::make_unique<QMRWaitForSyncData>(m_queueFolder.path());
    m_prfs.setIsLibraryStoreIniCloud(true);
    m_helper = std::make_unique<QMRLibraryHelper>(m_prfs);
    QDir().mkpath(storeFolder());
    // A fatal failure here makes GoogleTest skip the test body but still call TearDown(), which
    // therefore copes with an engine that was not started.
    ASSERT_TRUE(QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(storeFolder()));
}

void SyncEngineTest::TearDown()
{
    // Without a started engine there is no store to wait on, and settle() would follow a null
    // pointer.
    if (m_cloud)
        settle();
    // Users go before what they use: the helper's engine was given the counting database, which in
    // turn refers to the fake. Settling first keeps running operations from calling back into
    // destroyed objects.
    m_helper.reset();
    m_cloud.reset();
    m_fake.reset();
    // A null array means the variable was not set before, so it is removed again rather than left
    // empty.
    if (m_oldDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    LibraryRootsTest::TearDown();
}

QString SyncEngineTest::storeFolder() const
{
    return QDir(m_root.filePath("support")).filePath(QStringLiteral("ZovazEzirary"));
}

QString SyncEngineTest::docsPath(const QString &relative) const
{
    return QDir(storeFolder()).filePath(QStringLiteral("docs/") + relative);
}

void SyncEngineTest::startEngine(CloudStoreDatabase *store)
{
    // The store is remembered apart from its wrapper, since settle() and keepZoneToken() use it
    // directly.
    m_cloudStore = store ? store : m_fake.get();
    m_cloud = std::make_unique<CountingCloudDatabase>(*m_cloudStore);
    m_helper->setupCloudSync(
        CloudSyncServices{*m_helper, *m_cloud, *m_queues, m_prfs, *m_store, m_center, m_driver, m_reachability});
    // Stands in for the real zone fetch: it counts the call and reports success at once, so tests
    // of uploads are not changed by incoming records.
    engine().setZoneChangesFetcher([this](std::function<void(bool)> completion) {
        ++m_zoneFetches;
        // A library uploads only once it has fetched the zone: the counted fetch keeps the
        // zone's token as a real one would (without applying anything).
        if (!engine().settings().ckPreviousDefautZoneChangeToken())
            keepZoneToken();
        if (completion)
            completion(true);
    });
}

// Starts the fetch and does not wait for it; settle() has to follow before the token is relied on.
// No callback for changed records is set, which is why nothing is applied.
void SyncEngineTest::keepZoneToken()
{
    ZoneChangesRequest request;
    request.zoneID = CloudSyncEngine::fetchDefaultRecordZoneID();
    request.previousToken = engine().settings().ckPreviousDefautZoneChangeToken();
    // The callback keeps a plain pointer to the engine's settings, so the engine must live until
    // the operation has ended; TearDown() settles before it destroys the helper.
    CloudSyncSettings *settings = &engine().settings();
    request.zoneCompleted = [settings](const CloudZoneID &, const std::optional<CloudChangeToken> &token, bool,
                                       const CloudError &) {
        if (token)
            settings->setCkPreviousDefautZoneChangeToken(token);
    };
    m_cloudStore->fetchZoneChanges(std::move(request));
}

void SyncEngineTest::startReadyEngine(CloudStoreDatabase *store)
{
    startEngine(store);
    // Account and zone are set up in several asynchronous steps, so each poll settles before it
    // looks at both flags.
    ASSERT_TRUE(waitFor([this] {
        settle();
        return state().isCloudKitSyncAvailable && state().isCloudKitRecordZoneAvailable;
    }));
    // The token is stored and settled before the flag below is raised, because the engine uploads
    // only once it has a token.
    keepZoneToken();
    settle();
    state().isCloudKitSyncChangedFromServer = true;
}

// A finished operation may post work to the main thread, and that work may start another
// operation, so waiting and event handling alternate. The four rounds cover chains of that length;
// longer ones need another call.
void SyncEngineTest::settle()
{
    for (int round = 0; round < 4; ++round) {
        m_cloudStore->waitForOperations();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// Settles after each step, so the next tick meets the outcome of the pass before it and not a pass
// still running.
void SyncEngineTest::tick(int times)
{
    for (int i = 0; i < times; ++i) {
        m_driver.advance(CloudSyncEngine::kSyncTickMs);
        settle();
    }
}

// Calls the handler directly instead of advancing the timer, and does not settle; a tick()
// afterwards sends what was put back.
void SyncEngineTest::networkTicks(int times)
{
    for (int i = 0; i < times; ++i)
        engine().cloudKitNetworkFailureHandler();
}

void SyncEngineTest::addDocument(qint64 uuid, const QByteArray &text)
{
    // Null and empty differ: the default argument writes no file, while an empty but non-null text
    // writes an empty one. The file comes before the row, so the row is not queued while its text
    // is still missing.
    if (!text.isNull()) {
        ASSERT_TRUE(writeFile(docsPath(QStringLiteral("%1.md").arg(uuid)), text));
    }
    QMRDBArticle article;
    article.uuid = uuid;
    article.state = 1;
    article.dateAdd = article.dateModif = 1700000000;
    ASSERT_TRUE(manager().insertItemDBArticle(article));
}

void SyncEngineTest::addTag(qint64 uuid, const QString &name)
{
    // The name is pasted into the statement, so it must not contain a single quote.
    ASSERT_TRUE(runSql(QMRLibraryHelper::mainLibraryDBFileURL(storeFolder()),
                       QStringLiteral("INSERT INTO tag (uuid, name) VALUES (%1, '%2');").arg(uuid).arg(name)));
    // The row was written with plain SQL, past the manager, so the tag is queued here by hand.
    m_queues->addSyncObjects({std::make_shared<QMRDBTag>(uuid, name)});
}

} // namespace velto::test
