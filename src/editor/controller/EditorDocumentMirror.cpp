#include "editor/controller/EditorDocumentMirror.h"

#include <QHash>
#include <QPlainTextDocumentLayout>
#include <QTextCursor>

namespace velto::editor {

namespace {

QHash<const QTextDocument *, int> &holders()
{
    static QHash<const QTextDocument *, int> counts;
    return counts;
}

// The text of [position, end) of `text`, block separators as U+2029 (which insertText turns back
// into blocks).
QString textBetween(QTextDocument *text, int position, int end)
{
    if (end <= position)
        return QString();
    QTextCursor cursor(text);
    cursor.setPosition(position);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

} // namespace

EditorDocumentMirror::EditorDocumentMirror(QTextDocument *source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
    if (!source)
        return;
    if (holders().value(source) > 0) {
        m_mirror = std::make_unique<QTextDocument>();
        m_mirror->setDocumentLayout(new QPlainTextDocumentLayout(m_mirror.get()));
        m_mirror->setDefaultFont(source->defaultFont());
        m_mirror->setPlainText(source->toPlainText());
        m_mirror->setModified(false);
        m_mirror->clearUndoRedoStacks();
        connect(source, &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
            if (m_source)
                copyChange(m_source, m_mirror.get(), position, removed, added);
        });
        connect(m_mirror.get(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
            if (m_source)
                copyChange(m_mirror.get(), m_source, position, removed, added);
        });
    }
    ++holders()[source];
}

EditorDocumentMirror::~EditorDocumentMirror()
{
    // The mirror goes first, so nothing is copied while this object comes apart.
    if (m_mirror)
        m_mirror->disconnect(this);
    m_mirror.reset();
    const QTextDocument *key = m_source.data();
    if (!key)
        return;
    auto it = holders().find(key);
    if (it != holders().end() && --it.value() <= 0)
        holders().erase(it);
}

QTextDocument *EditorDocumentMirror::textDocument() const
{
    return m_mirror ? m_mirror.get() : m_source.data();
}

int EditorDocumentMirror::holderCount(const QTextDocument *source)
{
    return holders().value(source);
}

void EditorDocumentMirror::copyChange(QTextDocument *from, QTextDocument *to, int position, int removed, int added)
{
    if (m_copying || (removed == 0 && added == 0))
        return;
    // Both texts were equal before this change; a whole-text change reports the closing
    // separator too, which is no character of the text.
    const int removedEnd = qMin(position + removed, to->characterCount() - 1);
    const int addedEnd = qMin(position + added, from->characterCount() - 1);
    if (position > removedEnd || position > addedEnd)
        return;
    // Laying a text out again reports all of it as added, with no change of its length; only a
    // change that accounts for the difference between the two texts is an edit.
    if (from->characterCount() - to->characterCount() != (addedEnd - position) - (removedEnd - position))
        return;
    const QString inserted = textBetween(from, position, addedEnd);
    // Format changes (the highlighter's) report their range as removed and added again.
    if (removedEnd - position == addedEnd - position && inserted == textBetween(to, position, removedEnd))
        return;
    m_copying = true;
    QTextCursor cursor(to);
    cursor.setPosition(position);
    cursor.setPosition(removedEnd, QTextCursor::KeepAnchor);
    cursor.insertText(inserted);
    m_copying = false;
}

} // namespace velto::editor
