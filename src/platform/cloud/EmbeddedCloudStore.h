#pragma once

#include "platform/cloud/CloudStoreDatabase.h"

#include <QMutex>
#include <QString>

#include <memory>

namespace velto::platform {
class UserDefaults;
}

namespace velto::platform::cloud {

class CloudChangeWatcher;
class SqliteCloudStorage;

struct EmbeddedCloudStoreOptions
{
    CloudStoreOptions database;
    // How often other clients' writes are looked for.
    int pushPollIntervalMs = 500;
};

// The cloud database of this machine: a store folder (a setting) holding a SQLite database and
// an assets folder. Every Velto instance that opens the same folder is a client of the same
// database, so two instances on one machine synchronise through it as two machines would
// through a server: a write by one reaches the others as a push of every subscription.
//
// The folder is the account: its database holds the user record name made when the folder was
// first used. No folder means no account; a folder that cannot be opened gives an undetermined
// account status with the reason. Choosing another folder is an account change.
class EmbeddedCloudStore : public CloudStoreDatabase
{
public:
    using StoreOptions = EmbeddedCloudStoreOptions;

    explicit EmbeddedCloudStore(const QString &folder, NotificationCenter *center = nullptr, StoreOptions options = {});
    ~EmbeddedCloudStore() override;

    // The setting that names the store folder.
    static inline const QString kFolderDefaultsKey = QStringLiteral("cloudStoreFolder");
    // The folder used when the setting names none: "CloudStore" in the application data folder.
    static QString defaultFolder();
    // The folder the setting names, or defaultFolder().
    static QString configuredFolder(const UserDefaults &defaults);

    QString folder() const;
    // Switches to another store folder (empty: no account) and posts the account change when the
    // account is not the same as before.
    void setFolder(const QString &folder);

protected:
    std::shared_ptr<CloudStorage> currentStorage() const override;
    CloudAccountStatus accountStatus(CloudError &error) const override;

private:
    struct Opened;
    std::unique_ptr<Opened> open(const QString &folder);

    const int m_pollIntervalMs;
    mutable QMutex m_mutex; // guards m_opened
    std::unique_ptr<Opened> m_opened;
};

} // namespace velto::platform::cloud
