#pragma once

#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include <memory>

namespace velto::editor {

// One editor's hold on the text of a document. The first editor of a document edits the
// document's own QTextDocument; a second one (the quick note open in a window as well) gets a
// mirror: a QTextDocument lays out at one width only, and two views of different widths would
// fight over that layout. The mirror is kept in step both ways: its edits are funnelled into the
// document's own text (which the document counts, saves and undoes), and every change of the
// document's text, whoever made it, is copied into the mirror.
//
// Threading: main thread only.
class EditorDocumentMirror : public QObject
{
    Q_OBJECT

public:
    explicit EditorDocumentMirror(QTextDocument *source, QObject *parent = nullptr);
    ~EditorDocumentMirror() override;

    // The text this editor shows: the document's own, or the mirror of it.
    QTextDocument *textDocument() const;
    bool isMirror() const { return m_mirror != nullptr; }
    QTextDocument *source() const { return m_source; }
    // How many editors hold this text now.
    static int holderCount(const QTextDocument *source);

private:
    void copyChange(QTextDocument *from, QTextDocument *to, int position, int removed, int added);

    QPointer<QTextDocument> m_source;
    std::unique_ptr<QTextDocument> m_mirror;
    // Set while one side's change is copied into the other, so the copy is not copied back.
    bool m_copying = false;
};

} // namespace velto::editor
