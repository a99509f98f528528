#pragma once

#include "platform/cloud/CloudRecordID.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace velto::platform::cloud {

// A file value of a record. When saving, the store reads the file at `filePath` and keeps its own
// copy. A received asset names a private copy that the receiver may read or move away; the copy
// is removed when the operation that delivered it has finished.
struct CloudAsset
{
    QString filePath;

    friend bool operator==(const CloudAsset &, const CloudAsset &) = default;
};

// What happens to a record that refers to another when that other record is deleted.
enum class CloudReferenceAction : int {
    None = 0,
    // The referring record is deleted with its target (in the same zone).
    DeleteSelf = 1,
};

// A record value that names another record.
struct CloudReference
{
    CloudRecordID recordID;
    CloudReferenceAction action = CloudReferenceAction::None;

    friend bool operator==(const CloudReference &, const CloudReference &) = default;
};

} // namespace velto::platform::cloud

Q_DECLARE_METATYPE(velto::platform::cloud::CloudAsset)
Q_DECLARE_METATYPE(velto::platform::cloud::CloudReference)

namespace velto::platform::cloud {

inline bool holdsAsset(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<CloudAsset>();
}

// The storage's key of a stored asset value (its `filePath`); empty for any other value.
inline QString assetKey(const QVariant &value)
{
    return holdsAsset(value) ? value.value<CloudAsset>().filePath : QString();
}

// Appends the asset keys among stored `values` to `keys`.
inline void collectAssets(const QVariantMap &values, QStringList &keys)
{
    for (const QVariant &value : values)
        if (holdsAsset(value))
            keys.append(assetKey(value));
}

inline bool holdsReference(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<CloudReference>();
}

} // namespace velto::platform::cloud
