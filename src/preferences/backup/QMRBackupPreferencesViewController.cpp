/*
 * Shows where the library and the built sites are stored and lets the user move either of them or
 * switch the library between a folder and iCloud. Each action first checks that the change is
 * possible, then updates the preferences, refreshes the labels from them and finally asks the
 * application, through the BackupPaneServices hooks, to reopen the library. The labels are read
 * back from preferences and helper, so those must be changed before a refresh. Dialogs go through
 * small methods that the askQuestion, chooseFolder and askMergeQuestion callbacks can replace.
 */
#include "preferences/backup/QMRBackupPreferencesViewController.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "library/sync/CloudIncomingSync.h"
#include "library/sync/CloudSyncError.h"
#include "library/sync/CloudSyncSettings.h"
#include "platform/Desktop.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

constexpr qint64 kRefreshThrottleMs = 1000;

// Gives one spelling per path so that paths can be compared as strings: "/a/lib/" and
// "/a/x/../lib" both become "/a/lib". Symbolic links are not resolved.
QString folderPath(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

QMRBackupPreferencesViewController::QMRBackupPreferencesViewController(QWidget *parent)
    : QMRBasePreferencesViewController(parent)
{
}

QMRBackupPreferencesViewController::~QMRBackupPreferencesViewController() = default;

QString QMRBackupPreferencesViewController::toolbarItemLabel() const
{
    return localizedString("Library & Backup");
}

QIcon QMRBackupPreferencesViewController::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("drive-harddisk"), QIcon::fromTheme(QStringLiteral("document-save")));
}

// Uses the helper set on this pane if there is one, else the shared one. It is looked up on each
// call, so a helper set later takes effect at once; services() works the same way.
QMRLibraryHelper &QMRBackupPreferencesViewController::libraryHelper() const
{
    return m_libraryHelper ? *m_libraryHelper : QMRLibraryHelper::shared();
}

BackupPaneServices &QMRBackupPreferencesViewController::services() const
{
    return m_services ? *m_services : BackupPaneServices::shared();
}

void QMRBackupPreferencesViewController::viewWillAppear()
{
    // The widgets are built on first showing, not in the constructor.
    if (!m_loaded)
        viewDidLoad();
    // At most one refresh per second.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_showViewDate.isValid() && m_showViewDate.msecsTo(now) < kRefreshThrottleMs)
        return;
    // Only a refresh that runs moves the time stamp. With showings at 0, 400 and 1000 ms, the
    // second is skipped and the third refreshes again.
    m_showViewDate = now;
    setupData();
}

