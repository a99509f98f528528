/*
 * Offers a searchable grid of symbols and stores the chosen name as a category's icon, in the
 * database record and in the tree node. The lists load on a background thread, and the grid stays
 * empty until listsDidLoad() runs. currentIconList() picks the group's or the search's names; it
 * fills the grid and also turns a clicked row back into a name, so the grid must be reloaded
 * whenever that choice changes. Selection changes made by code run under m_isUpdatingSelection, or
 * they would be stored as the user's choice. Single choices and resets pass through
 * confirmReplacingSiteFavicon() before they are written.
 */
#include "library_window/popovers/QMRCatEditIconViewController.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRSFSymbolHelper.h"
#include "foundation/platform/SymbolIconSet.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/popovers/PopoverPlacement.h"
#include "library_window/tree/QMRTreeDragDrop.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPalette>
#include <QPixmapCache>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using velto::foundation::SymbolIconSet;
using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

// Key of the list that the search runs over and that isSymbolName() looks in first.
const QString kAllSymbolsKey = QStringLiteral("sf_all");

qreal deviceRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// Fills one text and one number into a localised pattern: "%@: %ld" with "Arrows" and 12 gives
// "Arrows: 12".
QString fillFormat(QString format, const QString &text, qint64 number)
{
    format.replace(QLatin1String("%@"), text);
    format.replace(QLatin1String("%ld"), QString::number(number));
    return format;
}

} // namespace

// The grid's symbols: each is drawn when the view first asks for it (only visible cells are
// asked for: the items have one size) and kept in the pixmap cache.
class QMRCatEditIconViewController::IconListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setNames(const QStringList &names)
    {
        // The reset makes the view drop its rows and selection, so callers must select the current
        // icon again afterwards.
        beginResetModel();
        m_names = names;
        endResetModel();
    }
    const QStringList &names() const { return m_names; }

    // A flat list: a valid parent is an item, and items have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_names.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_names.size())
            return {};
        const QString &name = m_names.at(index.row());
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return name;
        if (role != Qt::DecorationRole)
            return {};
        const QColor label = qGuiApp ? QGuiApplication::palette().color(QPalette::WindowText) : QColor(Qt::black);
        const qreal ratio = deviceRatio();
        // Colour and pixel ratio are part of the key, so a palette change or a denser screen draws
        // a new pixmap instead of reusing one that no longer fits. An evicted pixmap is simply
        // drawn again.
        const QString key = QStringLiteral("catIcon/%1/%2/%3").arg(name, label.name(QColor::HexArgb)).arg(ratio);
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            const QImage image = SymbolIconSet::shared().symbolImage(name, kIconPointSize, QFont::Light, label, ratio);
            pixmap = QPixmap::fromImage(image);
            QPixmapCache::insert(key, pixmap);
        }
        return pixmap;
    }

private:
    QStringList m_names;
};

