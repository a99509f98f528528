// The library window: set-up, observers, window state and opening in a new window.
#include "library_window/QMRLibraryWindowController.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRMySplitView.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/list/QMRListViewController.h"
#include "library_window/tree/QMRBaseTreeModel.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "library_window/tree/QMRTreeViewController.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "window/QMREditorWrapViewController.h"
#include "window/QMRSplitViewController.h"
#include "window/WindowFrameGeometry.h"
#include "window/tabs/LITabControl.h"

#include <QFileInfo>
#include <QListView>
#include <QRegularExpression>
#include <QSplitter>

using velto::platform::Notification;

namespace {

// A function-local static is made on the first call, so a factory registered early in start-up
// always finds its slot. setEditorFactory writes through the reference and windowDidLoad reads
// through it.
TabEditorFactory &editorFactorySlot()
{
    static TabEditorFactory factory;
    return factory;
}

// Same pattern as the factory slot: one callback for all library windows, empty until
// setOpenInNewLibraryWindow fills it.
std::function<void(const QUrl &, std::function<void(QMRLibraryWindowController &)>)> &openInNewWindowSlot()
{
    static std::function<void(const QUrl &, std::function<void(QMRLibraryWindowController &)>)> open;
    return open;
}

// The destructor writes the splitter state under this key and windowDidLoad reads it back; a
// changed name would lose the stored layout.
const QString kSplitViewAutosaveName = QStringLiteral("libSplitView");

} // namespace

// Making the first window's widgets takes a while (styles, fonts, the toolbar): the library is
// read on other threads meanwhile, started before the base class makes them.
QMRLibraryWindowController::QMRLibraryWindowController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                                       LibraryTreeData &treeData, velto::platform::TimerDriver &driver,
                                                       QObject *parent)
    : QMRLibraryWindowController(prfs, center, treeData, driver, parent, startFirstListing(prfs, treeData))
{
}

// The public constructor evaluates startFirstListing as an argument of this one, so the reading is
// already under way when the base class constructor runs. An empty optional means nothing was
// started, and windowDidLoad then starts a listing itself.
QMRLibraryWindowController::QMRLibraryWindowController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                                       LibraryTreeData &treeData, velto::platform::TimerDriver &driver,
                                                       QObject *parent, std::optional<ListingPrefetch> firstListing)
    : QMRBaseWindowController(prfs, center, parent)
    , m_treeData(treeData)
    , m_driver(driver)
    , m_listingPrefetch(std::move(firstListing))
{
    selectEditorRange = [](WindowEditor *editor, qsizetype start, qsizetype length) {
        editor->setTextViewSelectedRange(start, length);
    };
}

QMRLibraryWindowController::~QMRLibraryWindowController()
{
    // The observers' callbacks capture this, so they go first: a notification posted during the
    // rest of the teardown must not reach a half-destroyed window.
    m_libraryObservers.clear();
    if (m_searchTimer)
        m_searchTimer->stop();
    // The key is shared by all library windows, so the window destroyed last decides the layout
    // the next one starts with. A window that was never loaded may have no split view, hence the
    // tests.
    if (splitViewController() && splitViewController()->splitView())
        prfs().store().setBytes(kSplitViewAutosaveName,
                                static_cast<QSplitter *>(splitViewController()->splitView())->saveState());
}

std::unique_ptr<QMRLibraryWindowController> QMRLibraryWindowController::windowControllerByStoryboard()
{
    auto controller = std::make_unique<QMRLibraryWindowController>(MyPreferences::sharedInstance());
    controller->windowDidLoad();
    return controller;
}

// The factory is read in windowDidLoad, so a window loaded before this call keeps what it had.
void QMRLibraryWindowController::setEditorFactory(TabEditorFactory factory)
{
    editorFactorySlot() = std::move(factory);
}

// Replaces the callback for all windows at once. With an empty function, openInNewWindowWithURL
// returns without doing anything.
void QMRLibraryWindowController::setOpenInNewLibraryWindow(
    std::function<void(const QUrl &, std::function<void(QMRLibraryWindowController &)>)> open)
{
    openInNewWindowSlot() = std::move(open);
}