// Builds the widgets and connects the buttons. It must run only once, since a widget can hold only
// one layout. Texts that depend on where the library is stored are left to
// setupTheLibraryLocation().
void QMRBackupPreferencesViewController::viewDidLoad()
{
    m_loaded = true;
    auto *layout = new QVBoxLayout(this);
    auto *libraryBox = new QGroupBox(localizedString("Preferences/Backup/tranLibraryLocationBox"), this);
    auto *libraryForm = new QVBoxLayout(libraryBox);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(localizedString("Preferences/Backup/tranStoreInText"), libraryBox));
    m_pathLibStoreFolder = new QLabel(libraryBox);
    m_pathLibStoreFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Paths are shown as plain text, so characters such as "<" in a folder name are not taken for
    // markup.
    m_pathLibStoreFolder->setTextFormat(Qt::PlainText);
    pathRow->addWidget(m_pathLibStoreFolder, 1);
    // Shares the row with the path label; setupTheLibraryLocation() shows one of the two and hides
    // the other.
    m_lbStoreInICloud = new QLabel(localizedString("iCloud"), libraryBox);
    pathRow->addWidget(m_lbStoreInICloud, 1);
    libraryForm->addLayout(pathRow);
    m_lbLibStoreNote = new QLabel(libraryBox);
    m_lbLibStoreNote->setWordWrap(true);
    m_lbLibStoreNote->setTextFormat(Qt::PlainText);
    libraryForm->addWidget(m_lbLibStoreNote);
    auto *buttons = new QHBoxLayout;
    // Has no text yet, because its caption names the place the library would move to and so
    // changes with the current mode.
    m_btnStoreInClould = new QPushButton(libraryBox);
    m_btnChooseExistingLib = new QPushButton(localizedString("Preferences/Backup/btnChooseExistingLib"), libraryBox);
    m_tranShowInFinder = new QPushButton(localizedString("Show in Folder"), libraryBox);
    m_switchStoreProgressIndicator = new QProgressBar(libraryBox);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    m_switchStoreProgressIndicator->setRange(0, 0);
    m_switchStoreProgressIndicator->setMaximumWidth(60);
    m_switchStoreProgressIndicator->hide();
    buttons->addWidget(m_btnStoreInClould);
    buttons->addWidget(m_switchStoreProgressIndicator);
    buttons->addWidget(m_btnChooseExistingLib);
    buttons->addWidget(m_tranShowInFinder);
    buttons->addStretch(1);
    auto *learnMore = new QPushButton(localizedString("Learn More"), libraryBox);
    buttons->addWidget(learnMore);
    auto *help = new QToolButton(libraryBox);
    help->setObjectName(QStringLiteral("libraryHelpButton"));
    help->setText(QStringLiteral("?"));
    help->setToolTip(localizedString("Help"));
    buttons->addWidget(help);
    connect(help, &QToolButton::clicked, this, &QMRBackupPreferencesViewController::libraryHelpButtonAction);
    libraryForm->addLayout(buttons);
    layout->addWidget(libraryBox);

    auto *siteBox = new QGroupBox(localizedString("Preferences/Backup/tranBuildSiteLocationBox"), this);
    auto *siteForm = new QVBoxLayout(siteBox);
    auto *siteRow = new QHBoxLayout;
    siteRow->addWidget(new QLabel(localizedString("Preferences/Backup/tranSiteStoreInText"), siteBox));
    m_pathSiteStoreFolder = new QLabel(siteBox);
    m_pathSiteStoreFolder->setTextFormat(Qt::PlainText);
    siteRow->addWidget(m_pathSiteStoreFolder, 1);
    siteForm->addLayout(siteRow);
    auto *siteButtons = new QHBoxLayout;
    auto *moveSite = new QPushButton(localizedString("Preferences/Backup/tranMoveToOtherLocationSite"), siteBox);
    auto *showSite = new QPushButton(localizedString("Show in Folder"), siteBox);
    siteButtons->addWidget(moveSite);
    siteButtons->addWidget(showSite);
    siteButtons->addStretch(1);
    siteForm->addLayout(siteButtons);
    layout->addWidget(siteBox);
    layout->addStretch(1);

    connect(m_btnStoreInClould, &QPushButton::clicked, this, &QMRBackupPreferencesViewController::storeLibToICloudAction);
    connect(m_btnChooseExistingLib, &QPushButton::clicked, this,
            &QMRBackupPreferencesViewController::chooseMainLibraryLocation);
    connect(m_tranShowInFinder, &QPushButton::clicked, this, &QMRBackupPreferencesViewController::showMainLibraryInFinder);
    connect(moveSite, &QPushButton::clicked, this, &QMRBackupPreferencesViewController::saveBuildSitesLocationAs);
    connect(showSite, &QPushButton::clicked, this, &QMRBackupPreferencesViewController::showBuildSitesLocationInFinder);
    // The hook is looked up at the click, so it may be filled in after the pane was built.
    connect(learnMore, &QPushButton::clicked, this, [this] {
        if (services().showHelpDocumentWithFileName)
            services().showHelpDocumentWithFileName(localizedString("helpFileNameLibraryDetail"));
    });
}

void QMRBackupPreferencesViewController::libraryHelpButtonAction()
{
    // A web address opens in the browser; a file name is one of the application's help documents.
    const QString target = localizedString("helpLibryURL");
    const QUrl url(target, QUrl::StrictMode);
    // A plain file name also parses as a valid URL, but it has no scheme; it is the scheme test
    // that separates the two cases.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
        velto::platform::Desktop::openUrl(url);
        return;
    }
    if (services().showHelpDocumentWithFileName)
        services().showHelpDocumentWithFileName(target);
}

void QMRBackupPreferencesViewController::setupData()
{
    ++m_refreshCount;
    setupTheLibraryLocation();
    setupLibraryOutputURL();
}

void QMRBackupPreferencesViewController::setNote(const QString &text, bool isError)
{
    // The label does not exist until viewDidLoad() has run.
    if (!m_lbLibStoreNote)
        return;
    m_lbLibStoreNote->setText(text);
    // The empty style sheet takes away the red left by an earlier error.
    m_lbLibStoreNote->setStyleSheet(isError ? QStringLiteral("color: red;") : QString());
}

