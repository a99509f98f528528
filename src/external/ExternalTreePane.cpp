/*
 * Builds an outline over the shared tree model and keeps its selection, scroll position and column
 * width in step with that tree. Rows pass through a sort proxy owned by the pane, so every index
 * given to the outline is a proxy index. After construction two notifications drive it: one sorts
 * again and restores the scroll position, the other looks for the row of the window's current
 * document. Revealing a file walks down from the group rows, fetching children as it goes.
 * Expanding, collapsing, rearranging and resizing all end in the column width code, which either
 * sets a fixed width or starts a short timer to measure one.
 */
#include "external/ExternalTreePane.h"

#include "editor/document/QMRZNDocument.h"
#include "external/ExternalFolders.h"
#include "external/ExternalWindowServices.h"
#include "external/tree/ExternalTreeOutlineView.h"
#include "external/tree/ExternalTreeRowDelegate.h"
#include "external/tree/ExternalTreeSortProxyModel.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/platform/ApplicationImages.h"
#include "platform/Localization.h"
#include "window/QMREditorWrapViewController.h"
#include "window/WindowServices.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using velto::platform::localizedString;
using velto::platform::Notification;

namespace {

// Rows with very short names still give 80 + 48 = 128, the same width as kEmptyColumnWidth.
constexpr int kFittedMinimumWidth = 80;
constexpr int kFittedExtraWidth = 48;
constexpr int kFixedWidthInset = 40;
// A tree view puts no spacing between its cells.
constexpr int kIntercellSpacing = 0;

// Compared exactly, case included, with a group node's full path; it is a label and not a path on
// disk.
const QString kFoldersGroupPath = QStringLiteral("Folders");

// True for the folder itself and for what lies below it. The slash is added before the prefix test
// so that "/a/bc" does not count as inside "/a/b"; a folder that already ends in one, such as "/",
// is used as it is. An empty folder is refused first, since with the slash added it would match
// every absolute path.
bool isInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/'));
}

} // namespace

