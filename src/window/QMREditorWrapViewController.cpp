// The editor area's set-up, its answers to the tab bar and the notifications it follows. Opening,
// showing and closing tabs live in QMREditorWrapViewControllerTabs.cpp, the history in
// ...History.cpp, the outline panel, focus mode, bar layout and reopen offer in ...Outline.cpp.

#include "window/QMREditorWrapViewController.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRContainerView.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Localization.h"
#include "window/QMRBaseWindowController.h"
#include "window/tabs/EditorVCTabEditor.h"
#include "window/views/QMRBorderContainerView.h"

#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using velto::platform::localizedString;
using velto::platform::Notification;

// Connects a document window's tab bar to its editors. The ordered list of tab records is the
// shared state: the tab bar reads it back through the data source calls, so a change to the list
// has to be followed by a reload of the bar. Notifications from the list, the tree, the documents
// and the bar are matched to a record, which is then shown, renamed or closed. Construction builds
// the views and the general observers. setupAllUI() comes later, after the wiring setters, because
// it picks its observers by area kind and sender.
EditorAreaHooks &EditorAreaHooks::shared()
{
    static EditorAreaHooks hooks;
    return hooks;
}

bool QMRTabRecord::isEqualToItem(const LITabItem &other) const
{
    // Records compare by their content, as dictionaries do.
    const auto *record = dynamic_cast<const QMRTabRecord *>(&other);
    // The cast gives null for a tab item of another type, so such an item is unequal rather than
    // an error.
    if (!record)
        return false;
    // Editors are compared by pointer. Two records for the same path differ when one has its
    // editor and the other has not been shown yet, so equality can change during a tab's life.
    return record == this
           || (vc == record->vc && title == record->title && uuid == record->uuid && artUUID == record->artUUID
               && path == record->path && srcURL == record->srcURL);
}

// viewDidLoad() runs before the owner can call a setter, so m_isLibraryEditor is still false here.
// Observers registered during construction must therefore test the flag when they fire, not when
// they are registered.
QMREditorWrapViewController::QMREditorWrapViewController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_prfs(prfs)
    , m_center(center)
    , m_editorFactory(EditorVCTabEditor::factory())
{
    viewDidLoad();
}

QMREditorWrapViewController::~QMREditorWrapViewController()
{
    // Observers go first, so that no notification can reach the area while it is being torn down.
    // The data source is then detached because child widgets are destroyed in the QWidget base
    // destructor, after the record list is already gone.
    m_observers.clear();
    // Editors whose views sit in the container go with it; the others are released here.
    m_tabControl->setDataSource(nullptr);
}

void QMREditorWrapViewController::observe(const QString &name, const void *sender, std::function<void(const Notification &)> f)
{
    // The observer lasts as long as its entry in m_observers, which is emptied only by the
    // destructor. Calling this twice for the same name therefore runs the handler twice.
    m_observers.emplace_back(m_center, m_center.addObserver(name, sender, std::move(f)));
}

void QMREditorWrapViewController::after(int ms, std::function<void()> work)
{
    // Passing this as the context object makes Qt drop the call once the area is destroyed, which
    // is why the callbacks may capture a plain this.
    QTimer::singleShot(ms, this, std::move(work));
}

QUrl QMREditorWrapViewController::libraryDocsURL() const
{
    // An installed provider has the last word: even an empty URL from it is returned without
    // trying the library helper. Without a provider or a helper the result is an empty URL.
    if (m_libraryDocsURL)
        return m_libraryDocsURL();
    const DocumentEnvironment &env = DocumentEnvironment::current();
    return env.libraryHelper ? env.libraryHelper->mainLibraryDocsURL() : QUrl();
}

QString QMREditorWrapViewController::supportFolder() const
{
    if (!m_supportFolder.isEmpty())
        return m_supportFolder;
    return QMRData::applicationSupportDirURL().toLocalFile();
}

