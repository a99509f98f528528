#include "editor/preview/PreviewBlockSplice.h"

#include "platform/Dispatch.h"

#include <QHash>
#include <QStringView>

#include <algorithm>

#include <array>
#include <atomic>
#include <thread>
#include <vector>
#include <cstring>
#include <optional>

namespace velto::editor::PreviewBlockSplice {

namespace {

// The tag name in lower case ASCII, or an empty one when it is longer than any name asked about.
std::array<char, 12> lowerName(QStringView name)
{
    std::array<char, 12> out{};
    if (name.size() >= qsizetype(out.size()))
        return out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        out[size_t(i)] = char(c >= u'A' && c <= u'Z' ? c + 32 : (c < 128 ? c : '?'));
    }
    return out;
}

bool isOneOf(const std::array<char, 12> &name, std::initializer_list<const char *> names)
{
    // Every tag of the content is asked about: the first letter rules out most names without a call.
    for (const char *candidate : names)
        if (candidate[0] == name[0] && std::strcmp(name.data(), candidate) == 0)
            return true;
    return false;
}

bool isVoidElement(const std::array<char, 12> &name)
{
    return isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                          "track", "wbr"});
}

// Elements whose content is text up to their own end tag.
bool isRawTextElement(const std::array<char, 12> &name)
{
    return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"});
}

const QString kSourcePos = QStringLiteral("data-sourcepos=\"");

// "12:1-14:3" read into its four numbers.
bool readSourcePos(QStringView value, std::array<int, 4> &out)
{
    int field = 0;
    qsizetype i = 0;
    while (field < 4) {
        const qsizetype begin = i;
        int number = 0;
        while (i < value.size() && value[i].isDigit() && i - begin < 9)
            number = number * 10 + value[i++].digitValue();
        if (i == begin)
            return false;
        out[size_t(field++)] = number;
        if (field == 4)
            break;
        const QChar separator = field == 2 ? QLatin1Char('-') : QLatin1Char(':');
        if (i >= value.size() || value[i] != separator)
            return false;
        ++i;
    }
    return i == value.size();
}

// Whether `fresh` is `shown` with every source line moved by the same amount, which `delta`
// holds (or takes on, when not yet known).
bool sameMovedBy(QStringView shown, QStringView fresh, std::optional<int> &delta)
{
    qsizetype a = 0;
    qsizetype b = 0;
    std::optional<int> found = delta;
    for (;;) {
        const qsizetype ka = shown.indexOf(kSourcePos, a);
        const qsizetype kb = fresh.indexOf(kSourcePos, b);
        if (ka < 0 || kb < 0) {
            if (ka >= 0 || kb >= 0 || shown.mid(a) != fresh.mid(b))
                return false;
            delta = found;
            return true;
        }
        if (shown.mid(a, ka - a) != fresh.mid(b, kb - b))
            return false;
        a = ka + kSourcePos.size();
        b = kb + kSourcePos.size();
        const qsizetype ea = shown.indexOf(QLatin1Char('"'), a);
        const qsizetype eb = fresh.indexOf(QLatin1Char('"'), b);
        if (ea < 0 || eb < 0)
            return false;
        std::array<int, 4> p{};
        std::array<int, 4> q{};
        if (!readSourcePos(shown.mid(a, ea - a), p) || !readSourcePos(fresh.mid(b, eb - b), q)) {
            if (shown.mid(a, ea - a) != fresh.mid(b, eb - b))
                return false;
        } else {
            const int moved = q[0] - p[0];
            if (q[1] != p[1] || q[3] != p[3] || q[2] - p[2] != moved || (found && *found != moved))
                return false;
            found = moved;
        }
        a = ea;
        b = eb;
    }
}

// Cuts `html` from `from` on into blocks whose ends are appended to `ends`; false when it found
// no element. `from` is 0, or the start of a block of an earlier cut of the same text up to there,
// with `anyElement` true: the cut reads only forward, and at the start of a block it holds no open
// element, so it goes on from there as the cut from 0 would.
//
// `ending` (when given) names the blocks of `previous` the text ends with, as they are, by where
// they start in `html`: a cut that starts a block at one of those places would cut the rest as
// before, so the rest is taken from `previous`.
struct Ending {
    const CutPart *previous = nullptr;
    QList<qsizetype> starts; // ascending
    qsizetype firstIndex = 0; // the block of `previous` that starts at starts[0]
};

