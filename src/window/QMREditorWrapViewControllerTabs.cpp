// Opening, showing and closing the editor area's tabs, the editor cache and the placeholder
// document behind an empty area.

#include "window/QMREditorWrapViewController.h"

#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "platform/Localization.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMRDocumentInfoViewController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>
#include <QSaveFile>

using velto::platform::localizedString;

namespace {

// closeReadmeDocumentTab recognises the placeholder by these names together with the support
// folder, so a name changed here changes both the file that gets created and the file that gets
// recognised.
const QString kLibraryPlaceholderName = QStringLiteral("1493685817444.md");
const QString kExternalPlaceholderName = QStringLiteral("default-blank.md");

// Picks out documents whose text exists nowhere on disk: the save paths here skip a document
// without a file URL, so the user has to be asked before it goes. A null document gives false, so
// callers need no check of their own.
bool isUntitledWithChanges(const std::shared_ptr<QMRZNDocument> &document)
{
    return document && document->fileURL().isEmpty() && document->isDocumentEdited() && !document->isQuickNoteDocument();
}

} // namespace

QString QMREditorWrapViewController::placeholderPath() const
{
    return QDir(supportFolder()).filePath(m_isLibraryEditor ? kLibraryPlaceholderName : kExternalPlaceholderName);
}

QString QMREditorWrapViewController::tabTitleWithDocURL(const QUrl &url) const
{
    QString title;
    if (m_isLibraryEditor) {
        // A library file is named by its uuid, so its title comes from the head of its text. A
        // file that can't be read yields an empty title and ends up as the localized "Untitled",
        // as does a head that is blank once its marks are removed.
        const std::optional<QString> head = qmr::string::readFileContentWithPath(url.toLocalFile(), 1, 40);
        title = head ? qmr::string::documentTitleRemoveMark(*head).trimmed() : QString();
    } else {
        title = url.fileName();
    }
    return title.isEmpty() ? localizedString("Untitled") : title;
}

// ---------------------------------------------------------------------------------------------
// Opening

void QMREditorWrapViewController::addNewOrReplaceLibraryTabByUUID(qint64 uuid, bool isReplace, bool isDisplay)
{
    if (!m_isLibraryEditor)
        return;
    addNewOrReplaceTabByUUID(uuid, QUrl(), isReplace, isDisplay);
}

// The uuid of 0 is only a filler: the external branch neither reads it nor stores it, since
// artUUID stays empty there.
void QMREditorWrapViewController::addNewOrReplaceExternalTabByURL(const QUrl &url, bool isReplace, bool isDisplay)
{
    if (m_isLibraryEditor || url.isEmpty())
        return;
    addNewOrReplaceTabByUUID(0, url, isReplace, isDisplay);
}

