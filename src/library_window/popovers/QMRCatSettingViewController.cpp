/*
 * Fills a widget with one library document's categories, tags and static-site attributes, collects
 * the edits, and writes them back when the widget is hidden. A load copies the document's category
 * ids into a hash, builds the outline from the category tree and fills the fields; user changes
 * then go into that hash, the text fields and a proposed date. Categories and tags are saved when
 * the shared edit flag is set, while name, date and page flag are compared with the stored record.
 * Saving needs a prior load with an id of 100 or more, and does nothing otherwise.
 */
#include "library_window/popovers/QMRCatSettingViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/views/QMRFlippedView.h"
#include "library/QMRDBManager.h"
#include "library/QMRDBTag.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/LibraryWindowServices.h"
#include "platform/DateFormatter.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

using velto::platform::DateFormatter;
using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

// Holds the category id in each outline row, so that the itemChanged handler can tell which
// category was ticked.
constexpr int kCatUUIDRole = Qt::UserRole + 1;
// How many lines and characters of the document the HTML file name is made from, and its length.
constexpr quint64 kAutoFillLines = 4;
constexpr quint64 kAutoFillCharacters = 40;
constexpr quint64 kAutoFillNameLength = 30;
// The first library id; smaller ids are the sidebar's fixed nodes.
constexpr qint64 kFirstDocumentUUID = 100;

// Completes the environment member by member, so a caller can replace one source and keep the
// others. The function defaults look up the application's hook at each call, so a hook set after
// construction is still used; the center and the driver are resolved here once.
QMRCatSettingViewController::Environment withDefaults(QMRCatSettingViewController::Environment env)
{
    if (!env.dbManager) {
        env.dbManager = [] {
            if (const auto &hook = LibraryWindowServices::shared().dbManager)
                return hook();
            return QMRLibraryHelper::shared().mainLibraryDBManager();
        };
    }
    if (!env.libraryDBTreeArr)
        env.libraryDBTreeArr = [] { return LibraryTreeData::shared().libraryDBTreeArr(); };
    if (!env.libraryFolder) {
        env.libraryFolder = [] {
            if (const auto &hook = LibraryWindowServices::shared().libraryURL)
                return hook().toLocalFile();
            return QMRLibraryHelper::shared().mainLibraryURL().toLocalFile();
        };
    }
    if (!env.center)
        env.center = &velto::platform::NotificationCenter::defaultCenter();
    if (!env.driver)
        env.driver = &velto::platform::TimerDriver::mainLoop();
    return env;
}

// The children of a node in ascending "sort" order.
QList<QMRCatTreeItem::Ptr> sortedCatChildren(const QMRCatTreeItem &node)
{
    // A child that is not a QMRCatTreeItem fails the cast and gets no place in the outline.
    QList<QMRCatTreeItem::Ptr> children;
    for (const auto &child : node.sortedChildren())
        if (auto cat = std::dynamic_pointer_cast<QMRCatTreeItem>(child))
            children.append(cat);
    return children;
}

// Works on its own copy of the list, so the caller's tree keeps its order. The sort is stable:
// with "sort" values 2, 1, 1 the two nodes of value 1 come first, in the order they had.
QList<QMRCatTreeItem::Ptr> sortedBySort(QList<QMRCatTreeItem::Ptr> nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto &a, const auto &b) { return a->sort < b->sort; });
    return nodes;
}

} // namespace

QMRCatSettingViewController::QMRCatSettingViewController(QWidget *parent)
    : QMRCatSettingViewController(Environment(), parent)
{
}