bool cutFrom(const QString &html, qsizetype from, bool anyElement, QList<qsizetype> &ends, const Ending *ending = nullptr)
{
    qsizetype nextEnding = 0;
    const qsizetype n = html.size();
    qsizetype i = from;
    int depth = 0;
    bool complete = false; // the block being cut holds a whole top-level element
    while (i < n) {
        i = html.indexOf(QLatin1Char('<'), i);
        if (i < 0)
            break;
        const qsizetype tagStart = i;
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (html[i + 1] == QLatin1Char('!') || html[i + 1] == QLatin1Char('?'))) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const bool closing = i + 1 < n && html[i + 1] == QLatin1Char('/');
        qsizetype p = i + (closing ? 2 : 1);
        const qsizetype nameStart = p;
        while (p < n && (html[p].isLetterOrNumber() || html[p] == QLatin1Char('-') || html[p] == QLatin1Char(':')))
            ++p;
        if (p == nameStart || !html[nameStart].isLetter()) {
            ++i; // a "<" of the text
            continue;
        }
        const std::array<char, 12> name = lowerName(QStringView(html).mid(nameStart, p - nameStart));
        // The tag's end: the first ">" outside quotes. Read through a plain pointer: this loop
        // reads every character of every tag.
        const auto *const chars = reinterpret_cast<const char16_t *>(html.constData());
        char16_t quote = 0;
        qsizetype q = p;
        for (; q < n; ++q) {
            const char16_t ch = chars[q];
            if (quote != 0) {
                if (ch == quote)
                    quote = 0;
            } else if (ch == u'"' || ch == u'\'') {
                quote = ch;
            } else if (ch == u'>') {
                break;
            }
        }
        if (q >= n)
            break; // a tag left open: the rest stays in this block
        i = q + 1;
        if (closing) {
            if (depth > 0 && --depth == 0)
                complete = true;
            continue;
        }
        if (depth == 0 && complete) {
            ends.append(tagStart);
            if (ending) {
                while (nextEnding < ending->starts.size() && ending->starts[nextEnding] < tagStart)
                    ++nextEnding;
                if (nextEnding < ending->starts.size() && ending->starts[nextEnding] == tagStart) {
                    // The rest is the previous cut's last blocks, at the same lengths.
                    const CutPart &previous = *ending->previous;
                    const qsizetype first = ending->firstIndex + nextEnding;
                    const qsizetype shift = tagStart - previous.start(first);
                    for (qsizetype k = first; k < previous.count(); ++k)
                        ends.append(previous.ends[k] + shift);
                    return true;
                }
            }
            complete = false;
        }
        anyElement = true;
        if (isVoidElement(name) || html[q - 1] == QLatin1Char('/')) {
            if (depth == 0)
                complete = true;
            continue;
        }
        ++depth;
        if (isRawTextElement(name)) {
            const QString end = QStringLiteral("</") + QLatin1String(name.data());
            const qsizetype at = html.indexOf(end, i, Qt::CaseInsensitive);
            i = at < 0 ? n : at;
        }
    }
    if (!anyElement)
        return false;
    ends.append(n);
    return true;
}

bool sameText(QStringView a, QStringView b)
{
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// The change from `shown` to `fresh`, block by block (views of blocks that stay alive meanwhile).
Splice diffViews(const std::vector<QStringView> &shown, const std::vector<QStringView> &fresh)
{
    const int n = int(qMin(shown.size(), fresh.size()));
    Splice splice;
    while (splice.head < n && sameText(shown[size_t(splice.head)], fresh[size_t(splice.head)]))
        ++splice.head;
    std::optional<int> delta;
    while (splice.tail < n - splice.head) {
        const QStringView before = shown[shown.size() - 1 - size_t(splice.tail)];
        const QStringView after = fresh[fresh.size() - 1 - size_t(splice.tail)];
        // Once the blocks are known to have stayed on their lines, an identical block is kept
        // without reading its positions: every position in it moved by 0.
        const bool kept = (delta == 0 && before == after) || sameMovedBy(before, after, delta);
        if (!kept)
            break;
        ++splice.tail;
    }
    splice.lineDelta = delta.value_or(0);
    splice.total = int(fresh.size());
    for (size_t k = size_t(splice.head); k < fresh.size() - size_t(splice.tail); ++k) {
        splice.blocks.append(fresh[k].toString());
        splice.html += fresh[k];
    }
    return splice;
}

// Views of the blocks of `parts`, in order.
void appendViews(std::vector<QStringView> &views, const QList<CutPart> &parts)
{
    for (const CutPart &part : parts) {
        for (qsizetype i = 0; i < part.count(); ++i)
            views.push_back(part.block(i));
    }
}

// The blocks as one part: their HTML joined.
CutPart partOf(const QStringList &blocks)
{
    CutPart part;
    part.ends.reserve(blocks.size());
    for (const QString &block : blocks) {
        part.html += block;
        part.ends.append(part.html.size());
    }
    return part;
}

} // namespace

