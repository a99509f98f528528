// The library window's own commands: new document, export as Markdown or PDF, import, and the
// actions it passes on to its list, its editor or the notification centre.
#include "library_window/QMRLibraryWindowController.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBManager.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/list/QMRListViewController.h"
#include "library_window/tree/QMRTreeViewController.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "window/QMREditorWrapViewController.h"

#include <QDir>
#include <QFileDialog>

using velto::platform::Files;
using velto::platform::localizedString;

namespace {

// Copies one file unless the target exists; false when a copy was tried and failed.
bool copyKeeping(const QString &source, const QString &target)
{
    // A target that already exists counts as success and its content is not compared, so a second
    // export into the same folder reports no failure for media left by the first.
    if (Files::exists(target))
        return true;
    // The target may lie several folders deep, as in media/<id>/, so its parent folder has to
    // exist before the copy is tried.
    if (!Files::createFolder(QFileInfo(target).absolutePath()))
        return false;
    return Files::copy(source, target, Files::ExistingTarget::Keep).ok();
}

// The document's media into the export folder: docs/media/<id>/ into <folder>/media/<id>/ and its
// other media at their paths relative to the docs folder; existing files are kept.
bool exportTheDocumentMedia(const QMRDBArticle &article, const QDir &docs, const QDir &folder)
{
    bool ok = true;
    const QString media = docs.filePath(QStringLiteral("media/%1").arg(article.uuid));
    if (Files::isFolder(media)) {
        const QString target = folder.filePath(QStringLiteral("media/%1").arg(article.uuid));
        // The copy stands to the left of the && so that it still runs after an earlier failure;
        // with the operands swapped, one bad file would skip the rest. A folder that cannot be
        // listed counts as empty.
        for (const QString &name : Files::list(media, false).value_or(QStringList()))
            ok = copyKeeping(QDir(media).filePath(name), QDir(target).filePath(name)) && ok;
    }
    for (const QString &relative : article.fetchOtherMediaArr()) {
        const auto source = QMRDBArticle::otherMediaPathInDocs(docs.absolutePath(), relative);
        // A path that does not resolve, or a file that is no longer there, is passed over without
        // marking the export as failed.
        if (!source || !Files::exists(*source))
            continue;
        // The relative path is normalised before it is joined to the export folder, so "a/./b.png"
        // ends up as "a/b.png" there.
        ok = copyKeeping(*source, folder.filePath(QDir::cleanPath(relative))) && ok;
    }
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// New document

void QMRLibraryWindowController::newDocument(QObject *)
{
    // The selection and the right-clicked node are kept apart: the clicked node, if there is one,
    // decides where the document goes, while the selected one decides which listing is reloaded
    // afterwards.
    const auto selected = libraryTreeVC() ? libraryTreeVC()->selectedNode() : nullptr;
    const qint64 selectedID = selected ? selected->uuid : 0;
    QMRCatTreeItem::Ptr target = libraryTreeVC() ? libraryTreeVC()->clickedCatNode() : nullptr;
    if (!target)
        target = selected;
    bool tagMode = false;
    qint64 targetID = 0;
    // The tag test comes first because tags and categories are stored through different manager
    // calls. A node that is neither leaves targetID at 0, which means the document gets no
    // category or tag.
    if (target) {
        if (target->catType == QMRBaseTreeItem::CatTypeTag) {
            tagMode = true;
            targetID = target->uuid;
        } else if (QMRBaseTreeViewController::checkCatTypeIsDBCatItem(target->catType)) {
            targetID = target->uuid;
        }
    }

    const auto manager = dbManager();
    if (!manager)
        return;
    // This one number names the text file, identifies the database row and later opens the editor
    // tab, so it is taken once and reused.
    const qint64 uuid = QMRCommon::nowDateUUID();
    const QString path = velto::library::documentPath(QDir(docsURL().toLocalFile()), uuid);
    // The row and its category or tag are stored together, after the text.
    const velto::library::NewDocumentOutcome added = velto::library::addDocumentWithText(
        *manager, velto::library::newDocumentRow(uuid), path, QByteArrayLiteral("# "), [&] {
            // With nothing to link, true lets the addition go through; otherwise the result of the
            // link decides.
            if (targetID == 0)
                return true;
            return tagMode ? manager->updateDBArticleWithNewTagID(uuid, targetID)
                           : manager->updateDBArticleWithCatIIDS(uuid, {targetID});
        });
    // A failed write carries its own error text, while the other failed steps share one general
    // message. Returning here keeps the tree, the editor and the list from showing a document that
    // was not added.
    if (!added) {
        const QString message = added.step == velto::library::NewDocumentOutcome::TextNotWritten
                                    ? added.error
                                    : localizedString("The new document could not be added to the library.");
        // A set showError takes the place of the alert box; the Markdown report further down
        // chooses in the same way.
        if (showError)
            showError(message);
        else
            QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, window());
        return;
    }

    if (targetID == 0)
        m_treeData.updateLibraryCategoryWithAllCats(false);
    else if (tagMode)
        m_treeData.updateLibraryTreeTagsData();

    // Saving comes first because the next call may replace the current tab, and unsaved text there
    // has to reach its file before that.
    if (editorArea()) {
        editorArea()->saveWithDocument(nullptr);
        editorArea()->addNewOrReplaceLibraryTabByUUID(uuid, false, true);
    }

    // The follow-up runs after this method has returned and perhaps after the window is gone,
    // hence the weak pointer and the values captured by copy.
    QPointer<QMRLibraryWindowController> weak(this);
    velto::platform::Dispatch::mainAfter(kNewDocumentFollowUpMs, [weak, tagMode, targetID, selectedID] {
        if (!weak)
            return;
        // A tag target switches the list to that tag. Otherwise the list stays with the selected
        // node, even if another category was right-clicked, and gets 0 when nothing was selected.
        if (tagMode)
            weak->fetchAndReloadListDataByCatUUID(targetID, true, 0);
        else
            weak->fetchAndReloadListDataByCatUUID(selectedID);
        WindowEditor *editor = weak->editorVC();
        if (!editor)
            return;
        if (editor->editorAreaViewState() == 2)
            editor->toggleEditorOnlyORPreviewOnlyMode();
        editor->focusTextView();
        // Without a current tab the text is empty, so the test for "# " fails and no selection is
        // made.
        const TabEditor *tab = weak->editorArea() ? weak->editorArea()->currentTabEditor() : nullptr;
        const QString text = tab ? tab->textString() : QString();
        if (text.startsWith(QLatin1String("# ")) && weak->selectEditorRange) {
            // The selection starts behind the "# " mark and spans at most one character. For a
            // fresh "# " that is start 2 and length 0, a bare caret; for "# A" it is start 2 and
            // length 1.
            const qsizetype start = qMin<qsizetype>(2, text.size());
            weak->selectEditorRange(editor, start, qMin<qsizetype>(1, text.size() - start));
        }
    }, m_driver);
}

// ---------------------------------------------------------------------------------------------
// Export

QString QMRLibraryWindowController::exportFileBaseName(const QString &title, qint64 uuid)
{
    // Slashes would be read as folders and dots as extensions, so both become hyphens: "a/b v1.2"
    // gives "a-b v1-2". The name is then cut to 80 UTF-16 units, and an empty one falls back to
    // the document's number.
    QString name = qmr::string::documentTitleRemoveMark(title).trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char('.'), QLatin1Char('-'));
    if (name.size() > 80)
        name = name.left(80);
    if (name.isEmpty())
        name = QString::number(uuid);
    return name;
}

