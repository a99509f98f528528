/*
 * Runs the window that shows external folders as a tree beside an editor area with tabs. Loading
 * the window builds both panes, links the tree's commands to the editor and the open documents
 * through hooks, and then loads the tree; stored tabs and expansion are restored once that has
 * finished. One state map serves both restoring a window and opening another like it:
 * theWindowStates writes it and setupWindowStates reads it. Work that completes later, such as
 * opening a document or the delayed focus, holds a QPointer to the controller and stops when it is
 * gone.
 */
#include "external/QMRExternalWindowController.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/textview/QMREditorTextView.h"
#include "external/ExternalFolders.h"
#include "external/ExternalTreePane.h"
#include "external/QMRDirWatchingController.h"
#include "external/cleaner/QMRClearUnReferenceImagesWindowController.h"
#include "external/tree/ExternalTreeDocuments.h"
#include "external/tree/ExternalTreeOutlineView.h"
#include "external/tree/ExternalTreeSortProxyModel.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRCustomOutlineView.h"
#include "foundation/views/QMRMySplitView.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "window/QMREditorWrapViewController.h"
#include "window/tabs/EditorVCTabEditor.h"

#include <QDir>
#include <QFileInfo>
#include <QTextCursor>

using velto::platform::Dispatch;
using velto::platform::Notification;

namespace {

// Stands for a tab without a file. It is written into window states in place of a file URL, and
// windowTitleForDocumentDisplayName recognises an untitled tab by a uuid that starts with it.
const QString kNewTab = QStringLiteral("newtab://");
const QString kSplitSizesKey = QStringLiteral("NSSplitView Subview Frames extSplitView");

// A URL kept in a state: a URL value or its text.
QUrl urlValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        return QUrl(value.toString());
    return {};
}

// Reads the other form a state may hold, an encoded path as text, which is tried only when the URL
// key gives nothing. A value that is not text or does not decode gives an empty URL, which callers
// take as no document.
QUrl legacyPathURL(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return {};
    return QMRUtilities::fileURLWithBase64DocPath(value.toString()).value_or(QUrl());
}

} // namespace

QMRExternalWindowController::QMRExternalWindowController(MyPreferences &prfs, ExternalFolders &folders,
                                                         velto::platform::NotificationCenter &center, QObject *parent)
    : QMRBaseWindowController(prfs, center, parent)
    , m_folders(folders)
{
}

QMRExternalWindowController::~QMRExternalWindowController()
{
    // The panes are the window's widgets; the base must not reach them once they are gone.
    setTreeViewVC(nullptr);
    setEditorWrapViewVC(nullptr);
    delete m_treePane.data();
    delete m_editorArea.data();
}

QMRExternalWindowController *QMRExternalWindowController::windowControllerByStoryboard(
    MyPreferences &prfs, ExternalFolders &folders, const std::shared_ptr<QMRZNDocument> &document,
    velto::platform::NotificationCenter &center)
{
    // The controller is returned without a parent and with its window not yet loaded. The caller
    // has to call windowDidLoad and arrange for its deletion.
    auto *controller = new QMRExternalWindowController(prfs, folders, center);
    controller->setWindowDocument(document);
    return controller;
}

namespace {

// Presents the controller to the document layer as a document window and owns it: destroying this
// object deletes the controller. If the controller is deleted elsewhere first, the QPointer turns
// null, the queries answer null or false, and the delete in the destructor does nothing.
class ExternalDocumentWindow : public DocumentWindowController
{
public:
    explicit ExternalDocumentWindow(QMRExternalWindowController *controller)
        : m_controller(controller)
    {
    }
    ~ExternalDocumentWindow() override { delete m_controller.data(); }

    QWidget *window() const override { return m_controller ? m_controller->window() : nullptr; }
    void showWindow() override
    {
        if (m_controller && m_controller->window())
            m_controller->window()->show();
    }
    void setupPaneWithPaneState(int paneState) override
    {
        if (m_controller)
            m_controller->setupPaneWithPaneState(paneState);
    }
    bool isOutlineViewInOpen() const override
    {
        // Also false before the window is loaded, because the editor area does not exist until
        // then.
        return m_controller && m_controller->editorArea() && m_controller->editorArea()->isOutlineViewInOpen();
    }

private:
    QPointer<QMRExternalWindowController> m_controller;
};

} // namespace

