#include "platform/WordCounter.h"

#include "platform/IcuStrings.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <QHash>
#include <QLocale>

#include <memory>
#include <mutex>

namespace velto::platform {

namespace {

std::mutex s_mutex; // guards s_iterators
// Word iterators per locale, built once (they load dictionaries); calls use clones.
QHash<QString, std::shared_ptr<const icu::BreakIterator>> s_iterators;

std::unique_ptr<icu::BreakIterator> iteratorFor(const QString &localeName)
{
    std::lock_guard lock(s_mutex);
    auto found = s_iterators.constFind(localeName);
    if (found == s_iterators.constEnd()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createWordInstance(icu::Locale(localeName.toUtf8().constData()), status));
        if (U_FAILURE(status) || !created)
            return nullptr;
        found = s_iterators.insert(localeName, std::move(created));
    }
    return std::unique_ptr<icu::BreakIterator>(found.value()->clone());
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
