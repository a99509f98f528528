#include "editor/textview/EditingPrimitives.h"

#include "editor/textview/TextChangeClient.h"
#include "editor/textview/TextLineLookup.h"
#include "editor/textview/UndoStep.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cstring>
#include <functional>
#include <vector>

namespace velto::editor::EditingPrimitives {

namespace {

qsizetype lineStartOf(const QPlainTextEdit &edit, qsizetype location)
{
    return edit.document()->findBlock(int(location)).position();
}

QString lineTextOf(const QPlainTextEdit &edit, qsizetype location)
{
    return edit.document()->findBlock(int(location)).text();
}

// The line range of the selection as the indent, unindent and header rules see it: whole
// lines with the final line feed, split at line feeds (a final line feed leaves an empty last
// piece).
struct SelectedLines {
    TextRange range;
    QStringList lines;
    QStringList original;
};

SelectedLines selectedLines(const QPlainTextEdit &edit, TextRange selection)
{
    const TextRange lines = lineRangeForRange(edit, selection);
    const QStringList split = splitAtLineFeeds(textInRange(edit, lines));
    return {lines, split, split};
}

// Places a selection computed by a line rule: an end before the start collapses the range at its
// start, which the rules keep at or after the first line's start.
void placeSelection(QPlainTextEdit &edit, qsizetype start, qsizetype end)
{
    setSelectedRange(edit, {start, qMax<qsizetype>(end - start, 0)});
}

// Rewritten lines in place of the lines of `range`, as one checked and announced change (and one
// undo step) made of one edit per changed line, each covering only what differs before the
// line's unchanged end: a rule over a long text then touches only the line starts it changes,
// not every character and every block of the range. The text is the same as with one
// replacement of the whole range.
bool changeLines(QPlainTextEdit &edit, TextRange range, const QStringList &before, const QStringList &after)
{
    if (edit.isReadOnly() || before.size() != after.size())
        return false;
    auto *client = dynamic_cast<TextChangeClient *>(&edit);
    if (client && !client->shouldChangeTextInRange(range))
        return false;
    UndoStep step(edit);
    QList<qsizetype> starts;
    starts.reserve(before.size());
    for (qsizetype i = 0, start = range.location; i < before.size(); start += before.at(i).size() + 1, ++i)
        starts.append(start);
    // From the last line up, so the positions of the lines above stay valid.
    for (qsizetype i = before.size() - 1; i >= 0; --i) {
        const QString &old = before.at(i);
        const QString &now = after.at(i);
        if (old == now)
            continue;
        qsizetype common = 0;
        const qsizetype most = qMin(old.size(), now.size());
        while (common < most && old.at(old.size() - 1 - common) == now.at(now.size() - 1 - common))
            ++common;
        myReplaceCharactersInRange(edit, {starts.at(i), old.size() - common}, now.left(now.size() - common));
    }
    if (client)
        client->didChangeText();
    return true;
}

// Puts the rewritten lines in place of the selected ones, then the selection a line rule
// computed; nothing when the rule changed no line.
void replaceSelectedLines(QPlainTextEdit &edit, const SelectedLines &selected, qsizetype start, qsizetype end)
{
    if (selected.lines == selected.original || !changeLines(edit, selected.range, selected.original, selected.lines))
        return;
    placeSelection(edit, start, end);
}

// One change of editFromTheLastUp: the `cut` characters at `at` become `*insert`.
struct Spot {
    qsizetype at;
    qsizetype cut;
    const QString *insert;
};

// Makes `count` changes, spot(i) for i in text order, from the last up, so the positions of the
// ones above stay valid; one cursor and one format for all of them (as
// myReplaceCharactersInRange, whose bounds checks positions inside the text need not). A cut
// alone is removed as such: inserting nothing would still look up the block and format.
template <typename SpotAt>
void editFromTheLastUp(QPlainTextEdit &edit, size_t count, const SpotAt &spot)
{
    UndoStep::aboutToEdit(edit);
    QTextCursor cursor(edit.document());
    const QTextCharFormat plain;
    for (size_t i = count; i-- > 0;) {
        const Spot change = spot(i);
        cursor.setPosition(int(change.at));
        if (change.cut > 0)
            cursor.setPosition(int(change.at + change.cut), QTextCursor::KeepAnchor);
        if (change.insert->isEmpty())
            cursor.removeSelectedText();
        else
            cursor.insertText(*change.insert, plain);
    }
}

// A change at the start of one line: its first `cut` characters become `insert`.
struct LineStartChange {
    qsizetype cut = 0;
    QString insert;
    bool changes() const { return cut > 0 || !insert.isEmpty(); }
};

// The rule of a line-start change: the change for a line of the range (0-based index, text
// without its line feed, whether it is the last piece of the split at line feeds).
using LineStartRule = std::function<LineStartChange(qsizetype index, QStringView line, bool last)>;

// A change at a line start of changeLineStarts: where the line starts in its text, how much it
// cuts and which of the distinct insertions it makes (a rule gives most lines the same one).
struct LineStartEdit {
    qsizetype start;
    qsizetype cut;
    qsizetype insert;
};

// Makes the edits, in text order, in `text` itself: the text read for a rule is held by nothing
// else, and a second text of its size would be fresh memory whose every page the system clears
// first. Edits that all lengthen their lines move the text from its end back, edits that all
// shorten them from its start on; a mix is written into a new text.
void rewriteLineStarts(QString &text, const std::vector<LineStartEdit> &edits, const QStringList &inserts)
{
    qsizetype grown = 0;
    bool lengthens = true;
    bool shortens = true;
    for (const LineStartEdit &change : edits) {
        const qsizetype by = inserts.at(change.insert).size() - change.cut;
        grown += by;
        lengthens = lengthens && by >= 0;
        shortens = shortens && by <= 0;
    }
    const auto place = [](QChar *data, qsizetype to, const QChar *from, qsizetype count) {
        if (count > 0)
            std::memmove(data + to, from, size_t(count) * sizeof(QChar));
    };
    if (shortens) {
        // What is written never passes what is still to be read.
        QChar *data = text.data();
        qsizetype to = 0;
        qsizetype from = 0;
        for (const LineStartEdit &change : edits) {
            const QString &insert = inserts.at(change.insert);
            place(data, to, data + from, change.start - from);
            to += change.start - from;
            place(data, to, insert.constData(), insert.size());
            to += insert.size();
            from = change.start + change.cut;
        }
        place(data, to, data + from, text.size() - from);
        text.truncate(to + text.size() - from);
    } else if (lengthens) {
        // From the end back: what is written never reaches what is still to be read.
        qsizetype from = text.size(); // the end of what is still to be moved
        text.resize(text.size() + grown);
        QChar *data = text.data();
        qsizetype to = text.size();
        for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
            const QString &insert = inserts.at(it->insert);
            const qsizetype kept = it->start + it->cut;
            to -= from - kept;
            place(data, to, data + kept, from - kept);
            to -= insert.size();
            place(data, to, insert.constData(), insert.size());
            from = it->start;
        }
    } else {
        QString result;
        result.reserve(text.size() + grown);
        qsizetype from = 0;
        for (const LineStartEdit &change : edits) {
            result.append(QStringView(text).mid(from, change.start - from));
            result.append(inserts.at(change.insert));
            from = change.start + change.cut;
        }
        result.append(QStringView(text).mid(from));
        text = std::move(result);
    }
}

// Changes the starts of the lines of `range` (whose text is `text`) as `rule` says, as changeLines
// does with the lines rewritten at their starts: one checked and announced change, one edit per
// changed line from the last line up, and the same text. No string is made per line: a rule
// over every line of a long text then costs about the text, and the memory it takes besides the
// text is a small record per changed line. For `rewritten`, `text` is then rewritten as the
// lines now stand, which costs far less than reading them back from a document whose every line
// was just edited. False when no line changes or the change is refused.
bool changeLineStarts(QPlainTextEdit &edit, TextRange range, QString text, const LineStartRule &rule,
                      RewrittenLines *rewritten)
{
    if (edit.isReadOnly())
        return false;
    using Edit = LineStartEdit;
    std::vector<Edit> edits;
    edits.reserve(size_t(text.count(u'\n')) + 1);
    QStringList inserts;
    for (qsizetype start = 0, index = 0;; ++index) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? text.size() : feed;
        LineStartChange change = rule(index, QStringView(text).mid(start, end - start), feed < 0);
        if (change.changes()) {
            if (inserts.isEmpty() || inserts.constLast() != change.insert)
                inserts.append(std::move(change.insert));
            edits.push_back({start, change.cut, inserts.size() - 1});
        }
        if (feed < 0)
            break;
        start = feed + 1;
    }
    if (edits.empty())
        return false;
    auto *client = dynamic_cast<TextChangeClient *>(&edit);
    if (client && !client->shouldChangeTextInRange(range))
        return false;
    UndoStep step(edit);
    editFromTheLastUp(edit, edits.size(), [&](size_t i) {
        const Edit &change = edits[i];
        return Spot{range.location + change.start, change.cut, &inserts.at(change.insert)};
    });
    if (rewritten) {
        rewriteLineStarts(text, edits, inserts);
        *rewritten = {range.location, std::move(text)};
    }
    if (client)
        client->didChangeText();
    return true;
}

