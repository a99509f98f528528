/*
 * Builds the passphrase form in one of two shapes: two fields for an export, one for an import.
 * Every edit of a field runs updateOK, which compares the fields and sets the mismatch label and
 * the OK button together. Accepting or rejecting the button box ends the dialog. The passphrase is
 * not stored apart from its field, so passphrase() works only while the dialog still exists.
 */
#include "publishing/preferences/ServicesPassphraseDialog.h"

#include "platform/Localization.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

ServicesPassphraseDialog::ServicesPassphraseDialog(Mode mode, QWidget *parent) : QDialog(parent), m_mode(mode)
{
    // Opened window-modal on the pane's window; gone once answered.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(mode == Mode::Export ? localizedString("Export Services") : localizedString("Import Services"));
    auto *note = new QLabel(mode == Mode::Export
                                ? localizedString("The file holds your services' passwords and tokens. Choose a "
                                                  "passphrase to protect it; you need it to import the file.")
                                : localizedString("Enter the passphrase the file was exported with."),
                            this);
    note->setWordWrap(true);
    passphraseField = new QLineEdit(this);
    passphraseField->setObjectName(QStringLiteral("passphrase"));
    passphraseField->setEchoMode(QLineEdit::Password);
    auto *form = new QFormLayout;
    form->addRow(localizedString("Passphrase:"), passphraseField);
    if (mode == Mode::Export) {
        confirmationField = new QLineEdit(this);
        confirmationField->setObjectName(QStringLiteral("passphraseAgain"));
        confirmationField->setEchoMode(QLineEdit::Password);
        form->addRow(localizedString("Again:"), confirmationField);
        // Connected inside the branch because an import leaves confirmationField null.
        connect(confirmationField, &QLineEdit::textChanged, this, &ServicesPassphraseDialog::updateOK);
    }
    mismatchLabel = new QLabel(localizedString("The two passphrases differ."), this);
    mismatchLabel->hide();

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(localizedString("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(localizedString("Cancel"), QDialogButtonBox::RejectRole);
    btnOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(passphraseField, &QLineEdit::textChanged, this, &ServicesPassphraseDialog::updateOK);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(mismatchLabel);
    layout->addWidget(buttons);
    // Runs last because it uses the fields, the label and btnOK; it disables OK while the
    // passphrase is still empty.
    updateOK();
}

QString ServicesPassphraseDialog::passphrase() const
{
    return passphraseField->text();
}

void ServicesPassphraseDialog::updateOK()
{
    // The mode test comes first because confirmationField is null for an import. An empty second
    // field does not count as a mismatch yet: "abc" and "" show no label, "abc" and "ab" do.
    const bool differ = m_mode == Mode::Export && !confirmationField->text().isEmpty()
                        && confirmationField->text() != passphraseField->text();
    mismatchLabel->setVisible(differ);
    // Two empty fields compare equal here, so the separate test for a non-empty passphrase is what
    // keeps OK disabled for them.
    const bool confirmed = m_mode == Mode::Import || confirmationField->text() == passphraseField->text();
    btnOK->setEnabled(!passphraseField->text().isEmpty() && confirmed);
}