// Asks the hook again on each call and keeps no copy, so a manager registered later is picked up.
// The result can be null, which tabsOpenedDocumentData checks before using it.
std::shared_ptr<QMRDBManager> QMRLibraryWindowController::libraryDBManager()
{
    auto &services = LibraryWindowServices::shared();
    return services.dbManager ? services.dbManager() : QMRLibraryHelper::shared().mainLibraryDBManager();
}

QUrl QMRLibraryWindowController::libraryDocsURL()
{
    auto &services = LibraryWindowServices::shared();
    return services.docsURL ? services.docsURL() : QMRLibraryHelper::shared().mainLibraryDocsURL();
}

std::shared_ptr<QMRDBManager> QMRLibraryWindowController::dbManager() const
{
    return libraryDBManager();
}

QUrl QMRLibraryWindowController::docsURL() const
{
    return libraryDocsURL();
}

// ---------------------------------------------------------------------------------------------
// Set-up

void QMRLibraryWindowController::windowDidLoad()
{
    // A second call must not make the panes and observers again; windowControllerByStoryboard has
    // already run this once for the controller it returns.
    if (isWindowLoaded())
        return;
    // The first listing and the sidebar's tree are read on other threads while this one makes
    // the window (their results are taken once the tree view is ready); the constructor started
    // them unless the window's state names another node first.
    if (const qint64 first = firstListedCatUUID(); !m_listingPrefetch || m_listingPrefetch->uuid != first)
        prefetchListDataByCatUUID(first);
    m_treeData.fetchLibraryTreeDataWithCompletion({});
    QMRBaseWindowController::windowDidLoad();
    migrateAndApplyLegacyToolbarIfNeeded(true);

    // The three pane members are QPointers: they turn null when a pane is deleted elsewhere, and
    // this class does not delete the panes itself. That is why the methods below test them before
    // use.
    m_tree = new QMRTreeViewController(*this, m_treeData, center());
    m_list = new QMRListViewController(center());
    // The list gets the docs folder as it is at this moment, while the editor area below gets a
    // function and can ask again later.
    m_list->libDocsURL = docsURL();
    m_list->currentOpenDocUUID = [this] { return currentDocumentUUID(); };
    m_list->setWindowController(this);
    m_editorArea = new QMREditorWrapViewController(prfs(), center());
    m_editorArea->setIsLibraryEditor(true);
    m_editorArea->setListViewVC(m_list->notificationSender());
    m_editorArea->setWindowController(this);
    if (editorFactorySlot())
        m_editorArea->setEditorFactory(editorFactorySlot());
    m_editorArea->setLibraryDocsURLProvider([this] { return docsURL(); });
    setTreeViewVC(m_tree);
    setListViewVC(m_list);
    setEditorWrapViewVC(m_editorArea);

    // The splitter's state under the autosave name.
    auto *splitter = static_cast<QSplitter *>(splitViewController()->splitView());
    // Read after the panes have been handed over, because a QSplitter applies restored sizes to
    // the widgets it holds. An empty value means nothing was saved yet and the present layout
    // stays.
    const QByteArray saved = prfs().store().bytesValue(kSplitViewAutosaveName);
    if (!saved.isEmpty())
        splitter->restoreState(saved);

    // Needs m_tree, whose address filters the tree's notifications, and must come before the
    // tree's first selection at the end of this method so that the selection is heard.
    registerObservers();
    m_editorArea->setupAllUI();
    // Both preference values are recorded before the preference observer is added, so the first
    // change notification finds them filled.
    m_prfsIsDocumentListGroupByCategories = prfs().isGroupLibDocumentsList();
    m_prfsLibraryDefaultSortType = prfs().libraryDefaultSortType();

    auto add = [this](const QString &name, const void *sender, std::function<void(const Notification &)> f) {
        m_libraryObservers.emplace_back(center(), center().addObserver(name, sender, std::move(f)));
    };
    add(QString(kQMRPreferencesDidChangeNotification), nullptr,
        [this](const Notification &) { preferencesDidChangeNotification(); });
    // The engine is looked up once, here: one registered after this window has loaded is not
    // observed by it. Its sender pointer limits both observers to that engine.
    if (auto engine = LibraryWindowServices::shared().searchEngine) {
        const void *sender = engine->notificationSender();
        add(kQMRSearchControllerDidUpdateResultNotification, sender,
            [this](const Notification &n) { searchResultDidUpdateNotification(n); });
        add(kQMRSearchControllerDidUpdateInfoUINotification, sender,
            [this](const Notification &n) { searchInfoUIDidUpdateNotification(n); });
    }

    setupBaseUI();
    // Comes last because selecting a node can start a listing at once, which needs the panes, the
    // observers and the recorded preferences in place.
    m_tree->setupTreeViewDataSelectedStatus();
}

