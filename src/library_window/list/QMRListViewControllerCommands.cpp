// The document list's menus and commands: open, pin, copy, link, export, trash, put back, delete,
// empty the Trash, list style and order.
#include "library_window/list/QMRListViewController.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryDocumentFiles.h"
#include "library/LibraryNoteLinks.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/LibraryWindowAlert.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/list/LibraryListServices.h"
#include "library_window/list/QMRTableView.h"
#include "platform/Localization.h"
#include "window/QMREditorWrapViewController.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>

using velto::platform::localizedString;

// The static inside the function is built on the first call and lives until the program ends, so
// all callers share one set of hooks. A hook set on it is seen by the next command that reads it.
LibraryListServices &LibraryListServices::shared()
{
    static LibraryListServices services;
    return services;
}

namespace {

// The hook is looked up again on each call, so replacing it takes effect with the next command.
// With no hook set, the shared helper does the work.
QMRLibraryHelper &libraryHelper()
{
    const auto &hook = LibraryListServices::shared().libraryHelper;
    return hook ? hook() : QMRLibraryHelper::shared();
}

// Takes the untranslated title, which serves both as the key for the translation and as the
// "titleKey" property, so an item can be found whatever the language. The menu owns the action and
// is the context of the connection, so clearing the menu deletes the action and its handler with
// it.
QAction *addItem(QMenu *menu, const QString &title, std::function<void()> action)
{
    QAction *item = menu->addAction(localizedString(title));
    item->setProperty("titleKey", title);
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return item;
}

} // namespace

// Splits the sidebar nodes by where their sort order is kept. These nodes use the one global
// preference, while site, general and sub categories use a record in the database.
// fetchSortMenuArray picks its items and handlers by this answer.
bool QMRListViewController::isSpecialNode(const QMRCatTreeItem &node)
{
    switch (node.catType) {
    case QMRBaseTreeItem::CatTypeInbox:
    case QMRBaseTreeItem::CatTypeUncategorised:
    case QMRBaseTreeItem::CatTypeRecent:
    case QMRBaseTreeItem::CatTypeTag:
    case QMRBaseTreeItem::CatTypeTrash:
        return true;
    default:
        return false;
    }
}

void QMRListViewController::showAlert(const QString &title, const QString &message, bool withCancel,
                                      std::function<void(bool)> done)
{
    showLibraryAlert(alert, window(), title, message, withCancel, std::move(done));
}

void QMRListViewController::showErrors(const QStringList &messages)
{
    // Callers hand over their failure list unchecked, so an empty one must end here without an
    // alert.
    if (messages.isEmpty())
        return;
    showAlert(localizedString("Error:"), messages.join(QLatin1Char('\n')), false, {});
}

// ---------------------------------------------------------------------------------------------
// Menus

