/*
 * Folds texts and finds folded words in them. The FoldedText constructor makes one pass, lowering
 * ASCII unit by unit and sending the rest through ICU in pieces, and records segments that tie
 * folded positions to original ones. findAll searches the folded form and maps each match back
 * through those segments, while the contains functions only ask whether a match exists. indexOf
 * compares code units exactly, so its word must already be folded.
 */
#include "library_window/search/SearchTextMatcher.h"

#include "platform/IcuStrings.h"

#include <QHash>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first occurrence of `word` (not empty) in `text` at or after `from` (0 ≤ from), as
// QStringView::indexOf finds it, but several times faster on long texts: eight places are tested
// at once for the word's first and last unit, and only places where both fit are compared whole.
// A search scans every cached document, so this loop is most of its time.
qsizetype findWord(QStringView text, QStringView word, qsizetype from)
{
    const qsizetype length = word.size();
    // Subtracting instead of adding from and length avoids overflow, and passing this test means
    // lastStart is at least from.
    if (from > text.size() || length > text.size() - from)
        return -1;
    const char16_t *units = text.utf16();
    const char16_t *wordUnits = word.utf16();
    const char16_t first = wordUnits[0];
    const char16_t last = wordUnits[length - 1];
    const size_t restBytes = size_t(length - 1) * sizeof(char16_t);
    const qsizetype lastStart = text.size() - length;
    qsizetype at = from;
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(short(first));
    const __m128i lasts = _mm_set1_epi16(short(last));
    // The second load reads units up to at + length + 6, which stays inside the text only while at
    // + 7 is a valid start.
    for (; at + 7 <= lastStart; at += 8) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + at + length - 1));
        // Two mask bits per unit, for the places in order.
        unsigned places = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(heads, firsts), _mm_cmpeq_epi16(tails, lasts))));
        while (places != 0) {
            // The lowest set bit is the earliest place, so the first full match is the right
            // answer. Bit 6 stands for place 3; both bits of a failed place are cleared below.
            const int bit = __builtin_ctz(places);
            const qsizetype start = at + bit / 2;
            if (std::memcmp(units + start + 1, wordUnits + 1, restBytes) == 0)
                return start;
            places &= ~(3u << bit);
        }
    }
#endif
    // Takes the places left over, at most seven after the SSE2 loop, or all of them without SSE2.
    for (; at <= lastStart; ++at) {
        if (units[at] == first && units[at + length - 1] == last &&
            std::memcmp(units + at + 1, wordUnits + 1, restBytes) == 0)
            return at;
    }
    return -1;
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

const icu::Normalizer2 *nfc()
{
    // Set up once, even with several threads calling. ICU owns the instance, so it must not be
    // deleted; null makes the callers fold without normalising.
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
    // The result may differ in length from the piece: "ß" becomes "ss". If normalising fails, the
    // piece is still case-folded as it stands.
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

// The folded form of one code unit that stands alone between boundaries; the same characters
// recur through a text, so each thread keeps what it folded.
QString foldUnit(char16_t unit)
{
    thread_local QHash<char16_t, QString> folded;
    auto it = folded.constFind(unit);
    if (it != folded.constEnd())
        return *it;
    // Emptying the map when it grows past 4096 entries bounds the memory each thread holds.
    if (folded.size() > 4096)
        folded.clear();
    const QString result = foldPiece(QString(QChar(unit)));
    folded.insert(unit, result);
    return result;
}

} // namespace

