/*
 * Carries out the site and export commands of a library category. runCommand() maps a menu title
 * to a method, and the site methods resolve the node to its top site through topSiteNode(). The
 * build commands save documents first, then run the job on a queue per site and return to the main
 * thread in finishBuild(), which reports errors, runs a completion or opens the preview. Windows,
 * dialogs and the clipboard are reached through m_hooks, filled by installWindowDefaults().
 * m_queues and the building flag in SiteOutputServices keep one site from being built twice at
 * once.
 */
#include "export/siteui/SiteCommands.h"

#include "export/catedit/CatEditPopovers.h"
#include "export/site/QMRSiteBuilder.h"
#include "export/site/SiteFileName.h"
#include "export/site/SiteOutputServices.h"
#include "export/siteui/SitePublishScript.h"
#include "export/siteui/SiteUiServices.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "window/QMRWindow.h"
#include "window/export/WindowExportCommands.h"
#include "window/export/WindowExportServices.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

// These titles double as command identifiers: isCommandEnabled() and runCommand() compare them by
// equality. They are kept untranslated, and a caller has to pass exactly the same text, dots
// included.
const QString kBuildSite = QStringLiteral("Build Site");
const QString kPreviewSite = QStringLiteral("Preview Site...");
const QString kBuildAndPreview = QStringLiteral("Build & Preview Site...");
const QString kClearAndRebuild = QStringLiteral("Clear & Rebuild Site");
const QString kOpenBuildPath = QStringLiteral("Open Build Path in Finder...");
const QString kPublishScript = QStringLiteral("Execute the Publish Script...");
const QString kExportMarkdown = QStringLiteral("Export as Markdown...");
const QString kExportEpub = QStringLiteral("Export as Epub...");
const QString kExportPDF = QStringLiteral("Export as PDF...");

// Node types whose documents exportToMarkdown() fetches as one flat list instead of walking the
// child categories.
bool isFixedListNode(qint64 catType)
{
    return catType == QMRBaseTreeItem::CatTypeGroup || catType == QMRBaseTreeItem::CatTypeTrash
        || catType == QMRBaseTreeItem::CatTypeInbox || catType == QMRBaseTreeItem::CatTypeRecent
        || catType == QMRBaseTreeItem::CatTypeUncategorised;
}

// The output root when it is an existing, writable folder; empty otherwise.
QString usableOutputRoot()
{
    SiteOutputServices *services = SiteOutputServices::shared();
    if (!services)
        return {};
    // A URL that is not a local file gives an empty string, which is no folder, so that case ends
    // in the same empty result.
    const QString root = services->libraryModeBuildSiteURL().toLocalFile();
    const QFileInfo info(root);
    return info.isDir() && info.isWritable() ? root : QString();
}

// Cancel gives nullopt, while OK on an empty field gives an empty string. The caller stops on the
// first and goes on with the second.
std::optional<QString> askInputDialog()
{
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(localizedString("Please fill the {{input}} value:"), &dialog));
    auto *field = new QLineEdit(&dialog);
    field->setFixedSize(240, 24);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

} // namespace

