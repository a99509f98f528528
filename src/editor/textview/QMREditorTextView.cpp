#include "editor/textview/QMREditorTextView.h"

#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/EditorDocumentLayout.h"
#include "editor/textview/EditorFindBar.h"
#include "editor/textview/QMREditorTextViewDelegate.h"
#include "editor/textview/SpellChecker.h"
#include "editor/textview/UndoStep.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Timer.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

using velto::editor::UndoStep;
namespace primitives = velto::editor::EditingPrimitives;

namespace {

constexpr qint64 kMouseMovedThrottleMs = 200;
constexpr int kFindNextDelayMs = 300;
// Spelling is checked shortly after typing pauses, over the visible text only.
constexpr qint64 kSpellCheckDelayMs = 150;
// A replacement at least this long may hold a picture whose view would outlive its text.
constexpr qsizetype kPictureRemovalMinimumLength = 9;

// A line that is only a run of three or more backticks or tildes, after its indentation.
struct FenceLine
{
    qsizetype indent = -1; // characters of leading white space; -1 when the line is no fence
    QChar marker;
    qsizetype count = 0;
    bool hasInfo = false; // text after the run
};

FenceLine fenceLine(const QString &line)
{
    FenceLine fence;
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t'))
        ++i;
    if (i >= line.size() || (line.at(i) != u'`' && line.at(i) != u'~'))
        return fence;
    const QChar marker = line.at(i);
    qsizetype run = i;
    while (run < line.size() && line.at(run) == marker)
        ++run;
    if (run - i < 3)
        return fence;
    const QString rest = line.mid(run).trimmed();
    // A backtick fence's info string holds no backtick.
    if (marker == u'`' && rest.contains(u'`'))
        return fence;
    fence.indent = i;
    fence.marker = marker;
    fence.count = run - i;
    fence.hasInfo = !rest.isEmpty();
    return fence;
}

} // namespace

QMREditorTextView::QMREditorTextView(MyPreferences &preferences, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_prfs(preferences)
{
    m_layout = new EditorDocumentLayout(document());
    document()->setDocumentLayout(m_layout);
    watchDocument();
    // A random instance number makes the description that keys this view's picture views.
    m_instanceNumber = QRandomGenerator::global()->bounded(99999999u);
    m_checkMouseMovedTimer = std::make_unique<velto::platform::Timer>();
    m_checkMouseMovedTimer->start(kMouseMovedThrottleMs, true, [this] { checkMouseMovedTimerFire(); });
    m_spellTimer = std::make_unique<velto::platform::Timer>();
    setFont(styleFont());
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &, int dy) {
        if (dy != 0)
            scheduleSpellCheck();
    });
}

QMREditorTextView::~QMREditorTextView()
{
    m_checkMouseMovedTimer->stop();
    m_spellTimer->stop();
}

class QMREditorTextView::BaseEdit
{
public:
    explicit BaseEdit(QMREditorTextView &view)
        : m_view(view)
    {
        ++m_view.m_baseEditDepth;
    }
    ~BaseEdit() { --m_view.m_baseEditDepth; }
    BaseEdit(const BaseEdit &) = delete;
    BaseEdit &operator=(const BaseEdit &) = delete;

private:
    QMREditorTextView &m_view;
};

void QMREditorTextView::setTextDocument(QTextDocument *textDocument)
{
    if (!textDocument || textDocument == document())
        return;
    // A document shown by two views keeps one layout (a Qt document has one).
    m_layout = qobject_cast<EditorDocumentLayout *>(textDocument->documentLayout());
    if (!m_layout) {
        m_layout = new EditorDocumentLayout(textDocument);
        textDocument->setDocumentLayout(m_layout);
    }
    setDocument(textDocument);
    watchDocument();
}

void QMREditorTextView::watchDocument()
{
    disconnect(m_documentWatch);
    m_documentWatch = connect(document(), &QTextDocument::contentsChange, this, &QMREditorTextView::baseDocumentChanged);
}

