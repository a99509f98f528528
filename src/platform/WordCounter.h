#pragma once

#include <QString>

namespace velto::platform {

// Counts words with ICU's word break iterator for a locale: runs of letters, numbers, kana and
// ideographs count, spaces and punctuation do not. Chinese and Japanese text is split by ICU's
// dictionaries, so a Chinese sentence counts its words, not its characters.
//
// Threading: callable from any thread; each call uses its own iterator.
class WordCounter
{
public:
    // `localeName` as "en_US" or "zh_Hans"; empty means the user's current locale.
    static int countWords(const QString &text, const QString &localeName = QString());
};

} // namespace velto::platform
