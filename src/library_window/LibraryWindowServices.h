#pragma once

#include "library/QMRCatTreeItem.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class LibrarySyncEngine;
class QMRDBManager;
class QMRLibraryWindowController;
class QObject;
class QWidget;

// The recent library documents, most recent first: entries {"libName", "uuid"}. The recent-documents
// manager of the sidebar extras implements it; tests use a list in memory.
class LibraryRecentDocumentList
{
public:
    virtual ~LibraryRecentDocumentList() = default;
    virtual QList<QVariantMap> items() const = 0;
    virtual void removeItem(const QVariantMap &entry) = 0;
    virtual void removeAllItems() = 0;
    // Writes the list when it changed.
    virtual void saveItems() = 0;
};

// The full-text search engine as the library window uses it: the query call and the raw text of
// the last query. Its notifications (kQMRSearchControllerDidUpdateInfoUINotification and
// kQMRSearchControllerDidUpdateResultNotification) carry notificationSender() as their object.
class LibrarySearchEngine
{
public:
    virtual ~LibrarySearchEngine() = default;
    virtual const void *notificationSender() const = 0;
    virtual QString fullOrgSearchString() const = 0;
    virtual void setFullOrgSearchString(const QString &text) = 0;
    // The engine's parsed query text (what its notifications call "searchString").
    virtual QString searchString() const = 0;
    virtual void queryWithLibraryURL(const QUrl &libraryURL, const std::shared_ptr<QMRDBManager> &manager,
                                     const QString &searchString) = 0;
    virtual void clearSearchData() = 0;
};

// What the library window reaches of the subsystems above it or built beside it. Each hook is
// registered at start-up by the subsystem that provides it; an unregistered hook leaves its
// command without effect (menu items that need one are disabled).
struct LibraryWindowServices
{
    static LibraryWindowServices &shared();
    void reset() { *this = LibraryWindowServices(); }

    // The library folder, its docs folder and its database manager (the library controller's by
    // default).
    std::function<QUrl()> libraryURL;
    std::function<QUrl()> docsURL;
    std::function<std::shared_ptr<QMRDBManager>()> dbManager;

    std::shared_ptr<LibraryRecentDocumentList> recentDocuments;
    std::shared_ptr<LibrarySearchEngine> searchEngine;

    // The import sheet for a target category (none: no target).
    std::function<void(QMRLibraryWindowController &window, const QMRCatTreeItem::Ptr &target)> importToLibrary;
    // The PDF export sheet over document files, with the docs folder as base.
    std::function<void(QMRLibraryWindowController &window, const QList<QUrl> &files, const QUrl &docsURL)>
        exportDocumentsToPDF;
    // The quick search limited to categories ("Search this Category").
    std::function<void(const QString &catName, const QList<qint64> &catIIDs)> searchLibraryWithCatName;
    // The settings popover of a category node, anchored at a widget rectangle (tags have the
    // tree's own rename popover, every category the tree's icon chooser). Until the site
    // subsystem registers its panes, the tree's name-only popover.
    using SettingCatHook = std::function<void(QMRLibraryWindowController *window, const QMRCatTreeItem::Ptr &node,
                                              QWidget *anchor, const QRect &rect)>;
    static void showCategoryNamePopover(QMRLibraryWindowController *window, const QMRCatTreeItem::Ptr &node,
                                        QWidget *anchor, const QRect &rect);
    SettingCatHook settingCatWithTreeNode = &LibraryWindowServices::showCategoryNamePopover;
    // The EPUB export of a node and the site and publish-script commands, by menu title.
    std::function<void(QMRLibraryWindowController *window, const QString &command, const QMRCatTreeItem::Ptr &node)>
        treeNodeCommand;
    // Whether a tree command of that title can run for the node now (false when unregistered).
    std::function<bool(const QString &command, const QMRCatTreeItem::Ptr &node)> isTreeNodeCommandEnabled;
    // The external-folders window ("Open External").
    std::function<void()> showExternalModeAction;
    // The sync engine behind the tree's sync button (none: the library controller's engine).
    std::shared_ptr<LibrarySyncEngine> syncEngine;
};