void QMREditorTextView::baseDocumentChanged(int position, int removed, int added)
{
    // Only the plain text edit's own edits; the view's edits announce themselves, and text set
    // by a program (loading a document) is no user edit.
    if (m_baseEditDepth == 0 || (removed == 0 && added == 0))
        return;
    m_oldEditedRange = {position, removed};
    if (removed >= kPictureRemovalMinimumLength)
        Q_EMIT pictureViewsShouldBeRemovedInRange(m_oldEditedRange);
    didChangeText();
}

void QMREditorTextView::inputMethodEvent(QInputMethodEvent *event)
{
    needWholeText();
    BaseEdit edit(*this);
    QPlainTextEdit::inputMethodEvent(event);
}

void QMREditorTextView::insertFromMimeData(const QMimeData *source)
{
    needWholeText();
    if (isReadOnly())
        return;
    // Pictures, files, tables and rich text take the media rules; plain text the view's own.
    if (mediaInsertFromMimeData(source))
        return;
    BaseEdit edit(*this);
    QPlainTextEdit::insertFromMimeData(source);
}

QString QMREditorTextView::description() const
{
    return QStringLiteral("%1-QMREditorTextView").arg(m_instanceNumber);
}

qreal QMREditorTextView::lineTopInViewport(qsizetype position)
{
    QTextDocument *text = document();
    const QTextBlock target = text->findBlock(int(position));
    QTextBlock block = firstVisibleBlock();
    if (!target.isValid() || !block.isValid())
        return 0;
    QAbstractTextDocumentLayout *layout = text->documentLayout();
    const QTextBlock start = block;
    const qreal startTop = blockBoundingGeometry(block).translated(contentOffset()).top();
    qreal top = startTop;
    const qreal reach = 4.0 * qMax(1, viewport()->height());
    while (block.blockNumber() < target.blockNumber() && top <= reach) {
        top += layout->blockBoundingRect(block).height();
        block = block.next();
    }
    while (block.blockNumber() > target.blockNumber() && top >= -reach) {
        block = block.previous();
        top -= layout->blockBoundingRect(block).height();
    }
    if (block != target) {
        // Out of reach: the blocks in between at the average height of the blocks measured
        // (blocks not laid out yet have no line count of their own to go by).
        const int measured = std::abs(block.blockNumber() - start.blockNumber());
        const qreal blockHeight = measured > 0 ? std::abs(top - startTop) / measured
                                               : QFontMetricsF(text->defaultFont()).lineSpacing();
        return top + (target.blockNumber() - block.blockNumber()) * blockHeight;
    }
    const QTextLayout *lines = target.layout();
    if (lines && lines->lineCount() > 0) {
        const QTextLine line = lines->lineForTextPosition(int(position - target.position()));
        top += line.isValid() ? line.y() : lines->lineAt(0).y();
    }
    return top;
}

namespace {

// How far from the text's start the view's top is measured exactly, block by block: a saved top
// within it is the exact distance from the start, and a restore walks to it. Beyond it the
// distance is an estimate (walking there would lay out every block above the screen, about a
// second at 10 MB), and a restore goes by the character that was at the top instead.
constexpr qreal kExactTopReach = 4000;

// The layout lines of `block`, laid out if they were not.
const QTextLayout *laidOutLines(const QTextBlock &block)
{
    block.document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout *lines = block.layout();
    return lines && lines->lineCount() > 0 ? lines : nullptr;
}

} // namespace

qreal QMREditorTextView::visibleTopFromStart()
{
    QTextDocument *text = document();
    const QTextBlock block = cursorForPosition(QPoint(0, 0)).block();
    // Where the block's top is on the screen, by its first line (a cursor at the start of a
    // wrapped line is drawn at the end of the line before, a line higher).
    const QTextLayout *lines = laidOutLines(block);
    const qreal inView = (lines ? lines->lineAt(0).y() : 0) - lineTopInViewport(block.position());
    QAbstractTextDocumentLayout *layout = text->documentLayout();
    const int target = block.blockNumber();
    qreal y = 0;
    QTextBlock walked = text->firstBlock();
    for (int n = 0; n < target && walked.isValid() && y <= kExactTopReach; ++n) {
        y += layout->blockBoundingRect(walked).height();
        walked = walked.next();
    }
    if (walked == block)
        return y + inView;
    const int measured = walked.blockNumber();
    const qreal blockHeight = measured > 0 ? y / measured : QFontMetricsF(text->defaultFont()).lineSpacing();
    return qMax(y + (target - measured) * blockHeight + inView, kExactTopReach + 1);
}