ExternalTreePane::ExternalTreePane(ExternalFolders &folders, velto::platform::NotificationCenter &center,
                                   QWidget *parent)
    : QWidget(parent)
    , m_folders(folders)
    , m_center(center)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_proxy = new ExternalTreeSortProxyModel(this);
    // The source model is shared but the proxy is this pane's own, so sorting again here leaves
    // the other windows' proxies alone.
    m_proxy->setSourceModel(&m_folders.treeModel());
    m_outline = new ExternalTreeOutlineView(this);
    m_outline->setObjectName(QStringLiteral("externalOutlineView"));
    m_outline->setHeaderHidden(true);
    m_outline->setModel(m_proxy);
    m_outline->setFocusPolicy(Qt::StrongFocus);
    m_outline->setExpandsOnDoubleClick(false);
    m_outline->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_outline->setUniformRowHeights(false);
    m_outline->setMouseTracking(true); // the group rows' show/hide title follows the pointer
    // A stretched last section would take its width from the header, and the widths set on column
    // 0 would not hold.
    m_outline->header()->setStretchLastSection(false);
    m_delegate = new ExternalTreeRowDelegate(
        [this](const QModelIndex &index) -> const QMRExternalCategoryItem * { return nodeForViewIndex(index); }, this);
    m_outline->setItemDelegate(m_delegate);
    layout->addWidget(m_outline, 1);
    m_lbMsg = new QLabel(this);
    m_lbMsg->setObjectName(QStringLiteral("lbMsg"));
    m_lbMsg->setWordWrap(true);
    m_lbMsg->setVisible(false);
    layout->addWidget(m_lbMsg);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 4, 8, 4);
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_addButton->setToolTip(localizedString("Add External Folder..."));
    m_libraryButton = new QToolButton(this);
    m_libraryButton->setObjectName(QStringLiteral("btnOpenLib"));
    m_libraryButton->setToolTip(localizedString("Open Library"));
    m_searchButton = new QToolButton(this);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setToolTip(localizedString("Search External Folders"));
    // Uses the delegate and both symbol buttons, so it has to come after they are created; it also
    // gives the buttons their first icons.
    setDarkTheme(false);
    buttons->addWidget(m_addButton);
    buttons->addStretch(1);
    buttons->addWidget(m_libraryButton);
    buttons->addWidget(m_searchButton);
    layout->addLayout(buttons);
    connect(m_libraryButton, &QToolButton::clicked, this, [] {
        // Looked up at each click, so an action registered after this pane was built still works,
        // and an unset one is skipped.
        if (ExternalWindowServices::shared().showLibraryModeAction)
            ExternalWindowServices::shared().showLibraryModeAction();
    });
    connect(m_searchButton, &QToolButton::clicked, this, [] {
        if (WindowAppServices *services = WindowServices::shared().appServices())
            services->searchExternalModeWithFolderURL(QUrl());
    });

    // Starting a running timer restarts it, so a burst of expansions or resizes leads to one
    // measurement, 10 ms after the last of them.
    m_widthTimer.setSingleShot(true);
    m_widthTimer.setInterval(10);
    connect(&m_widthTimer, &QTimer::timeout, this, &ExternalTreePane::realCalculateColumnWidth);
    connect(m_outline, &QTreeView::expanded, this, &ExternalTreePane::recalculateOutlineColumnWidth);
    connect(m_outline, &QTreeView::collapsed, this, &ExternalTreePane::recalculateOutlineColumnWidth);
    setupOutlineViewContentIsFixedWidth();

    // The shared model rescans on this notification first (its observer was registered before).
    m_observers.emplace_back(m_center, m_center.addObserver(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification,
                                                            nullptr, [this](const Notification &n) { rearrangeObjects(n.userInfo); }));
    m_observers.emplace_back(m_center, m_center.addObserver(kQMRCurrentDocDidChangedNotification, nullptr, [this](const Notification &n) {
        // The sender is compared by address with the window that holds the pane at this moment, so
        // documents changing in other windows are ignored.
        if (n.sender != static_cast<const void *>(window()))
            return;
        currentDocDidChanged(n.userInfo.value(QStringLiteral("path")).toString(),
                             n.userInfo.value(QStringLiteral("isLib")).toBool());
    }));
}

ExternalTreePane::~ExternalTreePane() = default;

QWidget *ExternalTreePane::outlineView()
{
    return m_outline;
}

QMRExternalCategoryItem *ExternalTreePane::nodeForViewIndex(const QModelIndex &index) const
{
    return m_proxy->nodeForIndex(index);
}

QModelIndex ExternalTreePane::viewIndexForNode(const QMRExternalCategoryItem *node) const
{
    return m_proxy->indexForNode(node);
}

QModelIndex ExternalTreePane::viewIndexForPath(const QString &fullPath) const
{
    // The lookup answers with an index of the source model, which the outline cannot use until it
    // is mapped to the proxy.
    return m_proxy->mapFromSource(m_folders.treeModel().indexForPath(fullPath));
}

void ExternalTreePane::loadTreeData(std::function<void()> ready)
{
    // The completion may run after the pane is gone. The guarded pointer is null by then, and
    // neither the outline nor `ready` is touched.
    QPointer<ExternalTreePane> self(this);
    m_folders.fetchExternalTreeDataWithCompletion([self, ready] {
        if (!self)
            return;
        for (int row = 0; row < self->m_proxy->rowCount(); ++row)
            self->m_outline->expand(self->m_proxy->index(row, 0));
        // Set before `ready` runs, so that the callback already sees a ready tree, with its top
        // rows expanded and nothing selected.
        self->m_isTreeViewReady = true;
        self->m_outline->clearSelection();
        if (ready)
            ready();
    });
}

