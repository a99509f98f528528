/*
 * Applies an ICU transform to a string: the text is copied into a UnicodeString, rewritten in
 * place by a transliterator cloned for this call, and copied back into a QString.
 */
#include "platform/Transliteration.h"

#include "platform/IcuCloneCache.h"
#include "platform/IcuStrings.h"

#include <unicode/translit.h>

#include <memory>

namespace velto::platform {

namespace {

// A private copy of the transliterator for the ID, or none when ICU cannot build it.
std::unique_ptr<icu::Transliterator> transliteratorFor(const QString &transformId)
{
    static IcuCloneCache<icu::Transliterator> cache;
    return cache.cloneOf(transformId, [&transformId]() -> std::unique_ptr<icu::Transliterator> {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(
            icu::Transliterator::createInstance(icu_strings::copy(transformId), UTRANS_FORWARD, status));
        // A failed status gives null, which apply() turns into an empty optional, so an unknown ID
        // can be told from a transform that yields empty text.
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    });
}

} // namespace

std::optional<QString> Transliteration::apply(const QString &transformId, const QString &text)
{
    std::unique_ptr<icu::Transliterator> transliterator = transliteratorFor(transformId);
    if (!transliterator)
        return std::nullopt;
    icu::UnicodeString buffer = icu_strings::copy(text);
    transliterator->transliterate(buffer);
    return icu_strings::toQString(buffer);
}

} // namespace velto::platform