void QMREditorWrapViewController::viewDidLoad()
{
    m_isCanAddHistoryRecord = true;

    m_tabsBarContainerView = new QMRBorderContainerView(this);
    m_tabsBarContainerView->setBorderWidth(1);
    m_tabsBarContainerView->setBorderMask(8);
    m_tabControl = new LITabControl(m_tabsBarContainerView);
    m_tabControl->setNotificationCenter(&m_center);
    m_tabControl->setAccessibleName(localizedString("Tab Bar"));

    m_editorContainerWrapView = new QWidget(this);
    m_editorContainerView = new QWidget(m_editorContainerWrapView);
    auto *containerLayout = new QVBoxLayout(m_editorContainerView);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);

    m_tabsDropdownMenu = new QMenu(this);
    m_tabsDropdownMenu->addSeparator();

    // Limited to this area's own tab control as sender, since other windows have tab bars that
    // post under the same name.
    observe(LITabControlCloseButtonDidClickedNotification, m_tabControl,
            [this](const Notification &n) { tabCloseButtonDidClicked(n); });
    observe(kQMRExternalTabsControlRearrageDataNotification, nullptr,
            [this](const Notification &n) { rearrangeDataNotification(n); });
    observe(kQMRDocumentFileDidDeleteNotification, nullptr, [this](const Notification &n) {
        const QString path = n.userInfo.value(QStringLiteral("path")).toString();
        for (const QMRTabRecordPtr &record : m_editorViewsArr) {
            if (record->path == path) {
                // The loop must end here: closing takes the record out of m_editorViewsArr, the
                // list being iterated, and going on would use invalid iterators.
                closeTabByTabItem(record);
                return;
            }
        }
    });
    observe(kQMRListViewControllerDeleteDocumentNotification, nullptr, [this](const Notification &n) {
        const QUrl url = n.userInfo.value(QStringLiteral("url")).toUrl();
        for (const QMRTabRecordPtr &record : m_editorViewsArr) {
            const auto document = record->vc ? record->vc->document() : nullptr;
            // Two empty URLs compare equal, so without the isEmpty() test a notification lacking a
            // url would close the first untitled tab. Tabs that have no editor yet have no
            // document to compare and are passed over.
            if (document && !document->fileURL().isEmpty() && document->fileURL() == url) {
                closeTabByTabItem(record);
                return;
            }
        }
    });
    observe(kQMREditorTextViewTextDidFirstChangeNotification, nullptr,
            [this](const Notification &n) { textDidFirstChange(n); });

    // The head of an untitled document's text titles its tab in an external area.
    observe(kQMRDocumentHeadTextDidChangedNotification, nullptr, [this](const Notification &n) {
        const auto document = m_editorVC ? m_editorVC->document() : nullptr;
        // Library areas, documents that have a file and notifications that carry a url are left
        // out, so a saved file's tab keeps its title while its text changes.
        if (!m_isLibraryEditor && document && document->fileURL().isEmpty() && !n.userInfo.contains(QStringLiteral("url")))
            updateCurrentDisplayTitle();
    });

    m_tabControl->setDataSource(this);
    setupOutlineAndBars();
    layoutAreaViews();

    // Waits for the event loop, so setter calls made right after construction come first. The bar
    // is reloaded about 100 ms after construction and again about 250 ms after it (100 + 150).
    after(100, [this] {
        restoreOutlineAfterLoad();
        m_tabControl->updateUIWithDarkMode(m_prfs.isDarkThemes());
        m_tabControl->reloadData();
        after(150, [this] { m_tabControl->reloadData(); });
    });
}

void QMREditorWrapViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutAreaViews();
    checkEditorWidthAndUpdateOutline();
}

void QMREditorWrapViewController::layoutAreaViews()
{
    const int w = width();
    const int h = height();
    constexpr int kStripHeight = 30;
    m_tabsBarContainerView->setVisible(!m_tabBarHidden);
    m_tabsBarContainerView->setGeometry(0, m_barLayout.stripTop, w, kStripHeight);
    // The tab bar is a child of the strip, so its top is relative to the strip. At 29 high and an
    // inner top of 0 it covers rows 0 to 28 and leaves the strip's last row, 29, uncovered.
    m_tabControl->setGeometry(0, m_barLayout.tabBarInnerTop, w, kStripHeight - 1);
    // The height is clamped because a very low window would make it negative: a height of 20 with
    // a wrap top of 30 gives -10, which becomes 0.
    m_editorContainerWrapView->setGeometry(0, m_barLayout.editorWrapTop, w, std::max(0, h - m_barLayout.editorWrapTop));
    layoutOutlinePanel();
    if (m_focuModeTitleBarView)
        m_focuModeTitleBarView->setGeometry(0, 0, w, kStripHeight);
}

