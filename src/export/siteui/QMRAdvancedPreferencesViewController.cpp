/*
 * Builds the preferences page for one site at a time: its variable values, upload service, menu,
 * the site and document definitions, and its publish script. Choosing a site sets m_currentCat,
 * and siteChosen then refills the lists held in memory, the tables and the fields. Edits of
 * values, menu and upload service read the site's record, change one column of a copy and save it,
 * while definitions go through the stores of SiteExtensionLists. Table rows stand in the order of
 * the lists in memory, so row numbers serve as list indexes. The tree, database and dialogs are
 * reached through m_hooks.
 */
#include "export/siteui/QMRAdvancedPreferencesViewController.h"

#include "export/site/QMRLibraryCatExtensionItemManager.h"
#include "export/site/SiteExtensionValues.h"
#include "export/siteui/QMRNewExtensionWindowController.h"
#include "export/siteui/QMRNewSiteMenuWindowController.h"
#include "export/siteui/SiteExtensionLists.h"
#include "export/siteui/SitePublishScript.h"
#include "export/siteui/SitePublishScriptSection.h"
#include "export/siteui/SiteUiServices.h"
#include "export/siteui/SiteValueFields.h"
#include "foundation/data/QMRData.h"
#include "foundation/platform/ApplicationImages.h"
#include "foundation/platform/SymbolIconSet.h"
#include "foundation/views/QMRDynamicControllListView.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryTreeData.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "publishing/services/ImageUploadServices.h"

#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

// The values index m_tables and m_models. The first two also serve as the "kind" passed to
// SiteExtensionLists, whose kSite and kDocument must therefore agree with them.
enum Table { SiteTable = 0, DocumentTable = 1, MenuTable = 2 };

