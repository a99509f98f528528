// Lists, quotes and indented lines: what Return, Backspace and the indent commands do inside
// Markdown structures.
#include "editor/textview/QMREditorTextView.h"

#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/ListLine.h"
#include "editor/textview/TextLineLookup.h"
#include "editor/textview/UndoStep.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/IcuRegex.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <map>

using velto::platform::IcuRegex;
using velto::platform::IcuRegexMatch;
using velto::platform::TextRange;
namespace primitives = velto::editor::EditingPrimitives;
namespace lines = velto::editor;
using velto::editor::UndoStep;

namespace {

using velto::editor::ListLine;

ListLine classify(QStringView line)
{
    return ListLine::classify(line);
}

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// The lines around a position of the view's text (document blocks, "\n" between them), read
// from the document in chunks that double as a walk goes on: walking k lines costs about their
// text, where reading each block alone is a look-up in the document's block tree whose cost
// grows with the whole text. A chunk is read piece by piece, each piece found from the top of
// the document's tree, about ten times the cost per character of copying the whole text in one
// walk; so once the window would cover a sixteenth of the text, the whole text is read at once
// and the window holds it all.
class LineWindow
{
public:
    LineWindow(const QPlainTextEdit &edit, qsizetype at)
        : m_edit(edit)
        , m_length(primitives::textLength(edit))
        , m_from(at)
        , m_to(at)
    {
    }
    // A window that starts out holding `known`, lines as they stand in the text, when they hold
    // `at`.
    LineWindow(const QPlainTextEdit &edit, qsizetype at, const primitives::RewrittenLines &known)
        : LineWindow(edit, at)
    {
        const qsizetype end = known.location + known.text.size();
        if (known.isKnown() && known.location <= at && at <= end && end <= m_length) {
            m_text = known.text;
            m_from = known.location;
            m_to = end;
        }
    }

    qsizetype textLength() const { return m_length; }

    // The line starting at `start` (a line start), without its line feed.
    QStringView lineAt(qsizetype start)
    {
        while (start < m_from)
            growBackward();
        for (;;) {
            const qsizetype feed = m_text.indexOf(u'\n', start - m_from);
            if (feed >= 0)
                return QStringView(m_text).mid(start - m_from, feed - (start - m_from));
            if (m_to >= m_length)
                return QStringView(m_text).mid(start - m_from);
            growForward();
        }
    }

    // The start of the line before the one starting at `start` (which is not the first line).
    qsizetype previousLineStart(qsizetype start)
    {
        // The line feed at start - 1 ends that line; the one before it ends the line above.
        for (;;) {
            if (start - 2 >= m_from) {
                const qsizetype feed = m_text.lastIndexOf(u'\n', start - 2 - m_from);
                if (feed >= 0)
                    return m_from + feed + 1;
            }
            if (m_from == 0)
                return 0;
            growBackward();
        }
    }

    // The text of [from, to), which lines read before cover; valid until the window reads on.
    QStringView textOf(qsizetype from, qsizetype to) const
    {
        return QStringView(m_text).mid(from - m_from, to - from);
    }

private:
    qsizetype nextChunk()
    {
        const qsizetype chunk = m_chunk;
        m_chunk *= 2;
        return chunk;
    }
    // Whether a window that would cover `size` characters is better read as the whole text.
    bool readsWholeTextFor(qsizetype size) const { return size > m_length / 16; }
    void readWholeText()
    {
        m_text = primitives::text(m_edit);
        m_from = 0;
        m_to = m_length;
    }
    void growForward()
    {
        const qsizetype chunk = nextChunk();
        if (readsWholeTextFor(m_to - m_from + chunk))
            return readWholeText();
        const qsizetype to = std::min(m_length, m_to + chunk);
        // Room for twice what is read so far: the window's text is copied once per doubling.
        if (m_text.capacity() < m_text.size() + (to - m_to))
            m_text.reserve(2 * (m_text.size() + (to - m_to)));
        m_text += primitives::textInRange(m_edit, {m_to, to - m_to});
        m_to = to;
    }
    void growBackward()
    {
        const qsizetype chunk = nextChunk();
        if (readsWholeTextFor(m_to - m_from + chunk))
            return readWholeText();
        const qsizetype from = std::max<qsizetype>(0, m_from - chunk);
        m_text.prepend(primitives::textInRange(m_edit, {from, m_from - from}));
        m_from = from;
    }

