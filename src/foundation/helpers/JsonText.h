#pragma once

#include <QJsonDocument>
#include <QVariant>

#include <optional>

namespace velto::helpers {

// The JSON document of a map or list built only of JSON values (strings, booleans, finite
// numbers, null, maps, lists); nothing when anything in it has no JSON form. Stricter than
// QJsonDocument::fromVariant, which turns unknown values into null or strings silently.
std::optional<QJsonDocument> jsonDocumentFromVariant(const QVariant &object);

} // namespace velto::helpers