void QMRListViewController::buildNonMenuItemAndSet()
{
    QMenu *menu = m_contextMenu;
    // Clearing deletes the actions the menu owns, including the sort items that were reparented to
    // it by the previous build.
    menu->clear();
    const Rows rows = tableViewSelectionsItems();
    const Row first = rows.isEmpty() ? nullptr : rows.first();
    const bool hasRows = !rows.isEmpty();
    addItem(menu, QStringLiteral("Open In New Tab"), [this] { openInNewTabAction(); })->setEnabled(hasRows);
    addItem(menu, QStringLiteral("Open in New Window"), [this] { openInNewWindowAction(); })->setEnabled(hasRows);
    menu->addSeparator();
    // Only the first acted-on row decides the label. pinnedNoteAction decides its direction from
    // the same row, so the wording matches what the command does; a header in first place counts
    // as not pinned in both.
    const bool pinned = first && !first->isGroup && first->art && first->art->isTop == 1;
    addItem(menu, pinned ? QStringLiteral("Unpin Note") : QStringLiteral("Pinned Note"), [this] { pinnedNoteAction(); })
        ->setEnabled(hasRows);
    addItem(menu, QStringLiteral("Copy Note"), [this] { copyNoteMenuAction(); })->setEnabled(hasRows);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Copy Note Link"), [this] { copyNoteLinkMenuAction(); });
    // An export item is enabled only while something is there to carry it out, so a build of the
    // menu reads the hook as well as the rows.
    addItem(menu, QStringLiteral("Export as PDF..."), [this] { exportToPDFMenuAction(); })
        ->setEnabled(hasRows && bool(LibraryWindowServices::shared().exportDocumentsToPDF));
    addItem(menu, QStringLiteral("Export as Epub..."), [this] { exportToEpubMenuAction(); })
        ->setEnabled(hasRows && bool(LibraryListServices::shared().exportRowsToEpub));
    addItem(menu, QStringLiteral("Export as Markdown..."), [this] { exportToMarkdownMenuAction(); })->setEnabled(hasRows);
    menu->addSeparator();
    QMenu *styles = menu->addMenu(localizedString("List Style"));
    styles->menuAction()->setProperty("titleKey", QStringLiteral("List Style"));
    const qint64 current = prfs() ? prfs()->documentListDisplayType() : 0;
    const QStringList titles = {QStringLiteral("Default Style"), QStringLiteral("Two Line Style"),
                                QStringLiteral("Title Only Style"), QStringLiteral("One Line Title and Content Style")};
    // The position in `titles` is the stored style number, so the order of the list must not
    // change. With a stored value of 1, "Two Line Style" gets the check mark, and choosing "Title
    // Only Style" stores 2.
    for (int tag = 0; tag < titles.size(); ++tag) {
        QAction *item = addItem(styles, titles.at(tag), [this, tag] { changeListStyleAction(tag); });
        item->setCheckable(true);
        item->setChecked(tag == current);
        item->setData(tag);
    }
    menu->addSeparator();
    for (QAction *item : fetchSortMenuArray()) {
        // The sort items arrive owned by this controller. Giving them to the menu lets its next
        // clear() delete them; otherwise each opening of the menu would leave another set behind.
        item->setParent(menu);
        menu->addAction(item);
    }
    menu->addSeparator();
    addItem(menu, QStringLiteral("Move to Trash"), [this] { moveToTrashAction(); })->setEnabled(hasRows);
}

void QMRListViewController::buildAllTrashMenuItem()
{
    m_contextMenu->clear();
    addItem(m_contextMenu, QStringLiteral("Put Back"), [this] { putBackAction(); });
    addItem(m_contextMenu, QStringLiteral("Delete"), [this] { deleteAction(); });
    addItem(m_contextMenu, QStringLiteral("Empty Trash"), [this] { emptyTrash(); });
}

void QMRListViewController::menuNeedsUpdate(int clickedRow)
{
    if (clickedRow < 0)
        return;
    const Row row = fetchLibDataItemByRow(clickedRow);
    // A header has no commands, so the menu is emptied. It is refilled when it next opens on a
    // document row.
    if (!row || row->isGroup) {
        m_contextMenu->clear();
        return;
    }
    const auto node = selectedNode();
    if (!node || node->catType != QMRBaseTreeItem::CatTypeTrash) {
        buildNonMenuItemAndSet();
        return;
    }
    // The count tells which menu is in place: the Trash menu has exactly three actions, an emptied
    // one none, and the document menu far more. The Trash items look up their rows only when
    // triggered, so an existing Trash menu can be used again. Adding an item to
    // buildAllTrashMenuItem means changing this number too.
    if (m_contextMenu->actions().size() != 3)
        buildAllTrashMenuItem();
}

