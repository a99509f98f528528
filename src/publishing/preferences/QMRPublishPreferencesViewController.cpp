/*
 * Builds the publishing pane of the preferences: two lists of configured services, the buttons
 * that add to them, and import and export of both. The pane keeps snapshots of the two service
 * stores, and a list row is an index into its snapshot, so a change goes to the store first and
 * the list is then refilled from it. Adding goes either through a sign-in flow or through a dialog
 * that is cached by kind and reports back by notification. The list view above the controller
 * handles drag and drop, but leaves checking and reordering to the pane.
 */
#include "publishing/preferences/QMRPublishPreferencesViewController.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/views/QMRPublishingServiceItemRowView.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/EvernoteSession.h"
#include "publishing/dialogs/PublishingServiceDialogs.h"
#include "publishing/preferences/PublishSignIns.h"
#include "publishing/preferences/ServicesPassphraseDialog.h"
#include "publishing/services/ImageUploadServices.h"
#include "publishing/services/QMRPublishingServiceItemView.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/transfer/QMRVLSharedHelper.h"

#include <QDialogButtonBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

using velto::platform::ArchivableRecordPtr;
using velto::platform::localizedString;
using Item = QMRPublishingServiceItem;

namespace {

// Fallback texts for paneText(), keyed by the same strings translateUI() passes. A key has to
// match in both places letter for letter, and the prefixes differ (Publishing, Extension,
// Publish); a key that is missing here shows up in the pane as the raw key.
const QHash<QString, QString> &englishTexts()
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("Preferences/Publishing/tranInstalledServices"), QStringLiteral("Installed Services:")},
        {QStringLiteral("Preferences/Publishing/tranClickedToAdd"), QStringLiteral("Click to Add:")},
        {QStringLiteral("Preferences/Publishing/tranLocalImgUploadServices"), QStringLiteral("Image Upload Services:")},
        {QStringLiteral("Preferences/Publishing/tranWizNoteButton"), QStringLiteral("WizNote")},
        {QStringLiteral("Preferences/Publishing/tranQiniuCOMButton"), QStringLiteral("Qiniu")},
        {QStringLiteral("Preferences/Publishing/tranUpyunCOMButton"), QStringLiteral("UPYun")},
        {QStringLiteral("Preferences/Publishing/tranCustomButton"), QStringLiteral("Custom")},
        {QStringLiteral("Preferences/Extension/tranBtnImport1"), QStringLiteral("Import…")},
        {QStringLiteral("Preferences/Extension/tranBtnExport1"), QStringLiteral("Export…")},
        {QStringLiteral("Preferences/Publish/tranSSPAIMatrix"), QStringLiteral("SSPAI Matrix")},
        {QStringLiteral("Preferences/Publishing/tranTencenCOSButton"), QStringLiteral("Tencent COS")},
        {QStringLiteral("Preferences/Publishing/tranYuque"), QStringLiteral("Yuque (Token)")},
        {QStringLiteral("Preferences/Publishing/tranPandocScripts"), QStringLiteral("Run Script")},
        {QStringLiteral("Preferences/Publishing/tranAliyunCOS"), QStringLiteral("Aliyun OSS")},
    };
    return texts;
}

// The image-upload types whose settings live in a dialog.
bool uploadHasEditDialog(quint64 type)
{
    // 206 falls between the two ranges, and 200 and 201 below them, so those rows get a disabled
    // edit button and editInstalledImagesUploadServiceAction() returns early for them.
    return (type >= 202 && type <= 205) || (type >= 207 && type <= 210);
}

// Whether the add control of the type signs in (Yuque's token control opens a dialog; its
// sign-in has a control of its own).
bool addsBySignIn(quint64 type)
{
    // Yuque has to be excluded by hand because it is the one type with two add buttons: this one
    // leads to openDialog(), while addYuqueOAuthServicesAction() starts its sign-in directly.
    return type != Item::Yuque && PublishSignIns::isSignInType(type);
}

// The publishing list: its rows are dragged with the private type and dropped above a row.
class ServicesListView : public QListView
{
public:
    // The pane is kept as a plain pointer and is not owned. buildView() passes the pane as the
    // parent as well, so the view does not outlive it.
    ServicesListView(QMRPublishPreferencesViewController *pane, QWidget *parent) : QListView(parent), m_pane(pane) {}

protected:
    // Replaces the base drag completely: the data comes from the pane instead of the model, and no
    // rows are removed from the model after a move. The result of exec() can be ignored because
    // acceptDrop() has already reordered the store and refilled the list by then.
    void startDrag(Qt::DropActions) override
    {
        QList<int> rows;
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.append(index.row());
        if (rows.isEmpty())
            return;
        // Null means the pane refused the source or the rows, and no drag begins. Otherwise the
        // QDrag takes ownership of the data in setMimeData().
        QMimeData *data = m_pane->mimeDataForRows(this, rows);
        if (!data)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        // The picture under the pointer is a grab of the first dragged row's widget. The row
        // content lives in index widgets, so the model has nothing to draw it from.
        if (QWidget *row = indexWidget(model()->index(rows.first(), 0)))
            drag->setPixmap(row->grab());
        drag->exec(Qt::MoveAction);
    }
    // The enter event has to be accepted for Qt to go on sending move events to this view, so the
    // same check as for the drop is made already here.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (m_pane->validateDrop(event->source(), event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (!m_pane->validateDrop(event->source(), event->mimeData())) {
            event->ignore();
            return;
        }
        // The action is forced to a move, whatever the drag source proposed. That is why accept()
        // is used here and not acceptProposedAction(), which would bring the proposed action back.
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // Remembered only for the line drawn in paintEvent(); dropEvent() works out the row again
        // from its own position.
        m_dropRow = dropRowAt(event->position().toPoint());
        viewport()->update();
    }
    void dragLeaveEvent(QDragLeaveEvent *event) override
    {
        m_dropRow = -1;
        viewport()->update();
        QListView::dragLeaveEvent(event);
    }
    void dropEvent(QDropEvent *event) override
    {
        // The row is computed before acceptDrop(), which refills the list and so replaces the rows
        // the position refers to. The indicator is cleared first too, so it cannot linger over the
        // new rows or behind an error alert.
        const int row = dropRowAt(event->position().toPoint());
        m_dropRow = -1;
        viewport()->update();
        if (m_pane->acceptDrop(event->mimeData(), event->source(), row)) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    // Draws the normal list first and then the indicator. With three rows, a drop row of 1 puts
    // the line at the top of row 1, and a drop row of 3 puts it at the bottom of row 2, since
    // there is no row 3 to measure. In an empty list it stays at the top edge.
    void paintEvent(QPaintEvent *event) override
    {
        QListView::paintEvent(event);
        if (m_dropRow < 0)
            return;
        // The drop indicator: a line above the row the rows will be put before.
        const int count = model()->rowCount();
        int y = 0;
        if (m_dropRow < count)
            y = visualRect(model()->index(m_dropRow, 0)).top();
        else if (count > 0)
            y = visualRect(model()->index(count - 1, 0)).bottom();
        QPainter painter(viewport());
        painter.setPen(QPen(palette().highlight().color(), 2));
        painter.drawLine(0, y, viewport()->width(), y);
    }

private:
    // The row the drop goes above: the row under the point, or the end below the last row.
    int dropRowAt(const QPoint &point) const
    {
        // The result lies between 0 and rowCount(). The lower half of a row counts as the place
        // after it: if row 2 covered y 80 to 119, its centre would be 99, so y 95 gives 2 and y
        // 110 gives 3.
        const QModelIndex index = indexAt(point);
        if (!index.isValid())
            return model()->rowCount();
        const QRect rect = visualRect(index);
        return point.y() > rect.center().y() ? index.row() + 1 : index.row();
    }

    QMRPublishPreferencesViewController *m_pane;
    // -1 while no drag hovers over the list, which makes paintEvent() skip the line.
    int m_dropRow = -1;
};

} // namespace

