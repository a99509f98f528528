#include "library_window/search/SearchTextMatcher.h"

#include "platform/IcuStrings.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

bool isAscii(QChar c)
{
    return c.unicode() < 0x80;
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

const icu::Normalizer2 *nfc()
{
    static const icu::Normalizer2 *instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

// NFC, then full case folding, of one piece that starts at a normalisation boundary.
QString foldPiece(const QString &piece)
{
    icu::UnicodeString text = velto::platform::icu_strings::copy(piece);
    if (const icu::Normalizer2 *n = nfc()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString normal = n->normalize(text, status);
        if (U_SUCCESS(status))
            text = normal;
    }
    text.foldCase(U_FOLD_CASE_DEFAULT);
    return velto::platform::icu_strings::toQString(text);
}

} // namespace

SearchTextMatcher::FoldedText::FoldedText(const QString &original) : m_originalLength(original.size())
{
    const qsizetype n = original.size();
    const QChar *data = original.constData();
    bool allAscii = true;
    for (qsizetype i = 0; i < n; ++i) {
        if (!isAscii(data[i])) {
            allAscii = false;
            break;
        }
    }
    if (allAscii) {
        m_folded.resize(n);
        QChar *out = m_folded.data();
        for (qsizetype i = 0; i < n; ++i)
            out[i] = QChar(asciiLower(data[i].unicode()));
        return;
    }

    m_folded.reserve(n + 16);
    m_starts.reserve(n + 16);
    m_ends.reserve(n + 16);
    const icu::Normalizer2 *norm = nfc();
    qsizetype i = 0;
    while (i < n) {
        // An ASCII character followed by another (or the end) folds alone; a boundary always
        // lies before an ASCII character, which never composes with what precedes it.
        if (isAscii(data[i]) && (i + 1 == n || isAscii(data[i + 1]))) {
            m_folded.append(QChar(asciiLower(data[i].unicode())));
            m_starts.append(int(i));
            m_ends.append(int(i + 1));
            ++i;
            continue;
        }
        // A run up to the next ASCII character, cut at every normalisation boundary.
        qsizetype spanEnd = i + 1;
        while (spanEnd < n && !isAscii(data[spanEnd]))
            ++spanEnd;
        qsizetype pieceStart = i;
        qsizetype k = i;
        while (k < spanEnd) {
            char32_t cp = data[k].unicode();
            qsizetype width = 1;
            if (data[k].isHighSurrogate() && k + 1 < spanEnd && data[k + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(data[k], data[k + 1]);
                width = 2;
            }
            const qsizetype next = k + width;
            const bool boundaryAfter = next >= spanEnd || !norm || [&] {
                char32_t nextCp = data[next].unicode();
                if (data[next].isHighSurrogate() && next + 1 < spanEnd && data[next + 1].isLowSurrogate())
                    nextCp = QChar::surrogateToUcs4(data[next], data[next + 1]);
                return norm->hasBoundaryBefore(UChar32(nextCp));
            }();
            Q_UNUSED(cp);
            k = next;
            if (boundaryAfter) {
                const QString piece = foldPiece(original.mid(pieceStart, k - pieceStart));
                for (qsizetype u = 0; u < piece.size(); ++u) {
                    m_starts.append(int(pieceStart));
                    m_ends.append(int(k));
                }
                m_folded.append(piece);
                pieceStart = k;
            }
        }
        i = spanEnd;
    }
}

qsizetype SearchTextMatcher::FoldedText::indexOf(const QString &foldedWord, qsizetype from) const
{
    if (foldedWord.isEmpty())
        return -1;
    return QStringView(m_folded).indexOf(QStringView(foldedWord), from, Qt::CaseSensitive);
}

qsizetype SearchTextMatcher::FoldedText::originalStart(qsizetype foldedStart) const
{
    if (m_starts.isEmpty())
        return foldedStart;
    if (foldedStart >= m_starts.size())
        return m_originalLength;
    return m_starts.at(foldedStart);
}

qsizetype SearchTextMatcher::FoldedText::originalEnd(qsizetype foldedEnd) const
{
    if (m_ends.isEmpty())
        return foldedEnd;
    if (foldedEnd <= 0)
        return 0;
    return m_ends.at(qMin(foldedEnd, qsizetype(m_ends.size())) - 1);
}

QString SearchTextMatcher::fold(const QString &text)
{
    return FoldedText(text).folded();
}

bool SearchTextMatcher::contains(const QString &text, const QString &word)
{
    if (word.isEmpty() || text.isEmpty())
        return false;
    return FoldedText(text).indexOf(fold(word)) >= 0;
}

bool SearchTextMatcher::containsAny(const QString &text, const QStringList &words)
{
    if (text.isEmpty())
        return false;
    const FoldedText folded(text);
    for (const QString &word : words) {
        if (!word.isEmpty() && folded.indexOf(fold(word)) >= 0)
            return true;
    }
    return false;
}

bool SearchTextMatcher::containsAll(const QString &text, const QStringList &words)
{
    if (words.isEmpty() || text.isEmpty())
        return false;
    const FoldedText folded(text);
    for (const QString &word : words) {
        if (word.isEmpty() || folded.indexOf(fold(word)) < 0)
            return false;
    }
    return true;
}

QList<SearchTextMatcher::Range> SearchTextMatcher::findAll(const FoldedText &text, const QString &foldedWord)
{
    QList<Range> ranges;
    if (foldedWord.isEmpty())
        return ranges;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(foldedWord, from);
        if (at < 0)
            break;
        const qsizetype end = at + foldedWord.size();
        const qsizetype start = text.originalStart(at);
        ranges.append({start, text.originalEnd(end) - start});
        from = end;
    }
    return ranges;
}