// ---------------------------------------------------------------------------------------------
// Records

QMRTabRecordPtr QMREditorWrapViewController::recordOf(const LITabItemPtr &item) const
{
    // Gives null for a null item as well as for one of another type, so callers need only one null
    // check. The result shares ownership with the item.
    return std::dynamic_pointer_cast<QMRTabRecord>(item);
}

QMRTabRecordPtr QMREditorWrapViewController::selectedRecord() const
{
    return recordOf(m_tabControl->selectedItem());
}

QMRTabRecordPtr QMREditorWrapViewController::recordForEditor(const TabEditor *editor) const
{
    // Needed because tabs that were never shown have a null vc: looking up a null editor would
    // otherwise return the first of them.
    if (!editor)
        return nullptr;
    for (const QMRTabRecordPtr &record : m_editorViewsArr) {
        if (record->vc.get() == editor)
            return record;
    }
    return nullptr;
}

qsizetype QMREditorWrapViewController::indexOfEditorItemByUUID(const QString &key) const
{
    for (qsizetype i = 0; i < m_editorViewsArr.size(); ++i) {
        const QMRTabRecordPtr &record = m_editorViewsArr.at(i);
        const auto document = record->vc ? record->vc->document() : nullptr;
        // The key may be the local path of the loaded document or the record's uuid, and the first
        // record matching either wins. The isLocalFile() test matters because other URLs turn into
        // an empty path, which would match an empty key.
        if (document && document->fileURL().isLocalFile() && document->fileURL().toLocalFile() == key)
            return i;
        if (record->uuid == key)
            return i;
    }
    return -1;
}

void QMREditorWrapViewController::reloadTabControlKeepingMixed()
{
    // The mixed item has to be read before the reload, so that its mark can be set again
    // afterwards whatever the reload does to the button states.
    const LITabItemPtr mixed = m_tabControl->fetchMixedItemState();
    m_tabControl->reloadData();
    if (mixed)
        m_tabControl->setButtonStateWithItem(mixed, -1);
}

// ---------------------------------------------------------------------------------------------
// WindowEditorArea

WindowEditor *QMREditorWrapViewController::editorVC()
{
    // An empty area shows no editor to the window (the placeholder stands behind a hidden view).
    if (!m_editorVC || m_editorViewsArr.isEmpty())
        return nullptr;
    return m_editorVC->windowEditor();
}

QList<WindowEditor *> QMREditorWrapViewController::tabEditors()
{
    QList<WindowEditor *> editors;
    for (const QMRTabRecordPtr &record : m_editorViewsArr) {
        // Tabs that have not been shown have no editor and are skipped, so positions in the result
        // need not match tab positions: with three tabs of which the second is unopened, the third
        // tab's editor is at index 1.
        if (record->vc)
            editors.append(record->vc->windowEditor());
    }
    return editors;
}

std::shared_ptr<QMRZNDocument> QMREditorWrapViewController::theDoc() const
{
    // With a window controller its answer is final, even when null. Without one the shown editor
    // decides, and unlike editorVC() there is no test for an empty tab list, so the placeholder's
    // document can be returned.
    if (m_windowController)
        return m_windowController->theDoc();
    return m_editorVC ? m_editorVC->document() : nullptr;
}

void QMREditorWrapViewController::showTabsCurrentItemToVisible()
{
    m_tabControl->showItemToVisible(m_tabControl->selectedItem());
}

void QMREditorWrapViewController::updateAllViewConstraints()
{
    if (m_editorVC)
        m_editorVC->reLayoutTheTextView();
}

// ---------------------------------------------------------------------------------------------
// Tab bar data source

LITabItemPtr QMREditorWrapViewController::tabControlItemAtIndex(LITabControl *, int index)
{
    // Valid indexes run from 0 to size - 1. With three tabs, index 3 or -1 gives null instead of
    // reading outside the list.
    return index >= 0 && index < m_editorViewsArr.size() ? m_editorViewsArr.at(index) : nullptr;
}