// Works out a URL and a key, then selects the tab that has this key, reuses the replaceable tab or
// appends a new one. The key is the path for a local file and the full URL text otherwise.
// changeDocoumentWithURL builds it by the same rule, and the two must agree or displayDocument
// won't find the record.
void QMREditorWrapViewController::addNewOrReplaceTabByUUID(qint64 uuid, const QUrl &externalURL, bool isReplace,
                                                           bool isDisplay)
{
    QUrl url;
    QString key;
    if (m_isLibraryEditor) {
        const QUrl docs = libraryDocsURL();
        if (docs.isEmpty())
            return;
        // A uuid of 42 becomes 42.md inside the library's docs folder. Unlike the external branch,
        // this one does not check that the file exists.
        url = QUrl::fromLocalFile(QDir(docs.toLocalFile()).filePath(QStringLiteral("%1.md").arg(uuid)));
        key = url.toLocalFile();
    } else {
        url = externalURL;
        if (url.isLocalFile()) {
            key = url.toLocalFile();
            if (!QFileInfo::exists(key))
                return;
        } else {
            key = url.toString();
        }
    }

    const qsizetype index = indexOfEditorItemByUUID(key);
    // A document that already has a tab never gets a second one. Its tab is selected and shown
    // even if isDisplay is false, and a request that isn't a replacement also sets the tab's state
    // to 1, where a replacing tab gets -1.
    if (index >= 0) {
        const QMRTabRecordPtr record = m_editorViewsArr.at(index);
        if (!isReplace)
            m_tabControl->setButtonStateWithItem(record, 1);
        m_tabControl->setSelectedItem(record);
        doShowTheDocumentByTabDataItem(record);
        return;
    }

    QMRTabRecordPtr record;
    const QMRTabRecordPtr mixed = recordOf(m_tabControl->fetchMixedItemState());
    const bool reused = isReplace && mixed;
    if (reused) {
        record = mixed;
        // displayDocument fetches an editor only when the record has none, so keeping the old one
        // would show the previous document under the new title. The released editor stays in the
        // cache until evictUnusedEditors finds that it has no record.
        record->vc.reset();
    } else {
        record = std::make_shared<QMRTabRecord>();
    }
    record->title = tabTitleWithDocURL(url);
    record->uuid = key;
    record->artUUID = m_isLibraryEditor ? std::optional<qint64>(uuid) : std::nullopt;
    record->path = key;
    record->srcURL = url;
    // A reused record is already in m_editorViewsArr, so the control only has to be rearranged. A
    // new one must be in the list before it is shown, because displayDocument looks it up there by
    // key.
    if (reused) {
        m_tabControl->rearrangeData();
    } else {
        m_editorViewsArr.append(record);
        reloadTabControlKeepingMixed();
    }
    if (isReplace)
        m_tabControl->setButtonStateWithItem(record, -1);
    if (isDisplay) {
        doShowTheDocumentByTabDataItem(record);
        // The lambda holds its own reference to the record, so the record outlives the delay even
        // if the tab is closed meanwhile.
        after(20, [this, record, isReplace] {
            if (isReplace)
                m_tabControl->showItemToVisible(record);
            else
                m_tabControl->setSelectedItem(record);
        });
    }
    if (!reused && !m_madeFirstRecord) {
        m_madeFirstRecord = true;
        closeReadmeDocumentTab();
    }
}

// Takes a document that is already open instead of a URL, which an untitled document needs because
// there is no file to load it from. It gets a made-up newtab URL, so that its record still has a
// key.
void QMREditorWrapViewController::addAndDisplayExternalDoc(const std::shared_ptr<QMRZNDocument> &document)
{
    if (!document)
        return;
    QString key;
    QUrl srcURL;
    if (document->fileURL().isLocalFile()) {
        key = document->fileURL().toLocalFile();
        srcURL = document->fileURL();
    } else {
        // "newtab://:<n>" reads as a port that is out of range; an empty host keeps the number in
        // the path, so the URL survives a round trip through the history.
        srcURL = QUrl(QStringLiteral("newtab:///:%1").arg(QMRCommon::nowDateUUID()));
        key = srcURL.toString();
    }
    auto record = std::make_shared<QMRTabRecord>();
    record->title = tabTitleWithDocURL(srcURL);
    record->uuid = key;
    record->path = srcURL.isLocalFile() ? srcURL.toLocalFile() : srcURL.path();
    record->srcURL = srcURL;
    m_editorViewsArr.append(record);
    m_tabControl->fullReloadData();
    displayDocument(document, key);
    after(20, [this, record] { m_tabControl->setSelectedItem(record); });
    m_isNeedToFocusEditor = true;
    focusEditorIfNeeded();
}

// ---------------------------------------------------------------------------------------------
// Showing

void QMREditorWrapViewController::doShowTheDocumentByTabDataItem(const QMRTabRecordPtr &record)
{
    if (!record)
        return;
    // This must come before the switch: m_editorVC still points at the outgoing editor, whose view
    // state and edits are saved here.
    saveWithDocument(nullptr);
    // An editor that still has its document is put back as it is. Otherwise the document is looked
    // up or opened from the record's URL.
    if (record->vc && record->vc->document())
        displayDocumentByVC(record->vc);
    else
        changeDocoumentWithURL(record->srcURL);
    if (m_editorVC)
        m_editorVC->libJumpToOpenedDocumentLinkFragment();
    postCurrentDocDidChanged();
}