SiteCommands::SiteCommands(QMRLibraryWindowController *window, MyPreferences &prfs,
                           std::function<std::shared_ptr<QMRDBManager>()> dbManager,
                           velto::platform::NotificationCenter &center, velto::platform::TimerDriver &driver,
                           QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_prfs(prfs)
    , m_dbManager(std::move(dbManager))
    , m_center(center)
    , m_driver(driver)
{
    installWindowDefaults();
}

SiteCommands::~SiteCommands()
{
    // Waits for running builds; their end work finds the commands gone.
    m_queues.clear();
}

// An injected provider wins over the window's manager. The result can be null, so callers test it
// before use.
std::shared_ptr<QMRDBManager> SiteCommands::db() const
{
    if (m_dbManager)
        return m_dbManager();
    return m_window ? m_window->dbManager() : nullptr;
}

// Fills the hooks the other methods work through. The closures hold the window in a QPointer, so
// after it is destroyed they return empty results or do nothing instead of touching a dead object.
// Callers test a hook before calling it, so one may also be left unset.
void SiteCommands::installWindowDefaults()
{
    QPointer<QMRLibraryWindowController> window = m_window;
    m_hooks.prepareBuild = [this](const Node &top, quint64 type) -> BuildJob {
        auto &ui = SiteUiServices::shared();
        const QString root = usableOutputRoot();
        // The failure is returned as a job that yields one message, so it takes the same way
        // through the queue and finishBuild() as a real build error, and the building flag is
        // cleared there.
        if (root.isEmpty() || !db())
            return [] { return QStringList{localizedString("The site output folder is missing or not writable.")}; };
        // Database and folders are collected here, in the calling thread; the job below needs just
        // the builder, which its shared pointer keeps alive until the job is done.
        auto builder = std::make_shared<QMRSiteBuilder>(SiteBuildEnvironment::forSite(
            top, db(), ui.folder(ui.libraryFolder), root, ui.folder(ui.userThemesFolder), ui.folder(ui.bundledThemesFolder)));
        return [builder, type] {
            const bool ok = builder->buildSiteWithType(type);
            QStringList errors = builder->errorArray();
            for (const SiteBuildFileError &error : builder->fileErrors())
                errors << QStringLiteral("%1: %2").arg(error.path, error.reason);
            // finishBuild() judges success by an empty list alone. Without this line a build that
            // failed without a message would be recorded as a success.
            if (!ok && errors.isEmpty())
                errors << localizedString("The site could not be built.");
            return errors;
        };
    };
    m_hooks.saveAllDocuments = [window](std::function<void(const QStringList &)> done) {
        // Done has to be called even without a window, because the build or script waiting on it
        // would otherwise never continue.
        if (!window) {
            done({});
            return;
        }
        window->saveAllDocumentWithCompletion([done](const QList<QMRBaseWindowController::SaveFailure> &failures) {
            QStringList names;
            for (const auto &failure : failures)
                names << QFileInfo(failure.path).fileName();
            done(names);
        });
    };
    m_hooks.listDocuments = [window](const Node &cat) { return window ? window->listDataItemByCatItem(cat) : Rows(); };
    m_hooks.fetchDocuments = [window](qint64 uuid, bool isTag) {
        return window ? QMRLibraryWindowController::fetchListDataByCatUUID(uuid, isTag, 0, window->listingEnvironment())
                      : Rows();
    };
    m_hooks.exportMarkdown = [window](const Rows &rows, const QString &folder) {
        return window ? QMRLibraryWindowController::exportDocumentsToMarkdown(rows, QUrl::fromLocalFile(folder),
                                                                              window->docsURL())
                      : QStringList();
    };
    // The choice arrives later through the callback, and the function returns at once. In the
    // built-in dialog a cancel never calls it, so callers must not wait for an answer.
    m_hooks.chooseExportFolder = [window](std::function<void(const QString &)> chosen) {
        if (!window)
            return;
        if (window->chooseExportFolder) {
            window->chooseExportFolder(window->window(), [chosen](const QUrl &url) { chosen(url.toLocalFile()); });
            return;
        }
        auto *dialog = new QFileDialog(window->window(), localizedString("Export"));
        // open() does not block, so the dialog has to outlive this function; it lives on the heap
        // and deletes itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::Accept, localizedString("Export"));
        dialog->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &folder) { chosen(folder); });
        dialog->open();
    };
    // These two hooks are set just when there is a window, because isCommandEnabled() reads a
    // missing hook as a command that cannot run. The checks inside cover a window destroyed later.
    if (window) {
        m_hooks.exportPDF = [window](const Rows &rows) {
            if (window)
                window->exportDocumentsToPDF(rows);
        };
        m_hooks.exportEpub = [window](const Node &node, const Rows *tagRows) {
            WindowExportSheet *sheet = window ? window->exportCommands().saveToEpubWC() : nullptr;
            if (!sheet)
                return false;
            const QUrl library = QMRLibraryHelper::shared().mainLibraryURL();
            // A non-null tagRows selects the export of a list, null the export of the category.
            // The pointer refers to a local variable of exportToEpub(), so it must not be kept
            // after the call.
            if (tagRows)
                sheet->setupExportToLibraryListItems(*tagRows, library);
            else
                sheet->setupExportToLibraryCat(node, library);
            window->exportCommands().showEpubExportWindow();
            return true;
        };
    }
    // Any title other than the PDF one is answered as Epub, which holds because isCommandEnabled()
    // asks for these two alone.
    m_hooks.isExportAvailable = [](const QString &title) {
        if (title == kExportPDF)
            return bool(LibraryWindowServices::shared().exportDocumentsToPDF);
        return WindowExportServices::shared().hasSheetFactory(WindowExportServices::Sheet::Epub);
    };
    m_hooks.alert = [window](const QString &message, const QString &info) {
        QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, window ? window->window() : nullptr);
        box.setInformativeText(info);
        box.addButton(localizedString("OK"), QMessageBox::AcceptRole);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    };
    m_hooks.askInput = askInputDialog;
    m_hooks.publishAlertDontShowAgain = [window] {
        QMessageBox box(window ? window->window() : nullptr);
        box.setIcon(QMessageBox::Information);
        box.setText(localizedString("Publish Script is Copyed to Pasteboard."));
        box.setInformativeText(localizedString(
            "Publish Script is copied to the clipboard. When the terminal is opened, please press Ctrl+Shift+V to paste "
            "it into the terminal to run the Publish Script..."));
        box.addButton(localizedString("OK"), QMessageBox::AcceptRole);
        QPushButton *dontShow = box.addButton(localizedString("OK, don't show this message again."), QMessageBox::RejectRole);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return box.clickedButton() == dontShow;
    };
    m_hooks.setClipboard = [](const QString &text) {
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    m_hooks.showMessage = [window](const QString &text) {
        if (!window)
            return;
        // Empty text means hide: finishBuild() and the timer in doRunShellScript() clear the
        // message this way.
        if (text.isEmpty())
            window->hideMessageInfo();
        else
            window->showMessageInfo(text);
    };
    m_hooks.now = [] { return QDateTime::currentDateTime(); };
}