QString QMREditorWrapViewController::tabControlTitleForItem(LITabControl *, const LITabItemPtr &item)
{
    const QMRTabRecordPtr record = recordOf(item);
    return record ? record->title : QString();
}

void QMREditorWrapViewController::tabControlDidReorderItems(LITabControl *, const QList<LITabItemPtr> &orderedItems)
{
    QList<QMRTabRecordPtr> records;
    for (const LITabItemPtr &item : orderedItems) {
        if (QMRTabRecordPtr record = recordOf(item))
            records.append(record);
    }
    // The bar's order replaces the whole list, so orderedItems has to hold every tab: a record
    // missing from it is no longer known to the area.
    m_editorViewsArr = records;
}

void QMREditorWrapViewController::tabControlDidChangeSelection(const Notification &)
{
    // Set before the show call, so that the code showing the document already finds the focus
    // request.
    m_isNeedToFocusEditor = true;
    if (QMRTabRecordPtr record = selectedRecord())
        doShowTheDocumentByTabDataItem(record);
}

// ---------------------------------------------------------------------------------------------
// Notifications

void QMREditorWrapViewController::tabCloseButtonDidClicked(const Notification &notification)
{
    const QMRTabRecordPtr record = recordOf(notification.userInfo.value(QStringLiteral("data")).value<LITabItemPtr>());
    if (!record)
        return;
    // The same notification also carries requests to reveal the file in the folder tree. This
    // branch returns even when there is no tree, so a reveal request never closes the tab.
    if (notification.userInfo.value(QStringLiteral("type")).toString() == QLatin1String("revealInNav")) {
        if (m_windowController && m_windowController->treeViewVC())
            m_windowController->treeViewVC()->revealFileNavigatorWithURL(QUrl::fromLocalFile(record->path));
        return;
    }
    const auto document = record->vc ? record->vc->document() : nullptr;
    // Neither close call below is given the record, so it is stored in the member first; the
    // clicked tab need not be the selected one. Documents with a file skip this branch, edited or
    // not.
    if (document && document->fileURL().isEmpty() && document->isDocumentEdited()) {
        // An untitled document with text goes through the window's close path and its question.
        m_currentUntitledUnSaveDicData = record;
        if (m_windowController)
            m_windowController->closeCurrentTab(nullptr);
        else
            closeTheCurrentTab();
        return;
    }
    closeTabByTabItem(record);
}

void QMREditorWrapViewController::rearrangeDataNotification(const Notification &notification)
{
    const QVariant docValue = notification.userInfo.value(QStringLiteral("doc"));
    const QString path = notification.userInfo.value(QStringLiteral("path")).toString();
    const QObject *doc = docValue.value<QObject *>();
    // A notification naming neither a document nor a path is a plain request to rearrange the bar.
    // One with keys first has to match a tab in an external area.
    const bool hasKeys = docValue.isValid() || !path.isEmpty();
    bool changed = false;
    if (!m_isLibraryEditor && hasKeys) {
        for (const QMRTabRecordPtr &record : m_editorViewsArr) {
            const auto document = record->vc ? record->vc->document() : nullptr;
            if (!document)
                continue;
            const QString filePath = document->fileURL().toLocalFile();
            // A record matches by document identity or by path. The path.isEmpty() test keeps
            // untitled documents, whose local path is also empty, from matching a notification
            // that names only some other document.
            if (static_cast<const QObject *>(document.get()) != doc && (path.isEmpty() || filePath != path))
                continue;
            // The uuid is the tab's key, so it has to follow the file along with path and title;
            // otherwise a later lookup by the new path could miss this tab before its document is
            // loaded.
            record->uuid = filePath;
            record->path = filePath;
            record->title = document->fileURL().fileName();
            changed = true;
        }
    }
    // An external area skips the bar update when the keys match none of its tabs, for example when
    // the document belongs to another window.
    if (changed || m_isLibraryEditor || !hasKeys)
        m_tabControl->rearrangeData();
}

