/*
 * Serves a list of shared import records to a table view, together with the result texts of an
 * import run. Cells are computed on request in data() from the record, its stored result and the
 * category settings, so a change of state has only to announce the cells it touches. The
 * pointer-to-row map is rebuilt with the list in setRecords(), and setResult() uses it to find the
 * row to announce. Results are keyed by local file path and outlive a change of list, so a caller
 * starting over has to call clearResults() as well.
 */
#include "library_window/import/ImportDocsTableModel.h"

#include "library_window/import/ImportDocsRun.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"

using velto::platform::Dispatch;
using velto::platform::localizedString;

ImportDocsTableModel::ImportDocsTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void ImportDocsTableModel::setRecords(const QList<QMRImportDocsDataItem::Ptr> &records)
{
    beginResetModel();
    // A copy, not a move: `records` may be this list itself.
    QList<QMRImportDocsDataItem::Ptr> replaced = m_records;
    m_records = records;
    m_rows.clear();
    m_rows.reserve(m_records.size());
    // A record listed twice keeps its first row, so a later result is announced for that row.
    for (int row = 0; row < int(m_records.size()); ++row)
        if (!m_rows.contains(m_records.at(row).get()))
            m_rows.insert(m_records.at(row).get(), row);
    endResetModel();
    // Freeing thousands of records (when an import ends, or the list is cleared) takes the main
    // thread milliseconds: the records no longer listed are released on a pool thread. Nothing
    // on the main thread points to them any more (a record still held elsewhere lives on).
    if (!replaced.isEmpty())
        Dispatch::globalAsync([replaced = std::move(replaced)] {});
}

void ImportDocsTableModel::setResult(const QMRImportDocsDataItem::Ptr &record, const QString &result)
{
    // Stored even while results are hidden or the record is not listed; two records of the same
    // file share one entry.
    m_results.insert(record->fileURL.toLocalFile(), result);
    // Results come one by one for thousands of records: the row is looked up, not searched for.
    const int row = m_rows.value(record.get(), -1);
    // Hidden results change no cell, so nothing is announced now; setShowsResults(true) announces
    // the whole list later.
    if (row >= 0 && m_showsResults)
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QString ImportDocsTableModel::resultOf(const QMRImportDocsDataItem &record) const
{
    // Before a run every record is asked for (a run takes those without a result): no path made.
    if (m_results.isEmpty())
        return {};
    return m_results.value(record.fileURL.toLocalFile());
}

void ImportDocsTableModel::setShowsResults(bool on)
{
    if (m_showsResults == on)
        return;
    m_showsResults = on;
    reload();
}

void ImportDocsTableModel::setCategoryDisplay(const QString &currentCatName, bool isAutoCategories)
{
    // Every row's category text changes with these: a change the rows already show is not sent.
    if (m_currentCatName == currentCatName && m_isAutoCategories == isAutoCategories)
        return;
    m_currentCatName = currentCatName;
    m_isAutoCategories = isAutoCategories;
    reload();
}

// With automatic categories the root name goes before the path: root "Notes" and folders "a/b"
// give "Notes/a/b". Without them, or for a record with no path, the text is the root name alone.
QString ImportDocsTableModel::categoryText(const QMRImportDocsDataItem &record) const
{
    if (!m_isAutoCategories)
        return m_currentCatName;
    const QString folders = record.foldersString();
    if (folders.isEmpty())
        return m_currentCatName;
    // The same test as in foldersString(), so here the path holds placeholders:
    // "{{VeltoPCat}}/x,{{VeltoPCat}}/y" becomes "Notes/x,Notes/y", or "x,y" without a root name.
    if (record.hasFrontMatter() && !record.yamlCategories.isEmpty()) {
        // Without a root the categories are made at the top level: no parent to show.
        if (m_currentCatName.isEmpty())
            return QString(folders).remove(QMRImportDocsDataItem::kParentCategoryPlaceholder + QLatin1Char('/'));
        return QString(folders).replace(QMRImportDocsDataItem::kParentCategoryPlaceholder, m_currentCatName);
    }
    // Both parts go in with one arg() call, so a "%2" inside the category name is not taken for a
    // place marker.
    return m_currentCatName.isEmpty() ? folders : QStringLiteral("%1/%2").arg(m_currentCatName, folders);
}

// Announces changed cells instead of resetting the model, so selection and scroll position stay.
// An empty list is left out because it has no valid last index.
void ImportDocsTableModel::reload()
{
    if (!m_records.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_records.size()) - 1, ColumnCount - 1));
}

int ImportDocsTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: rows have no children, so a valid parent gives 0 here and in columnCount().
    return parent.isValid() ? 0 : int(m_records.size());
}

int ImportDocsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ImportDocsTableModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, for which recordAt() gives null.
    const QMRImportDocsDataItem::Ptr record = recordAt(index.row());
    if (!record)
        return {};
    // While results are hidden the text counts as empty, so the cells below look as they did
    // before a run.
    const QString result = m_showsResults ? resultOf(*record) : QString();
    if (role == ResultRole)
        return result;
    switch (index.column()) {
    case ColIsImport:
        // A result takes the place of the check box: no check state is returned, so the view draws
        // none. The message itself is given as the tool tip of a failed row.
        if (!result.isEmpty()) {
            const bool imported = result == ImportDocsRun::kImportedResult;
            if (role == Qt::DisplayRole || role == SortRole)
                return imported ? localizedString("Imported") : localizedString("Error");
            if (role == Qt::ToolTipRole && !imported)
                return result;
            return {};
        }
        if (role == Qt::CheckStateRole)
            return record->isImport ? Qt::Checked : Qt::Unchecked;
        if (role == SortRole)
            return record->isImport ? 1 : 0;
        if (role == Qt::ToolTipRole && !record->scanError.isEmpty())
            return record->scanError;
        return {};
    case ColFileName:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == SortRole)
            return record->fileName;
        return {};
    case ColImagesAttr:
        // A scan error is shown in place of the count, while sorting still goes by the number.
        if (role == Qt::DisplayRole) {
            QString text = QString::number(record->imagesAndAttachmentsCount());
            if (!record->scanError.isEmpty())
                text = record->scanError;
            return text;
        }
        if (role == SortRole)
            return record->imagesAndAttachmentsCount();
        // One reason is given, the gravest first: the scan error, then the skipped media line by
        // line, then the count of outside references.
        if (role == Qt::ToolTipRole) {
            if (!record->scanError.isEmpty())
                return record->scanError;
            if (!record->skippedMedia.isEmpty())
                return record->skippedMedia.join(QLatin1Char('\n'));
            if (record->outsideReferencesNumber > 0)
                return localizedString("%1 references outside the imported folder were not copied")
                    .arg(record->outsideReferencesNumber);
        }
        return {};
    case ColCategories: {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != SortRole)
            return {};
        const QString text = categoryText(*record);
        // An invalid value means no tool tip; the display and sort roles still get the empty
        // string.
        return role == Qt::ToolTipRole && text.isEmpty() ? QVariant() : QVariant(text);
    }
    case ColTags: {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != SortRole)
            return {};
        const QString text = record->tagsString();
        return role == Qt::ToolTipRole && text.isEmpty() ? QVariant() : QVariant(text);
    }
    default:
        return {};
    }
}

bool ImportDocsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const QMRImportDocsDataItem::Ptr record = recordAt(index.row());
    if (!record || index.column() != ColIsImport || role != Qt::CheckStateRole || m_locked)
        return false;
    // Only Qt::Checked (2) ticks the record; a partial state (1) unticks it.
    record->isImport = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags ImportDocsTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const QMRImportDocsDataItem::Ptr record = recordAt(index.row());
    // A row showing its result has no check box in data(), so it must not be checkable either.
    if (record && index.column() == ColIsImport && !m_locked && !(m_showsResults && !resultOf(*record).isEmpty()))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ImportDocsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColIsImport: return localizedString("Is import");
    case ColFileName: return localizedString("Import file path");
    case ColImagesAttr: return localizedString("Referenced images or attachment");
    case ColCategories: return localizedString("Import to category");
    case ColTags: return localizedString("Import to tag");
    default: return {};
    }
}