void QMREditorWrapViewController::changeDocoumentWithURL(const QUrl &srcURL)
{
    if (srcURL.isEmpty())
        return;
    const QString key = srcURL.isLocalFile() ? srcURL.toLocalFile() : srcURL.toString();
    std::shared_ptr<QMRZNDocument> document;
    if (srcURL.isLocalFile()) {
        document = DocumentController::shared().documentForURL(srcURL);
    } else {
        // A newtab URL names no file that the controller could look up, so the window's own
        // document stands in for it.
        document = m_windowDocument;
    }
    if (document) {
        displayDocument(document, key);
        return;
    }
    // The file has to be opened first; the showing it ends in records history as the step that
    // asked for it would have.
    const bool recording = m_isCanAddHistoryRecord;
    // The pointer turns null if this controller is destroyed before the file has opened, so the
    // callback must test it before touching a member.
    QPointer<QMREditorWrapViewController> self(this);
    DocumentController::shared().openDocumentWithContentsOfURL(
        srcURL, false,
        [self, key, recording](const std::shared_ptr<QMRZNDocument> &opened, bool, const std::optional<DocumentError> &error) {
            if (!self || error || !opened)
                return;
            self->m_isCanAddHistoryRecord = recording;
            self->displayDocument(opened, key);
            // True is the resting value of the flag. If the request came while recording was off,
            // it is off again just for this showing.
            self->m_isCanAddHistoryRecord = true;
        });
}

void QMREditorWrapViewController::putEditorViewInContainer(TabEditor &editor)
{
    QWidget *view = editor.view();
    if (!view)
        return;
    // Adding the view to the layout also makes it a child of the container. It is shown explicitly
    // because closing the last tab may have hidden it, and a change of parent makes a widget
    // invisible.
    m_editorContainerView->layout()->addWidget(view);
    view->show();
}

void QMREditorWrapViewController::displayDocument(const std::shared_ptr<QMRZNDocument> &document, const QString &key)
{
    // The old view comes out before anything is checked, so an unknown key or a null document
    // leaves the container empty.
    QLayout *layout = m_editorContainerView->layout();
    if (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->setParent(nullptr);
        // takeAt hands over ownership of the item, so it is deleted here; that does not delete the
        // widget.
        delete item;
    }
    const qsizetype index = indexOfEditorItemByUUID(key);
    if (index < 0 || !document)
        return;
    const QMRTabRecordPtr record = m_editorViewsArr.at(index);
    std::shared_ptr<TabEditor> editor = record->vc;
    if (!editor) {
        editor = fetchEditorVCByDocument(document, key);
        if (!editor)
            return;
        // Library documents are keyed by their uuid and external ones by their path. take()
        // removes the stored state, so it is applied to one editor and not again to a later one.
        const QString stateKey = m_isLibraryEditor ? viewStateKeyForLibraryDocument(document->libraryDocumentUUID())
                                                   : document->fileURL().toLocalFile();
        if (m_dicEditorAreaViewState.contains(stateKey)) {
            editor->setIsAreaViewFromSaveState(true);
            editor->setEditorAreaViewState(m_dicEditorAreaViewState.take(stateKey));
        }
        editor->setWinCtlPaneState(m_windowController ? m_windowController->paneState() : 0);
        record->vc = editor;
    }
    putEditorViewInContainer(*editor);
    setEditorVC(editor);
    if (QWidget *view = editor->view())
        view->setVisible(true);
    noteShownDocumentPath(document);
    finishShowing();
    // Must follow the assignment to record->vc: eviction drops cached editors without a record,
    // and the new one would count among them.
    evictUnusedEditors();
    showPendingFindIfNeeded();
}

// The short way for a tab that already has its editor: no lookup by key, no saved view state and
// no eviction. The editor must not be null. If its view is the one already on display, it keeps
// its parent instead of being detached and added again.
void QMREditorWrapViewController::displayDocumentByVC(const std::shared_ptr<TabEditor> &editor)
{
    QLayout *layout = m_editorContainerView->layout();
    if (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget(); old && old != editor->view())
            old->setParent(nullptr);
        delete item;
    }
    putEditorViewInContainer(*editor);
    setEditorVC(editor);
    noteShownDocumentPath(editor->document());
    finishShowing();
    showPendingFindIfNeeded();
}

void QMREditorWrapViewController::noteShownDocumentPath(const std::shared_ptr<QMRZNDocument> &document)
{
    if (!document || document->fileURL().isEmpty())
        return;
    const QString path = document->fileURL().toLocalFile();
    // Keeps each path once, with the most recently shown last: showing A when the list is [B, A,
    // C] gives [B, C, A]. closeTabByTabItem reads the list from the back to choose the next tab.
    m_tabsOpenSortStates.removeAll(path);
    m_tabsOpenSortStates.append(path);
}

