// The document list's drag and drop and its search results.
#include "library_window/list/QMRListViewController.h"

#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/list/LibraryListServices.h"
#include "library_window/list/QMRListItemDelegate.h"
#include "library_window/list/QMRTableView.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"

#include <QDropEvent>
#include <QMenu>
#include <QToolButton>

using velto::platform::Dispatch;
using velto::platform::localizedString;

// ---------------------------------------------------------------------------------------------
// Drag and drop

QMimeData *QMRListViewController::dragDataForRows(const QList<int> &rows)
{
    // Builds two lists in step: uuid and state of each document for the mime data, and its row
    // number for this controller. Group headers and rows without an article are left out, so rows
    // 0 (a header), 2 and 3 give the numbers 2 and 3. With no document left the result is null.
    QList<QMRListDrop::DraggedDocument> documents;
    QList<int> indexes;
    for (int index : rows) {
        const Row row = fetchLibDataItemByRow(index);
        if (!row || row->isGroup || !row->art)
            continue;
        documents.append({row->art->uuid, row->art->state});
        indexes.append(index);
    }
    if (documents.isEmpty())
        return nullptr;
    // The drop does not read rows back from the mime data: acceptLocalReorder hands these numbers
    // to applyDrop together with listContent, so they must still match that list's order when the
    // drop comes.
    draggedDocsItems = indexes;
    return QMRListDrop::mimeDataForDocuments(documents);
}

bool QMRListViewController::dragIsLocalReorder(const QObject *source, const QMimeData *data) const
{
    return source == m_table && !draggedDocsItems.isEmpty() && data &&
           data->hasFormat(QMRListDrop::kPasteboardType);
}

bool QMRListViewController::dragIsLocalReorder(const QDropEvent &event) const
{
    return dragIsLocalReorder(event.source(), event.mimeData());
}

// While perform is false the answer depends on the drag's source and data alone. The kind of list
// and its sort type are checked only in acceptLocalReorder, so a drag shown as accepted can still
// be refused on release.
bool QMRListViewController::acceptDrop(const QDropEvent &event, int row, bool perform)
{
    if (!dragIsLocalReorder(event))
        return false;
    // Only well-formed data of the list's own format is taken.
    if (!QMRListDrop::documentsFromMimeData(event.mimeData()))
        return false;
    if (!perform)
        return true;
    return acceptLocalReorder(row);
}

// Every return of false comes before the first write here. The order is: check the list, let
// applyDrop work out the result, store it, then refetch.
bool QMRListViewController::acceptLocalReorder(int row)
{
    const auto manager = dbManager();
    if (!manager || isFetchTag || fetchUUID < 1000)
        return false;
    const auto top = manager->topCatByCatUUID(fetchUUID);
    const auto record = top ? manager->itemDBCatWithUUID(top->uuid) : nullptr;
    if (!record)
        return false;
    // Only sort type 2 takes a manual order. For the others the message offers to switch, but this
    // drop is not replayed afterwards; the user has to drag again.
    if (record->sortType != 2) {
        showCanotDragMessageWithCatUUID(record->uuid);
        return false;
    }
    const QMRListDrop::Result result = QMRListDrop::applyDrop(listContent, draggedDocsItems, row, fetchUUID);
    for (const auto &change : result.categoryChanges)
        manager->updateDBArticleWithCatIIDS(change.uuid, change.catIIDs);
    for (const auto &[uuid, sort] : result.sortNumbers)
        manager->updateDBArticleWithSort(uuid, sort);
    listContent = result.rows;
    // The refetch runs after a delay, when the controller may be gone, so it holds a QPointer that
    // turns null. The fetch fields are read at that moment, so it reloads whichever list is
    // current by then.
    QPointer<QMRListViewController> self(this);
    auto refetch = [self] {
        if (self && self->m_window)
            self->m_window->fetchAndReloadListDataByCatUUID(self->fetchUUID, self->isFetchTag, self->fetchInCatUUID);
    };
    if (m_window)
        Dispatch::mainAfter(kDropRefetchDelayMs, refetch, m_window->timerDriver());
    return true;
}

void QMRListViewController::showCanotDragMessageWithCatUUID(qint64 catUUID)
{
    QPointer<QMRListViewController> self(this);
    auto show = [self, catUUID] {
        if (!self)
            return;
        self->showAlert(localizedString("Library_Canot_Drag_DocsList_Title"),
                        localizedString("Library_Canot_Drag_DocsList_Message"), true, [self, catUUID](bool ok) {
                            if (!self || !ok)
                                return;
                            const auto manager = self->dbManager();
                            // The record is looked up again when the answer arrives, since it may
                            // have changed or vanished while the alert was open. The whole copy is
                            // saved, so fresh data keeps its other fields current.
                            const auto record = manager ? manager->itemDBCatWithUUID(catUUID) : nullptr;
                            if (!record)
                                return;
                            QMRDBCat cat = *record;
                            cat.sortType = 2;
                            manager->saveItemDBCat(cat);
                            if (self->m_window)
                                self->m_window->fetchAndReloadListDataByCatUUID(self->fetchUUID, self->isFetchTag,
                                                                                self->fetchInCatUUID);
                        });
    };
    if (m_window)
        Dispatch::mainAfter(kRefusedDropMessageDelayMs, show, m_window->timerDriver());
    else
        show();
}

