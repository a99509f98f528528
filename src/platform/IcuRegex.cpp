/*
 * Compiles a pattern once and runs it over QStrings, giving back UTF-16 ranges or replaced text. A
 * search aliases the text without copying it, limits a fresh matcher to the requested range and
 * turns a hit into a list of group ranges; the two replacing calls share one loop. A pattern that
 * fails to compile leaves the compiled pointer null, after which searches find nothing and
 * replacements return the text as it came.
 */
#include "platform/IcuRegex.h"

#include "platform/IcuStrings.h"

#include <unicode/regex.h>
#include <unicode/utypes.h>

namespace velto::platform {

namespace {

uint32_t icuFlags(IcuRegex::Options options)
{
    uint32_t flags = 0;
    if (options.testFlag(IcuRegex::CaseInsensitive))
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options.testFlag(IcuRegex::DotMatchesLineSeparators))
        flags |= UREGEX_DOTALL;
    if (options.testFlag(IcuRegex::AnchorsMatchLines))
        flags |= UREGEX_MULTILINE;
    if (options.testFlag(IcuRegex::IgnoreMetacharacters))
        flags |= UREGEX_LITERAL;
    return flags;
}

// A matcher over the text limited to [from, from + length), or none for a range outside it.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern &pattern, const icu::UnicodeString &input,
                                              qsizetype from, qsizetype length)
{
    const qsizetype size = input.length();
    if (from < 0 || from > size)
        return nullptr;
    // A negative length means up to the end of the text. With 10 units, from 4 and length 6 end at
    // 10 and are accepted, while length 7 ends at 11 and gives no matcher.
    const qsizetype end = length < 0 ? size : from + length;
    if (end > size)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return nullptr;
    matcher->region(int64_t(from), int64_t(end), status);
    // A local is not moved implicitly inside a conditional expression; without std::move this
    // would try to copy the unique_ptr and not compile.
    return U_SUCCESS(status) ? std::move(matcher) : nullptr;
}

IcuRegexMatch currentMatch(const icu::RegexMatcher &matcher)
{
    IcuRegexMatch match;
    const int32_t groups = matcher.groupCount();
    match.groups.reserve(groups + 1);
    // groupCount() leaves out the whole match, which is group 0, so the loop includes `groups`
    // itself: 2 capture groups give 3 entries.
    for (int32_t group = 0; group <= groups; ++group) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        // A group that took no part still gets an entry, which keeps list positions equal to group
        // numbers.
        if (U_FAILURE(status) || start < 0)
            match.groups.append(TextRange{});
        else
            match.groups.append(TextRange{start, end - start});
    }
    return match;
}

} // namespace

QString IcuRegexMatch::captured(const QString &text, int group) const
{
    // Only offsets are stored, so `text` must be the string that was searched. A group number the
    // pattern lacks gives an empty string too, as range() falls back to a default TextRange.
    const TextRange found = range(group);
    return found.isFound() ? text.mid(found.location, found.length) : QString();
}

IcuRegex::IcuRegex(const QString &pattern, Options options)
    : m_source(pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu_strings::copy(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status)) {
        m_error = QStringLiteral("%1 at offset %2 of the pattern")
                      .arg(QString::fromLatin1(u_errorName(status)))
                      .arg(parseError.offset);
        return;
    }
    m_pattern = std::move(compiled);
}

int IcuRegex::captureCount() const
{
    if (!m_pattern)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(status));
    return U_SUCCESS(status) ? matcher->groupCount() : 0;
}

QList<IcuRegexMatch> IcuRegex::matches(const QString &text, qsizetype from, qsizetype length) const
{
    QList<IcuRegexMatch> found;
    if (!m_pattern)
        return found;
    // The matcher refers to this string instead of copying it, so it has to be a named local that
    // outlives the matcher.
    const icu::UnicodeString input = icu_strings::alias(text);
    std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(*m_pattern, input, from, length);
    if (!matcher)
        return found;
    UErrorCode status = U_ZERO_ERROR;
    // ICU steps past an empty match by itself, so a pattern such as x* cannot loop forever here.
    while (matcher->find(status) && U_SUCCESS(status))
        found.append(currentMatch(*matcher));
    return found;
}

std::optional<IcuRegexMatch> IcuRegex::firstMatch(const QString &text, qsizetype from, qsizetype length) const
{
    if (!m_pattern)
        return std::nullopt;
    const icu::UnicodeString input = icu_strings::alias(text);
    std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(*m_pattern, input, from, length);
    if (!matcher)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    return currentMatch(*matcher);
}

QString IcuRegex::replaceAll(const QString &text, const QString &replacementTemplate, int *replaced) const
{
    return replace(text, replacementTemplate, true, replaced);
}

QString IcuRegex::replaceFirst(const QString &text, const QString &replacementTemplate, int *replaced) const
{
    return replace(text, replacementTemplate, false, replaced);
}

QString IcuRegex::replace(const QString &text, const QString &replacementTemplate, bool all, int *replaced) const
{
    // Set before the early returns, so that each of them reports 0.
    if (replaced)
        *replaced = 0;
    if (!m_pattern)
        return text;
    const icu::UnicodeString input = icu_strings::alias(text);
    const icu::UnicodeString replacement = icu_strings::alias(replacementTemplate);
    std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(*m_pattern, input, 0, -1);
    if (!matcher)
        return text;
    icu::UnicodeString output;
    int count = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Appends the text since the previous match, then the expanded template: replacing b by x
        // in "abcb" grows the output to "ax", then "axcx".
        matcher->appendReplacement(output, replacement, status);
        if (U_FAILURE(status))
            return text;
        ++count;
        if (!all)
            break;
    }
    // Adds what follows the last replaced match; after a single replacement that includes later
    // matches, unchanged.
    matcher->appendTail(output);
    if (replaced)
        *replaced = count;
    return count == 0 ? text : icu_strings::toQString(output);
}

} // namespace velto::platform