    const QPlainTextEdit &m_edit;
    const qsizetype m_length;
    qsizetype m_from;
    qsizetype m_to;
    qsizetype m_chunk = 4096;
    QString m_text; // the view's text from m_from to m_to
};

// The change of `written`, the text at `position`, to `wanted` that replaces only what lies
// between their common start and end ("1. " → "12. " inserts "2"): each edit of the document
// splits its pieces and is kept for undo, so a renumbered long list costs less the less it
// touches.
primitives::SpotChange differenceOf(qsizetype position, QStringView written, const QString &wanted)
{
    qsizetype head = 0;
    const qsizetype shorter = qMin(written.size(), wanted.size());
    while (head < shorter && written.at(head) == wanted.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && written.at(written.size() - 1 - tail) == wanted.at(wanted.size() - 1 - tail))
        ++tail;
    return {position + head, written.size() - head - tail, wanted.mid(head, wanted.size() - head - tail)};
}

// "12." + 1 → "13."; "01." → "02."; "009." → "010.".
QString nextNumberMarker(const QString &numberWithDot, bool addOne)
{
    qsizetype digits = 0;
    while (digits < numberWithDot.size() && numberWithDot.at(digits).isDigit())
        ++digits;
    const qint64 value = numberWithDot.left(digits).toLongLong() + (addOne ? 1 : 0);
    if (numberWithDot.startsWith(u'0') && numberWithDot.size() >= 3)
        return QStringLiteral("%1.").arg(value, int(numberWithDot.size() - 1), 10, QLatin1Char('0'));
    return QStringLiteral("%1.").arg(value);
}

} // namespace

unsigned QMREditorTextView::currentLineListItemTypeWithRange(TextRange range) const
{
    if (!range.isFound() || range.end() > primitives::textLength(*this))
        return 0;
    return classify(document()->findBlock(int(range.location)).text()).type();
}

namespace {

// Whether the text from `position` on is longer than `prefix` and begins with it.
bool followedBy(const QPlainTextEdit &edit, qsizetype position, const QString &prefix, qsizetype moreThan)
{
    return primitives::textLength(edit) - position > moreThan
        && primitives::textInRange(edit, {position, prefix.size()}) == prefix;
}

} // namespace

bool QMREditorTextView::completeNextListItem(bool addOne)
{
    UndoStep step(*this);
    if (!step.accepted())
        return false;
    const TextRange selection = primitives::selectedRange(*this);
    if (selection.length > 0 || primitives::textLength(*this) == 0)
        return false;
    const qsizetype caret = selection.location;
    const QTextBlock block = document()->findBlock(int(caret));
    const qsizetype lineStart = block.position();
    const QString before = block.text().left(caret - lineStart);
    if (isBlank(before))
        return false;

    const ListLine item = classify(before);
    const QString indentation = before.mid(item.indentation.location, item.indentation.length);
    const QString bullet = item.bullet.length > 0 ? before.mid(item.bullet.location, item.bullet.length) : QString();
    const QString number = item.number.length > 0 ? before.mid(item.number.location, item.number.length) : QString();

    const bool emptyTask = item.firstContent.isFound() && item.firstContent.location == before.size() - 4
        && before.endsWith(QLatin1String("[ ] "));
    QString marker;
    bool task = false;
    if (!item.firstContent.isFound() || emptyTask) {
        // An empty item ends the list: its marker goes, only the indentation carries on.
        if (!bullet.isEmpty() || !number.isEmpty())
            primitives::myInsertText(*this, QString(), {lineStart, before.size()});
    } else if (!bullet.isEmpty()) {
        marker = bullet.chopped(1);
        const QString afterBullet = before.mid(item.bullet.end(), 3);
        task = afterBullet == QLatin1String("[ ]") || afterBullet == QLatin1String("[x]");
    } else if (!number.isEmpty()) {
        marker = nextNumberMarker(number.chopped(1), addOne);
    } else {
        return false;
    }

    insertNewline();
    const qsizetype newCaret = primitives::selectedRange(*this).location;
    if (!marker.isEmpty() && followedBy(*this, newCaret, marker, marker.size())) {
        qmr_insertTextToCurrentSelectRange(indentation);
    } else {
        QString continued = indentation + marker;
        if (task)
            continued += QLatin1String(" [ ]");
        if (!followedBy(*this, newCaret, continued, continued.size()))
            qmr_insertTextToCurrentSelectRange(marker.isEmpty() ? continued : continued + u' ');
    }
    if (!number.isEmpty())
        processOrderListItem();
    return true;
}

bool QMREditorTextView::completeNextBlockquoteLine()
{
    UndoStep step(*this);
    if (!step.accepted())
        return false;
    const TextRange selection = primitives::selectedRange(*this);
    if (selection.length > 0 || primitives::textLength(*this) == 0)
        return false;
    static const IcuRegex quoteLine(QStringLiteral("^((?:\\> ?)+).*$"));
    const QString line = document()->findBlock(int(selection.location)).text();
    const std::optional<IcuRegexMatch> match = quoteLine.firstMatch(line);
    if (!match)
        return false;
    const QString quote = match->captured(line, 1);
    insertNewline();
    if (!followedBy(*this, primitives::selectedRange(*this).location, quote, quote.size() + 1))
        qmr_insertTextToCurrentSelectRange(quote);
    return true;
}

bool QMREditorTextView::completeNextIndentedLine()
{
    UndoStep step(*this);
    if (!step.accepted())
        return false;
    const TextRange selection = primitives::selectedRange(*this);
    if (selection.length > 0)
        return false;
    const QTextBlock block = document()->findBlock(int(selection.location));
    const QString line = block.text();
    const qsizetype firstNonWhite = lines::locationOfFirstNonWhitespaceCharacterInLineBefore(
        line, selection.location - block.position());
    if (firstNonWhite == 0)
        return false;
    insertNewline();
    qmr_insertTextToCurrentSelectRange(line.left(firstNonWhite));
    return true;
}

