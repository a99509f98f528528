// Lists, quotes and indented lines: what Return, Backspace and the indent commands do inside
// Markdown structures.
#include "editor/textview/QMREditorTextView.h"

#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/TextLineLookup.h"
#include "editor/textview/UndoStep.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/IcuRegex.h"

#include <QTextCursor>

#include <map>

using velto::platform::IcuRegex;
using velto::platform::IcuRegexMatch;
using velto::platform::TextRange;
namespace primitives = velto::editor::EditingPrimitives;
namespace lines = velto::editor;
using velto::editor::UndoStep;

namespace {

// The list-line pattern: indentation, bullet marker, number marker, first content character.
const IcuRegex &listLinePattern()
{
    static const IcuRegex pattern(QStringLiteral("^(\\s*)((?:(?:\\*|\\+|-|)\\s+)?)((?:\\d+\\.\\s+)?)(\\S)?"),
                                  IcuRegex::AnchorsMatchLines);
    return pattern;
}

struct ListLine {
    TextRange indentation;
    TextRange bullet;
    TextRange number;
    TextRange firstContent;

    bool isOrdered() const { return number.length > 0; }
    bool isBullet() const { return bullet.length > 0 && number.length == 0; }
    unsigned type() const { return isOrdered() ? 1 : isBullet() ? 2 : 0; }
};

ListLine classify(const QString &text, qsizetype from = 0, qsizetype length = -1)
{
    const std::optional<IcuRegexMatch> match = listLinePattern().firstMatch(text, from, length);
    if (!match)
        return {};
    return {match->range(1), match->range(2), match->range(3), match->range(4)};
}

// The line holding `position`, without its terminator.
TextRange lineAt(const QString &text, qsizetype position)
{
    const qsizetype start = lines::locationOfFirstNewlineBefore(text, position) + 1;
    qsizetype end = start;
    while (end < text.size() && !lines::isNewlineCharacter(text.at(end)))
        ++end;
    return {start, end - start};
}

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (!c.isSpace())
            return false;
    }
    return true;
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
    const QString all = primitives::text(*this);
    if (!range.isFound() || range.end() > all.size())
        return 0;
    const TextRange line = lineAt(all, range.location);
    return classify(all, line.location, line.length).type();
}

