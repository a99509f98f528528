#pragma once

#include "platform/cloud/CloudStorage.h"

#include <QHash>
#include <QMutex>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

namespace velto::platform::cloud {

// Cloud storage held in memory, for the fake. Assets are copied into a temporary folder that
// lives as long as the storage. Writers are serialised by one mutex and change the state in
// place: no primitive of a writable unit can fail, so a write has nothing to roll back.
//
// Clients sharing one storage register a commit listener; after each write that changed
// records or zones every other client's listener is called (on the writer's thread).
class MemoryCloudStorage : public CloudStorage
{
public:
    using CommitListener = std::function<void()>;

    explicit MemoryCloudStorage(QString userRecordName);
    ~MemoryCloudStorage() override;

    QString storeID() const override { return m_storeID; }
    QString userRecordName() const override { return m_userRecordName; }

    CloudError read(const std::function<void(CloudStorageUnit &)> &unit) override;
    CloudError write(const QString &clientID, const std::function<void(CloudStorageUnit &)> &unit) override;

    std::optional<QString> importAsset(const QString &sourcePath) override;
    QString assetFilePath(const QString &key) const override;
    void discardAssets(const QStringList &keys) override;
    QString incomingFolder() const override;

    void setCommitListener(const QString &clientID, CommitListener listener);
    void removeCommitListener(const QString &clientID);

    struct ZoneData
    {
        StoredZone zone;
        std::map<QByteArray, StoredRecord> records; // by UTF-8 name, so order matches SQLite's
        QHash<QString, StoredChange> deletions;
    };
    struct State
    {
        qint64 sequence = 0;
        std::map<QString, ZoneData> zones;
        QList<CloudSubscription> subscriptions;
    };

private:
    const QString m_storeID;
    const QString m_userRecordName;
    QTemporaryDir m_files;

    QMutex m_mutex; // guards m_state
    State m_state;

    QMutex m_listenerMutex; // held while listeners run, so removal waits for a running call
    QHash<QString, CommitListener> m_listeners;
};

} // namespace velto::platform::cloud
