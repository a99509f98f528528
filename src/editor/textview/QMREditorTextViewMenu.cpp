/*
 * Builds the context menu for a click and lets the delegate change or refuse it.
 * contextMenuEvent() turns the click into a character index, contextMenuForIndex() settles which
 * menu is shown, and createProposedContextMenu() puts spelling items above the standard ones. One
 * menu at most survives these steps, and it is deleted when it closes.
 */
#include "editor/textview/QMREditorTextView.h"

#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextViewDelegate.h"
#include "platform/Localization.h"

#include <QContextMenuEvent>
#include <QMenu>

using velto::platform::localizedString;

QMenu *QMREditorTextView::createProposedContextMenu(qsizetype index)
{
    QMenu *standard = createStandardContextMenu();
    const auto spelling = misspellingAt(index);
    if (!spelling)
        return standard;
    auto *menu = new QMenu(this);
    const TextRange word = spelling->word;
    // Copied out now because the ignore and learn actions run later, when the menu is used; the
    // replacement instead keeps the range as it was when the menu was built.
    const QString text = toPlainText().mid(word.location, word.length);
    for (const QString &suggestion : spelling->suggestions) {
        QAction *item = menu->addAction(suggestion);
        item->setObjectName(QStringLiteral("changeSpellingFromMenu:"));
        connect(item, &QAction::triggered, this, [this, word, suggestion] {
            velto::editor::EditingPrimitives::replaceText(*this, suggestion, word);
        });
    }
    if (spelling->suggestions.isEmpty())
        menu->addAction(localizedString("No Guesses Found"))->setEnabled(false);
    menu->addSeparator();
    QAction *ignore = menu->addAction(localizedString("Ignore Spelling"));
    ignore->setObjectName(QStringLiteral("ignoreSpellingFromMenu:"));
    connect(ignore, &QAction::triggered, this, [this, text] { ignoreSpelling(text); });
    QAction *learn = menu->addAction(localizedString("Learn Spelling"));
    learn->setObjectName(QStringLiteral("learnSpellingFromMenu:"));
    connect(learn, &QAction::triggered, this, [this, text] { learnSpelling(text); });
    menu->addSeparator();
    // actions() returns a list of its own, so taking actions out during the loop is fine. Each
    // action gets the new menu as parent, since deleting the standard menu would otherwise delete
    // the actions it owns.
    for (QAction *action : standard->actions()) {
        standard->removeAction(action);
        action->setParent(menu);
        menu->addAction(action);
    }
    delete standard;
    return menu;
}

QMenu *QMREditorTextView::contextMenuForIndex(qsizetype index)
{
    QMenu *proposed = createProposedContextMenu(index);
    if (!m_delegate)
        return proposed;
    QMenu *menu = m_delegate->textViewMenuForEvent(this, proposed, index);
    // Covers null as well as another menu. Whatever the proposed menu still owns goes with it, so
    // a replacement must not rely on its actions.
    if (menu != proposed)
        delete proposed;
    return menu;
}

void QMREditorTextView::contextMenuEvent(QContextMenuEvent *event)
{
    needWholeText();
    const QPoint at = viewport()->mapFrom(this, event->pos());
    const qsizetype index = cursorForPosition(at).position();
    QMenu *menu = contextMenuForIndex(index);
    // Accepted even when no menu is shown, so that the click does not travel on to the parent
    // widget.
    event->accept();
    if (!menu)
        return;
    // popup() returns at once, leaving no later point here at which to delete the menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
