#pragma once

#include <QFlags>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <unicode/uversion.h>

// ICU names its namespace by version; "icu" is an alias, so the forward declaration goes inside
// the real one.
U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace velto::platform {

// A range of a QString in UTF-16 code units: a character outside the Basic Multilingual Plane
// counts 2. `location` is -1 for a capture group that took no part in the match.
struct TextRange {
    qsizetype location = -1;
    qsizetype length = 0;

    bool isFound() const { return location >= 0; }
    qsizetype end() const { return location + length; }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// One match: the whole match first, then every capture group in pattern order.
struct IcuRegexMatch {
    QList<TextRange> groups;

    TextRange range() const { return groups.value(0); }
    TextRange range(int group) const { return groups.value(group); }
    // The text of a group, empty for a group that did not take part.
    QString captured(const QString &text, int group = 0) const;
};

// A regular expression in ICU's dialect (look-behind, Unicode properties and block names such as
// \p{InHiragana}, possessive quantifiers), matched over QString with exact UTF-16 ranges.
// Replacement templates use ICU's syntax: $0…$n for groups, ${name} for named groups, and a
// backslash before a character to take it literally.
//
// Threading: the compiled pattern is immutable and every call makes its own matcher, so one
// IcuRegex may be used from several threads at once. Copies share the compiled pattern.
class IcuRegex
{
public:
    enum Option {
        CaseInsensitive = 0x1,
        DotMatchesLineSeparators = 0x2, // "." also matches line ends
        AnchorsMatchLines = 0x4,        // "^" and "$" match at every line start and end
        IgnoreMetacharacters = 0x8,     // the pattern is taken literally
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit IcuRegex(const QString &pattern, Options options = {});

    bool isValid() const { return m_pattern != nullptr; }
    // ICU's reason and the offset in the pattern, when the pattern does not compile.
    QString errorString() const { return m_error; }
    QString pattern() const { return m_source; }
    int captureCount() const;

    // Every match in the range [from, from + length) of the text (length -1: to the end), in
    // order. Matches do not look outside the range, and ^ and $ match at its ends.
    QList<IcuRegexMatch> matches(const QString &text, qsizetype from = 0, qsizetype length = -1) const;
    std::optional<IcuRegexMatch> firstMatch(const QString &text, qsizetype from = 0, qsizetype length = -1) const;

    // The text with every match (or only the first) replaced by the template. `replaced`
    // receives the number of replacements. A template referring to a group the pattern lacks
    // leaves the text unchanged and reports 0.
    QString replaceAll(const QString &text, const QString &replacementTemplate, int *replaced = nullptr) const;
    QString replaceFirst(const QString &text, const QString &replacementTemplate, int *replaced = nullptr) const;

private:
    QString replace(const QString &text, const QString &replacementTemplate, bool all, int *replaced) const;

    QString m_source;
    QString m_error;
    std::shared_ptr<const icu::RegexPattern> m_pattern;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(IcuRegex::Options)

} // namespace velto::platform