// Brings the library box in line with the preferences. This is more than a repaint: when no
// library is known at all, it creates a blank one in the default folder and saves that as the
// location.
void QMRBackupPreferencesViewController::setupTheLibraryLocation()
{
    // Actions may call this before the pane was ever shown, and the code below uses the widgets
    // without checking them.
    if (!m_loaded)
        viewDidLoad();
    MyPreferences &p = prfs();
    // In iCloud mode there is no folder to show, choose or reveal, so those widgets are hidden and
    // the folder is not examined.
    if (p.isLibraryStoreIniCloud()) {
        setNote(QMRData::shared().tranVeltoStringToVeltoProString(
                    localizedString("Preferences/Backup/LibraryStoreInCloudNote")),
                false);
        m_btnStoreInClould->setText(localizedString("Store in a folder"));
        m_btnStoreInClould->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
        m_pathLibStoreFolder->hide();
        m_btnChooseExistingLib->hide();
        m_tranShowInFinder->hide();
        m_lbStoreInICloud->show();
        return;
    }
    m_btnStoreInClould->setText(localizedString("Store in iCloud"));
    m_btnStoreInClould->setIcon(QIcon::fromTheme(QStringLiteral("folder-cloud"), QIcon::fromTheme(QStringLiteral("network-server"))));
    m_pathLibStoreFolder->show();
    m_btnChooseExistingLib->show();
    m_tranShowInFinder->show();
    m_lbStoreInICloud->hide();
    QUrl library = libraryHelper().mainLibraryURL();
    if (library.isEmpty()) {
        // A remembered path that gives no library is reported and left alone. Creating a blank
        // library at this point would silently replace the user's own choice.
        const QString stored = p.mainLibraryV4Path();
        if (!stored.isEmpty()) {
            m_pathLibStoreFolder->setText(stored);
            setNote(localizedString("Preferences/Backup/LibraryURLEmpty").arg(stored), true);
            return;
        }
        // No library anywhere: the default folder becomes a new blank library.
        const QUrl fallback = libraryHelper().macOSLibraryDefaultLocalStoreURL();
        // If creating the library fails, newBlankLibraryWithURL() has already shown the reason.
        if (fallback.isEmpty() || !newBlankLibraryWithURL(fallback))
            return;
        // Has to be asked again, since newBlankLibraryWithURL() has just saved a location and made
        // the helper reload it.
        library = libraryHelper().mainLibraryURL();
    }
    const QString path = folderPath(library);
    // The label is shortened in the middle to 420 pixels, which keeps both ends of the path
    // readable; the tooltip has the full path.
    m_pathLibStoreFolder->setText(fontMetrics().elidedText(path, Qt::ElideMiddle, 420));
    m_pathLibStoreFolder->setToolTip(path);
    if (QMRLibraryHelper::checkIsLibraryVaidWithURL(library))
        setNote(localizedString("Preferences/Backup/LibraryStoreInFolderNote"), false);
    else
        setNote(localizedString("Preferences/Backup/LibraryURLNoLibFiles").arg(path), true);
}

void QMRBackupPreferencesViewController::setupLibraryOutputURL()
{
    if (!m_pathSiteStoreFolder)
        return;
    // Without the hook the path stays empty, and so do label and tooltip.
    const QUrl site = services().libraryModeBuildSiteURL ? services().libraryModeBuildSiteURL() : QUrl();
    const QString path = site.isEmpty() ? QString() : folderPath(site);
    m_pathSiteStoreFolder->setText(fontMetrics().elidedText(path, Qt::ElideMiddle, 420));
    m_pathSiteStoreFolder->setToolTip(path);
}

void QMRBackupPreferencesViewController::showError(const QString &message)
{
    // The message is kept even when a dialog is shown. If askQuestion is set, no dialog opens, so
    // nothing blocks.
    m_lastAlert = message;
    if (askQuestion)
        return; // tests read lastAlertMessage
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, window());
}

void QMRBackupPreferencesViewController::showInfo(const QString &message)
{
    m_lastAlert = message;
    if (askQuestion)
        return;
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertInfo, window());
}