void QMREditorWrapViewController::finishShowing()
{
    focusEditorIfNeeded();
    if (m_editorVC)
        m_editorVC->updateTextViewContainerInsetWidth();
}

// Makes an editor the current one and tells the info panel, the history and the window title. It
// does not touch the container, so callers place the view themselves. Null is allowed: it clears
// the current editor and the info panel's editor, then stops.
void QMREditorWrapViewController::setEditorVC(const std::shared_ptr<TabEditor> &editor)
{
    const std::shared_ptr<TabEditor> previous = m_editorVC;
    // The auto-hide setting of the categories bar is handed on, so it stays the same when the user
    // moves between tabs.
    if (editor && previous && editor != previous)
        editor->setIsCategoriesBarAutoHide(previous->isCategoriesBarAutoHide());
    m_editorVC = editor;
    docInfoVC()->setEditor(editor ? editor->windowEditor() : nullptr);
    if (!editor)
        return;
    // The pointer travels as void *, which QVariant can hold, so the const has to be cast away.
    m_center.post(kQMRInfoPanelCurrentDocDidChangedNotification, nullptr,
                  {{QStringLiteral("vc"), QVariant::fromValue(const_cast<void *>(editor->notificationSender()))}});
    editor->postInfoPanelCurrentDocumentChangedNotification();
    // Runs on each switch, so a caller that wants no history entry must set
    // m_isCanAddHistoryRecord to false before calling and restore it afterwards.
    recordHistoryForEditor(editor.get());
    if (m_windowController)
        m_windowController->updateWindowTitle();
}

void QMREditorWrapViewController::focusEditorIfNeeded()
{
    // The request is cleared only once there is an editor to focus. One made earlier stays pending
    // until finishShowing calls this again.
    if (!m_isNeedToFocusEditor || !m_editorVC)
        return;
    m_isNeedToFocusEditor = false;
    m_editorVC->focusTextView();
}

void QMREditorWrapViewController::makeTextViewFocusInRun()
{
    m_isNeedToFocusEditor = true;
    focusEditorIfNeeded();
}

void QMREditorWrapViewController::showPendingFindIfNeeded()
{
    const auto &take = EditorAreaHooks::shared().takeIsNeedToShowFindPanel;
    // take() comes last in the test, so the hook isn't called while there is no editor that could
    // show the panel.
    if (!m_editorVC || !take || !take())
        return;
    m_editorVC->setIsNeedShowFindPanel(true);
    m_editorVC->showFindPanelIfNeeded();
}

void QMREditorWrapViewController::postCurrentDocDidChanged()
{
    const QMRTabRecordPtr shown = recordForEditor(m_editorVC.get());
    QString path;
    // The path stays empty when the current editor belongs to no tab, as with the placeholder.
    if (shown && !shown->srcURL.isEmpty())
        path = shown->srcURL.isLocalFile() ? shown->srcURL.toLocalFile() : shown->srcURL.path();
    m_center.post(kQMRCurrentDocDidChangedNotification, window(),
                  {{QStringLiteral("isLib"), m_isLibraryEditor}, {QStringLiteral("path"), path}});
}

void QMREditorWrapViewController::saveWithDocument(const std::shared_ptr<QMRZNDocument> &document)
{
    // The view state is taken from the current editor, even when another document is passed in to
    // be saved.
    if (m_editorVC)
        m_editorVC->saveCurrentDocumentTextViewStateData();
    const std::shared_ptr<QMRZNDocument> target = document ? document : theDoc();
    // Documents without a file are skipped here; askAndResolveUntitled deals with those.
    if (target && !target->fileURL().isEmpty() && target->isDocumentEdited())
        target->saveTheDocument();
}

// ---------------------------------------------------------------------------------------------
// Editor cache

