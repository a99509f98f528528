/*
 * Packs dragged documents into drag data and back, and works out what a drop inside the list
 * changes. The drop calculation modifies none of the rows it is given: it returns the new order,
 * category lists and sort numbers for the caller to apply. Categories come from the group headers
 * as they stood before the move.
 */
#include "library_window/list/QMRListDrop.h"

#include <QSet>

namespace QMRListDrop {

QMimeData *mimeDataForDocuments(const QList<DraggedDocument> &documents)
{
    auto *data = new QMimeData;
    data->setData(kPasteboardType, QMRTreeDragDrop::encodeDocuments(documents));
    data->setText(QString());
    return data;
}

std::optional<QList<DraggedDocument>> documentsFromMimeData(const QMimeData *data)
{
    if (!data || !data->hasFormat(kPasteboardType))
        return std::nullopt;
    return QMRTreeDragDrop::decodeDocuments(data->data(kPasteboardType));
}

qint64 groupAbove(const QList<Row> &rows, int index, qint64 fetchUUID)
{
    // Starts one above the index, so a header is not its own group; an index past the end is cut
    // to the row count.
    for (int i = qMin(index, int(rows.size())) - 1; i >= 0; --i) {
        const Row &row = rows.at(i);
        if (row && row->isGroup)
            return row->groupCatUUID == -1 || row->groupCatUUID == 0 ? fetchUUID : row->groupCatUUID;
    }
    return fetchUUID;
}

Result applyDrop(const QList<Row> &rows, const QList<int> &draggedIndexes, int dropRow, qint64 fetchUUID)
{
    Result result;
    dropRow = qBound(0, dropRow, int(rows.size()));
    QList<int> indexes;
    for (int index : draggedIndexes)
        if (index >= 0 && index < rows.size() && rows.at(index) && !rows.at(index)->isGroup && !indexes.contains(index))
            indexes.append(index);
    // Ascending order keeps the dragged rows in list order and lets the removal below run from the
    // back, where the smaller indexes stay valid.
    std::sort(indexes.begin(), indexes.end());

    // The move: out of their places, in at the drop row less the rows taken from above it.
    QList<Row> moved;
    int offset = 0;
    for (int index : indexes) {
        moved.append(rows.at(index));
        if (index < dropRow)
            --offset;
    }
    result.rows = rows;
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        result.rows.removeAt(*it);
    // With rows A B C D E, dragging 0 and 1 to drop row 3 gives offset -2 and place 1: C A B D E.
    const int insertAt = qMax(0, dropRow + offset);
    for (int i = 0; i < moved.size(); ++i)
        result.rows.insert(insertAt + i, moved.at(i));

    // The categories: from the group each row was dragged out of to the group of the drop.
    result.targetCatUUID = dropRow == 0 ? fetchUUID : groupAbove(rows, dropRow, fetchUUID);
    for (int index : indexes) {
        const Row &row = rows.at(index);
        if (!row->art)
            continue;
        const qint64 source = groupAbove(rows, index, fetchUUID);
        QList<qint64> cats = row->catsIIDS;
        // A move within one group keeps its category; a move between groups drops only the source
        // and leaves the document's other categories.
        if (source != result.targetCatUUID)
            cats.removeAll(source);
        if (!cats.contains(result.targetCatUUID))
            cats.append(result.targetCatUUID);
        result.categoryChanges.append({row->art->uuid, cats});
    }

    // The order: higher numbers first.
    const qint64 n = result.rows.size();
    for (qint64 i = 0; i < n; ++i) {
        const Row &row = result.rows.at(i);
        // Headers get no number but use up a place: header, X, Y gives X 1002 and Y 1001.
        if (row && !row->isGroup && row->art)
            result.sortNumbers.append({row->art->uuid, n + 1000 - i});
    }
    return result;
}

} // namespace QMRListDrop
