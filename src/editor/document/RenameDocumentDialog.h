#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The rename dialog of a document: the current file name in a field, the name without its
// extension selected shortly after the dialog shows, OK and Cancel.
class RenameDocumentDialog : public QDialog
{
    Q_OBJECT

public:
    RenameDocumentDialog(const QString &currentName, QWidget *parent);

    QLineEdit *nameField() const { return m_field; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Selects the name before an extension of two or more characters; other values keep their
    // selection.
    static void selectedFilenameNoExtWithTextField(QLineEdit *field);

private:
    QLineEdit *m_field = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