// Creates no widgets; these wait for loadViewIfNeeded(). Of the environment only the service
// manager is required, as it is dereferenced without a check throughout. The upload store,
// notification center, sign-in factory and Evernote sessions have fallbacks when left unset.
QMRPublishPreferencesViewController::QMRPublishPreferencesViewController(Environment environment, QWidget *parent)
    : QMRBasePreferencesViewController(parent), m_env(std::move(environment))
{
    Q_ASSERT(m_env.services);
    setObjectName(QStringLiteral("PublishingPreferences"));
}

QMRPublishPreferencesViewController::~QMRPublishPreferencesViewController()
{
    // The observers call back into this object, so they go first; no notification can then reach a
    // pane whose dialogs are already being destroyed.
    m_observers.clear();
    m_dialogs.clear();
}

QString QMRPublishPreferencesViewController::viewIdentifier() const
{
    return QStringLiteral("PublishingPreferences");
}

QString QMRPublishPreferencesViewController::toolbarItemLabel() const
{
    return localizedString("Publishing");
}

QIcon QMRPublishPreferencesViewController::toolbarItemImage() const
{
    // The second icon is the fallback for themes that lack the first.
    return QIcon::fromTheme(QStringLiteral("preferences-system-network"), QIcon::fromTheme(QStringLiteral("network-workgroup")));
}

// May be called each time the pane is shown; loadViewIfNeeded() does its work on the first call
// only.
void QMRPublishPreferencesViewController::viewWillAppear()
{
    loadViewIfNeeded();
}

QString QMRPublishPreferencesViewController::paneText(const QString &key)
{
    // A result equal to the key is taken to mean that there is no translation. The built-in
    // English text is tried next and the key itself comes last, so an untranslated
    // "Preferences/Publishing/tranQiniuCOMButton" reads "Qiniu".
    const QString translated = localizedString(key);
    if (translated != key)
        return translated;
    return englishTexts().value(key, key);
}

// An injected store wins over the shared one. The caller does not own the result and has to allow
// for null, which updateImagesUploadServicesListUI() treats as an empty list.
ImageUploadServices *QMRPublishPreferencesViewController::uploads() const
{
    if (m_env.uploadServices)
        return m_env.uploadServices.get();
    return ImageUploadServices::shared().get();
}

// Observers are registered on whichever center this returns, so senders have to post to the same
// one to be heard by the pane.
velto::platform::NotificationCenter &QMRPublishPreferencesViewController::center() const
{
    return m_env.center ? *m_env.center : velto::platform::NotificationCenter::defaultCenter();
}

// Built on first use and then kept, so a browser call-back reaches the same object that started
// the sign-in. The pane passes itself as the host, through which the flows get at its window,
// alerts and list scrolling.
PublishSignIns &QMRPublishPreferencesViewController::signIns()
{
    if (!m_signIns)
        m_signIns = m_env.signIns ? m_env.signIns(*this) : makeServiceSignInFlows(*this, *m_env.services);
    return *m_signIns;
}

// MARK: - View

void QMRPublishPreferencesViewController::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    // Set before the rest because the two list updates below fill their lists only when this flag
    // is true. It also makes a nested call return at once instead of building the widgets twice.
    m_viewLoaded = true;
    // Has to come before translateUI(), which dereferences the labels and buttons created here,
    // and before the updates, which fill the models.
    buildView();
    translateUI();
    updateServicesListUI();
    updateImagesUploadServicesListUI();
    tableView->setDragEnabled(true);
    tableView->setAcceptDrops(true);
    // In a scroll area the drag events arrive at the viewport, so it has to accept drops as well
    // as the view.
    tableView->viewport()->setAcceptDrops(true);
    tableView->setDropIndicatorShown(true);

    using velto::platform::Notification;
    using velto::platform::ScopedObserver;
    // Registered last, so a notification finds the lists ready to refill. Each observer is held by
    // a scoped object in m_observers, and clearing that container in the destructor ends them.
    velto::platform::NotificationCenter &notifications = center();
    m_observers.emplace_back(notifications,
                             notifications.addObserver(kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr,
                                                       [this](const Notification &) { needUpdatePublishServicesNotification(); }));
    m_observers.emplace_back(notifications,
                             notifications.addObserver(kQMROpenURLBrowerDidCallBackNotification, nullptr,
                                                       [this](const Notification &notification) {
                                                           // The address may be posted as a QUrl or as a
                                                           // string. A QUrl is turned into its fully encoded
                                                           // form so that escaped characters in the query stay
                                                           // escaped for the sign-in flow that parses it.
                                                           const QVariant url = notification.userInfo.value(QStringLiteral("url"));
                                                           openURLBrowerDidCallbackNotification(
                                                               url.metaType() == QMetaType::fromType<QUrl>()
                                                                   ? url.toUrl().toString(QUrl::FullyEncoded)
                                                                   : url.toString());
                                                       }));
}

