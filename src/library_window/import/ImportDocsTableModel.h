#pragma once

#include "library_window/import/QMRImportDocsDataItem.h"

#include <QAbstractTableModel>
#include <QHash>

#include <functional>

// The import dialog's list: one row per record, columns "Is import" (a check box, or the result
// after an import), "Import file path", "Referenced images or attachment", "Import to category"
// and "Import to tag". Main thread only.
class ImportDocsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColIsImport, ColFileName, ColImagesAttr, ColCategories, ColTags, ColumnCount };
    // The record's result ("Y" or a message) under this role; empty when none.
    static constexpr int ResultRole = Qt::UserRole + 1;
    // The value the column sorts by.
    static constexpr int SortRole = Qt::UserRole + 2;

    explicit ImportDocsTableModel(QObject *parent = nullptr);

    void setRecords(const QList<QMRImportDocsDataItem::Ptr> &records);
    const QList<QMRImportDocsDataItem::Ptr> &records() const { return m_records; }
    QMRImportDocsDataItem::Ptr recordAt(int row) const { return m_records.value(row); }

    // The results by file path; rows show them while showsResults is on.
    void setResult(const QMRImportDocsDataItem::Ptr &record, const QString &result);
    QString resultOf(const QMRImportDocsDataItem &record) const;
    void clearResults() { m_results.clear(); }
    void setShowsResults(bool on);
    bool showsResults() const { return m_showsResults; }
    // Ticks cannot change while a run goes on.
    void setLocked(bool locked) { m_locked = locked; }

    // The name shown for the root category and the option that decides the category column.
    void setCategoryDisplay(const QString &currentCatName, bool isAutoCategories);
    QString categoryText(const QMRImportDocsDataItem &record) const;

    void reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<QMRImportDocsDataItem::Ptr> m_records;
    QHash<const QMRImportDocsDataItem *, int> m_rows; // each record's row
    QHash<QString, QString> m_results;
    bool m_showsResults = false;
    bool m_locked = false;
    QString m_currentCatName;
    bool m_isAutoCategories = true;
};
