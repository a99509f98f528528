#pragma once

#include <QLatin1String>

class QMREditorTextView;

// Posted by the table editor after it wrote a table into the text, with the editor controller
// (TableEditorHost::notificationObject) as sender: the editor then focuses its text view.
inline constexpr QLatin1String kQMRNeedToFocusTextViewNotification("kQMRNeedToFocusTextViewNotification");

// What the table editor needs of the editor it works for. The editor controller implements it
// and hands itself to QMREditorTableEditViewController::setEditorVC; it must clear it (or outlive
// the table editor).
class TableEditorHost
{
public:
    virtual ~TableEditorHost() = default;

    // The text view the table is written into; none while the editor has no text view.
    virtual QMREditorTextView *editorTextView() = 0;
    // Redraws the current-line band after the caret moved.
    virtual void highlightCurrentLine() = 0;
    // Shows or hides the table editor (the editor's table command); the table editor asks it to
    // close itself through this.
    virtual void showTableEditVCAction() = 0;
    // The sender of kQMRNeedToFocusTextViewNotification: the editor controller itself.
    virtual const void *notificationObject() const = 0;
};
