#pragma once

#include "library/QMRLibraryListDataItem.h"
#include "library_window/list/QMRListDrop.h"
#include "library_window/list/QMRListRowText.h"
#include "library_window/list/QMRTableView.h"
#include "library_window/list/RecentRowCache.h"
#include "library/QMRCatTreeItem.h"
#include "library_window/LibraryWindowAlert.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "window/WindowPanes.h"

#include <QAbstractListModel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MyPreferences;
class QAction;
class QDropEvent;
class QLineEdit;
class QMenu;
class QMRDBManager;
class QMRLibraryWindowController;
class ListRowTitleLoader;
class QMRListItemDelegate;
class QMRListViewController;
class QToolButton;

namespace velto::platform {
class DateFormatter;
}

// The rows of the document list as an item model: one row per entry of `listContent`; group
// headers are enabled but cannot be selected.
class QMRListContentModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles { DocumentUUIDRole = Qt::UserRole + 1, IsGroupRole, ContentRole };

    explicit QMRListContentModel(QMRListViewController &list);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    void reloadAll();
    void reloadRow(int row);

private:
    QMRListViewController &m_list;
};

// The document list pane of the library window: the documents of the sidebar's node (or the
// results of a library search) in one of four styles, with the sort bar above them. It posts
// kQMRListViewControllerSelectionDidChanged {"artUUID"} when the selection ends on a document and
// kQMRListViewControllerDidDoubleClicked {"items": [{"artUUID"}]} to open documents in tabs, both
// with notificationSender() as sender; it follows the document the editor shows; its context and
// sort menus carry the commands on the acted-on documents; dragging reorders a Custom category.
// Main thread only.
class QMRListViewController : public QWidget, public WindowListPane
{
    Q_OBJECT

public:
    using Row = QMRLibraryListDataItem::Ptr;
    using Rows = QList<Row>;
    // An alert with OK (and Cancel when asked); the completion learns whether OK ended it.
    using Alert = LibraryAlert;

    static constexpr qint64 kDropRefetchDelayMs = 10;
    static constexpr qint64 kRefusedDropMessageDelayMs = 300;

    explicit QMRListViewController(velto::platform::NotificationCenter &center =
                                       velto::platform::NotificationCenter::defaultCenter(),
                                   QWidget *parent = nullptr);
    ~QMRListViewController() override;

    // The sender of this list's notifications.
    const void *notificationSender() const { return static_cast<const QWidget *>(this); }

    // The window this pane belongs to: its settings, tree, editor area and commands. Set once by
    // the window after it made the pane; registers the observers and measures the fonts.
    void setWindowController(QMRLibraryWindowController *window);
    QMRLibraryWindowController *winCtl() const;
    std::shared_ptr<QMRDBManager> dbManager() const;

    // WindowListPane
    QWidget *view() override { return this; }
    QWidget *tableView() override;
    void selectFirstIfNoSelected() override;

    QMRTableView *table() const { return m_table; }
    QMRListContentModel *contentModel() const { return m_model; }
    QMRListItemDelegate *delegate() const { return m_delegate; }
    QToolButton *btnSort() const { return m_btnSort; }
    QToolButton *btnAddDocument() const { return m_btnAddDocument; }

    // ---- rows ----
    Rows listContent;
    // The parameters of the current listing.
    qint64 fetchUUID = 0;
    bool isFetchTag = false;
    qint64 fetchInCatUUID = 0;
    QString fetchTagName;
    QUrl libDocsURL;

    Row fetchLibDataItemByRow(int row) const;
    void reloadData();
    void reloadRow(int row);
    // Deselects every row and reloads.
    void deSelectedTableViewAndRearrange();

    // ---- look ----
    void updateUIWithDarkMode(bool dark);
    bool isDarkMode() const { return m_isDark; }
    // Measures the line heights of the list fonts (title/body F, date line S).
    void calListItemFontHeight();
    qreal listItemFontHeight() const;
    qreal listItemSmallFontHeight() const;
    // The text of a row; a document row without a title first reads it from its file.
    QMRListRowText getAttributeStringWithDataItem(QMRLibraryListDataItem *item);
    // The text a row is painted with: as above, except that a row whose file is being read in the
    // background shows what it has (it is repainted once the file is read).
    QMRListRowText rowTextForPainting(QMRLibraryListDataItem *item);
    // The colour of the pinned mark (the theme's first-level heading colour; the application
    // registers it) and the time the rows' date fallback uses (tests pin it).
    static void setTopLineColorProvider(std::function<QColor()> provider);
    std::function<QDateTime()> now;