// The menu table: its rows are dragged as a JSON list of row numbers under the menu's own type,
// and it takes drops only from itself, always between rows.
class SiteMenuTableView : public QTableView
{
public:
    using QTableView::QTableView;
    // Gets the dragged row numbers and the row dropped on, both counted before the move; the
    // model's row count stands for the end. The view itself moves nothing.
    std::function<void(const QList<int> &rows, int row)> onDrop;

protected:
    // Replaces the base class's drag, which would remove the source rows from the model after a
    // move. Here the drag carries just the row numbers, and the list is reordered by onDrop.
    void startDrag(Qt::DropActions) override
    {
        QJsonArray rows;
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.append(index.row());
        if (rows.isEmpty())
            return;
        auto *mime = new QMimeData;
        mime->setData(kQMRSiteMenuTableViewDataType, QJsonDocument(rows).toJson(QJsonDocument::Compact));
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    }
    bool accepts(const QDropEvent *event) const
    {
        // The source is null for a drag from another application and a different widget for one
        // from another list, so row numbers that belong elsewhere are refused.
        return event->source() == this && event->mimeData()->hasFormat(kQMRSiteMenuTableViewDataType);
    }
    // An enter event is a move event too: both accept only this list's own rows, as a move.
    void acceptOwnRows(QDragMoveEvent *event) const
    {
        if (accepts(event)) {
            // The action is set before accepting, because accept() keeps the action already set on
            // the event.
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dragEnterEvent(QDragEnterEvent *event) override { acceptOwnRows(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { acceptOwnRows(event); }
    void dropEvent(QDropEvent *event) override
    {
        if (!accepts(event)) {
            event->ignore();
            return;
        }
        QList<int> rows;
        for (const QJsonValue &value : QJsonDocument::fromJson(event->mimeData()->data(kQMRSiteMenuTableViewDataType)).array())
            rows << value.toInt();
        const QModelIndex at = indexAt(event->position().toPoint());
        // A drop in the empty area below the rows hits no index: with four rows it gives 4, the
        // position after the last one.
        const int row = at.isValid() ? at.row() : model()->rowCount();
        event->setDropAction(Qt::MoveAction);
        event->accept();
        if (onDrop)
            onDrop(rows, row);
    }
};

// The file's text in the encoding its byte-order mark names, else UTF-8; a file that is no text
// in that encoding is taken byte for byte as Latin-1.
QString readTextFile(const QString &path, QString *error)
{
    // *error is written only when the file can't be opened. The caller passes an empty string and
    // tests that, not the returned text, because an empty file gives an empty text without an
    // error.
    if (std::optional<QString> text = QMRData::readTextDetectingEncoding(path))
        return *text;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    return QString::fromLatin1(file.readAll());
}

// True for exactly 32 hexadecimal digits. This is how a service key is told from an icon name in
// the siteFavicon column, which holds either.
bool isServiceKeyForm(const QString &value)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return md5.match(value).hasMatch();
}

} // namespace

QMRAdvancedPreferencesViewController::QMRAdvancedPreferencesViewController(MyPreferences &prfs,
                                                                           velto::platform::NotificationCenter &center,
                                                                           velto::platform::TimerDriver &driver,
                                                                           QWidget *parent)
    : QMRBasePreferencesViewController(parent)
    , m_center(center)
    , m_tranSettingSite(new QLabel(this))
    , m_puSiteList(new QComboBox(this))
    , m_tabView(new QTabWidget(this))
    , m_svSiteSettings(new QScrollArea)
    , m_extensionControllView(new QMRDynamicControllListView)
    , m_tranUploadImages(new QLabel)
    , m_puUploadImages(new QComboBox)
    , m_siteImageUploadNote(new QLabel)
    , m_tranOpenSite(new QPushButton)
    , m_publishScript(new SitePublishScriptSection(prfs, center, driver))
{
    setPrfs(&prfs);
    installDefaultHooks();
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(m_tranSettingSite);
    top->addWidget(m_puSiteList, 1);
    layout->addLayout(top);
    layout->addWidget(m_tabView);

    // Site settings: the values of the site variables, the upload service, the site's address.
    auto *settings = new QWidget;
    auto *settingsLayout = new QGridLayout(settings);
    // A scroll area doesn't resize its widget by default, so the list needs a size of its own
    // before it is put in.
    m_extensionControllView->resize(514, 337);
    m_svSiteSettings->setWidget(m_extensionControllView);
    settingsLayout->addWidget(m_svSiteSettings, 0, 0, 1, 3);
    settingsLayout->addWidget(m_tranUploadImages, 1, 0);
    settingsLayout->addWidget(m_puUploadImages, 1, 1);
    settingsLayout->addWidget(m_tranOpenSite, 1, 2);
    m_siteImageUploadNote->setWordWrap(true);
    settingsLayout->addWidget(m_siteImageUploadNote, 2, 0, 1, 3);
    // The tabs are added without titles; translateUI sets them by position.
    m_tabView->addTab(settings, QString());

    // The menu.
    auto *menuTab = new QWidget;
    auto *menuLayout = new QVBoxLayout(menuTab);
    auto *menuTable = new SiteMenuTableView;
    menuTable->onDrop = [this](const QList<int> &rows, int row) { moveSiteMenuRows(rows, row); };
    menuTable->setDragEnabled(true);
    menuTable->setAcceptDrops(true);
    menuTable->setDragDropMode(QAbstractItemView::DragDrop);
    menuTable->setDropIndicatorShown(true);
    m_tables[MenuTable] = menuTable;
    menuLayout->addWidget(menuTable);
    auto *menuButtons = new QHBoxLayout;
    // These buttons go into the same lists as those of the definition tabs, so translateUI labels
    // them together. The menu has no import or export button.
    for (auto [list, action] : {std::pair{&m_addButtons, &QMRAdvancedPreferencesViewController::addNewSiteMenuAction},
                                std::pair{&m_editButtons, &QMRAdvancedPreferencesViewController::editNewSiteMenuAction},
                                std::pair{&m_removeButtons, &QMRAdvancedPreferencesViewController::deleteNewSiteMenuAction}}) {
        auto *button = new QPushButton;
        connect(button, &QPushButton::clicked, this, action);
        list->append(button);
        menuButtons->addWidget(button);
    }
    menuButtons->addStretch();
    menuLayout->addLayout(menuButtons);
    m_tabView->addTab(menuTab, QString());

    m_tabView->addTab(definitionsTab(SiteExtensionLists::kSite), QString());
    m_tabView->addTab(definitionsTab(SiteExtensionLists::kDocument), QString());
    m_tabView->addTab(m_publishScript, QString());

    // All three table pointers must be set by now: the menu's above, the other two by
    // definitionsTab. A table has no selection model until its model is set.
    for (int which = 0; which < 3; ++which) {
        m_models[which] = new QStandardItemModel(this);
        m_tables[which]->setModel(m_models[which]);
        // selectedRows() of the selection model reports a row only when all its columns are
        // selected, so selecting by rows is what makes the row actions work on a single click.
        m_tables[which]->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tables[which]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_tables[which]->verticalHeader()->hide();
        m_tables[which]->horizontalHeader()->setStretchLastSection(true);
    }

    // activated comes from the user's choice and not from setCurrentIndex, so filling the boxes in
    // code doesn't run these handlers.
    connect(m_puSiteList, &QComboBox::activated, this, &QMRAdvancedPreferencesViewController::siteChosen);
    connect(m_puUploadImages, &QComboBox::activated, this,
            &QMRAdvancedPreferencesViewController::siteUploadImagesChangeAction);
    connect(m_tranOpenSite, &QPushButton::clicked, this, &QMRAdvancedPreferencesViewController::openSiteAction);

    // Definitions can change outside this page; the tables and the value fields are then rebuilt
    // for the site shown. Without a site there is nothing to rebuild.
    m_observers.emplace_back(m_center, m_center.addObserver(QMRLibraryCatExtensionItemManager::kItemsDidChangedNotification,
                                                            nullptr, [this](const auto &) {
                                                                if (!currentCat())
                                                                    return;
                                                                updateListUI();
                                                                setupExtensionControlls();
                                                            }));
    translateUI();
}

QMRAdvancedPreferencesViewController::~QMRAdvancedPreferencesViewController()
{
    // The observers' callbacks use this object, so they are removed before anything else goes.
    m_observers.clear();
    // Child widgets are deleted by the base destructor, after this class's members are gone. A
    // late textChanged from a field must not reach saveExtensionControllValues then.
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        disconnect(field, nullptr, this, nullptr);
}

// Sets the default functions for the tree, the database and the dialogs. The callers test a hook
// before using it: without confirm nothing is deleted, without dbManager no record is read or
// saved.
void QMRAdvancedPreferencesViewController::installDefaultHooks()
{
    m_hooks.fetchTopCategories = [](std::function<void(const QList<Node> &)> done) {
        LibraryTreeData &tree = LibraryTreeData::shared();
        tree.fetchLibraryTreeDataWithCompletion([&tree, done] {
            // The root is read only once the fetch has completed. Without a root the callback
            // still gets an empty list, so setupData can clear the page.
            const Node root = tree.root();
            QList<Node> tops;
            if (root) {
                for (const auto &child : root->sortedChildren()) {
                    // Children that are no categories are dropped here; the choice of sites among
                    // the categories is made in setupData.
                    if (auto cat = std::dynamic_pointer_cast<QMRCatTreeItem>(child))
                        tops << cat;
                }
            }
            done(tops);
        });
    };
    m_hooks.dbManager = [] { return QMRLibraryHelper::shared().mainLibraryDBManager(); };
    m_hooks.confirm = [this](const QString &message, const QString &info) {
        QMessageBox box(QMessageBox::Question, message, message, QMessageBox::NoButton, this);
        box.setInformativeText(info);
        QPushButton *ok = box.addButton(localizedString("OK"), QMessageBox::AcceptRole);
        box.addButton(localizedString("Cancel"), QMessageBox::RejectRole);
        box.exec();
        // Anything but a click on OK counts as a refusal, including closing the box.
        return box.clickedButton() == ok;
    };
    m_hooks.alert = [this](const QString &message, const QString &info) {
        QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, this);
        box.setInformativeText(info);
        box.addButton(localizedString("OK"), QMessageBox::AcceptRole);
        box.exec();
    };
    // open() returns at once, so the callback runs later, and not at all when the user cancels.
    // The dialog deletes itself on closing. Callers must allow for the page being gone by then.
    m_hooks.chooseImportFile = [this](std::function<void(const QString &)> chosen) {
        auto *dialog = new QFileDialog(window(), localizedString("Import"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("*.json"));
        dialog->setLabelText(QFileDialog::Accept, localizedString("Import"));
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &path) { chosen(path); });
        dialog->open();
    };
    m_hooks.chooseExportFile = [this](const QString &name, std::function<void(const QString &)> chosen) {
        auto *dialog = new QFileDialog(window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setNameFilter(QStringLiteral("*.json"));
        // The suffix is added when the user types a name without one; the name proposed below
        // already ends in .json.
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->selectFile(name + QStringLiteral(".json"));
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &path) { chosen(path); });
        dialog->open();
    };
}

