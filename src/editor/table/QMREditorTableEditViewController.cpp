/*
 * Edits a Markdown table as a grid of text fields and writes it back into the text view. Markdown
 * is parsed into m_tableDataArr, the fields by row, and m_dicTableAlignmentData, the alignment by
 * column. The commands change these two, run a full layout where fields came or went, and then put
 * the focus back through focusTextItem. The layout adopts new fields, discards those no longer
 * listed and links the rest for Tab. Most commands act on the cell flagged as current and do
 * nothing without one. insertMarkdown turns the grid back into text and replaces the selection
 * with it.
 */
#include "editor/table/QMREditorTableEditViewController.h"

#include "editor/table/MarkdownTableText.h"
#include "editor/table/QMREditorTableCellInput.h"
#include "editor/table/QMREditorTableEditView.h"
#include "editor/table/TableEditorHost.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "editor/textview/UndoStep.h"
#include "foundation/helpers/ViewHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRPopoverStyleView.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

namespace primitives = velto::editor::EditingPrimitives;
namespace tabletext = velto::editor::MarkdownTableText;
using qmr::view::qmr_setTitle;
using velto::platform::localizedString;

namespace {

// The inset of the first grid line and field, added again after the last column and row.
constexpr double kGridPadding = 2;
// With the 12 that contentActureWidth adds and the 32 added while measuring, a text wider than 116
// points reaches this limit and wraps: 116 + 12 + 32 = 160.
constexpr double kMaxColumnWidth = 160;
constexpr double kMinRowHeight = 32;

} // namespace

QMREditorTableEditViewController::QMREditorTableEditViewController(MyPreferences *prfs,
                                                                   velto::platform::NotificationCenter *center,
                                                                   QObject *parent)
    : QMREditorBaseEditViewController(prfs, center, parent)
{
}

QMREditorTableEditViewController::~QMREditorTableEditViewController() = default;

// ---- the view ------------------------------------------------------------------------------------

QWidget *QMREditorTableEditViewController::loadView()
{
    auto *root = new QMRPopoverStyleView;
    root->resize(560, 320);
    // A click on the bubble or one of its buttons would otherwise give the focus to the text view
    // below; the bubble takes it and passes it to the field being edited (see eventFilter).
    root->setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(root);
    // The top margin leaves room for the bubble's arrow.
    layout->setContentsMargins(10, int(QMRPopoverStyleView::kArrowHeight) + 8, 10, 10);

    // Buttons take no focus, so the focused cell stays focused while a button runs its command.
    const auto makeButton = [&](int tag, QAbstractButton *button) {
        // The tag is stored as a property so that buttonWithTag can find the button again.
        button->setProperty("tag", tag);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QAbstractButton::clicked, this, [this, tag] { callJSAction(tag); });
        m_buttons.append(button);
        return button;
    };
    auto *commands = new QHBoxLayout;
    const std::pair<int, const char *> commandButtons[] = {
        {TagAddRow, "Add Row"},        {TagAddCol, "Add Column"},       {TagRemoveRow, "Remove Row"},
        {TagRemoveCol, "Remove Column"}, {TagAlignLeft, "Align Left"}, {TagAlignCenter, "Align Center"},
        {TagAlignRight, "Align Right"}, {TagNextInput, "Next Cell"},
    };
    for (const auto &[tag, title] : commandButtons)
        commands->addWidget(makeButton(tag, new QPushButton(localizedString(title))));
    commands->addStretch();
    layout->addLayout(commands);

    m_scrollView = new QScrollArea;
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    // The layout sizes the grid itself, so a table larger than the area scrolls instead of being
    // squeezed to fit.
    m_scrollView->setWidgetResizable(false);
    layout->addWidget(m_scrollView, 1);

    auto *bottom = new QHBoxLayout;
    m_tranFormatingOutput = new QCheckBox;
    m_tranFormatingOutput->setFocusPolicy(Qt::NoFocus);
    // clicked is emitted for the user's clicks but not for setChecked, so showing a changed
    // preference does not write it back. m_prfsIsFormatTableOutput is left to preferencesChanged.
    connect(m_tranFormatingOutput, &QCheckBox::clicked, this,
            [this](bool checked) { prfs().setIsFormatTableOutput(checked); });
    bottom->addWidget(m_tranFormatingOutput);
    bottom->addStretch();
    m_tranClear = new QPushButton;
    m_tranCancel = new QPushButton;
    m_tranOK = new QPushButton;
    bottom->addWidget(makeButton(TagClear, m_tranClear));
    bottom->addWidget(makeButton(TagClose, m_tranCancel));
    bottom->addWidget(makeButton(TagInsert, m_tranOK));
    layout->addLayout(bottom);
    return root;
}

