#pragma once

#include "publishing/services/QMRPublishingServiceItem.h"

#include "platform/Outcome.h"

#include <QList>
#include <QString>

#include <optional>

// The ordered list of the user's publishing services, kept in "publishingService.sdata" in the data
// folder (a secure archive whose root is the list of records). The list is read once, on the first
// read of services(); after that the file is only written, whole, on every change, and each save
// posts kQMRPublishingServiceManagerServicesDidChanged (sender the manager) on the default
// notification centre. A manager without a data folder keeps its list in memory and posts nothing.
//
// A list file that cannot be read (corrupt, of a newer format, holding a foreign class) is moved
// aside as "publishingService.sdata.unreadable" before the list starts empty, so the next save
// cannot overwrite the services it still holds. While "publishingService.sdata" is missing, the
// file of earlier versions, "publishingService.data", is read (and never written).
//
// Threading: main thread only.
class QMRPublishingServiceManager
{
public:
    static inline const QString kQMRPublishingServiceManagerServicesDidChanged =
        QStringLiteral("kQMRPublishingServiceManagerServicesDidChanged");
    static inline const QString kServicesFileName = QStringLiteral("publishingService.sdata");

    explicit QMRPublishingServiceManager(const QString &dataDir);

    QString dataDir() const { return m_dataDir; }
    // The list file's path; empty without a data folder.
    QString servicesFilePath() const;

    // The list; read from the file on the first call. A copy (cheap, shared until changed), so a
    // caller may change the list while it walks the one it got.
    QList<QMRPublishingServiceItemPtr> services();
    // Reads the list file; the list stays absent when there is none or it cannot be read.
    void fetchServices();
    // Replaces the list without saving.
    void setServices(const QList<QMRPublishingServiceItemPtr> &services);
    // Appends the record and saves.
    velto::platform::Outcome addServiceItem(const QMRPublishingServiceItemPtr &item);
    // Removes that very record (if it is in the list) and saves in any case.
    velto::platform::Outcome removeServiceItem(const QMRPublishingServiceItemPtr &item);
    // Writes the list and posts the change notification (also when the write failed: the list in
    // memory did change). Answers whether the file was written.
    velto::platform::Outcome saveServices();

    // Why the list file was set aside on reading (empty when it was read or missing).
    QString loadError() const { return m_loadError; }

private:
    QString m_dataDir;
    std::optional<QList<QMRPublishingServiceItemPtr>> m_services;
    QString m_loadError;
};

// Posted (no sender, no user info) by the dialogs that store their service themselves; the
// Publishing settings re-read both service lists on it.
inline const QString kQMRNeedUpdatePreferencesPublishServicesNotification =
    QStringLiteral("kQMRNeedUpdatePreferencesPublishServicesNotification");