// Builds the table and the five buttons of one kind of definitions and stores the table in
// m_tables[kind]. The button handlers carry the kind along, so both tabs share the same action
// methods. The constructor gives the table its model afterwards.
QWidget *QMRAdvancedPreferencesViewController::definitionsTab(int kind)
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    auto *table = new QTableView;
    m_tables[kind] = table;
    layout->addWidget(table);
    auto *buttons = new QHBoxLayout;
    const QList<std::pair<QList<QPushButton *> *, std::function<void()>>> actions{
        {&m_addButtons, [this, kind] { addNewExtensionAction(kind); }},
        {&m_editButtons, [this, kind] { editExtensionAction(kind); }},
        {&m_removeButtons, [this, kind] { deleteExtensionAction(kind); }},
        {&m_importButtons, [this, kind] { importExtensionAction(kind); }},
        {&m_exportButtons, [this, kind] { exportExtensionAction(kind); }},
    };
    for (const auto &[list, action] : actions) {
        auto *button = new QPushButton;
        connect(button, &QPushButton::clicked, this, action);
        list->append(button);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return tab;
}

QString QMRAdvancedPreferencesViewController::viewIdentifier() const
{
    return QStringLiteral("AdvancedPreferences");
}

QString QMRAdvancedPreferencesViewController::toolbarItemLabel() const
{
    return localizedString("Site Extension");
}

QIcon QMRAdvancedPreferencesViewController::toolbarItemImage() const
{
    // Falls back to the system preferences icon when the theme lacks the first one; the result is
    // still empty when the theme has neither.
    const QIcon themed = QIcon::fromTheme(QStringLiteral("preferences-other"));
    return themed.isNull() ? QIcon::fromTheme(QStringLiteral("preferences-system")) : themed;
}

void QMRAdvancedPreferencesViewController::translateUI()
{
    m_tranSettingSite->setText(localizedString("Preferences/Extension/tranSettingSite"));
    // The titles stand in the order of the addTab calls in the constructor. A new tab needs its
    // title at the same position here and a higher count in the loop.
    const char *tabs[] = {"Preferences/Extension/tranViewItemSiteExtSet", "Preferences/Extension/tranViewItemMenu",
                          "Preferences/Extension/tranViewItemSiteExt", "Preferences/Extension/tranViewItemDocumnt",
                          "Preferences/Extension/tranViewItemScript"};
    for (int i = 0; i < 5; ++i)
        m_tabView->setTabText(i, localizedString(tabs[i]));
    for (QPushButton *button : std::as_const(m_addButtons))
        button->setText(localizedString("Preferences/Extension/tranBtnAdd1"));
    for (QPushButton *button : std::as_const(m_editButtons))
        button->setText(localizedString("Preferences/Extension/tranBtnEdit1"));
    for (QPushButton *button : std::as_const(m_removeButtons))
        button->setText(localizedString("Preferences/Extension/tranBtnRemove1"));
    for (QPushButton *button : std::as_const(m_importButtons))
        button->setText(localizedString("Preferences/Extension/tranBtnImport1"));
    for (QPushButton *button : std::as_const(m_exportButtons))
        button->setText(localizedString("Preferences/Extension/tranBtnExport1"));
    m_tranOpenSite->setText(localizedString("Preferences/Extension/tranOpenSite"));
    m_tranUploadImages->setText(localizedString("Image Upload Service:"));
    m_siteImageUploadNote->setText(localizedString("SiteImageUploadNote"));
    // The script section translates its own widgets. The column headers of the tables aren't set
    // here but in reloadTable.
    m_publishScript->translateUI();
}

