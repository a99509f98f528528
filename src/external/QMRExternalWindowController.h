#pragma once

#include "editor/document/DocumentHooks.h"
#include "external/ExternalTreePane.h"
#include "external/tree/QMRExternalTreeViewController.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMREditorWrapViewController.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class ExternalFolders;
class ExternalTreeDocuments;
class QMRClearUnReferenceImagesWindowController;
class QMRExternalCategoryItem;

class QMRZNDocument;

// The document window of the external-folders mode: the folder tree beside the editor area with its
// document tabs. It adds to the base its set-up, the state it saves so that the window can be rebuilt
// at the next launch or copied into a new window (tabs, current document, expanded folders, frame,
// panes), how it applies such a state, its toolbar defaults, opening a file in a new window and the
// window and tab titles of untitled documents.
//
// Main thread only.
class QMRExternalWindowController : public QMRBaseWindowController
{
    Q_OBJECT

public:
    // Makes the controller of a new window (Open in New Window); the default makes one with the same
    // settings, folders and notification centre, owned by its window's lifetime.
    using WindowMaker = std::function<QMRExternalWindowController *(QMRExternalWindowController &from)>;

    QMRExternalWindowController(MyPreferences &prfs, ExternalFolders &folders,
                                velto::platform::NotificationCenter &center =
                                    velto::platform::NotificationCenter::defaultCenter(),
                                QObject *parent = nullptr);
    ~QMRExternalWindowController() override;

    // A new controller with its window built (the document, when given, opens in its first tab).
    static QMRExternalWindowController *windowControllerByStoryboard(MyPreferences &prfs, ExternalFolders &folders,
                                                                     const std::shared_ptr<QMRZNDocument> &document = {},
                                                                     velto::platform::NotificationCenter &center =
                                                                         velto::platform::NotificationCenter::defaultCenter());

    // The window of a document that is not a library document, as the document layer holds it
    // (DocumentHooks::makeWindowController); the window's controller lives as long as the holder.
    static std::unique_ptr<DocumentWindowController> documentWindowController(
        MyPreferences &prfs, ExternalFolders &folders, const std::shared_ptr<QMRZNDocument> &document,
        velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter());

    ExternalFolders &folders() const { return m_folders; }
    ExternalTreePane *treePane() const { return m_treePane; }
    // The folder tree's commands (context menu, file operations, popovers).
    QMRExternalTreeViewController *treeCommands() const { return m_treeCommands; }
    QMREditorWrapViewController *editorArea() const { return m_editorArea; }
    // The document the window opens in its first tab (set before windowDidLoad).
    void setWindowDocument(const std::shared_ptr<QMRZNDocument> &document) { m_windowDocument = document; }
    void setWindowMaker(WindowMaker maker) { m_windowMaker = std::move(maker); }
    // Wires the editor area before it is built (tests give it fake editors).
    void setEditorAreaConfigurator(std::function<void(QMREditorWrapViewController &)> configure)
    {
        m_configureEditorArea = std::move(configure);
    }

    void windowDidLoad() override;
    QVariantMap theWindowStates() override;
    void setupWindowStates(const QVariantMap &states, bool isRestoreDocs) override;
    void setupTheWindowTabsAndTreeState() override;
    void setupOutlineViewState(const QList<std::shared_ptr<QMRExternalCategoryItem>> &nodes,
                               const QVariantMap &expanded);
    void openInNewWindowWithURL(const QUrl &url) override;
    void openInNewWindow(QObject *sender) override;
    void addNewOrReplaceExternalTabByURL(const QUrl &url, bool isReplace, bool isDisplay);
    // The paths of the open tabs: the current document's first, the others in tab order.
    QStringList tabsOpenedDocumentData() const;
    void focusTheEditorForEdit();
    // New Document: a document in the tree's clicked or selected folder.
    void newDocument(QObject *sender) override;
    // Saves the changed documents, then opens the unreferenced-image cleaner on the folder.
    void cleanUnReferenceImagesWithURL(const QUrl &folder);
    QMRClearUnReferenceImagesWindowController *imageCleaner() const;
    void docHeadTextDidChangedNotification(const velto::platform::Notification &notification);
    QString windowTitleForDocumentDisplayName(const QString &displayName) const override;
    QStringList toolbarDefaultItemIdentifiers() const override;
    void toggleMySidebar(QObject *sender);

    // The autosave name of the split view.
    static inline const QString kSplitViewAutosaveName = QStringLiteral("extSplitView");

private:
    void collectExpanded(const QModelIndex &parent, QVariantMap &expanded) const;
    void restoreSplitSizes();
    void saveSplitSizes();
    void showPollingMessage(const velto::platform::Notification &notification);

    ExternalFolders &m_folders;
    QPointer<ExternalTreePane> m_treePane;
    QPointer<QMRExternalTreeViewController> m_treeCommands;
    QPointer<QMREditorWrapViewController> m_editorArea;
    std::shared_ptr<QMRZNDocument> m_windowDocument;
    WindowMaker m_windowMaker;
    std::unique_ptr<ExternalTreeDocuments> m_treeDocuments;
    QPointer<QMRClearUnReferenceImagesWindowController> m_imageCleaner;
    std::function<void(QMREditorWrapViewController &)> m_configureEditorArea;
};
