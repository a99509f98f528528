#pragma once

#include "editor/textview/TextChangeClient.h"
#include "platform/IcuRegex.h"

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class EditorDocumentLayout;
class EditorTextViewMedia;
class EditorFindBar;
class MyPreferences;
class QMREditorTextViewDelegate;
class SpellChecker;

namespace velto::platform {
class Timer;
}
namespace velto::editor::EditingPrimitives {
struct RewrittenLines;
}

// The text view of the Markdown editor: a QPlainTextEdit (line-based layout, so 10 MB documents
// stay responsive) with the Markdown commands, the continuation of lists, quotes and indented
// lines, per-insertion undo, the current-line band, a find bar, spelling underlines and the
// remembered spelling and substitution switches.
//
// Every edit, typed or made by a command, goes through one path (EditingPrimitives::changeText):
// a read-only view refuses it, the view records the range it accepted (oldEditedRange), asks for
// the picture views in a range of 9 or more characters to be dropped, and announces the change
// with textDidChange(). Each command is one undo step that also restores the selection.
//
// Tab, Return, Shift+Return and Backspace go to the delegate first (QMREditorTextViewDelegate);
// Shift+Tab unindents. Main thread only.
class QMREditorTextView : public QPlainTextEdit, public velto::editor::TextChangeClient
{
    Q_OBJECT

public:
    using TextRange = velto::platform::TextRange;

    explicit QMREditorTextView(MyPreferences &preferences, QWidget *parent = nullptr);
    ~QMREditorTextView() override;

    // "<instance number>-QMREditorTextView": the key under which per-view picture views are kept.
    QString description() const;

    // Shows and edits another document (the open document's own text): the editor's layout is
    // installed on it (or the one another view installed is shared) and its edits are watched.
    // The view does not take ownership.
    void setTextDocument(QTextDocument *document);

    // Runs before anything edits or reads the whole text through the view (keys, input methods,
    // drops and pastes, commands, undo, find): the editor puts in there what of a long text
    // is still going in, so nothing acts on part of it.
    void setWholeTextNeeded(std::function<void()> hook) { m_wholeTextNeeded = std::move(hook); }
    void needWholeText() const
    {
        if (m_wholeTextNeeded)
            m_wholeTextNeeded();
    }

    QMREditorTextViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QMREditorTextViewDelegate *delegate) { m_delegate = delegate; }
    EditorDocumentLayout *editorLayout() const { return m_layout; }

    // The top of the layout line holding `position`, in viewport coordinates. The blocks between
    // the screen and that line are measured up to a few screens away; past that the distance is
    // the number of blocks times the average height of the blocks measured, so the cost
    // follows what is shown rather than where in the document the line is.
    qreal lineTopInViewport(qsizetype position);
    // The distance from the text's start to the top of the view (the top inset included): exact
    // while the view's top block lies within a few thousand points of the start, measured block
    // by block; beyond that the blocks above it at the average height of the blocks measured,
    // and never within that reach, so its cost follows what is shown.
    qreal visibleTopFromStart();
    // The scroll bar value that brings back a top from visibleTopFromStart at about the width it
    // was taken at: the line at that distance while it is within the exact reach, else the line
    // of `anchor`, the character that was at the top.
    int scrollValueForTopFromStart(qreal top, qsizetype anchor);

    // ---- state ------------------------------------------------------------------------------------
    TextRange oldEditedRange() const { return m_oldEditedRange; }
    TextRange oldSelectedRange() const { return m_oldSelectedRange; }
    bool isTriggerMouseMovedEvent() const { return m_triggerMouseMovedEvent; }
    void setTriggerMouseMovedEvent(bool trigger) { m_triggerMouseMovedEvent = trigger; }
    bool isUndoRedoByCharactor() const { return m_undoRedoByCharactor; }
    void setUndoRedoByCharactor(bool byCharacter) { m_undoRedoByCharactor = byCharacter; }

    // The theme's default font (the system font at 15 points until one is set) and text colour;
    // they become the view's font and text colour. Inserted text carries no format of its own.
    QFont styleFont() const;
    void setStyleFont(const QFont &font);
    QColor styleColor() const { return m_styleColor; }
    void setStyleColor(const QColor &color);
    void setBackgroundColor(const QColor &color);

    // The current-line band in viewport coordinates, set by the editor; an empty rectangle draws
    // none. Its colour is the theme's current-line colour, or one derived from the background.
    QRect highlightLineRect() const { return m_highlightLineRect; }
    void setHighlightLineRect(const QRect &rect);
    QColor currentLineBgColor() const { return m_currentLineBgColor; }
    void setCurrentLineBgColor(const QColor &color);
    QColor lineHighlightColor();

    // Undo and redo that also bring back the selection of a command (they hide QPlainTextEdit's
    // slots of the same name; the undo and redo keys reach these too).
    void undo();
    void redo();

    // ---- editing ----------------------------------------------------------------------------------
    // Replaces the selection with the text and puts the caret after it.
    void qmr_insertTextToCurrentSelectRange(const QString &text);
    // A plain line break at the selection, as one undo step.
    void insertNewline();
    // Deletes the selection, or the whole character (grapheme) before the caret.
    void deleteBackward();
    // Typed text: one undo step per insertion when isUndoRedoByCharactor, with the smart dash and
    // quote rules when they are on.
    void typeText(const QString &text);
    // A bare fence typed on an indented line of a fenced code block: when it closes the block,
    // it moves to the opening fence's indentation.
    void outdentClosingFence();

    // ---- lists, quotes and indented lines -----------------------------------------------------------
    bool completeNextListItem(bool addOne);
    bool completeNextBlockquoteLine();
    bool completeNextIndentedLine();
    bool checkIsDeleteCharactsInOrderListAndIsDoDelelte(bool doDelete);
    void processOrderListItem();
    // The same, right after the command rewrote `known` lines: what of the list lies in them is
    // read from there.
    void processOrderListItem(const velto::editor::EditingPrimitives::RewrittenLines &known);
    // 1 ordered item, 2 bullet item, 0 anything else, for the first line of the range.
    unsigned currentLineListItemTypeWithRange(TextRange range) const;

    // ---- commands (each one undo step) -------------------------------------------------------------
    // Runs the command with the menu or toolbar tag; false for a tag that is not a text command.
    bool performCommandWithTag(int tag);
    void convertToHeader(int level); // 0: paragraph
    void toggleStrong();
    void toggleEmphasis();
    void toggleUnderline();
    void toggleStrikethrough();
    void toggleInlineCode();
    void toggleBlockCode();
    void toggleComment();
    void toggleInlineMath();
    void toggleBlockMath();
    void toggleHighlight();
    void toggleUnorderedList();
    void toggleOrderedList();
    void toggleTaskList();
    void toggleBlockquote();
    void indent();
    void unindent();
    void toggleTaskCheckOrUncheck();
    void insertNewParagraph();
    void insertHR();
    void insertCommentReadMore();
    // "&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;", "&#39;", "&emsp;" or "&ensp;".
    void insertEntity(const QString &entity);
    void insertCurrentDate();
    void insertCurrentDateTime();
    void insertCurrentTime();
    void insertCurrentDateQuickNoteFormater();
    void toggleLink();
    void toggleImage();
    // Opens the window-modal link or image dialog over the selection.
    void insertImageOrLinkAction(bool image);
    // What the dialog's OK does: "![title](address)\n" or "[title](address)" over the range, the
    // address decoded and then encoded so that an encoded address is not encoded twice.
    void insertImageOrLink(bool image, TextRange range, const QString &address, const QString &title);

    // ---- remembered switches -----------------------------------------------------------------------
    // The view's switches; the editor sets them from the settings. Each toggle stores the negation
    // of the current state in the settings and then flips the switch. Grammar checking, automatic
    // spelling correction and system text replacement have no Linux counterpart: they are stored
    // and toggled but change nothing.
    bool isContinuousSpellCheckingEnabled() const { return m_continuousSpellChecking; }
    void setContinuousSpellCheckingEnabled(bool on);
    bool isGrammarCheckingEnabled() const { return m_grammarChecking; }
    void setGrammarCheckingEnabled(bool on) { m_grammarChecking = on; }
    bool isAutomaticSpellingCorrectionEnabled() const { return m_automaticSpellingCorrection; }
    void setAutomaticSpellingCorrectionEnabled(bool on) { m_automaticSpellingCorrection = on; }
    bool isAutomaticTextReplacementEnabled() const { return m_automaticTextReplacement; }
    void setAutomaticTextReplacementEnabled(bool on) { m_automaticTextReplacement = on; }
    bool isAutomaticDashSubstitutionEnabled() const { return m_automaticDashSubstitution; }
    void setAutomaticDashSubstitutionEnabled(bool on) { m_automaticDashSubstitution = on; }
    bool isAutomaticQuoteSubstitutionEnabled() const { return m_automaticQuoteSubstitution; }
    void setAutomaticQuoteSubstitutionEnabled(bool on) { m_automaticQuoteSubstitution = on; }
    // Reads all six from the settings.
    void applySwitchesFromPreferences();

    // Room left and right of the text column (the editor centres a column of at most the maximum
    // width this way).
    void setTextColumnPadding(int padding);
    void toggleContinuousSpellChecking();
    void toggleGrammarChecking();
    void toggleAutomaticSpellingCorrection();
    void toggleAutomaticTextReplacement();
    void toggleAutomaticDashSubstitution();
    void toggleAutomaticQuoteSubstitution();

    // ---- spelling ---------------------------------------------------------------------------------
    // The misspelt words underlined in the visible text (empty while spell checking is off).
    QList<TextRange> misspelledRanges() const { return m_misspelledRanges; }
    // The misspelt word at a position and the checker's suggestions for it.
    struct SpellingAtPosition {
        TextRange word;
        QStringList suggestions;
    };
    std::optional<SpellingAtPosition> misspellingAt(qsizetype position) const;
    // Ignore the word for this session, or add it to the user's dictionary.
    void ignoreSpelling(const QString &word);
    void learnSpelling(const QString &word);
    SpellChecker *spellChecker() const { return m_spellChecker.get(); }

    // ---- find bar ---------------------------------------------------------------------------------
    // Shows the find bar (tag 1) and, 0.3 s later, finds the next match (tag 2).
    void showFindPanelAndFindNext();
    // 1 show the bar, 2 find next, 3 find previous, 4 hide.
    void performFindPanelAction(int tag);
    EditorFindBar *findBar();

    // ---- context menu -----------------------------------------------------------------------------
    // The view's own menu for a click at a character index: the spelling suggestions of a
    // misspelt word there with Ignore and Learn (object names "changeSpellingFromMenu:",
    // "ignoreSpellingFromMenu:", "learnSpellingFromMenu:"), then the standard edit items. The
    // caller owns it.
    QMenu *createProposedContextMenu(qsizetype index);
    // What a context click at the index shows: the delegate's answer for the proposed menu.
    QMenu *contextMenuForIndex(qsizetype index);

    // ---- pictures and the pointer -----------------------------------------------------------------
    // The 0.2 s tick: allows the next mouse-moved handling and dims the pictures of a new selection.
    void checkMouseMovedTimerFire();
    // Asks for the pictures in the range to be shown with the alpha; nothing for an empty range,
    // one without location or one that ends beyond the text.
    void changeAttachmentImageViewAlpha(double alpha, TextRange range);

    // ---- media (src/editor/media) ------------------------------------------------------------------
    // Pictures, files, paste, drop and the pointer over links; null until the editor installs it.
    EditorTextViewMedia *media() const;
    void setMedia(EditorTextViewMedia *media);
    // Copies the files in beside the document and links them at the index (a drop moves the
    // index before a preceding line break); false when nothing was inserted or without media.
    bool doCopyFilesInLibrary(const QStringList &paths, qsizetype characterIndex, bool isFixDrag);
    // Paste as PNG and paste as plain text (the menu's commands); copy gives plain text only.
    void pasteToPNG();
    void pasteToPainText();

    // ---- TextChangeClient ---------------------------------------------------------------------------
    // Within a command the changes are announced once, when it ends, with oldEditedRange
    // spanning them all.
    bool shouldChangeTextInRange(TextRange range) override;
    void didChangeText() override;
    void editGroupEnded() override;