std::unique_ptr<DocumentWindowController> QMRExternalWindowController::documentWindowController(
    MyPreferences &prfs, ExternalFolders &folders, const std::shared_ptr<QMRZNDocument> &document,
    velto::platform::NotificationCenter &center)
{
    QMRExternalWindowController *controller = windowControllerByStoryboard(prfs, folders, document, center);
    controller->windowDidLoad();
    return std::make_unique<ExternalDocumentWindow>(controller);
}

void QMRExternalWindowController::windowDidLoad()
{
    // A repeated call must not build a second set of panes, hooks and observers.
    if (isWindowLoaded())
        return;
    QMRBaseWindowController::windowDidLoad();
    splitViewController()->splitView()->setObjectName(kSplitViewAutosaveName);

    m_treePane = new ExternalTreePane(m_folders, center());
    m_treeCommands = new QMRExternalTreeViewController(*m_treePane, m_folders, prfs(), center(), m_treePane);
    m_treeCommands->hooks().openInNewWindow = [this](const QUrl &url) { openInNewWindowWithURL(url); };
    m_treeCommands->hooks().focusEditor = [this] { focusTheEditorForEdit(); };
    // The tree's file operations keep the open documents in step.
    m_treeDocuments = std::make_unique<ExternalTreeDocuments>(DocumentController::shared(), center());
    QMRExternalTreeViewController::Hooks &hooks = m_treeCommands->hooks();
    hooks.saveDocumentsBelow = [this](const QString &path) { return m_treeDocuments->saveDocumentsBelow(path); };
    hooks.repointDocuments = [this](const QString &oldPath, const QString &newPath) {
        m_treeDocuments->repointDocuments(oldPath, newPath);
    };
    hooks.moveDocument = m_treeDocuments->mover();
    hooks.cleanUnReferenceImages = [this](const QUrl &folder) { cleanUnReferenceImagesWithURL(folder); };
    hooks.editPopoverDidClose = [this] {
        // The document is marked for a new render before the preview is asked to render if needed.
        // The preview step applies only when the current tab holds an EditorVCTabEditor that has
        // an editor.
        if (const auto doc = theDoc())
            doc->setIsReRenderMarkdownHtml(true);
        const auto *tab = m_editorArea ? dynamic_cast<EditorVCTabEditor *>(m_editorArea->currentTabEditor()) : nullptr;
        if (tab && tab->editor())
            tab->editor()->renderEditorPreviewWebViewIfNeeded();
    };
    hooks.searchExternalFolder = [](const QUrl &folder) {
        if (WindowAppServices *services = WindowServices::shared().appServices())
            services->searchExternalModeWithFolderURL(folder);
    };
    m_editorArea = new QMREditorWrapViewController(prfs(), center());
    m_editorArea->setWindowController(this);
    m_editorArea->setExternalTreeViewVC(static_cast<const void *>(m_treePane.data()));
    m_editorArea->setIsLibraryEditor(false);
    m_editorArea->setWindowDocument(m_windowDocument);
    // The optional callback runs after the standard settings, so it can override them, and before
    // setupAllUI, so the interface is built with its changes in place.
    if (m_configureEditorArea)
        m_configureEditorArea(*m_editorArea);
    setTreeViewVC(m_treePane);
    setEditorWrapViewVC(m_editorArea);
    m_editorArea->setupAllUI();
    setupBaseUI();
    // This comes after the panes are handed over, because stored sizes are applied only when their
    // count equals the number of panes in the splitter.
    restoreSplitSizes();
    connect(splitViewController()->splitView(), &QSplitter::splitterMoved, this, [this] { saveSplitSizes(); });

    observe(kQMRDocumentHeadTextDidChangedNotification, nullptr,
            [this](const Notification &n) { docHeadTextDidChangedNotification(n); });
    observe(kQMRDirWatchingControllerPollingNotification, nullptr,
            [this](const Notification &n) { showPollingMessage(n); });

    QPointer<QMRExternalWindowController> self(this);
    // Restoring waits for the tree, since expansion is applied to its nodes. The guarded pointer
    // covers a callback that arrives after the controller has been deleted.
    m_treePane->loadTreeData([self] {
        if (self)
            self->setupTheWindowTabsAndTreeState();
    });
}