// ---------------------------------------------------------------------------------------------
// Menu

bool SiteCommands::isCommandEnabled(const QString &title, const Node &node) const
{
    // Exports work on any node, while the remaining commands need a node inside a site that is not
    // being built. Building one site leaves the commands of other sites enabled.
    if (!node)
        return false;
    if (title == kExportPDF || title == kExportEpub) {
        const bool hooked = title == kExportPDF ? bool(m_hooks.exportPDF) : bool(m_hooks.exportEpub);
        return hooked && (!m_hooks.isExportAvailable || m_hooks.isExportAvailable(title));
    }
    if (title == kExportMarkdown)
        return true;
    const Node top = topSiteNode(node);
    return top && !isBuilding(top);
}

void SiteCommands::runCommand(const QString &title, const Node &node)
{
    // Checked again because the state may have changed since the menu was drawn, for example by a
    // build started meanwhile. A title that matches none of the branches does nothing.
    if (!node || !isCommandEnabled(title, node))
        return;
    if (title == kExportMarkdown)
        exportToMarkdown(node);
    else if (title == kExportEpub)
        exportToEpub(node);
    else if (title == kExportPDF)
        exportToPDF(node);
    else if (title == kBuildSite)
        buildSiteWithCatItem(node);
    else if (title == kClearAndRebuild)
        clearAndRebuildSiteWithCatItem(node);
    else if (title == kBuildAndPreview)
        buildAndPreviewSiteWithCatItem(node);
    else if (title == kPreviewSite)
        previewSiteWithCatItem(node);
    else if (title == kOpenBuildPath)
        openBuildPathInFinderWithCatItem(node);
    else if (title == kPublishScript)
        runShellScript(node);
}