// The manager is asked for at each use and not kept, so a change of the library's database is
// followed. It may be null, and callers have to test it.
std::shared_ptr<QMRDBManager> QMRAdvancedPreferencesViewController::db() const
{
    return m_hooks.dbManager ? m_hooks.dbManager() : nullptr;
}

QTableView *QMRAdvancedPreferencesViewController::tableView(int which) const
{
    return which >= 0 && which < 3 ? m_tables[which] : nullptr;
}

void QMRAdvancedPreferencesViewController::viewWillAppear()
{
    // Until the page is first shown, setCurrentSite just remembers the site; from here on it loads
    // at once. Each showing reads the sites again.
    m_isAwaked = true;
    setupData();
}

void QMRAdvancedPreferencesViewController::setCurrentCat(const std::shared_ptr<void> &catTreeItem)
{
    // The cast is unchecked: the pointer must really stand for a QMRCatTreeItem, as the void
    // pointer no longer tells its type.
    setCurrentSite(std::static_pointer_cast<QMRCatTreeItem>(catTreeItem));
}

void QMRAdvancedPreferencesViewController::setCurrentSite(const Node &node)
{
    m_currentCat = node;
    if (m_isAwaked)
        setupData();
}

// Fetches the top categories, refills the site box and m_sites side by side, finds the current
// site again and hands over to siteChosen. A position in the box is thus an index into m_sites.
void QMRAdvancedPreferencesViewController::setupData()
{
    if (!m_hooks.fetchTopCategories)
        return;
    // The fetch may finish after the page is deleted; the guarded pointer turns that late callback
    // into nothing.
    QPointer<QMRAdvancedPreferencesViewController> self = this;
    m_hooks.fetchTopCategories([self](const QList<Node> &tops) {
        if (!self)
            return;
        // The box stays silent while it is refilled, and siteChosen is called by hand once at the
        // end.
        const QSignalBlocker blocker(self->m_puSiteList);
        self->m_puSiteList->clear();
        self->m_sites.clear();
        const Node current = self->currentCat();
        // Without a current site, or when it is no longer among the sites, the first one is taken.
        int selected = 0;
        for (const Node &top : tops) {
            if (!top || top->catType != QMRBaseTreeItem::CatTypeSite)
                continue;
            // Sites are compared by uuid, since a new fetch may bring other node objects for the
            // same site. The size before appending is the index the site is about to get: with two
            // sites already listed, it is 2.
            if (current && current->uuid == top->uuid)
                selected = int(self->m_sites.size());
            self->m_sites << top;
            self->m_puSiteList->addItem(top->name);
        }
        if (!self->m_sites.isEmpty()) {
            self->m_puSiteList->setCurrentIndex(selected);
            self->m_currentCat = self->m_sites.at(selected);
        } else {
            self->m_currentCat.reset();
        }
        // With no sites the box's index is -1, and siteChosen then takes its branch for "no site"
        // because the current one was reset above.
        self->siteChosen(self->m_puSiteList->currentIndex());
    });
}

void QMRAdvancedPreferencesViewController::siteChosen(int index)
{
    // An index out of range leaves the current site as it is.
    if (index >= 0 && index < m_sites.size())
        m_currentCat = m_sites.at(index);
    const Node site = currentCat();
    // The script section must know the site before updateListUI below asks it to load its data.
    m_publishScript->setCurrentSite(site ? std::optional<qint64>(site->uuid) : std::nullopt);
    if (!site) {
        m_puUploadImages->clear();
        m_uploadServiceHashes.clear();
        m_siteExtensionContentArray.clear();
        m_documentExtensionContentArray.clear();
        m_siteMenuContentArray.clear();
        // The lists are emptied first, as the tables and the value fields are built from them. The
        // tables keep their headers.
        for (int which = 0; which < 3; ++which)
            reloadTable(which);
        setupExtensionControlls();
        m_tranOpenSite->setEnabled(false);
        return;
    }
    // The order matters: updateListUI loads the site definitions from which
    // setupExtensionControlls builds the fields. It also draws the menu table from the former
    // site's entries, which setupSiteMenuContent then replaces.
    updateListUI();
    setupSiteUploadImagesToData();
    setupSiteMenuContent();
    setupExtensionControlls();
    for (int which : {SiteTable, DocumentTable})
        m_tables[which]->clearSelection();
    const auto manager = db();
    const auto record = manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr;
    m_tranOpenSite->setEnabled(record && !record->siteURL.isEmpty());
}

// Loads the definitions of both kinds again, but draws the menu from the list in memory. Menu
// changes not yet saved therefore survive a call.
void QMRAdvancedPreferencesViewController::updateListUI()
{
    const Node site = currentCat();
    m_siteExtensionContentArray = site ? SiteExtensionLists::effective(SiteExtensionLists::kSite, db(), site->uuid)
                                       : QMRLibraryExtensionItem::List();
    m_documentExtensionContentArray =
        site ? SiteExtensionLists::effective(SiteExtensionLists::kDocument, db(), site->uuid)
             : QMRLibraryExtensionItem::List();
    for (int which = 0; which < 3; ++which)
        reloadTable(which);
    m_publishScript->shellScriptLoadData();
}