SearchTextMatcher::FoldedText::FoldedText(const QString &original) : m_originalLength(original.size())
{
    const qsizetype n = original.size();
    const char16_t *data = reinterpret_cast<const char16_t *>(original.constData());
    // The original length is only a first guess: pieces can grow or shrink, so the buffer is
    // enlarged on the way and cut to size at the end.
    m_folded.resize(n);
    char16_t *out = reinterpret_cast<char16_t *>(m_folded.data());
    qsizetype written = 0;
    const icu::Normalizer2 *norm = nfc();
    auto plainSegment = [&](qsizetype originalStart) {
        const qsizetype offset = originalStart - written;
        if (!m_segments.isEmpty() && m_segments.constLast().plain &&
            m_segments.constLast().original - m_segments.constLast().folded == offset)
            return; // continues the previous plain stretch
        m_segments.append(Segment{written, originalStart, 0, true});
    };
    // While this stays false no segments are recorded, since in pure ASCII text folded and
    // original positions are the same.
    bool anyPiece = false;
    qsizetype i = 0;
    while (i < n) {
        // An ASCII run; its last character joins the non-ASCII text after it (it may compose
        // with a following mark). A boundary always lies before an ASCII character.
        qsizetype j = i;
        while (j < n && data[j] < 0x80)
            ++j;
        // For "cafe" followed by U+0301, j is 4 and plainEnd is 3: "caf" is copied as plain, and
        // the e goes with its mark to be composed into one character.
        const qsizetype plainEnd = j < n && j > i ? j - 1 : j;
        if (plainEnd > i) {
            if (anyPiece)
                plainSegment(i);
            if (written + (plainEnd - i) > m_folded.size()) {
                // Resizing may move the buffer, so the write pointer has to be fetched again.
                m_folded.resize(written + (plainEnd - i) + 64);
                out = reinterpret_cast<char16_t *>(m_folded.data());
            }
            for (qsizetype k = i; k < plainEnd; ++k)
                out[written++] = asciiLower(data[k]);
            i = plainEnd;
        }
        if (i >= n)
            break;
        // A run up to the next ASCII character, cut at every normalisation boundary.
        qsizetype spanEnd = j + 1;
        while (spanEnd < n && data[spanEnd] >= 0x80)
            ++spanEnd;
        // The first piece ends the time without segments, so the plain text already written needs
        // its own segment, starting at 0 on both sides.
        if (!anyPiece) {
            anyPiece = true;
            if (written > 0)
                m_segments.append(Segment{0, 0, 0, true});
        }
        qsizetype pieceStart = i;
        qsizetype k = i;
        while (k < spanEnd) {
            qsizetype next = k + 1;
            // A surrogate pair is stepped over as one character, so no piece boundary can split
            // it.
            if (QChar::isHighSurrogate(data[k]) && next < spanEnd && QChar::isLowSurrogate(data[next]))
                ++next;
            // The end of the span is a boundary in any case; without a normaliser each character
            // becomes its own piece.
            bool boundary = next >= spanEnd || !norm;
            if (!boundary) {
                UChar32 cp = data[next];
                if (QChar::isHighSurrogate(data[next]) && next + 1 < spanEnd && QChar::isLowSurrogate(data[next + 1]))
                    cp = UChar32(QChar::surrogateToUcs4(data[next], data[next + 1]));
                boundary = norm->hasBoundaryBefore(cp);
            }
            k = next;
            if (!boundary)
                continue;
            const QString piece = k - pieceStart == 1 ? foldUnit(data[pieceStart])
                                                      : foldPiece(QString(reinterpret_cast<const QChar *>(data + pieceStart), k - pieceStart));
            if (written + piece.size() > m_folded.size()) {
                m_folded.resize(written + piece.size() + 64);
                out = reinterpret_cast<char16_t *>(m_folded.data());
            }
            // In "Straße" the ß at 4 becomes "ss" at folded 4 and 5, both mapped to the original
            // range 4 to 5. The e after it is at folded 6 but original 5.
            m_segments.append(Segment{written, pieceStart, k, false});
            for (QChar c : piece)
                out[written++] = c.unicode();
            pieceStart = k;
        }
        i = spanEnd;
    }
    m_folded.truncate(written);
}

const SearchTextMatcher::FoldedText::Segment &SearchTextMatcher::FoldedText::segmentAt(qsizetype foldedUnit) const
{
    // Finds the first segment that starts after the unit; the one before it holds the unit. The
    // list must not be empty, which both callers check first.
    auto it = std::upper_bound(m_segments.cbegin(), m_segments.cend(), foldedUnit,
                               [](qsizetype unit, const Segment &segment) { return unit < segment.folded; });
    return it == m_segments.cbegin() ? *it : *(it - 1);
}

qsizetype SearchTextMatcher::FoldedText::indexOf(const QString &foldedWord, qsizetype from) const
{
    if (foldedWord.isEmpty())
        return -1;
    if (from < 0) // counted from the end, as QString does
        return QStringView(m_folded).indexOf(QStringView(foldedWord), from, Qt::CaseSensitive);
    return findWord(m_folded, foldedWord, from);
}

qsizetype SearchTextMatcher::FoldedText::originalStart(qsizetype foldedStart) const
{
    if (m_segments.isEmpty())
        return foldedStart;
    if (foldedStart >= m_folded.size())
        return m_originalLength;
    const Segment &segment = segmentAt(foldedStart);
    // A position inside a piece goes back to the start of the piece, so a match on the second s of
    // a folded ß still takes the whole ß.
    return segment.plain ? segment.original + (foldedStart - segment.folded) : segment.original;
}

qsizetype SearchTextMatcher::FoldedText::originalEnd(qsizetype foldedEnd) const
{
    if (m_segments.isEmpty())
        return foldedEnd;
    if (foldedEnd <= 0)
        return 0;
    // The end is exclusive, so the last unit inside the match is looked up; the end itself may
    // belong to the next segment. "stras" ends at folded 5 in "Straße", its last unit 4 lies in
    // the ß, and the original end is 5.
    const qsizetype last = std::min(foldedEnd, m_folded.size()) - 1;
    const Segment &segment = segmentAt(last);
    return segment.plain ? segment.original + (last - segment.folded) + 1 : segment.originalEnd;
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
    // The text is folded once for all words, and each word only when its turn comes.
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
        // An empty word fails the test here, whereas containsAny skips it.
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
        // Matches never overlap in the folded text: "aa" is found once in "aaa". The word is not
        // empty, so each round moves forward. Original ranges can repeat, as "s" finds the ß of
        // "Straße" twice.
        from = end;
    }
    return ranges;
}
