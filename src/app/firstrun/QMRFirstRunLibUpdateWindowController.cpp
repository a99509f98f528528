/*
 * Offers to upgrade the known old library in place and, once that is done, opens it. The folder is
 * read once in the constructor; startToUpdateAction() migrates its database, moves the location
 * records over and closes the window. A failure leads to showErrorMessage(), whose second button
 * leaves for the external folders instead. Both ways out set m_finished before the window closes,
 * which is what closeEvent() goes by when it decides whether to quit.
 */
#include "app/firstrun/QMRFirstRunLibUpdateWindowController.h"

#include "app/QMRZNHelper.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Localization.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using velto::platform::localizedString;

QMRFirstRunLibUpdateWindowController::QMRFirstRunLibUpdateWindowController(FirstRunEnvironment environment,
                                                                           QWidget *parent)
    : QWidget(parent, Qt::Window), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("QMRFirstRunLibUpdateWindowController"));
    // Read before buildUI(), which shows the path. The caller can test libURL() right after
    // construction and discard the window when it is empty.
    m_libURL = m_env.helper.fetchVelto3LibraryURL();
    buildUI();
}

QMRFirstRunLibUpdateWindowController::~QMRFirstRunLibUpdateWindowController() = default;

void QMRFirstRunLibUpdateWindowController::buildUI()
{
    auto *layout = new QVBoxLayout(this);
    auto label = [this](const QString &name) {
        auto *made = new QLabel(this);
        made->setObjectName(name);
        made->setTextFormat(Qt::PlainText);
        made->setWordWrap(true);
        return made;
    };
    tranUpdateTitle = label(QStringLiteral("tranUpdateTitle"));
    QFont titleFont = tranUpdateTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    tranUpdateTitle->setFont(titleFont);
    tranUpdateNote = label(QStringLiteral("tranUpdateNote"));
    tranLibraryPositionTitle = label(QStringLiteral("tranLibraryPositionTitle"));
    pathControl = label(QStringLiteral("pathControl"));
    pathControl->setWordWrap(false);
    // With the width hint ignored, a long path cannot force the window wider.
    pathControl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btnStart = new QPushButton(this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setDefault(true);

    layout->addWidget(tranUpdateTitle);
    layout->addWidget(tranUpdateNote);
    layout->addSpacing(8);
    layout->addWidget(tranLibraryPositionTitle);
    layout->addWidget(pathControl);
    layout->addStretch(1);
    layout->addWidget(btnStart, 0, Qt::AlignRight);

    setWindowTitle(localizedString("FirstRun/WindowTitle"));
    tranUpdateTitle->setText(localizedString("Welcome to upgrade to Velto 4!"));
    tranUpdateNote->setText(localizedString("upgradeVelto4Note"));
    tranLibraryPositionTitle->setText(localizedString("Current Library location:"));
    const QString path = QDir::toNativeSeparators(m_libURL.toLocalFile());
    pathControl->setToolTip(path);
    // Elided once for a fixed 520 pixels, which suits the 560-pixel window; the tooltip holds the
    // whole path.
    pathControl->setText(pathControl->fontMetrics().elidedText(path, Qt::ElideMiddle, 520));
    btnStart->setText(localizedString("Confirm Upgrade"));
    connect(btnStart, &QPushButton::clicked, this, [this] { startToUpdateAction(); });
    resize(560, 300);
}

void QMRFirstRunLibUpdateWindowController::startToUpdateAction()
{
    if (m_libURL.isEmpty()) {
        showErrorMessage();
        return;
    }
    const QString folder = m_libURL.toLocalFile();
    // A folder that vanished has no database: the migration fails before any location is stored,
    // so it is never made again as an empty library.
    const bool migrated = QMRLibraryHelper::checkDBIsOKWithLibraryURL(folder) ||
                          QMRLibraryHelper::updateDBtoVersion4WithLibURL(folder);
    // Made before any setting is touched: without a bookmark the new location could not be
    // recorded, so an empty one counts as a failure even after a successful migration.
    const QByteArray bookmark = QMRLibraryHelper::bookmarkDataWithURL(m_libURL);
    if (!migrated || bookmark.isEmpty()) {
        showErrorMessage();
        return;
    }
    // The new location is recorded in the settings and on disk before the old records are cleared,
    // so stopping in between does not lose the folder.
    MyPreferences &prfs = m_env.prfs;
    prfs.setBookmarkForMainLibraryV4SaveURL(bookmark);
    m_env.library.saveTheLibraryLocationURLToDiskWithData(bookmark);
    m_env.library.reloadMainLibraryURL();
    prfs.setBookmarkForMainLibrarySaveURL(QByteArray());
    QFile::remove(QDir(m_env.supportFolder).filePath(QStringLiteral("libraryLocationURL.data")));
    prfs.setIsFirstLanchV4(true);
    // Has to come before close(), or closeEvent() would queue the end of the application.
    m_finished = true;
    close();
    m_env.helper.clearupOldLibraryAndShowNewLibrary();
}

void QMRFirstRunLibUpdateWindowController::showErrorMessage()
{
    // The answer comes after this method has returned, when the window may be gone, so the
    // callbacks hold a guarded pointer.
    QPointer<QMRFirstRunLibUpdateWindowController> self(this);
    m_env.showAlert(this, QStringLiteral("Error:"), QStringLiteral("FailedToUpgradeLibraryNote"),
                    {QStringLiteral("OK"), QStringLiteral("I don't use the Library")}, [self](int button) {
                        // Button 0 just ends the alert and leaves the upgrade window open for
                        // another try.
                        if (!self || button != 1)
                            return;
                        MyPreferences &prfs = self->m_env.prfs;
                        prfs.setIsFirstLanchV4(true);
                        prfs.setIsLauchExternalModeFirst(true);
                        self->m_finished = true;
                        self->m_env.helper.showExternalModeAction();
                        // The window stays for another second after the external folders are asked
                        // for. m_finished is already true, so this close does not quit.
                        QTimer::singleShot(kCloseDelayMs, self.data(), [self] {
                            if (self)
                                self->close();
                        });
                    });
}

// The quit is queued so that the close event is handled first, and its context is qApp so that it
// does not depend on this window still existing.
void QMRFirstRunLibUpdateWindowController::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!m_finished && m_env.quitApplication)
        QTimer::singleShot(0, qApp, m_env.quitApplication);
}