void QMRAdvancedPreferencesViewController::reloadTable(int which)
{
    QStandardItemModel *model = m_models[which];
    // Clearing also removes the headers, so they are set again below. Rows are then added in the
    // order of the list without leaving one out, because the actions use a row number as the list
    // index.
    model->clear();
    if (which == MenuTable) {
        model->setHorizontalHeaderLabels({localizedString("Preferences/Extension/TBMenuCol-1"),
                                          localizedString("Preferences/Extension/TBMenuCol-2"),
                                          localizedString("Preferences/Extension/TBMenuCol-3"),
                                          localizedString("Preferences/Extension/TBMenuCol-4")});
        for (const MenuEntry &entry : std::as_const(m_siteMenuContentArray)) {
            QList<QStandardItem *> row;
            for (const char *key : {"name", "url", "className"})
                row << new QStandardItem(entry->value(QString::fromLatin1(key)).toString());
            auto *target = new QStandardItem;
            target->setCheckable(false);
            // The stored value goes through the menu dialog's own test, so the table and the
            // dialog agree on what counts as a new window.
            target->setText(QMRNewSiteMenuWindowController::targetIsNewWindow(entry->value(QStringLiteral("target")))
                                ? QStringLiteral("_blank")
                                : QStringLiteral("_self"));
            row << target;
            for (QStandardItem *item : row)
                item->setFlags(item->flags() | Qt::ItemIsDragEnabled);
            model->appendRow(row);
        }
        return;
    }
    model->setHorizontalHeaderLabels({QString(), localizedString("Preferences/Extension/TBExtCol-1"),
                                      localizedString("Preferences/Extension/TBExtCol-2"),
                                      localizedString("Preferences/Extension/TBExtCol-3"),
                                      localizedString("Preferences/Extension/TBExtCol-4")});
    const auto &items = which == SiteTable ? m_siteExtensionContentArray : m_documentExtensionContentArray;
    const QImage lock = velto::foundation::SymbolIconSet::shared().symbolImage(QStringLiteral("lock.fill"), 12);
    for (const auto &item : items) {
        auto *icon = new QStandardItem;
        icon->setData(QStringLiteral("icon"), Qt::UserRole + 1);
        // Definitions that come from a theme are marked under UserRole and show a lock. The
        // character takes its place when the symbol image can't be had.
        if (item->isThemeExtension()) {
            icon->setData(true, Qt::UserRole);
            if (!lock.isNull())
                icon->setIcon(QIcon(QPixmap::fromImage(lock)));
            else
                icon->setText(QStringLiteral("🔒"));
        }
        model->appendRow({icon, new QStandardItem(item->title().value_or(QString())),
                          new QStandardItem(item->variableNameOrEmpty()),
                          new QStandardItem(QString::number(item->inputFieldHeight())),
                          new QStandardItem(item->exampleText().value_or(QString()))});
    }
}

QList<int> QMRAdvancedPreferencesViewController::selectedRows(int which) const
{
    QList<int> rows;
    // A table has no selection model before its model is set.
    if (!m_tables[which]->selectionModel())
        return rows;
    for (const QModelIndex &index : m_tables[which]->selectionModel()->selectedRows())
        rows << index.row();
    // The selection comes in no promised order. Callers rely on ascending rows: editing takes the
    // first as the topmost, and deleting menu entries walks the rows backwards.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Values

void QMRAdvancedPreferencesViewController::setupExtensionControlls()
{
    // The old fields are cut off before they are replaced, so that no change signal from them
    // saves values while the list is being rebuilt.
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        disconnect(field, nullptr, this, nullptr);
    m_extensionControllDic = SiteValueFields::build(m_extensionControllView, m_siteExtensionContentArray, {});
    const Node site = currentCat();
    const auto manager = db();
    // Without a site, database or record, the fields are still built but get no stored values.
    if (const auto record = site && manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr)
        SiteValueFields::fill(m_extensionControllDic, SiteExtensionValues::valuesWithJsonText(record->siteExtValue));
    // Connected only after filling. Setting a field's text emits textChanged, so an earlier
    // connection could save after the first of three fields was filled and store the other two as
    // empty.
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        connect(field, &QPlainTextEdit::textChanged, this, &QMRAdvancedPreferencesViewController::saveExtensionControllValues);
}

// Runs on each change of a field and writes the values of all fields together, as they share the
// one column siteExtValue.
void QMRAdvancedPreferencesViewController::saveExtensionControllValues()
{
    const Node site = currentCat();
    const auto manager = db();
    const auto stored = site && manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr;
    if (!stored)
        return;
    // The record is read afresh and copied, then one column is changed. Saving writes the others
    // back as they are in the database now, not as they were when the page was loaded.
    QMRDBCat record = *stored;
    record.siteExtValue = SiteExtensionValues::siteExtValueWithInputs(SiteValueFields::inputs(m_extensionControllDic));
    manager->saveItemDBCat(record);
}

// ---------------------------------------------------------------------------------------------
// Upload service

void QMRAdvancedPreferencesViewController::setupSiteUploadImagesToData()
{
    const QSignalBlocker blocker(m_puUploadImages);
    m_puUploadImages->clear();
    m_uploadServiceHashes.clear();
    // This entry carries the tag -1; the services carry 0, 1 and so on, which are their indexes in
    // m_uploadServiceHashes.
    m_puUploadImages->addItem(localizedString("Not upload the images"), -1);
    const auto services = ImageUploadServices::shared();
    if (services) {
        int index = 0;
        for (const auto &item : services->services()) {
            const QImage image = services->displayImageOfServiceItem(item);
            const QIcon icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image.scaled(14, 14, Qt::KeepAspectRatio,
                                                                                                 Qt::SmoothTransformation)));
            m_puUploadImages->addItem(icon, services->titleOfServiceItem(item), index++);
            m_uploadServiceHashes << services->imagesUploadServiceHashWithServiceItem(item);
        }
    }
    const Node site = currentCat();
    const auto manager = db();
    const auto record = site && manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr;
    const int found = record ? int(m_uploadServiceHashes.indexOf(record->siteFavicon)) : -1;
    // The first entry shifts the services by one: a key found at index 1 selects position 2. A
    // value that is no known key, such as an icon name, shows the first entry.
    m_puUploadImages->setCurrentIndex(found >= 0 ? found + 1 : 0);
}

