/*
 * Searches the text of an editor it only refers to, so that editor must outlive the bar. Return in
 * the field and both buttons lead to one search, which moves the editor's own cursor: each match
 * becomes the selection, and the next search starts from there. Showing and hiding are both
 * announced, so an owner can follow the bar's visibility.
 */
#include "editor/textview/EditorFindBar.h"

#include "platform/Localization.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

using velto::platform::localizedString;

EditorFindBar::EditorFindBar(QPlainTextEdit &edit, QWidget *parent)
    : QWidget(parent)
    , m_edit(edit)
{
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(localizedString("Find"));
    m_field->setClearButtonEnabled(true);
    auto *previous = new QPushButton(localizedString("Previous"), this);
    auto *next = new QPushButton(localizedString("Next"), this);
    m_case = new QCheckBox(localizedString("Match Case"), this);
    auto *done = new QPushButton(localizedString("Done"), this);
    layout->addWidget(m_field, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(m_case);
    layout->addWidget(done);
    connect(m_field, &QLineEdit::returnPressed, this, &EditorFindBar::findNext);
    connect(next, &QPushButton::clicked, this, &EditorFindBar::findNext);
    connect(previous, &QPushButton::clicked, this, &EditorFindBar::findPrevious);
    connect(done, &QPushButton::clicked, this, &QWidget::close);
}

void EditorFindBar::activate()
{
    show();
    raise();
    m_field->setFocus();
    m_field->selectAll();
}

bool EditorFindBar::findNext()
{
    return find(false);
}

bool EditorFindBar::findPrevious()
{
    return find(true);
}

bool EditorFindBar::find(bool backward)
{
    const QString needle = m_field->text();
    if (needle.isEmpty())
        return false;
    QTextDocument::FindFlags flags;
    if (backward)
        flags |= QTextDocument::FindBackward;
    if (m_case->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    // A hit selects the match and ends here; a miss leaves the cursor where it was, so the wrapped
    // search below can still save it.
    if (m_edit.find(needle, flags))
        return true;
    // Wrap around: search again from the other end of the text.
    QTextCursor from = m_edit.textCursor();
    // Copied before the move, so that a failed search gives back the old caret and selection. With
    // a single match already selected, the wrapped search finds that match again and answers true.
    const QTextCursor kept = from;
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    m_edit.setTextCursor(from);
    if (m_edit.find(needle, flags))
        return true;
    m_edit.setTextCursor(kept);
    return false;
}

void EditorFindBar::keyPressEvent(QKeyEvent *event)
{
    // Escape typed in the field arrives here because a line edit leaves that key to its parent.
    if (event->key() == Qt::Key_Escape) {
        close();
        m_edit.setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorFindBar::showEvent(QShowEvent *event)
{
    // Show and hide events also come when a parent window is shown or hidden, so the signal is not
    // tied to activate() and close().
    QWidget::showEvent(event);
    Q_EMIT visibilityChanged();
}

void EditorFindBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT visibilityChanged();
}