// The tree's notifications are filtered by this window's own tree, so a selection in another
// library window does not change this list. The others name no sender, since a library change
// concerns each open window.
void QMRLibraryWindowController::registerObservers()
{
    auto add = [this](const QString &name, const void *sender, std::function<void(const Notification &)> f) {
        m_libraryObservers.emplace_back(center(), center().addObserver(name, sender, std::move(f)));
    };
    const void *tree = m_tree.data();
    // Each library change also makes a listing read before it stale.
    add(kQMRLibraryCategoryItemDidChangedNotification, nullptr, [this](const Notification &) {
        // The count goes up before the fetch, so the fetch cannot accept an outdated prefetch: a
        // listing started at count 0 no longer matches once the count is 1.
        ++m_libraryChanges;
        fetchAndReloadListData();
    });
    add(kQMRTreeViewControllerSelectionDidChangeNotification, tree,
        [this](const Notification &n) { treeViewSelectionDidChangeNotification(n); });
    add(kQMRTreeViewControllerSelectionTagDidChangeNotification, tree,
        [this](const Notification &n) { treeViewTagSelectionDidChange(n); });
    add(kQMRCatSortDidChangedNotification, nullptr, [this](const Notification &n) {
        ++m_libraryChanges;
        catSortTypeDidChangedNotification(n);
    });
    add(kQMRDocumentHeadTextDidChangedNotification, nullptr, [this](const Notification &n) {
        ++m_libraryChanges;
        docHeadTextDidChangedNotification(n);
    });
    add(kQMRNavigatorVCNeedToRefreshNotification, nullptr, [this](const Notification &) { navigationUINeedToRefreshNotification(); });
    add(kQMRLibraryDocumentsListNeedReloadNotification, nullptr, [this](const Notification &) {
        ++m_libraryChanges;
        documentNeedReloadNotification();
    });
}

// ---------------------------------------------------------------------------------------------
// Window state

void QMRLibraryWindowController::updateSplitViewCatAndListWidth()
{
    QMRSplitViewController *split = splitViewController();
    auto *splitter = static_cast<QSplitter *>(split->splitView());
    QList<int> sizes = splitter->sizes();
    // The code below indexes the category, list and content panes, so a splitter that does not
    // have all three is left alone.
    if (sizes.size() < 3)
        return;
    // The total stays the reference while the side panes change: sizes 200, 300 and 700 make 1200,
    // and stored widths of 250 and 350 leave 600 for the content.
    const int total = sizes.at(0) + sizes.at(1) + sizes.at(2);
    // A collapsed pane keeps its present size, as setting a width here would open it again. Its
    // stored width still goes into lastWidth below.
    if (paneCatWidth() > 0 && !split->catItem()->collapsed)
        sizes[0] = int(paneCatWidth());
    if (paneListWidth() > 0 && split->listItem() && !split->listItem()->collapsed)
        sizes[1] = int(paneListWidth());
    if (paneCatWidth() > 0)
        split->catItem()->lastWidth = int(paneCatWidth());
    if (paneListWidth() > 0 && split->listItem())
        split->listItem()->lastWidth = int(paneListWidth());
    // When the side panes leave too little, the minimum wins and the sum exceeds the real width;
    // QSplitter then spreads the difference over the panes without growing itself.
    sizes[2] = qMax(QMRSplitViewController::kContentMinimumWidth, total - sizes.at(0) - sizes.at(1));
    splitter->setSizes(sizes);
}

