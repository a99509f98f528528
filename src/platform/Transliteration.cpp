#include "platform/Transliteration.h"

#include "platform/IcuStrings.h"

#include <unicode/translit.h>

#include <QHash>

#include <memory>
#include <mutex>

namespace velto::platform {

namespace {

std::mutex s_mutex; // guards s_transliterators
QHash<QString, std::shared_ptr<const icu::Transliterator>> s_transliterators;

// A private copy of the transliterator for the ID, or none when ICU cannot build it.
std::unique_ptr<icu::Transliterator> transliteratorFor(const QString &transformId)
{
    std::lock_guard lock(s_mutex);
    auto found = s_transliterators.constFind(transformId);
    if (found == s_transliterators.constEnd()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(
            icu::Transliterator::createInstance(icu_strings::copy(transformId), UTRANS_FORWARD, status));
        if (U_FAILURE(status) || !created)
            return nullptr;
        found = s_transliterators.insert(transformId, std::move(created));
    }
    return std::unique_ptr<icu::Transliterator>(found.value()->clone());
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