// ---------------------------------------------------------------------------------------------
// Sites

SiteCommands::Node SiteCommands::topSiteNode(const Node &node) const
{
    // Uuids up to and including 1000 are refused, so 1001 is the first that can pass. Tags are
    // refused too, and a null result tells callers there is no site to work on.
    if (!node || node->uuid <= 1000 || node->catType == QMRBaseTreeItem::CatTypeTag)
        return nullptr;
    const Node top = CatEditPopovers::topCategory(node);
    if (top->catType != QMRBaseTreeItem::CatTypeSite)
        return nullptr;
    // The stored record decides: the node may lag behind a mode switch.
    const auto manager = db();
    const auto record = manager ? manager->itemDBCatWithUUID(top->uuid) : nullptr;
    return record && record->catType == QMRDBCat::CatTypeSite ? top : nullptr;
}

// Needs nothing but the uuid of the node, since the path comes from the stored record;
// finishBuild() relies on that. Empty means no record or no build path.
QString SiteCommands::sitePath(const Node &top) const
{
    const auto manager = db();
    const auto record = top && manager ? manager->itemDBCatWithUUID(top->uuid) : nullptr;
    if (!record || record->siteBuildPath.isEmpty())
        return {};
    return QMRCatEditBaseViewController::fullBuildPath(record->siteBuildPath);
}

// The flag is kept under the uuid of the top site, so callers pass the result of topSiteNode() and
// not the clicked node.
bool SiteCommands::isBuilding(const Node &node) const
{
    SiteOutputServices *services = SiteOutputServices::shared();
    return node && services && services->siteIsBuilding(node->uuid);
}

void SiteCommands::saveAllThen(std::function<void(const QStringList &failed)> next)
{
    if (!m_hooks.saveAllDocuments) {
        next({});
        return;
    }
    QPointer<SiteCommands> self = this;
    m_hooks.saveAllDocuments([self, next = std::move(next)](const QStringList &failed) {
        // The step is dropped if this object died while saving, which is why saveAllAndBuild() may
        // capture a plain this in it.
        if (self)
            next(failed);
    });
}

void SiteCommands::saveAllAndBuild(const Node &node, quint64 type, bool openPreview)
{
    const Node top = topSiteNode(node);
    if (!top)
        return;
    saveAllThen([this, top, type, openPreview](const QStringList &failed) {
        // A failed save warns but does not stop the build, unlike in runShellScript(), where the
        // result would be published.
        if (!failed.isEmpty() && m_hooks.alert)
            m_hooks.alert(localizedString("Error:"),
                          localizedString("These documents could not be saved; the site uses their last saved text: %1")
                              .arg(failed.join(QStringLiteral(", "))));
        buildSiteByType(top, type, openPreview);
    });
}

void SiteCommands::buildSiteWithCatItem(const Node &node)
{
    // Type 0 is the plain build and type 1 clears and rebuilds; the progress message in
    // buildSiteByType() tells them apart by the same number.
    saveAllAndBuild(node, 0, false);
}

void SiteCommands::clearAndRebuildSiteWithCatItem(const Node &node)
{
    saveAllAndBuild(node, 1, false);
}

void SiteCommands::buildAndPreviewSiteWithCatItem(const Node &node)
{
    saveAllAndBuild(node, 0, true);
}

void SiteCommands::previewSiteWithCatItem(const Node &node)
{
    const Node top = topSiteNode(node);
    if (!top)
        return;
    const QString path = sitePath(top);
    // An existing index page is shown at once, without saving or building, so it may be older than
    // the documents. Otherwise the site is built with type 1 and shown afterwards.
    if (!path.isEmpty() && QFileInfo::exists(QDir(path).filePath(QStringLiteral("index.html")))) {
        openPreview(top);
        return;
    }
    saveAllAndBuild(top, 1, true);
}

