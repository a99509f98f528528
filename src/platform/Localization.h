#pragma once

#include <QString>

namespace velto::platform {

// The one lookup of interface texts. Texts are English and double as their own keys (or are
// "Area/outletName" keys); every lookup goes through here so that a translation table can be
// installed later (a QTranslator for the "Velto" context) without touching the callers.
QString localizedString(const char *key);
QString localizedString(const QString &key);

} // namespace velto::platform
