// The operations on text that go through ICU: URL slugs, word counts and the spacing of mixed
// Chinese/Japanese and Latin text.
#include "foundation/helpers/StringHelpers.h"

#include "platform/IcuRegex.h"
#include "platform/Transliteration.h"
#include "platform/WordCounter.h"

#include <QStringList>

#include <array>

using velto::platform::IcuRegex;

namespace {

QString transformed(const QString &text, const QString &transformId)
{
    // The transforms below are ICU built-ins; should one be missing the text goes on unchanged.
    return velto::platform::Transliteration::apply(transformId, text).value_or(text);
}

// One character of the Hiragana, Katakana, Bopomofo or CJK ideograph blocks, as a group.
#define CJK R"(([\p{InHiragana}\p{InKatakana}\p{InBopomofo}\p{InCJKCompatibilityIdeographs}\p{InCJKUnifiedIdeographs}]))"

struct SpacingStep
{
    IcuRegex expression;
    QString replacement;
};

SpacingStep step(const char *pattern, const char *replacement, IcuRegex::Options options = {})
{
    return {IcuRegex(QString::fromUtf8(pattern), options), QString::fromLatin1(replacement)};
}

} // namespace

namespace qmr::string {

QString stringByReturnURLStyleStringWithMaxLength(const QString &text, quint64 maxLength)
{
    QString slug = transformed(text, QString::fromLatin1(velto::platform::Transliteration::kAnyToLatin));
    slug = transformed(slug, QString::fromLatin1(velto::platform::Transliteration::kStripMarks));
    slug = transformed(slug, QStringLiteral("NFD; [:Diacritic:] Remove; NFC"));
    slug = transformed(slug, QStringLiteral("[^[:Latin:][:space:][:number:]] Remove"));

    // Every white-space character becomes one "-", so runs of spaces give runs of "-".
    slug = slug.trimmed();
    for (QChar &c : slug) {
        if (c.isSpace())
            c = u'-';
    }
    if (quint64(slug.size()) > maxLength)
        slug.truncate(qsizetype(maxLength));
    if (slug.endsWith(u'-'))
        slug.chop(1);
    return slug.toLower();
}

qint64 countWordByStringTokenizer(const QString &text)
{
    return velto::platform::WordCounter::countWords(text);
}

QString spacing(const QString &text)
{
    // Compiled once; IcuRegex may be used from several threads at once.
    static const std::array<SpacingStep, 3> quotes = {
        step(CJK R"((["']))", "$1 $2"),
        step(R"((["']))" CJK, "$1 $2"),
        step(R"((["'])(\s*)(.+?)(\s*)(["']))", "$1$3$5"),
    };
    static const SpacingStep bracketedRun = step(CJK R"(([\({\[]+(.*?)[\)}\]]+))" CJK, "$1 $2 $4");
    static const std::array<SpacingStep, 2> lonelyBrackets = {
        step(CJK R"(([\(\){}\[\]<>]))", "$1 $2"),
        step(R"(([\(\){}\[\]<>]))" CJK, "$1 $2"),
    };
    static const std::array<SpacingStep, 5> tagsAndLatin = {
        step(R"(([(\({\[)]+)(\s*)(.+?)(\s*)([\)}\]]+))", "$1$3$5"),
        step(CJK R"((#(\S+)))", "$1 $2"),
        step(R"(((\S+)#))" CJK, "$1 $3"),
        step(CJK R"(([a-z0-9`~@\$%\^&\*\-_\+=\|\\/]))", "$1 $2", IcuRegex::CaseInsensitive),
        step(R"(([a-z0-9`~!\$%\^&\*\-_\+=\|\\;:,\./\?]))" CJK, "$1 $2", IcuRegex::CaseInsensitive),
    };

    QString spaced = text;
    for (const SpacingStep &s : quotes)
        spaced = s.expression.replaceAll(spaced, s.replacement);
    int bracketedReplacements = 0;
    spaced = bracketedRun.expression.replaceAll(spaced, bracketedRun.replacement, &bracketedReplacements);
    // Single brackets next to CJK text get their spaces only when no bracketed run between two
    // CJK characters was spaced above, anywhere in the text.
    if (bracketedReplacements == 0) {
        for (const SpacingStep &s : lonelyBrackets)
            spaced = s.expression.replaceAll(spaced, s.replacement);
    }
    for (const SpacingStep &s : tagsAndLatin)
        spaced = s.expression.replaceAll(spaced, s.replacement);
    return spaced;
}

#undef CJK

} // namespace qmr::string
