/*
 * Keeps the user's list of publishing services in memory and in one archive file in the data
 * folder. The list is loaded on the first call of services(); adding and removing change the copy
 * in memory, then write the whole list and post a notification. A file that cannot be read is
 * renamed, so that the next save does not replace it. With an empty data folder path the list
 * lives in memory only.
 */
#include "publishing/services/QMRPublishingServiceManager.h"

#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/SecureArchive.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFileInfo>

using velto::platform::Files;
using velto::platform::Outcome;

using velto::platform::localizedString;

namespace {

// The list a root value holds; nothing when the root is no list. Values that are no service
// record are left out.
std::optional<QList<QMRPublishingServiceItemPtr>> servicesOfRoot(const QVariant &root)
{
    // No value means "unreadable" and makes fetchServices() move the file aside, whereas an empty
    // list is a valid result and is accepted.
    if (root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QMRPublishingServiceItemPtr> services;
    for (const QVariant &value : root.toList()) {
        if (auto item = velto::platform::archivedRecord<QMRPublishingServiceItem>(value))
            services.append(item);
    }
    return services;
}

// Moves an unreadable file out of the way under a name no other file has.
QString moveAside(const QString &path)
{
    QString target = path + QStringLiteral(".unreadable");
    // Tries ".unreadable", then ".unreadable-2", ".unreadable-3" and so on, so copies kept earlier
    // are not overwritten.
    for (int n = 2; Files::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-%1").arg(n);
    const Outcome moved = Files::move(path, target);
    return moved ? target : QString();
}

} // namespace

QMRPublishingServiceManager::QMRPublishingServiceManager(const QString &dataDir)
    : m_dataDir(dataDir)
{
    QMRPublishingServiceItem::registerArchiveClass();
}

QString QMRPublishingServiceManager::servicesFilePath() const
{
    return m_dataDir.isEmpty() ? QString() : QDir(m_dataDir).filePath(kServicesFileName);
}

QList<QMRPublishingServiceItemPtr> QMRPublishingServiceManager::services()
{
    if (!m_services) {
        fetchServices();
        // After a missing or unreadable file the empty list is stored, so later calls do not try
        // to load again.
        if (!m_services)
            m_services = QList<QMRPublishingServiceItemPtr>();
    }
    return *m_services;
}

void QMRPublishingServiceManager::fetchServices()
{
    if (m_dataDir.isEmpty())
        return;
    const QString path = servicesFilePath();
    const QString legacy = QMRKeyedArchiver::legacySiblingPath(path);
    // Neither file exists, as on a first start: this is no error, so no message is set.
    if (!Files::exists(path) && !Files::exists(legacy))
        return;
    const auto root =
        QMRKeyedArchiver::qmr_unarchiveObjectWithFile(path, QMRPublishingServiceItem::secureCodingClassArr());
    const auto services = root ? servicesOfRoot(*root) : std::nullopt;
    if (services) {
        m_services = services;
        return;
    }
    // Only the current file is ever written, so only it needs to be kept from being overwritten.
    if (Files::exists(path)) {
        const QString aside = moveAside(path);
        m_loadError = aside.isEmpty()
                          ? localizedString("The publishing service list could not be read.")
                          : localizedString("The publishing service list could not be read; it was kept as \"%1\".")
                                .arg(QFileInfo(aside).fileName());
        qWarning().noquote() << m_loadError;
    }
}

// Changes memory only: nothing is saved or posted until saveServices() is called. A list set
// before the first services() call also prevents the load from the file.
void QMRPublishingServiceManager::setServices(const QList<QMRPublishingServiceItemPtr> &services)
{
    m_services = services;
}

Outcome QMRPublishingServiceManager::addServiceItem(const QMRPublishingServiceItemPtr &item)
{
    // Goes through services() so that the stored list is loaded first; otherwise the save below
    // would replace it with the new item alone. A null item is not added, but the list is still
    // saved and the notification posted.
    QList<QMRPublishingServiceItemPtr> list = services();
    if (item)
        list.append(item);
    m_services = list;
    return saveServices();
}

Outcome QMRPublishingServiceManager::removeServiceItem(const QMRPublishingServiceItemPtr &item)
{
    QList<QMRPublishingServiceItemPtr> list = services();
    // Compares pointers, so a record made by copy() does not match its source, and the list is
    // saved even when nothing was removed.
    list.removeIf([&](const QMRPublishingServiceItemPtr &entry) { return entry == item; });
    m_services = list;
    return saveServices();
}

Outcome QMRPublishingServiceManager::saveServices()
{
    if (m_dataDir.isEmpty())
        return Outcome::success();
    QVariantList root;
    for (const QMRPublishingServiceItemPtr &item : services())
        root.append(velto::platform::archivedRecordValue(item));
    // The write is attempted only if the folder is there; its result then replaces this one.
    Outcome written = Files::createFolder(m_dataDir);
    if (written)
        written = velto::platform::SecureArchive::writeToFile(root, servicesFilePath());
    if (!written)
        qWarning().noquote() << "The publishing service list could not be saved:" << written.error();
    // Posted after a failed write as well, because the list in memory keeps its change and
    // observers have to show it. The caller learns of the failure from the returned outcome.
    velto::platform::NotificationCenter::defaultCenter().post(kQMRPublishingServiceManagerServicesDidChanged, this);
    return written;
}