// The signIn flag marks the second Yuque button. It is kept in its own member because m_addButtons
// is keyed by type, where it would replace the token button. The object names differ in the same
// way: type 201 gives "add201", and the sign-in button has "SignIn" at the end.
QPushButton *QMRPublishPreferencesViewController::makeAddButton(QWidget *parent, quint64 type, const QString &title,
                                                                bool signIn)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QStringLiteral("add%1%2").arg(type).arg(signIn ? QStringLiteral("SignIn") : QString()));
    if (signIn) {
        m_yuqueSignInButton = button;
        connect(button, &QPushButton::clicked, this, [this, button] { addYuqueOAuthServicesAction(button); });
    } else {
        m_addButtons.insert(type, button);
        connect(button, &QPushButton::clicked, this, [this, type, button] { addServiceOfType(type, button); });
    }
    // A type that needs a dialog nobody registered cannot be added in this build.
    if (!signIn && !addsBySignIn(type) && !PublishingServiceDialogs::hasDialog(type)) {
        button->setEnabled(false);
        button->setToolTip(localizedString("This service cannot be added in this version."));
    }
    return button;
}

// Creates the widgets once and leaves the translated ones without text until translateUI() runs.
// The lists also stay empty here; they are filled by the update methods.
void QMRPublishPreferencesViewController::buildView()
{
    auto *layout = new QVBoxLayout(this);

    // Only the publishing list gets the view with drag and drop, so the upload list cannot be
    // reordered. Both take a single selection, which means a drag started by the user carries one
    // row, although the drop code handles several.
    auto makeList = [this](bool publishing) {
        QListView *list = publishing ? new ServicesListView(this, this) : new QListView(this);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Lets the view measure one entry and use its size for the rest. This holds because
        // fillList() gives each entry the same size hint; rows of differing heights would need it
        // switched off.
        list->setUniformItemSizes(true);
        list->setMinimumHeight(3 * kRowHeight);
        list->setMinimumWidth(kRowWidth + 4);
        return list;
    };

    // Publishing services.
    tranInstalledServices = new QLabel(this);
    layout->addWidget(tranInstalledServices);
    tableView = makeList(true);
    tableView->setObjectName(QStringLiteral("tableView"));
    m_servicesModel = new QStandardItemModel(this);
    tableView->setModel(m_servicesModel);
    layout->addWidget(tableView, 1);

    tranClickedToAdd = new QLabel(this);
    layout->addWidget(tranClickedToAdd);
    auto *publishingAdds = new QWidget(this);
    auto *publishingGrid = new QGridLayout(publishingAdds);
    publishingGrid->setContentsMargins(0, 0, 0, 0);
    // The buttons with a translated title are stored in members while this list is built, so
    // translateUI() can reach them later. The order here is the order on screen.
    const QList<QPushButton *> publishingButtons{
        makeAddButton(publishingAdds, Item::WordPress, QStringLiteral("WordPress")),
        makeAddButton(publishingAdds, Item::WordPressCom, QStringLiteral("WordPress.com")),
        makeAddButton(publishingAdds, Item::MetaWeblog, QStringLiteral("MetaWeblog API")),
        makeAddButton(publishingAdds, Item::Evernote, QStringLiteral("Evernote")),
        makeAddButton(publishingAdds, Item::Yinxiang, localizedString("Yinxiang")),
        makeAddButton(publishingAdds, Item::Blogger, QStringLiteral("Blogger")),
        makeAddButton(publishingAdds, Item::Medium, QStringLiteral("Medium")),
        tranWizNoteButton = makeAddButton(publishingAdds, Item::WizNote, QString()),
        makeAddButton(publishingAdds, Item::Tumblr, QStringLiteral("Tumblr")),
        tranSSPAIMatrix = makeAddButton(publishingAdds, Item::SSPAI, QString()),
        tranPandocScripts = makeAddButton(publishingAdds, Item::RunScript, QString()),
        tranYuque = makeAddButton(publishingAdds, Item::Yuque, QString()),
        makeAddButton(publishingAdds, Item::Yuque, localizedString("Yuque (Sign In)"), true),
        makeAddButton(publishingAdds, Item::Ghost, QStringLiteral("Ghost")),
    };
    // Fills the grid five to a row: index 7, the WizNote button, lands in row 1, column 2.
    for (int i = 0; i < publishingButtons.size(); ++i)
        publishingGrid->addWidget(publishingButtons[i], i / 5, i % 5);
    layout->addWidget(publishingAdds);

    // Image-upload services.
    tranLocalImgUploadServices = new QLabel(this);
    layout->addWidget(tranLocalImgUploadServices);
    tableViewImageUploads = makeList(false);
    tableViewImageUploads->setObjectName(QStringLiteral("tableViewImageUploads"));
    m_uploadsModel = new QStandardItemModel(this);
    tableViewImageUploads->setModel(m_uploadsModel);
    layout->addWidget(tableViewImageUploads, 1);
    auto *uploadAdds = new QWidget(this);
    auto *uploadGrid = new QGridLayout(uploadAdds);
    uploadGrid->setContentsMargins(0, 0, 0, 0);
    const QList<QPushButton *> uploadButtons{
        makeAddButton(uploadAdds, 200, QStringLiteral("Google Photos")),
        makeAddButton(uploadAdds, 201, QStringLiteral("Imgur")),
        tranCustomButton = makeAddButton(uploadAdds, 202, QString()),
        tranQiniuCOMButton = makeAddButton(uploadAdds, 203, QString()),
        tranUpyunCOMButton = makeAddButton(uploadAdds, 204, QString()),
        tranTencenCOS = makeAddButton(uploadAdds, 205, QString()),
        makeAddButton(uploadAdds, 206, QStringLiteral("S.EE")),
        tranAliyuCOS = makeAddButton(uploadAdds, 207, QString()),
        makeAddButton(uploadAdds, 208, QStringLiteral("Amazon S3")),
        makeAddButton(uploadAdds, 209, QStringLiteral("Cloudflare R2")),
        makeAddButton(uploadAdds, 210, QStringLiteral("Azure Blob")),
    };
    // Six to a row here, so index 6, the S.EE button, begins the second row.
    for (int i = 0; i < uploadButtons.size(); ++i)
        uploadGrid->addWidget(uploadButtons[i], i / 6, i % 6);
    layout->addWidget(uploadAdds);

    // Export and import.
    auto *transfer = new QHBoxLayout;
    transfer->addStretch(1);
    tranBtnImport1 = new QPushButton(this);
    tranBtnImport1->setObjectName(QStringLiteral("importServices"));
    tranBtnExport1 = new QPushButton(this);
    tranBtnExport1->setObjectName(QStringLiteral("exportServices"));
    connect(tranBtnImport1, &QPushButton::clicked, this, &QMRPublishPreferencesViewController::importServicesAction);
    connect(tranBtnExport1, &QPushButton::clicked, this, &QMRPublishPreferencesViewController::exportServicesAction);
    transfer->addWidget(tranBtnImport1);
    transfer->addWidget(tranBtnExport1);
    layout->addLayout(transfer);
}

