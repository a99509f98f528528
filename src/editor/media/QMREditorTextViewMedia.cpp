// The text view's media entry points; the rules live in the media support (EditorTextViewMedia).

#include "editor/media/EditorMediaFiles.h"
#include "editor/media/EditorPasteboard.h"
#include "editor/media/EditorTextViewMedia.h"
#include "editor/textview/QMREditorTextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

EditorTextViewMedia *QMREditorTextView::media() const
{
    return m_media;
}

void QMREditorTextView::setMedia(EditorTextViewMedia *media)
{
    // Until this is set, the methods below fall back to the plain editor or do nothing.
    m_media = media;
}

bool QMREditorTextView::mediaInsertFromMimeData(const QMimeData *source)
{
    // False tells the caller that nothing was inserted here.
    if (!m_media || !source)
        return false;
    // Plain text alone is the view's own insertion (typing attributes, undo as typing).
    bool plainOnly = !source->formats().isEmpty();
    // The prefix also matches forms with parameters, such as text/plain;charset=utf-8. One other
    // format is enough to send the data to the pasteboard, and so is data with no formats, as the
    // flag then starts false.
    for (const QString &format : source->formats())
        plainOnly = plainOnly && format.startsWith(QLatin1String("text/plain"));
    if (plainOnly)
        return false;
    return m_media->pasteboard().paste(source);
}

bool QMREditorTextView::canInsertFromMimeData(const QMimeData *source) const
{
    if (m_media)
        return EditorPasteboard::canPaste(source);
    return QPlainTextEdit::canInsertFromMimeData(source);
}

QMimeData *QMREditorTextView::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    if (m_media) {
        // With media support the copy carries text only, as the pasteboard builds it. The caller
        // owns the returned object.
        data->setText(m_media->pasteboard().copyText());
        return data;
    }
    delete data;
    return QPlainTextEdit::createMimeDataFromSelection();
}

bool QMREditorTextView::doCopyFilesInLibrary(const QStringList &paths, qsizetype characterIndex, bool isFixDrag)
{
    // Without media support this is false and no file is copied.
    return m_media && m_media->files().doCopyFilesInLibrary(paths, characterIndex, isFixDrag);
}

void QMREditorTextView::pasteToPNG()
{
    // The clipboard is read at the moment of the call.
    if (m_media)
        m_media->pasteboard().pasteToPNG(QGuiApplication::clipboard()->mimeData());
}

void QMREditorTextView::pasteToPainText()
{
    if (m_media)
        m_media->pasteboard().pasteToPainText(QGuiApplication::clipboard()->mimeData());
}