void QMRAdvancedPreferencesViewController::siteUploadImagesChangeAction(int index)
{
    const Node site = currentCat();
    const auto manager = db();
    const auto stored = site && manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr;
    if (!stored)
        return;
    const int tag = m_puUploadImages->itemData(index).toInt();
    // The tag -1 of the first entry gives an empty value, which means no upload service.
    const QString value = tag >= 0 && tag < m_uploadServiceHashes.size() ? m_uploadServiceHashes.at(tag) : QString();
    // The column also holds the sidebar's icon name: a name there is replaced only when the
    // user agrees, and "Not upload" leaves it (the builder reads only service keys).
    const QString current = stored->siteFavicon;
    // A text such as "folder" counts as an icon name: it is neither 32 hexadecimal digits nor the
    // key of a listed service. The key of a service since removed still has the key's form, so it
    // is replaced without a question.
    const bool holdsIconName = !current.isEmpty() && !isServiceKeyForm(current) && !m_uploadServiceHashes.contains(current);
    if (holdsIconName) {
        if (value.isEmpty())
            return;
        const bool agreed = m_hooks.confirm
                                ? m_hooks.confirm(localizedString("Image Upload Service:"),
                                                  localizedString("This site's sidebar icon is kept in the same setting: "
                                                                  "choosing an upload service resets the icon to the "
                                                                  "default one."))
                                : false;
        if (!agreed) {
            // Nothing was saved, so the box goes back to the first entry, which is what
            // setupSiteUploadImagesToData shows for an icon name.
            const QSignalBlocker blocker(m_puUploadImages);
            m_puUploadImages->setCurrentIndex(0);
            return;
        }
    }
    QMRDBCat record = *stored;
    record.siteFavicon = value;
    manager->saveItemDBCat(record);
}

void QMRAdvancedPreferencesViewController::openSiteAction()
{
    const Node site = currentCat();
    const auto manager = db();
    const auto record = site && manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr;
    // The address is read again, as it may have changed since the button was enabled.
    // fromUserInput completes an address stored without a scheme.
    if (record && !record->siteURL.isEmpty())
        SiteUiServices::shared().openUrlOrDesktop(QUrl::fromUserInput(record->siteURL));
}

// ---------------------------------------------------------------------------------------------
// Definitions

QMRNewExtensionWindowController *QMRAdvancedPreferencesViewController::extensionWC()
{
    // The dialog is made at first use and then serves both kinds, so the callers set its type,
    // site and content before each opening. Its buttons report through the notification observed
    // here.
    if (!m_extensionWC) {
        // The dialog gets a function and not a manager, so it too asks for the database when it
        // needs it.
        m_extensionWC = new QMRNewExtensionWindowController([this] { return db(); }, m_center, this);
        m_extensionWC->setWindowFlag(Qt::Sheet);
        m_observers.emplace_back(m_center, m_center.addObserver(kQMRNewExtensionWindowControllerButtonClicked,
                                                                m_extensionWC.data(), [this](const auto &notification) {
                                                                    extensionDialogClicked(notification);
                                                                }));
    }
    return m_extensionWC;
}

QMRNewSiteMenuWindowController *QMRAdvancedPreferencesViewController::siteMenuWC()
{
    // Made at first use and kept, like the definition dialog. It gets no database access: the menu
    // is saved by this class when the dialog reports OK.
    if (!m_siteMenuWC) {
        m_siteMenuWC = new QMRNewSiteMenuWindowController(m_center, this);
        m_siteMenuWC->setWindowFlag(Qt::Sheet);
        m_observers.emplace_back(m_center, m_center.addObserver(kQMRNewSiteMenuWindowControllerButtonClicked,
                                                                m_siteMenuWC.data(), [this](const auto &notification) {
                                                                    siteMenuDialogClicked(notification);
                                                                }));
    }
    return m_siteMenuWC;
}

void QMRAdvancedPreferencesViewController::addNewExtensionAction(int kind)
{
    if (!currentCat())
        return;
    QMRNewExtensionWindowController *dialog = extensionWC();
    dialog->setExtenstionType(quint64(kind));
    dialog->setCat(currentCat());
    // The dialog is reused, so what an earlier edit left in it is cleared. open() doesn't wait;
    // the answer arrives in extensionDialogClicked.
    dialog->clearExtensionData();
    dialog->open();
}

void QMRAdvancedPreferencesViewController::editExtensionAction(int kind)
{
    const QList<int> rows = selectedRows(kind);
    const auto &items = kind == SiteTable ? m_siteExtensionContentArray : m_documentExtensionContentArray;
    // With several rows selected the topmost is edited. The bound guards against a list that has
    // become shorter than the selection suggests.
    if (!currentCat() || rows.isEmpty() || rows.first() >= items.size())
        return;
    QMRNewExtensionWindowController *dialog = extensionWC();
    dialog->setExtenstionType(quint64(kind));
    dialog->setCat(currentCat());
    dialog->setExtensionItem(items.at(rows.first()));
    dialog->open();
}