// Answers 0 when no library document is current, be it for lack of tabs or of a document.
// updateTheListContentData relies on this and stops at 0.
qint64 QMRLibraryWindowController::currentDocumentUUID() const
{
    if (!m_editorArea || m_editorArea->editorViewsArr().isEmpty())
        return 0;
    const auto document = m_editorArea->theDoc();
    return document ? document->libraryDocumentUUID() : 0;
}

QVariantMap QMRLibraryWindowController::theWindowStates()
{
    // The base values: "paneState", "pw1", "pw2", "winRect" (focus-mode rules) and "isShowInfoSide".
    QVariantMap states = baseWindowStateValues();
    if (!states.contains(QStringLiteral("pw2")))
        states.insert(QStringLiteral("pw2"), 0.0);
    // Written even without a list, because setupWindowStates restores the tree just when this key
    // and "categoriesState" are both present. It ignores an empty rectangle later by its height.
    states.insert(QStringLiteral("listRect"), velto::window::rectString(m_list ? m_list->visibleRect() : QRect()));

    // The map serves as a set: an expanded node with uuid 12 is stored as "12" with value 1, and
    // restoring looks at the key alone.
    QVariantMap expanded;
    const int rows = m_tree ? m_tree->numberOfRows() : 0;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_tree->indexAtRow(row);
        if (m_tree->outline()->isExpanded(index))
            if (const auto node = m_tree->nodeAtRow(row))
                expanded.insert(QString::number(node->uuid), 1);
    }
    states.insert(QStringLiteral("categoriesState"), expanded);
    const auto selected = m_tree ? m_tree->selectedNode() : nullptr;
    // 0 stands for no selection.
    states.insert(QStringLiteral("selectedCategoryUUID"), selected ? selected->uuid : qint64(0));

    QVariantList tabs;
    if (m_editorArea) {
        // Tabs are stored in their present order, and setupWindowStates adds them again in that
        // order.
        for (const QMRTabRecordPtr &record : m_editorArea->editorViewsArr())
            tabs.append(QVariantMap{{QStringLiteral("artUUID"), record->artUUID.value_or(0)},
                                    {QStringLiteral("editorAreaState"), record->vc ? record->vc->editorAreaViewState() : 0}});
    }
    states.insert(QStringLiteral("openedTabs"), tabs);
    states.insert(QStringLiteral("currentDocUUID"), currentDocumentUUID());
    states.insert(QStringLiteral("type"), QStringLiteral("lib"));
    return states;
}

// The form without isNewWin counts as a new window, so a saved "winRect" is applied too.
void QMRLibraryWindowController::setupWindowStates(const QVariantMap &states, bool isRestoreDocs)
{
    setupWindowStates(states, isRestoreDocs, true);
}

