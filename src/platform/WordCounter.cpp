#include "platform/WordCounter.h"

#include "platform/IcuCloneCache.h"
#include "platform/IcuStrings.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <QLocale>

#include <memory>

namespace velto::platform {

namespace {

// A private word iterator for the locale (building one loads its dictionaries).
std::unique_ptr<icu::BreakIterator> iteratorFor(const QString &localeName)
{
    static IcuCloneCache<icu::BreakIterator> cache;
    return cache.cloneOf(localeName, [&localeName]() -> std::unique_ptr<icu::BreakIterator> {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createWordInstance(icu::Locale(localeName.toUtf8().constData()), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    });
}

} // namespace

int WordCounter::countWords(const QString &text, const QString &localeName)
{
    std::unique_ptr<icu::BreakIterator> iterator = iteratorFor(localeName.isEmpty() ? QLocale().name() : localeName);
    if (!iterator || text.isEmpty())
        return 0;
    const icu::UnicodeString input = icu_strings::alias(text);
    iterator->setText(input);
    int words = 0;
    iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        // The rule status of the segment that ends here: "none" for spaces and punctuation.
        if (iterator->getRuleStatus() >= UBRK_WORD_NONE_LIMIT)
            ++words;
    }
    return words;
}

} // namespace velto::platform
