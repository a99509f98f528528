#pragma once

#include "library/QMRLibraryListDataItem.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/list/QMRListViewController.h"
#include "library_window/tree/QMRTreeViewController.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMREditorWrapViewController.h"
#include "window/tabs/TabEditor.h"

#include <QFuture>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMRDBManager;
class QMREditorWrapViewController;
class QMRListViewController;
class QMRTreeViewController;
class LibraryRecentDocumentList;
class QMenu;

inline const QString kQMRTreeViewControllerSelectionDidChangeNotification =
    QStringLiteral("kQMRTreeViewControllerSelectionDidChangeNotification");
inline const QString kQMRTreeViewControllerSelectionTagDidChangeNotification =
    QStringLiteral("kQMRTreeViewControllerSelectionTagDidChangeNotification");
inline const QString kQMRCatSortDidChangedNotification = QStringLiteral("kQMRCatSortDidChangedNotification");
inline const QString kQMRSearchControllerDidUpdateResultNotification =
    QStringLiteral("kQMRSearchControllerDidUpdateResultNotification");
inline const QString kQMRSearchControllerDidUpdateInfoUINotification =
    QStringLiteral("kQMRSearchControllerDidUpdateInfoUINotification");

// The library window: the sidebar tree of the library's fixed nodes, categories and tags, the
// document list and the editor area with its tabs, side by side under the shared toolbar. It wires
// the panes together, lists what the sidebar selects (and what the toolbar search finds), saves
// and restores its state, opens a document in a second window and carries the window's own
// commands (new document, export, import). Main thread only.
class QMRLibraryWindowController : public QMRBaseWindowController
{
    Q_OBJECT

public:
    using Row = QMRLibraryListDataItem::Ptr;
    using Rows = QList<Row>;

    // What a listing reads besides the database.
    struct ListingEnvironment
    {
        std::shared_ptr<QMRDBManager> manager;
        QUrl docsURL;
        LibraryTreeData *treeData = nullptr; // the Recent node and the stray scan
        std::shared_ptr<LibraryRecentDocumentList> recent;
        qint64 defaultSortType = 0;
        bool groupByCategories = false;
    };

    static constexpr qint64 kSearchDelayMs = 250;
    static constexpr qint64 kNewDocumentFollowUpMs = 350;

    QMRLibraryWindowController(MyPreferences &prfs,
                               velto::platform::NotificationCenter &center =
                                   velto::platform::NotificationCenter::defaultCenter(),
                               LibraryTreeData &treeData = LibraryTreeData::shared(),
                               velto::platform::TimerDriver &driver = velto::platform::TimerDriver::mainLoop(),
                               QObject *parent = nullptr);
    ~QMRLibraryWindowController() override;

    // A new library window controller over the application's settings and tree data; its window
    // is loaded (windowDidLoad has run) but not shown.
    static std::unique_ptr<QMRLibraryWindowController> windowControllerByStoryboard();
    // The editor of each tab (the application registers the real editor's factory).
    static void setEditorFactory(TabEditorFactory factory);
    // Opens a document in a new library window: the application opens the file and makes the
    // window, then calls `configure` with the new controller after showing it.
    static void setOpenInNewLibraryWindow(
        std::function<void(const QUrl &url, std::function<void(QMRLibraryWindowController &)> configure)> open);

    LibraryTreeData &treeData() const { return m_treeData; }
    velto::platform::TimerDriver &timerDriver() const { return m_driver; }
    std::shared_ptr<QMRDBManager> dbManager() const;
    QUrl docsURL() const;
    QMRTreeViewController *libraryTreeVC() const { return m_tree; }
    QMRListViewController *libraryListVC() const { return m_list; }
    QMREditorWrapViewController *editorArea() const { return m_editorArea; }

    bool isLibraryMode() const override { return true; }
    void windowDidLoad() override;

    // ---- window state ----
    QVariantMap theWindowStates() override;
    void setupTheWindowTabsAndTreeState() override;
    void setupWindowStates(const QVariantMap &states, bool isRestoreDocs) override;
    void setupWindowStates(const QVariantMap &states, bool isRestoreDocs, bool isNewWin);
    void updateSplitViewCatAndListWidth() override;
    // Rows of the library documents open in tabs, the current one first.
    Rows tabsOpenedDocumentData() const;
    void openInNewWindow(QObject *sender) override;
    void openInNewWindowWithURL(const QUrl &url) override;
    void navigationUINeedToRefreshNotification();

    // ---- listing ----
    static Rows fetchListDataByCatUUID(qint64 uuid, bool isFetchTag, qint64 inCurrentCatUUID,
                                       const ListingEnvironment &env);
    // Sets each row's title and excerpt from its file (`paths` in the rows' order) and makes its
    // title's sort key, on every core; the title sorts' step of the listing.
    static void readTitlesFromFiles(const Rows &rows, const QStringList &paths);
    ListingEnvironment listingEnvironment();
    void fetchAndReloadListDataByCatUUID(qint64 uuid, bool isFetchTag, qint64 inCurrentCatUUID);
    void fetchAndReloadListDataByCatUUID(qint64 uuid);
    void fetchAndReloadListData();
    // Starts reading the listing of `uuid` (a fixed node or a category) on the thread pool, for
    // the window's first listing to take instead of reading it on the main thread; the window's
    // first listing takes it when it asks for the same node in the same order, with no library
    // change in between.
    void prefetchListDataByCatUUID(qint64 uuid);
    void selectedAndMoveToListItemWithDocUUID(qint64 uuid);
    Rows allTrashArticles();
    Rows listDataItemByCatItem(const QMRCatTreeItem::Ptr &cat);

