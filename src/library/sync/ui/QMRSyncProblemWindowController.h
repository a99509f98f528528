#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QMRSyncRepairActions;

// The sheet that offers the three repair actions of library sync: re-download everything from the
// cloud, re-upload the current library, and the sync-state check ("Try to fix sync problem").
// Built in code; window-modal on the window it is opened on. Its owner keeps it, so the same
// sheet is shown each time: the try-fix button stays disabled from a click until the check's
// completion, also when the sheet is opened again meanwhile.
//
// Threading: main thread.
class QMRSyncProblemWindowController : public QDialog
{
    Q_OBJECT

public:
    explicit QMRSyncProblemWindowController(QMRSyncRepairActions &actions, QWidget *parent = nullptr);

    // Opens the sheet window-modal on `window` (or as it is when null).
    void showOnWindow(QWidget *window);
    void translateUI();

    void tryFixSyncAction();
    void reDownloadAllAction();
    void reUploadAllAction();
    // Ends the sheet with return code 0.
    void cancelAction();
    // What "Sync Server…" does (the application opens the server sign-in); the button shows
    // only once an action is set.
    void setServerSettingsAction(std::function<void()> action);

    QPushButton *tranClose = nullptr;
    QPushButton *tranReDownload = nullptr;
    QPushButton *tranReUpload = nullptr;
    QPushButton *tranTryFixBtn = nullptr;
    QPushButton *tranServerBtn = nullptr;
    QLabel *lbReDownloadNote = nullptr;
    QLabel *lbReUploadNote = nullptr;
    QLabel *lbNoticeNote = nullptr;
    QLabel *lbTryFixNote = nullptr;

protected:
    void reject() override;

private:
    QMRSyncRepairActions &m_actions;
    std::function<void()> m_serverSettingsAction;
};