int QMREditorTextView::scrollValueForTopFromStart(qreal top, qsizetype anchor)
{
    QTextDocument *text = document();
    QTextBlock block;
    int lineInBlock = 0;
    if (top <= kExactTopReach) {
        // The line at the top: the last one whose top is not below it (a wrapped line scrolled
        // to the top may sit a point below the view's top, and a sum of heights may round).
        QAbstractTextDocumentLayout *layout = text->documentLayout();
        block = text->firstBlock();
        qreal blockTop = 0;
        while (block.next().isValid()) {
            const qreal height = layout->blockBoundingRect(block).height();
            if (blockTop + height > top + 0.5)
                break;
            blockTop += height;
            block = block.next();
        }
        if (const QTextLayout *lines = laidOutLines(block)) {
            for (int i = 0; i < lines->lineCount(); ++i) {
                if (lines->lineAt(i).y() <= top - blockTop + lines->lineAt(i).height() / 2)
                    lineInBlock = i;
            }
        }
    } else {
        block = text->findBlock(int(anchor));
        if (const QTextLayout *lines = laidOutLines(block)) {
            const QTextLine line = lines->lineForTextPosition(int(anchor - block.position()));
            lineInBlock = line.isValid() ? line.lineNumber() : 0;
        }
    }
    return block.firstLineNumber() + lineInBlock;
}

// ---- theme ------------------------------------------------------------------------------------------

QFont QMREditorTextView::styleFont() const
{
    if (m_styleFont)
        return *m_styleFont;
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPointSizeF(15);
    return system;
}

void QMREditorTextView::setStyleFont(const QFont &font)
{
    m_styleFont = font;
    setFont(font);
}

void QMREditorTextView::setStyleColor(const QColor &color)
{
    m_styleColor = color;
    QPalette colours = palette();
    colours.setColor(QPalette::Text, color.isValid() ? color : QPalette().color(QPalette::Text));
    setPalette(colours);
}

void QMREditorTextView::setBackgroundColor(const QColor &color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Base, color);
    setPalette(colours);
    m_lineHighlightColor = QColor();
    viewport()->update();
}

void QMREditorTextView::setHighlightLineRect(const QRect &rect)
{
    if (rect == m_highlightLineRect)
        return;
    viewport()->update(m_highlightLineRect);
    m_highlightLineRect = rect;
    viewport()->update(m_highlightLineRect);
}

void QMREditorTextView::setCurrentLineBgColor(const QColor &color)
{
    m_currentLineBgColor = color;
    m_lineHighlightColor = QColor();
    viewport()->update(m_highlightLineRect);
}

QColor QMREditorTextView::lineHighlightColor()
{
    m_lineHighlightColor = m_currentLineBgColor.isValid()
        ? m_currentLineBgColor
        : QMRCommon::currentLineBackgroundColorByColor(palette().color(QPalette::Base), 0.03);
    return m_lineHighlightColor;
}

void QMREditorTextView::paintEvent(QPaintEvent *event)
{
    // The band lies under the text: painted first, the text over it.
    if (!m_highlightLineRect.isEmpty() && event->rect().intersects(m_highlightLineRect)) {
        QPainter painter(viewport());
        painter.fillRect(m_highlightLineRect, lineHighlightColor());
    }
    QPlainTextEdit::paintEvent(event);
}