// Returns true only for the OK button. Cancel, Escape and closing the box all count as no. When
// askQuestion is set, its answer is used and no box appears.
bool QMRBackupPreferencesViewController::confirm(const QString &title, const QString &message, const QString &okTitle)
{
    m_lastAlert = message;
    if (askQuestion)
        return askQuestion(title, message, okTitle);
    QMessageBox box(QMessageBox::Information, title, title, QMessageBox::NoButton, window());
    box.setInformativeText(message);
    QPushButton *ok = box.addButton(okTitle.isEmpty() ? localizedString("OK") : okTitle, QMessageBox::AcceptRole);
    box.addButton(localizedString("Cancel"), QMessageBox::RejectRole);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    return box.clickedButton() == ok;
}

// Switches in whichever direction applies: out of iCloud at once, or into iCloud after an account
// check that reports back through a completion. The switch is refused while a sync is running.
void QMRBackupPreferencesViewController::storeLibToICloudAction()
{
    QMRLibraryHelper &helper = libraryHelper();
    if (helper.cloudKitIsSyncingNow()) {
        showInfo(localizedString("pleaseWaitForSyncingFinishThenDoThis"));
        return;
    }
    if (!checkIsCanChangeTheLibraryLocationNow())
        return;
    MyPreferences &p = prfs();
    if (p.isLibraryStoreIniCloud()) {
        // The preference changes first, because setupTheLibraryLocation() reads it to decide what
        // to show. That call may also create a blank library, so the URL is tested only after it.
        p.setIsLibraryStoreIniCloud(false);
        setupTheLibraryLocation();
        if (helper.mainLibraryURL().isEmpty())
            return;
        // The folder's database may still be in the older format after a time in iCloud mode; the
        // library is shown only once it is usable.
        if (!checkIsNeedToUpdateToV4())
            return;
        if (services().clearupOldLibraryAndShowNewLibrary)
            services().clearupOldLibraryAndShowNewLibrary();
        return;
    }
    // The library folder is never an item of the platform's cloud drive here.
    m_switchStoreProgressIndicator->show();
    // Keeps the user from starting a second account check while this one is pending.
    m_btnStoreInClould->setEnabled(false);
    // The completion may arrive after the pane is gone; the QPointer is then null and the
    // completion returns without touching it.
    QPointer<QMRBackupPreferencesViewController> self(this);
    helper.cloudKitCheckAccountStatusWithCompletion([self](bool ok, const std::optional<CloudSyncError> &error) {
        if (!self)
            return;
        // The button and the indicator are restored before the result is looked at, so a failed
        // check leaves the pane usable.
        self->m_switchStoreProgressIndicator->hide();
        self->m_btnStoreInClould->setEnabled(true);
        if (!ok) {
            self->showError(error ? error->localizedDescription : localizedString("CanotDetermineStatusOfAccount"));
            return;
        }
        // The local store has to exist before the next steps, one of which may merge the library
        // from it.
        self->libraryHelper().createCloudKitAnLocalStoreDatabaseIfNotExist();
        // Once the merge question has been answered it is not asked again on later switches.
        if (CloudSyncSettings(self->prfs().store()).ckIsChooseMergeLocalToCloudKit())
            self->settingTheLibraryStoreInCloudKit();
        else
            self->askIsMergeLocalDBToCloudKit();
    });
}

