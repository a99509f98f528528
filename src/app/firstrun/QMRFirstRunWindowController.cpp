/*
 * Runs the two-page first-launch wizard, from the welcome to a library that is ready to open. The
 * chosen store travels through m_isStoreInICloud and, for a folder, through the bookmark in the
 * settings, which takeLibraryFolder() writes and nextStepAction() reads back. From there
 * startToUseAction() checks, migrates or creates the database, and copyThemesAssetAndStart() and
 * finishAndShowLibrary() complete the launch. Cloud answers arrive later and are brought to the
 * main thread, where they first check that the window still exists and is unfinished.
 */
#include "app/firstrun/QMRFirstRunWindowController.h"

#include "app/QMRZNHelper.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

// The base of the three subfolder names that fetchOKLibraryURLWithBaseURL() tries.
const QString kLibraryFolderName = QStringLiteral("ZovazEzirary");
// The presence of this file is what makes a folder count as a library; whether its content is
// usable is judged later, in startToUseAction().
const QString kDatabaseName = QStringLiteral("mainlib.db");

// A key's text with the product's full name written in place of its short name.
QString proText(const char *key)
{
    return QMRData::shared().tranVeltoStringToVeltoProString(localizedString(key));
}

// Plain text keeps a path or translation that contains something like <b> from being read as
// markup.
QLabel *makeLabel(const QString &objectName, QWidget *parent, bool wrap = true)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QPushButton *makeButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

// Building the window already has effects beyond the screen: windowDidLoad() runs
// storeInControlAction(), which records the folder as the store unless a sync is running.
QMRFirstRunWindowController::QMRFirstRunWindowController(FirstRunEnvironment environment, QWidget *parent)
    : QWidget(parent, Qt::Window), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("QMRFirstRunWindowController"));
    buildUI();
    windowDidLoad();
}

QMRFirstRunWindowController::~QMRFirstRunWindowController() = default;