void QMRAdvancedPreferencesViewController::extensionDialogClicked(const velto::platform::Notification &notification)
{
    const quint64 tag = notification.userInfo.value(QStringLiteral("tag")).toULongLong();
    // On OK nothing is written here: the lists are loaded again and the value fields rebuilt, as a
    // definition may have been added or renamed. Both answers close the dialog below.
    if (tag == QMRNewExtensionWindowController::kTagOK) {
        updateListUI();
        setupExtensionControlls();
    }
    if (m_extensionWC)
        m_extensionWC->done(tag == QMRNewExtensionWindowController::kTagOK ? 1 : 0);
}

void QMRAdvancedPreferencesViewController::deleteExtensionAction(int kind)
{
    const QList<int> rows = selectedRows(kind);
    const Node site = currentCat();
    if (rows.isEmpty() || !site)
        return;
    if (!m_hooks.confirm || !m_hooks.confirm(localizedString("Delete"), localizedString("Delete selected items?")))
        return;
    const auto store = SiteExtensionLists::store(kind, db(), site->uuid);
    // A copy and not a reference: should a removal post the change notification, the observer
    // refills the member lists during the loop. With rows 1 and 3 selected, row 3 would then point
    // at another definition.
    const auto items = kind == SiteTable ? m_siteExtensionContentArray : m_documentExtensionContentArray;
    for (int row : rows) {
        if (store && row < items.size())
            store->removeItem(items.at(row));
    }
    updateListUI();
    setupExtensionControlls();
}

void QMRAdvancedPreferencesViewController::importExtensionAction(int kind)
{
    if (!currentCat() || !m_hooks.chooseImportFile)
        return;
    // The file dialog answers later, when the page may already be deleted.
    QPointer<QMRAdvancedPreferencesViewController> self = this;
    m_hooks.chooseImportFile([self, kind](const QString &path) {
        if (self && !path.isEmpty())
            self->importExtensionsFromFile(kind, path);
    });
}

// Adds the file's definitions whose variable names are new and returns how many were added; 0 is a
// valid result when they are all known. No value means that nothing was imported: no site, an
// unreadable or oversized file, bad JSON or no store.
std::optional<int> QMRAdvancedPreferencesViewController::importExtensionsFromFile(int kind, const QString &path)
{
    const Node site = currentCat();
    if (!site)
        return std::nullopt;
    // The message is a key that is translated here; the error text must come ready to show.
    auto alert = [this](const QString &message, const QString &error) {
        if (m_hooks.alert)
            m_hooks.alert(localizedString(message.toUtf8().constData()),
                          localizedString("Error: %1").arg(error));
    };
    const QFileInfo info(path);
    // Checked before reading, so an oversized file isn't loaded into memory. A missing file has
    // size 0, passes here and is reported by readTextFile.
    if (info.size() > kMaxImportBytes) {
        alert(QStringLiteral("Can't read the file!"),
              localizedString("The file is larger than %1 MB.").arg(kMaxImportBytes / (1024 * 1024)));
        return std::nullopt;
    }
    QString error;
    const QString text = readTextFile(path, &error);
    if (!error.isEmpty()) {
        alert(QStringLiteral("Can't read the file!"), error);
        return std::nullopt;
    }
    QJsonParseError parseError;
    // Parsed here just for the error and its message; the result is dropped, and itemsWithJsonText
    // works from the text.
    QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        alert(QStringLiteral("Parse json error!"), parseError.errorString());
        return std::nullopt;
    }
    const auto store = SiteExtensionLists::store(kind, db(), site->uuid);
    if (!store)
        return std::nullopt;
    // Starts with the names in the list the table shows, then grows with each addition, so repeats
    // within the file are caught too. If "color" exists and the file holds color, size and size,
    // one definition is added.
    QSet<QString> taken;
    for (const auto &item : SiteExtensionLists::effective(kind, db(), site->uuid))
        taken.insert(item->variableNameOrEmpty());
    int added = 0;
    for (const auto &item : QMRLibraryExtensionItem::itemsWithJsonText(text)) {
        const QString name = item->variableNameOrEmpty();
        if (name.isEmpty() || taken.contains(name))
            continue;
        taken.insert(name);
        store->addItem(item);
        ++added;
    }
    updateListUI();
    // The value fields are built from the site definitions alone, so document definitions don't
    // touch them.
    if (kind == SiteTable)
        setupExtensionControlls();
    return added;
}

void QMRAdvancedPreferencesViewController::exportExtensionAction(int kind)
{
    if (!currentCat() || !m_hooks.chooseExportFile)
        return;
    QPointer<QMRAdvancedPreferencesViewController> self = this;
    m_hooks.chooseExportFile(kind == SiteTable ? QStringLiteral("Site Extension") : QStringLiteral("Document Extension"),
                             [self, kind](const QString &path) {
                                 if (self && !path.isEmpty())
                                     self->exportExtensionsToFile(kind, path);
                             });
}

// Writes the definitions as the site's record stores them, not the list shown in the table.
// Returns false when there is no record or the write fails.
bool QMRAdvancedPreferencesViewController::exportExtensionsToFile(int kind, const QString &path)
{
    const Node site = currentCat();
    const auto manager = db();
    const auto record = site && manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr;
    if (!record)
        return false;
    QString text = kind == SiteTable ? record->siteExtDef : record->sitePostExtDef;
    // An empty column becomes an empty JSON array, so the file still parses and can be imported
    // again.
    if (text.isEmpty())
        text = QStringLiteral("[]");
    return bool(velto::platform::Files::writeAtomically(path, text.toUtf8()));
}