    // ---- selection ----
    // Selects the row of the document the editor shows, when it is listed.
    void selectedCurrentOpenDoc();
    // Selects the first row of that document (added to the selection with Ctrl, Shift or Meta held,
    // else alone); when it is not listed and no modifier is held, the current row is deselected.
    // Ids below 9999 are ignored.
    void findAndSelectedDocByLibUUID(qint64 uuid, Qt::KeyboardModifiers modifiers);
    void findAndSelectedDocByLibUUID(qint64 uuid);
    // The document the editor shows (set by the window).
    std::function<qint64()> currentOpenDocUUID;
    // The rows selected now, in row order.
    Rows selectedRows() const;
    // The rows a command acts on: the selected rows, or the right-clicked row alone when it lies
    // outside the selection.
    Rows tableViewSelectionsItems() const;
    // Selects the row alone and scrolls to `scrollRow`.
    void selectRow(int row, int scrollRow);
    QRect visibleRect() const;
    void scrollRectToVisible(const QRect &rect);

    // ---- menus ----
    // The context menu as it opens on that row (-1: below the rows): built for a document row,
    // the Trash menu in the Trash, empty on a header, unchanged below the rows.
    QMenu *contextMenu() const { return m_contextMenu; }
    void menuNeedsUpdate(int clickedRow);
    // The sort items for the node selected in the sidebar (and, outside the special nodes, the
    // separator and "Group By Categories"); refreshes the sort button's title.
    QList<QAction *> fetchSortMenuArray();
    QList<QAction *> sortMenuItemsArr;
    void showSortMenuAction();
    void setupSortState();
    QMenu *sortMenu() const { return m_sortMenu; }

    // ---- commands ----
    void openInNewTabAction();
    void openInNewWindowAction();
    void pinnedNoteAction();
    void copyNoteMenuAction();
    void copyNoteLinkMenuAction();
    void exportToPDFMenuAction();
    void exportToEpubMenuAction();
    void exportToMarkdownMenuAction();
    void moveToTrashAction();
    void putBackAction();
    void deleteAction();
    // Asks, then deletes every document in the Trash.
    void emptyTrash();
    void changeListStyleAction(int style);
    void changeGlobalSortMenuItemAction(int sortType);
    void changeCatSortMenuItemAction(int sortType);
    void groupByCategoriesAction();
    void newDocumentAction();
    void tableViewDeleteKeyDidPress();
    // Deletes the documents of the rows that are in the Trash: file and media folder to the
    // desktop's Trash, then the record; a document whose files could not be moved keeps its
    // record. Answers the messages of the failures (shown once by the callers).
    QStringList deleteDBArticlesWithArray(const Rows &rows);
    // The lines "Copy Note Link" writes for the rows.
    static QString noteLinkText(const Rows &rows);
    // Empties the Trash (the window's and the sidebar's command come here).
    std::function<void()> emptyTrashAction;
    // How alerts reach the user (window-modal by default); tests answer them.
    Alert alert;

    // ---- drag and drop ----
    QList<int> draggedDocsItems;
    QMimeData *dragDataForRows(const QList<int> &rows);
    // Whether a drop of that drag above the row is a reorder of this list (its own rows).
    bool dragIsLocalReorder(const QDropEvent &event) const;
    bool dragIsLocalReorder(const QObject *source, const QMimeData *data) const;
    // Validates (perform false) or carries out a drop above the row.
    bool acceptDrop(const QDropEvent &event, int row, bool perform);
    // The reorder itself, once the drag is known to be this list's: false when refused.
    bool acceptLocalReorder(int row);
    void showCanotDragMessageWithCatUUID(qint64 catUUID);