bool QMREditorTextView::checkIsDeleteCharactsInOrderListAndIsDoDelelte(bool doDelete)
{
    UndoStep step(*this);
    if (!step.accepted())
        return false;
    const TextRange selection = primitives::selectedRange(*this);
    TextRange range = selection;
    if (range.length == 0) {
        if (range.location == 0)
            return false;
        // The whole character before the caret: a surrogate pair or a letter with its marks.
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        cursor.movePosition(QTextCursor::PreviousCharacter);
        range = {cursor.position(), selection.location - cursor.position()};
    }
    const QTextBlock block = document()->findBlock(int(range.location));
    ListLine item = classify(block.text());
    TextRange number{block.position() + item.number.location, item.number.length};
    if (!item.isOrdered() && range.length > 1) {
        item = classify(primitives::textInRange(*this, range));
        number = {range.location + item.number.location, item.number.length};
    }
    if (!item.isOrdered())
        return false;
    const qsizetype caret = selection.end();
    if (doDelete) {
        primitives::replaceText(*this, QString(), range);
        primitives::setSelectedRange(*this, {range.location, 0});
    }
    if (caret >= number.location && caret < number.end())
        processOrderListItem();
    return true;
}

void QMREditorTextView::processOrderListItem()
{
    processOrderListItem(primitives::RewrittenLines{});
}

void QMREditorTextView::processOrderListItem(const primitives::RewrittenLines &known)
{
    UndoStep step(*this);
    if (!step.accepted())
        return;
    if (m_prfs.isDisableAutoCorrectOrderListNumber())
        return;
    const TextRange selection = primitives::selectedRange(*this);
    const qsizetype length = primitives::textLength(*this);
    if (!selection.isFound() || selection.end() > length)
        return;
    const QTextBlock current = document()->findBlock(int(selection.location));
    if (!classify(current.text()).isOrdered())
        return;
    LineWindow window(*this, current.position(), known);

    // Upward: numbered items, and while still inside the list continuation and blank lines.
    qsizetype first = current.position();
    bool insideList = true;
    while (first > 0) {
        const qsizetype above = window.previousLineStart(first);
        const QStringView aboveText = window.lineAt(above);
        if (classify(aboveText).isOrdered()) {
            insideList = true;
        } else if (insideList && isBlank(aboveText)) {
            insideList = false;
        } else if (!(insideList && (aboveText.startsWith(u'\t') || aboveText.startsWith(QLatin1String("    "))))) {
            break;
        }
        first = above;
    }

    // Downward: the line holding the character after the next line's first one, so one empty
    // line directly below an item is passed over.
    qsizetype last = current.position();
    qsizetype lastLength = window.lineAt(last).size();
    for (;;) {
        const qsizetype end = last + lastLength + 1; // just after its line feed
        if (end + 1 >= length)
            break;
        // The character after `end` is in the next line unless that line is empty.
        const qsizetype below = window.lineAt(end).isEmpty() ? end + 1 : end;
        const QStringView belowText = window.lineAt(below);
        if (!classify(belowText).isOrdered())
            break;
        last = below;
        lastLength = belowText.size();
    }

    // The list's lines, read by the walks; where each starts follows from the lengths of the
    // lines above it as rewritten.
    const qsizetype listStart = first;
    const QStringView listText = window.textOf(first, last + lastLength);
    std::map<qsizetype, qint64> counters;
    qsizetype previousColumn = -1;
    qsizetype shift = 0; // of the selection
    std::vector<primitives::SpotChange> changes;
    qsizetype lineStart = listStart; // in the text as rewritten so far
    qsizetype writtenStart = listStart; // in the text as it is
    for (const QStringView line : listText.tokenize(u'\n')) {
        qsizetype lineLength = line.size();
        const ListLine item = classify(line);
        if (item.isOrdered()) {
            const qsizetype column = item.number.location;
            if (previousColumn >= 0 && column < previousColumn) {
                for (auto &[deeper, count] : counters) {
                    if (deeper > column)
                        count = 0;
                }
            }
            previousColumn = column;
            const QString marker = QString::number(++counters[column]) + QLatin1String(". ");
            const QStringView written = line.mid(item.number.location, item.number.length);
            if (written != marker) {
                changes.push_back(differenceOf(writtenStart + item.number.location, written, marker));
                lineLength += marker.size() - item.number.length;
                if (selection.location + shift + 1 >= lineStart + lineLength)
                    shift += marker.size() - item.number.length;
            }
        }
        lineStart += lineLength + 1;
        writtenStart += line.size() + 1;
    }
    if (primitives::changeSpots(*this, changes) && selection.location + shift + selection.length <= length)
        primitives::setSelectedRange(*this, {selection.location + shift, selection.length});
}