void SiteCommands::openBuildPathInFinderWithCatItem(const Node &node)
{
    const Node top = topSiteNode(node);
    // A null top is fine here: sitePath() answers it with an empty path, and the next test ends
    // the call.
    const QString path = sitePath(top);
    if (path.isEmpty())
        return;
    // The closing slash makes the URL name a folder: "/home/me/site" is passed as
    // "/home/me/site/".
    if (SiteOutputServices *services = SiteOutputServices::shared())
        services->openSiteOutputURLInFinderWithURL(QUrl::fromLocalFile(path + QLatin1Char('/')));
}

void SiteCommands::openPreview(const Node &top)
{
    const QString path = sitePath(top);
    const QString index = QDir(path).filePath(QStringLiteral("index.html"));
    // The path test matters as well as the file test: QDir treats an empty path as the working
    // directory, and an unrelated index.html there would be opened.
    if (!path.isEmpty() && QFileInfo::exists(index))
        SiteUiServices::shared().openUrlOrDesktop(QUrl::fromLocalFile(index));
}

// Returns true when a build was started, not when it succeeded. On false the completion never
// runs, and it also stays out when the build ends with errors.
bool SiteCommands::buildSiteByType(const Node &node, quint64 type, bool openPreview, std::function<void()> completion)
{
    const Node top = topSiteNode(node);
    // Two guards against a second build: the flag covers one recorded in the shared services, and
    // m_queues covers this object's own builds even when no services exist.
    if (!top || isBuilding(top) || m_queues.contains(top->uuid) || !m_hooks.prepareBuild)
        return false;
    const qint64 uuid = top->uuid;
    m_center.post(kQMRTreeViewControllerBuildSiteWillStartNotification, nullptr, {});
    if (m_hooks.showMessage)
        m_hooks.showMessage(type == 0 ? localizedString("Building...") : localizedString("Clear & Rebuilding..."));
    // Set before the job is prepared, so the commands of this site are disabled from here on.
    // finishBuild() clears it, or the fallback below if this object is gone.
    if (SiteOutputServices *services = SiteOutputServices::shared())
        services->setSiteIsBuilding(true, uuid);
    BuildJob job = m_hooks.prepareBuild(top, type);
    // One queue per site lets different sites build side by side. For uuid 1234 the queue is
    // called "app.velto.1234.buildSite".
    auto queue = std::make_shared<velto::platform::SerialQueue>(
        QStringLiteral("app.velto.%1.buildSite").arg(uuid));
    m_queues.insert(uuid, queue);
    QPointer<SiteCommands> self = this;
    queue->async([self, job = std::move(job), uuid, openPreview, completion = std::move(completion)] {
        const QStringList errors = job ? job() : QStringList();
        // The job runs on the queue, but its end goes back to the main thread, since finishBuild()
        // changes m_queues and shows messages.
        velto::platform::Dispatch::mainAsync([self, errors, uuid, openPreview, completion] {
            // If the commands were destroyed meanwhile, the flag still has to be cleared: it lives
            // in the shared services and would keep the site marked as building.
            if (self)
                self->finishBuild(uuid, errors, openPreview, completion);
            else if (SiteOutputServices *services = SiteOutputServices::shared())
                services->setSiteIsBuilding(false, uuid);
        });
    });
    return true;
}

