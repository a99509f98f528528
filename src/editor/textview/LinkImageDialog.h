#pragma once

#include <QDialog>

class QLineEdit;

// The window-modal dialog of the link and image commands: an address field over a title field
// (280 × 44 each), the address focused first, OK and Cancel.
class LinkImageDialog : public QDialog
{
    Q_OBJECT

public:
    LinkImageDialog(bool image, const QString &selectedText, QWidget *parent);

    QString address() const;
    QString title() const;
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *titleField() const { return m_title; }

private:
    QLineEdit *m_address = nullptr;
    QLineEdit *m_title = nullptr;
};
