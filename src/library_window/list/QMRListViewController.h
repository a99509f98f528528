#pragma once

#include "library/QMRLibraryListDataItem.h"
#include "platform/NotificationCenter.h"
#include "window/WindowPanes.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QListView;
class QMRListViewController;

// The rows of the document list as an item model: one row per entry of `listContent`.
class QMRListContentModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles { DocumentUUIDRole = Qt::UserRole + 1, IsGroupRole, ContentRole };

    explicit QMRListContentModel(QMRListViewController &list);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void reloadAll();
    void reloadRow(int row);

private:
    QMRListViewController &m_list;
};

// The document list pane of the library window: the listed rows with the parameters of the
// current listing. A click on a document row posts kQMRListViewControllerSelectionDidChanged
// {"artUUID"}, a double click kQMRListViewControllerDidDoubleClicked {"items": [{"artUUID"}]},
// both with this controller as sender. Row painting, sorting commands, drag and drop and the
// list's own commands are completed by the document list.
class QMRListViewController : public QWidget, public WindowListPane
{
    Q_OBJECT

public:
    using Row = QMRLibraryListDataItem::Ptr;

    explicit QMRListViewController(velto::platform::NotificationCenter &center =
                                       velto::platform::NotificationCenter::defaultCenter(),
                                   QWidget *parent = nullptr);
    ~QMRListViewController() override;

    // The sender of this list's notifications.
    const void *notificationSender() const { return static_cast<const QWidget *>(this); }

    // WindowListPane
    QWidget *view() override { return this; }
    QWidget *tableView() override;
    void selectFirstIfNoSelected() override;

    QListView *table() const { return m_table; }
    QMRListContentModel *contentModel() const { return m_model; }

    // The rows shown now.
    QList<Row> listContent;
    // The parameters of the current listing.
    qint64 fetchUUID = 0;
    bool isFetchTag = false;
    qint64 fetchInCatUUID = 0;
    QString fetchTagName;
    QUrl libDocsURL;
    // Search: the highlighted words, the header row and the cached result.
    QStringList searchHighlightKeys;
    QString highlightString;
    Row searchHeaderItem;
    QList<Row> cachedSearchResult;

    void setHighlightString(const QString &text) { highlightString = text; }
    void setSearchHeaderItem(const Row &row) { searchHeaderItem = row; }
    void cacheSearchResult() { cachedSearchResult = listContent; }
    void reloadData();
    void reloadRow(int row);
    void setupSortState() {}
    // Selects the row of the document the editor shows, when it is listed.
    void selectedCurrentOpenDoc();
    // The document the editor shows (set by the window).
    std::function<qint64()> currentOpenDocUUID;
    // Empties the Trash (the document list's command; registered by it).
    std::function<void()> emptyTrashAction;
    // The rows selected now, in row order.
    QList<Row> selectedRows() const;
    // Selects the row alone and scrolls to `scrollRow`.
    void selectRow(int row, int scrollRow);
    QRect visibleRect() const;
    void scrollRectToVisible(const QRect &rect);

private:
    void postSelection(const QModelIndex &index);

    velto::platform::NotificationCenter &m_center;
    QPointer<QListView> m_table;
    QMRListContentModel *m_model = nullptr;
};
