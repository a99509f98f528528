#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Spelling through Enchant (Debian's hunspell dictionaries): checks words, suggests corrections,
// ignores words for the session and adds words to the user's own dictionary.
//
// A checker without a dictionary for its language is unavailable and finds every word correct.
class SpellChecker
{
public:
    // `language` as "en_US"; empty: the user's locale, else "en_US" when the locale has none.
    explicit SpellChecker(const QString &language = QString());
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    static bool hasDictionary(const QString &language);

    bool isAvailable() const;
    QString language() const { return m_language; }
    bool isCorrect(const QString &word) const;
    QStringList suggestions(const QString &word) const;
    void ignoreWord(const QString &word);
    void learnWord(const QString &word);

private:
    struct Backend;
    std::unique_ptr<Backend> m_backend;
    QString m_language;
};