void QMREditorTextView::resizeEvent(QResizeEvent *event)
{
    // The base lays every line out again whenever the width changes, making a text layout for
    // each block of the text on the way (about 260 MB at 10 MB). While lines wrap, the editor's
    // layout takes the new width itself and clears only the layouts there are (see
    // EditorDocumentLayout); the base then only adjusts the scroll bars, as it does for a resize
    // that keeps the width.
    if (event->oldSize().width() != event->size().width() && m_layout && m_layout == document()->documentLayout()
        && lineWrapMode() != NoWrap) {
        m_layout->setWrapWidth(qreal(viewport()->width()), this);
        QResizeEvent sameWidth(event->size(), QSize(event->size().width(), event->oldSize().height()));
        QPlainTextEdit::resizeEvent(&sameWidth);
    } else {
        QPlainTextEdit::resizeEvent(event);
    }
    layoutFindBar();
}

// ---- the edit path ------------------------------------------------------------------------------------

bool QMREditorTextView::shouldChangeTextInRange(TextRange range)
{
    needWholeText();
    if (isReadOnly())
        return false;
    if (UndoStep::isOpenOn(*this) && m_groupRangeStarted) {
        const qsizetype start = qMin(m_oldEditedRange.location, range.location);
        m_oldEditedRange = {start, qMax(m_oldEditedRange.end(), range.end()) - start};
    } else {
        m_oldEditedRange = range;
        m_groupRangeStarted = UndoStep::isOpenOn(*this);
    }
    if (range.length >= kPictureRemovalMinimumLength)
        Q_EMIT pictureViewsShouldBeRemovedInRange(range);
    return true;
}

void QMREditorTextView::didChangeText()
{
    if (UndoStep::isOpenOn(*this)) {
        m_groupChanged = true;
        return;
    }
    Q_EMIT textDidChange();
    scheduleSpellCheck();
}

void QMREditorTextView::editGroupEnded()
{
    m_groupRangeStarted = false;
    if (!m_groupChanged)
        return;
    m_groupChanged = false;
    Q_EMIT textDidChange();
    scheduleSpellCheck();
}

void QMREditorTextView::qmr_insertTextToCurrentSelectRange(const QString &text)
{
    primitives::insertText(*this, text);
}

void QMREditorTextView::undo()
{
    needWholeText();
    BaseEdit edit(*this);
    QPlainTextEdit::undo();
    UndoStep::applyPendingSelection(*this);
}

void QMREditorTextView::redo()
{
    needWholeText();
    BaseEdit edit(*this);
    QPlainTextEdit::redo();
    UndoStep::applyPendingSelection(*this);
}

void QMREditorTextView::insertNewline()
{
    UndoStep step(*this);
    if (step.accepted())
        primitives::insertText(*this, QStringLiteral("\n"));
}

void QMREditorTextView::deleteBackward()
{
    UndoStep step(*this);
    if (!step.accepted())
        return;
    const TextRange selection = primitives::selectedRange(*this);
    if (selection.length > 0) {
        primitives::replaceText(*this, QString(), selection);
        return;
    }
    if (selection.location == 0)
        return;
    // One grapheme: a surrogate pair or a letter with its combining marks goes whole.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::PreviousCharacter);
    const qsizetype start = cursor.position();
    primitives::replaceText(*this, QString(), {start, selection.location - start});
    primitives::setSelectedRange(*this, {start, 0});
}

QString QMREditorTextView::substituted(const QString &typed) const
{
    if (typed.size() != 1 || !m_automaticQuoteSubstitution)
        return typed;
    const QChar c = typed.at(0);
    if (c != u'"' && c != u'\'')
        return typed;
    const qsizetype caret = textCursor().selectionStart();
    const QChar before = caret > 0 ? document()->characterAt(int(caret - 1)) : QChar(u' ');
    const bool opening = caret == 0 || before.isSpace() || before == QChar::ParagraphSeparator
        || QStringLiteral("([{<\u201C\u2018\u2013\u2014").contains(before);
    if (c == u'"')
        return QString(opening ? QChar(0x201C) : QChar(0x201D));
    return QString(opening ? QChar(0x2018) : QChar(0x2019));
}

