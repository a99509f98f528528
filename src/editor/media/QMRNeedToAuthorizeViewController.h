#pragma once

#include "window/views/QMRPopoverBaseViewController.h"

#include <QPointer>

#include <QLabel>
#include <QPushButton>

// The panel the editor lays over the text when the pictures of a document lie in a folder the
// application may not read yet: a note ("localImagesAuthorizeAccessNote") and the buttons
// "Authorize" and "Close", which the editor connects to its own actions (clicked()).
class QMRNeedToAuthorizeViewController : public QMRPopoverBaseViewController
{
    Q_OBJECT

public:
    explicit QMRNeedToAuthorizeViewController(QObject *parent = nullptr);

    // Made with the view (view() loads it).
    QPushButton *btnAuth() const { return m_btnAuth; }
    QPushButton *btnClose() const { return m_btnClose; }
    QLabel *lbNote() const { return m_lbNote; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QPushButton> m_btnAuth;
    QPointer<QPushButton> m_btnClose;
    QPointer<QLabel> m_lbNote;
};
