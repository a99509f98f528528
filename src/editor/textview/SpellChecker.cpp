/*
 * Wraps one Enchant broker and at most one dictionary, both picked in the constructor and held
 * until the object goes. Without a dictionary the word methods do nothing or give a harmless
 * answer, so callers need not ask isAvailable() first. Words go to Enchant as UTF-8 with their
 * length in bytes: "é" as one QChar counts 2.
 */
#include "editor/textview/SpellChecker.h"

#include <QLocale>

#include <enchant.h>

struct SpellChecker::Backend {
    EnchantBroker *broker = nullptr;
    EnchantDict *dictionary = nullptr;

    // The dictionary belongs to the broker, so it has to be freed first.
    ~Backend()
    {
        if (dictionary)
            enchant_broker_free_dict(broker, dictionary);
        if (broker)
            enchant_broker_free(broker);
    }
};

bool SpellChecker::hasDictionary(const QString &language)
{
    EnchantBroker *broker = enchant_broker_init();
    if (!broker)
        return false;
    const bool exists = enchant_broker_dict_exists(broker, language.toUtf8().constData()) != 0;
    enchant_broker_free(broker);
    return exists;
}

// A named language has no fallback: if "de_DE" is missing, the checker stays unavailable and
// language() is empty. With no name given, a locale "fr_CH" without a dictionary leads on to
// "en_US".
SpellChecker::SpellChecker(const QString &language)
    : m_backend(std::make_unique<Backend>())
{
    m_backend->broker = enchant_broker_init();
    if (!m_backend->broker)
        return;
    QStringList candidates;
    if (!language.isEmpty())
        candidates << language;
    else
        candidates << QLocale().name() << QStringLiteral("en_US");
    for (const QString &candidate : std::as_const(candidates)) {
        const QByteArray tag = candidate.toUtf8();
        if (!enchant_broker_dict_exists(m_backend->broker, tag.constData()))
            continue;
        m_backend->dictionary = enchant_broker_request_dict(m_backend->broker, tag.constData());
        // A dictionary that is listed may still fail to load; the loop then tries the next
        // candidate.
        if (m_backend->dictionary) {
            m_language = candidate;
            break;
        }
    }
}

// Defaulted here because unique_ptr needs the complete Backend to delete it.
SpellChecker::~SpellChecker() = default;

bool SpellChecker::isAvailable() const
{
    return m_backend->dictionary != nullptr;
}

bool SpellChecker::isCorrect(const QString &word) const
{
    if (!m_backend->dictionary || word.isEmpty())
        return true;
    const QByteArray utf8 = word.toUtf8();
    // Enchant answers 0 for a word it finds.
    return enchant_dict_check(m_backend->dictionary, utf8.constData(), utf8.size()) == 0;
}

QStringList SpellChecker::suggestions(const QString &word) const
{
    QStringList result;
    if (!m_backend->dictionary || word.isEmpty())
        return result;
    const QByteArray utf8 = word.toUtf8();
    size_t count = 0;
    char **list = enchant_dict_suggest(m_backend->dictionary, utf8.constData(), utf8.size(), &count);
    for (size_t i = 0; i < count; ++i)
        result << QString::fromUtf8(list[i]);
    // Enchant allocated the list and must free it, which can happen once the strings are copied.
    if (list)
        enchant_dict_free_string_list(m_backend->dictionary, list);
    return result;
}

void SpellChecker::ignoreWord(const QString &word)
{
    if (!m_backend->dictionary || word.isEmpty())
        return;
    const QByteArray utf8 = word.toUtf8();
    // The session is that of this object's dictionary, so another SpellChecker does not learn of
    // the word.
    enchant_dict_add_to_session(m_backend->dictionary, utf8.constData(), utf8.size());
}

void SpellChecker::learnWord(const QString &word)
{
    if (!m_backend->dictionary || word.isEmpty())
        return;
    const QByteArray utf8 = word.toUtf8();
    enchant_dict_add(m_backend->dictionary, utf8.constData(), utf8.size());
}
