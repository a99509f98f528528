#pragma once

#include "library/QMRLibraryListDataItem.h"
#include "library_window/tree/QMRTreeDragDrop.h"

#include <QList>
#include <QMimeData>

#include <optional>

// Reordering the document list by hand, as a pure function over its rows, and the data a drag
// from the list carries.
namespace QMRListDrop {

using Row = QMRLibraryListDataItem::Ptr;

// The drag format of the list's documents, the one the sidebar reads when documents are dropped
// on a category, a tag or the Trash (QMRTreeDragDrop encodes and decodes it).
inline const QString kPasteboardType = kQMR_LIB_DOC_PASTEBOARD_TYPE;

// One dragged document: its id and state (1 normal, 0 in the Trash).
using DraggedDocument = QMRTreeDragDrop::DraggedDocument;

// The data of a drag of these documents: the sidebar's document payload ([{"uuid", "state"}, ...])
// under the list's type and an empty plain text.
QMimeData *mimeDataForDocuments(const QList<DraggedDocument> &documents);
// The dragged documents of drag data; nothing when it lacks the list's type or its payload is not
// exactly a list of maps holding the two integers.
std::optional<QList<DraggedDocument>> documentsFromMimeData(const QMimeData *data);

// The outcome of dropping the rows at `draggedIndexes` above row `dropRow`.
struct Result
{
    QList<Row> rows;          // the list after the move
    qint64 targetCatUUID = 0; // the category the documents land in
    struct CategoryChange
    {
        qint64 uuid = 0;
        QList<qint64> catIIDs; // the document's categories after the move
    };
    QList<CategoryChange> categoryChanges; // one per dragged document row, in drag order
    QList<std::pair<qint64, qint64>> sortNumbers; // (document, sort) for every document row
};

// Moves the dragged rows (in index order) to consecutive places starting above `dropRow`; each
// leaves the group it was dragged from (the header above its own index) for the group the drop
// lands in (the header above the drop row, or the listed category `fetchUUID` at the top); every
// document row then gets the sort number n + 1000 - index, n the number of rows.
Result applyDrop(const QList<Row> &rows, const QList<int> &draggedIndexes, int dropRow, qint64 fetchUUID);

// The category of the group row `index` stands in: the nearest header above it, `fetchUUID`
// when there is none or its id is -1 or 0.
qint64 groupAbove(const QList<Row> &rows, int index, qint64 fetchUUID);

} // namespace QMRListDrop
