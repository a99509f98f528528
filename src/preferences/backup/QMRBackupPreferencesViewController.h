#pragma once

#include "preferences/backup/BackupPaneServices.h"
#include "window/preferences/QMRBasePreferencesViewController.h"

#include <QDateTime>
#include <QUrl>

#include <functional>

class QLabel;
class QMRLibraryHelper;
class QProgressBar;
class QPushButton;

// The Library and Backup pane: where the library lives (a folder the user chooses, or the
// synchronised store) and where static sites are built. It changes settings, asks the library
// controller to create or migrate a library and asks the application to close the old library
// and show the new one.
//
// Before any library location is adopted its database is checked: an unusable mainlib.db is
// refused and left as it is, a version 3 one is migrated and adopted only when the migration
// succeeds. A new blank library gets its database and first documents before its location is
// saved, so a failure keeps the old location.
class QMRBackupPreferencesViewController : public QMRBasePreferencesViewController
{
    Q_OBJECT

public:
    // The merge question's answers.
    enum MergeAnswer { MergeLibrary, DoNotMerge, MergeCancel };

    explicit QMRBackupPreferencesViewController(QWidget *parent = nullptr);
    ~QMRBackupPreferencesViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("BackupPreferences"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    void viewWillAppear() override;

    void setLibraryHelper(QMRLibraryHelper *helper) { m_libraryHelper = helper; }
    QMRLibraryHelper &libraryHelper() const;
    void setServices(BackupPaneServices *services) { m_services = services; }
    BackupPaneServices &services() const;

    // Dialog hooks (tests answer them): a folder chooser, the merge question and yes/no
    // questions. Unset, the pane shows window-modal dialogs and waits for them.
    std::function<QString(const QString &title)> chooseFolder;
    std::function<MergeAnswer()> askMergeQuestion;
    std::function<bool(const QString &title, const QString &message, const QString &okTitle)> askQuestion;
    // The last alert text shown (tests read it).
    QString lastAlertMessage() const { return m_lastAlert; }

    void setupData();
    void setupTheLibraryLocation();
    void setupLibraryOutputURL();
    void storeLibToICloudAction();
    void askIsMergeLocalDBToCloudKit();
    void settingTheLibraryStoreInCloudKit();
    bool checkIsCanChangeTheLibraryLocationNow();
    void chooseMainLibraryLocation();
    void chooseMainLibraryLocationWithPath(const QString &path);
    // Whether a chosen folder is refused as the current library's docs or metadata folder.
    bool checkTheLibraryLocationIsValidationWithURL(const QUrl &url) const;
    static bool checkIsEmptyFolderWithURL(const QUrl &url);
    // Saves the location and reloads the library folder.
    void saveAndUpdateLibraryURL(const QUrl &url);
    // Makes a new blank library in the folder: true when it was made and adopted.
    bool newBlankLibraryWithURL(const QUrl &url);
    bool checkIsNeedToUpdateToV4();
    void saveBuildSitesLocationAs();
    void saveBuildSitesLocationWithPath(const QString &path);
    void showMainLibraryInFinder();
    // The pane's help button: the library's help page.
    void libraryHelpButtonAction();
    void showBuildSitesLocationInFinder();

    QLabel *pathLibStoreFolder() const { return m_pathLibStoreFolder; }
    QLabel *lbLibStoreNote() const { return m_lbLibStoreNote; }
    QLabel *pathSiteStoreFolder() const { return m_pathSiteStoreFolder; }
    QPushButton *btnStoreInClould() const { return m_btnStoreInClould; }
    int refreshCount() const { return m_refreshCount; }

private:
    void viewDidLoad();
    // The folder the user chooses in a window-modal panel (or the test hook); empty for Cancel.
    QString askForFolder();
    void showError(const QString &message);
    void showInfo(const QString &message);
    bool confirm(const QString &title, const QString &message, const QString &okTitle = {});
    // Adopts an existing library folder after checking its database.
    void adoptExistingLibrary(const QUrl &url);
    void setNote(const QString &text, bool isError);

    bool m_loaded = false;
    QMRLibraryHelper *m_libraryHelper = nullptr;
    BackupPaneServices *m_services = nullptr;
    QDateTime m_showViewDate;
    int m_refreshCount = 0;
    QString m_lastAlert;
    QLabel *m_pathLibStoreFolder = nullptr;
    QLabel *m_lbLibStoreNote = nullptr;
    QLabel *m_lbStoreInICloud = nullptr;
    QPushButton *m_btnStoreInClould = nullptr;
    QPushButton *m_btnChooseExistingLib = nullptr;
    QPushButton *m_tranShowInFinder = nullptr;
    QProgressBar *m_switchStoreProgressIndicator = nullptr;
    QLabel *m_pathSiteStoreFolder = nullptr;
};