bool isBulletCharacter(QChar c)
{
    return c == u'*' || c == u'+' || c == u'-';
}

// How many characters of the line's start are the marker a line-prefix toggle removes: only the
// marker the line carries, never its text.
qsizetype markerLengthToRemove(const QString &line, const QString &prefix)
{
    if (prefix == QLatin1String("1. ")) {
        qsizetype digits = 0;
        while (digits < line.size() && line.at(digits).isDigit() && line.at(digits).unicode() < 128)
            ++digits;
        if (digits > 0 && line.mid(digits, 2) == QLatin1String(". "))
            return digits + 2;
        return 0;
    }
    if (prefix.size() >= 2 && isBulletCharacter(prefix.at(0)) && prefix.at(1) == u' ') {
        if (line.size() < 2 || !isBulletCharacter(line.at(0)) || line.at(1) != u' ')
            return line.startsWith(prefix) ? prefix.size() : 0;
        // A task prefix also takes the task box the line carries.
        if (prefix.contains(QLatin1String("[ ]"))) {
            const QString box = line.mid(2, 4);
            if (box == QLatin1String("[ ] ") || box == QLatin1String("[x] ") || box == QLatin1String("[X] "))
                return 6;
        }
        return 2;
    }
    return line.startsWith(prefix) ? prefix.size() : 0;
}

} // namespace