QStringList CutPart::blocks() const
{
    QStringList list;
    list.reserve(count());
    for (qsizetype i = 0; i < count(); ++i)
        list.append(block(i).toString());
    return list;
}

CutPart cut(const QString &html, quint64 key)
{
    CutPart part;
    part.key = key;
    part.html = html;
    if (!cutFrom(html, 0, false, part.ends) && !html.trimmed().isEmpty())
        part.ends = {html.size()};
    if (part.ends.isEmpty())
        part.html.clear();
    return part;
}

QStringList split(const QString &html)
{
    return cut(html).blocks();
}

CutPart cut(const QString &html, const CutPart &previous)
{
    // The blocks of `previous` the new text starts with, as they are.
    qsizetype at = 0;
    qsizetype matched = 0;
    for (; matched < previous.count(); ++matched) {
        const QStringView block = previous.block(matched);
        if (QStringView(html).mid(at, block.size()) != block)
            break;
        at += block.size();
    }
    if (matched < 2)
        return cut(html);
    // The last of them is cut again: what follows it may have changed where it ends. Everything
    // before its start is the same text, so the cut from 0 would start a block there too.
    const qsizetype from = previous.start(matched - 1);
    // The blocks of `previous` the new text ends with, as they are (an edit that moved no source
    // line leaves them so); the cut stops where it starts one of them.
    Ending ending;
    ending.previous = &previous;
    qsizetype end = html.size();
    for (qsizetype k = previous.count() - 1; k >= matched; --k) {
        const QStringView block = previous.block(k);
        if (end - block.size() <= from || QStringView(html).mid(end - block.size(), block.size()) != block)
            break;
        end -= block.size();
        ending.starts.prepend(end);
        ending.firstIndex = k;
    }
    CutPart part;
    part.html = html;
    part.ends = previous.ends.mid(0, matched - 1);
    cutFrom(html, from, true, part.ends, ending.starts.isEmpty() ? nullptr : &ending);
    return part;
}

QStringList split(const QString &html, const QStringList &previous)
{
    return cut(html, partOf(previous)).blocks();
}

Splice diff(const QStringList &shown, const QStringList &fresh)
{
    std::vector<QStringView> a(shown.cbegin(), shown.cend());
    std::vector<QStringView> b(fresh.cbegin(), fresh.cend());
    return diffViews(a, b);
}

QList<CutPart> cutParts(const QList<std::pair<QString, quint64>> &parts, const QList<CutPart> &previous)
{
    QHash<quint64, qsizetype> known;
    known.reserve(previous.size());
    for (qsizetype k = 0; k < previous.size(); ++k)
        known.insert(previous[k].key, k);
    QList<CutPart> cutList(parts.size());
    std::vector<qsizetype> todo;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const quint64 key = parts[k].second;
        const auto found = key != 0 ? known.constFind(key) : known.cend();
        if (found != known.cend())
            cutList[k] = previous[*found];
        else
            todo.push_back(k);
        cutList[k].key = key;
    }
    // The parts are cut on their own, so a page's first cut (every part) goes to several threads.
    std::atomic<size_t> next{0};
    CutPart *const out = cutList.data();
    const auto work = [&] {
        for (size_t i = next++; i < todo.size(); i = next++)
            out[todo[i]] = cut(parts[todo[i]].first, parts[todo[i]].second);
    };
    velto::platform::Dispatch::onThreads(
        todo.size() < 16 ? 1 : std::min<size_t>(4, std::max(1U, std::thread::hardware_concurrency())), work);
    return cutList;
}

