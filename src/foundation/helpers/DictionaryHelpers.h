#pragma once

#include <QString>
#include <QVariantMap>

// Operations on dictionaries (maps of values).
namespace qmr::dictionary {

// JSON text of the dictionary, indented when `prettyPrint` is true; "{}" when it cannot be
// written as JSON.
QString ext_jsonStringWithPrettyPrint(const QVariantMap &dictionary, bool prettyPrint);

} // namespace qmr::dictionary
