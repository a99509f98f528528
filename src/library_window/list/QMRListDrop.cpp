#include "library_window/list/QMRListDrop.h"

#include "platform/SecureArchive.h"

#include <QSet>

using velto::platform::SecureArchive;

namespace QMRListDrop {

QMimeData *mimeDataForDocuments(const QList<DraggedDocument> &documents)
{
    QVariantList list;
    for (const DraggedDocument &document : documents)
        list.append(QVariantMap{{QStringLiteral("uuid"), document.uuid}, {QStringLiteral("state"), document.state}});
    const auto archive = SecureArchive::encode(list);
    if (!archive)
        return nullptr;
    auto *data = new QMimeData;
    data->setData(kPasteboardType, *archive);
    data->setText(QString());
    return data;
}

std::optional<QList<DraggedDocument>> documentsFromMimeData(const QMimeData *data)
{
    if (!data || !data->hasFormat(kPasteboardType))
        return std::nullopt;
    const auto root = SecureArchive::decode(data->data(kPasteboardType), {});
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    auto isInteger = [](const QVariant &value) {
        const int type = value.typeId();
        return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong ||
               type == QMetaType::UInt;
    };
    QList<DraggedDocument> documents;
    for (const QVariant &entry : root->toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap map = entry.toMap();
        const QVariant uuid = map.value(QStringLiteral("uuid"));
        const QVariant state = map.value(QStringLiteral("state"));
        if (map.size() != 2 || !isInteger(uuid) || !isInteger(state))
            return std::nullopt;
        documents.append({uuid.toLongLong(), state.toLongLong()});
    }
    return documents;
}

qint64 groupAbove(const QList<Row> &rows, int index, qint64 fetchUUID)
{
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
        if (row && !row->isGroup && row->art)
            result.sortNumbers.append({row->art->uuid, n + 1000 - i});
    }
    return result;
}

} // namespace QMRListDrop