// Asks whether to merge the local library and acts on the answer. Merge and "do not merge" are
// remembered and go on to the switch. Cancel stores nothing, so the question comes back at the
// next attempt.
void QMRBackupPreferencesViewController::askIsMergeLocalDBToCloudKit()
{
    MergeAnswer answer = MergeCancel;
    if (askMergeQuestion) {
        answer = askMergeQuestion();
    } else {
        QMessageBox box(QMessageBox::Information, localizedString("Merge the local Library to iCloud?"),
                        localizedString("Merge the local Library to iCloud?"), QMessageBox::NoButton, window());
        box.setInformativeText(localizedString(
            "This interface will no longer be displayed after you make a decisions. If you haven't decided yet, please click the \"cancel\" button."));
        QPushButton *merge = box.addButton(localizedString("Merge Library"), QMessageBox::AcceptRole);
        QPushButton *noMerge = box.addButton(localizedString("Do not Merge"), QMessageBox::DestructiveRole);
        box.addButton(localizedString("Cancel"), QMessageBox::RejectRole);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        // Any result other than the two named buttons, including closing the box, is treated as
        // Cancel.
        answer = box.clickedButton() == merge ? MergeLibrary : box.clickedButton() == noMerge ? DoNotMerge : MergeCancel;
    }
    CloudSyncSettings settings(prfs().store());
    switch (answer) {
    case MergeLibrary: {
        CloudIncomingSync *incoming = libraryHelper().cloudIncoming();
        if (!incoming) {
            showError(localizedString("CanotDetermineStatusOfAccount"));
            return;
        }
        bool merged = false;
        std::optional<QString> failure;
        // The lambda writes to local variables by reference, and they are read right after the
        // call. This depends on the completion running before the call returns; a delayed
        // completion would need a different structure here.
        incoming->cloudKitMergeLocalDBToCloudWithCompletion([&](bool ok, const std::optional<QString> &error) {
            merged = ok;
            failure = error;
        });
        if (!merged) {
            showError(failure.value_or(localizedString("Error:")));
            return;
        }
        // Stored only after a successful merge. After a failure the library stays where it is and
        // the user is asked again next time.
        settings.setCkIsChooseMergeLocalToCloudKit(true);
        settingTheLibraryStoreInCloudKit();
        return;
    }
    case DoNotMerge:
        settings.setCkIsChooseMergeLocalToCloudKit(true);
        settingTheLibraryStoreInCloudKit();
        return;
    case MergeCancel:
        return;
    }
}

void QMRBackupPreferencesViewController::settingTheLibraryStoreInCloudKit()
{
    // Must come before the refresh and before the library is reopened, since the refresh reads
    // this preference.
    prfs().setIsLibraryStoreIniCloud(true);
    setupTheLibraryLocation();
    if (services().clearupOldLibraryAndShowNewLibrary)
        services().clearupOldLibraryAndShowNewLibrary();
}

// Guards each change of library: no library window may be open, and all documents must be saved.
// Hooks that are not set count as "nothing open" and "nothing to save".
bool QMRBackupPreferencesViewController::checkIsCanChangeTheLibraryLocationNow()
{
    if (services().isHasLibraryWindow && services().isHasLibraryWindow()) {
        if (confirm(localizedString("Preferences/Backup/tranCloseOtherWindow"),
                    localizedString("Preferences/Backup/tranCloseOtherWindowDescription")) &&
            services().tryToCloseLibraryWindow)
            services().tryToCloseLibraryWindow();
        // The answer is no even when the user agreed, because closing the windows is only
        // requested here. The user starts the action again, and it goes on once the windows are
        // gone.
        return false;
    }
    if (services().saveOpenDocuments) {
        if (const std::optional<QString> failed = services().saveOpenDocuments()) {
            // A document that cannot be saved would lose its changes with the old library.
            showError(localizedString("The document \"%1\" could not be saved.").arg(*failed));
            return false;
        }
    }
    return true;
}

// Returns an empty string when the user cancels, which callers take as "do nothing". A
// chooseFolder callback replaces the dialog.
QString QMRBackupPreferencesViewController::askForFolder()
{
    if (chooseFolder)
        return chooseFolder(localizedString("Choose"));
    QFileDialog panel(window(), localizedString("Choose"));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, localizedString("Choose"));
    panel.setWindowModality(Qt::WindowModal);
    if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
        return panel.selectedFiles().constFirst();
    return {};
}

void QMRBackupPreferencesViewController::chooseMainLibraryLocation()
{
    if (!checkIsCanChangeTheLibraryLocationNow())
        return;
    const QString path = askForFolder();
    if (!path.isEmpty())
        chooseMainLibraryLocationWithPath(path);
}

// Refuses the current library's own "docs" and "metadata" folders. With a library in /home/a/Lib,
// /home/a/Lib/docs is refused, while /home/a/Lib itself passes. With no current library there is
// nothing to protect.
bool QMRBackupPreferencesViewController::checkTheLibraryLocationIsValidationWithURL(const QUrl &url) const
{
    const QUrl library = libraryHelper().mainLibraryURL();
    if (library.isEmpty())
        return true;
    const QString chosen = folderPath(url);
    const QString root = folderPath(library);
    return chosen != QDir(root).filePath(QStringLiteral("docs")) && chosen != QDir(root).filePath(QStringLiteral("metadata"));
}