    // ---- search results ----
    QStringList searchHighlightKeys;
    QString highlightString;
    Row searchHeaderItem;
    Rows searchResultCache;
    QVariantMap dicCurrentSearchData;
    void setHighlightString(const QString &text) { highlightString = text; }
    void setSearchHeaderItem(const Row &row) { searchHeaderItem = row; }
    void cacheSearchResult();
    void showSearchResultFilterAction();
    // Applies the filter of that tag (1 all, 2 title matches, 11 a category, 12 a tag).
    void searchResultMenuItemAction(int tag, const QVariantMap &filter);
    QMenu *searchFilterMenu() const { return m_searchFilterMenu; }
    QToolButton *searchFilterButton() const { return m_btnSearchFilter; }

    // Moves the focus from the search field into the list (Down: first document, Up: last).
    bool handleSearchFieldKey(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The sort button shows `title`, elided when the list is narrower than it.
    void setSortButtonTitle(const QString &title);
    void fitSortButtonTitle();
    void postSelection();
    void postOpen(const Rows &rows);
    void registerObservers();
    // Lays out the rows of the screen below the shown one whose text is known, so that
    // scrolling to them draws without laying them out.
    void prepareNextScreenLayouts();
    // Queues the titles of the rows a paint shows, and of a screen of rows either side, for
    // reading in the background.
    void prefetchRowTitles(int first, int last);
    QMRListRowText buildRowText(QMRLibraryListDataItem *item);
    // A document row without a title reads it from its file.
    void readTitleIfMissing(QMRLibraryListDataItem *item) const;
    // The row's text as buildRowText makes it, kept while what it shows stays.
    QMRListRowText cachedRowText(QMRLibraryListDataItem *item);
    void preferencesDidChange(const QString &key);
    void applyStateChange(qint64 state, bool closeTabs);
    void buildNonMenuItemAndSet();
    void buildAllTrashMenuItem();
    void showAlert(const QString &title, const QString &message, bool withCancel, std::function<void(bool)> done);
    void showErrors(const QStringList &messages);
    MyPreferences *prfs() const;
    QMRCatTreeItem::Ptr selectedNode() const;
    static bool isSpecialNode(const QMRCatTreeItem &node);
    void updateSearchHeaderButton();
    QString dateText(const QDateTime &date) const;

    velto::platform::NotificationCenter &m_center;
    QPointer<QMRLibraryWindowController> m_window;
    QPointer<QMRTableView> m_table;
    QMRListContentModel *m_model = nullptr;
    QMRListItemDelegate *m_delegate = nullptr;
    QPointer<QToolButton> m_btnSort;
    QString m_sortTitle;
    QPointer<QToolButton> m_btnAddDocument;
    QPointer<QToolButton> m_btnSearchFilter;
    QPointer<QMenu> m_contextMenu;
    QPointer<QMenu> m_sortMenu;
    QPointer<QMenu> m_searchFilterMenu;
    QPointer<QLineEdit> m_searchField;
    std::vector<velto::platform::ScopedObserver> m_observers;
    std::unique_ptr<velto::platform::DateFormatter> m_dateFormatter;
    std::optional<QMRListRowText::Fonts> m_fonts; // measured with the line heights
    std::unique_ptr<ListRowTitleLoader> m_titleLoader;
    // The text of the rows painted or laid out lately, with what it was made from. A scroll's
    // frame draws rows laid out ahead of it: their text is not made again for the frame (the
    // dates' formatting and the fonts' formats were a fourth of its time).
    struct RowTextSource
    {
        QString title;
        QString content;
        QStringList cats;
        qint64 dateModif = 0;
        qint64 dateAdd = 0;
        bool isGroup = false;
        QMRListRowText text;
    };
    static constexpr int kRowTextCacheSize = 2048;
    RecentRowCache<RowTextSource> m_rowTexts{kRowTextCacheSize};
    // What every kept text was made with besides the row.
    int m_rowTextsStyle = -1;
    QStringList m_rowTextsKeys;
    bool m_isDark = false;
    qint64 m_appliedStyle = 0;
    QString m_appliedDateFormat;
    bool m_appliedHideToolbar = false;
    bool m_appliedHideTabbar = false;
};
