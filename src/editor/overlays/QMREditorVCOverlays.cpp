/*
 * Drives the three views that float over the editor: the folder-access banner, the table editor
 * and the detail overlay for pictures and code. Each is made on first use, kept in the extras
 * state and hidden rather than deleted when it is not needed. The banner is decided afresh from
 * the current flags on each check, so its actions change a flag and then run the check again. For
 * the other two, the caller attaches the view to the text view and stores an anchor range, and a
 * separate position function turns that range into a frame, so it can be called again later on its
 * own.
 */
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/media/EditorMediaFiles.h"
#include "foundation/data/QMRData.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/overlays/EditorOverlayGeometry.h"
#include "editor/overlays/EditorOverlayStandIns.h"
#include "editor/table/QMREditorTableEditViewController.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/settings/MyPreferences.h"

#include <QFileInfo>
#include <QScrollBar>

namespace EP = velto::editor::EditingPrimitives;
namespace Geometry = velto::editor::OverlayGeometry;

namespace {

bool sameLink(const std::shared_ptr<QMRMarkNodeDataLink> &a, const std::shared_ptr<QMRMarkNodeDataLink> &b)
{
    // Compares contents, not pointers, so an equal record in a new object does not reload the
    // overlay. A null on either side counts as different, even when both are null.
    return a && b && a->isImage == b->isImage && a->url == b->url && a->title == b->title;
}

bool sameCode(const std::shared_ptr<QMRMarkNodeDataCodeBlock> &a, const std::shared_ptr<QMRMarkNodeDataCodeBlock> &b)
{
    return a && b && a->isInline == b->isInline && a->langName == b->langName && a->codeString == b->codeString;
}

// The caret position at the end of an anchor range (kept inside the text) and the top of its line
// in the text container, the view's inset above the text taken off.
std::pair<QTextCursor, double> anchorLine(QMREditorTextView &textView, velto::platform::TextRange anchor, double insetHeight)
{
    QTextCursor at(textView.document());
    // characterCount() includes the final paragraph separator, so one less is the last valid caret
    // position: "abc" counts 4 and ends at 3. A stored range that reaches past a shortened text is
    // pulled back to that end.
    at.setPosition(int(qMin<qsizetype>(anchor.location + anchor.length, textView.document()->characterCount() - 1)));
    // cursorRect is measured from the top of the viewport. The geometry functions add insetHeight
    // - 200 again, so the two cancel out: a line top at 100 with a line height of 20 puts the
    // overlay at 100 + 20 + 10 = 130.
    return {at, textView.cursorRect(at).top() - (insetHeight - 200)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Folder-access banner

void QMREditorVC::checkNeedToAuthorizeVCState()
{
    const auto doc = document();
    if (!doc || !m_containerView)
        return;
    EditorExtrasState &x = extras();
    bool wanted = !x.isCloseAuthView && doc->checkIsNeedToAuthAssetFolder();
    // A folder without permission is not enough for the banner; the document must also refer to a
    // local picture, in the text or in its HTML.
    if (wanted)
        wanted = (m_highlighter && m_highlighter->isHasLocalAsset()) || doc->haveyCheckDocumentHTMLHasLocalImage();
    // The preview was refused a file outside the allowed folders.
    if (!x.isCloseAuthView && !m_refusedPreviewFolder.isEmpty())
        wanted = true;
    if (!wanted) {
        if (x.needToAuthorizeVC) {
            x.needToAuthorizeVC->view()->hide();
            // Detached from the container, the hidden banner is not deleted along with it and can
            // be attached again on a later check.
            x.needToAuthorizeVC->view()->setParent(nullptr);
        }
        return;
    }
    if (!x.needToAuthorizeVC) {
        const auto &make = EditorExtrasHooks::shared().makeAuthorizeBanner;
        x.needToAuthorizeVC = make ? make(m_containerView) : std::make_unique<PlainAuthorizeBanner>(m_containerView);
        x.needToAuthorizeVC->view()->hide();
        x.needToAuthorizeVC->setActions([this] { authAccessFolderAction(); }, [this] { closeAuthAccessViewAction(); });
        x.needToAuthorizeVC->setIsDarkMode(prfs().isDarkThemes());
    }
    QWidget *banner = x.needToAuthorizeVC->view();
    // A change of parent hides a widget, so show() has to come after this.
    banner->setParent(m_containerView);
    const QRectF frame = Geometry::bannerFrame(QSizeF(m_containerView->size()), QSizeF(banner->size()), 0);
    banner->move(frame.topLeft().toPoint());
    banner->show();
    banner->raise();
}

void QMREditorVC::authAccessFolderAction()
{
    const auto doc = document();
    if (!doc)
        return;
    // A refused preview folder goes first and asks the user to choose a folder; the route further
    // down requests write access to the place where assets are saved.
    if (!m_refusedPreviewFolder.isEmpty()) {
        // Reading is what the preview needs: the chosen folder joins the allowed ones.
        const QUrl folder = QUrl::fromLocalFile(m_refusedPreviewFolder);
        EditorMediaFiles::folderChooser()(window(), folder, [this, alive = std::weak_ptr<bool>(m_alive)](const QUrl &chosen) {
            // The answer may come after the controller is gone, so no member may be touched before
            // the weak pointer has been tested. An empty URL leaves everything as it was.
            if (chosen.isEmpty() || !alive.lock())
                return;
            QMRData::shared().authAddAuthFoldersWithURL(chosen);
            // Has to be cleared before the check, which would otherwise find the folder still set
            // and keep the banner up.
            m_refusedPreviewFolder.clear();
            checkNeedToAuthorizeVCState();
            // The pictures in the text and the page ask again for their files.
            reloadImagesAttachmentAndPreview();
            reloadPreviewWebView();
        });
        return;
    }
    const auto granted = [this, alive = std::weak_ptr<bool>(m_alive)](bool ok) {
        if (!ok || !alive.lock())
            return;
        reloadImagesAttachmentAndPreview();
        // The same flag that the Close button sets: once access is granted, the banner stays away
        // for as long as it is set.
        extras().isCloseAuthView = true;
        checkNeedToAuthorizeVCState();
    };
    EditorExtrasHooks::requestWrite(*this, doc->assetSaveToURL(), granted);
}

void QMREditorVC::closeAuthAccessViewAction()
{
    // The flag blocks both reasons for the banner, the asset folder and the refused preview
    // folder.
    extras().isCloseAuthView = true;
    checkNeedToAuthorizeVCState();
}

void QMREditorVC::authFolderInfoDidChangedNotification()
{
    const auto doc = document();
    if (!doc || !doc->checkIsNeedToAuthAssetFolder())
        return;
    reloadImagesAttachmentAndPreview();
    extras().isCloseAuthView = true;
    checkNeedToAuthorizeVCState();
}

void QMREditorVC::reloadImagesAttachmentAndPreview()
{
    reloadImagesAttachmentAndPreviewWithDelURL(QUrl());
}

void QMREditorVC::reloadImagesAttachmentAndPreviewWithDelURL(const QUrl &delURL)
{
    const auto doc = document();
    if (!doc)
        return;
    const QUrl base = doc->previewMarkdownBaseURL();
    if (const auto &reload = EditorExtrasHooks::shared().reloadImageAttachments)
        reload(*this, base, delURL);
    // Set before the render call, so that the call finds the HTML marked as out of date.
    doc->setIsReRenderMarkdownHtml(true);
    renderEditorPreviewWebViewIfNeeded();
}

void QMREditorVC::textViewAttachmentDidChangedNotification(const QVariantMap &userInfo)
{
    const auto doc = document();
    if (!doc)
        return;
    const QUrl docURL = userInfo.value(QStringLiteral("docURL")).toUrl();
    const QUrl delURL = userInfo.value(QStringLiteral("delURL")).toUrl();
    // Skips notifications about other documents and those that name no file.
    if (docURL != doc->fileURL() || delURL.isEmpty())
        return;
    reloadImagesAttachmentAndPreviewWithDelURL(delURL);
}

// ---------------------------------------------------------------------------------------------
// Table editor

void QMREditorVC::showTableEditVCAction()
{
    // Works as a toggle: a call while the editor is closed opens it on the table at the selection,
    // or with empty text outside a table, and a call while it is open hides it.
    const auto doc = document();
    if (!doc || !m_textView)
        return;
    EditorExtrasState &x = extras();
    if (!x.editorTableEditVC) {
        x.editorTableEditVC = std::make_unique<QMREditorTableEditViewController>(&prfs(), &notifications());
        x.editorTableEditVC->view()->hide();
    }
    QMREditorTableEditViewController &table = *x.editorTableEditVC;
    QWidget *view = table.view();

    const TextRange sel = EP::selectedRange(*m_textView);
    TextRange anchor = sel;
    QString tableText;
    bool inTable = false;
    if (!m_textView->document()->isEmpty() && m_highlighter) {
        // Looks at the last selected character or, without a selection, at the one before the
        // caret, so a caret right behind a table can still find it. A selection at 10 of length 5
        // looks at 14, a bare caret at 10 looks at 9, and a caret at 0 stays at 0.
        const qsizetype at = qMax<qsizetype>(sel.location + sel.length - 1, 0);
        const auto [location, length] = m_highlighter->tableRangeAt(at);
        if (location >= 0 && length > 0 && m_highlighter->tableAt(at)) {
            inTable = true;
            anchor = {location, length};
            tableText = m_textView->toPlainText().mid(location, length);
        }
    }
    if (view->isHidden() || view->parentWidget() != m_textView) {
        if (inTable)
            EP::setSelectedRange(*m_textView, anchor);
        table.setDocumentURL(doc->previewMarkdownBaseURL());
        table.setIsDarkMode(prfs().isDarkThemes());
        view->setParent(m_textView);
        table.setEditorVC(this);
        // The position function returns early unless the view already belongs to the text view and
        // the range is found, so both are set before it is called.
        x.tableEditVCPosRange = anchor;
        updateTableEditVCPosition();
        view->show();
        view->raise();
        table.showTableEditorWithString(tableText);
        return;
    }
    if (!inTable)
        table.saveTableData();
    view->hide();
}

void QMREditorVC::updateTableEditVCPosition()
{
    if (!m_extras || !m_extras->editorTableEditVC || !m_textView)
        return;
    QWidget *view = m_extras->editorTableEditVC->view();
    if (view->parentWidget() != m_textView)
        return;
    const TextRange anchor = m_extras->tableEditVCPosRange;
    if (!anchor.isFound())
        return;
    const double h0 = m_textContainerInset.height();
    const auto [at, anchorY] = anchorLine(*m_textView, anchor, h0);
    const QRectF frame = Geometry::tableEditorFrame(m_textView->width(), h0, anchorY, m_editorMinLineHeight);
    view->setGeometry(frame.toRect());
    const double visibleHeight = m_textView->viewport()->height();
    // The visible top is 0 because the cursor rectangle is already relative to the viewport.
    if (const auto delta = Geometry::tableEditorScrollDelta(0, visibleHeight, m_textView->cursorRect(at).top())) {
        QScrollBar *bar = m_textView->verticalScrollBar();
        // The scroll bar of a plain text edit counts lines, not pixels, so the distance is divided
        // by the line height and rounded up: 300 points at 20 a line are 15 steps. The lower limit
        // of 1 rules out a division by zero.
        const double line = qMax(1.0, m_editorMinLineHeight > 0 ? m_editorMinLineHeight : double(m_textView->fontMetrics().height()));
        bar->setValue(bar->value() + int(std::ceil(*delta / line)));
    }
}

// ---------------------------------------------------------------------------------------------
// Detail overlay

void QMREditorVC::checkIsShowLinkOrImageDetail()
{
    const auto doc = document();
    if (!doc || !m_textView)
        return;
    const qint64 displayType = prfs().editorImagesDisplayType();
    EditorExtrasState &x = extras();
    // Dropping the records as well as hiding the view makes the next display count as changed, so
    // its content is loaded again. The branch for display type 3 below only hides the view and
    // keeps the records.
    const auto clearAndHide = [&x] {
        if (!x.editorLinkVC)
            return;
        x.editorLinkVC->setLinkData(nullptr);
        x.editorLinkVC->setCodeData(nullptr);
        x.editorLinkVC->view()->hide();
    };
    if (displayType == 3 || m_editorAreaViewState == 1) {
        if (x.editorLinkVC)
            x.editorLinkVC->view()->hide();
        return;
    }
    const TextRange sel = EP::selectedRange(*m_textView);
    if (!sel.isFound()) {
        clearAndHide();
        return;
    }
    // At the start of the text there is no character before the caret, and while an input method
    // is composing the text is not final. In both cases the overlay stays as it is, neither hidden
    // nor moved.
    if (sel.location == 0 || EP::qmr_hasMarkedText(*m_textView))
        return;
    // Asks about the character before the selection, so a caret directly behind an element still
    // finds it: at 10 the lookup goes to 9.
    const auto run = m_highlighter ? m_highlighter->linkAt(sel.location - 1) : std::nullopt;
    if (!run) {
        clearAndHide();
        return;
    }
    TextRange anchor = sel;
    std::shared_ptr<QMRMarkNodeDataLink> link;
    std::shared_ptr<QMRMarkNodeDataCodeBlock> code;
    if (run->link) {
        if (!run->link->isImage) {
            clearAndHide();
            return;
        }
        // Outside a table a picture gets the overlay only with display type 2; inside a table the
        // other types that reach this point show it too. The highlighter cannot be null here,
        // since the run came from it.
        if (displayType != 2 && !m_highlighter->tableAt(sel.location - 1)) {
            clearAndHide();
            return;
        }
        link = run->link;
    } else if (run->codeBlock) {
        if (run->location < 0) {
            clearAndHide();
            return;
        }
        // Code is anchored at its end, not at the caret, so the overlay stays put while the caret
        // moves within it: a run at 100 of length 50 gives the empty range at 150. A picture keeps
        // the selection as its anchor.
        anchor = {run->location + run->length, 0};
        if (run->codeBlock->langName == QLatin1String("math") && !prfs().isEnableMath()) {
            clearAndHide();
            return;
        }
        code = run->codeBlock;
    } else {
        clearAndHide();
        return;
    }

    if (!x.editorLinkVC) {
        const auto &make = EditorExtrasHooks::shared().makeDetailOverlay;
        x.editorLinkVC = make ? make(m_textView) : std::make_unique<PlainDetailOverlay>(m_textView);
    }
    EditorDetailOverlay &overlay = *x.editorLinkVC;
    // While the caret stays in the same element, the overlay is only moved and not loaded again.
    const bool unchanged = (link && sameLink(overlay.linkData(), link)) || (code && sameCode(overlay.codeData(), code));
    if (!unchanged) {
        overlay.setDocumentURL(doc->previewMarkdownBaseURL());
        if (link) {
            // The other record is cleared first, so the overlay holds one kind at a time. The
            // position function relies on this: it would size a picture as code if a code record
            // were left behind.
            overlay.setCodeData(nullptr);
            overlay.setLinkData(link);
        } else {
            overlay.setLinkData(nullptr);
            overlay.setCodeData(code);
            if (code->langName != QLatin1String("math"))
                overlay.view()->resize(Geometry::codeOverlaySize(m_textView->viewport()->width()).toSize());
        }
        overlay.setIsDarkMode(prfs().isDarkThemes());
    }
    overlay.view()->setParent(m_textView);
    x.imageOrCodeVCPosRange = anchor;
    updateImageOrCodeVCPosition();
    overlay.view()->show();
    overlay.view()->raise();
}

void QMREditorVC::updateImageOrCodeVCPosition()
{
    if (!m_extras || !m_extras->editorLinkVC || !m_textView)
        return;
    EditorDetailOverlay &overlay = *m_extras->editorLinkVC;
    QWidget *view = overlay.view();
    if (view->parentWidget() != m_textView)
        return;
    const auto code = overlay.codeData();
    // Done before the frame is worked out, because the frame takes over the view's current size. A
    // visible width of 600 gives 560, and from 740 on it is 700; pictures and math keep the size
    // they have.
    if (code && code->langName != QLatin1String("math"))
        view->resize(Geometry::codeOverlaySize(m_textView->viewport()->width()).toSize());
    const TextRange anchor = m_extras->imageOrCodeVCPosRange;
    if (!anchor.isFound())
        return;
    const double h0 = m_textContainerInset.height();
    const double anchorY = anchorLine(*m_textView, anchor, h0).second;
    const QRectF frame = Geometry::detailOverlayFrame(m_textContainerInset.width(), m_lineFragmentPadding, m_textView->width(),
                                                      QSizeF(view->size()), h0, anchorY, m_editorMinLineHeight);
    view->setGeometry(frame.toRect());
}