// Makes new actions on each call, owned by this controller and not yet in a menu. The caller must
// either reparent them to its menu, as the context and sort menus do, or delete them, as
// setupSortState does. sortMenuItemsArr is refilled with the sort items of the latest call.
QList<QAction *> QMRListViewController::fetchSortMenuArray()
{
    QList<QAction *> items;
    sortMenuItemsArr.clear();
    const auto node = selectedNode();
    const bool special = node && isSpecialNode(*node);
    const bool category = node && (node->catType == QMRBaseTreeItem::CatTypeSite ||
                                   node->catType == QMRBaseTreeItem::CatTypeGeneral ||
                                   node->catType == QMRBaseTreeItem::CatTypeSub);
    // Stays empty when no node is selected or no record is found. Then no item is checked and the
    // sort button keeps its previous title.
    std::optional<qint64> checked;
    if (special && prfs()) {
        checked = prfs()->libraryDefaultSortType();
    } else if (category) {
        if (const auto manager = dbManager()) {
            // The order is kept on the top category, not on the selected one, so a whole branch
            // shares it: a sub category shows the check mark of the category at its root.
            // changeCatSortMenuItemAction writes to the same record.
            const auto top = manager->topCatByCatUUID(node->uuid);
            if (const auto record = top ? manager->itemDBCatWithUUID(top->uuid) : nullptr)
                checked = qint64(record->sortType);
        }
    }
    const auto names = QMRDBCat::dicListOrderTypeTagNameMaps();
    QString checkedTitle;
    for (qint64 type : QMRDBCat::listOrderTypesSorted()) {
        // Type 2 is offered only outside the special nodes. Should the global preference hold 2
        // there, no item is checked and the button title is left alone.
        if (special && type == 2)
            continue;
        auto *item = new QAction(localizedString(names.value(type)), this);
        item->setProperty("titleKey", names.value(type));
        // changeCatSortMenuItemAction reads this number back to decide which item carries the
        // check mark.
        item->setData(type);
        item->setCheckable(true);
        item->setChecked(checked && *checked == type);
        if (item->isChecked())
            checkedTitle = item->text();
        const int tag = int(type);
        // The handler must write to the place the check mark was read from: the preference for
        // special nodes, the category's record otherwise. With no node selected the category
        // handler is connected, and it returns without doing anything.
        if (special)
            connect(item, &QAction::triggered, this, [this, tag] { changeGlobalSortMenuItemAction(tag); });
        else
            connect(item, &QAction::triggered, this, [this, tag] { changeCatSortMenuItemAction(tag); });
        items.append(item);
        sortMenuItemsArr.append(item);
    }
    // The separator and the grouping item go only into the returned list. They stay out of
    // sortMenuItemsArr because the loop that moves the check mark would otherwise uncheck the
    // grouping item or match it by its missing number.
    if (!special) {
        auto *separator = new QAction(this);
        separator->setSeparator(true);
        items.append(separator);
        auto *group = new QAction(localizedString("Group By Categories"), this);
        group->setProperty("titleKey", QStringLiteral("Group By Categories"));
        group->setCheckable(true);
        group->setChecked(prfs() && prfs()->isGroupLibDocumentsList());
        connect(group, &QAction::triggered, this, [this] { groupByCategoriesAction(); });
        items.append(group);
    }
    // The placeholder is "%@", which QString::arg does not know, so it is replaced as plain text.
    if (!checkedTitle.isEmpty())
        setSortButtonTitle(localizedString("Sort: %@").replace(QLatin1String("%@"), checkedTitle));
    return items;
}

void QMRListViewController::showSortMenuAction()
{
    if (!m_sortMenu)
        m_sortMenu = new QMenu(this);
    // QMenu::clear() deletes only actions owned by the menu. Those still owned by this controller
    // would merely be taken out, so they are scheduled for deletion first.
    for (QAction *old : m_sortMenu->actions())
        if (old->parent() == this || old->parent() == m_sortMenu)
            old->deleteLater();
    m_sortMenu->clear();
    for (QAction *item : fetchSortMenuArray()) {
        item->setParent(m_sortMenu);
        m_sortMenu->addAction(item);
    }
    // Opens at the lower left corner of the button, converted to screen coordinates, and returns
    // without waiting for a choice.
    m_sortMenu->popup(m_btnSort->mapToGlobal(QPoint(0, m_btnSort->height())));
}

