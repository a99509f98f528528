#pragma once

// Conversions between QString and ICU's UnicodeString, for the ICU-backed classes of this folder
// only (it pulls in ICU headers). Both hold UTF-16, so indexes carry over unchanged.

#include <QString>

#include <unicode/unistr.h>

namespace velto::platform::icu_strings {

// A read-only alias of the QString's buffer: no copy. The QString must outlive the result and
// stay unchanged while it is used.
inline icu::UnicodeString alias(const QString &text)
{
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.constData()), int32_t(text.size()));
}

inline icu::UnicodeString copy(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.constData()), int32_t(text.size()));
}

inline QString toQString(const icu::UnicodeString &text)
{
    return QString::fromUtf16(text.getBuffer(), text.length());
}

} // namespace velto::platform::icu_strings