QMRCatEditIconViewController::QMRCatEditIconViewController(DbProvider dbManager,
                                                           velto::platform::NotificationCenter &center,
                                                           QWidget *parent)
    : QMRCatEditBaseViewController(std::move(dbManager), parent)
    , m_center(center)
{
    setObjectName(QStringLiteral("QMRCatEditIconViewController"));

    m_tranIconCategries = new QLabel(localizedString("Icon Catogries:"), this);
    m_catList = new QListWidget(this);
    m_catList->setObjectName(QStringLiteral("catList"));
    m_catList->setFixedWidth(170);
    connect(m_catList, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_isUpdatingSelection)
            catListSelectionDidChange();
    });

    m_imgViewCurrentIcon = new QLabel(this);
    m_imgViewCurrentIcon->setFixedSize(24, 24);
    m_imgViewCurrentIcon->setAlignment(Qt::AlignCenter);
    m_tranCurrentIcon = new QLabel(this);
    m_lbTitle = new QLabel(this);
    m_lbTitle->setObjectName(QStringLiteral("lbTitle"));
    m_tbSearchIcon = new QLineEdit(this);
    m_tbSearchIcon->setObjectName(QStringLiteral("tbSearchIcon"));
    m_tbSearchIcon->setPlaceholderText(localizedString("Search"));
    m_tbSearchIcon->setClearButtonEnabled(true);
    m_tbSearchIcon->hide(); // until the lists are there
    connect(m_tbSearchIcon, &QLineEdit::textChanged, this, [this] { searchBoxDidChangedNotification(); });
    m_loaddingPI = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as the loading reports no progress.
    m_loaddingPI->setRange(0, 0);
    m_loaddingPI->setTextVisible(false);
    m_loaddingPI->setMaximumHeight(6);

    m_iconModel = new IconListModel(this);
    m_iconList = new QListView(this);
    m_iconList->setObjectName(QStringLiteral("iconList"));
    m_iconList->setViewMode(QListView::IconMode);
    m_iconList->setMovement(QListView::Static);
    m_iconList->setResizeMode(QListView::Adjust);
    m_iconList->setUniformItemSizes(true);
    m_iconList->setGridSize(QSize(kIconCellSize, kIconCellSize));
    m_iconList->setIconSize(QSize(int(kIconPointSize), int(kIconPointSize)));
    m_iconList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_iconList->setModel(m_iconModel);
    m_iconList->setMinimumSize(360, 300);
    // Connected after setModel(), because that call gives the view a new selection model; a
    // connection made earlier would stay on the old one.
    connect(m_iconList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_isUpdatingSelection)
            return;
        // Clearing the selection also arrives here, with row -1, and must not count as a choice.
        const int row = selectedIconRow();
        if (row >= 0)
            iconListDidSelectItemAt(row);
    });

    m_btnReset = new QPushButton(localizedString("Reset"), this);
    m_btnReset->setObjectName(QStringLiteral("btnReset"));
    connect(m_btnReset, &QPushButton::clicked, this, [this] { btnResetAction(); });
    m_btnApplyToSubCats = new QPushButton(localizedString("Apply to Sub Categories"), this);
    m_btnApplyToSubCats->setObjectName(QStringLiteral("btnApplyToSubCats"));
    connect(m_btnApplyToSubCats, &QPushButton::clicked, this, [this] { btnApplyToSubCatsAction(); });

    auto *left = new QVBoxLayout;
    left->addWidget(m_tranIconCategries);
    left->addWidget(m_catList, 1);
    auto *current = new QHBoxLayout;
    current->addWidget(m_imgViewCurrentIcon);
    current->addWidget(m_tranCurrentIcon, 1);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_lbTitle, 1);
    titleRow->addWidget(m_tbSearchIcon);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnReset);
    buttons->addStretch(1);
    buttons->addWidget(m_btnApplyToSubCats);
    auto *right = new QVBoxLayout;
    right->addLayout(current);
    right->addLayout(titleRow);
    right->addWidget(m_loaddingPI);
    right->addWidget(m_iconList, 1);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    setupData();

    // The group keys at once; the lists (thousands of names, matched against the set) off the
    // main thread, once per chooser.
    m_catsDataArr = QMRSFSymbolHelper::shared().fetchSFSymbolCatsData();
    // The chooser may be destroyed while the lists load. The worker only carries this pointer
    // along; it is tested and used on the main thread.
    QPointer<QMRCatEditIconViewController> self(this);
    Dispatch::globalAsync([self] {
        const QStringList cats = QMRSFSymbolHelper::shared().fetchSFSymbolCatsData();
        const QMap<QString, QStringList> lists = QMRSFSymbolHelper::shared().fetchSFSymbolListData();
        Dispatch::mainAsync([self, cats, lists] {
            if (self)
                self->listsDidLoad(cats, lists);
        });
    });
}

QMRCatEditIconViewController::~QMRCatEditIconViewController() = default;

