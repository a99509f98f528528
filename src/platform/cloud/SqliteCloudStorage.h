#pragma once

#include "platform/cloud/CloudStorage.h"

#include "platform/SqliteQueue.h"

#include <QString>

#include <atomic>
#include <memory>

namespace velto::platform::cloud {

// Cloud storage in a folder: "store.db" (SQLite) and the "assets" folder, shared by every client
// that opens the same folder, in this process or another.
//
// Several processes: the database runs in WAL mode, so readers never wait for the writer;
// writers take the write lock at the start of their transaction (BEGIN IMMEDIATE) and wait up
// to the busy timeout for one another, so a transaction never fails half-way because another
// client wrote between its reads and its writes. Every write that changes data logs its last
// change sequence and the writing client in "commits", which CloudChangeWatcher polls to turn
// other clients' writes into pushes.
//
// Assets are files named by a random key, never reused. A key freed by a write (its field was
// replaced or its record deleted) is only listed in "dead_assets" and its file is removed a
// while later, because a client reading an older snapshot may still be copying it.
class SqliteCloudStorage : public CloudStorage
{
public:
    static constexpr int kDeadAssetGraceMs = 60 * 1000;

    // Opens (and on first use makes) the store in `folder`. Check openError() before use.
    explicit SqliteCloudStorage(QString folder);
    ~SqliteCloudStorage() override;

    const CloudError &openError() const { return m_openError; }
    const QString &folder() const { return m_folder; }
    QString databasePath() const;

    QString storeID() const override { return m_storeID; }
    QString userRecordName() const override { return m_userRecordName; }

    CloudError read(const std::function<void(CloudStorageUnit &)> &unit) override;
    CloudError write(const QString &clientID, const std::function<void(CloudStorageUnit &)> &unit) override;

    std::optional<QString> importAsset(const QString &sourcePath) override;
    QString assetFilePath(const QString &key) const override;
    void discardAssets(const QStringList &keys) override;
    QString incomingFolder() const override;

private:
    CloudError open();
    void removeStaleIncomingFolders();

    const QString m_folder;
    std::unique_ptr<SqliteQueue> m_queue;
    CloudError m_openError;
    QString m_storeID;
    QString m_userRecordName;
    // Set when an asset was copied in without a disk sync; the next write syncs first.
    std::atomic<bool> m_assetsAwaitSync = false;
};

} // namespace velto::platform::cloud
