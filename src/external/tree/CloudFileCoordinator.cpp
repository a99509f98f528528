#include "external/tree/CloudFileCoordinator.h"

#include "platform/Dispatch.h"

#include <QFileInfo>

CloudFileCoordinator::Ubiquity CloudFileCoordinator::ubiquityOfItem(const QString &path) const
{
    return QFileInfo::exists(path) ? Ubiquity::NotUbiquitous : Ubiquity::CannotRead;
}

void CloudFileCoordinator::coordinateReadingItem(const QString &path, std::function<void(bool readable)> done)
{
    // Nothing to fetch here: the read is granted when the file is readable, answered on the next
    // turn of the main loop as a coordinated read would be.
    const bool readable = QFileInfo(path).isReadable();
    velto::platform::Dispatch::mainAsync([done = std::move(done), readable] {
        if (done)
            done(readable);
    });
}
