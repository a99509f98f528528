#pragma once

#include <QMainWindow>
#include <QPointer>

class QMRBaseWindowController;

// The main window of a document window controller: at least 550 × 300, and it hands its close
// requests, resizes, state changes and activation to its controller.
class QMRWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 550;
    static constexpr int kMinimumHeight = 300;

    explicit QMRWindow(QMRBaseWindowController *controller, QWidget *parent = nullptr);

    QMRBaseWindowController *controller() const { return m_controller; }
    // Closes without asking the controller again (it already answered).
    void closeWithoutAsking();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QMRBaseWindowController> m_controller;
    bool m_closeApproved = false;
};