QString text(const QPlainTextEdit &edit)
{
    QString plain = edit.document()->toRawText();
    plain.replace(QChar::ParagraphSeparator, u'\n');
    plain.truncate(textLength(edit));
    return plain;
}

qsizetype textLength(const QPlainTextEdit &edit)
{
    return edit.document()->characterCount() - 1;
}

QString textInRange(const QPlainTextEdit &edit, TextRange range)
{
    const qsizetype length = textLength(edit);
    const qsizetype start = qBound<qsizetype>(0, range.location, length);
    const qsizetype end = qBound(start, range.end(), length);
    if (start == end)
        return QString();
    QString selected;
    if (end - start > length / 2) {
        // Most of the text: the document copies its whole text into room it sizes once, where a
        // selection's text grows (and is copied again) piece by piece.
        selected = edit.document()->toRawText();
        selected.truncate(end);
        selected.remove(0, start);
    } else {
        QTextCursor cursor(edit.document());
        cursor.setPosition(int(start));
        cursor.setPosition(int(end), QTextCursor::KeepAnchor);
        selected = cursor.selectedText();
    }
    selected.replace(QChar::ParagraphSeparator, u'\n');
    return selected;
}

QChar characterAt(const QPlainTextEdit &edit, qsizetype position)
{
    if (position < 0 || position >= textLength(edit))
        return QChar();
    const QChar c = edit.document()->characterAt(int(position));
    return c == QChar::ParagraphSeparator ? QChar(u'\n') : c;
}

TextRange lineRangeForRange(const QPlainTextEdit &edit, TextRange range)
{
    const qsizetype length = textLength(edit);
    const qsizetype from = qBound<qsizetype>(0, range.location, length);
    const qsizetype to = qBound(from, range.end(), length);
    const QTextBlock first = edit.document()->findBlock(int(from));
    const QTextBlock last = edit.document()->findBlock(int(to > from ? to - 1 : to));
    const qsizetype end = qMin<qsizetype>(last.position() + last.length(), length);
    return {first.position(), end - first.position()};
}