qsizetype blockCount(const QList<CutPart> &parts)
{
    qsizetype count = 0;
    for (const CutPart &part : parts)
        count += part.count();
    return count;
}

qsizetype htmlLength(const QList<CutPart> &parts)
{
    qsizetype length = 0;
    for (const CutPart &part : parts)
        length += part.html.size();
    return length;
}

QStringList joined(const QList<CutPart> &parts)
{
    QStringList blocks;
    blocks.reserve(blockCount(parts));
    for (const CutPart &part : parts)
        blocks.append(part.blocks());
    return blocks;
}

QString joinedHtml(const QList<CutPart> &parts)
{
    if (parts.size() == 1)
        return parts.first().html;
    QString html;
    html.reserve(htmlLength(parts));
    for (const CutPart &part : parts)
        html += part.html;
    return html;
}

namespace {

// The first source line written in `html` from `from` on, up to `to`; -1 when there is none.
qint64 firstLineIn(QStringView html, qsizetype from, qsizetype to)
{
    const qsizetype at = html.mid(from, to - from).indexOf(kSourcePos);
    if (at < 0)
        return -1;
    qint64 line = 0;
    qsizetype i = from + at + kSourcePos.size();
    const qsizetype begin = i;
    while (i < to && i - begin < 9 && html[i].isDigit())
        line = line * 10 + html[i++].digitValue();
    return i > begin ? line : -1;
}

} // namespace

QString blocksAroundLine(const QList<CutPart> &parts, qint64 line, qsizetype around)
{
    // The part, then the block, that holds the line: the last whose first line is at most `line`.
    qsizetype index = 0; // of the block, counted over all parts
    qsizetype counted = 0;
    for (const CutPart &part : parts) {
        const qint64 first = firstLineIn(part.html, 0, part.html.size());
        if (first > line)
            break;
        if (first >= 0) {
            for (qsizetype i = 0; i < part.count(); ++i) {
                const qint64 blockLine = firstLineIn(part.html, part.start(i), part.ends[i]);
                if (blockLine > line)
                    break;
                if (blockLine >= 0)
                    index = counted + i;
            }
        }
        counted += part.count();
    }
    const qsizetype from = std::max<qsizetype>(0, index - around);
    const qsizetype to = index + around + 1;
    QString html;
    counted = 0;
    for (const CutPart &part : parts) {
        if (counted >= to)
            break;
        if (counted + part.count() > from) {
            const qsizetype first = std::max<qsizetype>(0, from - counted);
            const qsizetype last = std::min(part.count(), to - counted);
            html += QStringView(part.html).mid(part.start(first), part.ends[last - 1] - part.start(first));
        }
        counted += part.count();
    }
    return html;
}

Splice diff(const QList<CutPart> &shown, const QList<CutPart> &fresh)
{
    const qsizetype n = qMin(shown.size(), fresh.size());
    qsizetype headParts = 0;
    int headBlocks = 0;
    const auto same = [](const CutPart &a, const CutPart &b) { return a.key != 0 && a.key == b.key; };
    while (headParts < n && same(shown[headParts], fresh[headParts]))
        headBlocks += int(fresh[headParts++].count());
    qsizetype tailParts = 0;
    int tailBlocks = 0;
    while (tailParts < n - headParts && same(shown[shown.size() - 1 - tailParts], fresh[fresh.size() - 1 - tailParts]))
        tailBlocks += int(fresh[fresh.size() - 1 - tailParts++].count());
    std::vector<QStringView> before;
    std::vector<QStringView> middle;
    appendViews(before, shown.mid(headParts, shown.size() - headParts - tailParts));
    appendViews(middle, fresh.mid(headParts, fresh.size() - headParts - tailParts));
    Splice splice = diffViews(before, middle);
    if (tailParts > 0 && splice.lineDelta != 0) {
        // Kept parts stayed on their lines, and so must every block kept with them.
        splice.tail = 0;
        splice.lineDelta = 0;
        splice.blocks.clear();
        splice.html.clear();
        for (size_t k = size_t(splice.head); k < middle.size(); ++k) {
            splice.blocks.append(middle[k].toString());
            splice.html += middle[k];
        }
    }
    splice.head += headBlocks;
    splice.tail += tailBlocks;
    splice.total += headBlocks + tailBlocks;
    return splice;
}

} // namespace velto::editor::PreviewBlockSplice