void QMRExternalWindowController::restoreSplitSizes()
{
    const QVariantList stored = prfs().store().listValue(kSplitSizesKey);
    QList<int> sizes;
    for (const QVariant &value : stored)
        sizes.append(value.toInt());
    // Without stored sizes, or with a different number of them, the current layout stays: three
    // stored values are not applied to a splitter with two panes.
    if (!sizes.isEmpty() && sizes.size() == splitViewController()->splitView()->count())
        splitViewController()->splitView()->setSizes(sizes);
}

void QMRExternalWindowController::saveSplitSizes()
{
    QVariantList sizes;
    for (int size : splitViewController()->splitView()->sizes())
        sizes.append(size);
    prfs().store().setList(kSplitSizesKey, sizes);
}

void QMRExternalWindowController::showPollingMessage(const Notification &notification)
{
    showMessageInfo(notification.userInfo.value(QStringLiteral("message")).toString());
}

QStringList QMRExternalWindowController::toolbarDefaultItemIdentifiers() const
{
    return {QStringLiteral("ToolbarNavigator"), QStringLiteral("PrevNext"), kFlexibleSpaceIdentifier,
            QStringLiteral("PreviewMenu"),      QStringLiteral("Syntax"),   QStringLiteral("InsertImagesMenu"),
            QStringLiteral("Table"),            QStringLiteral("ToolbarImgUpload"), QStringLiteral("OutlineView"),
            QStringLiteral("Share")};
}

// Walks the open rows depth first and uses each node's full path as a key; the value 1 is only a
// filler, as the reader tests for the key. The walk does not enter a collapsed row, so a folder
// left open inside a closed one is not recorded. It goes through the proxy model because the
// outline is asked about the proxy's indexes.
void QMRExternalWindowController::collectExpanded(const QModelIndex &parent, QVariantMap &expanded) const
{
    const ExternalTreeSortProxyModel &model = *m_treePane->proxy();
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (!m_treePane->outline()->isExpanded(index))
            continue;
        const QMRExternalCategoryItem *node = model.nodeForIndex(index);
        if (node && !node->fullPath().isEmpty())
            expanded.insert(node->fullPath(), 1);
        collectExpanded(index, expanded);
    }
}

QVariantMap QMRExternalWindowController::theWindowStates()
{
    QVariantMap states = baseWindowStateValues();
    states.remove(QStringLiteral("pw2"));
    states.insert(QStringLiteral("type"), QStringLiteral("ext"));
    QVariantMap expanded;
    if (m_treePane)
        collectExpanded({}, expanded);
    states.insert(QStringLiteral("categoriesState"), expanded);

    QUrl current(kNewTab);
    QVariantList tabs;
    if (m_editorArea) {
        if (const auto doc = m_editorArea->theDoc(); doc && !doc->fileURL().isEmpty())
            current = doc->fileURL();
        for (const QMRTabRecordPtr &record : m_editorArea->editorViewsArr()) {
            // The loaded document's URL comes first, then the URL kept in the tab record, then the
            // new-tab marker. A tab whose editor has not been created is therefore still stored,
            // with 0 as its view state.
            QUrl url;
            if (record->vc && record->vc->document())
                url = record->vc->document()->fileURL();
            if (url.isEmpty())
                url = record->srcURL;
            if (url.isEmpty())
                url = QUrl(kNewTab);
            tabs.append(QVariantMap{{QStringLiteral("fullURL"), url},
                                    {QStringLiteral("editorAreaState"), record->vc ? record->vc->editorAreaViewState() : 0}});
        }
    }
    states.insert(QStringLiteral("currentDocURL"), current);
    states.insert(QStringLiteral("openedTabs"), tabs);
    return states;
}

