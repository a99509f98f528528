/*
 * Equips one text view with its media features by creating the helpers for files, pasting, inline
 * pictures and pointer links and feeding them from the view's events. The install function
 * connects them to the live highlighter, whose link lookups then answer the pointer code. An event
 * filter on the viewport sends drops to the pasteboard and hovering and clicks to the pointer
 * links, and decides whether the view still sees each event. A notification observer reloads
 * pictures whose file was deleted elsewhere.
 */
#include "editor/media/EditorTextViewMedia.h"

#include "editor/controller/EditorHighlighter.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/media/EditorInlineImages.h"
#include "editor/media/EditorMediaFiles.h"
#include "editor/media/EditorPasteboard.h"
#include "editor/media/EditorPointerLinks.h"
#include "editor/textview/EditorDocumentLayout.h"
#include "editor/textview/QMREditorTextView.h"
#include "highlight/QMRMarkdownHighlighter.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>

// Can be called repeatedly: a view keeps its first media object, and the document counts only when
// that object is made. The highlighter part runs on each call, so a new highlighter replaces the
// lookups of the former one.
EditorTextViewMedia *EditorTextViewMedia::install(QMREditorTextView &textView,
                                                  const std::shared_ptr<QMRZNDocument> &document,
                                                  EditorHighlighter *highlighter)
{
    auto *media = textView.media();
    if (!media) {
        media = new EditorTextViewMedia(textView, document);
        textView.setMedia(media);
    }
    if (highlighter)
        if (QMRMarkdownHighlighter *live = highlighter->markdownHighlighter()) {
            live->setInlineImageHost(&media->inlineImages());
            // The lookups are stored in the pointer links and can outlive the highlighter; once it
            // is gone, they report no hit.
            QPointer<QMRMarkdownHighlighter> guard(live);
            media->pointerLinks().setLinkLookup([guard](qsizetype position) -> std::optional<EditorPointerLinks::LinkHit> {
                if (!guard)
                    return std::nullopt;
                const auto hit = guard->linkAt(position);
                // A hit without a link value is dropped, so the pointer code always receives a
                // link together with its run.
                if (!hit || !hit->value.link)
                    return std::nullopt;
                return EditorPointerLinks::LinkHit{hit->value.link, hit->effectiveRange};
            });
            media->pointerLinks().setClickableLookup(
                [guard](qsizetype position) -> std::optional<EditorPointerLinks::ClickableHit> {
                    if (!guard)
                        return std::nullopt;
                    const auto hit = guard->clickableLinkAt(position);
                    if (!hit)
                        return std::nullopt;
                    return EditorPointerLinks::ClickableHit{hit->url, hit->effectiveRange};
                });
        }
    return media;
}

EditorTextViewMedia::EditorTextViewMedia(QMREditorTextView &textView, const std::shared_ptr<QMRZNDocument> &document)
    : QObject(&textView)
    , m_textView(&textView)
{
    // The order matters: the pasteboard takes a reference to the files, and the pointer links take
    // references to both files and images, so those must exist first.
    m_files = new EditorMediaFiles(textView, this);
    m_files->setDocument(document);
    m_pasteboard = new EditorPasteboard(textView, *m_files, this);
    m_images = new EditorInlineImages(textView, document, this);
    // Without a document there is no environment to ask, and the shared preferences are used.
    MyPreferences &prfs = document ? document->environment().preferences() : MyPreferences::sharedInstance();
    m_pointer = new EditorPointerLinks(textView, *m_files, *m_images, prfs, this);
    m_images->setClickAction([pointer = QPointer<EditorPointerLinks>(m_pointer)](const QVariantMap &info) {
        if (pointer)
            pointer->attachmentImageClickAction(info);
    });
    // Pictures need room below their text block; the layout asks here for the height of each block
    // and gets 0 once the images are gone.
    if (auto *layout = textView.editorLayout())
        layout->setPictureHeightProvider([images = QPointer<EditorInlineImages>(m_images)](const QTextBlock &block) {
            return images ? images->pictureHeightBelow(block) : 0.0;
        });
    connect(&textView, &QMREditorTextView::pictureViewsShouldBeRemovedInRange, m_images,
            [this](QMREditorTextView::TextRange range) { m_images->removeViewsInRange(range); });
    connect(&textView, &QMREditorTextView::attachmentImageViewAlphaChangeRequested, m_images,
            [this](QMREditorTextView::TextRange range, double alpha) { m_images->changeAlpha(range, alpha); });
    // A picture file moved to the Trash from any editor of this document: drop its picture here.
    if (document) {
        auto &center = document->environment().notifications();
        // The observer holds the document weakly, so the registration does not keep it alive after
        // its editors are closed.
        const auto token = center.addObserver(
            kQMRMDTextViewDidChangedAttachmentNotification, nullptr,
            [this, weak = std::weak_ptr<QMRZNDocument>(document), images = QPointer<EditorInlineImages>(m_images)](
                const velto::platform::Notification &n) {
                const auto doc = weak.lock();
                const QUrl deleted = n.userInfo.value(QStringLiteral("delURL")).toUrl();
                // The notification can come from any document, so its docURL must match this
                // document's file.
                if (!doc || !images || deleted.isEmpty() || n.userInfo.value(QStringLiteral("docURL")).toUrl() != doc->fileURL())
                    return;
                images->reloadPicturesOfFile(deleted);
            });
        // The observer is removed with this object. The handler keeps only the center's address,
        // so the center has to live at least as long.
        connect(this, &QObject::destroyed, [center = &center, token] { center->removeObserver(token); });
    }
    textView.viewport()->installEventFilter(this);
    // Without tracking, Qt reports moves only while a button is held, and the open button would
    // never appear on hovering.
    textView.viewport()->setMouseTracking(true);
}

EditorTextViewMedia::~EditorTextViewMedia() = default;

// Returning true keeps an event from the view, false lets the view handle it as well.
bool EditorTextViewMedia::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_textView || watched != m_textView->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        if (m_pasteboard->draggingEntered(drag))
            return false; // the view shows where the text goes
        // Ignoring the event refuses the drag, and the view must not get a chance to accept it
        // again.
        drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // False means text is moved within the view, which the view's own drop does.
        if (!m_pasteboard->performDragOperation(drop))
            return false;
        // The view's own drop did not run: it clears its drop caret on leaving.
        QDragLeaveEvent leave;
        // sendEvent delivers at once, so an event on the stack is enough. It passes through this
        // filter too, where the default case lets it go on to the view.
        QCoreApplication::sendEvent(m_textView->viewport(), &leave);
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Moves with a button held are selections or drags, during which the open button stays out
        // of the way.
        if (mouse->buttons() == Qt::NoButton)
            m_pointer->mouseMoved(mouse->position().toPoint());
        return false;
    }
    case QEvent::Leave:
        m_pointer->mouseExited();
        return false;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A release that ends a selection is not a click, so selecting across a task box does not
        // toggle it.
        if (mouse->button() == Qt::LeftButton && !m_textView->textCursor().hasSelection()) {
            // Task boxes and clickable links act on a plain click on their characters.
            const QTextCursor cursor = m_textView->cursorForPosition(mouse->position().toPoint());
            qsizetype index = cursor.position();
            // cursorForPosition rounds to the nearer gap between characters; a click on the right
            // half of a glyph gives the position after it, and stepping back finds the character
            // clicked.
            if (mouse->position().x() < m_textView->cursorRect(cursor).left() && cursor.positionInBlock() > 0)
                --index;
            m_pointer->clickAtIndex(index);
        }
        // The view gets the release even when a link was hit, so that its own mouse handling can
        // finish.
        return false;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