void QMRListViewController::setupSortState()
{
    // Called for the side effect of fetchSortMenuArray, the refreshed button title. The actions go
    // into no menu, so they are deleted at once, and the array has to be emptied as well because
    // it would still point to them.
    qDeleteAll(fetchSortMenuArray());
    sortMenuItemsArr.clear();
}

// ---------------------------------------------------------------------------------------------
// Commands

void QMRListViewController::openInNewTabAction()
{
    postOpen(tableViewSelectionsItems());
}

void QMRListViewController::openInNewWindowAction()
{
    if (!m_window)
        return;
    const QDir docs(libDocsURL.toLocalFile());
    // Each document row gets a window of its own; headers and rows without a record are skipped.
    for (const Row &row : tableViewSelectionsItems())
        if (row && !row->isGroup && row->art)
            m_window->openInNewWindowWithURL(QUrl::fromLocalFile(velto::library::documentPath(docs, row->art->uuid)));
}

void QMRListViewController::pinnedNoteAction()
{
    const Rows rows = tableViewSelectionsItems();
    const auto manager = dbManager();
    if (rows.isEmpty() || !manager)
        return;
    const Row &first = rows.first();
    // One direction holds for the whole selection, taken from the first row. With isTop values 1,
    // 0, 0 all rows end unpinned; with 0, 1, 0 all end pinned. Toggling each row by itself would
    // only swap the mixture.
    const bool pin = first->isGroup || !first->art || first->art->isTop != 1;
    for (const Row &row : rows) {
        if (!row || row->isGroup || !row->art)
            continue;
        // A copy is changed and saved first, and the listed row follows only when the save
        // succeeded, so a failed save leaves the row showing what is stored.
        QMRDBArticle article = *row->art;
        article.isTop = pin ? 1 : 0;
        if (manager->saveItemDBArticle(article))
            row->art->isTop = article.isTop;
    }
    if (m_window)
        m_window->fetchAndReloadListData();
}

void QMRListViewController::copyNoteMenuAction()
{
    QList<QMRLibraryHelper::CopyPair> pairs;
    const QDir docs(libDocsURL.toLocalFile());
    for (const Row &row : tableViewSelectionsItems()) {
        if (!row || row->isGroup || !row->art)
            continue;
        auto text = QMRData::readTextDetectingEncoding(velto::library::documentPath(docs, row->art->uuid));
        // A document whose file cannot be read is left out, and the others are still copied.
        if (!text)
            continue;
        pairs.append({row, text});
    }
    libraryHelper().libraryCopyDocuments(pairs, [this](const QList<QUrl> &, const std::optional<QMRLibraryError> &error) {
        if (error)
            showErrors({error->localizedDescription});
    });
    if (m_window)
        m_window->treeData().updateLibraryCategoryWithAllCats(true);
    m_center.post(kQMRLibraryDocumentsListNeedReloadNotification);
}

// Gives one line per document row, in the order of the rows, with no newline after the last. A
// header followed by two documents gives two lines; headers alone give an empty string.
QString QMRListViewController::noteLinkText(const Rows &rows)
{
    QStringList lines;
    for (const Row &row : rows)
        if (row && !row->isGroup && row->art)
            lines.append(velto::library::noteLinkMarkdown(row->title, row->art->uuid));
    return lines.join(QLatin1Char('\n'));
}

void QMRListViewController::copyNoteLinkMenuAction()
{
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(noteLinkText(tableViewSelectionsItems()));
}

void QMRListViewController::exportToPDFMenuAction()
{
    if (m_window)
        m_window->exportDocumentsToPDF(tableViewSelectionsItems());
}

void QMRListViewController::exportToEpubMenuAction()
{
    const auto &hook = LibraryListServices::shared().exportRowsToEpub;
    if (!m_window || !hook)
        return;
    const auto &services = LibraryWindowServices::shared();
    const QUrl library = services.libraryURL ? services.libraryURL() : QMRLibraryHelper::shared().mainLibraryURL();
    hook(*m_window, tableViewSelectionsItems(), library);
}

