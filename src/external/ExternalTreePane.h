#pragma once

#include "external/tree/ExternalTreeOutlineView.h"
#include "platform/ScopedObserver.h"
#include "window/WindowPanes.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class ExternalFolders;
class ExternalTreeRowDelegate;
class ExternalTreeSortProxyModel;
class QLabel;
class QToolButton;
class QMRExternalCategoryItem;
namespace velto::platform {
class NotificationCenter;
}

// The sidebar of an external-folders window: an outline over this window's sorted view of the
// shared external tree model, with the sidebar's message label. It keeps the shown tree in step
// (the rearrange pass keeps the selection and the scroll position, moved by "yPos"), reveals
// files, follows the window's current document and sizes its column: fitted to the names of the
// rows in view, or fixed to the sidebar's width.
//
// Indexes of outline() are indexes of proxy(); nodeForViewIndex/viewIndexForNode map them.
//
// Main thread only.
class ExternalTreePane : public QWidget, public WindowTreePane
{
    Q_OBJECT

public:
    // A reveal stops after this many visited child nodes.
    static constexpr int kRevealVisitLimit = 13000;
    static constexpr int kEmptyColumnWidth = 128;

    ExternalTreePane(ExternalFolders &folders, velto::platform::NotificationCenter &center, QWidget *parent = nullptr);
    ~ExternalTreePane() override;

    // Fetches the tree data (expanding the group headers) and runs `ready` once it is there.
    void loadTreeData(std::function<void()> ready);
    bool isTreeViewReady() const { return m_isTreeViewReady; }

    QWidget *view() override { return this; }
    QWidget *outlineView() override;
    ExternalTreeOutlineView *outline() const { return m_outline; }
    ExternalTreeSortProxyModel *proxy() const { return m_proxy; }
    ExternalTreeRowDelegate *rowDelegate() const { return m_delegate; }
    QMRExternalCategoryItem *nodeForViewIndex(const QModelIndex &index) const;
    QModelIndex viewIndexForNode(const QMRExternalCategoryItem *node) const;
    // The shown row of a loaded node with this path (invalid when none).
    QModelIndex viewIndexForPath(const QString &fullPath) const;

    // Expands the folders of the tree down to the file and selects its row alone; the walk stops
    // after kRevealVisitLimit visited child nodes.
    void revealFileNavigatorWithURL(const QUrl &url) override;
    int revealVisitCount() const { return m_revealFileCallStackNumber; }
    // Selects the shown file row of the path (adding it to the selection when `extend`); when no
    // shown row has it, a selected file row is deselected unless `extend`. False when no row matched.
    bool findAndSelectedCurrentDocWithPath(const QString &path, bool extend = false);

    // The sidebar's buttons: add (its menu set by the tree), search, library.
    // Rows and button symbols in the dark or the light appearance.
    void setDarkTheme(bool dark);
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *searchButton() const { return m_searchButton; }
    QToolButton *libraryButton() const { return m_libraryButton; }

    void setMessageText(const QString &text) override;
    QString messageText() const;
    // Expands a row, loading its children first (a view that was not laid out yet would not).
    void expandNode(const QModelIndex &index);

    // The pass after the tree changed: sorts again, expands FOLDERS for "op" "addFolder", restores
    // the scroll position moved down by "yPos" and clears a selection of row 0. The rescans named
    // by the user-info are the shared model's (ExternalFolders), made before this pass.
    void rearrangeObjects(const QVariantMap &userInfo);

    // ---- column width ----
    // Fixed: the column takes the sidebar's width less 40 points; fitted: the widest name in view.
    void setContentFixedWidth(bool fixed);
    bool isContentFixedWidth() const { return m_isFixedWidth; }
    // Applies the column mode now (fitted: the width is measured 10 ms later).
    void setupOutlineViewContentIsFixedWidth();
    void recalculateOutlineColumnWidth();
    void realCalculateColumnWidth();
    // The fitted width of the rows in view; kEmptyColumnWidth without rows.
    int fittedColumnWidth() const;
    int fixedColumnWidth() const;
    int columnWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool navigatorTreeItemToPath(const QString &path, const QModelIndex &node);
    bool checkIsTreeNode(const QModelIndex &index, const QString &path);
    void currentDocDidChanged(const QString &path, bool isLib);

    ExternalFolders &m_folders;
    velto::platform::NotificationCenter &m_center;
    ExternalTreeOutlineView *m_outline = nullptr;
    ExternalTreeSortProxyModel *m_proxy = nullptr;
    ExternalTreeRowDelegate *m_delegate = nullptr;
    QLabel *m_lbMsg = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_searchButton = nullptr;
    QToolButton *m_libraryButton = nullptr;
    QTimer m_widthTimer;
    bool m_isTreeViewReady = false;
    bool m_isFixedWidth = false;
    bool m_revealStopped = false;
    int m_revealFileCallStackNumber = 0;
    std::vector<velto::platform::ScopedObserver> m_observers;
};