// Returns one entry for each document whose text or media could not be copied, its title or else
// its number. An empty result also comes back when there was nothing to export or no folder.
QStringList QMRLibraryWindowController::exportDocumentsToMarkdown(const Rows &rows, const QUrl &exportURL,
                                                                 const QUrl &docsURL)
{
    QStringList failed;
    if (rows.isEmpty() || exportURL.isEmpty())
        return failed;
    const QDir folder(exportURL.toLocalFile());
    const QDir docs(docsURL.toLocalFile());
    for (const Row &row : rows) {
        if (!row || row->isGroup || !row->art)
            continue;
        const qint64 uuid = row->art->uuid;
        bool ok = exportTheDocumentMedia(*row->art, docs, folder);
        const QString source = velto::library::documentPath(docs, uuid);
        if (!Files::exists(source))
            continue;
        // Rows built by exportToMarkdown carry just the article, so their title has to be read
        // from the file before a name can be made of it.
        if (row->title.isEmpty())
            row->setupTitleAndContentWithFileURL(QUrl::fromLocalFile(source));
        const QString name = exportFileBaseName(row->title, uuid);
        QString target = folder.filePath(QStringLiteral("%1.md").arg(name));
        // Two documents may share a title, even within one export. If "Note.md" is taken,
        // "Note-1.md" is tried, then "Note-2.md", until a free name is found.
        for (qint64 counter = 1; Files::exists(target); ++counter)
            target = folder.filePath(QStringLiteral("%1-%2.md").arg(name).arg(counter));
        // Fail rather than Keep: a file that appears under this name after the loop's test is
        // reported, not silently taken for the export. The copy again stands before the && so a
        // media failure does not skip the text.
        ok = Files::copy(source, target, Files::ExistingTarget::Fail).ok() && ok;
        if (!ok)
            failed.append(row->title.isEmpty() ? QString::number(uuid) : row->title);
    }
    return failed;
}