void QMREditorTableEditViewController::viewDidLoad()
{
    translateUI();
    auto &center = notificationCenter();
    m_preferencesObserver = velto::platform::ScopedObserver(
        center, center.addObserver(kQMRPreferencesDidChangeNotification, &prfs(),
                                   [this](const velto::platform::Notification &notification) {
                                       preferencesChanged(
                                           notification.userInfo.value(kQMRPreferencesChangedPropertyKey).toString());
                                   }));
    // The observer reports later changes, so the starting value is read here.
    m_prfsIsFormatTableOutput = prfs().isFormatTableOutput();
    m_tranFormatingOutput->setChecked(m_prfsIsFormatTableOutput);
    // The grid view has to exist before the data is set up, since the layout returns at once
    // without it.
    m_tableWrapView = new QMREditorTableEditView;
    m_tableWrapView->setGeometry(0, 0, 200, 100);
    // No value at all, unlike an empty string, fills the grid without moving the focus into it.
    setupDataWithMarkdownString(std::nullopt);
    m_scrollView->setWidget(m_tableWrapView);
}

void QMREditorTableEditViewController::translateUI()
{
    qmr_setTitle(m_tranOK, localizedString("OK"));
    qmr_setTitle(m_tranCancel, localizedString("Cancel"));
    qmr_setTitle(m_tranClear, localizedString("Table/ClearContent"));
    qmr_setTitle(m_tranFormatingOutput, localizedString("Table/FormatOutput"));
}

void QMREditorTableEditViewController::preferencesChanged(const QString &key)
{
    // Other preferences have no effect on the grid.
    if (key != MyPreferencesKey::isFormatTableOutput)
        return;
    m_prfsIsFormatTableOutput = prfs().isFormatTableOutput();
    // Keeps the checkbox silent while it follows the preference.
    const QSignalBlocker blocker(m_tranFormatingOutput);
    m_tranFormatingOutput->setChecked(m_prfsIsFormatTableOutput);
}

QAbstractButton *QMREditorTableEditViewController::buttonWithTag(int tag) const
{
    for (QAbstractButton *button : m_buttons) {
        if (button->property("tag").toInt() == tag)
            return button;
    }
    return nullptr;
}

// ---- opening ---------------------------------------------------------------------------------------

void QMREditorTableEditViewController::showTableEditorWithString(const QString &tableString)
{
    // Loads the view first, because viewDidLoad fills the grid itself and would otherwise
    // overwrite the table set below.
    view();
    // Remembered for insertMarkdown, which drops the stored draft only after inserting a new
    // table.
    m_isInsertNewTable = true;
    if (!tableString.isEmpty()) {
        m_isInsertNewTable = false;
        setupDataWithMarkdownString(tableString);
    } else {
        // Without a table to edit, the grid comes back as saveTableData last stored it, or starts
        // from an empty string.
        setupDataWithMarkdownString(m_cancelTableString.isEmpty() ? QString() : m_cancelTableString);
    }
}

void QMREditorTableEditViewController::saveTableData()
{
    // The draft is kept as Markdown rather than as fields, so it survives the grid being filled
    // with another table.
    m_cancelTableString = fetchMarkdownTableString();
}

QMREditorTableCellInput *QMREditorTableEditViewController::makeCell(const QString &text)
{
    // The new field has no parent and no controller. The caller has to put it into m_tableDataArr
    // and run a full layout, which gives it both.
    auto *cell = new QMREditorTableCellInput;
    cell->setStringValue(text);
    return cell;
}