// Takes over the folder if it already holds a library; otherwise offers to create a blank one
// there, which requires an empty folder.
void QMRBackupPreferencesViewController::chooseMainLibraryLocationWithPath(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
    if (!checkTheLibraryLocationIsValidationWithURL(url)) {
        showError(localizedString("Preferences/Backup/tranCannotSetCurrentLibSubURL"));
        return;
    }
    const QFileInfo docs(QDir(path).filePath(QStringLiteral("docs")));
    // Both the database file and the docs folder must be there. With only one of them, the folder
    // is treated as not being a library.
    if (QFileInfo::exists(QDir(path).filePath(QStringLiteral("mainlib.db"))) && docs.isDir()) {
        adoptExistingLibrary(url);
        return;
    }
    if (!confirm(localizedString("Error:"), localizedString("Preferences/Backup/tranPleaseChooseValidLocation"),
                 localizedString("Preferences/Backup/tranNewBlankLibrary")))
        return;
    // Asked only after the user agreed, so that a new library is not mixed with files already in
    // the folder.
    if (!checkIsEmptyFolderWithURL(url)) {
        showError(localizedString("Preferences/Backup/tranNewBlankLibraryError"));
        return;
    }
    if (newBlankLibraryWithURL(url)) {
        setupTheLibraryLocation();
        if (services().clearupOldLibraryAndShowNewLibrary)
            services().clearupOldLibraryAndShowNewLibrary();
    }
}

// Checks the database, and upgrades it if needed, before any preference is touched. A folder that
// fails therefore leaves the current library in use.
void QMRBackupPreferencesViewController::adoptExistingLibrary(const QUrl &url)
{
    const QString folder = folderPath(url);
    switch (QMRLibraryHelper::databaseStateWithLibraryURL(folder)) {
    case QMRLibraryHelper::DatabaseState::Unusable:
    case QMRLibraryHelper::DatabaseState::Missing:
        showError(localizedString("The library database \"%1\" cannot be read.")
                      .arg(QMRLibraryHelper::mainLibraryDBFileURL(folder)));
        return;
    case QMRLibraryHelper::DatabaseState::Version3:
        // The upgrade works on the chosen library itself, and the location is saved only if it
        // succeeds.
        if (!QMRLibraryHelper::updateDBtoVersion4WithLibURL(folder)) {
            showError(localizedString("The library database \"%1\" could not be upgraded.")
                          .arg(QMRLibraryHelper::mainLibraryDBFileURL(folder)));
            return;
        }
        break;
    case QMRLibraryHelper::DatabaseState::Current:
        break;
    }
    saveAndUpdateLibraryURL(url);
    setupTheLibraryLocation();
    if (services().clearupOldLibraryAndShowNewLibrary)
        services().clearupOldLibraryAndShowNewLibrary();
}

// A folder that does not exist counts as empty, since newBlankLibraryWithURL() will make it.
// Hidden files count as content, except a lone .DS_Store, which the macOS Finder leaves behind:
// [".DS_Store"] is empty, [".DS_Store", "a.txt"] is not.
bool QMRBackupPreferencesViewController::checkIsEmptyFolderWithURL(const QUrl &url)
{
    const QDir folder(url.toLocalFile());
    if (!folder.exists())
        return true;
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return entries.isEmpty() || entries == QStringList{QStringLiteral(".DS_Store")};
}

void QMRBackupPreferencesViewController::saveAndUpdateLibraryURL(const QUrl &url)
{
    if (url.isEmpty())
        return;
    MyPreferences &p = prfs();
    // The plain path is stored even when no bookmark can be made. setupTheLibraryLocation() falls
    // back on it to name the folder in its error note.
    p.setMainLibraryV4Path(folderPath(url));
    const QByteArray bookmark = QMRLibraryHelper::bookmarkDataWithURL(url);
    if (!bookmark.isEmpty()) {
        p.setBookmarkForMainLibraryV4SaveURL(bookmark);
        libraryHelper().saveTheLibraryLocationURLToDiskWithData(bookmark);
    }
    // Comes last, so the helper reloads after the new values are stored; callers ask it for
    // mainLibraryURL() straight afterwards.
    libraryHelper().reloadMainLibraryURL();
}