void SiteCommands::finishBuild(qint64 uuid, const QStringList &errors, bool wantsPreview,
                               const std::function<void()> &completion)
{
    // The queue's last unit has handed over; its thread ends here, off the queue.
    m_queues.remove(uuid);
    m_center.post(kQMRTreeViewControllerBuildSiteEndNotification, nullptr, {});
    if (m_hooks.showMessage)
        m_hooks.showMessage(QString());
    const auto manager = db();
    // The build date is stored after an error-free build alone, so a failed run leaves the last
    // good date. The record is copied, changed in one field and saved whole.
    if (errors.isEmpty() && manager) {
        if (auto record = manager->itemDBCatWithUUID(uuid)) {
            QMRDBCat updated = *record;
            const qint64 now = m_hooks.now ? m_hooks.now().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
            updated.siteLastBuildDate = now;
            manager->saveItemDBCat(updated);
        }
    }
    // Cleared before the alert, which blocks until it is closed, and before the completion, which
    // could otherwise not start another build of this site.
    if (SiteOutputServices *services = SiteOutputServices::shared())
        services->setSiteIsBuilding(false, uuid);
    if (!errors.isEmpty()) {
        if (m_hooks.alert)
            m_hooks.alert(localizedString("Build Site Errors!"), errors.join(QLatin1Char('\n')));
        return;
    }
    // A completion takes the place of the preview: when both are requested, the completion alone
    // runs.
    if (completion) {
        completion();
        return;
    }
    if (wantsPreview) {
        // A bare node is enough, because openPreview() looks the path up by uuid.
        Node top = std::make_shared<QMRCatTreeItem>();
        top->uuid = uuid;
        openPreview(top);
    }
}

// ---------------------------------------------------------------------------------------------
// Exports

QString SiteCommands::exportFolderName(const Node &node)
{
    QString name = node->name;
    // A slash in a name would split it into two folders: "Q1/Q2" becomes "Q1-Q2" before safeName()
    // sees it.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return SiteFileName::safeName(name, QString::number(node->uuid));
}

void SiteCommands::exportToMarkdown(const Node &node)
{
    if (!node || !m_hooks.chooseExportFolder)
        return;
    QPointer<SiteCommands> self = this;
    m_hooks.chooseExportFolder([self, node](const QString &folder) {
        if (!self || folder.isEmpty())
            return;
        // Fixed lists and tags are written flat into the chosen folder, and an empty list ends
        // silently. Other categories go through the recursive export below.
        if (isFixedListNode(node->catType) || node->catType == QMRBaseTreeItem::CatTypeTag) {
            const Rows rows = self->m_hooks.fetchDocuments
                                  ? self->m_hooks.fetchDocuments(node->uuid, node->catType == QMRBaseTreeItem::CatTypeTag)
                                  : Rows();
            if (!rows.isEmpty() && self->m_hooks.exportMarkdown)
                self->m_hooks.exportMarkdown(rows, folder);
            return;
        }
        self->exportDocumentToMarkdownWithCatItem(node, folder);
    });
}

// Writes the documents of the node straight into the folder and gives each child category a
// subfolder, level by level. Exporting "Notes" with a child "Work" into /tmp/out puts the
// documents of "Notes" in /tmp/out and those of "Work" in /tmp/out/Work.
void SiteCommands::exportDocumentToMarkdownWithCatItem(const Node &node, const QString &folder)
{
    if (!node)
        return;
    const Rows rows = m_hooks.listDocuments ? m_hooks.listDocuments(node) : Rows();
    QStringList failed;
    if (!rows.isEmpty() && m_hooks.exportMarkdown)
        failed = m_hooks.exportMarkdown(rows, folder);
    for (const Node &child : node->catChildren()) {
        const QString sub = QDir(folder).filePath(exportFolderName(child));
        // An existing folder is reused, so a repeated export goes into the same tree, and siblings
        // with equal folder names share one.
        if (!QFileInfo::exists(sub))
            QDir().mkpath(sub);
        exportDocumentToMarkdownWithCatItem(child, sub);
    }
    // Each level reports its own failures after its children are done, so one export can show
    // several alerts, the deepest level first.
    if (!failed.isEmpty() && m_hooks.alert)
        m_hooks.alert(localizedString("Error:"), failed.join(QLatin1Char('\n')));
}