Q_SIGNALS:
    // An edit the view accepted (the editor's text-change handling).
    void textDidChange();
    // The picture views of the range are to go: its text is being replaced.
    void pictureViewsShouldBeRemovedInRange(QMREditorTextView::TextRange range);
    void attachmentImageViewAlphaChangeRequested(QMREditorTextView::TextRange range, double alpha);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QMimeData *createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Marks the edits QPlainTextEdit makes itself (other keys, input-method commits, paste and
    // drop, undo and redo): they are accepted and announced like the view's own.
    class BaseEdit;
    void baseDocumentChanged(int position, int removed, int added);
    void watchDocument();

    bool mediaInsertFromMimeData(const QMimeData *source);
    bool sendCommand(const QString &selector);
    // Stores the negation of a switch in the settings, then flips it.
    void toggleStoredSwitch(bool &state, void (MyPreferences::*store)(const bool &));
    // Inserts text at the selection as one undo step.
    void insertInOneStep(const QString &text);
    QString substituted(const QString &typed) const;
    void scheduleSpellCheck();
    void updateSpellingUnderlines();
    void layoutFindBar();

    MyPreferences &m_prfs;
    QMREditorTextViewDelegate *m_delegate = nullptr;
    std::function<void()> m_wholeTextNeeded;
    int m_baseEditDepth = 0;
    bool m_groupChanged = false;       // a change of the open command waits to be announced
    bool m_groupRangeStarted = false;
    QMetaObject::Connection m_documentWatch;
    EditorDocumentLayout *m_layout = nullptr; // owned by the document
    EditorFindBar *m_findBar = nullptr;        // child widget, made on first use
    QPointer<EditorTextViewMedia> m_media;     // child object, installed by the editor
    int m_columnPadding = 0;                   // left and right of the text column
    std::unique_ptr<velto::platform::Timer> m_checkMouseMovedTimer;
    std::unique_ptr<velto::platform::Timer> m_spellTimer;
    std::unique_ptr<SpellChecker> m_spellChecker;
    QList<TextRange> m_misspelledRanges;

    quint32 m_instanceNumber = 0;
    TextRange m_oldEditedRange{0, 0};
    TextRange m_oldSelectedRange{-1, 0};
    bool m_triggerMouseMovedEvent = false;
    bool m_undoRedoByCharactor = true;
    std::optional<QFont> m_styleFont;
    QColor m_styleColor;
    QRect m_highlightLineRect;
    QColor m_currentLineBgColor;
    QColor m_lineHighlightColor;

    bool m_continuousSpellChecking = false;
    bool m_grammarChecking = false;
    bool m_automaticSpellingCorrection = false;
    bool m_automaticTextReplacement = false;
    bool m_automaticDashSubstitution = false;
    bool m_automaticQuoteSubstitution = false;
};