// Makes folders, database and first documents, and saves the location only when all of that
// worked. On failure it shows the reason and the saved location is unchanged, but folders already
// made stay on disk.
bool QMRBackupPreferencesViewController::newBlankLibraryWithURL(const QUrl &url)
{
    const QString folder = folderPath(url);
    // The folder is made first, because it has to exist before it can be tested for writing.
    if (!QDir().mkpath(folder) || !QMRCommon::checkURLIsWritable(url)) {
        showError(localizedString("The folder \"%1\" cannot be written.").arg(folder));
        return false;
    }
    QDir(folder).mkpath(QStringLiteral("docs"));
    QDir(folder).mkpath(QStringLiteral("metadata"));
    // The order matters: the initial documents are only attempted once the database has been
    // created.
    if (!QMRLibraryHelper::createV3InitDatabaseWithURL(folder) ||
        !libraryHelper().createInitDocumentsIfNotExistWithLibURL(url)) {
        showError(localizedString("The library database \"%1\" could not be created.")
                      .arg(QMRLibraryHelper::mainLibraryDBFileURL(folder)));
        return false;
    }
    saveAndUpdateLibraryURL(url);
    return true;
}

// Despite the name, true means that the database can be used now, either as it was or after an
// upgrade made here. False means there is no library, which is not announced, or that it could not
// be made usable, which is.
bool QMRBackupPreferencesViewController::checkIsNeedToUpdateToV4()
{
    const QUrl library = libraryHelper().mainLibraryURL();
    if (library.isEmpty())
        return false;
    const QString folder = folderPath(library);
    if (QMRLibraryHelper::checkDBIsOKWithLibraryURL(folder))
        return true;
    if (QMRLibraryHelper::databaseStateWithLibraryURL(folder) == QMRLibraryHelper::DatabaseState::Version3 &&
        QMRLibraryHelper::updateDBtoVersion4WithLibURL(folder))
        return true;
    showError(localizedString("The library database \"%1\" could not be upgraded.")
                  .arg(QMRLibraryHelper::mainLibraryDBFileURL(folder)));
    return false;
}

void QMRBackupPreferencesViewController::saveBuildSitesLocationAs()
{
    const QString path = askForFolder();
    if (!path.isEmpty())
        saveBuildSitesLocationWithPath(path);
}

// Moves the contents of the old site folder to the chosen one, then stores the new location. The
// chosen folder must be empty, so moved items cannot collide with what is there.
void QMRBackupPreferencesViewController::saveBuildSitesLocationWithPath(const QString &path)
{
    const QUrl chosen = QUrl::fromLocalFile(QDir::cleanPath(path));
    if (!checkIsEmptyFolderWithURL(chosen)) {
        showError(localizedString("Please choose a empty folder for build site location!"));
        return;
    }
    // Read before the new bookmark is stored, because this hook takes its answer from the stored
    // bookmark.
    const QUrl old = services().libraryModeBuildSiteURL ? services().libraryModeBuildSiteURL() : QUrl();
    QStringList unmoved;
    // Nothing is moved if the old folder is missing or is the chosen folder itself, which would
    // mean renaming items onto themselves.
    if (!old.isEmpty() && QFileInfo(old.toLocalFile()).isDir() && folderPath(old) != folderPath(chosen)) {
        QDir().mkpath(folderPath(chosen));
        const QDir from(folderPath(old));
        for (const QString &name : from.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // A failed item is noted and the loop goes on. A folder, for example, cannot be
            // renamed across file systems.
            if (!QFile::rename(from.filePath(name), QDir(folderPath(chosen)).filePath(name)))
                unmoved << name;
        }
    }
    const QByteArray bookmark = QMRLibraryHelper::bookmarkDataWithURL(chosen);
    if (!bookmark.isEmpty())
        prfs().setBookmarkForMainLibraryBuildSiteURL(bookmark);
    setupLibraryOutputURL();
    // Shown last, after the label is up to date. The listed items remain in the old folder, and
    // those already moved are not brought back.
    if (!unmoved.isEmpty())
        showError(localizedString("These items could not be moved to the new location: %1").arg(unmoved.join(QStringLiteral(", "))));
}

void QMRBackupPreferencesViewController::showMainLibraryInFinder()
{
    const QUrl library = libraryHelper().mainLibraryURL();
    if (!library.isEmpty())
        velto::platform::Desktop::revealInFileManager(folderPath(library));
}

void QMRBackupPreferencesViewController::showBuildSitesLocationInFinder()
{
    const QUrl site = services().libraryModeBuildSiteURL ? services().libraryModeBuildSiteURL() : QUrl();
    if (!site.isEmpty())
        velto::platform::Desktop::revealInFileManager(folderPath(site));
}