void QMRLibraryWindowController::setupWindowStates(const QVariantMap &states, bool isRestoreDocs, bool isNewWin)
{
    // Widths, side panel, pane state; the frame only for a new window.
    QVariantMap base = states;
    if (!isNewWin)
        base.remove(QStringLiteral("winRect"));
    applyBaseWindowStates(base);

    if (states.contains(QStringLiteral("listRect")) && states.contains(QStringLiteral("categoriesState")) && m_tree) {
        const QVariantMap expanded = states.value(QStringLiteral("categoriesState")).toMap();
        const qint64 selectedUUID = states.value(QStringLiteral("selectedCategoryUUID")).toLongLong();
        // Walk from the root's children; a node is expanded before its children are walked.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            QMRBaseTreeModel *model = m_tree->treeController();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                // A node of another type is passed over together with its children, since the walk
                // does not descend into it.
                const auto *node = dynamic_cast<const QMRCatTreeItem *>(model->nodeAt(index));
                if (!node)
                    continue;
                if (expanded.contains(QString::number(node->uuid)) && !m_tree->outline()->isExpanded(index))
                    m_tree->outline()->expand(index);
                // A group is not selected even if its uuid matches. When no node has the saved
                // uuid, for example after a category was deleted, the walk leaves the selection as
                // it is.
                if (node->uuid == selectedUUID && node->catType != QMRBaseTreeItem::CatTypeGroup)
                    m_tree->selectNode(node);
                walk(index);
            }
        };
        walk(QModelIndex());
        const auto rect = velto::window::parseRectString(states.value(QStringLiteral("listRect")).toString());
        // Scrolling follows the walk because selecting a node can refill the list, which would
        // undo an earlier scroll position.
        if (rect && rect->height() > 0 && m_list)
            m_list->scrollRectToVisible(*rect);
    }

    if (isRestoreDocs && states.contains(QStringLiteral("openedTabs")) && m_editorArea) {
        const qint64 current = states.value(QStringLiteral("currentDocUUID")).toLongLong();
        for (const QVariant &value : states.value(QStringLiteral("openedTabs")).toList()) {
            const QVariantMap entry = value.toMap();
            const qint64 uuid = entry.value(QStringLiteral("artUUID")).toLongLong();
            // The view state is stored before its tab is added, so it is already there when the
            // tab's editor is set up.
            m_editorArea->dicEditorAreaViewState().insert(QMREditorWrapViewController::viewStateKeyForLibraryDocument(uuid),
                                                         entry.value(QStringLiteral("editorAreaState")).toInt());
            // The last argument marks the tab that was current: with saved documents 5, 8 and 9
            // and "currentDocUUID" 8, it is true for 8 and false for the others.
            m_editorArea->addNewOrReplaceLibraryTabByUUID(uuid, false, uuid == current);
        }
        // Set before reloadData so that the flag is already up during this first load of the
        // restored tabs.
        m_editorArea->setIsTabControllFirstReloadData(true);
        m_editorArea->tabControl()->reloadData();
        m_editorArea->checkTabControlHideORVisible();
    }
}

void QMRLibraryWindowController::setupTheWindowTabsAndTreeState()
{
    // Restores at most once per window. Without state data the flag stays unset, so a later call
    // can still restore when data has arrived.
    if (windowStatesData().isEmpty() || isWindowStateIsInited())
        return;
    // Set before the restore, so a nested call made while the states are applied returns at once.
    setIsWindowStateIsInited(true);
    setupWindowStates(windowStatesData(), true, false);
}

void QMRLibraryWindowController::navigationUINeedToRefreshNotification()
{
    // Taken before the reload, which can lose the expanded nodes and the selection. Putting the
    // states back leaves the tabs and the window frame alone, as both flags are false.
    const QVariantMap states = theWindowStates();
    if (m_tree)
        m_tree->reloadTreeViewData();
    setupWindowStates(states, false, false);
}

QMRLibraryWindowController::Rows QMRLibraryWindowController::tabsOpenedDocumentData() const
{
    Rows rows;
    const auto manager = dbManager();
    if (!manager || !m_editorArea)
        return rows;
    const qint64 current = currentDocumentUUID();
    for (const QMRTabRecordPtr &record : m_editorArea->editorViewsArr()) {
        // Tabs without a library document give no row, nor do documents the database no longer
        // has.
        if (!record->artUUID)
            continue;
        const auto article = manager->itemDBArticleWithUUID(*record->artUUID);
        if (!article)
            continue;
        Row row = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(article, *manager);
        // With tabs 5, 8 and 9 and 8 current, the rows come out as 8, 5, 9: the rest keep their
        // tab order.
        if (article->uuid == current)
            rows.prepend(row);
        else
            rows.append(row);
    }
    return rows;
}

void QMRLibraryWindowController::openInNewWindow(QObject *)
{
    const auto document = theDoc();
    if (document)
        openInNewWindowWithURL(document->fileURL());
}