void QMRLibraryWindowController::exportDocumentsToMarkdownWithReport(const Rows &rows, const QUrl &exportURL)
{
    const QStringList failed = exportDocumentsToMarkdown(rows, exportURL, docsURL());
    if (failed.isEmpty())
        return;
    const QString message = localizedString("These documents could not be exported completely:") + QLatin1Char('\n') +
                            failed.join(QLatin1Char('\n'));
    if (showError)
        showError(message);
    else
        QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, window());
}

void QMRLibraryWindowController::exportToMarkdown(QObject *)
{
    // The export copies files from disk, so the editor's text has to be saved first or the latest
    // edits would be missing.
    if (editorArea())
        editorArea()->saveWithDocument(nullptr);
    Rows rows;
    const auto document = theDoc();
    const auto manager = dbManager();
    if (document && manager) {
        if (const auto article = manager->itemDBArticleWithUUID(document->libraryDocumentUUID())) {
            auto row = std::make_shared<QMRLibraryListDataItem>();
            row->art = article;
            rows.append(row);
        }
    }
    exportRowsToMarkdownAskingFolder(rows);
}

void QMRLibraryWindowController::exportRowsToMarkdownAskingFolder(const Rows &rows)
{
    QPointer<QMRLibraryWindowController> weak(this);
    // This may run long after the method has returned, so the rows are copied and the window is
    // held weakly. An empty URL stands for no choice and ends it.
    auto chosen = [weak, rows](const QUrl &folder) {
        if (weak && !folder.isEmpty())
            weak->exportDocumentsToMarkdownWithReport(rows, folder);
    };
    // A set chooser replaces the file dialog completely and gets the same callback.
    if (chooseExportFolder) {
        chooseExportFolder(window(), chosen);
        return;
    }
    auto *dialog = new QFileDialog(window());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, localizedString("Export"));
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once and nobody waits for the dialog, so it deletes itself on closing,
    // also when it is cancelled. A cancelled dialog emits no fileSelected, so nothing is exported
    // then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [chosen](const QString &path) { chosen(QUrl::fromLocalFile(path)); });
    dialog->open();
}

void QMRLibraryWindowController::exportDocumentsToPDF(const Rows &rows)
{
    QList<QUrl> files;
    const QDir docs(docsURL().toLocalFile());
    for (const Row &row : rows) {
        if (!row || row->isGroup || !row->art)
            continue;
        const QString path = velto::library::documentPath(docs, row->art->uuid);
        if (Files::exists(path))
            files.append(QUrl::fromLocalFile(path));
    }
    // The PDF work is done by the hook, which gets just the files that exist; without a hook the
    // command does nothing.
    if (auto &hook = LibraryWindowServices::shared().exportDocumentsToPDF)
        hook(*this, files, docsURL());
}

// ---------------------------------------------------------------------------------------------
// Import and forwarding actions

void QMRLibraryWindowController::importToLibrary(QObject *)
{
    QMRCatTreeItem::Ptr target = libraryTreeVC() ? libraryTreeVC()->clickedCatNode() : nullptr;
    // Documents can be imported into a database category but not into a tag or a fixed node. Such
    // a target is dropped to null and the import still goes ahead without one.
    if (target && (!QMRBaseTreeViewController::checkCatTypeIsDBCatItem(target->catType) ||
                   target->catType == QMRBaseTreeItem::CatTypeTag))
        target = nullptr;
    if (auto &hook = LibraryWindowServices::shared().importToLibrary)
        hook(*this, target);
}

void QMRLibraryWindowController::emptyTrashAction(QObject *)
{
    if (libraryListVC() && libraryListVC()->emptyTrashAction)
        libraryListVC()->emptyTrashAction();
}

QMRBaseWindowController::ToolbarCommand QMRLibraryWindowController::toolbarCommandForTag(int tag)
{
    // The returned commands capture this window, so they must not be called once it is destroyed.
    // Tags not handled here are left to the base class.
    switch (tag) {
    case 12004: return [this](QObject *sender) { toggleDocumentSetting(sender); };
    case 12007: return [this](QObject *sender) { exportToMarkdown(sender); };
    default: return QMRBaseWindowController::toolbarCommandForTag(tag);
    }
}

void QMRLibraryWindowController::toggleDocumentSetting(QObject *sender)
{
    // The command is looked up by its text, so a change of spelling here is not caught when
    // compiling; the same goes for "copyNoteLink:", whose colon is part of the name.
    if (WindowEditor *editor = editorVC())
        editor->editorCommand(QStringLiteral("showLibraryCategoriesAndTagsInfoView"), sender);
}

void QMRLibraryWindowController::copyNoteLink(QObject *sender)
{
    if (WindowEditor *editor = editorVC())
        editor->editorCommand(QStringLiteral("copyNoteLink:"), sender);
}

void QMRLibraryWindowController::doReloadTheLibraryCatTreeAndDocsListDataAction(QObject *)
{
    // Nothing is reloaded directly: the tree and the list follow through whatever observes this
    // notification.
    center().post(kQMRLibraryDocumentCategoriesDidChangeNotification);
}