void QMREditorTableEditViewController::setupDataWithMarkdownString(const std::optional<QString> &markdown)
{
    view();
    // This drops just the pointers. The old fields are still children of the grid view until the
    // full layout below finds them unlisted and deletes them.
    m_tableDataArr.clear();
    m_dicTableAlignmentData.clear();
    const tabletext::Table table = tabletext::parse(markdown.value_or(QString()));
    for (const QStringList &row : table.rows) {
        QList<QMREditorTableCellInput *> cells;
        for (const QString &text : row)
            cells.append(makeCell(text));
        m_tableDataArr.append(cells);
    }
    for (int j = 0; j < table.alignments.size(); ++j)
        m_dicTableAlignmentData.insert(j, table.alignments.at(j));
    // The layout gives the new fields their parent, so it runs before the first cell is focused.
    layoutTheTableControllsIsUpdatePositionOnly(false);
    updateTableAlignments();
    // An empty string still focuses the first cell; a missing value does not.
    if (markdown && !m_tableDataArr.isEmpty() && !m_tableDataArr.first().isEmpty())
        focusTextItem(m_tableDataArr.first().first(), {});
}

// ---- measuring and layout --------------------------------------------------------------------------

void QMREditorTableEditViewController::calTheTableWidthHeightData()
{
    // Both maps are rebuilt from nothing, so columns and rows can shrink and removed ones leave no
    // entry.
    m_dicWidthData.clear();
    m_dicHeightData.clear();
    for (int i = 0; i < m_tableDataArr.size(); ++i) {
        const auto &row = m_tableDataArr.at(i);
        for (int j = 0; j < row.size(); ++j) {
            // A text 50 wide gives 50 + 12 + 32 = 94, and an empty cell gives the smallest column,
            // 40 + 12 + 32 = 84.
            double width = row.at(j)->contentActureWidth() + 32;
            double height = kMinRowHeight;
            if (width > kMaxColumnWidth) {
                // The text wraps inside a column of the widest width.
                width = kMaxColumnWidth;
                // Two lines with a total height of 34 need 34 + 14 = 48; one line of 17 would give
                // 31 and is raised to 32.
                height = qMax(row.at(j)->contentActureHeightByMaxWidth() + 14, kMinRowHeight);
            }
            // A column is as wide as its widest cell and a row as high as its highest. A missing
            // entry counts as 0, so the first cell sets it.
            m_dicWidthData[j] = qMax(m_dicWidthData.value(j), width);
            m_dicHeightData[i] = qMax(m_dicHeightData.value(i), height);
        }
    }
    // The grid view draws from the same numbers that place the fields below, which keeps the lines
    // on the field edges.
    m_tableWrapView->updateWidthData(m_dicWidthData, m_dicHeightData, kGridPadding);
}

void QMREditorTableEditViewController::layoutTheTableControllsIsUpdatePositionOnly(bool positionOnly)
{
    // Fields report text changes by asking for a layout, so a request arriving during a pass is
    // dropped rather than nested.
    if (m_layingOut || !m_tableWrapView)
        return;
    m_layingOut = true;
    calTheTableWidthHeightData();
    // All fields in row order; the list decides which children stay and in which order Tab visits
    // them.
    QList<QMREditorTableCellInput *> cells;
    for (const auto &row : m_tableDataArr)
        cells.append(row);
    if (!positionOnly) {
        // Fields of removed rows and columns leave the grid; they are deleted later because one of
        // them may be handling the key that removed it.
        for (auto *child : m_tableWrapView->findChildren<QMREditorTableCellInput *>(Qt::FindDirectChildrenOnly)) {
            if (!cells.contains(child)) {
                // The bubble must not go on passing its focus to a field that is about to be
                // deleted.
                if (view()->focusProxy() == child)
                    view()->setFocusProxy(nullptr);
                // Until its deletion the field may still receive events, which then no longer
                // reach the controller.
                child->setVc(nullptr);
                child->hide();
                child->deleteLater();
            }
        }
    }
    double x = kGridPadding;
    double y = kGridPadding;
    for (int i = 0; i < m_tableDataArr.size(); ++i) {
        const double height = m_dicHeightData.value(i);
        // Starts again for each row, so after the loop x is the right edge of the last row.
        x = kGridPadding;
        for (int j = 0; j < m_tableDataArr.at(i).size(); ++j) {
            const double width = m_dicWidthData.value(j);
            m_tableDataArr.at(i).at(j)->setGeometry(QRectF(x, y, width, height).toRect());
            x += width;
        }
        y += height;
    }
    if (!positionOnly) {
        for (int k = 0; k < cells.size(); ++k) {
            QMREditorTableCellInput *cell = cells.at(k);
            cell->setVc(this);
            // Fields that were already in the grid keep their parent and event filter; new ones
            // get both here.
            if (cell->parentWidget() != m_tableWrapView) {
                cell->setParent(m_tableWrapView);
                cell->installEventFilter(this);
            }
            // A child added to a parent that is already visible stays hidden until it is shown.
            cell->show();
            // The modulo closes the loop: of three cells, 0 leads to 1, 1 to 2 and 2 to 0. A lone
            // cell leads to itself.
            cell->setNextKeyView(cells.at((k + 1) % cells.size()));
            // Both fields must be in the same window for this; the previous one got its parent in
            // the round before.
            if (k > 0)
                QWidget::setTabOrder(cells.at(k - 1), cell);
        }
    }
    // Two columns of 84 place fields at 2 and 86 and leave x at 170, so the grid is 172 wide. Two
    // rows of 32 make it 68 high in the same way.
    m_tableWrapView->resize(QSizeF(x + kGridPadding, y + kGridPadding).toSize());
    m_layingOut = false;
}

