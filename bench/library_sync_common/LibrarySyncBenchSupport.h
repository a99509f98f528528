#pragma once

// What the library sync benchmarks share: a synchronised library's settings in temporary
// application folders, writing a file, and running the main thread until a condition holds.

#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/EmbeddedCloudStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace velto::bench {

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Runs queued main-thread work and waits for the store (one with waitForOperations()) until `done`
// holds (or 10 minutes pass).
template <typename Store>
bool runUntil(Store &store, const std::function<bool()> &done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        store.waitForOperations();
        QCoreApplication::processEvents();
        if (limit.elapsed() > 600000)
            return false;
    }
    return true;
}

// Application folders under a temporary root, a hand-driven timer, and the settings of a
// synchronised library.
struct SyncBenchEnvironment
{
    SyncBenchEnvironment()
    {
        QMRData::setFolderRoots({root.filePath("support"), root.filePath("caches"), root.filePath("documents"), {}});
        prfs.setIsLibraryStoreIniCloud(true);
    }

    QTemporaryDir root;
    velto::platform::ManualTimerDriver driver;
    std::unique_ptr<velto::platform::UserDefaults> defaults = velto::platform::UserDefaults::createTemporary(driver);
    velto::platform::NotificationCenter center;
    MyPreferences prfs{*defaults, QStringLiteral("4.0.0"), center};
};

} // namespace velto::bench