void QMRCatEditIconViewController::listsDidLoad(const QStringList &cats, const QMap<QString, QStringList> &lists)
{
    m_catsDataArr = cats;
    m_dicSFData = lists;
    m_isListLoaded = true;
    m_loaddingPI->hide();
    // Clearing the list can change its selection, which would otherwise refresh the grid while the
    // list is half built.
    m_isUpdatingSelection = true;
    m_catList->clear();
    for (const QString &key : m_catsDataArr) {
        auto *item = new QListWidgetItem(localizedString(key), m_catList);
        // The shown text is localised, so the untranslated key is kept with the item for looking
        // up its names.
        item->setData(Qt::UserRole, key);
    }
    m_isUpdatingSelection = false;
    // No group is selected yet, so this shows the first group's symbols. The order matters: the
    // node's icon can only be found once the grid has its names.
    reloadIconList();
    setupIconsTitle();
    setupIconListSelectedItem();
    m_tbSearchIcon->show();
}

void QMRCatEditIconViewController::setCatData(const Node &node)
{
    // A null node leaves the current one in place. The refresh below runs even for the same node,
    // since its name or icon may have changed since the last showing.
    if (node && node != catData())
        QMRCatEditBaseViewController::setCatData(node);
    setupData();
}

void QMRCatEditIconViewController::showBelow(QWidget *anchor, const QRect &rect)
{
    showPopoverBelow(this, anchor, rect);
    // Repeated after showing, so that scrolling to the current icon works with the grid's size in
    // the visible popup.
    setupIconListSelectedItem();
}

bool QMRCatEditIconViewController::isDark() const
{
    const QMRLibraryWindowController *window = winCtl();
    // Without a window the icon is drawn for a light theme.
    return window && window->prfs().isDarkThemes();
}

// ---------------------------------------------------------------------------------------------
// Showing

QString QMRCatEditIconViewController::selectedCatKey() const
{
    const QList<QListWidgetItem *> selected = m_catList->selectedItems();
    if (!selected.isEmpty())
        return selected.first()->data(Qt::UserRole).toString();
    // With no group selected, as after a search, the first group stands in; the key is empty only
    // while no groups are known.
    return m_catsDataArr.isEmpty() ? QString() : m_catsDataArr.first();
}

QStringList QMRCatEditIconViewController::currentIconList() const
{
    if (m_isSearching)
        return m_searchResultArr;
    return m_dicSFData.value(selectedCatKey());
}

bool QMRCatEditIconViewController::isSymbolName(const QString &name) const
{
    if (name.isEmpty())
        return false;
    // Before the lists have arrived the first test finds nothing and the symbol set alone decides.
    return m_dicSFData.value(kAllSymbolsKey).contains(name) || SymbolIconSet::shared().hasSymbol(name);
}

void QMRCatEditIconViewController::reloadIconList()
{
    m_isUpdatingSelection = true;
    m_iconModel->setNames(currentIconList());
    m_isUpdatingSelection = false;
}

void QMRCatEditIconViewController::setupData()
{
    if (!catData())
        return;
    setupCatIcon();
    m_tranCurrentIcon->setText(catData()->name);
    // Cleared first, because setupIconListSelectedItem() leaves the selection alone when the node
    // has no icon or the grid does not contain it; the previous node's mark would remain.
    selectIconRow(-1);
    setupIconListSelectedItem();
}

void QMRCatEditIconViewController::setupCatIcon()
{
    if (!catData())
        return;
    const QImage image = QMRSFSymbolHelper::shared().createIconByIconType(catData()->catType, 0, true,
                                                                          catData()->sfIconName, isDark());
    m_imgViewCurrentIcon->setPixmap(QPixmap::fromImage(image));
}

