#pragma once

#include "platform/Outcome.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace velto::platform {

// XML property lists (the "plist" DTD, version 1.0) as QVariant values: dict ↔ QVariantMap,
// array ↔ QVariantList, string ↔ QString, integer ↔ qint64, real ↔ double, true/false ↔ bool,
// data ↔ QByteArray (Base64 in the file), date ↔ QDateTime (UTC, ISO 8601). Records written here
// are read by other programs too, so the writer emits the standard header and layout.
//
// Threading: no state; every function may be called from any thread.
class PropertyList
{
public:
    // The XML text of the value; nothing (with `error`) for a type a property list cannot hold.
    static std::optional<QByteArray> toXml(const QVariant &value, QString *error = nullptr);
    // The value the XML text holds; nothing (with `error`) when the text is no property list.
    static std::optional<QVariant> fromXml(const QByteArray &xml, QString *error = nullptr);

    // Reads the file; nothing when it is missing, unreadable or no property list.
    static std::optional<QVariant> readFile(const QString &path, QString *error = nullptr);
    // Writes the value atomically (temporary file and rename).
    static Outcome writeFile(const QString &path, const QVariant &value);
};

} // namespace velto::platform