void QMRListViewController::exportToMarkdownMenuAction()
{
    const Rows rows = tableViewSelectionsItems();
    // An empty selection ends here, before the window asks for a folder.
    if (m_window && !rows.isEmpty())
        m_window->exportRowsToMarkdownAskingFolder(rows);
}

// Sets the state of the acted-on documents, 0 for in the Trash and 1 for out of it, and drops them
// from the listing. The database goes first: a row whose update fails keeps its old state, its
// place in the list and its tab.
void QMRListViewController::applyStateChange(qint64 state, bool closeTabs)
{
    const Rows rows = tableViewSelectionsItems();
    const auto manager = dbManager();
    if (rows.isEmpty() || !manager)
        return;
    for (const Row &row : rows) {
        if (!row || row->isGroup || !row->art)
            continue;
        if (!manager->updateDBArticleWithState(row->art->uuid, state))
            continue;
        row->art->state = state;
        listContent.removeAll(row);
        if (closeTabs && m_window && m_window->editorArea())
            m_window->editorArea()->closeLibraryTabByUUID(row->art->uuid);
    }
    // The removed rows have shifted the others up, so a remembered clicked row would now name
    // another document: after row 3 goes, the former row 4 answers to 3. It is reset before
    // anything asks for the acted-on rows again.
    m_table->setClickedRow(-1);
    deSelectedTableViewAndRearrange();
}

void QMRListViewController::moveToTrashAction()
{
    applyStateChange(0, true);
}

void QMRListViewController::putBackAction()
{
    // Putting back leaves open tabs alone, unlike moving to the Trash.
    applyStateChange(1, false);
}

QStringList QMRListViewController::deleteDBArticlesWithArray(const Rows &rows)
{
    QStringList failures;
    const auto manager = dbManager();
    if (!manager)
        return failures;
    Rows trashed;
    QList<qint64> uuids;
    // Only documents with state 0 are taken. Others passed in are skipped without a message, so a
    // mixed selection cannot remove a document that is not in the Trash.
    for (const Row &row : rows)
        if (row && !row->isGroup && row->art && row->art->state == 0) {
            trashed.append(row);
            uuids.append(row->art->uuid);
        }
    if (trashed.isEmpty())
        return failures;
    // The helper is told about all the documents at once, before the first file moves.
    libraryHelper().prepareForLibraryDeleteDocuments(uuids);
    const QDir docs(libDocsURL.toLocalFile());
    for (const Row &row : trashed) {
        const qint64 uuid = row->art->uuid;
        const QString file = velto::library::documentPath(docs, uuid);
        // The record goes only once the files reached the desktop's Trash.
        const QStringList errors = velto::library::moveDocumentFilesToTrash(docs, uuid);
        if (!errors.isEmpty()) {
            failures.append(errors);
            continue;
        }
        // The files are gone by now, so the row leaves the list even when the record cannot be
        // removed. That case adds its own message and skips the closing of the tab and the
        // notification.
        listContent.removeAll(row);
        if (!manager->deleteDBArticle(uuid)) {
            failures.append(localizedString("The document %1 could not be removed from the library.").arg(uuid));
            continue;
        }
        if (m_window && m_window->editorArea())
            m_window->editorArea()->closeLibraryTabByUUID(uuid);
        m_center.post(kQMRListViewControllerDeleteDocumentNotification, nullptr,
                      {{QStringLiteral("url"), QUrl::fromLocalFile(file)}});
    }
    m_table->setClickedRow(-1);
    deSelectedTableViewAndRearrange();
    return failures;
}

void QMRListViewController::deleteAction()
{
    const QStringList failures = deleteDBArticlesWithArray(tableViewSelectionsItems());
    m_center.post(kQMRLibraryArticleCategoryDidChangeNotification);
    // The alert comes last, after the list has been reloaded and the category change announced.
    showErrors(failures);
}