TextRange selectedRange(const QPlainTextEdit &edit)
{
    const QTextCursor cursor = edit.textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void setSelectedRange(QPlainTextEdit &edit, TextRange range)
{
    const qsizetype length = textLength(edit);
    const qsizetype start = qBound<qsizetype>(0, range.location, length);
    const qsizetype end = qBound(start, range.location + qMax<qsizetype>(range.length, 0), length);
    QTextCursor cursor = edit.textCursor();
    if (cursor.selectionStart() == start && cursor.selectionEnd() == end && cursor.position() == end)
        return;
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

bool changeText(QPlainTextEdit &edit, TextRange range, const QString &replacement)
{
    if (edit.isReadOnly())
        return false;
    auto *client = dynamic_cast<TextChangeClient *>(&edit);
    if (client && !client->shouldChangeTextInRange(range))
        return false;
    myReplaceCharactersInRange(edit, range, replacement);
    if (client)
        client->didChangeText();
    return true;
}

bool changeSpots(QPlainTextEdit &edit, const std::vector<SpotChange> &changes)
{
    if (edit.isReadOnly() || changes.empty())
        return false;
    auto *client = dynamic_cast<TextChangeClient *>(&edit);
    if (client) {
        for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
            if (!client->shouldChangeTextInRange({it->location, it->cut}))
                return false;
        }
    }
    UndoStep step(edit);
    editFromTheLastUp(edit, changes.size(), [&](size_t i) {
        const SpotChange &change = changes[i];
        return Spot{change.location, change.cut, &change.insert};
    });
    if (client)
        client->didChangeText();
    return true;
}

void insertStringWithDefaultFontAttribute(QPlainTextEdit &edit, const QString &string, TextRange range)
{
    changeText(edit, range, string);
}

void myInsertText(QPlainTextEdit &edit, const QString &string, TextRange range)
{
    changeText(edit, range, string);
}

void replaceText(QPlainTextEdit &edit, const QString &string, TextRange range)
{
    changeText(edit, range, string);
}

void myShouldChangeTextInRange(QPlainTextEdit &edit, TextRange range, const QString &)
{
    if (auto *client = dynamic_cast<TextChangeClient *>(&edit))
        client->shouldChangeTextInRange(range);
}

void myReplaceCharactersInRange(QPlainTextEdit &edit, TextRange range, const QString &replacement)
{
    if (edit.isReadOnly())
        return;
    const qsizetype length = textLength(edit);
    const qsizetype start = qBound<qsizetype>(0, range.location, length);
    const qsizetype end = qBound(start, range.end(), length);
    if (start == end && replacement.isEmpty())
        return;
    UndoStep::aboutToEdit(edit);
    QTextCursor cursor(edit.document());
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    cursor.insertText(replacement, QTextCharFormat());
}

void insertText(QPlainTextEdit &edit, const QString &string)
{
    const TextRange selection = selectedRange(edit);
    if (changeText(edit, selection, string))
        setSelectedRange(edit, {selection.location + string.size(), 0});
}

void insertSpacesForTab(QPlainTextEdit &edit)
{
    const qsizetype caret = selectedRange(edit).location;
    const qsizetype column = caret - lineStartOf(edit, caret);
    const qsizetype remainder = column % 4;
    insertText(edit, QString(remainder == 0 ? 4 : 4 - remainder, u' '));
}

bool unindentForSpacesBefore(QPlainTextEdit &edit, qsizetype caret)
{
    if (caret < 0 || caret > textLength(edit))
        return false;
    const qsizetype lineStart = lineStartOf(edit, caret);
    const QString line = lineTextOf(edit, caret);
    qsizetype first = caret - lineStart;
    while (first > 0 && line.at(first - 1) == u' ')
        --first;
    if (first > 0)
        return false;
    const qsizetype spaces = caret - lineStart;
    if (spaces < 2)
        return false;
    const qsizetype column = spaces % 4;
    const qsizetype count = qMin(spaces, column == 0 ? qsizetype(4) : column);
    if (!changeText(edit, {caret - count, count}, QString()))
        return false;
    setSelectedRange(edit, {caret - count, 0});
    return true;
}

bool substringInRangeIsSurroundedBy(const QString &text, TextRange range, const QString &prefix,
                                    const QString &suffix)
{
    const auto surrounded = [&](const QString &before, const QString &after) {
        return text.size() >= range.end() + after.size() && range.location >= before.size()
            && QStringView(text).mid(range.end(), after.size()) == after
            && QStringView(text).mid(range.location - before.size(), before.size()) == before;
    };
    if (prefix == QLatin1String("*") && suffix == QLatin1String("*")) {
        // Emphasis goes inside strong text instead of taking an asterisk from it.
        if (surrounded(QStringLiteral("***"), QStringLiteral("***")))
            return true;
        if (surrounded(QStringLiteral("**"), QStringLiteral("**")))
            return false;
    }
    return surrounded(prefix, suffix);
}

bool toggleForMarkupPrefix(QPlainTextEdit &edit, const QString &prefix, const QString &suffix)
{
    const TextRange selection = selectedRange(edit);
    // Only the selection and the few characters around it are read (3 covers "***").
    const qsizetype before = qMax<qsizetype>(prefix.size(), 3);
    const qsizetype windowStart = qMax<qsizetype>(0, selection.location - before);
    const QString window = textInRange(edit, {windowStart, selection.end() + qMax<qsizetype>(suffix.size(), 3) - windowStart});
    const TextRange inWindow{selection.location - windowStart, selection.length};
    const QString selected = window.mid(inWindow.location, inWindow.length);
    if (substringInRangeIsSurroundedBy(window, inWindow, prefix, suffix)) {
        const TextRange marked{selection.location - prefix.size(), prefix.size() + selection.length + suffix.size()};
        if (changeText(edit, marked, selected))
            setSelectedRange(edit, {marked.location, selection.length});
        return false;
    }
    if (changeText(edit, selection, prefix + selected + suffix))
        setSelectedRange(edit, {selection.location + prefix.size(), selection.length});
    return true;
}

QString generateOrderListPrefix(qsizetype lineCount, qsizetype index, qsizetype *longerBy)
{
    Q_UNUSED(lineCount)
    const QString prefix = QStringLiteral("%1. ").arg(index);
    if (longerBy)
        *longerBy = prefix.size() - 3;
    return prefix;
}

void toggleBlockWithPattern(QPlainTextEdit &edit, const QString &pattern, const QString &prefix)
{
    const TextRange selection = selectedRange(edit);
    TextRange lineRange = lineRangeForRange(edit, selection);
    QString lineText = textInRange(edit, lineRange);
    if (lineRange.end() >= 2 && lineText.endsWith(u'\n')) {
        --lineRange.length;
        lineText.chop(1);
    }
    const QStringList original = splitAtLineFeeds(lineText);
    QStringList lines = original;

    const velto::platform::IcuRegex regex(pattern);
    bool removing = true;
    for (const QString &line : std::as_const(lines)) {
        if (!line.isEmpty() && !regex.firstMatch(line)) {
            removing = false;
            break;
        }
    }

    qsizetype firstLineChange = 0;
    qsizetype totalChange = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString &line = lines[i];
        qsizetype change = 0;
        if (removing) {
            change = -markerLengthToRemove(line, prefix);
            line.remove(0, -change);
        } else {
            const QString linePrefix = prefix == QLatin1String("1. ") ? generateOrderListPrefix(lines.size(), i + 1, nullptr)
                                                                     : prefix;
            line.prepend(linePrefix);
            change = linePrefix.size();
        }
        if (i == 0)
            firstLineChange = change;
        totalChange += change;
    }
    if (totalChange == 0 || !changeLines(edit, lineRange, original, lines))
        return;
    const qsizetype start = qMax(selection.location + firstLineChange, lineRange.location);
    placeSelection(edit, start, selection.end() + totalChange);
}

