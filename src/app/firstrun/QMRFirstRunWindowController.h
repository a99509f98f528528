#pragma once

#include "app/firstrun/FirstRunEnvironment.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The first-run wizard: welcomes the user, presents the two ways of working, lets the user keep
// the library in a folder of their own or in the synchronised store, makes sure the chosen place
// holds a current library database, gives a new library its first content, records the choice in
// the settings and hands over to the library window. Its last step sets isFirstLanchV4.
//
// The first page welcomes; btnOK moves to the second, where the store and the folder are chosen
// and tranLibraryNextStepBtn finishes. A folder is never taken when it cannot be written, and a
// mainlib.db that is no library database, or whose migration fails, keeps the wizard open with
// the file untouched. Closed before it finished, the wizard quits the application and comes back
// at the next launch.
//
// Threading: main thread; the sync engine's answers are moved to it.
class QMRFirstRunWindowController : public QWidget
{
    Q_OBJECT

public:
    explicit QMRFirstRunWindowController(FirstRunEnvironment environment, QWidget *parent = nullptr);
    ~QMRFirstRunWindowController() override;

    void translateUI();

    // Actions.
    void storeInControlAction();
    void changeLibraryAction();
    void prevStepAction();
    void nextStepAction();
    void startToUseAction();

    // Steps.
    void setupTheLibraryLocation();
    void setupNewLibraryLocationWithURL(const QUrl &folderURL);
    static bool checkIsEmptyLibraryFolderWithURL(const QUrl &folderURL);
    // `nextIdentifier` gives the third name's number (QMRCommon::nowDateUUID when empty).
    static QUrl fetchOKLibraryURLWithBaseURL(const QUrl &baseURL, const std::function<qint64()> &nextIdentifier = {});
    static bool checkIsLibraryWithURL(const QUrl &folderURL);
    bool createV3InitDatabase();
    void copyThemesAssetAndStart();
    void setupFirstRunNeedOpenDocURL();

    bool isStoreInICloud() const { return m_isStoreInICloud; }
    bool isFinished() const { return m_finished; }
    int selectedSegment() const;
    // Selects a segment as the control shows it, without running its action.
    void selectSegment(int segment);

    // Outlets.
    QStackedWidget *tabView = nullptr;
    QLabel *trantranWelcomeToUseTitle = nullptr;
    QLabel *tranLibraryModeTitle = nullptr;
    QLabel *tranLibraryNote = nullptr;
    QLabel *tranExternalModeTitle = nullptr;
    QLabel *tranExternalNote = nullptr;
    QPushButton *btnOK = nullptr;
    QLabel *trantranLibraryPositionTitle = nullptr;
    QButtonGroup *segStoreInControl = nullptr;
    QToolButton *segFolder = nullptr;
    QToolButton *segCloud = nullptr;
    QWidget *viewInFolderContainer = nullptr;
    QLabel *tranSaveTo = nullptr;
    QLabel *pathControl = nullptr;
    QLabel *lbLibraryLocation = nullptr;
    QPushButton *trantranSettingLibraryPosButton = nullptr;
    QWidget *viewInCloudContainer = nullptr;
    QLabel *lbInCloudNote = nullptr;
    QPushButton *tranPrevStepBtn = nullptr;
    QPushButton *tranLibraryNextStepBtn = nullptr;
    QPushButton *tranStartUseBtn = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUI();
    void windowDidLoad();
    void takeLibraryFolder(const QUrl &folderURL);
    void showPath(const QUrl &folderURL);
    void finishAndShowLibrary();

    FirstRunEnvironment m_env;
    bool m_isStoreInICloud = false;
    bool m_finished = false;
    QUrl m_shownPath;
};
