// Scroll synchronisation of the editor and its preview, by source line, and the editor's saved
// view state.
#include "editor/controller/QMREditorVC.h"

#include "editor/media/EditorInlineImages.h"
#include "editor/media/EditorTextViewMedia.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/document/QMRTextViewStateData.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/web/PreviewWebView.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace Lines = velto::editor::EditorLineIndex;
namespace EP = velto::editor::EditingPrimitives;
using velto::platform::Dispatch;

void QMREditorVC::calLineNumberAndRangeData()
{
    m_isLineIndexDeferred = false;
    const auto doc = document();
    m_isLineIndexOfPartialText = doc && doc->isTextFilling();
    m_lineNumberRangeArr = m_textView ? Lines::calLineNumberAndRangeData(m_textView->document()->toPlainText())
                                      : QList<LineEntry>();
}

void QMREditorVC::deferLineNumberAndRangeData()
{
    // Opening a document: the index (a scan of the whole text) is made once the event loop runs,
    // after the first frame, or earlier when something asks for it. Nothing edits the text
    // before then (no input has been delivered yet), so it indexes the same text.
    m_isLineIndexDeferred = true;
    Dispatch::mainAsync([alive = std::weak_ptr<bool>(m_alive), this] {
        if (alive.lock())
            makeDeferredLineIndex();
    });
}

void QMREditorVC::makeDeferredLineIndex() const
{
    // An index of the first pieces of a long text is made again once the text is whole. That is
    // checked here, where the index is read, and not left to the editor's notice of the whole
    // text: that notice comes on the event loop, and whatever completes the text at once (a key,
    // a jump, a find) moves the view far down before it, where the old index would put the
    // view's top on the last line it knows.
    const auto doc = document();
    if (m_isLineIndexDeferred || (m_isLineIndexOfPartialText && !(doc && doc->isTextFilling())))
        const_cast<QMREditorVC *>(this)->calLineNumberAndRangeData();
}

const QList<QMREditorVC::LineEntry> &QMREditorVC::lineNumberRangeArr() const
{
    makeDeferredLineIndex();
    return m_lineNumberRangeArr;
}

QMREditorVC::TextRange QMREditorVC::fetchTextViewRangeByLine(qint64 line) const
{
    return Lines::fetchRangeByLine(lineNumberRangeArr(), line);
}

qreal QMREditorVC::visibleTopY()
{
    return m_textView ? m_textView->visibleTopFromStart() : 0;
}

void QMREditorVC::textViewGotoTheLine(qint64 line)
{
    if (line < 0 || !m_textView)
        return;
    const TextRange range = fetchTextViewRangeByLine(line);
    const QTextBlock block = m_textView->document()->findBlock(int(range.location));
    if (block.isValid())
        m_textView->verticalScrollBar()->setValue(block.firstLineNumber());
}

qint64 QMREditorVC::fetchTextViewCurrentLineNumberIsFirst(bool isFirst, TextRange *range)
{
    if (!m_textView)
        return -1;
    const QRect v = m_textView->viewport()->rect();
    if (isFirst && v.bottom() + 1 < 10)
        return -1;
    const int top = isFirst ? 0 : v.height();
    const QTextCursor first = m_textView->cursorForPosition(QPoint(0, top));
    const QTextCursor last = m_textView->cursorForPosition(QPoint(v.width(), top + v.height() - 1));
    const TextRange glyphs{first.position(), qMax(0, last.position() - first.position())};
    if (range)
        *range = glyphs;
    const qint64 answer = Lines::lineAfterLocation(lineNumberRangeArr(), glyphs.location);
    m_orgEditorCurrentLineNumber = answer;
    return answer;
}

void QMREditorVC::textViewVisibleRangeMayHaveChanged()
{
    // While the editor is hidden nothing is synchronised, and the top line it then moves to
    // still counts as a change once it shows again.
    if (!m_textView || m_editorView->isHidden())
        return;
    const int top = m_textView->verticalScrollBar()->value();
    if (top == m_syncedTopLine)
        return;
    m_syncedTopLine = top;
    theTextViewScrollViewDidScroll();
}

