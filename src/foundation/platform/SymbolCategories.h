#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velto::foundation {

class SymbolIconSet;

// The icon picker's symbol categories, derived from the icon set's own catalogue: each of the 26
// categories takes the set's icons of some of its categories, plus those whose name matches a
// pattern or that carry one of some tags. "sf_all" lists every icon of the set.
namespace SymbolCategories {

// The 26 category names in the picker's order, "sf_all" first.
QStringList names();

// The set's names in the category, in the set's order; nothing for an unknown category or a set
// that is not installed.
std::optional<QStringList> symbolNames(const SymbolIconSet &set, const QString &category);

} // namespace SymbolCategories

} // namespace velto::foundation
