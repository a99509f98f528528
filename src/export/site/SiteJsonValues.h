#pragma once

#include <QVariant>

#include <optional>

// How the site's JSON files and columns read a value as a boolean ("extensions/config.json",
// the "isThemeExtension" of definitions): a JSON boolean; a number, true when not zero; the
// texts yes and true in any case, or numeric text not zero, true, any other text false;
// nothing for other values (null, arrays, objects), which leave the caller's default.
std::optional<bool> siteBooleanOfJsonValue(const QVariant &value);