// ---------------------------------------------------------------------------------------------
// Search results

void QMRListViewController::cacheSearchResult()
{
    // Must run while listContent still holds the complete search result: filters later replace
    // listContent and start from this copy.
    searchResultCache = listContent;
    dicCurrentSearchData.clear();
}

void QMRListViewController::updateSearchHeaderButton()
{
    if (!m_btnSearchFilter)
        return;
    const Row first = fetchLibDataItemByRow(0);
    const bool show = first && first->isGroup && first->isSearchHeader;
    if (!show) {
        m_btnSearchFilter->hide();
        m_delegate->setSearchHeaderButtonWidth(0);
        return;
    }
    // The delegate gets the width first, then the layout is redone, so that visualRect measures
    // the row with that width in force. A button 60 wide reserves 68, which leaves a gap of 8 at
    // the right.
    m_delegate->setSearchHeaderButtonWidth(m_btnSearchFilter->sizeHint().width() + 8);
    m_table->doItemsLayout();
    const QRect rect = m_table->visualRect(m_model->index(0));
    const QSize size = m_btnSearchFilter->sizeHint();
    m_btnSearchFilter->setGeometry(rect.right() - size.width() - 8, rect.top() + (rect.height() - size.height()) / 2,
                                   size.width(), size.height());
    m_btnSearchFilter->show();
    m_btnSearchFilter->raise();
}

void QMRListViewController::showSearchResultFilterAction()
{
    const auto &builder = LibraryListServices::shared().buildSearchResultFilterMenu;
    if (!builder)
        return;
    if (!m_searchFilterMenu)
        m_searchFilterMenu = new QMenu(this);
    for (QAction *old : m_searchFilterMenu->actions())
        old->deleteLater();
    m_searchFilterMenu->clear();
    for (QAction *item : builder(searchResultCache, dicCurrentSearchData, m_searchFilterMenu)) {
        // An action without a tag property reads as 0 and gets no handler.
        const int tag = item->property("tag").toInt();
        if (tag > 0) {
            const QVariantMap filter = item->property("filter").toMap();
            connect(item, &QAction::triggered, this, [this, tag, filter] { searchResultMenuItemAction(tag, filter); });
        }
        m_searchFilterMenu->addAction(item);
    }
    m_searchFilterMenu->popup(m_btnSearchFilter->mapToGlobal(QPoint(0, m_btnSearchFilter->height())));
}

// Each choice filters searchResultCache afresh, so a second filter replaces the first instead of
// narrowing it. Tag 1 restores all rows, 2 keeps title matches, 11 looks for the uuid in catsIIDS
// and 12 in tagsIIDS.
void QMRListViewController::searchResultMenuItemAction(int tag, const QVariantMap &filter)
{
    if (searchResultCache.isEmpty() || filter.isEmpty())
        return;
    dicCurrentSearchData = filter;
    // The search header takes one cached row, so 13 rows count as 12 results.
    const qint64 total = searchResultCache.size() - 1;
    if (tag == 1) {
        if (searchHeaderItem)
            searchHeaderItem->title = localizedString("All Search Results: %ld ").replace(QLatin1String("%ld"), QString::number(total));
        listContent = searchResultCache;
        reloadData();
        return;
    }
    if (searchHeaderItem) {
        QString title = localizedString("%@: %@ , All: %ld .");
        title.replace(title.indexOf(QLatin1String("%@")), 2, filter.value(QStringLiteral("name")).toString());
        title.replace(title.indexOf(QLatin1String("%@")), 2, filter.value(QStringLiteral("count")).toString());
        title.replace(QLatin1String("%ld"), QString::number(total));
        searchHeaderItem->title = title;
    }
    std::function<bool(const Row &)> keep;
    if (tag == 11 || tag == 12) {
        if (!filter.contains(QStringLiteral("uuid"))) {
            reloadData();
            return;
        }
        const qint64 uuid = filter.value(QStringLiteral("uuid")).toLongLong();
        keep = [tag, uuid](const Row &row) { return (tag == 12 ? row->tagsIIDS : row->catsIIDS).contains(uuid); };
    } else if (tag == 2) {
        keep = [](const Row &row) { return row->isSearchKeyInTitle; };
    } else {
        return;
    }
    Rows rows;
    // Group rows pass every filter, which keeps the search header at row 0, where
    // updateSearchHeaderButton looks for it. The null test comes first because keep dereferences
    // the row.
    for (const Row &row : searchResultCache)
        if (row && (row->isGroup || keep(row)))
            rows.append(row);
    listContent = rows;
    reloadData();
}
