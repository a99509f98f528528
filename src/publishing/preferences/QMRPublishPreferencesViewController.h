#pragma once

#include "window/preferences/QMRBasePreferencesViewController.h"

#include "platform/ArchivableRecord.h"
#include "platform/ScopedObserver.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/signin/SignInHost.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class EvernoteSession;
class ImageUploadServices;
class PublishSignIns;
class PublishingServiceDialog;
class QAbstractButton;
class QAbstractItemView;
class QFileDialog;
class QLabel;
class QListView;
class QMimeData;
class QMRPublishingServiceManager;
class QPushButton;
class QStandardItemModel;

namespace velto::platform {
class NotificationCenter;
} // namespace velto::platform

// The Publishing pane of the preferences window: the configured publishing services and image-upload
// services in two lists, an add control per supported service type, edit and remove controls in each
// row, reordering of the publishing list by dragging, and export and import of both lists.
//
// The pane knows no service dialog: PublishingServiceDialogs names the dialog of each type. Each
// dialog is made on first use and kept; it is opened window-modal. A dialog with a result
// notification reports tag 12 (with the new record and, for a blog, its password, which the pane
// stores in the keychain before it adds the record) or tag 11; the others store their record
// themselves and post kQMRNeedUpdatePreferencesPublishServicesNotification. The provider sign-ins
// run in the pane's PublishSignIns, which reaches the pane as its SignInHost.
//
// The view (lists, controls, observations) is built the first time the pane is about to show; a
// notification posted before that reaches nothing.
//
// Threading: main thread only.
class QMRPublishPreferencesViewController : public QMRBasePreferencesViewController, public SignInHost
{
    Q_OBJECT

public:
    // The drag type of publishing-list rows (the dragged row numbers, as text).
    static inline const QString kPrivateRowsType = QStringLiteral("application/x-velto-publishing-rows");
    // Posted by the application with {"url": the call-back address} when the browser hands it one.
    static inline const QString kQMROpenURLBrowerDidCallBackNotification =
        QStringLiteral("kQMROpenURLBrowerDidCallBackNotification");
    static inline const QString kCallbackScheme = QStringLiteral("rirozovu");
    static constexpr int kRowWidth = 415;
    static constexpr int kRowHeight = 45;

    using SignInsFactory = std::function<std::unique_ptr<PublishSignIns>(SignInHost &host)>;

    struct Environment
    {
        // The publishing list; required.
        QMRPublishingServiceManager *services = nullptr;
        // Null: the registered image-upload services.
        std::shared_ptr<ImageUploadServices> uploadServices;
        // Null: the default centre.
        velto::platform::NotificationCenter *center = nullptr;
        // Empty: the application's sign-in flows over `services`.
        SignInsFactory signIns;
        // Null: the application's sessions.
        EvernoteSession *evernoteUSSession = nullptr;
        EvernoteSession *evernoteChinaSession = nullptr;
    };

    explicit QMRPublishPreferencesViewController(Environment environment, QWidget *parent = nullptr);
    ~QMRPublishPreferencesViewController() override;

    QString viewIdentifier() const override;
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    void viewWillAppear() override;

    // Builds the view the first time: texts, both lists, the drag type, the observations.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

    // ---- add ----
    // The add action of a type (23 is the Yuque token dialog; addYuqueOAuthServicesAction signs in).
    void addServiceOfType(quint64 type, QAbstractButton *sender = nullptr);
    void addYuqueOAuthServicesAction(QAbstractButton *sender = nullptr);
    // The add control of a type; for 23 the token one (`signIn` picks the sign-in one).
    QPushButton *addButtonOfType(quint64 type, bool signIn = false) const;

    // ---- edit, remove ----
    void editInstalledServiceAction(QAbstractButton *sender);
    void editInstalledImagesUploadServiceAction(QAbstractButton *sender);
    void removeInstalledServiceAction(QAbstractButton *sender);
    void removeInstalledImagesUploadServiceAction(QAbstractButton *sender);
    // The edit and remove controls of a row (null past the end).
    QPushButton *editButtonOfRow(QListView *list, int row) const;
    QPushButton *removeButtonOfRow(QListView *list, int row) const;

    // ---- export, import ----
    void importServicesAction();
    void exportServicesAction();
    // Asked before an imported run-script service is added: shows the script read-only with
    // "Add" and "Skip".
    bool confirmRunScript(const QMRPublishingServiceItem &service);