// Needs buildView() to have run, as none of the pointers is checked. Buttons that got a fixed or
// localized title in makeAddButton() are not touched here. Each new key also needs an entry in
// englishTexts().
void QMRPublishPreferencesViewController::translateUI()
{
    tranInstalledServices->setText(paneText(QStringLiteral("Preferences/Publishing/tranInstalledServices")));
    tranClickedToAdd->setText(paneText(QStringLiteral("Preferences/Publishing/tranClickedToAdd")));
    tranLocalImgUploadServices->setText(paneText(QStringLiteral("Preferences/Publishing/tranLocalImgUploadServices")));
    tranWizNoteButton->setText(paneText(QStringLiteral("Preferences/Publishing/tranWizNoteButton")));
    tranQiniuCOMButton->setText(paneText(QStringLiteral("Preferences/Publishing/tranQiniuCOMButton")));
    tranUpyunCOMButton->setText(paneText(QStringLiteral("Preferences/Publishing/tranUpyunCOMButton")));
    tranCustomButton->setText(paneText(QStringLiteral("Preferences/Publishing/tranCustomButton")));
    tranBtnImport1->setText(paneText(QStringLiteral("Preferences/Extension/tranBtnImport1")));
    tranBtnExport1->setText(paneText(QStringLiteral("Preferences/Extension/tranBtnExport1")));
    tranSSPAIMatrix->setText(paneText(QStringLiteral("Preferences/Publish/tranSSPAIMatrix")));
    tranTencenCOS->setText(paneText(QStringLiteral("Preferences/Publishing/tranTencenCOSButton")));
    tranYuque->setText(paneText(QStringLiteral("Preferences/Publishing/tranYuque")));
    tranPandocScripts->setText(paneText(QStringLiteral("Preferences/Publishing/tranPandocScripts")));
    tranAliyuCOS->setText(paneText(QStringLiteral("Preferences/Publishing/tranAliyunCOS")));
}

// MARK: - Lists

void QMRPublishPreferencesViewController::fillList(QListView *list, QStandardItemModel *model, int count, bool isUploads)
{
    // Emptying the model also makes the view drop its old row widgets, so pointers to buttons of
    // earlier rows must not be kept across a refill.
    model->clear();
    for (int row = 0; row < count; ++row) {
        auto *entry = new QStandardItem;
        entry->setSizeHint(QSize(kRowWidth, kRowHeight));
        // Drops go between rows and not onto one, so an entry is no drop target itself.
        entry->setDropEnabled(false);
        model->appendRow(entry);
    }
    // A row widget can only be set on a valid index, so the entries are appended before this loop
    // begins.
    for (int row = 0; row < count; ++row) {
        auto *rowView = new QMRPublishingServiceItemRowView;
        rowView->setObjectName(QStringLiteral("cell_identifier"));
        rowView->setFixedHeight(kRowHeight);
        auto *cell = new QMRPublishingServiceItemView(rowView);
        auto *remove = new QPushButton(localizedString("Remove"), rowView);
        // removeButtonOfRow() finds the button by this object name, so the two strings have to
        // stay the same.
        remove->setObjectName(QStringLiteral("removeServiceButton"));
        auto *rowLayout = new QHBoxLayout(rowView);
        rowLayout->setContentsMargins(0, 0, 4, 0);
        rowLayout->addWidget(cell, 1);
        rowLayout->addWidget(remove);
        if (isUploads) {
            const ArchivableRecordPtr &record = m_imagesUploadServicesData.at(row);
            const QVariantMap fields = record->archiveFields();
            if (ImageUploadServices *services = uploads())
                cell->imageView()->setPixmap(QPixmap::fromImage(services->displayImageOfServiceItem(record)));
            cell->lbServiceName->setText(fields.value(QStringLiteral("name")).toString());
            cell->lbServiceURL->setText(fields.value(QStringLiteral("apiURL")).toString());
            // Upload rows get their edit state from the type here, while for publishing rows the
            // cell view fills itself from the item.
            cell->editServiceButton->setEnabled(
                uploadHasEditDialog(fields.value(QStringLiteral("serviceType")).toULongLong()));
            // The handler gets the button and not the row number; rowOfSender() then looks up the
            // row at the time of the click.
            connect(cell->editServiceButton, &QPushButton::clicked, this,
                    [this, button = cell->editServiceButton.data()] { editInstalledImagesUploadServiceAction(button); });
            connect(remove, &QPushButton::clicked, this,
                    [this, remove] { removeInstalledImagesUploadServiceAction(remove); });
        } else {
            cell->fillWithServiceItem(*m_servicesData.at(row));
            connect(cell->editServiceButton, &QPushButton::clicked, this,
                    [this, button = cell->editServiceButton.data()] { editInstalledServiceAction(button); });
            connect(remove, &QPushButton::clicked, this, [this, remove] { removeInstalledServiceAction(remove); });
        }
        // The list takes ownership of the row widget here, which is why it was created without a
        // parent.
        list->setIndexWidget(model->index(row, 0), rowView);
    }
}