bool QMREditorTableEditViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // Focus given to the bubble, by a click for example, now goes to the cell that had it
        // last. The event itself is passed on, not consumed.
        if (auto *cell = qobject_cast<QMREditorTableCellInput *>(watched))
            view()->setFocusProxy(cell);
    }
    return QMREditorBaseEditViewController::eventFilter(watched, event);
}

// Called on typing: sizes may change but the set of fields does not, so adopting, discarding and
// linking are skipped.
void QMREditorTableEditViewController::upateTableLayoutOnly()
{
    layoutTheTableControllsIsUpdatePositionOnly(true);
}

void QMREditorTableEditViewController::updateTableAlignments()
{
    for (const auto &row : m_tableDataArr) {
        // A column without an entry in the map gets AlignNone.
        for (int j = 0; j < row.size(); ++j)
            row.at(j)->setAlignment(m_dicTableAlignmentData.value(j, tabletext::AlignNone));
    }
}

// Keys the alignments anew after a column was inserted or removed, using the codes the header
// cells carry. With codes 0 and 2, a column inserted between them starts at the field's default 4,
// and the map becomes 0, 4, 2. It must run after the rows were changed.
void QMREditorTableEditViewController::rebuildAlignmentsFromHeader()
{
    m_dicTableAlignmentData.clear();
    if (m_tableDataArr.isEmpty())
        return;
    const auto &header = m_tableDataArr.first();
    for (int j = 0; j < header.size(); ++j)
        m_dicTableAlignmentData.insert(j, header.at(j)->alignment());
}

// ---- focus -------------------------------------------------------------------------------------------

QMREditorTableCellInput *QMREditorTableEditViewController::fetchCurrentFocusItem() const
{
    for (const auto &row : m_tableDataArr) {
        for (QMREditorTableCellInput *cell : row) {
            // The flag is used instead of hasFocus because it stays set while another window is
            // active.
            if (cell->isCurrentFocus())
                return cell;
        }
    }
    return nullptr;
}

int QMREditorTableEditViewController::fetchCurrentRow() const
{
    const QMREditorTableCellInput *focused = fetchCurrentFocusItem();
    for (int i = 0; focused && i < m_tableDataArr.size(); ++i) {
        if (m_tableDataArr.at(i).contains(focused))
            return i;
    }
    // No cell is being edited.
    return -1;
}

int QMREditorTableEditViewController::fetchCurrentCol() const
{
    const QMREditorTableCellInput *focused = fetchCurrentFocusItem();
    for (const auto &row : m_tableDataArr) {
        const int column = int(row.indexOf(focused));
        if (focused && column >= 0)
            return column;
    }
    return -1;
}

void QMREditorTableEditViewController::focusTextItem(QMREditorTableCellInput *field, TextRange range)
{
    // Callers pass on what a lookup gave them, which is null for a missing cell.
    if (!field)
        return;
    // The field is the one being edited from now on, also while the window is not active and
    // no focus event arrives.
    for (const auto &row : m_tableDataArr) {
        for (QMREditorTableCellInput *cell : row)
            cell->setIsCurrentFocus(cell == field);
    }
    field->setFocus(Qt::OtherFocusReason);
    const qsizetype length = field->stringValue().size();
    QTextCursor cursor = field->textCursor();
    // Without a range to restore, the cursor goes to the end of the text.
    if (!range.isFound()) {
        cursor.setPosition(int(length));
    } else {
        // Both ends are held within the text: location 1 and length 5 in a text of 3 characters
        // select from 1 to 3.
        cursor.setPosition(int(qBound<qsizetype>(0, range.location, length)));
        cursor.setPosition(int(qBound<qsizetype>(0, range.end(), length)), QTextCursor::KeepAnchor);
    }
    field->setTextCursor(cursor);
}