void ExternalTreePane::setDarkTheme(bool dark)
{
    m_delegate->setIsDarkTheme(dark);
    // The buttons' symbols are drawn in the appearance's colour (dark ones vanish on a dark sidebar).
    const auto symbol = [this, dark](const char *name) {
        // For example "sidebar_search" becomes "sidebar_search_dark" in the dark appearance.
        const QString image = QLatin1String(name) + (dark ? QLatin1String("_dark") : QLatin1String());
        return QIcon(QPixmap::fromImage(velto::foundation::ApplicationImages::imageNamed(
            image, velto::foundation::ApplicationImages::kDefaultPointSize, devicePixelRatioF())));
    };
    m_libraryButton->setIcon(symbol("sidebar_folder_lib"));
    m_searchButton->setIcon(symbol("sidebar_search"));
}

void ExternalTreePane::setMessageText(const QString &text)
{
    m_lbMsg->setText(text);
    // A hidden label takes no room in the layout, so an empty message gives its space back to the
    // outline.
    m_lbMsg->setVisible(!text.isEmpty());
}

QString ExternalTreePane::messageText() const
{
    return m_lbMsg->text();
}

void ExternalTreePane::expandNode(const QModelIndex &index)
{
    if (m_proxy->canFetchMore(index))
        m_proxy->fetchMore(index);
    m_outline->expand(index);
}

// ---- reveal -----------------------------------------------------------------------------------

void ExternalTreePane::revealFileNavigatorWithURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    // Node paths are compared as plain strings, so "." and ".." parts, doubled slashes and a
    // trailing slash must be gone before the walk.
    const QString path = QDir::cleanPath(url.toLocalFile());
    // Reset once per reveal and not per group: the visits of both walks below count towards the
    // same limit.
    m_revealFileCallStackNumber = 0;
    m_revealStopped = false;
    QModelIndex iCloudGroup;
    QModelIndex foldersGroup;
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QModelIndex index = m_proxy->index(row, 0);
        const QMRExternalCategoryItem *node = nodeForViewIndex(index);
        if (!node || node->catType != QMRBaseTreeItem::CatTypeGroup)
            continue;
        // Groups are told apart by this prefix alone; any other group row counts as the folders
        // group, and the last one found is kept.
        if (node->fullPath().startsWith(QLatin1String("iCloud")))
            iCloudGroup = index;
        else
            foldersGroup = index;
    }
    const QUrl iCloudDocuments = m_folders.iCloudDocumentsURL();
    // This group is opened only for a path inside the iCloud documents folder, so other files
    // leave it as it was.
    if (iCloudGroup.isValid() && !iCloudDocuments.isEmpty() && isInside(path, QDir::cleanPath(iCloudDocuments.toLocalFile()))) {
        expandNode(iCloudGroup);
        navigatorTreeItemToPath(path, iCloudGroup);
    }
    // Only the visit limit sets m_revealStopped, so a walk that used up the limit is not followed
    // by a second one.
    if (foldersGroup.isValid() && !m_revealStopped) {
        expandNode(foldersGroup);
        navigatorTreeItemToPath(path, foldersGroup);
    }
}

bool ExternalTreePane::checkIsTreeNode(const QModelIndex &index, const QString &path)
{
    const QMRExternalCategoryItem *node = nodeForViewIndex(index);
    if (!node || node->fullPath() != path)
        return false;
    // Making the row current with ClearAndSelect drops the earlier selection, so the revealed row
    // ends up selected alone.
    m_outline->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_outline->scrollTo(index);
    return true;
}