    // ---- lists ----
    void updateServicesListUI() override;
    void updateImagesUploadServicesListUI() override;
    const QList<QMRPublishingServiceItemPtr> &servicesData() const { return m_servicesData; }
    const QList<velto::platform::ArchivableRecordPtr> &imagesUploadServicesData() const
    {
        return m_imagesUploadServicesData;
    }

    // ---- reorder (publishing list only) ----
    // The drag data of rows of `source`; null unless `source` is the publishing list.
    QMimeData *mimeDataForRows(QObject *source, const QList<int> &rows) const;
    // Whether a drag from `source` may drop on the publishing list.
    bool validateDrop(QObject *source, const QMimeData *data) const;
    // Moves the dragged rows above `dropRow` and saves the list; false when refused.
    bool acceptDrop(const QMimeData *data, QObject *source, int dropRow);

    // ---- routing ----
    void openURLBrowerDidCallbackNotification(const QString &url);
    void needUpdatePublishServicesNotification();

    // ---- SignInHost ----
    QWidget *signInWindow() override;
    void alert(const QString &title, const QString &text) override;
    void paneAlert(const QString &text) override { alertWithMessage(text); }
    void successAlert() override;
    void scrollServicesListToEnd() override;
    // The pane's application-modal "Error:" alert.
    void alertWithMessage(const QString &message);

    // The type whose add control was used last (0: none), for publishing and upload types.
    quint64 nowClickServiceType = 0;
    quint64 nowClickImageUploadServiceType = 0;

    // The sign-ins, made on first use.
    PublishSignIns &signIns();
    // The dialog kept for a type, once made.
    PublishingServiceDialog *existingDialogOfType(quint64 type) const;

    // The text of an interface key (the translation, else the English text).
    static QString paneText(const QString &key);

    // Outlets.
    QPointer<QListView> tableView;
    QPointer<QListView> tableViewImageUploads;
    QPointer<QLabel> tranInstalledServices;
    QPointer<QLabel> tranClickedToAdd;
    QPointer<QLabel> tranLocalImgUploadServices;
    QPointer<QPushButton> tranWizNoteButton;
    QPointer<QPushButton> tranQiniuCOMButton;
    QPointer<QPushButton> tranUpyunCOMButton;
    QPointer<QPushButton> tranCustomButton;
    QPointer<QPushButton> tranBtnImport1;
    QPointer<QPushButton> tranBtnExport1;
    QPointer<QPushButton> tranSSPAIMatrix;
    QPointer<QPushButton> tranTencenCOS;
    QPointer<QPushButton> tranYuque;
    QPointer<QPushButton> tranPandocScripts;
    QPointer<QPushButton> tranAliyuCOS;

private:
    struct DialogEntry
    {
        std::unique_ptr<PublishingServiceDialog> dialog;
        bool uploads = false;
        velto::platform::ScopedObserver result;
    };

    void buildView();
    void translateUI();
    QPushButton *makeAddButton(QWidget *parent, quint64 type, const QString &title, bool signIn = false);
    ImageUploadServices *uploads() const;
    velto::platform::NotificationCenter &center() const;
    PublishingServiceDialog *dialogOfType(quint64 type);
    void openDialog(quint64 type, const velto::platform::ArchivableRecordPtr &item, quint64 blogType = 0);
    void dialogDidReport(DialogEntry *entry, const QVariantMap &userInfo);
    int rowOfSender(QListView *list, QAbstractButton *sender) const;
    void fillList(QListView *list, QStandardItemModel *model, int count, bool uploads);
    void askRemove(std::function<void()> remove);
    void errorAlert(const QString &message);
    void infoAlert(const QString &message);
    // A window-modal file panel of service files (`acceptMode` a QFileDialog::AcceptMode).
    QFileDialog *servicesFilePanel(const QString &title, int acceptMode);
    void exportToFile(const QString &path);
    void importFromFile(const QString &path);

    Environment m_env;
    bool m_viewLoaded = false;
    QList<QMRPublishingServiceItemPtr> m_servicesData;
    QList<velto::platform::ArchivableRecordPtr> m_imagesUploadServicesData;
    QStandardItemModel *m_servicesModel = nullptr;
    QStandardItemModel *m_uploadsModel = nullptr;
    std::unique_ptr<PublishSignIns> m_signIns;
    std::map<QString, DialogEntry> m_dialogs;
    QHash<quint64, QPointer<QPushButton>> m_addButtons;
    QPointer<QPushButton> m_yuqueSignInButton;
    std::vector<velto::platform::ScopedObserver> m_observers;
};