std::shared_ptr<TabEditor> QMREditorWrapViewController::fetchEditorVCByDocument(const std::shared_ptr<QMRZNDocument> &document,
                                                                             const QString &key)
{
    // Stays empty when the key has no tab, as is the case for the placeholder once the last tab
    // has closed.
    QString wkIID;
    const qsizetype index = indexOfEditorItemByUUID(key);
    if (index >= 0) {
        if (LITabButton *button = m_tabControl->tabButtonWithItem(m_editorViewsArr.at(index)))
            wkIID = button->tabUUID();
    }
    for (const std::shared_ptr<TabEditor> &cached : m_editorVCCachesArr) {
        // There is one cached editor per document, matched by the document object and not by key.
        // A hit is rendered again under the web view ID of the tab that now asks for it.
        if (cached->document() == document) {
            cached->reRenderCurrentWkWebViewWithWKUUID(wkIID);
            return cached;
        }
    }
    // Without a factory the result is null, and a factory may return null as well. displayDocument
    // stops on that, and setEditorVC accepts it.
    if (!m_editorFactory)
        return nullptr;
    std::shared_ptr<TabEditor> editor = m_editorFactory(document, wkIID);
    if (editor)
        m_editorVCCachesArr.append(editor);
    return editor;
}

void QMREditorWrapViewController::evictUnusedEditors()
{
    // The unused editors are collected first because removing from the cache inside the loop over
    // it would invalidate the iteration.
    QList<std::shared_ptr<TabEditor>> unused;
    for (const std::shared_ptr<TabEditor> &cached : m_editorVCCachesArr) {
        if (!recordForEditor(cached.get()))
            unused.append(cached);
    }
    for (const std::shared_ptr<TabEditor> &editor : unused) {
        // The editor leaves the cache before it is cleared, or isDocumentShownElsewhere would find
        // the editor itself and its document would not be closed.
        m_editorVCCachesArr.removeAll(editor);
        clearEditorVCResourceWithEditor(editor);
    }
}

// Looks through the whole cache, so the answer means "elsewhere" only if the caller has already
// taken its own editor out.
bool QMREditorWrapViewController::isDocumentShownElsewhere(const QMRZNDocument *document) const
{
    for (const std::shared_ptr<TabEditor> &cached : m_editorVCCachesArr) {
        if (cached->document().get() == document)
            return true;
    }
    return false;
}

void QMREditorWrapViewController::clearEditorVCResourceWithEditor(const std::shared_ptr<TabEditor> &editor)
{
    // Does nothing for an editor whose view still sits in a parent, so views must be detached
    // first. Editors without a document and those of quick notes are left alone too.
    if (!editor || (editor->view() && editor->view()->parentWidget()))
        return;
    const std::shared_ptr<QMRZNDocument> document = editor->document();
    if (!document || document->isQuickNoteDocument())
        return;
    // An edited document with a file is saved and stays open. Closing is left to documents with
    // nothing to save that no cached editor uses and that aren't the window's own.
    if (!document->fileURL().isEmpty() && document->isDocumentEdited()) {
        document->saveTheDocument();
    } else if (!isUntitledWithChanges(document) && !isDocumentShownElsewhere(document.get())
               && document != m_windowDocument) {
        // An untitled document with text is never closed here: its text would be lost unasked.
        DocumentController::shared().closeDocument(document);
    }
    editor->clearAllResources();
}

// ---------------------------------------------------------------------------------------------
// Closing

void QMREditorWrapViewController::closeTabByTabItem(QMRTabRecordPtr record)
{
    if (!record)
        return;
    // The web view is freed while the record is still in the list, so that the control can find
    // the button that carries its ID.
    if (LITabButton *button = m_tabControl->tabButtonWithItem(record))
        QMRPlatform::shared().freeWKWebViewByUUID(button->tabUUID());
    const qsizetype index = m_editorViewsArr.indexOf(record);
    if (index < 0)
        return;
    // Callers pass references to elements of this very list, and removing the element would leave
    // such a reference dangling. That is why record is taken by value.
    m_editorViewsArr.removeAt(index);

    if (!m_editorViewsArr.isEmpty()) {
        if (m_editorVC && m_editorVC->view() && m_editorVC->view()->isHidden())
            m_editorVC->view()->show();
        QMRTabRecordPtr next;
        // Picks the most recently shown tab that is still open: with the history [A, B, C],
        // closing C leads to B. Documents without a URL never enter that history, so the choice
        // may fall to the neighbour below.
        for (qsizetype i = m_tabsOpenSortStates.size() - 1; i >= 0 && !next; --i) {
            for (const QMRTabRecordPtr &candidate : m_editorViewsArr) {
                if (candidate->path == m_tabsOpenSortStates.at(i)) {
                    next = candidate;
                    break;
                }
            }
        }
        if (!next)
            next = index > 0 ? m_editorViewsArr.at(index - 1) : m_editorViewsArr.first();
        reloadTabControlKeepingMixed();
        if (m_editorViewsArr.size() == 1) {
            m_tabControl->showItemToVisible(next);
        } else {
            m_tabControl->setSelectedItem(next);
            after(10, [this] { m_tabControl->rearrangeDataAndKeepSelectionMoveToVisible(); });
        }
        m_isNeedToFocusEditor = true;
        // The next tab is shown before the closed editor is cleared, because this call first saves
        // the view state and edits of the editor that is still current.
        doShowTheDocumentByTabDataItem(next);
        if (record->vc) {
            m_editorVCCachesArr.removeAll(record->vc);
            // The closed editor can still be current here if showing the next tab has not put
            // another in its place. Its resources are then left alone.
            if (record->vc != m_editorVC)
                record->vc->clearAllResources();
        }
        return;
    }

    if (m_editorVC && m_editorVC->view())
        m_editorVC->view()->hide();
    // With no tabs left, the placeholder's editor becomes current, so m_editorVC does not go on
    // naming the closed one.
    openEmptyAndHiddenDoc();
    m_tabControl->reloadData();
    // The closed tab's editor leaves with its record; its document stays open.
    if (record->vc) {
        m_editorVCCachesArr.removeAll(record->vc);
        record->vc->clearAllResources();
    }
}