void QMRFirstRunWindowController::buildUI()
{
    auto *root = new QVBoxLayout(this);
    tabView = new QStackedWidget(this);
    tabView->setObjectName(QStringLiteral("tabView"));
    root->addWidget(tabView);

    // First page: the welcome and the two ways of working.
    auto *welcome = new QWidget(tabView);
    auto *welcomeLayout = new QVBoxLayout(welcome);
    trantranWelcomeToUseTitle = makeLabel(QStringLiteral("trantranWelcomeToUseTitle"), welcome);
    QFont titleFont = trantranWelcomeToUseTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    trantranWelcomeToUseTitle->setFont(titleFont);
    trantranWelcomeToUseTitle->setAlignment(Qt::AlignCenter);
    tranLibraryModeTitle = makeLabel(QStringLiteral("tranLibraryModeTitle"), welcome);
    tranLibraryNote = makeLabel(QStringLiteral("tranLibraryNote"), welcome);
    tranExternalModeTitle = makeLabel(QStringLiteral("tranExternalModeTitle"), welcome);
    tranExternalNote = makeLabel(QStringLiteral("tranExternalNote"), welcome);
    // Kept in a variable because the title of the second page uses it too.
    QFont headFont = tranLibraryModeTitle->font();
    headFont.setBold(true);
    tranLibraryModeTitle->setFont(headFont);
    tranExternalModeTitle->setFont(headFont);
    btnOK = makeButton(QStringLiteral("btnOK"), welcome);
    btnOK->setDefault(true);
    welcomeLayout->addWidget(trantranWelcomeToUseTitle);
    welcomeLayout->addSpacing(12);
    welcomeLayout->addWidget(tranLibraryModeTitle);
    welcomeLayout->addWidget(tranLibraryNote);
    welcomeLayout->addSpacing(8);
    welcomeLayout->addWidget(tranExternalModeTitle);
    welcomeLayout->addWidget(tranExternalNote);
    welcomeLayout->addStretch(1);
    welcomeLayout->addWidget(btnOK, 0, Qt::AlignRight);
    tabView->addWidget(welcome);

    // Second page: where the library lives.
    auto *location = new QWidget(tabView);
    auto *locationLayout = new QVBoxLayout(location);
    trantranLibraryPositionTitle = makeLabel(QStringLiteral("trantranLibraryPositionTitle"), location);
    trantranLibraryPositionTitle->setFont(headFont);
    auto *segments = new QHBoxLayout;
    segStoreInControl = new QButtonGroup(location);
    segStoreInControl->setObjectName(QStringLiteral("segStoreInControl"));
    segStoreInControl->setExclusive(true);
    segFolder = new QToolButton(location);
    segFolder->setObjectName(QStringLiteral("segFolder"));
    segCloud = new QToolButton(location);
    segCloud->setObjectName(QStringLiteral("segCloud"));
    for (QToolButton *segment : {segFolder, segCloud}) {
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    // The ids 0 and 1 are what selectedSegment() and selectSegment() rely on, so they must change
    // together.
    segStoreInControl->addButton(segFolder, 0);
    segStoreInControl->addButton(segCloud, 1);
    segFolder->setChecked(true);

    // Both containers sit in the same layout, and storeInControlAction() shows one and hides the
    // other.
    viewInFolderContainer = new QWidget(location);
    viewInFolderContainer->setObjectName(QStringLiteral("viewInFolderContainer"));
    auto *folderLayout = new QHBoxLayout(viewInFolderContainer);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    tranSaveTo = makeLabel(QStringLiteral("tranSaveTo"), viewInFolderContainer, false);
    pathControl = makeLabel(QStringLiteral("pathControl"), viewInFolderContainer, false);
    pathControl->setMinimumWidth(120);
    // With the width hint ignored, the text does not influence the label's width. Setting a newly
    // elided path in answer to a resize therefore does not cause a further one.
    pathControl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The path is elided to the label's own width, which the layout settles only after showing.
    pathControl->installEventFilter(this);
    // Takes the place of the path while no folder is chosen; setupTheLibraryLocation() switches
    // between the two.
    lbLibraryLocation = makeLabel(QStringLiteral("lbLibraryLocation"), viewInFolderContainer);
    trantranSettingLibraryPosButton = makeButton(QStringLiteral("trantranSettingLibraryPosButton"), viewInFolderContainer);
    folderLayout->addWidget(tranSaveTo);
    folderLayout->addWidget(pathControl, 1);
    folderLayout->addWidget(lbLibraryLocation, 1);
    folderLayout->addWidget(trantranSettingLibraryPosButton);

    viewInCloudContainer = new QWidget(location);
    viewInCloudContainer->setObjectName(QStringLiteral("viewInCloudContainer"));
    auto *cloudLayout = new QVBoxLayout(viewInCloudContainer);
    cloudLayout->setContentsMargins(0, 0, 0, 0);
    lbInCloudNote = makeLabel(QStringLiteral("lbInCloudNote"), viewInCloudContainer);
    cloudLayout->addWidget(lbInCloudNote);

    auto *buttons = new QHBoxLayout;
    tranPrevStepBtn = makeButton(QStringLiteral("tranPrevStepBtn"), location);
    tranLibraryNextStepBtn = makeButton(QStringLiteral("tranLibraryNextStepBtn"), location);
    tranLibraryNextStepBtn->setDefault(true);
    // Starts with the chosen library as the finishing button does (whose title it bears); the
    // finishing button is the one shown.
    tranStartUseBtn = makeButton(QStringLiteral("tranStartUseBtn"), location);
    tranStartUseBtn->hide();
    buttons->addWidget(tranPrevStepBtn);
    buttons->addStretch(1);
    buttons->addWidget(tranLibraryNextStepBtn);

    locationLayout->addWidget(trantranLibraryPositionTitle);
    locationLayout->addLayout(segments);
    locationLayout->addWidget(viewInFolderContainer);
    locationLayout->addWidget(viewInCloudContainer);
    locationLayout->addStretch(1);
    locationLayout->addLayout(buttons);
    tabView->addWidget(location);

    connect(btnOK, &QPushButton::clicked, this, [this] { tabView->setCurrentIndex(1); });
    // idClicked comes from a click and not from setChecked(), so code that changes the segment has
    // to call storeInControlAction() itself if the rest should follow.
    connect(segStoreInControl, &QButtonGroup::idClicked, this, [this] { storeInControlAction(); });
    connect(trantranSettingLibraryPosButton, &QPushButton::clicked, this, [this] { changeLibraryAction(); });
    connect(tranPrevStepBtn, &QPushButton::clicked, this, [this] { prevStepAction(); });
    connect(tranLibraryNextStepBtn, &QPushButton::clicked, this, [this] { nextStepAction(); });
    connect(tranStartUseBtn, &QPushButton::clicked, this, [this] { startToUseAction(); });
    resize(620, 420);
}

void QMRFirstRunWindowController::windowDidLoad()
{
    btnOK->setText(proText("OK, Let's Start ! →"));
    setWindowTitle(localizedString("FirstRun/WindowTitle"));
    translateUI();
    storeInControlAction();
}

void QMRFirstRunWindowController::translateUI()
{
    trantranWelcomeToUseTitle->setText(proText("FirstRun/trantranWelcomeToUseTitle"));
    trantranLibraryPositionTitle->setText(localizedString("FirstRun/trantranLibraryPositionTitle"));
    trantranSettingLibraryPosButton->setText(localizedString("FirstRun/trantranSettingLibraryPosButton"));
    tranLibraryModeTitle->setText(localizedString("FirstRun/tranLibraryModeTitle"));
    tranLibraryNote->setText(localizedString("FirstRun/tranLibraryNotePro"));
    tranExternalModeTitle->setText(localizedString("FirstRun/tranExternalModeTitle"));
    tranExternalNote->setText(proText("FirstRun/tranExternalNote"));
    tranPrevStepBtn->setText(localizedString("FirstRun/tranPrevStepBtn"));
    tranStartUseBtn->setText(proText("FirstRun/tranStartUseBtn"));
    tranLibraryNextStepBtn->setText(proText("FirstRun/tranStartUseBtn"));
    tranSaveTo->setText(localizedString("FirstRun/StoreIn"));
    segFolder->setText(localizedString("Store in a folder"));
    segCloud->setText(localizedString("Store in iCloud"));
    lbInCloudNote->setText(proText("FirstRun/libraryStoreInCloudNote"));
}

// A group without a checked button reports -1, which counts as the folder.
int QMRFirstRunWindowController::selectedSegment() const
{
    return segStoreInControl->checkedId() == 1 ? 1 : 0;
}

// Moves the check mark only. The containers, the flag and the settings stay as they are.
void QMRFirstRunWindowController::selectSegment(int segment)
{
    (segment == 1 ? segCloud : segFolder)->setChecked(true);
}

// Applies the selected segment to the page and the settings. The folder takes effect at once; the
// cloud does so only after the account check has succeeded, and until then m_isStoreInICloud keeps
// its value.
void QMRFirstRunWindowController::storeInControlAction()
{
    QMRLibraryHelper &library = m_env.library;
    if (selectedSegment() == 0) {
        // The folder is refused during a sync. Nothing has been changed at this point, so putting
        // the segment back is enough to undo the click.
        if (library.cloudKitIsSyncingNow()) {
            QPointer<QMRFirstRunWindowController> self(this);
            m_env.showAlert(this, QStringLiteral("Info:"), QStringLiteral("pleaseWaitForSyncingFinishThenDoThis"),
                            {QStringLiteral("OK")}, [self](int) {
                                if (self)
                                    self->selectSegment(1);
                            });
            return;
        }
        viewInFolderContainer->show();
        viewInCloudContainer->hide();
        // Cleared before setupTheLibraryLocation() is called below, which returns at once while
        // the flag is set.
        m_isStoreInICloud = false;
        m_env.prfs.setIsLibraryStoreIniCloud(false);
    } else {
        // Returns before a container, flag or setting is changed.
        if (library.cloudKitIsSyncingNow())
            return;
        viewInCloudContainer->show();
        viewInFolderContainer->hide();
        // Has to come before the account check, which needs the sync engine.
        if (m_env.ensureCloudSync)
            m_env.ensureCloudSync();
        library.createCloudKitAnLocalStoreDatabaseIfNotExist();
        QPointer<QMRFirstRunWindowController> self(this);
        library.cloudKitCheckAccountStatusWithCompletion([self](bool ok, const std::optional<CloudSyncError> &error) {
            // `error` is a reference that may not outlive this callback, so its text is copied
            // before the work moves to the main thread.
            const QString message = error ? error->localizedDescription : QString();
            Dispatch::mainAsync([self, ok, message] {
                // The user may have gone back to the folder in the meantime.
                if (!self || self->m_finished || self->selectedSegment() != 1)
                    return;
                if (ok) {
                    // Only the flag is set here. The setting follows in copyThemesAssetAndStart(),
                    // so trying out the segment does not yet record the cloud as the store.
                    self->m_isStoreInICloud = true;
                    return;
                }
                self->m_env.showAlert(self, QStringLiteral("Error:"), message, {QStringLiteral("OK")}, [self](int) {
                    if (!self)
                        return;
                    // Selecting the segment runs no action, so the switch back to the folder is
                    // carried out explicitly.
                    self->selectSegment(0);
                    self->storeInControlAction();
                });
            });
        });
    }
    setupTheLibraryLocation();
}

void QMRFirstRunWindowController::setupTheLibraryLocation()
{
    if (m_isStoreInICloud)
        return;
    QMRLibraryHelper &library = m_env.library;
    // Reloaded so that a bookmark just stored by takeLibraryFolder() is reflected in the folder
    // shown.
    library.reloadMainLibraryURL();
    const QUrl folder = library.mainLibraryURL();
    if (!folder.isEmpty()) {
        tranSaveTo->show();
        showPath(folder);
        pathControl->show();
        lbLibraryLocation->hide();
    } else {
        pathControl->hide();
        tranSaveTo->hide();
        lbLibraryLocation->setText(proText("FirstRun/tranStartToUseNote"));
        lbLibraryLocation->show();
        // An empty m_shownPath stops eventFilter() and resizeEvent() from writing the old path
        // back into the label.
        m_shownPath.clear();
    }
}

// Keeps the full URL, because the label's text may be shortened and could not be elided again for
// a wider label.
void QMRFirstRunWindowController::showPath(const QUrl &folderURL)
{
    m_shownPath = folderURL;
    const QString path = QDir::toNativeSeparators(folderURL.toLocalFile());
    pathControl->setToolTip(path);
    // The lower bound covers a label that has no real width yet: at 80 pixels the path is elided
    // for 120, at 300 for 300.
    pathControl->setText(pathControl->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(pathControl->width(), 120)));
}