// ---------------------------------------------------------------------------------------------
// Menu

void QMRAdvancedPreferencesViewController::setupSiteMenuContent()
{
    // Emptied first, so a site without a record or a stored menu shows an empty table.
    m_siteMenuContentArray.clear();
    const Node site = currentCat();
    const auto manager = db();
    const auto record = site && manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr;
    if (record && !record->siteMainMenuData.isEmpty()) {
        // Text that doesn't parse, or isn't an array, gives an empty array and so an empty menu.
        const QJsonDocument document = QJsonDocument::fromJson(record->siteMainMenuData.toUtf8());
        for (const QJsonValue &value : document.array()) {
            // The whole object is kept as a map, so keys the table doesn't show are written back
            // by saveSiteMenuContent.
            if (value.isObject())
                m_siteMenuContentArray << std::make_shared<QVariantMap>(value.toObject().toVariantMap());
        }
    }
    reloadTable(MenuTable);
}

void QMRAdvancedPreferencesViewController::saveSiteMenuContent()
{
    const Node site = currentCat();
    const auto manager = db();
    const auto stored = site && manager ? manager->itemDBCatWithUUID(site->uuid) : nullptr;
    if (!stored)
        return;
    QMRDBCat record = *stored;
    // An empty menu is stored as empty text and not as "[]"; setupSiteMenuContent reads that as no
    // entries.
    if (m_siteMenuContentArray.isEmpty()) {
        record.siteMainMenuData = QString();
    } else {
        QJsonArray entries;
        for (const MenuEntry &entry : std::as_const(m_siteMenuContentArray))
            entries.append(QJsonObject::fromVariantMap(*entry));
        record.siteMainMenuData = QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    }
    manager->saveItemDBCat(record);
}

void QMRAdvancedPreferencesViewController::addNewSiteMenuAction()
{
    if (!currentCat())
        return;
    QMRNewSiteMenuWindowController *dialog = siteMenuWC();
    dialog->setCat(currentCat());
    // Clears what an earlier edit left in the reused dialog.
    dialog->clearExtensionData();
    dialog->open();
}

void QMRAdvancedPreferencesViewController::editNewSiteMenuAction()
{
    const QList<int> rows = selectedRows(MenuTable);
    if (!currentCat() || rows.isEmpty() || rows.first() >= m_siteMenuContentArray.size())
        return;
    QMRNewSiteMenuWindowController *dialog = siteMenuWC();
    dialog->setCat(currentCat());
    // The dialog gets the shared entry itself and not a copy of its map. An answer without an
    // "item" adds nothing in siteMenuDialogClicked, so an edit reaches the list through this
    // entry.
    dialog->setMenuItem(m_siteMenuContentArray.at(rows.first()));
    dialog->open();
}

void QMRAdvancedPreferencesViewController::siteMenuDialogClicked(const velto::platform::Notification &notification)
{
    const quint64 tag = notification.userInfo.value(QStringLiteral("tag")).toULongLong();
    if (tag != QMRNewSiteMenuWindowController::kTagOK) {
        if (m_siteMenuWC)
            m_siteMenuWC->done(0);
        return;
    }
    if (m_siteMenuWC)
        m_siteMenuWC->done(1);
    // An "item" in the answer means a new entry; without one the list is just saved and shown
    // again.
    if (notification.userInfo.contains(QStringLiteral("item"))) {
        // The first entry added to an empty menu brings Home and Archives with it, so the menu
        // then has three entries, the new one last.
        if (m_siteMenuContentArray.isEmpty()) {
            for (const auto &[name, url] : {std::pair{"Home", "index.html"}, std::pair{"Archives", "archives.html"}})
                m_siteMenuContentArray << std::make_shared<QVariantMap>(
                    QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                                {QStringLiteral("url"), QString::fromLatin1(url)},
                                {QStringLiteral("className"), QString()},
                                {QStringLiteral("target"), QStringLiteral("_self")}});
        }
        m_siteMenuContentArray << std::make_shared<QVariantMap>(notification.userInfo.value(QStringLiteral("item")).toMap());
    }
    // The list must be saved before setupSiteMenuContent, which replaces it with what the record
    // holds. The other way round, the new entry would be lost.
    updateListUI();
    saveSiteMenuContent();
    setupSiteMenuContent();
}

void QMRAdvancedPreferencesViewController::deleteNewSiteMenuAction()
{
    const QList<int> rows = selectedRows(MenuTable);
    if (rows.isEmpty() || !currentCat())
        return;
    if (!m_hooks.confirm || !m_hooks.confirm(localizedString("Delete"), localizedString("Delete selected items?")))
        return;
    // Removed from the bottom up so that the remaining row numbers stay right. With rows 1 and 3,
    // removing 1 first would move the entry of row 3 to row 2.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (*it < m_siteMenuContentArray.size())
            m_siteMenuContentArray.removeAt(*it);
    }
    // Redraws the menu table from the shortened list in memory, so the menu needn't be read back
    // after saving.
    updateListUI();
    saveSiteMenuContent();
}

void QMRAdvancedPreferencesViewController::moveSiteMenuRows(const QList<int> &rows, int row)
{
    if (rows.isEmpty())
        return;
    // The target row counts positions in the list as it was before the move, as the drop handler
    // reports it.
    m_siteMenuContentArray = movedRows(m_siteMenuContentArray, rows, row);
    // Saved first, because the next call reads the menu again from the record and would otherwise
    // bring back the old order.
    saveSiteMenuContent();
    setupSiteMenuContent();
}