void QMREditorWrapViewController::closeLibraryTabByUUID(qint64 uuid)
{
    for (const QMRTabRecordPtr &record : m_editorViewsArr) {
        if (record->artUUID && *record->artUUID == uuid) {
            // Closing changes the list being looped over, so the method must return straight after
            // it.
            closeTabByTabItem(record);
            return;
        }
    }
}

void QMREditorWrapViewController::closeAllTabs()
{
    // Closing removes records from m_editorViewsArr, so the loop runs over a copy.
    const QList<QMRTabRecordPtr> copy = m_editorViewsArr;
    for (const QMRTabRecordPtr &record : copy)
        closeTabByTabItem(record);
}

// True means that the caller may go on: there was nothing to ask, the changes were discarded, or
// the save worked. Cancelling and a failed save both give false.
bool QMREditorWrapViewController::askAndResolveUntitled(const std::shared_ptr<QMRZNDocument> &document)
{
    if (!isUntitledWithChanges(document))
        return true;
    const EditorAreaHooks &hooks = EditorAreaHooks::shared();
    EditorAreaHooks::UntitledChoice choice = EditorAreaHooks::UntitledChoice::Cancel;
    if (hooks.askSaveUntitledDocument) {
        choice = hooks.askSaveUntitledDocument(*document, window());
    } else {
        const auto answer = QMessageBox::question(
            window(), localizedString("Untitled"),
            localizedString("Do you want to save the changes made to the document “%1”?").arg(document->displayName()),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        choice = answer == QMessageBox::Save      ? EditorAreaHooks::UntitledChoice::Save
                 : answer == QMessageBox::Discard ? EditorAreaHooks::UntitledChoice::Discard
                                                  : EditorAreaHooks::UntitledChoice::Cancel;
    }
    switch (choice) {
    case EditorAreaHooks::UntitledChoice::Cancel:
        return false;
    case EditorAreaHooks::UntitledChoice::Discard:
        // Once the change count is cleared, isUntitledWithChanges is false, so the document isn't
        // asked about again and may be closed.
        document->updateChangeCount(QMRZNDocument::ChangeKind::Cleared);
        return true;
    case EditorAreaHooks::UntitledChoice::Save:
        break;
    }
    return saveUntitledDocumentAs(document);
}

bool QMREditorWrapViewController::saveUntitledDocumentAs(const std::shared_ptr<QMRZNDocument> &document)
{
    if (!document || !document->fileURL().isEmpty())
        return false;
    const EditorAreaHooks &hooks = EditorAreaHooks::shared();
    QUrl target;
    if (hooks.askWhereToSaveUntitledDocument)
        target = hooks.askWhereToSaveUntitledDocument(*document, window());
    else
        target = QUrl::fromLocalFile(QFileDialog::getSaveFileName(window(), localizedString("Save"), QString(),
                                                                  QStringLiteral("Markdown (*.md)")));
    // A cancelled dialog returns an empty name and so an empty URL. A hook that answers with
    // something other than a local file is refused as well.
    if (target.isEmpty() || target.toLocalFile().isEmpty())
        return false;
    bool saved = false;
    document->saveToURL(target, QString::fromLatin1(QMRZNDocument::kMarkdownTypeName), QMRZNDocument::SaveOperation::SaveAs,
                        [&saved](const std::optional<DocumentError> &error) { saved = !error; });
    // The callback writes to the local variable saved, so it has to run before this method
    // returns. Pending writes are therefore waited for here.
    document->waitForPendingWrites();
    return saved || !document->isDocumentEdited();
}

// False means that there was no tab to close. With tabs present the result is true, even if the
// user cancels or no tab is selected, so it does not tell whether one was closed.
bool QMREditorWrapViewController::closeTheCurrentTab()
{
    if (m_editorViewsArr.isEmpty())
        return false;
    // A record left in this member goes before the selected tab, and it is used once.
    QMRTabRecordPtr record = m_currentUntitledUnSaveDicData;
    m_currentUntitledUnSaveDicData.reset();
    if (!record)
        record = selectedRecord();
    if (!record)
        return true;
    // Fetched before closing, which clears the editor; the shared pointer keeps the document
    // usable for the check afterwards.
    const auto document = record->vc ? record->vc->document() : nullptr;
    if (!askAndResolveUntitled(document))
        return true; // cancelled: the tab and the window stay
    closeTabByTabItem(record);
    // Closes an untitled document that was untouched or discarded. closeTabByTabItem has already
    // dropped its editor from the cache, so only another editor can still hold the document here.
    if (document && document->fileURL().isEmpty() && !document->isDocumentEdited() && document != m_windowDocument
        && !isDocumentShownElsewhere(document.get()))
        DocumentController::shared().closeDocument(document);
    return true;
}

// Asks about each unsaved untitled document in the tabs, the cache and the window. The first
// cancel or failed save stops the closing, but answers already given stand: a document saved or
// discarded before that stays so.
bool QMREditorWrapViewController::confirmCloseWindow()
{
    // The same document can turn up as a tab, in the cache and as the window's document. This list
    // keeps it from being asked about twice.
    QList<std::shared_ptr<QMRZNDocument>> asked;
    auto consider = [&](const std::shared_ptr<QMRZNDocument> &document) {
        if (!isUntitledWithChanges(document) || asked.contains(document))
            return true;
        asked.append(document);
        return askAndResolveUntitled(document);
    };
    for (const QMRTabRecordPtr &record : m_editorViewsArr) {
        if (record->vc && !consider(record->vc->document()))
            return false;
    }
    for (const std::shared_ptr<TabEditor> &cached : m_editorVCCachesArr) {
        if (!consider(cached->document()))
            return false;
    }
    return consider(m_windowDocument);
}

void QMREditorWrapViewController::freeCurrentWindowAllWKWebView()
{
    QLayout *layout = m_editorContainerView->layout();
    // The views are detached first, since clearEditorVCResourceWithEditor skips an editor whose
    // view still has a parent.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *view = item->widget())
            view->setParent(nullptr);
        delete item;
    }
    const QList<std::shared_ptr<TabEditor>> cached = m_editorVCCachesArr;
    // The editors stay in the cache during this loop, so isDocumentShownElsewhere is true for
    // their documents and none is closed here. Edited ones that have a file are still saved.
    for (const std::shared_ptr<TabEditor> &editor : cached)
        clearEditorVCResourceWithEditor(editor);
    for (LITabButton *button : m_tabControl->tabButtons())
        QMRPlatform::shared().freeWKWebViewByUUID(button->tabUUID());
    QMRPlatform::shared().freeWKWebViewByUUID(m_tabControl->tabControlUUID());
}