void QMREditorTextView::typeText(const QString &typed)
{
    std::optional<UndoStep> step;
    if (m_undoRedoByCharactor)
        step.emplace(*this);
    if (isReadOnly())
        return;
    const TextRange selection = primitives::selectedRange(*this);
    if (m_automaticDashSubstitution && typed == QLatin1String("-") && selection.length == 0 && selection.location > 0
        && document()->characterAt(int(selection.location - 1)) == u'-') {
        // Two hyphens typed in a row become an em dash.
        if (primitives::changeText(*this, {selection.location - 1, 1}, QString(QChar(0x2014))))
            primitives::setSelectedRange(*this, {selection.location, 0});
        return;
    }
    if (typed == QLatin1String("`") || typed == QLatin1String("~")) {
        // The fence character and the outdent of a fence that closes a block are one step.
        UndoStep fenceStep(*this);
        primitives::insertText(*this, substituted(typed));
        outdentClosingFence();
        return;
    }
    primitives::insertText(*this, substituted(typed));
}

void QMREditorTextView::outdentClosingFence()
{
    // Pressing Return in an indented line of a fenced code block carries the indentation to the
    // new line; a closing fence typed there would stay code (and what follows with it). When the
    // line is a bare fence that closes the block open above, it gets the opening fence's
    // indentation.
    const QTextBlock block = textCursor().block();
    const QString line = block.text();
    const FenceLine typed = fenceLine(line);
    if (typed.indent <= 0 || typed.hasInfo || textCursor().positionInBlock() < typed.indent + typed.count)
        return;
    FenceLine open;
    QString openIndent;
    for (QTextBlock above = document()->firstBlock(); above.isValid() && above != block; above = above.next()) {
        const QString text = above.text();
        const FenceLine fence = fenceLine(text);
        if (fence.indent < 0)
            continue;
        if (open.indent < 0) {
            open = fence;
            openIndent = text.left(fence.indent);
        } else if (!fence.hasInfo && fence.marker == open.marker && fence.count >= open.count
                   && fence.indent <= open.indent + 3) {
            open = FenceLine();
        }
    }
    // Up to three more spaces than the opening fence still close the block as typed.
    if (open.indent < 0 || typed.marker != open.marker || typed.count < open.count || typed.indent <= open.indent + 3)
        return;
    primitives::changeText(*this, {block.position(), typed.indent}, openIndent);
}

bool QMREditorTextView::sendCommand(const QString &selector)
{
    return m_delegate && m_delegate->doCommandBySelector(this, selector);
}