void indentSelectedLinesWithPadding(QPlainTextEdit &edit, const QString &padding, RewrittenLines *rewritten)
{
    const TextRange selection = selectedRange(edit);
    const TextRange range = lineRangeForRange(edit, selection);
    qsizetype inserted = 0;
    bool firstLinePadded = false;
    const auto rule = [&](qsizetype index, QStringView line, bool last) {
        // The empty piece after a final line feed is the next line, which stays untouched.
        if (last && line.isEmpty())
            return LineStartChange{};
        inserted += padding.size();
        if (index == 0)
            firstLinePadded = true;
        return LineStartChange{0, padding};
    };
    if (!changeLineStarts(edit, range, textInRange(edit, range), rule, rewritten))
        return;
    placeSelection(edit, selection.location + (firstLinePadded ? padding.size() : 0), selection.end() + inserted);
}

void unindentSelectedLines(QPlainTextEdit &edit, RewrittenLines *rewritten)
{
    const TextRange selection = selectedRange(edit);
    const TextRange range = lineRangeForRange(edit, selection);
    qsizetype removedFromFirst = 0;
    qsizetype removed = 0;
    const auto rule = [&](qsizetype index, QStringView line, bool) {
        qsizetype count = 0;
        const qsizetype look = qMin<qsizetype>(line.size(), 4);
        while (count < look) {
            if (line.at(count) == u' ') {
                ++count;
            } else {
                if (line.at(count) == u'\t')
                    ++count;
                break;
            }
        }
        if (count == 0 || count == line.size())
            return LineStartChange{};
        removed += count;
        if (index == 0)
            removedFromFirst = count;
        return LineStartChange{count, QString()};
    };
    if (!changeLineStarts(edit, range, textInRange(edit, range), rule, rewritten))
        return;
    placeSelection(edit, qMax(selection.location - removedFromFirst, range.location), selection.end() - removed);
}