// Takes a new snapshot from the manager and refills the list from it, so the two stay in step.
// Before the view is loaded only the snapshot is updated, and loadViewIfNeeded() does the filling
// later.
void QMRPublishPreferencesViewController::updateServicesListUI()
{
    m_servicesData = m_env.services->services();
    if (m_viewLoaded)
        fillList(tableView, m_servicesModel, int(m_servicesData.size()), false);
}

void QMRPublishPreferencesViewController::updateImagesUploadServicesListUI()
{
    ImageUploadServices *services = uploads();
    // Without an upload store the snapshot becomes empty, and the list is cleared instead of
    // keeping old rows.
    m_imagesUploadServicesData = services ? services->services() : QList<ArchivableRecordPtr>();
    if (m_viewLoaded)
        fillList(tableViewImageUploads, m_uploadsModel, int(m_imagesUploadServicesData.size()), true);
}

int QMRPublishPreferencesViewController::rowOfSender(QListView *list, QAbstractButton *sender) const
{
    // A sender outside this list gives -1. The check also guards the mapping below, since mapTo()
    // requires the target to be an ancestor of the widget.
    if (!list || !sender || !list->viewport()->isAncestorOf(sender))
        return -1;
    // The row under the control's centre (also for a row scrolled out of sight).
    return list->indexAt(sender->mapTo(list->viewport(), sender->rect().center())).row();
}

namespace {

QPushButton *buttonOfRow(QListView *list, int row, const QString &name)
{
    // The model gives an invalid index for a row out of range, and the view then has no widget for
    // it, so the result is null and not a wrong button.
    QWidget *rowView = list ? list->indexWidget(list->model()->index(row, 0)) : nullptr;
    return rowView ? rowView->findChild<QPushButton *>(name) : nullptr;
}

} // namespace

QPushButton *QMRPublishPreferencesViewController::editButtonOfRow(QListView *list, int row) const
{
    return buttonOfRow(list, row, QStringLiteral("editServiceButton"));
}

QPushButton *QMRPublishPreferencesViewController::removeButtonOfRow(QListView *list, int row) const
{
    return buttonOfRow(list, row, QStringLiteral("removeServiceButton"));
}

// MARK: - Add

QPushButton *QMRPublishPreferencesViewController::addButtonOfType(quint64 type, bool signIn) const
{
    // Null for a type without an add button, or before the view has been built.
    return signIn ? m_yuqueSignInButton.data() : m_addButtons.value(type).data();
}

void QMRPublishPreferencesViewController::addServiceOfType(quint64 type, QAbstractButton *sender)
{
    // The blog dialogs and WizNote leave the remembered type as it was.
    if (type != Item::WordPress && type != Item::MetaWeblog && type != Item::WizNote && type != Item::Evernote
        && type != Item::Yinxiang) {
        // Types from 200 up are image-upload services and the lower ones publishing services; the
        // two kinds are remembered separately. The same limit decides DialogEntry::uploads in
        // dialogOfType().
        if (type >= 200)
            nowClickImageUploadServiceType = type;
        else
            nowClickServiceType = type;
    }
    if (addsBySignIn(type)) {
        signIns().startSignIn(type, sender);
        return;
    }
    // WordPress passes 1 and MetaWeblog 2, telling the dialog which blog type it is opened for.
    // For other types 0 makes openDialog() leave setBlogType() out. The null item asks for an
    // empty form.
    const quint64 blogType = type == Item::WordPress ? 1 : type == Item::MetaWeblog ? 2 : 0;
    openDialog(type, nullptr, blogType);
}

void QMRPublishPreferencesViewController::addYuqueOAuthServicesAction(QAbstractButton *sender)
{
    // Sets the remembered type itself because it bypasses addServiceOfType(), which would open the
    // token dialog for Yuque.
    nowClickServiceType = Item::Yuque;
    signIns().startSignIn(Item::Yuque, sender);
}

// MARK: - Dialogs

PublishingServiceDialog *QMRPublishPreferencesViewController::existingDialogOfType(quint64 type) const
{
    const auto found = m_dialogs.find(PublishingServiceDialogs::kindOfType(type));
    return found == m_dialogs.end() ? nullptr : found->second.dialog.get();
}

// Returns the cached dialog for the kind of this type, creating it on first use. Types that share
// a kind share one dialog, so whatever belongs to a single opening has to be set in openDialog().
// Null means the type has no kind or the factory made nothing.
PublishingServiceDialog *QMRPublishPreferencesViewController::dialogOfType(quint64 type)
{
    const QString kind = PublishingServiceDialogs::kindOfType(type);
    if (kind.isEmpty())
        return nullptr;
    if (auto found = m_dialogs.find(kind); found != m_dialogs.end())
        return found->second.dialog.get();
    const PublishingServiceDialogs::Factory factory = PublishingServiceDialogs::factoryOfType(type);
    std::unique_ptr<PublishingServiceDialog> dialog = factory({this, m_env.services});
    if (!dialog)
        return nullptr;
    // The entry is made only after the factory has succeeded, so a failed attempt leaves no empty
    // entry behind and a later call can try again.
    DialogEntry &entry = m_dialogs[kind];
    entry.dialog = std::move(dialog);
    entry.uploads = type >= 200;
    const QString notification = entry.dialog->resultNotification();
    if (!notification.isEmpty()) {
        // The observer keeps the address of the entry, so the container must not move its entries
        // when another kind is added, and an entry has to live as long as its observer. Giving the
        // dialog window as the sender limits the call to reports from this one dialog.
        DialogEntry *kept = &entry;
        entry.result = velto::platform::ScopedObserver(
            center(), center().addObserver(notification, entry.dialog->dialog(),
                                           [this, kept](const velto::platform::Notification &posted) {
                                               dialogDidReport(kept, posted.userInfo);
                                           }));
    }
    return entry.dialog.get();
}