bool QMREditorTextView::completeNextListItem(bool addOne)
{
    UndoStep step(*this);
    if (!step.accepted())
        return false;
    const TextRange selection = primitives::selectedRange(*this);
    QString all = primitives::text(*this);
    if (selection.length > 0 || all.isEmpty())
        return false;
    const qsizetype caret = selection.location;
    const qsizetype lineStart = lines::locationOfFirstNewlineBefore(all, caret) + 1;
    const QString before = all.mid(lineStart, caret - lineStart);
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
    all = primitives::text(*this);
    const qsizetype newCaret = primitives::selectedRange(*this).location;
    const QStringView following = QStringView(all).mid(newCaret);
    if (following.size() > marker.size() && following.startsWith(marker) && !marker.isEmpty()) {
        qmr_insertTextToCurrentSelectRange(indentation);
    } else {
        QString continued = indentation + marker;
        if (task)
            continued += QLatin1String(" [ ]");
        if (!(following.size() > continued.size() && following.startsWith(continued)))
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
    QString all = primitives::text(*this);
    if (selection.length > 0 || all.isEmpty())
        return false;
    static const IcuRegex quoteLine(QStringLiteral("^((?:\\> ?)+).*$"));
    const TextRange line = lineAt(all, selection.location);
    const std::optional<IcuRegexMatch> match = quoteLine.firstMatch(all, line.location, line.length);
    if (!match)
        return false;
    const QString quote = match->captured(all, 1);
    insertNewline();
    all = primitives::text(*this);
    const QStringView following = QStringView(all).mid(primitives::selectedRange(*this).location);
    if (!(following.size() > quote.size() + 1 && following.startsWith(quote)))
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
    const QString all = primitives::text(*this);
    const qsizetype lineStart = lines::locationOfFirstNewlineBefore(all, selection.location) + 1;
    const qsizetype firstNonWhite = lines::locationOfFirstNonWhitespaceCharacterInLineBefore(all, selection.location);
    if (lineStart >= firstNonWhite)
        return false;
    insertNewline();
    qmr_insertTextToCurrentSelectRange(all.mid(lineStart, firstNonWhite - lineStart));
    return true;
}

bool QMREditorTextView::checkIsDeleteCharactsInOrderListAndIsDoDelelte(bool doDelete)
{
    UndoStep step(*this);
    if (!step.accepted())
        return false;
    const TextRange selection = primitives::selectedRange(*this);
    const QString all = primitives::text(*this);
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
    const TextRange line = lineAt(all, range.location);
    ListLine item = classify(all, line.location, line.length);
    TextRange number{item.number.location, item.number.length};
    if (!item.isOrdered() && range.length > 1) {
        item = classify(all, range.location, range.length);
        number = item.number;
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
    UndoStep step(*this);
    if (!step.accepted())
        return;
    if (m_prfs.isDisableAutoCorrectOrderListNumber())
        return;
    const TextRange selection = primitives::selectedRange(*this);
    const QString all = primitives::text(*this);
    if (!selection.isFound() || selection.end() > all.size())
        return;
    const TextRange current = lineAt(all, selection.location);
    if (!classify(all, current.location, current.length).isOrdered())
        return;

    // Upward: numbered items, and while still inside the list continuation and blank lines.
    qsizetype blockStart = current.location;
    bool insideList = true;
    while (blockStart > 0) {
        const TextRange above = lineAt(all, blockStart - 1);
        const QStringView aboveText = QStringView(all).mid(above.location, above.length);
        if (classify(all, above.location, above.length).isOrdered()) {
            insideList = true;
        } else if (insideList && isBlank(aboveText)) {
            insideList = false;
        } else if (!(insideList && (aboveText.startsWith(u'\t') || aboveText.startsWith(QLatin1String("    "))))) {
            break;
        }
        blockStart = above.location;
    }

    // Downward: the line holding the character after the next line's first one, so one empty
    // line directly below an item is passed over.
    const auto lineEndAfterBreak = [&](const TextRange &line) {
        return qMin<qsizetype>(line.end() + 1, all.size());
    };
    qsizetype blockEnd = lineEndAfterBreak(current);
    while (blockEnd + 1 < all.size()) {
        const TextRange below = lineAt(all, blockEnd + 1);
        if (!classify(all, below.location, below.length).isOrdered())
            break;
        blockEnd = lineEndAfterBreak(below);
    }

    std::map<qsizetype, qint64> counters;
    qsizetype previousColumn = -1;
    qsizetype shift = 0;      // of the selection
    qsizetype textDelta = 0;  // of every position after the rewritten markers
    bool rewritten = false;
    qsizetype lineStart = blockStart;
    while (lineStart < blockEnd) {
        const TextRange line = lineAt(all, lineStart);
        const ListLine item = classify(all, line.location, line.length);
        if (item.isOrdered()) {
            const qsizetype column = item.number.location - line.location;
            if (previousColumn >= 0 && column < previousColumn) {
                for (auto &[deeper, count] : counters) {
                    if (deeper > column)
                        count = 0;
                }
            }
            const QString marker = QStringLiteral("%1. ").arg(++counters[column]);
            if (QStringView(all).mid(item.number.location, item.number.length) != marker) {
                primitives::myInsertText(*this, marker, {item.number.location + textDelta, item.number.length});
                rewritten = true;
                const qsizetype change = marker.size() - item.number.length;
                textDelta += change;
                if (selection.location + shift + 1 >= line.end() + textDelta)
                    shift += change;
            }
            previousColumn = column;
        }
        if (line.end() >= all.size())
            break;
        lineStart = line.end() + 1;
    }
    if (rewritten && selection.location + shift + selection.length <= all.size())
        primitives::setSelectedRange(*this, {selection.location + shift, selection.length});
}