void QMRExternalWindowController::setupTheWindowTabsAndTreeState()
{
    const QVariantMap states = windowStatesData();
    // With no stored state the flag stays unset, so a later call can still restore. Once it is
    // set, further calls do nothing and cannot add the tabs a second time.
    if (states.isEmpty() || isWindowStateIsInited())
        return;
    setIsWindowStateIsInited(true);
    setupWindowStates(states, true);
}

// Applies a state map in one of two ways. With isRestoreDocs true it brings back the base state,
// the tree expansion, the tabs and the current document. With false, as used for a new window made
// from this one, it stops after the expansion and leaves the tabs alone.
void QMRExternalWindowController::setupWindowStates(const QVariantMap &states, bool isRestoreDocs)
{
    // The frame is taken only when the state is copied into a new window; a restored window gets
    // its frame from the application controller.
    QVariantMap base = states;
    if (isRestoreDocs)
        base.remove(QStringLiteral("winRect"));
    base.remove(QStringLiteral("pw2"));
    applyBaseWindowStates(base);

    if (states.contains(QStringLiteral("categoriesState")))
        setupOutlineViewState(m_folders.externalTreeData(), states.value(QStringLiteral("categoriesState")).toMap());

    if (!isRestoreDocs || !m_editorArea)
        return;
    QUrl current = urlValue(states.value(QStringLiteral("currentDocURL")));
    if (current.isEmpty())
        current = legacyPathURL(states.value(QStringLiteral("currentDocPath")));
    const QVariantList tabs = states.value(QStringLiteral("openedTabs")).toList();
    for (const QVariant &entry : tabs) {
        const QVariantMap tab = entry.toMap();
        QUrl url = urlValue(tab.value(QStringLiteral("fullURL")));
        if (url.isEmpty())
            url = legacyPathURL(tab.value(QStringLiteral("fullPath")));
        // Entries without a file are skipped: a state with "/a.md" and one new-tab marker adds
        // only the tab for "/a.md".
        if (url.isEmpty() || url.toString().startsWith(kNewTab))
            continue;
        // The view state is stored under the file's path before the tab is added, so it is already
        // there if adding the tab creates the editor. Only the tab whose URL equals the current
        // one is asked to display.
        m_editorArea->dicEditorAreaViewState().insert(url.toLocalFile(),
                                                      tab.value(QStringLiteral("editorAreaState")).toInt());
        m_editorArea->addNewOrReplaceExternalTabByURL(url, false, url == current);
    }
    if (states.contains(QStringLiteral("openedTabs"))) {
        m_editorArea->setIsTabControllFirstReloadData(true);
        if (m_editorArea->tabControl())
            m_editorArea->tabControl()->reloadData();
        m_editorArea->checkTabControlHideORVisible();
    }
    // A current value that is the new-tab marker is not a local file, so nothing is revealed in
    // the tree for it.
    if (!current.isEmpty() && current.isLocalFile() && m_treePane)
        m_treePane->revealFileNavigatorWithURL(current);
}

// Makes one level of the tree match the stored paths, then goes down into the listed nodes. With
// "/a" and "/a/b" stored, "/a" is expanded first and "/a/b" is then handled among its children. An
// open group that is not listed is collapsed; nodes of other types are left as they are. Nothing
// below an unlisted node is visited, which fits collectExpanded, as that records no path below a
// closed row.
void QMRExternalWindowController::setupOutlineViewState(const QList<std::shared_ptr<QMRExternalCategoryItem>> &nodes,
                                                        const QVariantMap &expanded)
{
    if (!m_treePane)
        return;
    QMRCustomOutlineView *outline = m_treePane->outline();
    for (const auto &node : nodes) {
        const QModelIndex index = m_treePane->viewIndexForNode(node.get());
        if (!index.isValid())
            continue;
        const bool listed = expanded.contains(node->fullPath());
        if (listed && !outline->isExpanded(index))
            m_treePane->expandNode(index);
        if (!listed && node->catType == QMRBaseTreeItem::CatTypeGroup && outline->isExpanded(index))
            outline->collapse(index);
        if (listed)
            setupOutlineViewState(node->children(), expanded);
    }
}