    // ---- search field ----
    void searchFileldDoSearchAction(QObject *sender) override;
    void doSearchTimerFireAction();
    void clearSearchControlValue();
    void showSearching();
    void searchInfoUIDidUpdateNotification(const velto::platform::Notification &notification);
    void searchResultDidUpdateNotification(const velto::platform::Notification &notification);
    Row currentHeaderItem() const { return m_currentHeaderItem; }

    // ---- tags menu ----
    QMenu *getLibraryTagsMenu() override;
    QList<QMRCatTreeItem::Ptr> currentListDocumentTags();
    void showTheDocumentByTagsAction(qint64 tagUUID, const QString &title);
    void showTheDocumentByTagsInCurrentCatAction(qint64 tagUUID, const QString &title);

    // ---- commands ----
    void newDocument(QObject *sender) override;
    void exportToMarkdown(QObject *sender);
    // Copies the rows' documents (and media) into the folder; answers the titles of the documents
    // whose copy failed.
    static QStringList exportDocumentsToMarkdown(const Rows &rows, const QUrl &exportURL, const QUrl &docsURL);
    // The file name an exported document gets in the folder (before the counter for taken names).
    static QString exportFileBaseName(const QString &title, qint64 uuid);
    void exportDocumentsToMarkdownWithReport(const Rows &rows, const QUrl &exportURL);
    // Asks for a folder (chooseExportFolder, else a window-modal folder dialog), then exports the
    // rows' documents into it with a report of the failures.
    void exportRowsToMarkdownAskingFolder(const Rows &rows);
    void exportDocumentsToPDF(const Rows &rows);
    void importToLibrary(QObject *sender) override;
    void emptyTrashAction(QObject *sender);
    void toggleDocumentSetting(QObject *sender);
    void copyNoteLink(QObject *sender) override;
    void doReloadTheLibraryCatTreeAndDocsListDataAction(QObject *sender);
    // The folder chooser of "Export as Markdown..." (a window-modal folder dialog by default).
    std::function<void(QWidget *window, std::function<void(const QUrl &folder)> chosen)> chooseExportFolder;
    // How errors reach the user (a window-modal alert by default).
    std::function<void(const QString &message)> showError;
    // Selects a range of the editor's text (the editor's own selection unless replaced);
    // the new document's caret after "# " goes through it.
    std::function<void(WindowEditor *editor, qsizetype start, qsizetype length)> selectEditorRange;

    // ---- head text ----
    void docHeadTextDidChangedNotification(const velto::platform::Notification &notification);
    void updateTabsTitlesAndRearrangeData() override;
    void updateTheListContentData() override;

protected:
    // The library's own tags: Document Setting (12004) and Export as Markdown (12007).
    ToolbarCommand toolbarCommandForTag(int tag) override;

private:
    // A listing read on the thread pool, with what it was read for.
    struct ListingPrefetch
    {
        qint64 uuid = 0;
        qint64 sortType = 0;
        bool groupByCategories = false;
        quint64 libraryChanges = 0;
        QFuture<Rows> rows;
    };

    // The public constructor's work, with the window's first listing already started.
    QMRLibraryWindowController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                               LibraryTreeData &treeData, velto::platform::TimerDriver &driver, QObject *parent,
                               std::optional<ListingPrefetch> firstListing);
    // Starts reading what a new window shows first, the Inbox listing and the sidebar's tree (and
    // the stray scan both come after), before the window's widgets are made.
    static std::optional<ListingPrefetch> startFirstListing(MyPreferences &prfs, LibraryTreeData &treeData);
    // Starts reading the listing of `uuid` on the thread pool (none for a node it cannot read there).
    static std::optional<ListingPrefetch> startListing(qint64 uuid, ListingEnvironment env, LibraryTreeData &treeData,
                                                       quint64 libraryChanges);
    static ListingEnvironment listingEnvironment(MyPreferences &prfs, LibraryTreeData &treeData);
    static std::shared_ptr<QMRDBManager> libraryDBManager();
    static QUrl libraryDocsURL();
    void registerObservers();
    void treeViewSelectionDidChangeNotification(const velto::platform::Notification &notification);
    void treeViewTagSelectionDidChange(const velto::platform::Notification &notification);
    void catSortTypeDidChangedNotification(const velto::platform::Notification &notification);
    void documentNeedReloadNotification();
    void preferencesDidChangeNotification();
    bool searchNotificationApplies(const velto::platform::Notification &notification) const;
    void scrollListToTop();
    QString currentEditorText() const;
    qint64 currentDocumentUUID() const;
    // The node the tree selects first: the saved selection of the window's state, else Inbox.
    qint64 firstListedCatUUID();
    // The prefetched listing when it answers this request (waiting for it when still read);
    // the prefetch is dropped either way.
    std::optional<Rows> takePrefetchedListing(qint64 uuid, bool isFetchTag, qint64 inCurrentCatUUID,
                                              const ListingEnvironment &env);


    LibraryTreeData &m_treeData;
    velto::platform::TimerDriver &m_driver;
    QPointer<QMRTreeViewController> m_tree;
    QPointer<QMRListViewController> m_list;
    QPointer<QMREditorWrapViewController> m_editorArea;
    std::vector<velto::platform::ScopedObserver> m_libraryObservers;
    QList<QMRCatTreeItem::Ptr> m_currentListShowCatInTagsItems;
    bool m_hasCurrentListTags = false;
    bool m_prfsIsDocumentListGroupByCategories = false;
    qint64 m_prfsLibraryDefaultSortType = 0;
    Row m_currentHeaderItem;
    std::unique_ptr<velto::platform::Timer> m_searchTimer;
    QPointer<QMenu> m_tagsMenu;
    std::optional<ListingPrefetch> m_listingPrefetch;
    // Counts the library changes this window was told of (a prefetched listing read before one is stale).
    quint64 m_libraryChanges = 0;
};
