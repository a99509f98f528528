#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

namespace velto::platform::cloud {

// A record zone of the current user's private database. The owner is always the current user
// here; it is kept so identifiers compare the way the engine builds them.
struct CloudZoneID
{
    QString zoneName;
    QString ownerName = currentUserOwnerName();

    static QString currentUserOwnerName() { return QStringLiteral("__defaultOwner__"); }

    bool isValid() const { return !zoneName.isEmpty(); }
    friend bool operator==(const CloudZoneID &, const CloudZoneID &) = default;
};

// A record's identity: its name inside its zone.
struct CloudRecordID
{
    QString recordName;
    CloudZoneID zoneID;

    bool isValid() const { return !recordName.isEmpty() && zoneID.isValid(); }
    // One text per identifier, used to key per-item errors ("zone/name").
    QString key() const { return zoneID.zoneName + QLatin1Char('/') + recordName; }
    friend bool operator==(const CloudRecordID &, const CloudRecordID &) = default;
};

inline size_t qHash(const CloudZoneID &zone, size_t seed = 0)
{
    return qHashMulti(seed, zone.zoneName, zone.ownerName);
}

inline size_t qHash(const CloudRecordID &id, size_t seed = 0)
{
    return qHashMulti(seed, id.recordName, id.zoneID);
}

} // namespace velto::platform::cloud

Q_DECLARE_METATYPE(velto::platform::cloud::CloudRecordID)