void QMRExternalWindowController::addNewOrReplaceExternalTabByURL(const QUrl &url, bool isReplace, bool isDisplay)
{
    if (m_editorArea)
        m_editorArea->addNewOrReplaceExternalTabByURL(url, isReplace, isDisplay);
}

// Lists the paths in tab order, except that the current document goes first: tabs "/a", "/b", "/c"
// with "/b" current give "/b", "/a", "/c". Tabs without a path are left out.
QStringList QMRExternalWindowController::tabsOpenedDocumentData() const
{
    QStringList paths;
    if (!m_editorArea)
        return paths;
    QString currentPath;
    if (const auto doc = m_editorArea->theDoc(); doc && doc->fileURL().isLocalFile())
        currentPath = doc->fileURL().toLocalFile();
    for (const QMRTabRecordPtr &record : m_editorArea->editorViewsArr()) {
        if (record->path.isEmpty())
            continue;
        if (record->path == currentPath)
            paths.prepend(record->path);
        else
            paths.append(record->path);
    }
    return paths;
}

void QMRExternalWindowController::openInNewWindow(QObject *)
{
    if (const auto doc = theDoc(); doc && !doc->fileURL().isEmpty())
        openInNewWindowWithURL(doc->fileURL());
}

void QMRExternalWindowController::openInNewWindowWithURL(const QUrl &url)
{
    if (!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile()))
        return;
    // The state is captured now, not in the callback, so the new window copies this window as it
    // was when the command was given.
    const QVariantMap states = theWindowStates();
    QPointer<QMRExternalWindowController> self(this);
    DocumentController::shared().openDocumentWithContentsOfURL(
        url, false,
        [self, states, url](const DocumentController::DocumentPtr &document, bool, const std::optional<DocumentError> &) {
            if (!self || !document)
                return;
            QMRExternalWindowController *controller = nullptr;
            // A window maker, when set, supplies the controller and may return null, which ends
            // the operation. Deletion is tied to the window only for a controller created here.
            if (self->m_windowMaker) {
                controller = self->m_windowMaker(*self);
            } else {
                controller = windowControllerByStoryboard(self->prfs(), self->m_folders, nullptr, self->center());
                // The new window's controller lives as long as its window.
                QObject::connect(controller->window(), &QObject::destroyed, controller, &QObject::deleteLater);
            }
            if (!controller)
                return;
            // The document is set first because windowDidLoad passes it on to the editor area it
            // builds.
            controller->setWindowDocument(document);
            controller->windowDidLoad();
            controller->window()->show();
            controller->setIsOpenInNewWindowAction(true);
            // False keeps this window's tabs from being reopened in the new one; the frame and the
            // tree expansion are still copied.
            controller->setupWindowStates(states, false);
            // The file's tab is shown a moment later; its node can be revealed now.
            if (controller->treePane())
                controller->treePane()->revealFileNavigatorWithURL(url);
        });
}

void QMRExternalWindowController::focusTheEditorForEdit()
{
    QPointer<QMRExternalWindowController> self(this);
    // The controller, its editor area and the editor are all looked up again when the delay ends,
    // since the window may have closed or changed tabs in the meantime.
    Dispatch::mainAfter(350, [self] {
        if (!self || !self->m_editorArea)
            return;
        WindowEditor *editor = self->editorVC();
        if (!editor)
            return;
        editor->focusTextView();
        TabEditor *tab = self->m_editorArea->currentTabEditor();
        if (!tab || !tab->textString().startsWith(QStringLiteral("# ")))
            return;
        // A new document's heading stub: typing goes into the heading.
        if (editor->editorAreaViewState() == 2)
            editor->toggleEditorOnlyORPreviewOnlyMode();
        const auto *editorTab = dynamic_cast<EditorVCTabEditor *>(tab);
        QMREditorTextView *textView = editorTab && editorTab->editor() ? editorTab->editor()->textView() : nullptr;
        if (!textView)
            return;
        // characterCount includes the final paragraph separator, so one less is the length of the
        // text. Positions 2 to 3 select the character after "# ": in "# T" that is "T". In a bare
        // "# " the length is 2, both positions become 2, and the cursor just stands after the
        // space. Without the limits the cursor would be sent past the end.
        const int length = textView->document()->characterCount() - 1;
        QTextCursor cursor(textView->document());
        cursor.setPosition(qMin(2, length));
        cursor.setPosition(qMin(3, length), QTextCursor::KeepAnchor);
        textView->setTextCursor(cursor);
    });
}