void SiteCommands::exportToEpub(const Node &node)
{
    if (!node || !m_hooks.exportEpub)
        return;
    if (node->catType == QMRBaseTreeItem::CatTypeTag) {
        const Rows rows = m_hooks.fetchDocuments ? m_hooks.fetchDocuments(node->uuid, true) : Rows();
        // A tag without documents ends here silently, whereas exportToPDF() tells the user that
        // nothing was found.
        if (!rows.isEmpty())
            m_hooks.exportEpub(node, &rows);
        return;
    }
    m_hooks.exportEpub(node, nullptr);
}

void SiteCommands::exportToPDF(const Node &node)
{
    if (!node || !m_hooks.exportPDF)
        return;
    // The list comes from one fetch by uuid, for tags and categories alike; the flag tells the two
    // kinds apart.
    const Rows rows = m_hooks.fetchDocuments
                          ? m_hooks.fetchDocuments(node->uuid, node->catType == QMRBaseTreeItem::CatTypeTag)
                          : Rows();
    if (rows.isEmpty()) {
        if (m_hooks.alert)
            m_hooks.alert(localizedString("Error:"), localizedString("Can't find any document in this category."));
        return;
    }
    m_hooks.exportPDF(rows);
}

// ---------------------------------------------------------------------------------------------
// Publish script

void SiteCommands::runShellScript(const Node &node)
{
    const Node top = topSiteNode(node);
    if (!top)
        return;
    const auto manager = db();
    const auto record = manager ? manager->itemDBCatWithUUID(top->uuid) : nullptr;
    if (!record || record->siteBuildPath.isEmpty())
        return;
    const QString path = sitePath(top);
    auto &ui = SiteUiServices::shared();
    const auto stored = SitePublishScript::readRecord(ui.folder(ui.metadataFolder), top->uuid);
    // Without settings the user is told where to set the script and, if the hook exists, taken
    // there; the command has to be started again afterwards.
    if (!stored) {
        if (m_hooks.alert)
            m_hooks.alert(localizedString("Error:"),
                          localizedString("Publish Script did not set, please go to the \"Preferences\" - \"Extension\" - "
                                          "\"Publish Script\" to set the script."));
        if (ui.openExtensionPreferences)
            ui.openExtensionPreferences(top);
        return;
    }
    const qint64 before = stored->value(QStringLiteral("beforeAction")).toLongLong();
    const QString script = stored->value(QStringLiteral("sh")).toString();
    const bool isShow = stored->value(QStringLiteral("isShow")).toBool();
    // The values are copied now because saving and building finish later; the script then runs
    // with the settings as they were when the command was given.
    const qint64 uuid = top->uuid;
    const QString siteURL = record->siteURL;
    // Values below kBeforeBuild publish the output as it stands, with neither a save nor a build.
    if (before < SitePublishScript::kBeforeBuild) {
        doRunShellScript(path, script, uuid, isShow, siteURL);
        return;
    }
    QPointer<SiteCommands> self = this;
    saveAllThen([self, top, before, path, script, uuid, isShow, siteURL](const QStringList &failed) {
        if (!self)
            return;
        if (!failed.isEmpty()) {
            // The script would publish text the user did not save; it waits for a clean save.
            if (self->m_hooks.alert)
                self->m_hooks.alert(localizedString("Error:"),
                                    localizedString("These documents could not be saved, so the publish script did not "
                                                    "run: %1")
                                        .arg(failed.join(QStringLiteral(", "))));
            return;
        }
        // kBeforeRebuild maps to type 1, any other value that gets here to type 0. The script
        // hangs on the completion, so a build that is refused or ends with errors keeps it from
        // running.
        self->buildSiteByType(top, before == SitePublishScript::kBeforeRebuild ? 1 : 0, false,
                              [self, path, script, uuid, isShow, siteURL] {
                                  if (self)
                                      self->doRunShellScript(path, script, uuid, isShow, siteURL);
                              });
    });
}