// Walks down from a node towards the path: true when the walk ended (found, or the visit limit).
bool ExternalTreePane::navigatorTreeItemToPath(const QString &path, const QModelIndex &index)
{
    const QMRExternalCategoryItem *node = nodeForViewIndex(index);
    if (!node)
        return false;
    // A group's full path is a label such as "Folders", which can't contain a file path, so groups
    // are opened without the inside test.
    const bool isGroup = node->catType == QMRBaseTreeItem::CatTypeGroup;
    if ((isGroup || isInside(path, node->fullPath())) && !m_outline->isExpanded(index)
        && node->catType != QMRBaseTreeItem::CatTypeExternalFile)
        expandNode(index);
    // The starting node can be the target itself, as when a folder is revealed.
    if (checkIsTreeNode(index, path))
        return true;
    // A row that was already expanded skipped the step above, so its children may still have to be
    // fetched before they are counted.
    if (m_proxy->canFetchMore(index))
        m_proxy->fetchMore(index);
    const int rows = m_proxy->rowCount(index);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = m_proxy->index(row, 0, index);
        // The child is compared before any descent, and the walk enters only a folder that
        // contains the path; siblings cost one comparison each.
        if (checkIsTreeNode(child, path))
            return true;
        const QMRExternalCategoryItem *childNode = nodeForViewIndex(child);
        if (childNode && childNode->catType != QMRBaseTreeItem::CatTypeExternalFile
            && isInside(path, childNode->fullPath()) && navigatorTreeItemToPath(path, child))
            return true;
        // Counts children that did not match, across all levels of the walk. With the limit at
        // 13000, the 12999th goes on (12999 > 12999 is false) and the 13000th stops. Returning
        // true makes the callers' loops end as well, and the flag tells this end from a match.
        if (++m_revealFileCallStackNumber > kRevealVisitLimit - 1) {
            m_revealStopped = true;
            return true;
        }
    }
    return false;
}

// ---- following the current document ----------------------------------------------------------

void ExternalTreePane::currentDocDidChanged(const QString &path, bool isLib)
{
    // A library document or an empty path leaves the selection as it is.
    if (path.isEmpty() || isLib)
        return;
    // The keys are read when the notification arrives: with Shift, Control or Meta held, the
    // document's row joins the selection instead of replacing it.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    findAndSelectedCurrentDocWithPath(path, modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier));
}

bool ExternalTreePane::findAndSelectedCurrentDocWithPath(const QString &path, bool extend)
{
    const QString wanted = QDir::cleanPath(path);
    // Only the rows shown (inside expanded folders), in order.
    for (QModelIndex index = m_proxy->index(0, 0); index.isValid(); index = m_outline->indexBelow(index)) {
        const QMRExternalCategoryItem *node = nodeForViewIndex(index);
        // A folder or group row never matches here, even when its path is the same.
        if (!node || node->catType != QMRBaseTreeItem::CatTypeExternalFile || node->fullPath() != wanted)
            continue;
        const auto flags = extend ? QItemSelectionModel::Select | QItemSelectionModel::Rows
                                  : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        m_outline->selectionModel()->setCurrentIndex(index, flags);
        m_outline->scrollTo(index);
        return true;
    }
    const QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    // The document has no shown row, so a lone selected file row would point at a different file
    // and is cleared. A selected folder, or a selection of several rows, stays.
    if (!extend && selected.size() == 1) {
        const QMRExternalCategoryItem *node = nodeForViewIndex(selected.first());
        if (node && node->catType == QMRBaseTreeItem::CatTypeExternalFile)
            m_outline->selectionModel()->clearSelection();
    }
    return false;
}

// ---- rearrange --------------------------------------------------------------------------------

void ExternalTreePane::rearrangeObjects(const QVariantMap &userInfo)
{
    QScrollBar *scroller = m_outline->verticalScrollBar();
    // Read before the proxy sorts again, because the new layout can move the scroll bar.
    int position = scroller->value();
    m_proxy->invalidate();
    if (userInfo.value(QStringLiteral("op")).toString() == QLatin1String("addFolder")) {
        for (int row = 0; row < m_proxy->rowCount(); ++row) {
            const QModelIndex index = m_proxy->index(row, 0);
            const QMRExternalCategoryItem *node = nodeForViewIndex(index);
            // An empty group is left alone, as there would be nothing to show.
            if (node && node->catType == QMRBaseTreeItem::CatTypeGroup && node->fullPath() == kFoldersGroupPath
                && m_proxy->hasChildren(index))
                expandNode(index);
        }
    }
    if (userInfo.contains(QStringLiteral("yPos")))
        position += userInfo.value(QStringLiteral("yPos")).toInt();
    // The range follows the rows only once the view laid them out again.
    m_outline->doItemsLayout();
    // With position 120 and a "yPos" of 24 the target is 144; if the new rows only allow 130, the
    // view stops at 130.
    scroller->setValue(std::clamp(position, scroller->minimum(), scroller->maximum()));
    const QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    // Only the first top-level row is meant: row 0 inside a folder has a valid parent and keeps
    // its selection.
    if (selected.size() == 1 && selected.first().row() == 0 && !selected.first().parent().isValid())
        m_outline->selectionModel()->clearSelection();
    recalculateOutlineColumnWidth();
}