void QMRExternalWindowController::newDocument(QObject *)
{
    if (m_treeCommands)
        m_treeCommands->newDocumentMenuAction();
}

void QMRExternalWindowController::cleanUnReferenceImagesWithURL(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;
    // The cleaner reads the documents from disk: unsaved edits are written first.
    QPointer<QMRExternalWindowController> self(this);
    saveAllDocumentWithCompletion([self, folder](const auto &) {
        if (!self || !self->window())
            return;
        // Finds the top folder that is the chosen folder or contains it. The added "/" keeps
        // "/docs/notes" from matching "/docs/notes-old". If nested top folders both match, the
        // later one in the list is used; if none matches, the root stays empty.
        QString sourceRoot;
        const QString path = QDir::cleanPath(folder.toLocalFile());
        for (const auto &top : self->m_folders.topFolderNodes())
            if (path == top->fullPath() || path.startsWith(top->fullPath() + u'/'))
                sourceRoot = top->fullPath();
        // The cleaner is created on first use and kept, so its modality and text provider are set
        // once, while the folder and root are set again for each command. The provider fetches the
        // open documents' texts when it is called, and gives an empty list if this controller is
        // gone by then.
        if (!self->m_imageCleaner) {
            self->m_imageCleaner = new QMRClearUnReferenceImagesWindowController(self->window());
            self->m_imageCleaner->setWindowModality(Qt::WindowModal);
            self->m_imageCleaner->setOpenTextsProvider([self] {
                return self && self->m_treeDocuments ? self->m_treeDocuments->openDocumentTexts() : QStringList();
            });
        }
        self->m_imageCleaner->setupClearURL(folder, sourceRoot);
        self->m_imageCleaner->open();
    });
}

QMRClearUnReferenceImagesWindowController *QMRExternalWindowController::imageCleaner() const
{
    return m_imageCleaner;
}

void QMRExternalWindowController::docHeadTextDidChangedNotification(const Notification &notification)
{
    // A document with a file shows its file name: only an untitled document's title follows its text.
    if (notification.userInfo.contains(QStringLiteral("url")))
        return;
    if (m_editorArea)
        m_editorArea->updateCurrentDisplayTitle();
    updateWindowTitle();
}

QString QMRExternalWindowController::windowTitleForDocumentDisplayName(const QString &displayName) const
{
    const auto doc = theDoc();
    // An untitled document is named by its first line; a file by its name.
    if (!doc || !doc->fileURL().isEmpty())
        return QMRBaseWindowController::windowTitleForDocumentDisplayName(displayName);
    const QString name = doc->displayName();
    if (m_editorArea && m_editorArea->tabControl()) {
        // Asking for the title also renames the selected tab when that tab is untitled. Comparing
        // the titles first means the tab bar is rearranged only when the name has really changed,
        // not on each request for the title.
        const auto selected = std::dynamic_pointer_cast<QMRTabRecord>(m_editorArea->tabControl()->selectedItem());
        if (selected && selected->uuid.startsWith(kNewTab) && selected->title != name) {
            selected->title = name;
            m_editorArea->tabControl()->rearrangeData();
        }
    }
    return name;
}

void QMRExternalWindowController::toggleMySidebar(QObject *)
{
    toggleSidebarWithVC();
}
