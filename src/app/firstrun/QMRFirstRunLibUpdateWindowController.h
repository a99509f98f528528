#pragma once

#include "app/firstrun/FirstRunEnvironment.h"

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

// The upgrade of a library of the previous major version, shown at the first launch in place of
// the first-run wizard when such a library is known. On confirmation its database is migrated to
// version 4 (one transaction: a failure leaves it as it was), the folder becomes the current
// library where it lies and the old location records are retired. A user who does without the
// library can switch to the external folders instead. Closed in any other way it quits the
// application and is offered again at the next launch.
//
// Threading: main thread.
class QMRFirstRunLibUpdateWindowController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCloseDelayMs = 1000;

    explicit QMRFirstRunLibUpdateWindowController(FirstRunEnvironment environment, QWidget *parent = nullptr);
    ~QMRFirstRunLibUpdateWindowController() override;

    // The old library folder (empty when none is known).
    QUrl libURL() const { return m_libURL; }
    bool isFinished() const { return m_finished; }

    void startToUpdateAction();
    void showErrorMessage();

    // Outlets.
    QLabel *tranUpdateTitle = nullptr;
    QLabel *tranUpdateNote = nullptr;
    QLabel *tranLibraryPositionTitle = nullptr;
    QLabel *pathControl = nullptr;
    QPushButton *btnStart = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUI();

    FirstRunEnvironment m_env;
    QUrl m_libURL;
    bool m_finished = false;
};
