#pragma once

#include <QPlainTextDocumentLayout>
#include <QPointer>

#include <functional>
#include <vector>

// What a block asks of the editor's layout beyond its text: the highlighter's hanging indent
// (list item bodies), extra line spacing and minimum line height, and the room the pictures of a
// line take below it.
struct EditorBlockMetrics {
    qreal hangingIndent = 0;
    qreal lineSpacing = 0;
    qreal minimumLineHeight = 0;
    qreal extraHeightBelow = 0;

    bool isPlain() const { return hangingIndent <= 0 && lineSpacing <= 0 && minimumLineHeight <= 0 && extraHeightBelow <= 0; }
};

// The editor's line-based layout: QPlainTextDocumentLayout (each block laid out on its own, so
// 10 MB documents stay responsive) with a top inset that scrolls with the text, room below the
// last line, and the per-block metrics the highlighter and the inline pictures provide through
// setBlockMetricsProvider() (none until those layers register one).
//
// Blocks are adjusted where they are measured (blockBoundingRect), which is where the text view
// asks for them when it paints, scrolls or hit-tests, so only visible blocks pay.
//
// While lines wrap, this class lays out every block itself instead of leaving it to the base
// class: the base tracks the widest line for a horizontal scroll range and walks every block of
// the text whenever that line gets narrower, which at 10 MB stalls a keystroke for tens of
// milliseconds. Wrapped lines never reach past the view, so the document is as wide as the width
// the view sets. Without wrapping the base class does all of it, widest line included.
//
// While lines wrap, a view's new width also goes through this class (setWrapWidth): the base class
// clears the lines of every block by asking each for its text layout, which makes one (most of a
// kilobyte) for every block that had none, 260 MB at 10 MB; this class clears only the layouts
// that exist.
class EditorDocumentLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    using MetricsProvider = std::function<EditorBlockMetrics(const QTextBlock &)>;

    explicit EditorDocumentLayout(QTextDocument *document);

    qreal topInset() const { return m_topInset; }
    void setTopInset(qreal inset);
    // Room below the last line; 200 by default, so the last line can scroll up from the bottom.
    qreal bottomRoom() const { return m_bottomRoom; }
    void setBottomRoom(qreal room);
    void setBlockMetricsProvider(MetricsProvider provider);
    // The room the inline pictures of a block take below its lines (added to extraHeightBelow).
    using PictureHeightProvider = std::function<qreal(const QTextBlock &)>;
    void setPictureHeightProvider(PictureHeightProvider provider);

    QRectF blockBoundingRect(const QTextBlock &block) const override;
    // As wide as the width lines wrap at while they wrap.
    QSizeF documentSize() const override;

    // The width lines wrap at: the one the last view set with setWrapWidth(), unless the base
    // class has been given a width since (a view attached to the document, a change of the wrap
    // mode), which then holds.
    qreal wrapWidth() const;
    // Lines wrap at `width` from now on, for `view`: every block is laid out again when next
    // measured, as the base class does for a new width, without making text layouts. As with the
    // base class, a document shown in several views takes the width of the view that set it
    // first, or of a wider one. Answers whether the width changed.
    bool setWrapWidth(qreal width, const QObject *view);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool wrapsLines() const;
    void layOutBlock(const QTextBlock &block, qreal hangingIndent) const;
    void setBlockLineCount(const QTextBlock &block, int lines) const;
    // Whether this class laid the block out since its last change, which it then forgets.
    bool forgetLaidOut(const QTextBlock &block);
    void arrangeLines(const QTextBlock &block, const EditorBlockMetrics &metrics) const;

    // The block count at the last change, to tell edits inside a block from ones that add or
    // remove blocks.
    int m_blockCount = 0;
    mutable bool m_reportingSize = false;
    qreal m_topInset = 0;
    qreal m_bottomRoom = 200;
    MetricsProvider m_metrics;
    PictureHeightProvider m_pictureHeight;
    // By block (its fragment index): laid out here since the block last changed. Every block
    // with lines has been (while lines wrap this class lays out every block); an index the
    // document reuses for a new block may read true, which costs a repaint, never a stale view.
    mutable std::vector<bool> m_laidOut;
    // The width set by setWrapWidth() (none: -1), the view that set it, and the base class's
    // width then (a different one now means the base class was given a width since).
    qreal m_wrapWidth = -1;
    QPointer<const QObject> m_wrapWidthView;
    qreal m_baseWidthAtWrapWidth = 0;
};
