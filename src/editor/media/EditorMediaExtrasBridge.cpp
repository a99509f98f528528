// The editor's media feature behind the hooks of its periphery: the folder-access banner and the
// detail overlay are the media panels, and the image menu, file copy, picture reload and
// write-access request go to the text view's media support.

#include "editor/controller/QMREditorVC.h"
#include "editor/extras/EditorExtrasHooks.h"
#include "editor/media/EditorMediaExtrasBridge.h"
#include "editor/media/EditorInlineImages.h"
#include "editor/media/EditorMediaFiles.h"
#include "editor/media/EditorPointerLinks.h"
#include "editor/media/EditorTextViewMedia.h"
#include "editor/textview/QMREditorTextView.h"

#include <QPushButton>

namespace {

EditorTextViewMedia *mediaOf(QMREditorVC &editor)
{
    QMREditorTextView *textView = editor.textView();
    return textView ? textView->media() : nullptr;
}

} // namespace

MediaAuthorizeBanner::MediaAuthorizeBanner(QWidget *parent)
{
    m_vc.view()->setParent(parent);
    QObject::connect(m_vc.btnAuth(), &QPushButton::clicked, &m_vc, [this] {
        if (m_onAuthorize)
            m_onAuthorize();
    });
    QObject::connect(m_vc.btnClose(), &QPushButton::clicked, &m_vc, [this] {
        if (m_onClose)
            m_onClose();
    });
}

EditorExtrasHooks EditorExtrasHooks::media()
{
    EditorExtrasHooks hooks;
    hooks.requestUserAllowURLCanWrite = [](QMREditorVC &editor, const QUrl &folder, std::function<void(bool)> done) {
        if (EditorTextViewMedia *media = mediaOf(editor))
            media->files().requestUserAllowURLCanWrite(folder, std::move(done));
        else
            done(plainCanWrite(folder));
    };
    hooks.doCopyFilesInLibrary = [](QMREditorVC &editor, const QStringList &paths, qsizetype index, bool isFixDrag) {
        if (QMREditorTextView *textView = editor.textView())
            textView->doCopyFilesInLibrary(paths, index, isFixDrag);
    };
    hooks.imageContextMenu = [](QMREditorVC &editor, qsizetype index) -> QMenu * {
        EditorTextViewMedia *media = mediaOf(editor);
        if (!media)
            return nullptr;
        const auto cell = media->inlineImages().attachmentCellAtIndex(index);
        return cell ? media->pointerLinks().imageContextMenuWithAttachment(cell, index, editor.textView()) : nullptr;
    };
    // The picture views of a removed range go with the text view's pictureViewsShouldBeRemovedInRange
    // signal, which the media support follows; removeImageViewsInRange stays free for observers.
    hooks.reloadImageAttachments = [](QMREditorVC &editor, const QUrl &baseURL, const QUrl &onlyURL) {
        EditorTextViewMedia *media = mediaOf(editor);
        if (!media)
            return;
        if (onlyURL.isEmpty())
            media->inlineImages().reloadAllWithMediaBaseURL(baseURL);
        else
            media->inlineImages().reloadPicturesOfFile(onlyURL);
    };
    hooks.makeAuthorizeBanner = [](QWidget *parent) -> std::unique_ptr<EditorAuthorizeBanner> {
        return std::make_unique<MediaAuthorizeBanner>(parent);
    };
    hooks.makeDetailOverlay = [](QWidget *parent) -> std::unique_ptr<EditorDetailOverlay> {
        return std::make_unique<MediaDetailOverlay>(parent);
    };
    return hooks;
}
