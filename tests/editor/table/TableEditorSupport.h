#pragma once

#include "editor/table/QMREditorTableEditViewController.h"
#include "editor/table/TableEditorHost.h"
#include "editor/textview/EditorTextViewSupport.h"

#include <memory>

namespace velto::test {

// The part of the editor controller the table editor talks to: the text view of a
// TextViewFixture, counting what it is asked; closing saves the grid as the set-aside table and
// hides the overlay, as the editor does away from a table.
class FakeTableEditorHost : public TableEditorHost
{
public:
    QMREditorTextView *editorTextView() override { return textView; }
    void highlightCurrentLine() override { ++highlightCount; }
    void showTableEditVCAction() override;
    const void *notificationObject() const override { return this; }

    QMREditorTextView *textView = nullptr;
    QMREditorTableEditViewController *tableEditor = nullptr;
    int highlightCount = 0;
    int closeCount = 0;
};

// A table editor over a text view (its view a child of the text view's viewport), over settings
// in a fresh temporary store, shown offscreen in an active window.
struct TableEditorFixture : TextViewFixture {
    TableEditorFixture();
    ~TableEditorFixture();

    // Opens the editor over the table text and waits until its window is active.
    void open(const QString &tableString);
    QMREditorTableCellInput *cell(int row, int column) const;
    // The texts of the grid, row by row.
    QList<QStringList> cellTexts() const;

    FakeTableEditorHost host;
    std::unique_ptr<QMREditorTableEditViewController> controller;
};

} // namespace velto::test