bool QMRFirstRunWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed. It still goes to the base class, so the label handles its resize
    // as usual.
    if (watched == pathControl && event->type() == QEvent::Resize && !m_shownPath.isEmpty())
        showPath(m_shownPath);
    return QWidget::eventFilter(watched, event);
}

void QMRFirstRunWindowController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_shownPath.isEmpty())
        showPath(m_shownPath);
}

// Returns while the panel is still open. Cancelling emits no fileSelected, so the earlier choice
// stands, and the panel deletes itself when it closes.
void QMRFirstRunWindowController::changeLibraryAction()
{
    auto *panel = new QFileDialog(this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    panel->setLabelText(QFileDialog::Accept, localizedString("Choose"));
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            setupNewLibraryLocationWithURL(QUrl::fromLocalFile(path));
    });
    panel->open();
}

void QMRFirstRunWindowController::prevStepAction()
{
    tabView->setCurrentIndex(0);
}

// Turns the user's choice into a library folder: an unwritable one is refused, an existing library
// is taken after a question, an empty folder is taken itself, and other folders get a subfolder.
void QMRFirstRunWindowController::setupNewLibraryLocationWithURL(const QUrl &folderURL)
{
    // Nothing is made in a folder the library could not be written to.
    const QFileInfo info(folderURL.toLocalFile());
    if (!folderURL.isLocalFile() || !info.isDir() || !QMRCommon::checkURLIsWritable(folderURL)) {
        m_env.showAlert(this, QStringLiteral("Error:"), QStringLiteral("FirstRun/tranFolderNotWritable"),
                        {QStringLiteral("OK")});
        return;
    }
    // Asked before the test for an empty folder: one that holds a database fails that test and
    // would be given a subfolder instead of being used.
    if (checkIsLibraryWithURL(folderURL)) {
        QPointer<QMRFirstRunWindowController> self(this);
        m_env.showAlert(this, QStringLiteral("Notice:"), QStringLiteral("FirstRun/tranChooseFolderAlreadyHasLibrary"),
                        {QStringLiteral("OK"), QStringLiteral("Cancel")}, [self, folderURL](int button) {
                            // Cancel, or closing the alert, reports 1 and leaves the earlier
                            // choice in place.
                            if (self && button == 0)
                                self->takeLibraryFolder(folderURL);
                        });
        return;
    }
    // If /data/Docs holds other files, the library goes to /data/Docs/ZovazEzirary; if /data/Lib
    // is empty, it is used directly.
    takeLibraryFolder(checkIsEmptyLibraryFolderWithURL(folderURL) ? folderURL : fetchOKLibraryURLWithBaseURL(folderURL));
}

