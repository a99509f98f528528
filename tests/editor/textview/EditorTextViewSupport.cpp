/*
 * Converts between a string with a caret or selection written into it and the state of a plain
 * text edit, so a test can set up and compare text and selection as one value. It also supplies
 * the Tab, Return and Backspace rules, which try the view's own list, quote and indentation edits
 * and report whether the plain key action is still wanted. The fixture builds the settings first,
 * then a shown view over them with those rules as its delegate.
 */
#include "editor/textview/EditorTextViewSupport.h"

#include "editor/textview/EditingPrimitives.h"

namespace primitives = velto::editor::EditingPrimitives;

namespace velto::test {

void setMarkedText(QPlainTextEdit &edit, const QString &marked)
{
    QString text = marked;
    qsizetype start = text.indexOf(u'«');
    qsizetype end = -1;
    if (start >= 0) {
        // The opening mark is removed before the closing one is looked up, so both offsets count
        // in the unmarked text: "a«bc»d" gives start 1 and end 3, hence the range {1, 2}.
        text.remove(start, 1);
        end = text.indexOf(u'»');
        text.remove(end, 1);
    } else {
        start = text.indexOf(u'|');
        if (start >= 0)
            text.remove(start, 1);
        else
            start = text.size();
        end = start;
    }
    edit.setPlainText(text);
    primitives::setSelectedRange(edit, {start, end - start});
}

QString markedText(const QPlainTextEdit &edit)
{
    QString text = primitives::text(edit);
    const auto selection = primitives::selectedRange(edit);
    if (selection.length == 0)
        return text.insert(selection.location, u'|');
    // The closing mark goes in first, because inserting at the start would shift the end by one.
    text.insert(selection.end(), u'»');
    return text.insert(selection.location, u'«');
}

bool EditorKeyRules::textViewShouldInsertTab(QMREditorTextView *textView)
{
    const auto selection = primitives::selectedRange(*textView);
    if (selection.length == 0 && textView->currentLineListItemTypeWithRange(selection) == 0)
        primitives::insertSpacesForTab(*textView);
    else
        textView->indent();
    return false;
}

bool EditorKeyRules::textViewShouldInsertNewline(QMREditorTextView *textView)
{
    // The first continuation that acts stops the chain, so one Return never gets two of them.
    return !(textView->completeNextListItem(true) || textView->completeNextBlockquoteLine()
             || textView->completeNextIndentedLine());
}

bool EditorKeyRules::textViewShouldDeleteBackward(QMREditorTextView *textView)
{
    const auto selection = primitives::selectedRange(*textView);
    if (selection.length == 0 && primitives::unindentForSpacesBefore(*textView, selection.location)) {
        textView->checkIsDeleteCharactsInOrderListAndIsDoDelelte(false);
        return false;
    }
    return !textView->checkIsDeleteCharactsInOrderListAndIsDoDelelte(true);
}

TextViewFixture::TextViewFixture()
{
    preferences = std::make_unique<MyPreferences>(*store, QStringLiteral("1.0"), center);
    view = std::make_unique<QMREditorTextView>(*preferences);
    view->setDelegate(&keyRules);
    view->resize(640, 480);
    view->show();
}

TextViewFixture::~TextViewFixture() = default;

} // namespace velto::test