int QMRCatEditIconViewController::selectedIconRow() const
{
    const QModelIndexList rows = m_iconList->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void QMRCatEditIconViewController::selectIconRow(int row)
{
    // The flag is a plain switch and not a counter: it is off after this call, so do not call this
    // from inside another guarded section.
    m_isUpdatingSelection = true;
    if (row < 0) {
        m_iconList->clearSelection();
    } else {
        const QModelIndex index = m_iconModel->index(row);
        m_iconList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        m_iconList->scrollTo(index, QAbstractItemView::PositionAtCenter);
    }
    m_isUpdatingSelection = false;
}

void QMRCatEditIconViewController::setupIconListSelectedItem()
{
    // Only ever adds a selection: with no icon name, an empty grid or a name outside the current
    // list, it returns without touching what is selected.
    if (!catData() || catData()->sfIconName.isEmpty())
        return;
    const QStringList list = m_iconModel->names();
    if (list.isEmpty())
        return;
    const int row = int(list.indexOf(catData()->sfIconName));
    if (row >= 0)
        selectIconRow(row);
}

void QMRCatEditIconViewController::setupIconsTitle()
{
    if (m_isSearching) {
        const QString text = qmr::string::stringByTrimmingEmptyCharacters(m_tbSearchIcon->text()).toLower();
        // The count is that of the matches, so the result list must be rebuilt before this is
        // called. Typing "Star" with 12 matches shows: Search "star": 12.
        m_lbTitle->setText(fillFormat(localizedString("Search \"%@\": %ld "), text, m_searchResultArr.size()));
        return;
    }
    const QString key = selectedCatKey();
    m_lbTitle->setText(fillFormat(localizedString("%@: %ld"), localizedString(key), m_dicSFData.value(key).size()));
}

void QMRCatEditIconViewController::catListSelectionDidChange()
{
    setupIconsTitle();
    reloadIconList();
    setupIconListSelectedItem();
}

void QMRCatEditIconViewController::searchBoxDidChangedNotification()
{
    const QString text = qmr::string::stringByTrimmingEmptyCharacters(m_tbSearchIcon->text());
    if (!text.isEmpty()) {
        // Without the guard, clearing the group would refresh title and grid from the previous
        // search's results before the new ones are collected.
        m_isUpdatingSelection = true;
        m_catList->clearSelection();
        m_isUpdatingSelection = false;
        m_searchResultArr.clear();
        m_isSearching = true;
        // Lower-cased so that typing "Star" finds "star.fill". An empty result still counts as a
        // search and shows an empty grid.
        const QString needle = text.toLower();
        for (const QString &name : m_dicSFData.value(kAllSymbolsKey))
            if (name.contains(needle))
                m_searchResultArr << name;
    } else {
        // The grid goes back to the selected group, or to the first one when none is selected.
        m_isSearching = false;
    }
    setupIconsTitle();
    reloadIconList();
}

// ---------------------------------------------------------------------------------------------
// Choosing

void QMRCatEditIconViewController::postReloadOutline()
{
    m_center.post(kQMRTreeViewControllerReloadOutlineViewNotification);
}

void QMRCatEditIconViewController::confirmReplacingSiteFavicon(const QMRDBCat &record, const QString &newValue,
                                                               std::function<void()> write,
                                                               std::function<void()> refused)
{
    // Asks only when a site holds a non-empty value that is no symbol name and would really
    // change. Going from "leaf" to "star" is written at once; a value that is not a symbol brings
    // up the alert, also when a reset would replace it with an empty string.
    const bool isSiteKey = record.catType == QMRBaseTreeItem::CatTypeSite && !record.siteFavicon.isEmpty() &&
                           !isSymbolName(record.siteFavicon) && record.siteFavicon != newValue;
    if (!isSiteKey) {
        write();
        return;
    }
    QPointer<QMRCatEditIconViewController> self(this);
    showLibraryAlert(alert, window(), localizedString("Change the site's icon?"),
                     localizedString("This site keeps its image upload service in the same setting as its icon. "
                                     "Choosing an icon removes that setting: the site's images are no longer "
                                     "uploaded until a service is chosen again in the site settings."),
                     true, [self, write = std::move(write), refused = std::move(refused)](bool ok) {
                         // The answer can come after the chooser is gone. This test covers both
                         // callbacks, which use their own pointer to the chooser without checking
                         // it.
                         if (!self)
                             return;
                         if (ok)
                             write();
                         else if (refused)
                             refused();
                     });
}

void QMRCatEditIconViewController::iconListDidSelectItemAt(int row)
{
    const QStringList list = currentIconList();
    const auto db = dbManager();
    const Node node = catData();
    // The row is checked against the list as it is now, and without a node or database there is
    // nothing to write to.
    if (!node || !db || row < 0 || row >= list.size())
        return;
    const auto record = db->itemDBCatWithUUID(node->uuid);
    if (!record)
        return;
    const QString name = list.at(row);
    QPointer<QMRCatEditIconViewController> self(this);
    // Copied along with the node and manager, so the answer to the alert applies to the category
    // that was clicked even if another node is set meanwhile.
    const QMRDBCat stored = *record;
    confirmReplacingSiteFavicon(
        stored, name,
        [self, db, node, stored, name] {
            // The captured record is const inside the lambda, so the change is made on a copy of
            // it.
            QMRDBCat cat = stored;
            cat.siteFavicon = name;
            node->sfIconName = name;
            db->saveItemDBCat(cat);
            self->setupCatIcon();
            // Posted last, when node and record have been updated, so the tree redraws with the
            // new icon name.
            self->postReloadOutline();
        },
        [self] {
            // The click has already moved the selection, so a refusal puts it back on the node's
            // icon, or on nothing if that is not in the grid.
            self->selectIconRow(-1);
            self->setupIconListSelectedItem();
        });
}

void QMRCatEditIconViewController::btnResetAction()
{
    const auto db = dbManager();
    const Node node = catData();
    if (!node || !db)
        return;
    const auto record = db->itemDBCatWithUUID(node->uuid);
    if (!record)
        return;
    QPointer<QMRCatEditIconViewController> self(this);
    const QMRDBCat stored = *record;
    // No refusal callback is needed: pressing the button does not move the grid's selection, so
    // there is nothing to restore.
    confirmReplacingSiteFavicon(stored, QString(), [self, db, node, stored] {
        QMRDBCat cat = stored;
        cat.siteFavicon = QString();
        node->sfIconName = cat.siteFavicon;
        db->saveItemDBCat(cat);
        self->setupCatIcon();
        // An empty icon name matches no row, so the old mark has to be removed explicitly.
        self->selectIconRow(-1);
        self->postReloadOutline();
    });
}

void QMRCatEditIconViewController::btnApplyToSubCatsAction()
{
    const Node node = catData();
    if (!node)
        return;
    // A site's upload-service key is no icon: it is neither copied down nor replaced here.
    const QString name = isSymbolName(node->sfIconName) || node->catType != QMRBaseTreeItem::CatTypeSite
                             ? node->sfIconName
                             : QString();
    // Starts at the node itself and goes down. For a site whose value is no symbol the name is
    // empty here, so the site keeps its value while the categories below it lose their icons.
    saveSubCategoriesWithCatTreeItem(node, name);
    postReloadOutline();
}

void QMRCatEditIconViewController::saveSubCategoriesWithCatTreeItem(const Node &item, const QString &name)
{
    const auto db = dbManager();
    if (!item || !db)
        return;
    // A node without a record is left as it is, but its children are still visited.
    if (const auto record = db->itemDBCatWithUUID(item->uuid)) {
        // Tested for each node on the way down, so a nested site keeps its value as well; that is
        // why this path asks no question.
        const bool keepsSiteKey = record->catType == QMRBaseTreeItem::CatTypeSite && !record->siteFavicon.isEmpty() &&
                                  !isSymbolName(record->siteFavicon);
        // Records that already hold the name are not written again, which spares a save for each
        // unchanged category in a large tree.
        if (!keepsSiteKey && record->siteFavicon != name) {
            QMRDBCat cat = *record;
            cat.siteFavicon = name;
            db->saveItemDBCat(cat);
        }
        // Set even when nothing was saved, so the node ends up showing what its record holds.
        item->sfIconName = keepsSiteKey ? record->siteFavicon : name;
    }
    for (const Node &child : item->catChildren())
        saveSubCategoriesWithCatTreeItem(child, name);
}