// ---- column width -----------------------------------------------------------------------------

void ExternalTreePane::setContentFixedWidth(bool fixed)
{
    m_isFixedWidth = fixed;
    setupOutlineViewContentIsFixedWidth();
}

void ExternalTreePane::setupOutlineViewContentIsFixedWidth()
{
    if (m_isFixedWidth) {
        // A measurement still pending from fitted mode must not run after the switch.
        m_widthTimer.stop();
        m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_outline->setColumnWidth(0, fixedColumnWidth());
    } else {
        m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        recalculateOutlineColumnWidth();
    }
}

void ExternalTreePane::recalculateOutlineColumnWidth()
{
    if (!m_isFixedWidth)
        m_widthTimer.start();
}

void ExternalTreePane::realCalculateColumnWidth()
{
    // The mode is tested again because this method is public and can be called without the timer.
    if (!m_isFixedWidth)
        m_outline->setColumnWidth(0, fittedColumnWidth());
}

int ExternalTreePane::fittedColumnWidth() const
{
    if (m_proxy->rowCount() == 0)
        return kEmptyColumnWidth;
    int widest = kFittedMinimumWidth;
    int needed = 0;
    const QFontMetrics metrics(m_outline->font());
    const int bottom = m_outline->viewport()->height();
    // Only the rows in view are measured.
    for (QModelIndex index = m_outline->indexAt(QPoint(0, 0)); index.isValid(); index = m_outline->indexBelow(index)) {
        // Rows come from top to bottom, so the first one starting below the viewport ends the
        // search. This keeps the cost tied to the visible rows, however large the tree is.
        if (m_outline->visualRect(index).top() > bottom)
            break;
        // The depth is the number of ancestors: 0 for a top-level row, 2 for a file in a folder of
        // a group.
        int level = 0;
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            ++level;
        const QMRExternalCategoryItem *node = nodeForViewIndex(index);
        QString text = index.data(Qt::DisplayRole).toString();
        // Group names are measured in capitals, so the column has room for them in that form.
        if (node && node->catType == QMRBaseTreeItem::CatTypeGroup)
            text = text.toUpper();
        widest = std::max(widest, level * m_outline->indentation() + metrics.horizontalAdvance(text));
        // At least what the view needs to draw the row whole: its indentation (a top-level row's
        // too, after its disclosure mark) and the delegate's icon and text with their margins,
        // which can come out a pixel wider than the sum above and elide the widest name.
        const int start = (level + (m_outline->rootIsDecorated() ? 1 : 0)) * m_outline->indentation();
        needed = std::max(needed, start + m_outline->sizeHintForIndex(index).width());
    }
    // Take a level 2 row with an indentation of 20, a text of 100 and a size hint of 150 in a
    // decorated tree. The text sum is 2 * 20 + 100 = 140, plus 48 makes 188; the drawn row needs 3
    // * 20 + 150 = 210, so the column becomes 210.
    return std::max(widest + kFittedExtraWidth, needed);
}

int ExternalTreePane::fixedColumnWidth() const
{
    // A viewport of 240 gives 240 - 0 - 40 = 200; one narrower than 40 gives 0 and not a negative
    // width.
    return std::max(0, m_outline->viewport()->width() - kIntercellSpacing - kFixedWidthInset);
}

int ExternalTreePane::columnWidth() const
{
    return m_outline->columnWidth(0);
}

void ExternalTreePane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Both modes depend on the size: the fixed width follows the viewport's width, and the fitted
    // one the rows that its height lets in.
    setupOutlineViewContentIsFixedWidth();
}
