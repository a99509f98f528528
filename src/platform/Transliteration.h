#pragma once

#include <QString>

#include <optional>

namespace velto::platform {

// Text transforms through ICU transliterators, named by ICU transform IDs: "Any-Latin", a
// compound such as "Any-Latin; Latin-ASCII", or a filter rule such as
// "[^[:Latin:][:space:][:number:]] Remove".
//
// Threading: callable from any thread. Transliterators are built once per ID (building one can
// take milliseconds) and each call works on its own clone.
class Transliteration
{
public:
    // Any script to Latin letters ("中文" gives "zhōng wén", "Ελλάδα" gives "Elláda").
    static constexpr const char *kAnyToLatin = "Any-Latin";
    // Strips combining marks (accents, diacritics): "Ça va" gives "Ca va".
    static constexpr const char *kStripMarks = "NFD; [:Nonspacing Mark:] Remove; NFC";

    // The transformed text, or nothing when ICU does not know the transform.
    static std::optional<QString> apply(const QString &transformId, const QString &text);
};

} // namespace velto::platform