// ---------------------------------------------------------------------------------------------
// Placeholder

void QMREditorWrapViewController::openEmptyAndHiddenDoc()
{
    const QString path = placeholderPath();
    if (!QFileInfo::exists(path)) {
        // QSaveFile does not create missing folders. Committing without writing anything leaves an
        // empty file.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.commit();
    }
    const QUrl url = QUrl::fromLocalFile(path);
    std::shared_ptr<QMRZNDocument> document = DocumentController::shared().documentForURL(url);
    if (document) {
        displayAndReplaceCurrentTabWithDoc(document);
        return;
    }
    QPointer<QMREditorWrapViewController> self(this);
    DocumentController::shared().openDocumentWithContentsOfURL(
        url, false, [self](const std::shared_ptr<QMRZNDocument> &opened, bool, const std::optional<DocumentError> &error) {
            if (self && opened && !error)
                self->displayAndReplaceCurrentTabWithDoc(opened);
        });
}

// Replaces the current editor only: no tab record is made or changed, and the view is not put in
// the container. The document must not be null. Recording is off meanwhile, so that the
// placeholder stays out of the history.
void QMREditorWrapViewController::displayAndReplaceCurrentTabWithDoc(const std::shared_ptr<QMRZNDocument> &document)
{
    const std::shared_ptr<TabEditor> editor = fetchEditorVCByDocument(document, document->fileURL().toLocalFile());
    const std::shared_ptr<TabEditor> previous = m_editorVC;
    m_isCanAddHistoryRecord = false;
    setEditorVC(editor);
    // Runs after setEditorVC, so m_editorVC does not point at a cleared editor. When closing the
    // last tab led here, closeTabByTabItem may clear that same editor again, so clearAllResources
    // has to bear a second call.
    if (previous && previous != editor) {
        const auto previousDocument = previous->document();
        if (previousDocument && !previousDocument->fileURL().isEmpty() && previousDocument->isDocumentEdited())
            previousDocument->saveTheDocument();
        m_editorVCCachesArr.removeAll(previous);
        previous->clearAllResources();
    }
    m_isCanAddHistoryRecord = true;
}

