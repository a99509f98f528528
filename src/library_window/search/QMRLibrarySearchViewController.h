#pragma once

#include "library_window/search/QMRSearchController.h"
#include "library_window/search/QuickSearchServices.h"
#include "platform/ScopedObserver.h"
#include "platform/Timer.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QToolButton;
class QMRLibrarySearchListModel;

namespace velto::platform {
class NotificationCenter;
class TimerDriver;
struct Notification;
} // namespace velto::platform

// The quick-search panel's content: the search field (its leading button opens the scope menu),
// the message label and the table of rows. Before a query it lists the open and recent documents
// of the scope; as the user types it asks the engine after a pause of 0.25 s and shows the
// answers under a search header with a filter button. Up and Down move the selection, Return
// opens the row, Escape closes the window, Shift+Ctrl+C copies a library row's link.
//
// Threading: main thread only.
class QMRLibrarySearchViewController : public QWidget
{
    Q_OBJECT

public:
    using Item = QMRListDataItemPtr;
    using Items = QList<Item>;

    static constexpr qint64 kSearchDelayMs = 250;
    static constexpr int kHeaderRowHeight = 22;
    static constexpr int kDocumentRowHeight = 76;

    QMRLibrarySearchViewController(QMRSearchController &engine,
                                   velto::platform::NotificationCenter &center,
                                   velto::platform::TimerDriver &driver, QWidget *parent = nullptr);
    ~QMRLibrarySearchViewController() override;

    // ---- scope ----
    void setupSearchLibraryWithCatName(const QString &name, const QList<qint64> &catIIDs, bool isKeepSearch);
    // type 1: the library (url: the library folder); type 0: the external folders (url: one root
    // folder, or empty for all).
    void setupDataByType(int type, const QUrl &url, bool isKeepSearch);

    // ---- actions ----
    void searchFileldDoSearchAction();
    void doSearchTimerFireAction();
    void openSelectedDocument();
    void copyNoteLinkAction();
    void selectTableViewDownRow();
    void selectTableViewUpRow();
    void showSearchResultFilterAction();
    void searchResultMenuItemAction(int tag, const QVariantMap &filter);
    void updateSearchTemplateMenu();
    // The scope menu's entries (tags: 1 library, 2 external folders; or a category / folder).
    void doChangeSearchAction(int tag, qint64 catUUID = 0, const QString &catName = {}, const QString &folderPath = {});

    // ---- lists ----
    void libraryRecentDocsToDataSource();
    void externalRecentDocsToDataSource();
    void setupRecentDocsToDataSource();
    QString fetchCurrentSearchTitle();
    void reloadTableViewAndSelectFirst();
    void addGroupWithString(const QString &title, bool isSearch);

    // ---- state ----
    bool isLibrary() const { return m_isLibrary; }
    QString searchCatName() const { return m_searchCatName; }
    QList<qint64> searchCatUUIDs() const { return m_searchCatUUIDs; }
    QUrl searchURL() const { return m_searchURL; }
    QUrl libDocsURL() const { return m_libDocsURL; }
    QString highlightString() const { return m_highlightString; }
    QStringList searchHighlightKeys() const { return m_searchHighlightKeys; }
    Items listContent() const { return m_listContent; }
    Items searchResultCache() const { return m_searchResultCache; }
    QVariantMap dicCurrentSearchData() const { return m_dicCurrentSearchData; }
    Item searchHeaderItem() const { return m_searchHeaderItem; }
    int selectedRow() const;
    void selectRow(int row);

    QLineEdit *tbSearch() const { return m_tbSearch; }
    QListView *tableView() const { return m_tableView; }
    QLabel *lbMsg() const { return m_lbMsg; }
    QToolButton *filterButton() const { return m_filterButton; }
    QMenu *scopeMenu() const { return m_scopeMenu; }
    QMenu *filterMenu() const { return m_filterMenu; }

Q_SIGNALS:
    // The window should close (Escape, a document opened, a link copied).
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void searchInfoUIDidUpdateNotification(const velto::platform::Notification &notification);
    void searchResultDidUpdateNotification(const velto::platform::Notification &notification);
    void cacheSearchResult();
    void recomputeLibDocsURL();
    void placeFilterButton();
    void fetchExternalFolderList(std::function<void(const QList<QUrl> &)> completion);
    bool isSameRow(const Item &a, const Item &b) const;
    bool containsRow(const Item &item) const;
    Item rowAt(int row) const;

    QMRSearchController &m_engine;
    velto::platform::NotificationCenter &m_center;
    velto::platform::Timer m_searchTimer;
    std::vector<velto::platform::ScopedObserver> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_isLibrary = true;
    QString m_searchCatName;
    QList<qint64> m_searchCatUUIDs;
    QUrl m_searchURL;
    QUrl m_libDocsURL;
    Items m_listContent;
    Item m_currentHeaderItem;
    Item m_searchHeaderItem;
    QString m_highlightString;
    QStringList m_searchHighlightKeys;
    Items m_searchResultCache;
    QVariantMap m_dicCurrentSearchData;
    QList<QuickSearchServices::ExternalRoot> m_externalRoots;

    QLineEdit *m_tbSearch = nullptr;
    QLabel *m_lbMsg = nullptr;
    QListView *m_tableView = nullptr;
    QToolButton *m_filterButton = nullptr;
    QMenu *m_scopeMenu = nullptr;
    QMenu *m_filterMenu = nullptr;
    QMRLibrarySearchListModel *m_model = nullptr;
};