// m_env is completed in the initializer list, before the body dereferences its center. The widget
// holds no document until setupDataWithDocUUID() is called.
QMRCatSettingViewController::QMRCatSettingViewController(Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_env(withDefaults(std::move(environment)))
{
    setObjectName(QStringLiteral("QMRCatSettingViewController"));

    m_tranCategories = new QLabel(this);
    m_outlineView = new QTreeView(this);
    m_outlineView->setObjectName(QStringLiteral("outlineView"));
    m_outlineView->setHeaderHidden(true);
    m_outlineView->setSelectionMode(QAbstractItemView::NoSelection);
    m_outlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outlineView->setFocusPolicy(Qt::NoFocus);
    m_outlineView->setMinimumSize(260, 160);
    // The list lies on the popover's own background; its check boxes keep the style's colours (a
    // style sheet on the view would draw them as filled squares).
    m_outlineView->viewport()->setAutoFillBackground(false);
    m_outlineView->setFrameShape(QFrame::NoFrame);
    m_catTreeController = new QStandardItemModel(this);
    m_outlineView->setModel(m_catTreeController);
    // itemChanged reports a change of the item's data without saying which, so the handler reads
    // both the id and the tick back from the item.
    connect(m_catTreeController, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
        if (m_isLoading || !item)
            return;
        checkOrUncheckDocumentCatsData(item->data(kCatUUIDRole).toLongLong(), item->checkState() == Qt::Checked);
    });

    m_tranTags = new QLabel(this);
    m_tbTags = new QLineEdit(this);
    m_tbTags->setObjectName(QStringLiteral("tbTags"));
    m_tagsCompleter = new QCompleter(new QStringListModel(this), this);
    m_tagsCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    // The completer is attached with setWidget() and not QLineEdit::setCompleter(), which would
    // match and replace the whole field. Here updateTagCompletion() supplies the prefix and
    // insertCompletedTag() puts in the choice, so the other tags in the field survive.
    m_tagsCompleter->setWidget(m_tbTags);
    m_tagsCompleter->setCompletionMode(QCompleter::PopupCompletion);
    // textEdited comes from the user's typing and not from setText(). Code that changes the tags
    // field as an edit must therefore set the flag itself.
    connect(m_tbTags, &QLineEdit::textEdited, this, [this] {
        m_isDataChnaged = true;
        updateTagCompletion();
    });
    connect(m_tagsCompleter, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &tag) { insertCompletedTag(tag); });

    m_tranChooseTags = new QLabel(this);
    m_tagsView = new QMRFlippedView;
    m_tagsView->setObjectName(QStringLiteral("tagsView"));
    m_tagsView->resize(kTagsViewWidth, kTagsViewHeight);
    m_chooseTagsScrollView = new QScrollArea(this);
    m_chooseTagsScrollView->setObjectName(QStringLiteral("chooseTagsScrollView"));
    // The scroll area takes ownership of the view, which was made without a parent.
    m_chooseTagsScrollView->setWidget(m_tagsView);
    // The view keeps the size setupTagsViewTags() gives it; a resizable widget would be fitted to
    // the scroll area instead.
    m_chooseTagsScrollView->setWidgetResizable(false);
    m_chooseTagsScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chooseTagsScrollView->setFixedHeight(kTagsViewHeight);

    m_tranHTMLFileName = new QLabel(this);
    m_tbFileName = new QLineEdit(this);
    m_tbFileName->setObjectName(QStringLiteral("tbFileName"));
    connect(m_tbFileName, &QLineEdit::textEdited, this, [this] { docNameTextDidChange(); });
    m_btnAutoFill = new QPushButton(this);
    m_btnAutoFill->setObjectName(QStringLiteral("btnAutoFill"));
    connect(m_btnAutoFill, &QPushButton::clicked, this, [this] { autoFillHTMLFileNameAction(); });
    m_lbErrorMsg = new QLabel(this);
    m_lbErrorMsg->setObjectName(QStringLiteral("lbErrorMsg"));
    m_lbErrorMsg->setStyleSheet(QStringLiteral("color: #d0021b;"));

    m_tranDate = new QLabel(this);
    m_dateArtDatePicker = new QDateTimeEdit(this);
    m_dateArtDatePicker->setObjectName(QStringLiteral("dateArtDatePicker"));
    m_dateArtDatePicker->setCalendarPopup(true);
    // Leading zeroes, and the seconds, so that an untouched date reads back as stored.
    m_dateArtDatePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Unlike textEdited, dateTimeChanged also fires for setDateTime(). Without the check, loading
    // a record would itself count as a proposed date.
    connect(m_dateArtDatePicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &date) {
        if (!m_isLoading)
            datePickerDidProposeDate(date);
    });
    // No signal is connected: the tick is read in saveDocumentAttributeData() and compared with
    // the record, so changing it does not set the edit flag.
    m_checkboxIsPage = new QCheckBox(this);
    m_checkboxIsPage->setObjectName(QStringLiteral("checkboxIsPage"));
    m_tranModdfDate = new QLabel(this);
    m_tranModdfDateVal = new QLabel(this);
    m_tranModdfDateVal->setObjectName(QStringLiteral("tranModdfDateVal"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tranCategories);
    layout->addWidget(m_outlineView, 1);
    layout->addWidget(m_tranTags);
    layout->addWidget(m_tbTags);
    layout->addWidget(m_tranChooseTags);
    layout->addWidget(m_chooseTagsScrollView);
    auto *site = new QFormLayout;
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(m_tbFileName, 1);
    nameRow->addWidget(m_btnAutoFill);
    site->addRow(m_tranHTMLFileName, nameRow);
    site->addRow(QString(), m_lbErrorMsg);
    site->addRow(m_tranDate, m_dateArtDatePicker);
    site->addRow(QString(), m_checkboxIsPage);
    site->addRow(m_tranModdfDate, m_tranModdfDateVal);
    layout->addLayout(site);

    translateUI();

    velto::platform::NotificationCenter &center = *m_env.center;
    m_observers.emplace_back(center, center.addObserver(kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification,
                                                        nullptr, [this](const velto::platform::Notification &) {
                                                            catTreeDidChangedNotification();
                                                        }));
}