// Shows the dialog filled with an item for editing, or cleared when item is null. It returns while
// the dialog is still open; the outcome arrives later in dialogDidReport().
void QMRPublishPreferencesViewController::openDialog(quint64 type, const ArchivableRecordPtr &item, quint64 blogType)
{
    PublishingServiceDialog *dialog = dialogOfType(type);
    if (!dialog)
        return;
    if (blogType)
        dialog->setBlogType(blogType);
    if (item)
        dialog->setServiceItem(item);
    else
        dialog->clearServiceData();
    QDialog *window = dialog->dialog();
    window->setWindowModality(Qt::WindowModal);
    window->open();
}

// Handles the end of a dialog: it stores the secret, then the service, then refreshes the list
// concerned and closes the window. The secret and the record come from the notification, and the
// record is turned into a service by the dialog itself.
void QMRPublishPreferencesViewController::dialogDidReport(DialogEntry *entry, const QVariantMap &userInfo)
{
    QDialog *window = entry->dialog->dialog();
    // Any tag but 12, or none at all, closes the dialog with the rejected result and stores
    // nothing.
    if (userInfo.value(QStringLiteral("tag")).toInt() != 12) {
        window->done(0);
        return;
    }
    // Starts from the kind of dialog, for a report without a record. When there is a record its
    // real class decides: one that is not a publishing item belongs to the upload store.
    bool uploadList = entry->uploads;
    const ArchivableRecordPtr record = entry->dialog->resultRecord(userInfo.value(QStringLiteral("serviceItem")));
    if (record) {
        const auto publishing = std::dynamic_pointer_cast<Item>(record);
        uploadList = !publishing;
        const QVariant password = userInfo.value(QStringLiteral("password"));
        // The secret goes first: a service whose secret the keychain refused is not added, so the
        // list never shows a service that cannot sign in.
        if (password.isValid()) {
            QString error;
            bool stored = false;
            if (publishing) {
                // The service value names the keychain account, so with none there is nowhere to
                // put the secret, and the error says so instead of trying the keychain.
                if (publishing->serviceValue().isEmpty()) {
                    error = localizedString("The service has no keychain account.");
                } else {
                    const auto written = publishing->setSecret(password.toString());
                    stored = written.ok();
                    error = written.message;
                }
            } else if (ImageUploadServices *services = uploads()) {
                stored = services->setSecretOfServiceItem(record, password.toString(), &error);
            }
            if (!stored) {
                window->done(0);
                errorAlert(error.isEmpty() ? localizedString("The keychain refused the password.") : error);
                return;
            }
        }
        velto::platform::Outcome added = velto::platform::Outcome::success();
        if (publishing)
            added = m_env.services->addServiceItem(publishing);
        else if (ImageUploadServices *services = uploads())
            added = services->addServiceItem(record);
        if (!added)
            errorAlert(added.error());
    }
    // Refreshed after a refused add as well, so the list shows what the store really holds.
    if (uploadList)
        updateImagesUploadServicesListUI();
    else
        updateServicesListUI();
    window->done(1);
}

// MARK: - Edit and remove

void QMRPublishPreferencesViewController::editInstalledServiceAction(QAbstractButton *sender)
{
    const int row = rowOfSender(tableView, sender);
    if (row < 0 || row >= m_servicesData.size())
        return;
    const QMRPublishingServiceItemPtr item = m_servicesData.at(row);
    if (!QMRPublishingServiceItemView::hasEditDialog(item->serviceType()))
        return;
    openDialog(item->serviceType(), item);
}

void QMRPublishPreferencesViewController::editInstalledImagesUploadServiceAction(QAbstractButton *sender)
{
    const int row = rowOfSender(tableViewImageUploads, sender);
    if (row < 0 || row >= m_imagesUploadServicesData.size())
        return;
    const ArchivableRecordPtr item = m_imagesUploadServicesData.at(row);
    const quint64 type = item->archiveFields().value(QStringLiteral("serviceType")).toULongLong();
    if (!uploadHasEditDialog(type))
        return;
    openDialog(type, item);
}

// Runs the given action only if the user confirms. The answer comes through a call-back, so code
// placed after a call to this must not assume that the service is gone.
void QMRPublishPreferencesViewController::askRemove(std::function<void()> remove)
{
    QMRCommon::showAlertWithTitle(localizedString("Delete the service?"),
                                  localizedString("Deleted service cannot be restored."), nullptr, true,
                                  [remove = std::move(remove)](bool okChosen) {
                                      if (okChosen)
                                          remove();
                                  });
}