bool checkTextViewCurrentSelectRangeIsFirstRow(const QPlainTextEdit &edit)
{
    const TextRange selection = selectedRange(edit);
    if (selection.length != 0)
        return false;
    if (selection.location == 0)
        return true;
    return isNewlineCharacter(characterAt(edit, selection.location - 1));
}

bool checkTextViewCurrentSelectRangeIsString(QPlainTextEdit &edit, const QString &string, bool remove)
{
    const TextRange selection = selectedRange(edit);
    if (selection.length != 0 || selection.location == 0 || selection.location < string.size())
        return false;
    const qsizetype lineStart = lineStartOf(edit, selection.location);
    if (!lineTextOf(edit, selection.location).startsWith(string))
        return false;
    if (remove && changeText(edit, {lineStart, string.size()}, QString()))
        setSelectedRange(edit, {qMax(lineStart, selection.location - string.size()), 0});
    return true;
}

namespace {

QString headerPrefix(int level)
{
    if (level == 0)
        return QString();
    return QString(level >= 2 && level <= 6 ? level : 1, u'#') + u' ';
}

} // namespace

bool preCheckTextViewIsMakeHeaderWithLevel(QPlainTextEdit &edit, int level)
{
    const QString prefix = headerPrefix(level == 0 ? 1 : level);
    if (checkTextViewCurrentSelectRangeIsFirstRow(edit)) {
        insertText(edit, prefix);
        return true;
    }
    if (lineTextOf(edit, selectedRange(edit).location).startsWith(prefix)) {
        makeHeaderForSelectedLinesWithLevel(edit, 0);
        return true;
    }
    return false;
}

void makeHeaderForSelectedLinesWithLevel(QPlainTextEdit &edit, int level)
{
    if (level != 0 && preCheckTextViewIsMakeHeaderWithLevel(edit, level))
        return;
    const TextRange selection = selectedRange(edit);
    SelectedLines selected = selectedLines(edit, selection);
    static const velto::platform::IcuRegex headerRuns(QStringLiteral("^(?:#+ )*"));
    const QString prefix = headerPrefix(level);
    qsizetype firstLineChange = 0;
    qsizetype totalChange = 0;
    for (qsizetype i = 0; i < selected.lines.size(); ++i) {
        QString &line = selected.lines[i];
        if (selected.lines.size() > 1 && line.trimmed().isEmpty())
            continue;
        const auto runs = headerRuns.firstMatch(line);
        const qsizetype runsLength = runs ? runs->range().length : 0;
        const qsizetype change = prefix.size() - runsLength;
        line.replace(0, runsLength, prefix);
        if (i == 0)
            firstLineChange = change;
        totalChange += change;
    }
    replaceSelectedLines(edit, selected, qMax(selection.location + firstLineChange, selected.range.location),
                         selection.end() + totalChange);
}

TextRange theVisibleCharRange(const QPlainTextEdit &edit)
{
    const QRect visible = edit.viewport()->rect();
    if (visible.width() <= 0 || visible.height() <= 0 || edit.document()->isEmpty())
        return {0, 0};
    const QTextBlock first = edit.cursorForPosition(visible.topLeft()).block();
    const QTextBlock last = edit.cursorForPosition(visible.bottomRight()).block();
    const qsizetype start = first.position();
    const qsizetype end = qMin<qsizetype>(last.position() + last.length() - 1, textLength(edit));
    return {start, qMax<qsizetype>(end - start, 0)};
}

bool qmr_hasMarkedText(const QPlainTextEdit &edit)
{
    const QTextBlock block = edit.textCursor().block();
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

QRect qmr_visibleRect(const QPlainTextEdit &edit)
{
    return edit.viewport()->rect();
}

QList<TextRange> qmr_selectedRanges(const QPlainTextEdit &edit)
{
    return {selectedRange(edit)};
}

} // namespace velto::editor::EditingPrimitives