// Stores the choice as a bookmark and refreshes the page. When no bookmark can be made, the
// settings stay unchanged and the page shows the previous location again.
void QMRFirstRunWindowController::takeLibraryFolder(const QUrl &folderURL)
{
    const QByteArray bookmark = QMRLibraryHelper::bookmarkDataWithURL(folderURL);
    if (!bookmark.isEmpty()) {
        m_env.prfs.setBookmarkForMainLibraryV4SaveURL(bookmark);
        // A path kept from an earlier, unfinished run would win over the new choice; finishing
        // writes the path of the chosen folder.
        if (!m_env.prfs.mainLibraryV4Path().isEmpty())
            m_env.prfs.setMainLibraryV4Path(QString());
    }
    setupTheLibraryLocation();
}

// A folder also counts as empty when it lists exactly "docs" and "metadata", a library's folders
// without its database. One of them alone, or a further entry, fails. Hidden entries are not
// listed, as QDir::Hidden is not asked for, so they do not count.
bool QMRFirstRunWindowController::checkIsEmptyLibraryFolderWithURL(const QUrl &folderURL)
{
    const QFileInfo info(folderURL.toLocalFile());
    if (!folderURL.isLocalFile() || !info.isDir() || !info.isReadable())
        return false;
    QStringList entries = QDir(info.absoluteFilePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    if (entries.isEmpty())
        return true;
    // Sorted so that the comparison does not depend on the order in which entries are listed.
    entries.sort();
    return entries == QStringList{QStringLiteral("docs"), QStringLiteral("metadata")};
}

// Returns the first usable subfolder and creates it if needed. When /data/ZovazEzirary is full of
// other files, /data/ZovazEziraryFolder comes next, then the name with an identifier.
// `nextIdentifier` replaces the default source of that identifier and is called once, even if an
// earlier name is taken.
QUrl QMRFirstRunWindowController::fetchOKLibraryURLWithBaseURL(const QUrl &baseURL,
                                                             const std::function<qint64()> &nextIdentifier)
{
    const QDir base(baseURL.toLocalFile());
    const QStringList names = {kLibraryFolderName, kLibraryFolderName + QStringLiteral("Folder"),
                               kLibraryFolderName + QStringLiteral("-%1").arg(nextIdentifier ? nextIdentifier() : QMRCommon::nowDateUUID())};
    for (const QString &name : names) {
        const QString path = base.filePath(name);
        const QFileInfo info(path);
        // exists() is false for a link whose target is gone. The second test keeps such a name
        // from being created; it then fails isDir() below and is passed over.
        if (!info.exists() && !info.isSymLink()) {
            if (QDir().mkpath(path))
                return QUrl::fromLocalFile(path);
            // A name that cannot be created does not end the search.
            continue;
        }
        const QUrl url = QUrl::fromLocalFile(path);
        if (info.isDir() && (checkIsEmptyLibraryFolderWithURL(url) || checkIsLibraryWithURL(url)))
            return url;
    }
    // With none of the names usable, the chosen folder itself is the answer, although it is not
    // empty.
    return baseURL;
}

// Looks for the file by name and does not open it.
bool QMRFirstRunWindowController::checkIsLibraryWithURL(const QUrl &folderURL)
{
    return folderURL.isLocalFile() && QFileInfo::exists(QDir(folderURL.toLocalFile()).filePath(kDatabaseName));
}

void QMRFirstRunWindowController::nextStepAction()
{
    MyPreferences &prfs = m_env.prfs;
    const bool dark = m_env.helper.checkSystemIsDarkMode();
    // Written only on a difference, so an unchanged theme causes no write to the settings.
    if (prfs.isDarkThemes() != dark)
        prfs.setIsDarkThemes(dark);
    // The cloud store needs no bookmark, so the checks for a folder are skipped.
    if (m_isStoreInICloud) {
        startToUseAction();
        return;
    }
    const QByteArray bookmark = prfs.bookmarkForMainLibraryV4SaveURL();
    // Both a missing bookmark and one that yields no folder end at the alert below, with the
    // wizard still open.
    if (!bookmark.isEmpty()) {
        m_env.library.saveTheLibraryLocationURLToDiskWithData(bookmark);
        const QUrl folder = m_env.library.mainLibraryURL();
        if (!folder.isEmpty()) {
            // Fills in the path that takeLibraryFolder() may have cleared, now from the folder
            // actually in use.
            prfs.setMainLibraryV4Path(folder.toLocalFile());
            startToUseAction();
            return;
        }
    }
    m_env.showAlert(this, QStringLiteral("FirstRun/tranPLChooseLibraryLocation"),
                    QStringLiteral("FirstRun/tranPLChooseLibraryLocationDes"), {QStringLiteral("OK")});
}

void QMRFirstRunWindowController::startToUseAction()
{
    QMRLibraryHelper &library = m_env.library;
    library.createCloudKitAnLocalStoreDatabaseIfNotExist();
    if (m_isStoreInICloud) {
        copyThemesAssetAndStart();
        return;
    }
    const QUrl folder = library.mainLibraryURL();
    // nextStepAction() has already tested this for its own calls. The check serves direct ones,
    // such as from tranStartUseBtn.
    if (folder.isEmpty()) {
        tabView->setCurrentIndex(0);
        m_env.showAlert(this, QStringLiteral("FirstRun/tranPLChooseLibraryLocation"),
                        QStringLiteral("FirstRun/tranPLChooseLibraryLocationDes"), {QStringLiteral("OK")});
        return;
    }
    // An existing database is used or migrated, and none is created over it. Creation below is
    // reached only when the folder has no such file.
    if (checkIsLibraryWithURL(folder)) {
        const QString path = folder.toLocalFile();
        switch (QMRLibraryHelper::databaseStateWithLibraryURL(path)) {
        case QMRLibraryHelper::DatabaseState::Current:
            break;
        case QMRLibraryHelper::DatabaseState::Version3:
            // One transaction: a failure leaves the file as it was, and the wizard stays open.
            if (!QMRLibraryHelper::updateDBtoVersion4WithLibURL(path)) {
                m_env.showAlert(this, QStringLiteral("Error:"), QStringLiteral("FirstRun/tranMigrateDbError"),
                                {QStringLiteral("OK")});
                return;
            }
            break;
        case QMRLibraryHelper::DatabaseState::Missing:
        case QMRLibraryHelper::DatabaseState::Unusable:
            // Not a library database: never replaced behind the user's back.
            m_env.showAlert(this, QStringLiteral("Error:"), QStringLiteral("FirstRun/tranFolderHasUnusableLibrary"),
                            {QStringLiteral("OK")});
            // m_finished is still false and the page unchanged, so the user can pick another
            // folder.
            return;
        }
        copyThemesAssetAndStart();
        return;
    }
    // Enabled again on failure only, since success closes the window.
    btnOK->setEnabled(false);
    if (createV3InitDatabase())
        copyThemesAssetAndStart();
    else
        btnOK->setEnabled(true);
}

// A missing folder and a failed creation give the same alert. The result tells startToUseAction()
// whether to go on.
bool QMRFirstRunWindowController::createV3InitDatabase()
{
    const QUrl folder = m_env.library.mainLibraryURL();
    if (!folder.isEmpty() && QMRLibraryHelper::createV3InitDatabaseWithURL(folder.toLocalFile()))
        return true;
    m_env.showAlert(this, QStringLiteral("Error:"), QStringLiteral("FirstRun/tranCreateDbError"), {QStringLiteral("OK")});
    return false;
}

// For a folder the wizard finishes before this returns. For the cloud it finishes later, once the
// question about an existing library is answered.
void QMRFirstRunWindowController::copyThemesAssetAndStart()
{
    MyPreferences &prfs = m_env.prfs;
    QMRLibraryHelper &library = m_env.library;
    if (!m_isStoreInICloud) {
        library.createInitDocumentsIfNotExistWithLibURL(library.mainLibraryURL());
        // Last, so that a wizard stopped before this point comes back at the next launch.
        prfs.setIsFirstLanchV4(true);
        finishAndShowLibrary();
        return;
    }
    // Keeps a second press from starting another round while the answer is awaited.
    tranLibraryNextStepBtn->setEnabled(false);
    QPointer<QMRFirstRunWindowController> self(this);
    library.cloudKitCheckIsHaveRecordWithCompletion([self](bool hasLibrary, const std::optional<CloudSyncError> &) {
        // A failed question counts as a cloud without a library.
        Dispatch::mainAsync([self, hasLibrary] {
            // An answer that comes after the wizard has finished must not finish it a second time.
            if (!self || self->m_finished)
                return;
            MyPreferences &prfs = self->m_env.prfs;
            QMRLibraryHelper &library = self->m_env.library;
            // The cloud is recorded as the store only at this point, so a wizard closed before the
            // answer leaves the earlier setting.
            prfs.setIsLibraryStoreIniCloud(true);
            library.reloadMainLibraryURL();
            self->tranLibraryNextStepBtn->setEnabled(true);
            // A cloud that already has a library does not get the initial documents added.
            if (!hasLibrary)
                library.createInitDocumentsIfNotExistWithLibURL(library.mainLibraryURL());
            prfs.setIsFirstLanchV4(true);
            self->finishAndShowLibrary();
        });
    });
}

void QMRFirstRunWindowController::finishAndShowLibrary()
{
    // Set before close(), because closeEvent() would otherwise queue the end of the application.
    m_finished = true;
    close();
    // Runs before the library is shown, so the document to open first is already known by then.
    setupFirstRunNeedOpenDocURL();
    m_env.helper.clearupOldLibraryAndShowNewLibrary();
}

// Picks the article with the largest uuid whose file exists. With 30, 20 and 10 in the database
// and 30.md missing, the choice is 20.md.
void QMRFirstRunWindowController::setupFirstRunNeedOpenDocURL()
{
    QUrl found;
    QMRLibraryHelper &library = m_env.library;
    if (const std::shared_ptr<QMRDBManager> manager = library.mainLibraryDBManager()) {
        QMRDBManager::ArticleList articles = manager->getAllItemsDBArticleWithSort();
        // Descending order lets the loop below stop at its first hit.
        std::sort(articles.begin(), articles.end(),
                  [](const std::shared_ptr<QMRDBArticle> &a, const std::shared_ptr<QMRDBArticle> &b) {
                      return a->uuid > b->uuid;
                  });
        const QDir docs(library.mainLibraryDocsURL().toLocalFile());
        for (const std::shared_ptr<QMRDBArticle> &article : articles) {
            const QString path = docs.filePath(QStringLiteral("%1.md").arg(article->uuid));
            // An article can be listed in the database without its file being on disk, so the file
            // itself is checked.
            if (QFileInfo::exists(path)) {
                found = QUrl::fromLocalFile(path);
                break;
            }
        }
    }
    // Called in each case: without a database manager or a matching file the helper is given an
    // empty URL.
    m_env.helper.setFirstRunNeedOpenDocURL(found);
}

// The quit is queued on qApp, so it runs after this event has been handled and does not depend on
// the window still existing.
void QMRFirstRunWindowController::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Without a finished wizard there is no window to work in: the application ends, and the
    // wizard comes back at the next launch.
    if (!m_finished && m_env.quitApplication)
        QTimer::singleShot(0, qApp, m_env.quitApplication);
}