void QMRPublishPreferencesViewController::removeInstalledServiceAction(QAbstractButton *sender)
{
    const int row = rowOfSender(tableView, sender);
    if (row < 0 || row >= m_servicesData.size())
        return;
    const QMRPublishingServiceItemPtr item = m_servicesData.at(row);
    // Captures the item and not its row: a refresh while the question is open may change the
    // order, and the row could then mean another service.
    askRemove([this, item] {
        // The two Evernote types also hold a login session, each its own, which is ended along
        // with the service. Sessions given in the environment are preferred to the shared ones.
        if (item->serviceType() == Item::Evernote) {
            if (EvernoteSession *session = m_env.evernoteUSSession ? m_env.evernoteUSSession : EvernoteSession::evernoteUSSession())
                session->logout();
        } else if (item->serviceType() == Item::Yinxiang) {
            if (EvernoteSession *session =
                    m_env.evernoteChinaSession ? m_env.evernoteChinaSession : EvernoteSession::evernoteChinaSession())
                session->logout();
        }
        // An import can list two services with one keychain account; the other keeps its secret.
        const QList<QMRPublishingServiceItemPtr> listed = m_env.services->services();
        // Checked before the removal, with the item itself left out by comparing pointers. If two
        // listed services both have the account "blog1", removing the first keeps the secret and
        // removing the second deletes it.
        const bool shared = std::any_of(listed.cbegin(), listed.cend(), [&](const QMRPublishingServiceItemPtr &other) {
            return other != item && other->serviceValue() == item->serviceValue();
        });
        if (!item->serviceValue().isEmpty() && !shared)
            item->deleteSecret();
        const velto::platform::Outcome removed = m_env.services->removeServiceItem(item);
        // The list is refreshed before a failure is reported, so it already matches the manager
        // when the alert appears.
        updateServicesListUI();
        if (!removed)
            errorAlert(removed.error());
    });
}

void QMRPublishPreferencesViewController::removeInstalledImagesUploadServiceAction(QAbstractButton *sender)
{
    const int row = rowOfSender(tableViewImageUploads, sender);
    if (row < 0 || row >= m_imagesUploadServicesData.size())
        return;
    const ArchivableRecordPtr item = m_imagesUploadServicesData.at(row);
    askRemove([this, item] {
        // Asked for again when the user has answered, instead of keeping a pointer from the time
        // of the click.
        ImageUploadServices *services = uploads();
        if (!services)
            return;
        const velto::platform::Outcome removed = services->removeServiceItem(item);
        updateImagesUploadServicesListUI();
        if (!removed)
            errorAlert(removed.error());
    });
}

// MARK: - Reorder

QMimeData *QMRPublishPreferencesViewController::mimeDataForRows(QObject *source, const QList<int> &rows) const
{
    if (!source || source != tableView.data() || rows.isEmpty())
        return nullptr;
    QStringList numbers;
    for (int row : rows)
        numbers << QString::number(row);
    auto *data = new QMimeData;
    data->setData(kPrivateRowsType, numbers.join(QLatin1Char(',')).toLatin1());
    return data;
}

bool QMRPublishPreferencesViewController::validateDrop(QObject *source, const QMimeData *data) const
{
    // The source is null for drags from another program, and the private format alone is not
    // enough: the drag has to come from this very list, since the numbers mean rows of
    // m_servicesData.
    return source && source == tableView.data() && data && data->hasFormat(kPrivateRowsType);
}

// Moves the dragged rows so that they stand together, in their old order, before dropRow, then
// saves the new order. dropRow counts positions in the list as it was before the move. False means
// nothing was changed.
bool QMRPublishPreferencesViewController::acceptDrop(const QMimeData *data, QObject *source, int dropRow)
{
    if (!validateDrop(source, data))
        return false;
    // The dragged rows, each once, in index order; anything that is not a row of the list refuses
    // the drop.
    QList<int> rows;
    for (const QByteArray &number : data->data(kPrivateRowsType).split(',')) {
        bool ok = false;
        const int row = number.toInt(&ok);
        if (!ok || row < 0 || row >= m_servicesData.size())
            return false;
        if (!rows.contains(row))
            rows.append(row);
    }
    if (rows.isEmpty())
        return false;
    std::sort(rows.begin(), rows.end());
    dropRow = std::clamp(dropRow, 0, int(m_servicesData.size()));
    // Removing rows above the drop place shifts it up by as many. With A B C D E, rows 1 and 3 and
    // dropRow 4, both lie above, so the target is 4 - 2 = 2; A C E is left and the result is A C B
    // D E.
    const int before = int(std::count_if(rows.cbegin(), rows.cend(), [dropRow](int row) { return row < dropRow; }));
    QList<QMRPublishingServiceItemPtr> reordered = m_servicesData;
    QList<QMRPublishingServiceItemPtr> moved;
    // Taken from the highest row down, so that each removal leaves the lower indexes valid.
    // Prepending turns the reversed order back into list order.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        moved.prepend(reordered.takeAt(*it));
    const int target = std::clamp(dropRow - before, 0, int(reordered.size()));
    for (int i = 0; i < moved.size(); ++i)
        reordered.insert(target + i, moved.at(i));
    // Works on a copy until here, then hands the whole order to the manager and saves it. If
    // saving fails an alert tells the user, but the drop still counts as accepted because the
    // manager already has the new order.
    m_env.services->setServices(reordered);
    const velto::platform::Outcome saved = m_env.services->saveServices();
    updateServicesListUI();
    if (!saved)
        errorAlert(saved.error());
    return true;
}

// MARK: - Export and import

QFileDialog *QMRPublishPreferencesViewController::servicesFilePanel(const QString &title, int acceptMode)
{
    auto *panel = new QFileDialog(window(), title);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptMode(acceptMode));
    panel->setNameFilter(
        QStringLiteral("%1 (*.%2)").arg(localizedString("Velto Publish Data"), QMRVLSharedHelper::kFileExtension));
    panel->setWindowModality(Qt::WindowModal);
    return panel;
}