void QMREditorVC::theTextViewScrollViewDidScroll()
{
    if (!m_textView || m_editorView->isHidden())
        return;
    TextRange r{-1, 0};
    const qint64 line = fetchTextViewCurrentLineNumberIsFirst(true, &r);
    if (line == -1)
        return;
    m_previewCurrentLinePos = line;
    const auto doc = document();
    if (doc && doc->isOutlineViewInOpen()) {
        notifications().post(kQMRTextViewDidScrollNotification, this,
                             {{QStringLiteral("rangeVal"), QVariantList{qint64(r.location), qint64(r.length)}}});
        m_documentCurrentPosRange = r;
    }
    // Positions in viewport coordinates, measured from the screen: the cost follows what is shown,
    // not how far down the document the screen is. The point of the text at the viewport's top is
    // kept by its line and offset, so an answer that comes after a further scroll still places it.
    const qsizetype topPosition = r.location;
    const qreal topLineOffset = m_textView->lineTopInViewport(topPosition);
    // At the top while the first block's top is on screen (its first line may sit below an inset).
    const QTextLayout *firstLines = m_textView->document()->firstBlock().layout();
    const qreal inset = firstLines && firstLines->lineCount() > 0 ? firstLines->lineAt(0).y() : 0;
    if (m_textView->lineTopInViewport(0) - inset >= -1.0) {
        m_editorCurrentLineNumber = 0;
        runPreviewScript(QStringLiteral("window.scrollTo(0,0);"));
        return;
    }
    m_editorCurrentLineNumber = line;
    if (!m_isWkWebViewContentLoaded)
        return;
    runPreviewScript(QStringLiteral("velto_fetchPositionByLine(%1);").arg(line),
                     [this, topPosition, topLineOffset](const QVariant &answer) {
        const QVariantMap map = answer.toMap();
        if (!map.contains(QStringLiteral("to1")) || !m_textView)
            return;
        const float to1 = map.value(QStringLiteral("to1")).toFloat();
        const float to2 = map.value(QStringLiteral("to2")).toFloat();
        const qint64 line1 = map.value(QStringLiteral("line1")).toLongLong();
        const qint64 line2 = map.value(QStringLiteral("line2")).toLongLong();
        const TextRange r1 = fetchTextViewRangeByLine(line1);
        const TextRange r2 = fetchTextViewRangeByLine(line2 == 0 ? -1 : line2);
        if (r1.length == 0 || r2.length == 0)
            return;
        const qreal visibleTop = m_textView->lineTopInViewport(topPosition) - topLineOffset;
        const qreal y1 = m_textView->lineTopInViewport(r1.location);
        const qreal y2 = m_textView->lineTopInViewport(r2.location);
        if (const auto offset = Lines::interpolatedPreviewOffset(visibleTop, y1, y2, to1, to2))
            runPreviewScript(QStringLiteral("window.scrollTo(0,%1)").arg(*offset));
    });
}

// ---------------------------------------------------------------------------------------------
// View state

std::shared_ptr<QMRTextViewStateData> QMREditorVC::fetchTextViewState()
{
    auto s = std::make_shared<QMRTextViewStateData>();
    if (m_editorAreaViewState != 2 && m_textView) {
        const QRect viewport = m_textView->viewport()->rect();
        const QRectF v(0, visibleTopY(), viewport.width(), viewport.height());
        const QTextCursor first = m_textView->cursorForPosition(QPoint(0, 0));
        const QTextCursor last = m_textView->cursorForPosition(QPoint(viewport.width(), viewport.height() - 1));
        s = std::make_shared<QMRTextViewStateData>(v, EP::selectedRange(*m_textView),
                                                   TextRange{first.position(), qMax(0, last.position() - first.position())});
    }
    s->setPreviewLinePos(m_previewCurrentLinePos);
    s->setEditorAreaViewState(m_editorAreaViewState);
    // The display sizes of the inline pictures, by path.
    s->setDicImgData(std::make_shared<const QMRTextViewStateData::ImageSizes>(
        m_textView && m_textView->media() ? m_textView->media()->inlineImages().dicImgData()
                                          : QMRTextViewStateData::ImageSizes()));
    return s;
}

void QMREditorVC::saveCurrentDocumentTextViewStateData()
{
    const auto doc = document();
    if (!doc || doc->textViewStateLibraryFriendsURL().isEmpty())
        return;
    QMRPlatform &store = m_stateStore ? *m_stateStore : QMRPlatform::shared();
    store.addTextViewStateData(doc->textViewStateLibraryFriendsURL(), fetchTextViewState());
}

void QMREditorVC::updateDocumentWithTextViewState(const std::shared_ptr<QMRTextViewStateData> &s)
{
    if (!s || !m_textView)
        return;
    const QRectF v = s->visibleRect();
    // A place past the part of a long text that is in yet: the rest goes in first.
    if (std::max(s->selectedRange().end(), s->charRange().end()) > m_textView->document()->characterCount() - 1)
        m_textView->needWholeText();
    const qsizetype n = m_textView->document()->characterCount() - 1;
    if (s->editorAreaViewState() == 2u) {
        textViewGotoTheLine(s->previewLinePos().value_or(0));
        return;
    }
    const TextRange sel = s->selectedRange();
    const TextRange chars = s->charRange();
    if (sel.location < 0 || chars.location < 0 || sel.end() > n || chars.end() > n)
        return;
    QTextDocument *text = m_textView->document();
    if (v.y() > 20) {
        const QTextBlock block = text->findBlock(int(chars.location));
        if (block.isValid())
            m_textView->verticalScrollBar()->setValue(block.firstLineNumber());
    }
    const int scrollBefore = m_textView->verticalScrollBar()->value();
    EP::setSelectedRange(*m_textView, sel);
    m_textView->verticalScrollBar()->setValue(scrollBefore);
    const QRect c = m_textView->viewport()->rect();
    if (std::abs(v.width() - c.width()) < 8 && v.y() > 1) {
        m_textView->verticalScrollBar()->setValue(m_textView->scrollValueForTopFromStart(v.y(), chars.location));
    }
    notifications().post(kQMREditorTextViewDidRestoreStateNotification, nullptr,
                         {{QStringLiteral("vc"), QVariant::fromValue<QObject *>(this)}});
}