void QMRLibraryWindowController::openInNewWindowWithURL(const QUrl &url)
{
    // toLocalFile gives an empty string for a URL that is not a local file, so such a URL fails
    // the existence test just like a missing file.
    if (url.isEmpty() || !QFileInfo::exists(url.toLocalFile()))
        return;
    auto &open = openInNewWindowSlot();
    if (!open)
        return;
    // Captured by value: the callback runs after the new window is shown, when this window may
    // have changed or closed.
    const QVariantMap states = theWindowStates();
    open(url, [states](QMRLibraryWindowController &controller) {
        controller.setIsOpenInNewWindowAction(true);
        // The new window takes over the layout and the tree state but not the open tabs. The
        // reveal comes afterwards, so that the restored selection does not override it.
        controller.setupWindowStates(states, false, true);
        controller.revealInNavigator(nullptr);
    });
}

// ---------------------------------------------------------------------------------------------
// Head text

QString QMRLibraryWindowController::currentEditorText() const
{
    // No editor and an empty text both give an empty string, which
    // updateTabsTitlesAndRearrangeData shows as the "untitled" title.
    const TabEditor *editor = m_editorArea ? m_editorArea->currentTabEditor() : nullptr;
    return editor ? editor->textString() : QString();
}

void QMRLibraryWindowController::docHeadTextDidChangedNotification(const Notification &notification)
{
    // Without a "url" the change is taken to concern the current tab, and the list is not touched.
    // With one, the tab title changes just when that document is the current one.
    if (!notification.userInfo.contains(QStringLiteral("url"))) {
        updateTabsTitlesAndRearrangeData();
        return;
    }
    const QUrl url = notification.userInfo.value(QStringLiteral("url")).toUrl();
    const auto document = theDoc();
    if (document && document->fileURL() == url)
        updateTabsTitlesAndRearrangeData();
    updateTheListContentData();
}

void QMRLibraryWindowController::updateTabsTitlesAndRearrangeData()
{
    if (!m_editorArea || !m_editorArea->tabControl())
        return;
    const auto record = std::dynamic_pointer_cast<QMRTabRecord>(m_editorArea->tabControl()->selectedItem());
    if (!record)
        return;
    // Cutting to 40 characters first bounds both the search for a line end and the title, however
    // long the document is.
    QString head = currentEditorText().left(40);
    QString title;
    if (head.isEmpty()) {
        title = velto::platform::localizedString("untitled");
    } else {
        // Covers the Unicode line and paragraph separators and next-line character besides \n and
        // \r, so none of them ends up in a tab title. From "Plan\nbuy milk" the title is made from
        // "Plan". Being static, the pattern is compiled once.
        static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x{85}]"));
        const qsizetype at = head.indexOf(newline);
        if (at >= 0)
            head = head.left(at);
        title = qmr::string::documentTitleRemoveMark(head);
    }
    // Stored in the record first, so that the tab control and the window title are refreshed with
    // the new title in place.
    record->title = title;
    m_editorArea->tabControl()->rearrangeData();
    updateWindowTitle();
}

void QMRLibraryWindowController::updateTheListContentData()
{
    if (!m_list)
        return;
    const qint64 uuid = currentDocumentUUID();
    if (uuid <= 0)
        return;
    for (int row = 0; row < m_list->listContent.size(); ++row) {
        const Row &item = m_list->listContent.at(row);
        // The list may hold null rows, which are skipped. The first row with the uuid is updated
        // and the loop ends there.
        if (!item || item->documentUUID() != uuid)
            continue;
        // The row is filled from the editor's text, so it follows typing without reading the file
        // or the database. Title and excerpt share these first 150 characters.
        const QString head = currentEditorText().left(150);
        const qsizetype feed = head.indexOf(QLatin1Char('\n'));
        if (feed < 0) {
            item->title = qmr::string::documentTitleRemoveMark(head);
            // Cleared so that the excerpt of an earlier, longer text does not stay behind.
            item->content.clear();
        } else {
            // From "Plan\nbuy milk\ncall" the title is made from "Plan" and the excerpt becomes
            // "buy milk call". The item is shared with the list, so writing to it changes the
            // list's own data and reloading this one row is enough.
            item->title = qmr::string::documentTitleRemoveMark(head.left(feed));
            QString rest = head.mid(feed + 1);
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            item->content = rest.trimmed();
        }
        m_list->reloadRow(row);
        return;
    }
}