namespace {

velto::platform::TextRange selectionOf(const QMREditorTableCellInput &field)
{
    // The direction of the selection is not kept; once restored, the cursor is at its end.
    const QTextCursor cursor = field.textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

} // namespace

// ---- commands ------------------------------------------------------------------------------------

void QMREditorTableEditViewController::callJSAction(int tag)
{
    switch (tag) {
    case TagAddRow:
        addNewRow();
        break;
    case TagAddCol:
        addNewCol();
        break;
    case TagRemoveRow:
        removeRow();
        break;
    case TagRemoveCol:
        removeCol();
        break;
    case TagAlignLeft:
        alignmentLeft();
        break;
    case TagAlignCenter:
        alignmentCenter();
        break;
    case TagAlignRight:
        alignmentRight();
        break;
    case TagNextInput:
        nextTextInput();
        break;
    case TagInsert:
        insertMarkdown();
        break;
    case TagClose:
        closeVC();
        break;
    case TagClear:
        clearContentData();
        break;
    default:
        break;
    }
}

void QMREditorTableEditViewController::clearContentData()
{
    // An empty string rather than no value, so the first cell of the new grid takes the focus.
    setupDataWithMarkdownString(QString());
}

void QMREditorTableEditViewController::addNewRow()
{
    QMREditorTableCellInput *focused = fetchCurrentFocusItem();
    if (!focused)
        return;
    // Taken before the change, so that the same cell gets its selection back afterwards.
    const TextRange selection = selectionOf(*focused);
    QList<QMREditorTableCellInput *> row;
    // One cell for each column in the alignment map, in column order, so the row matches the
    // columns and their alignment.
    for (auto it = m_dicTableAlignmentData.cbegin(); it != m_dicTableAlignmentData.cend(); ++it) {
        auto *cell = makeCell(QString());
        cell->setAlignment(it.value());
        row.append(cell);
    }
    // The row goes directly below the focused one.
    m_tableDataArr.insert(fetchCurrentRow() + 1, row);
    layoutTheTableControllsIsUpdatePositionOnly(false);
    focusTextItem(focused, selection);
}

void QMREditorTableEditViewController::addNewCol()
{
    QMREditorTableCellInput *focused = fetchCurrentFocusItem();
    if (!focused)
        return;
    const TextRange selection = selectionOf(*focused);
    const int column = fetchCurrentCol() + 1;
    // The cell goes to the right of the focused column. A row too short for that index gets it at
    // its end, as inserting beyond the end is not allowed.
    for (auto &row : m_tableDataArr)
        row.insert(qMin<qsizetype>(column, row.size()), makeCell(QString()));
    rebuildAlignmentsFromHeader();
    layoutTheTableControllsIsUpdatePositionOnly(false);
    focusTextItem(focused, selection);
}

void QMREditorTableEditViewController::removeRow()
{
    // The last remaining row cannot be removed.
    if (!fetchCurrentFocusItem() || m_tableDataArr.size() < 2)
        return;
    // Both indices are read before the removal, since the focused cell can no longer be found in
    // the grid afterwards. The alignment map needs no change because the columns keep their
    // indices.
    const int row = fetchCurrentRow();
    const int column = qMax(fetchCurrentCol(), 0);
    m_tableDataArr.removeAt(row);
    layoutTheTableControllsIsUpdatePositionOnly(false);
    // The row that moved up takes the focus, or the new last one: after removing row 2 of 0 to 2,
    // two rows are left and min(2, 1) = 1.
    const auto &target = m_tableDataArr.at(qMin<qsizetype>(row, m_tableDataArr.size() - 1));
    // Falls back to the first cell if the row has none in this column.
    focusTextItem(target.value(column, target.value(0)), {});
}

void QMREditorTableEditViewController::removeCol()
{
    // The header decides: its last column cannot be removed.
    if (!fetchCurrentFocusItem() || m_tableDataArr.isEmpty() || m_tableDataArr.first().size() < 2)
        return;
    const int row = fetchCurrentRow();
    const int column = fetchCurrentCol();
    for (auto &cells : m_tableDataArr) {
        // A row too short to reach this column stays as it is.
        if (column < cells.size())
            cells.removeAt(column);
    }
    rebuildAlignmentsFromHeader();
    layoutTheTableControllsIsUpdatePositionOnly(false);
    if (row >= 0 && row < m_tableDataArr.size()) {
        const auto &cells = m_tableDataArr.at(row);
        // The cell that moved into the place takes the focus, or the last one of the row. For an
        // empty row the index is -1 and value gives null, which focusTextItem ignores.
        focusTextItem(cells.value(qMin<qsizetype>(column, cells.size() - 1)), {});
    }
}

void QMREditorTableEditViewController::alignmentCellWithAlignment(int alignment)
{
    QMREditorTableCellInput *focused = fetchCurrentFocusItem();
    if (!focused)
        return;
    const TextRange selection = selectionOf(*focused);
    // The alignment belongs to the column: it is stored once, and updateTableAlignments hands it
    // to the cells of that column in all rows.
    m_dicTableAlignmentData[fetchCurrentCol()] = alignment;
    focused->clearFocus();
    // clearFocus sends no focus event if the field does not really hold the focus, as in an
    // inactive window, so the flag is cleared by hand.
    focused->setIsCurrentFocus(false);
    updateTableAlignments();
    focusTextItem(focused, selection);
}

void QMREditorTableEditViewController::alignmentLeft()
{
    alignmentCellWithAlignment(tabletext::AlignLeft);
}

void QMREditorTableEditViewController::alignmentRight()
{
    alignmentCellWithAlignment(tabletext::AlignRight);
}

void QMREditorTableEditViewController::alignmentCenter()
{
    alignmentCellWithAlignment(tabletext::AlignCenter);
}

void QMREditorTableEditViewController::nextTextInput()
{
    // The last cell leads back to the first.
    if (QMREditorTableCellInput *focused = fetchCurrentFocusItem())
        focusTextItem(focused->nextKeyView(), {});
}

void QMREditorTableEditViewController::closeVC()
{
    // The host is asked to act; unlike insertMarkdown, nothing here hides the view.
    if (m_editorVC)
        m_editorVC->showTableEditVCAction();
}

// ---- output ------------------------------------------------------------------------------------------

QString QMREditorTableEditViewController::fetchMarkdownTableString() const
{
    QList<QStringList> rows;
    for (const auto &cells : m_tableDataArr) {
        QStringList texts;
        for (const QMREditorTableCellInput *cell : cells)
            texts.append(cell->stringValue());
        rows.append(texts);
    }
    // values() lists the alignments in column order, matching the order of the texts in a row.
    return tabletext::markdownString(rows, m_dicTableAlignmentData.values(), m_prfsIsFormatTableOutput);
}

void QMREditorTableEditViewController::insertMarkdown()
{
    QMREditorTextView *textView = m_editorVC ? m_editorVC->editorTextView() : nullptr;
    if (!textView)
        return;
    const QString markdown = fetchMarkdownTableString();
    const TextRange selection = primitives::selectedRange(*textView);
    // At a bare cursor the table gets a line break before it and two after it; a selection, such
    // as the source of the edited table, is replaced by the table alone.
    const QString text = selection.length == 0 ? u'\n' + markdown + QLatin1String("\n\n") : markdown;
    {
        velto::editor::UndoStep step(*textView);
        // A view that refuses the change (read-only) keeps the grid open, so nothing is lost.
        if (!step.accepted() || !primitives::changeText(*textView, selection, text))
            return;
        // The cursor goes behind the inserted text: a table of 30 characters put in at position 10
        // makes 33 with its line breaks, so it ends up at 43.
        primitives::setSelectedRange(*textView, {selection.location + text.size(), 0});
    }
    m_editorVC->highlightCurrentLine();
    // The text view takes the focus before the bubble disappears with the cell that held it.
    textView->setFocus(Qt::OtherFocusReason);
    view()->hide();
    notificationCenter().post(kQMRNeedToFocusTextViewNotification, m_editorVC->notificationObject());
    // Reached only after a successful change. When an existing table was edited, the draft of a
    // new one stays for the next opening.
    if (m_isInsertNewTable)
        m_cancelTableString.clear();
}