// Prepares the script rather than running it: the filled text goes into a file, the line that
// starts it onto the clipboard, and a terminal is opened for the user to paste into. Each failure
// up to the write returns before the clipboard is touched.
void SiteCommands::doRunShellScript(const QString &sitePath, const QString &script, qint64 catUUID, bool isShow,
                                    const QString &siteURL)
{
    // Taken before the input dialog, so the time used for the placeholders does not depend on how
    // long the user types.
    const QDateTime now = m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
    QString input;
    if (SitePublishScript::containsInput(script)) {
        // The user is asked just when the script uses the input placeholder. A cancel, or a
        // missing hook, ends the run; an empty answer is accepted.
        const std::optional<QString> typed = m_hooks.askInput ? m_hooks.askInput() : std::nullopt;
        if (!typed)
            return;
        input = *typed;
    }
    const PublishScript::Filled filled = SitePublishScript::fillPlaceholders(script, now, input);
    // A refused placeholder stops the run before a file is written, and the alert names it.
    if (!filled.ok()) {
        if (m_hooks.alert)
            m_hooks.alert(localizedString("Error:"), PublishScript::refusalMessage(filled.refusedPlaceholder));
        return;
    }
    auto &ui = SiteUiServices::shared();
    // Filled in by writeScriptFile() through the pointer, so it is read after the success test
    // alone.
    QString scriptPath;
    const auto written =
        SitePublishScript::writeScriptFile(ui.folder(ui.shellExecuteLogsDir), catUUID, filled.script, &scriptPath);
    if (!written) {
        // A line over a stale or missing file would run something else than the user's script.
        if (m_hooks.alert)
            m_hooks.alert(localizedString("Error:"),
                          localizedString("The publish script could not be written: %1").arg(written.error()));
        return;
    }
    // Comes before the terminal opens, so the line is ready to paste; the alert for a missing
    // terminal also counts on it being there.
    if (m_hooks.setClipboard)
        m_hooks.setClipboard(SitePublishScript::commandLine(sitePath, scriptPath, siteURL, isShow));
    if (m_hooks.showMessage) {
        m_hooks.showMessage(localizedString("Executing Publish Script..."));
        // The timer may fire after this object is gone, so it holds a QPointer and tests it first.
        QPointer<SiteCommands> self = this;
        velto::platform::Dispatch::mainAfter(2000, [self] {
            if (self && self->m_hooks.showMessage)
                self->m_hooks.showMessage(QString());
        }, m_driver);
    }
    QPointer<SiteCommands> self = this;
    // Called either at once or from a timer, so it checks that the commands still exist. An
    // injected opener wins; otherwise the terminal command from the preferences is handed to
    // Desktop.
    auto openTerminal = [self, sitePath] {
        if (!self)
            return;
        auto &services = SiteUiServices::shared();
        const auto opened = services.openTerminal
                                ? services.openTerminal(sitePath)
                                : velto::platform::Desktop::openTerminal(
                                      sitePath, self->m_prfs.store().value(QStringLiteral("terminalCommand")).toString());
        if (!opened && self->m_hooks.alert)
            self->m_hooks.alert(localizedString("Error:"),
                                localizedString("No terminal program was found. The publish line is on the clipboard: "
                                                "paste it into a terminal to run the Publish Script."));
    };
    if (m_prfs.isNotShowThePublishScriptAlert()) {
        openTerminal();
        return;
    }
    // The answer decides about later runs alone: the terminal opens after either button, and a
    // stored true makes the next run take the branch above.
    if (m_hooks.publishAlertDontShowAgain && m_hooks.publishAlertDontShowAgain())
        m_prfs.setIsNotShowThePublishScriptAlert(true);
    velto::platform::Dispatch::mainAfter(100, openTerminal, m_driver);
}