void QMREditorWrapViewController::listSelectionDidChange(const Notification &notification)
{
    const qint64 uuid = notification.userInfo.value(QStringLiteral("artUUID")).toLongLong();
    const QMRTabRecordPtr selected = selectedRecord();
    // Selecting the row of the tab already in front does nothing. A missing artUUID reads as 0 and
    // bypasses this test, as does a selected tab without a library id.
    if (uuid > 0 && selected && selected->artUUID && *selected->artUUID == uuid)
        return;
    // The search text is handed over before the tab is opened, because the hook serves the next
    // document shown. Text made only of spaces is trimmed to nothing and not passed on.
    if (m_windowController && m_windowController->tbSearchTextField()) {
        const QString text = m_windowController->tbSearchTextField()->text().trimmed();
        if (!text.isEmpty() && EditorAreaHooks::shared().setupTextViewTextFinderValueWithString)
            EditorAreaHooks::shared().setupTextViewTextFinderValueWithString(text);
    }
    // A selection passes isReplace as true, while a double click passes false. The tree handlers
    // follow the same split.
    addNewOrReplaceLibraryTabByUUID(uuid, true, true);
}

void QMREditorWrapViewController::treeSelectionDidChange(const Notification &notification)
{
    const QString path = notification.userInfo.value(QStringLiteral("path")).toString();
    const QMRTabRecordPtr selected = selectedRecord();
    // An empty path would otherwise be turned into a URL and opened as a tab.
    if (path.isEmpty() || (selected && selected->path == path))
        return;
    addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(path), true, true);
}

void QMREditorWrapViewController::listOrTreeDoubleClicked(const Notification &notification)
{
    // Items are handled in list order and each asks to be displayed, so the last one is requested
    // last. A missing items value gives an empty list and nothing happens.
    for (const QVariant &value : notification.userInfo.value(QStringLiteral("items")).toList()) {
        const QVariantMap item = value.toMap();
        if (m_isLibraryEditor)
            addNewOrReplaceLibraryTabByUUID(item.value(QStringLiteral("artUUID")).toLongLong(), false, true);
        else
            addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(item.value(QStringLiteral("path")).toString()), false, true);
    }
}

void QMREditorWrapViewController::textDidFirstChange(const Notification &notification)
{
    const QUrl url = notification.userInfo.value(QStringLiteral("url")).toUrl();
    const QMRTabRecordPtr selected = selectedRecord();
    const auto document = selected && selected->vc ? selected->vc->document() : nullptr;
    // Only the selected tab is marked. A first change in a document behind another tab, or in one
    // without a URL, leaves the bar as it is.
    if (document && !url.isEmpty() && document->fileURL() == url)
        m_tabControl->setButtonStateWithItem(selected, 1);
}

void QMREditorWrapViewController::setupAllUI()
{
    // A second run would register the observers again, and every selection would then be handled
    // twice.
    if (m_isUISetup)
        return;
    m_isUISetup = true;
    // The area kind and the sender pointers are read at this moment, so changing them through the
    // setters afterwards does not move the observers.
    if (m_isLibraryEditor) {
        observe(kQMRListViewControllerSelectionDidChanged, m_listViewVC,
                [this](const Notification &n) { listSelectionDidChange(n); });
        observe(kQMRListViewControllerDidDoubleClicked, m_listViewVC,
                [this](const Notification &n) { listOrTreeDoubleClicked(n); });
    } else {
        observe(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification, m_externalTreeViewVC,
                [this](const Notification &n) { treeSelectionDidChange(n); });
        observe(kQMRExternalTreeViewControllerDoubleClickedFileNotification, m_externalTreeViewVC,
                [this](const Notification &n) { listOrTreeDoubleClicked(n); });
    }
    after(100, [this] {
        // Read when the timer fires, not when setupAllUI() is called, so a window document set in
        // between is still used. Without one no first tab is opened.
        const auto document = m_windowDocument;
        if (!document)
            return;
        if (m_isLibraryEditor) {
            addNewOrReplaceLibraryTabByUUID(document->libraryDocumentUUID(), false, true);
        } else {
            // An untitled document's own URL is empty and could not serve to identify a tab, so a
            // newtab address ending in Untitled is built for it.
            const QUrl url = !document->fileURL().isEmpty()
                                 ? document->fileURL()
                                 : QUrl(QStringLiteral("newtab://%1/Untitled").arg(QMRCommon::nowDateUUID()));
            addNewOrReplaceExternalTabByURL(url, false, true);
        }
    });
}