void QMREditorTextView::keyPressEvent(QKeyEvent *event)
{
    needWholeText();
    // While an input method composes, the editing keys are its own: the view neither runs its
    // commands nor lets the plain text edit break the composition with a new line or a tab.
    if (primitives::qmr_hasMarkedText(*this)) {
        const int composingKey = event->key();
        if (composingKey == Qt::Key_Tab || composingKey == Qt::Key_Backtab || composingKey == Qt::Key_Return
            || composingKey == Qt::Key_Enter || composingKey == Qt::Key_Backspace) {
            event->accept();
            return;
        }
        BaseEdit edit(*this);
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Undo || event == QKeySequence::Redo) {
        if (event == QKeySequence::Undo)
            undo();
        else
            redo();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        unindent();
        event->accept();
        return;
    }
    if (key == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        UndoStep step(*this);
        if (!sendCommand(QStringLiteral("insertTab:")))
            primitives::insertText(*this, QStringLiteral("\t"));
        event->accept();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter)
        && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        UndoStep step(*this);
        const QString selector = modifiers == Qt::ShiftModifier ? QStringLiteral("insertLineBreak:")
                                                                : QStringLiteral("insertNewline:");
        if (!sendCommand(selector))
            insertNewline();
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (key == Qt::Key_Backspace && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        UndoStep step(*this);
        if (!sendCommand(QStringLiteral("deleteBackward:")))
            deleteBackward();
        ensureCursorVisible();
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool commandModifier = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    if (!typed.isEmpty() && !commandModifier && typed.at(0).isPrint()) {
        typeText(typed);
        ensureCursorVisible();
        event->accept();
        return;
    }
    BaseEdit edit(*this);
    QPlainTextEdit::keyPressEvent(event);
}

// ---- pictures and the pointer -------------------------------------------------------------------------

void QMREditorTextView::checkMouseMovedTimerFire()
{
    m_triggerMouseMovedEvent = true;
    const TextRange selection = primitives::selectedRange(*this);
    if (selection == m_oldSelectedRange)
        return;
    const TextRange previous = m_oldSelectedRange;
    m_oldSelectedRange = selection;
    changeAttachmentImageViewAlpha(1.0, previous);
    changeAttachmentImageViewAlpha(0.4, selection);
}

void QMREditorTextView::changeAttachmentImageViewAlpha(double alpha, TextRange range)
{
    if (!range.isFound() || range.length == 0 || range.end() > document()->characterCount() - 1)
        return;
    Q_EMIT attachmentImageViewAlphaChangeRequested(range, alpha);
}

// ---- find bar ---------------------------------------------------------------------------------------------

EditorFindBar *QMREditorTextView::findBar()
{
    if (!m_findBar) {
        m_findBar = new EditorFindBar(*this, this);
        m_findBar->hide();
        connect(m_findBar, &EditorFindBar::visibilityChanged, this, [this] { layoutFindBar(); });
    }
    return m_findBar;
}

void QMREditorTextView::setTextColumnPadding(int padding)
{
    m_columnPadding = padding;
    layoutFindBar();
}

void QMREditorTextView::layoutFindBar()
{
    const bool shown = m_findBar && m_findBar->isVisibleTo(this);
    const int height = shown ? m_findBar->sizeHint().height() : 0;
    // The find bar takes room above the text; the text column keeps its side padding.
    setViewportMargins(m_columnPadding, height, m_columnPadding, 0);
    if (shown) {
        const QRect area = contentsRect();
        m_findBar->setGeometry(area.left(), area.top(), area.width(), height);
    }
}

void QMREditorTextView::showFindPanelAndFindNext()
{
    performFindPanelAction(1);
    QTimer::singleShot(kFindNextDelayMs, this, [this] { performFindPanelAction(2); });
}

void QMREditorTextView::performFindPanelAction(int tag)
{
    needWholeText();
    EditorFindBar *bar = findBar();
    switch (tag) {
    case 1:
        bar->activate();
        break;
    case 2:
        bar->findNext();
        break;
    case 3:
        bar->findPrevious();
        break;
    case 4:
        bar->close();
        break;
    default:
        break;
    }
    layoutFindBar();
}

// ---- switches ------------------------------------------------------------------------------------------------

void QMREditorTextView::applySwitchesFromPreferences()
{
    setContinuousSpellCheckingEnabled(m_prfs.isContinuousSpellCheckingEnabled());
    m_grammarChecking = m_prfs.isGrammarCheckingEnabled();
    m_automaticSpellingCorrection = m_prfs.isAutomaticSpellingCorrectionEnabled();
    m_automaticTextReplacement = m_prfs.isAutomaticTextReplacement();
    m_automaticDashSubstitution = m_prfs.isAutomaticDashSubstitution();
    m_automaticQuoteSubstitution = m_prfs.isAutomaticQuoteSubstitution();
}

void QMREditorTextView::toggleStoredSwitch(bool &state, void (MyPreferences::*store)(const bool &))
{
    (m_prfs.*store)(!state);
    state = !state;
}

void QMREditorTextView::toggleContinuousSpellChecking()
{
    bool on = m_continuousSpellChecking;
    toggleStoredSwitch(on, &MyPreferences::setIsContinuousSpellCheckingEnabled);
    setContinuousSpellCheckingEnabled(on);
}

void QMREditorTextView::toggleGrammarChecking()
{
    toggleStoredSwitch(m_grammarChecking, &MyPreferences::setIsGrammarCheckingEnabled);
}

void QMREditorTextView::toggleAutomaticSpellingCorrection()
{
    toggleStoredSwitch(m_automaticSpellingCorrection, &MyPreferences::setIsAutomaticSpellingCorrectionEnabled);
}

void QMREditorTextView::toggleAutomaticTextReplacement()
{
    toggleStoredSwitch(m_automaticTextReplacement, &MyPreferences::setIsAutomaticTextReplacement);
}

void QMREditorTextView::toggleAutomaticDashSubstitution()
{
    toggleStoredSwitch(m_automaticDashSubstitution, &MyPreferences::setIsAutomaticDashSubstitution);
}

void QMREditorTextView::toggleAutomaticQuoteSubstitution()
{
    toggleStoredSwitch(m_automaticQuoteSubstitution, &MyPreferences::setIsAutomaticQuoteSubstitution);
}

// ---- spelling -------------------------------------------------------------------------------------------------

void QMREditorTextView::setContinuousSpellCheckingEnabled(bool on)
{
    m_continuousSpellChecking = on;
    if (on && !m_spellChecker)
        m_spellChecker = std::make_unique<SpellChecker>();
    updateSpellingUnderlines();
}

void QMREditorTextView::scheduleSpellCheck()
{
    if (!m_continuousSpellChecking)
        return;
    m_spellTimer->start(kSpellCheckDelayMs, false, [this] { updateSpellingUnderlines(); });
}

namespace {

// The words of a text as the word-boundary rules of Unicode give them, letters only (an inner
// apostrophe kept), so numbers, addresses and Markdown marks are not checked.
template <typename Visit>
void forEachWord(const QString &text, Visit visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = -1;
    while (finder.position() < text.size()) {
        const qsizetype position = finder.position();
        if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            start = position;
        if (finder.toNextBoundary() < 0)
            break;
        if (start < 0 || !(finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem))
            continue;
        const QStringView word = QStringView(text).mid(start, finder.position() - start);
        bool letters = word.size() > 1;
        for (QChar c : word) {
            if (!c.isLetter() && c != u'\'' && c != QChar(0x2019))
                letters = false;
        }
        if (letters)
            visit(start, word.toString());
        start = -1;
    }
}

} // namespace

void QMREditorTextView::updateSpellingUnderlines()
{
    m_misspelledRanges.clear();
    QList<QTextEdit::ExtraSelection> underlines;
    if (m_continuousSpellChecking && m_spellChecker && m_spellChecker->isAvailable()) {
        const TextRange visible = primitives::theVisibleCharRange(*this);
        const QString shown = primitives::textInRange(*this, visible);
        QTextCharFormat underline;
        underline.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        underline.setUnderlineColor(Qt::red);
        forEachWord(shown, [&](qsizetype start, const QString &word) {
            if (m_spellChecker->isCorrect(word))
                return;
            const TextRange range{visible.location + start, word.size()};
            m_misspelledRanges.append(range);
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(int(range.location));
            selection.cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
            selection.format = underline;
            underlines.append(selection);
        });
    }
    setExtraSelections(underlines);
}

std::optional<QMREditorTextView::SpellingAtPosition> QMREditorTextView::misspellingAt(qsizetype position) const
{
    if (!m_spellChecker || !m_spellChecker->isAvailable())
        return std::nullopt;
    const QTextBlock block = document()->findBlock(int(position));
    const QString line = block.text();
    std::optional<SpellingAtPosition> found;
    forEachWord(line, [&](qsizetype start, const QString &word) {
        const qsizetype absolute = block.position() + start;
        if (found || position < absolute || position > absolute + word.size() || m_spellChecker->isCorrect(word))
            return;
        found = SpellingAtPosition{{absolute, word.size()}, m_spellChecker->suggestions(word)};
    });
    return found;
}

void QMREditorTextView::ignoreSpelling(const QString &word)
{
    if (m_spellChecker)
        m_spellChecker->ignoreWord(word);
    updateSpellingUnderlines();
}

void QMREditorTextView::learnSpelling(const QString &word)
{
    if (m_spellChecker)
        m_spellChecker->learnWord(word);
    updateSpellingUnderlines();
}
