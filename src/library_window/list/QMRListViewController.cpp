#include "library_window/list/QMRListViewController.h"

#include "window/QMREditorWrapViewController.h"

#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

QMRListContentModel::QMRListContentModel(QMRListViewController &list)
    : QAbstractListModel(&list)
    , m_list(list)
{
}

int QMRListContentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.listContent.size());
}

QVariant QMRListContentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.listContent.size())
        return {};
    const auto &row = m_list.listContent.at(index.row());
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->title;
    case DocumentUUIDRole:
        return row->documentUUID();
    case IsGroupRole:
        return row->isGroup;
    case ContentRole:
        return row->content;
    default:
        return {};
    }
}

Qt::ItemFlags QMRListContentModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_list.listContent.size())
        return Qt::NoItemFlags;
    const auto &row = m_list.listContent.at(index.row());
    if (row && row->isGroup)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void QMRListContentModel::reloadAll()
{
    beginResetModel();
    endResetModel();
}

void QMRListContentModel::reloadRow(int row)
{
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row), index(row));
}

QMRListViewController::QMRListViewController(velto::platform::NotificationCenter &center, QWidget *parent)
    : QWidget(parent)
    , m_center(center)
{
    m_model = new QMRListContentModel(*this);
    m_table = new QListView(this);
    m_table->setObjectName(QStringLiteral("listTable"));
    m_table->setModel(m_model);
    m_table->setUniformItemSizes(true);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    setMinimumWidth(240);
    connect(m_table, &QListView::clicked, this, [this](const QModelIndex &index) { postSelection(index); });
    connect(m_table, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        const qint64 uuid = index.data(QMRListContentModel::DocumentUUIDRole).toLongLong();
        if (uuid <= 0)
            return;
        m_center.post(kQMRListViewControllerDidDoubleClicked, notificationSender(),
                      {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("artUUID"), uuid}}}}});
    });
}

QMRListViewController::~QMRListViewController() = default;

QWidget *QMRListViewController::tableView()
{
    return m_table;
}

void QMRListViewController::postSelection(const QModelIndex &index)
{
    const qint64 uuid = index.data(QMRListContentModel::DocumentUUIDRole).toLongLong();
    if (uuid <= 0)
        return;
    m_center.post(kQMRListViewControllerSelectionDidChanged, notificationSender(),
                  {{QStringLiteral("artUUID"), uuid}});
}

void QMRListViewController::selectFirstIfNoSelected()
{
    if (m_table->selectionModel()->hasSelection())
        return;
    for (int row = 0; row < listContent.size(); ++row) {
        if (listContent.at(row) && !listContent.at(row)->isGroup) {
            selectRow(row, row);
            postSelection(m_model->index(row));
            return;
        }
    }
}

void QMRListViewController::reloadData()
{
    m_model->reloadAll();
}

void QMRListViewController::reloadRow(int row)
{
    m_model->reloadRow(row);
}

void QMRListViewController::selectedCurrentOpenDoc()
{
    const qint64 uuid = currentOpenDocUUID ? currentOpenDocUUID() : 0;
    if (uuid <= 0)
        return;
    for (int row = 0; row < listContent.size(); ++row)
        if (listContent.at(row) && listContent.at(row)->documentUUID() == uuid) {
            m_table->selectionModel()->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
            return;
        }
}

QList<QMRListViewController::Row> QMRListViewController::selectedRows() const
{
    QList<Row> rows;
    QList<int> indexes;
    for (const QModelIndex &index : m_table->selectionModel()->selectedIndexes())
        indexes.append(index.row());
    std::sort(indexes.begin(), indexes.end());
    for (int row : indexes)
        if (row < listContent.size())
            rows.append(listContent.at(row));
    return rows;
}

void QMRListViewController::selectRow(int row, int scrollRow)
{
    if (row < 0 || row >= listContent.size())
        return;
    m_table->scrollTo(m_model->index(qBound(0, scrollRow, int(listContent.size()) - 1)));
    m_table->selectionModel()->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    m_table->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
}

QRect QMRListViewController::visibleRect() const
{
    const QWidget *viewport = m_table->viewport();
    return QRect(m_table->horizontalScrollBar()->value(), m_table->verticalScrollBar()->value(), viewport->width(),
                 viewport->height());
}

void QMRListViewController::scrollRectToVisible(const QRect &rect)
{
    m_table->verticalScrollBar()->setValue(rect.y());
}
