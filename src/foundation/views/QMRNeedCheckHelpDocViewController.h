#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// A small popover content that asks the user to read the help document, with a Close button
// that closes the window it is shown in.
class QMRNeedCheckHelpDocViewController : public QWidget
{
public:
    explicit QMRNeedCheckHelpDocViewController(QWidget *parent = nullptr);

    QLabel *lbNote() const { return m_lbNote; }
    QPushButton *btnClose() const { return m_btnClose; }

private:
    QPointer<QLabel> m_lbNote;
    QPointer<QPushButton> m_btnClose;
};