void QMRPublishPreferencesViewController::exportServicesAction()
{
    QFileDialog *panel = servicesFilePanel(localizedString("Export Services"), QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setDefaultSuffix(QMRVLSharedHelper::kFileExtension);
    // Choosing a file only leads on to the passphrase question; nothing is written until that is
    // accepted.
    connect(panel, &QFileDialog::fileSelected, this, &QMRPublishPreferencesViewController::exportToFile);
    panel->open();
}

// Asks for a passphrase, then writes the publishing and upload services to the file. The
// passphrase is read from the dialog inside its accepted handler, and cancelling ends the export
// without a message.
void QMRPublishPreferencesViewController::exportToFile(const QString &path)
{
    auto *ask = new ServicesPassphraseDialog(ServicesPassphraseDialog::Mode::Export, window());
    connect(ask, &QDialog::accepted, this, [this, ask, path] {
        const ServiceTransferResult result = QMRVLSharedHelper::shared().exportServicesWithSaveURL(
            QUrl::fromLocalFile(path), *m_env.services, uploads(), ask->passphrase());
        if (!result.ok())
            errorAlert(result.error);
        else
            infoAlert(localizedString("Exported %1 services.").arg(result.exported));
    });
    ask->open();
}

void QMRPublishPreferencesViewController::importServicesAction()
{
    QFileDialog *panel = servicesFilePanel(localizedString("Import Services"), QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, localizedString("Import"));
    connect(panel, &QFileDialog::fileSelected, this, &QMRPublishPreferencesViewController::importFromFile);
    panel->open();
}

void QMRPublishPreferencesViewController::importFromFile(const QString &path)
{
    auto *ask = new ServicesPassphraseDialog(ServicesPassphraseDialog::Mode::Import, window());
    connect(ask, &QDialog::accepted, this, [this, ask, path] {
        const ServiceTransferResult result = QMRVLSharedHelper::shared().importServicesWithURL(
            QUrl::fromLocalFile(path), *m_env.services, uploads(), ask->passphrase(),
            [this](const QMRPublishingServiceItem &service) { return confirmRunScript(service); });
        // Both lists are refreshed before the result is looked at, so they show the state of the
        // stores even when the import ended in an error.
        updateServicesListUI();
        updateImagesUploadServicesListUI();
        if (!result.ok()) {
            errorAlert(result.error);
            return;
        }
        // The number added is always reported, the other lines only when they have something to
        // say: 2 added and 1 present gives "Added: 2" and "Already present: 1".
        QStringList lines;
        lines << localizedString("Added: %1").arg(result.added);
        if (result.present)
            lines << localizedString("Already present: %1").arg(result.present);
        if (result.invalid)
            lines << localizedString("Not acceptable: %1").arg(result.invalid);
        if (!result.refused.isEmpty())
            lines << localizedString("Not added (run script): %1").arg(result.refused.join(QStringLiteral(", ")));
        if (!result.failed.isEmpty())
            lines << localizedString("Not added (keychain refused the secret): %1").arg(result.failed.join(QStringLiteral(", ")));
        // Only secrets refused by the keychain turn the summary into an error. Scripts the user
        // chose to skip are listed, but the message stays an information.
        if (result.failed.isEmpty())
            infoAlert(lines.join(QLatin1Char('\n')));
        else
            errorAlert(lines.join(QLatin1Char('\n')));
    });
    ask->open();
}

// Shows the script of an imported service and returns whether to add it. It runs its own event
// loop through exec(), because the import needs the answer as a return value. Closing the dialog
// in any way but by Add counts as a refusal.
bool QMRPublishPreferencesViewController::confirmRunScript(const QMRPublishingServiceItem &service)
{
    QDialog ask(window());
    ask.setObjectName(QStringLiteral("confirmRunScript"));
    ask.setWindowTitle(localizedString("Import Services"));
    auto *note = new QLabel(localizedString("The file holds the run-script service \"%1\". It runs this script when "
                                            "you publish with it. Add it?")
                                .arg(service.name()),
                            &ask);
    note->setWordWrap(true);
    auto *script = new QPlainTextEdit(&ask);
    script->setReadOnly(true);
    // A plain text view shows the script literally, so markup inside it is not interpreted and the
    // user sees the text that would run.
    script->setPlainText(service.exString1());
    auto *buttons = new QDialogButtonBox(&ask);
    QPushButton *add = buttons->addButton(localizedString("Add"), QDialogButtonBox::AcceptRole);
    QPushButton *skip = buttons->addButton(localizedString("Skip"), QDialogButtonBox::RejectRole);
    // Skip is the default button, so adding a script takes a deliberate choice.
    skip->setDefault(true);
    Q_UNUSED(add)
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    auto *layout = new QVBoxLayout(&ask);
    layout->addWidget(note);
    layout->addWidget(script, 1);
    layout->addWidget(buttons);
    return ask.exec() == QDialog::Accepted;
}

// MARK: - Notifications and call-backs

void QMRPublishPreferencesViewController::needUpdatePublishServicesNotification()
{
    updateServicesListUI();
    updateImagesUploadServicesListUI();
}

void QMRPublishPreferencesViewController::openURLBrowerDidCallbackNotification(const QString &url)
{
    // Addresses with another scheme are ignored. The scheme is compared in lower case, as schemes
    // do not depend on case.
    if (QUrl(url).scheme().toLower() != kCallbackScheme)
        return;
    // Cuts off the scheme by length, leaving text such as "://imgur?..." to match by its
    // beginning. The flow gets the whole address, not the rest, because the answer to the sign-in
    // is in what follows. An address that matches neither prefix is dropped.
    const QString rest = url.mid(kCallbackScheme.size());
    if (rest.startsWith(QStringLiteral("://imgur")))
        signIns().imgurCallback(url);
    else if (rest.startsWith(QStringLiteral("://wpcomresponse")))
        signIns().wordpressComCallback(url);
}

// MARK: - Alerts and the sign-in host

QWidget *QMRPublishPreferencesViewController::signInWindow()
{
    return window();
}

void QMRPublishPreferencesViewController::alert(const QString &title, const QString &text)
{
    QMRCommon::showAlertWithTitle(title, text, nullptr, false, {});
}

void QMRPublishPreferencesViewController::successAlert()
{
    QMRCommon::showAlertWithMessage(QString(), QMRCommon::AlertSuccess, window());
}

void QMRPublishPreferencesViewController::scrollServicesListToEnd()
{
    // A sign-in flow may call this through the host interface before the view is built, when there
    // is no list to scroll.
    if (tableView)
        tableView->scrollToBottom();
}

void QMRPublishPreferencesViewController::alertWithMessage(const QString &message)
{
    // Passes no parent window, unlike errorAlert(), which ties the same kind of alert to the
    // window of the pane.
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, nullptr);
}

void QMRPublishPreferencesViewController::errorAlert(const QString &message)
{
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, window());
}

void QMRPublishPreferencesViewController::infoAlert(const QString &message)
{
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertInfo, window());
}