void QMREditorWrapViewController::closeReadmeDocumentTab()
{
    if (m_isClosedReadmeTab)
        return;
    m_isClosedReadmeTab = true;
    if (m_editorViewsArr.size() != 1 || !m_windowDocument)
        return;
    const QFileInfo info(m_windowDocument->fileURL().toLocalFile());
    // The name alone is not enough: a user's own default-blank.md in another folder must not be
    // taken for the placeholder. Cleaning both paths makes a/./b equal to a/b.
    const bool isPlaceholder = (info.fileName() == kLibraryPlaceholderName || info.fileName() == kExternalPlaceholderName)
                               && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(supportFolder());
    if (!isPlaceholder)
        return;
    closeTabByTabItem(m_editorViewsArr.first());
    checkIsShowRestoreAppStatePanel();
}

// ---------------------------------------------------------------------------------------------
// Next, previous and titles

void QMREditorWrapViewController::gotoToNextTabAction(QObject *)
{
    m_isNeedToFocusEditor = true;
    if (m_editorViewsArr.isEmpty())
        return;
    const qsizetype index = m_editorViewsArr.indexOf(selectedRecord());
    // Wraps around: with three tabs, index 2 leads to 0. If no selected tab is found, the index is
    // -1 and the first tab is taken.
    const QMRTabRecordPtr next = index < 0 || index == m_editorViewsArr.size() - 1 ? m_editorViewsArr.first()
                                                                                   : m_editorViewsArr.at(index + 1);
    m_tabControl->setSelectedItem(next);
    doShowTheDocumentByTabDataItem(next);
}

void QMREditorWrapViewController::gotoToPrevTabAction(QObject *)
{
    m_isNeedToFocusEditor = true;
    if (m_editorViewsArr.isEmpty())
        return;
    const qsizetype index = m_editorViewsArr.indexOf(selectedRecord());
    // Both 0 and -1 lead to the last tab, so the first tab wraps around and a missing selection
    // still gives a valid one.
    const QMRTabRecordPtr previous = index <= 0 ? m_editorViewsArr.last() : m_editorViewsArr.at(index - 1);
    m_tabControl->setSelectedItem(previous);
    doShowTheDocumentByTabDataItem(previous);
}

void QMREditorWrapViewController::updateCurrentDisplayTitle()
{
    const QMRTabRecordPtr record = recordForEditor(m_editorVC.get());
    if (!record)
        return;
    // The title is the first line within the first 40 characters, without its marks. Text that
    // starts with a line break gives an empty head and so the fallback title.
    QString head = m_editorVC->textString().left(40);
    const qsizetype lineBreak = head.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")));
    if (lineBreak >= 0)
        head = head.left(lineBreak);
    head = qmr::string::documentTitleRemoveMark(head);
    record->title = head.isEmpty() ? localizedString("untitled") : head;
    m_tabControl->rearrangeData();
}
