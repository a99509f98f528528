/*
 * Runs a window-modal export sheet for one editor's document, with the dialog made on demand and
 * filled through virtual hooks. Once it is loaded, updateContentData() decides whether to save
 * first and which base URL applies, then leads to loadTheHTMLContentWithURL(). The share actions
 * read one cached path, m_sharedFilePath, which prepareShareMenu() renews each time the menu is
 * about to open.
 */
#include "export/base/QMRPublishBaseWindowController.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/web/ExportPageLoader.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Desktop.h"
#include "platform/Localization.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

using velto::platform::Desktop;
using velto::platform::localizedString;

QMRPublishBaseWindowController::QMRPublishBaseWindowController(QObject *parent)
    : QObject(parent)
    , m_webView(new ExportPageLoader(this))
{
}

QMRPublishBaseWindowController::~QMRPublishBaseWindowController()
{
    // The dialog is made without a parent, so it is deleted here; if a parent given by
    // beginSheet() destroyed it first, the QPointer is null and nothing happens.
    delete m_window;
}

MyPreferences &QMRPublishBaseWindowController::prfs() const
{
    return MyPreferences::sharedInstance();
}

QMREditorVC *QMRPublishBaseWindowController::editorVC() const
{
    return m_editorVC;
}

void QMRPublishBaseWindowController::setEditorVC(QMREditorVC *editor)
{
    m_editorVC = editor;
}

QDialog *QMRPublishBaseWindowController::window()
{
    if (!m_window) {
        // m_window is set before the hooks run, so isWindowLoaded() is already true inside them
        // and windowDidLoad() can call updateContentData() without being turned away.
        m_window = new QDialog();
        m_window->setWindowModality(Qt::WindowModal);
        buildWindow(*m_window);
        windowDidLoad();
    }
    return m_window;
}

void QMRPublishBaseWindowController::beginSheet(QWidget *parentWindow)
{
    QDialog *sheet = window();
    // setParent() hides the widget and replaces its flags; passing the old flags with Qt::Dialog
    // keeps it a window of its own, and show() has to follow.
    if (parentWindow && sheet->parentWidget() != parentWindow)
        sheet->setParent(parentWindow, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    sheet->raise();
}

void QMRPublishBaseWindowController::buildWindow(QDialog &window)
{
    Q_UNUSED(window);
}

void QMRPublishBaseWindowController::updateContentData()
{
    if (!isWindowLoaded())
        return;
    const std::shared_ptr<QMRZNDocument> doc = m_editorVC ? m_editorVC->document() : nullptr;
    // An empty assets URL falls through; with no file URL the save branch is skipped too, so the
    // document renders with no base.
    if (doc && doc->fileURL().isEmpty() && doc->isTextBundleDocument()) {
        const QUrl assets = doc->createTextBundlePreviewAssetsURL();
        if (!assets.isEmpty()) {
            loadTheHTMLContentWithURL(assets);
            return;
        }
    }
    if (doc && !doc->fileURL().isEmpty() && doc->isDocumentEdited()) {
        // The controller may be gone when the save reports back, hence the QPointer. The return
        // leaves the render to that callback, so the page is not also loaded from here.
        doc->saveToURL(doc->fileURL(), doc->fileType(), QMRZNDocument::SaveOperation::Save,
                       [self = QPointer<QMRPublishBaseWindowController>(this)](const std::optional<DocumentError> &error) {
                           if (self)
                               self->currentDocumentDidSaveFinish(!error.has_value());
                       });
        return;
    }
    loadTheHTMLContentWithURL(QUrl());
}

void QMRPublishBaseWindowController::currentDocumentDidSaveFinish(bool didSave)
{
    Q_UNUSED(didSave);
    loadTheHTMLContentWithURL(QUrl());
}

void QMRPublishBaseWindowController::loadTheHTMLContentWithURL(const QUrl &baseURL)
{
    Q_UNUSED(baseURL);
}

void QMRPublishBaseWindowController::cancelButtonAction()
{
    m_webView->stop();
    if (m_window)
        m_window->done(QDialog::Rejected);
}

// ---------------------------------------------------------------------------------------------
// Share menu

QToolButton *QMRPublishBaseWindowController::makeShareButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(localizedString("Publish/tranShare"));
    // The menu opens on press, as the share button acts on mouse-down.
    button->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    menu->addAction(localizedString("Show in File Manager"), this,
                    &QMRPublishBaseWindowController::showSharedFileInFileManager);
    menu->addAction(localizedString("Open"), this, &QMRPublishBaseWindowController::openSharedFile);
    menu->addAction(localizedString("Copy File"), this, &QMRPublishBaseWindowController::copySharedFile);
    connect(menu, &QMenu::aboutToShow, this, &QMRPublishBaseWindowController::prepareShareMenu);
    button->setMenu(menu);
    m_shareMenu = menu;
    return button;
}

void QMRPublishBaseWindowController::prepareShareMenu()
{
    // Asked for once per opening, so the enabled state and the chosen action refer to the same
    // path. A path that is empty or names no regular file disables the actions.
    m_sharedFilePath = sharedFileForSharing();
    const bool hasFile = !m_sharedFilePath.isEmpty() && QFileInfo(m_sharedFilePath).isFile();
    if (m_shareMenu) {
        for (QAction *action : m_shareMenu->actions())
            action->setEnabled(hasFile);
    }
}

QMimeData *QMRPublishBaseWindowController::mimeDataForCopyingFile(const QString &path)
{
    auto *data = new QMimeData();
    const QUrl url = QUrl::fromLocalFile(path);
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    data->setText(path);
    return data;
}

void QMRPublishBaseWindowController::showSharedFileInFileManager()
{
    if (!m_sharedFilePath.isEmpty())
        Desktop::revealInFileManager(m_sharedFilePath);
}

void QMRPublishBaseWindowController::openSharedFile()
{
    if (!m_sharedFilePath.isEmpty())
        Desktop::openUrl(QUrl::fromLocalFile(m_sharedFilePath));
}

void QMRPublishBaseWindowController::copySharedFile()
{
    if (!m_sharedFilePath.isEmpty())
        QApplication::clipboard()->setMimeData(mimeDataForCopyingFile(m_sharedFilePath));
}