void QMRListViewController::emptyTrash()
{
    if (!m_window)
        return;
    // The rows are collected before the question is asked, so a document moved to the Trash while
    // the alert is open is not deleted with them.
    const Rows rows = m_window->allTrashArticles();
    // The pane or its window can go away before the alert is answered, so the completion holds a
    // guarded pointer and checks both again.
    QPointer<QMRListViewController> self(this);
    showAlert(localizedString("Empty Trash?"), localizedString("Empty Trash cannot be restored."), true, [self, rows](bool ok) {
        if (!self || !ok || !self->m_window)
            return;
        const QStringList failures = self->deleteDBArticlesWithArray(rows);
        self->m_window->treeData().updateLibraryCategoryWithAllCats(false);
        // The Trash listing is recognised by its node type standing in fetchUUID. With isFetchTag
        // set the same number would mean a tag, so both are tested. Other listings are not fetched
        // again.
        if (self->fetchUUID == QMRBaseTreeItem::CatTypeTrash && !self->isFetchTag)
            self->m_window->fetchAndReloadListDataByCatUUID(self->fetchUUID, self->isFetchTag, self->fetchInCatUUID);
        self->showErrors(failures);
    });
}

void QMRListViewController::tableViewDeleteKeyDidPress()
{
    const Rows rows = tableViewSelectionsItems();
    if (rows.isEmpty() || !rows.first())
        return;
    const Row &first = rows.first();
    // The first row decides for all. If it has state 0 and the second has 1, deleteAction removes
    // the first and ignores the second. The other way round, both are given state 0 and nothing is
    // deleted. A header in first place leads to moveToTrashAction, which skips headers.
    if (first->art && first->art->state == 0)
        deleteAction();
    else
        moveToTrashAction();
}

void QMRListViewController::changeListStyleAction(int style)
{
    // Only the preference is written; nothing here redraws the list.
    if (prfs())
        prfs()->setDocumentListDisplayType(style);
}

void QMRListViewController::changeGlobalSortMenuItemAction(int sortType)
{
    if (prfs())
        prfs()->setLibraryDefaultSortType(sortType);
}

void QMRListViewController::changeCatSortMenuItemAction(int sortType)
{
    const auto node = selectedNode();
    const auto manager = dbManager();
    // The same three node types for which fetchSortMenuArray reads a record. For others there is
    // no order to store, so nothing is saved or posted.
    if (!node || !manager ||
        (node->catType != QMRBaseTreeItem::CatTypeSite && node->catType != QMRBaseTreeItem::CatTypeGeneral &&
         node->catType != QMRBaseTreeItem::CatTypeSub))
        return;
    const auto top = manager->topCatByCatUUID(node->uuid);
    const auto record = top ? manager->itemDBCatWithUUID(top->uuid) : nullptr;
    if (!record)
        return;
    QMRDBCat cat = *record;
    cat.sortType = sortType;
    manager->saveItemDBCat(cat);
    // Triggering a checkable action toggles that action alone. The loop unchecks the previous
    // type, and when the type already in use was chosen, it checks it again. setChecked does not
    // emit triggered, so this handler is not entered a second time.
    for (QAction *item : sortMenuItemsArr)
        if (item)
            item->setChecked(item->data().toLongLong() == sortType);
    // The uuid sent is that of the selected node, although the record just saved belongs to its
    // top category.
    m_center.post(kQMRCatSortDidChangedNotification, nullptr,
                  {{QStringLiteral("sortType"), sortType}, {QStringLiteral("uuid"), node->uuid}});
}

void QMRListViewController::groupByCategoriesAction()
{
    if (!prfs())
        return;
    // Flips the stored value rather than reading the action's check mark; the mark is set from
    // this preference whenever the menu is built.
    prfs()->setIsGroupLibDocumentsList(!prfs()->isGroupLibDocumentsList());
}

void QMRListViewController::newDocumentAction()
{
    if (m_window)
        m_window->newDocument(this);
}
