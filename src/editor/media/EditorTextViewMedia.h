#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class EditorInlineImages;
class EditorMediaFiles;
class EditorPasteboard;
class EditorPointerLinks;
class EditorHighlighter;
class QMREditorTextView;
class QMRZNDocument;

// The media support of one editor text view: saving pictures and files beside the document, the
// Markdown-aware paste and drop, the pictures shown inside the text and the pointer over links
// and pictures. The editor installs it once per text view; it lives as the view's child.
//
// It watches the view's viewport for drags, drops, pointer moves, clicks and leaving, and takes
// only what it handles (text moved within the view stays the view's own). Main thread only.
class EditorTextViewMedia : public QObject
{
    Q_OBJECT

public:
    // Makes the support for the view and document, registers it with the view and, when given,
    // makes the highlighter show its pictures through it.
    static EditorTextViewMedia *install(QMREditorTextView &textView, const std::shared_ptr<QMRZNDocument> &document,
                                        EditorHighlighter *highlighter = nullptr);

    EditorTextViewMedia(QMREditorTextView &textView, const std::shared_ptr<QMRZNDocument> &document);
    ~EditorTextViewMedia() override;

    QMREditorTextView &textView() const { return *m_textView; }
    EditorMediaFiles &files() const { return *m_files; }
    EditorPasteboard &pasteboard() const { return *m_pasteboard; }
    EditorInlineImages &inlineImages() const { return *m_images; }
    EditorPointerLinks &pointerLinks() const { return *m_pointer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QMREditorTextView> m_textView;
    EditorMediaFiles *m_files = nullptr;
    EditorPasteboard *m_pasteboard = nullptr;
    EditorInlineImages *m_images = nullptr;
    EditorPointerLinks *m_pointer = nullptr;
};