QMRCatSettingViewController::~QMRCatSettingViewController() = default;

void QMRCatSettingViewController::translateUI()
{
    m_tranCategories->setText(localizedString("CatEdit/tranCategories"));
    m_tranTags->setText(localizedString("CatEdit/tranTags"));
    m_tranChooseTags->setText(localizedString("CatEdit/tranChooseTags"));
    m_tranHTMLFileName->setText(localizedString("CatEdit/tranHTMLFileName"));
    m_tranDate->setText(localizedString("CatEdit/tranDate"));
    m_tranModdfDate->setText(localizedString("CatEdit/tranModifDate"));
    m_checkboxIsPage->setText(localizedString("CatEdit/tranIsPage"));
    m_btnAutoFill->setText(localizedString("Auto Fill"));
}

// Asked again at each load and each rearrangement of the sidebar. In between, m_dbManager holds
// the answer, and reads and saves go through that; when it is null the fields load empty and the
// saves return early.
std::shared_ptr<QMRDBManager> QMRCatSettingViewController::currentDBManager() const
{
    return m_env.dbManager ? m_env.dbManager() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Loading

void QMRCatSettingViewController::setupDataWithDocUUID(qint64 uuid)
{
    // Edits of the previous document that were not saved are dropped by a load, so a caller that
    // wants them must save first. An id below 100 leaves the fields as they are, but the new id
    // stops later saves.
    m_docUUID = uuid;
    if (m_docUUID >= kFirstDocumentUUID)
        setupUIData();
    m_isDataChnaged = false;
}

void QMRCatSettingViewController::setupUIData()
{
    m_dbManager = currentDBManager();
    // A date proposed for an earlier load must never be written over this document's date.
    m_datePickerChanggingDate.reset();
    m_dicDocCatsIIDS.clear();
    if (m_dbManager) {
        for (qint64 catUUID : m_dbManager->articleCatsIIDSByArticleUUID(m_docUUID))
            m_dicDocCatsIIDS.insert(catUUID, true);
    }
    // The hash must be filled before this call, because the rows take their ticks from it.
    rebuildOutline();

    // Set only now because rebuildOutline() uses the same flag and leaves it false. Moving that
    // call below this line would end the protection before the fields are filled.
    m_isLoading = true;
    const auto record = m_dbManager ? m_dbManager->itemDBArticleWithUUID(m_docUUID) : nullptr;
    m_tbFileName->setText(record ? record->docName : QString());
    m_checkboxIsPage->setChecked(record && record->type == 1);
    if (record) {
        m_dateArtDatePicker->setDateTime(QDateTime::fromSecsSinceEpoch(record->dateArt));
        static const DateFormatter medium(DateFormatter::Style::Medium, DateFormatter::Style::Medium);
        m_tranModdfDateVal->setText(medium.format(QDateTime::fromSecsSinceEpoch(record->dateModif)));
    } else {
        m_dateArtDatePicker->setDateTime(QDateTime());
        m_tranModdfDateVal->clear();
    }
    m_tbTags->setText(m_dbManager ? m_dbManager->articleTagsNamesByArticleUUID(m_docUUID).join(QStringLiteral(", "))
                                  : QString());
    m_isLoading = false;
    // setText() above does not emit textEdited, so the loaded name has to be checked explicitly,
    // once the field holds it.
    checkDocNameIsExist();

    // The widget may be destroyed before the delay ends; the QPointer is then null and the
    // callback does nothing. Two loads in quick succession schedule two layouts, which is harmless
    // because each one first deletes the buttons of the one before.
    QPointer<QMRCatSettingViewController> self(this);
    Dispatch::mainAfter(
        kTagButtonsLayoutDelayMs,
        [self] {
            if (self)
                self->setupTagsViewTags();
        },
        *m_env.driver);
}

void QMRCatSettingViewController::rebuildOutline()
{
    QList<Node> top = m_env.libraryDBTreeArr ? m_env.libraryDBTreeArr() : QList<Node>();
    if (top.isEmpty() && m_dbManager)
        top = m_dbManager->getAllItemDBCatTree();
    m_isLoading = true;
    // clear() deletes the items, so the map of raw item pointers has to be emptied along with it.
    m_catTreeController->clear();
    m_outlineItems.clear();
    appendOutlineRows(m_catTreeController->invisibleRootItem(), sortedBySort(top));
    m_isLoading = false;
    expandDocumentCategories();
}

// Adds the rows depth first. The caller sorts the top level, and each recursion sorts the children
// it passes on.
void QMRCatSettingViewController::appendOutlineRows(QStandardItem *parent, const QList<Node> &nodes)
{
    for (const Node &node : nodes) {
        if (!node)
            continue;
        // The item is given its flags, id and tick before appendRow(), while it belongs to no
        // model, so setting them emits no itemChanged.
        auto *item = new QStandardItem(node->name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckable(true);
        item->setData(node->uuid, kCatUUIDRole);
        // value() yields false for an id that is not in the hash, so a category the document never
        // had and one that was unticked look the same.
        item->setCheckState(m_dicDocCatsIIDS.value(node->uuid) ? Qt::Checked : Qt::Unchecked);
        parent->appendRow(item);
        m_outlineItems.insert(node->uuid, item);
        appendOutlineRows(item, sortedCatChildren(*node));
    }
}

void QMRCatSettingViewController::expandDocumentCategories()
{
    // Every ticked category is visible: its ancestors are expanded, and so is the category itself
    // when it has sub-categories.
    for (auto it = m_dicDocCatsIIDS.cbegin(); it != m_dicDocCatsIIDS.cend(); ++it) {
        if (!it.value())
            continue;
        // With C ticked under B under A, this expands C, then B, then A, and stops as the parent
        // of a top-level row is null. A category without a row gives null at once and is skipped.
        for (QStandardItem *item = m_outlineItems.value(it.key()); item; item = item->parent())
            m_outlineView->expand(item->index());
    }
}

void QMRCatSettingViewController::catTreeDidChangedNotification()
{
    // The sidebar added, renamed or moved categories: the outline follows, the ticks and the
    // fields being edited stay.
    if (m_docUUID < kFirstDocumentUUID)
        return;
    // Only the manager and the outline are renewed. The hash is not read again from the library,
    // which is how ticks not yet saved come back on the new rows.
    m_dbManager = currentDBManager();
    rebuildOutline();
    setupTagsViewTags();
}

// ---------------------------------------------------------------------------------------------
// Editing

void QMRCatSettingViewController::checkOrUncheckDocumentCatsData(qint64 catUUID, bool checked)
{
    // Unticking stores false instead of removing the key, so readers of the hash must test the
    // value and not just the key. A direct call changes the hash but not the check box of the row.
    m_dicDocCatsIIDS.insert(catUUID, checked);
    m_isDataChnaged = true;
}

QStringList QMRCatSettingViewController::tagNamesFromText(const QString &text)
{
    // For example, "news, , Qt," gives "news" and "Qt". The comma is the separator, so a tag name
    // cannot itself contain one.
    QStringList names;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QStringList QMRCatSettingViewController::uniqueTagNames(const QStringList &names)
{
    // The case-folded form serves only as the key for comparison; the result keeps the spelling
    // and order of the first occurrences. "Qt, news, qt" becomes "Qt", "news".
    QStringList unique;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique << name;
    }
    return unique;
}

// Adds the tag, or moves it to the end when the field has it already, in the button's spelling:
// "Qt, news" and a click on "qt" give "news, qt". A second click does not remove it.
void QMRCatSettingViewController::tagButtonClickAction(const QString &name)
{
    QStringList names = tagNamesFromText(m_tbTags->text());
    names.removeIf([&](const QString &n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
    names << name;
    m_tbTags->setText(names.join(QStringLiteral(", ")));
    m_isDataChnaged = true;
}

void QMRCatSettingViewController::updateTagCompletion()
{
    QStringList all;
    if (m_dbManager) {
        for (const auto &tag : m_dbManager->getAllDbTags())
            all << tag->name;
    }
    // The cast relies on the constructor having given the completer a QStringListModel. The list
    // is refilled at each edit, so tags added to the library meanwhile are offered too.
    static_cast<QStringListModel *>(m_tagsCompleter->model())->setStringList(all);
    // Only the text before the cursor counts. In "news, qt" with the cursor behind the "q", the
    // prefix is "q"; without a comma lastIndexOf() gives -1 and the prefix starts at position 0.
    const QString text = m_tbTags->text().left(m_tbTags->cursorPosition());
    const QString prefix = text.mid(text.lastIndexOf(QLatin1Char(',')) + 1).trimmed();
    if (prefix.isEmpty()) {
        m_tagsCompleter->popup()->hide();
        return;
    }
    m_tagsCompleter->setCompletionPrefix(prefix);
    m_tagsCompleter->complete();
}

void QMRCatSettingViewController::insertCompletedTag(const QString &tag)
{
    // The completion replaces the name being typed (the text after the last comma).
    const QString text = m_tbTags->text();
    // Typing "news, q" and choosing "Qt" gives "news, Qt". Without a comma the whole field is the
    // name being typed, so nothing is kept before the tag.
    const int comma = text.lastIndexOf(QLatin1Char(','));
    QStringList names = tagNamesFromText(comma < 0 ? QString() : text.left(comma));
    names << tag;
    m_tbTags->setText(names.join(QStringLiteral(", ")));
    m_isDataChnaged = true;
}

void QMRCatSettingViewController::docNameTextDidChange()
{
    m_isDataChnaged = true;
    checkDocNameIsExist();
}

void QMRCatSettingViewController::datePickerDidProposeDate(const QDateTime &date)
{
    // Kept beside the picker's own value and preferred to it in saveDocumentAttributeData(), until
    // the next load clears it.
    m_datePickerChanggingDate = date;
    m_isDataChnaged = true;
}

void QMRCatSettingViewController::checkDocNameIsExist()
{
    const QString name = m_tbFileName->text();
    if (name.isEmpty() || !m_dbManager) {
        m_lbErrorMsg->clear();
        return;
    }
    // The sites come from the categories stored in the library, not from the ticks in the outline.
    // Two categories below the same site add it once, so the name is looked up once per site; a
    // document in no site gets no message.
    QList<qint64> sites;
    for (qint64 catUUID : m_dbManager->articleCatsIIDSByArticleUUID(m_docUUID)) {
        const auto top = m_dbManager->topCatByCatUUID(catUUID);
        if (top && top->catType == QMRBaseTreeItem::CatTypeSite && !sites.contains(top->uuid))
            sites << top->uuid;
    }
    const bool taken = std::any_of(sites.cbegin(), sites.cend(), [&](qint64 site) {
        return m_dbManager->checkDBCatDocNameIsExist(name, site, 0, m_docUUID);
    });
    if (taken)
        m_lbErrorMsg->setText(localizedString("This HTML file name is existed!"));
    else
        m_lbErrorMsg->clear();
}

void QMRCatSettingViewController::autoFillHTMLFileNameAction()
{
    // The field stays untouched when the folder, the file or its text cannot be had. For document
    // 105 the file is docs/105.md in the library folder.
    const QString folder = m_env.libraryFolder ? m_env.libraryFolder() : QString();
    if (folder.isEmpty())
        return;
    const QString path = QDir(folder).filePath(QStringLiteral("docs/%1.md").arg(m_docUUID));
    if (!QFileInfo(path).isFile())
        return;
    const auto head = qmr::string::readFileContentWithPath(path, kAutoFillLines, kAutoFillCharacters);
    if (!head)
        return;
    QString text = *head;
    // The line ends are replaced first, so that the text of several lines reaches the name
    // conversion as one line with separators.
    text.replace(QLatin1Char('\n'), QLatin1Char('-'));
    m_tbFileName->setText(qmr::string::stringByReturnURLStyleStringWithMaxLength(text, kAutoFillNameLength));
    // setText() emits no textEdited, so the edit flag and the check of the name are triggered by
    // hand.
    docNameTextDidChange();
}

// ---------------------------------------------------------------------------------------------
// Tag buttons

QMRCatSettingViewController::TagButtonsLayout QMRCatSettingViewController::layoutTagButtons(
    const QList<QSize> &buttonSizes, int width)
{
    // In a width of 260, three buttons of 120 x 24 go like this: the first at x 1, the second at x
    // 125, ending at 245; the third would start at 249 and pass 260, so it wraps to x 1, y 4 + 24
    // + 4 = 32.
    TagButtonsLayout layout;
    int x = 1;
    int y = 4;
    for (const QSize &size : buttonSizes) {
        if (x + size.width() > width) {
            y += size.height() + 4;
            x = 1;
        }
        layout.frames << QRect(QPoint(x, y), size);
        x += size.width() + 4;
    }
    // y is the top of the last row, and the added 22 make room for the buttons in it. The height
    // is at least 80 + 22 = 102, also with no buttons.
    layout.viewSize = QSize(width, std::max(80, y) + 22);
    return layout;
}

QList<QPushButton *> QMRCatSettingViewController::tagButtons() const
{
    return m_tagsView->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
}

void QMRCatSettingViewController::setupTagsViewTags()
{
    // The old buttons go before the library is checked, so the view ends up empty when there is
    // none.
    qDeleteAll(m_tagsView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    if (!m_dbManager)
        return;
    QList<QPushButton *> buttons;
    QList<QSize> sizes;
    for (const auto &tag : m_dbManager->getAllDbTags()) {
        auto *button = new QPushButton(tag->name, m_tagsView);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        const QString name = tag->name;
        // The name is captured by value, because the click comes long after the loop's tag
        // reference has ended.
        connect(button, &QPushButton::clicked, this, [this, name] { tagButtonClickAction(name); });
        const QSize fit = button->sizeHint();
        sizes << QSize(fit.width() + 4, fit.height());
        buttons << button;
    }
    // The layout returns the width it was given, so the resize below changes only the height and
    // repeated layouts wrap at the same width.
    const TagButtonsLayout layout = layoutTagButtons(sizes, m_tagsView->width());
    for (int i = 0; i < buttons.size(); ++i) {
        buttons.at(i)->setGeometry(layout.frames.at(i));
        // A child widget made after its parent became visible stays hidden until it is shown
        // explicitly.
        buttons.at(i)->show();
    }
    m_tagsView->resize(layout.viewSize);
}

// ---------------------------------------------------------------------------------------------
// Saving

void QMRCatSettingViewController::saveDocCatsAndTags()
{
    // Only categories and tags are written here. Clearing the flag afterwards does not lose an
    // edited name, date or page flag, since the close compares those with the record regardless of
    // the flag.
    saveDocumentCatsData();
    saveDocumentTagsData();
    // Written: a close that follows has nothing more of these to store.
    m_isDataChnaged = false;
}

void QMRCatSettingViewController::saveDocumentCatsData()
{
    if (!m_dbManager || m_docUUID < kFirstDocumentUUID)
        return;
    QList<qint64> ids;
    for (auto it = m_dicDocCatsIIDS.cbegin(); it != m_dicDocCatsIIDS.cend(); ++it)
        if (it.value())
            ids << it.key();
    // QHash iterates in no defined order; sorting passes the same ids to the library in the same
    // order each time. With nothing ticked the list is empty.
    std::sort(ids.begin(), ids.end());
    m_dbManager->updateDBArticleWithCatIIDS(m_docUUID, ids);
}

void QMRCatSettingViewController::saveDocumentTagsData()
{
    if (!m_dbManager || m_docUUID < kFirstDocumentUUID)
        return;
    m_dbManager->updateDBArticleWithTagNames(m_docUUID, uniqueTagNames(tagNamesFromText(m_tbTags->text())));
}

bool QMRCatSettingViewController::saveDocumentAttributeData()
{
    if (!m_dbManager || m_docUUID < kFirstDocumentUUID)
        return false;
    // The record is read afresh and copied, so the fields not edited here are written back with
    // their current values and not with those from the time of the load.
    const auto stored = m_dbManager->itemDBArticleWithUUID(m_docUUID);
    if (!stored)
        return false;
    QMRDBArticle record = *stored;
    const QDateTime date = m_datePickerChanggingDate.value_or(m_dateArtDatePicker->dateTime());
    // An invalid date falls back to the stored one, so it never counts as a change of date.
    const double seconds = date.isValid() ? date.toMSecsSinceEpoch() / 1000.0 : double(record.dateArt);
    const qint32 type = m_checkboxIsPage->isChecked() ? 1 : 0;
    const QString name = m_tbFileName->text();
    // The comparison is made on fractions of a second: a proposal of 1000.5 s differs from a
    // stored 1000 and causes a write, although the value written is truncated to 1000.
    if (type == record.type && name == record.docName && seconds == double(record.dateArt))
        return false;
    record.type = type;
    record.docName = name;
    record.dateArt = qint64(std::trunc(seconds));
    return m_dbManager->saveItemDBArticle(record);
}

void QMRCatSettingViewController::viewWillDisappear()
{
    if (m_docUUID < kFirstDocumentUUID)
        return;
    if (m_isDataChnaged)
        saveDocCatsAndTags();
    // Runs whether or not the flag is set, because ticking the page box does not set it; an
    // unchanged record is not written.
    saveDocumentAttributeData();
}

// Qt also sends hide events when a parent is hidden or the window is minimized, so this can run
// more than once per load. A repeat without new edits finds the flag cleared and skips the
// categories and tags.
void QMRCatSettingViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    viewWillDisappear();
}
