/*
 * Builds a password form whose OK button follows what is typed. Each edit of a field runs
 * update(), which picks a note, and OK is enabled exactly when that note is empty. Closing goes
 * through done(), which keeps the accepted text for password() and empties the fields, so callers
 * read the password after the dialog has closed.
 */
#include "preferences/transfer/SettingsPasswordDialog.h"

#include "platform/Localization.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

SettingsPasswordDialog::SettingsPasswordDialog(Purpose purpose, QWidget *parent) : QDialog(parent), m_purpose(purpose)
{
    setWindowTitle(purpose == Export ? localizedString("Export Preferences Data...")
                                     : localizedString("Import Preferences Data..."));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(purpose == Export
                                 ? localizedString("Choose a password for the file. It seals your settings and the "
                                                   "secrets of your services; you need it to import the file.")
                                 : localizedString("Enter the password the file was exported with."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *form = new QFormLayout();
    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setObjectName(QStringLiteral("password"));
    form->addRow(localizedString("Password:"), m_field);
    // Only an export has the second field. For an import m_confirm stays null, so code that
    // touches it must check the purpose or the pointer first.
    if (purpose == Export) {
        m_confirm = new QLineEdit(this);
        m_confirm->setEchoMode(QLineEdit::Password);
        m_confirm->setObjectName(QStringLiteral("confirm"));
        form->addRow(localizedString("Confirm:"), m_confirm);
    }
    layout->addLayout(form);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_field, &QLineEdit::textChanged, this, [this] { update(); });
    if (m_confirm)
        connect(m_confirm, &QLineEdit::textChanged, this, [this] { update(); });
    // Sets the first note and disables OK for the still empty fields, as no textChanged has fired
    // yet. It uses m_note and m_ok, so both must exist by now.
    update();
}

void SettingsPasswordDialog::update()
{
    QString note;
    const QString text = m_field->text();
    // Length is checked before the match: with 7 characters typed the note asks for 8, and only
    // from 8 on are the two fields compared.
    if (m_purpose == Export) {
        if (text.size() < kMinimumLength)
            note = localizedString("The password needs at least %1 characters.").arg(kMinimumLength);
        else if (text != m_confirm->text())
            note = localizedString("The two passwords do not match.");
    } else if (text.isEmpty()) {
        note = localizedString("Enter the password.");
    }
    m_note->setText(note);
    m_ok->setEnabled(note.isEmpty());
}

void SettingsPasswordDialog::done(int result)
{
    // "OK" only while the entry is acceptable, also when Return reaches a disabled button.
    if (result == QDialog::Accepted && !m_ok->isEnabled())
        return;
    // Taken before the clearing, because clear() empties the field and, through textChanged, makes
    // update() disable OK. A cancel leaves an empty password.
    m_password = result == QDialog::Accepted ? m_field->text() : QString();
    m_field->clear();
    if (m_confirm)
        m_confirm->clear();
    QDialog::done(result);
}
