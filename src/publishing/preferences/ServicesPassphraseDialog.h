#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the passphrase that seals an export of the service lists (typed twice, so a typing
// slip cannot lock the file) or opens an import (typed once). OK is enabled only for a non-empty
// passphrase, typed the same both times. It is window-modal and deletes itself when closed.
class ServicesPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { Export, Import };

    ServicesPassphraseDialog(Mode mode, QWidget *parent = nullptr);

    QString passphrase() const;

    QLineEdit *passphraseField = nullptr;
    // Only for an export.
    QLineEdit *confirmationField = nullptr;
    QLabel *mismatchLabel = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void updateOK();

    Mode m_mode;
};
