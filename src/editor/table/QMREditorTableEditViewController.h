#pragma once

#include "editor/table/QMREditorBaseEditViewController.h"
#include "editor/table/QMREditorTableEditVCInfo.h"
#include "platform/IcuRegex.h"
#include "platform/ScopedObserver.h"

#include <QCheckBox>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <optional>

class QAbstractButton;
class QMREditorTableCellInput;
class QMREditorTableEditView;
class TableEditorHost;

// The table editor: an overlay over the editor's text view that shows a Markdown table as a
// grid of cell fields with per-column alignment, lets the user edit cells, add and remove rows
// and columns and align columns, and writes the grid back as a GFM table in place of the table
// (or at the caret), as one undo step.
//
// The editor controller makes it once, puts its view (hidden) into the text view's viewport,
// hands itself over with setEditorVC and opens it with showTableEditorWithString. A new table
// the user closed without inserting is set aside (saveTableData, called by the editor when it
// closes the overlay away from a table) and comes back the next time a new table is opened.
//
// Main thread only.
class QMREditorTableEditViewController : public QMREditorBaseEditViewController, public QMREditorTableEditVCInfo
{
    Q_OBJECT

public:
    using TextRange = velto::platform::TextRange;

    // The button tags of the overlay: 1-8 editing commands, 101 insert, 102 close, 103 clear.
    enum Tag {
        TagAddRow = 1,
        TagAddCol = 2,
        TagRemoveRow = 3,
        TagRemoveCol = 4,
        TagAlignLeft = 5,
        TagAlignCenter = 6,
        TagAlignRight = 7,
        TagNextInput = 8,
        TagInsert = 101,
        TagClose = 102,
        TagClear = 103,
    };

    explicit QMREditorTableEditViewController(MyPreferences *prfs = nullptr,
                                              velto::platform::NotificationCenter *center = nullptr,
                                              QObject *parent = nullptr);
    ~QMREditorTableEditViewController() override;

    // ---- the opener ---------------------------------------------------------------------------------
    TableEditorHost *editorVC() const { return m_editorVC; }
    void setEditorVC(TableEditorHost *editor) { m_editorVC = editor; }
    // Opens the grid over the table text, or, for an empty text, over the set-aside table or the
    // default table; the header's first field takes the focus.
    void showTableEditorWithString(const QString &tableString);
    // Sets the current grid's Markdown aside as the next new table.
    void saveTableData();

    // ---- commands -----------------------------------------------------------------------------------
    // The overlay's buttons: runs the command of the tag; other tags do nothing.
    void callJSAction(int tag);
    void insertMarkdown() override;
    void closeVC() override;
    void clearContentData();
    void addNewRow() override;
    void addNewCol() override;
    void removeRow() override;
    void removeCol() override;
    void alignmentLeft() override;
    void alignmentRight() override;
    void alignmentCenter() override;
    void nextTextInput() override;
    void upateTableLayoutOnly() override;

    // ---- state --------------------------------------------------------------------------------------
    const QList<QList<QMREditorTableCellInput *>> &tableDataArr() const { return m_tableDataArr; }
    // Column index → alignment code (0 left, 1 right, 2 centre, 4 none).
    const QMap<int, int> &dicTableAlignmentData() const { return m_dicTableAlignmentData; }
    const QMap<int, double> &dicWidthData() const { return m_dicWidthData; }
    const QMap<int, double> &dicHeightData() const { return m_dicHeightData; }
    QMREditorTableEditView *tableWrapView() const { return m_tableWrapView; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QCheckBox *formatOutputCheckBox() const { return m_tranFormatingOutput; }
    // The overlay's button with the tag, or none.
    QAbstractButton *buttonWithTag(int tag) const;
    bool isInsertNewTable() const { return m_isInsertNewTable; }
    QString cancelTableString() const { return m_cancelTableString; }
    bool prfsIsFormatTableOutput() const { return m_prfsIsFormatTableOutput; }

    // The grid as Markdown (padded when isFormatTableOutput is on).
    QString fetchMarkdownTableString() const;
    // The first field in row order that has the focus, its row and its column (-1 without one).
    QMREditorTableCellInput *fetchCurrentFocusItem() const;
    int fetchCurrentRow() const;
    int fetchCurrentCol() const;
    // Focuses the field and selects the range; a range that was not found puts the caret at the end.
    void focusTextItem(QMREditorTableCellInput *field, TextRange range);

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void viewDidLoad() override;

private:
    void translateUI();
    void setupDataWithMarkdownString(const std::optional<QString> &markdown);
    QMREditorTableCellInput *makeCell(const QString &text);
    void calTheTableWidthHeightData();
    void layoutTheTableControllsIsUpdatePositionOnly(bool positionOnly);
    void updateTableAlignments();
    void alignmentCellWithAlignment(int alignment);
    void rebuildAlignmentsFromHeader();
    void preferencesChanged(const QString &key);

    QPointer<QCheckBox> m_tranFormatingOutput;
    QPointer<QPushButton> m_tranClear;
    QPointer<QPushButton> m_tranOK;
    QPointer<QPushButton> m_tranCancel;
    QList<QAbstractButton *> m_buttons; // every tagged button (children of the view)
    QPointer<QScrollArea> m_scrollView;
    QMREditorTableEditView *m_tableWrapView = nullptr; // owned by the scroll view

    QList<QList<QMREditorTableCellInput *>> m_tableDataArr;
    QMap<int, int> m_dicTableAlignmentData;
    QMap<int, double> m_dicWidthData;
    QMap<int, double> m_dicHeightData;
    bool m_isInsertNewTable = false;
    TableEditorHost *m_editorVC = nullptr;
    QString m_cancelTableString;
    bool m_prfsIsFormatTableOutput = true;
    bool m_layingOut = false;
    velto::platform::ScopedObserver m_preferencesObserver;
};
