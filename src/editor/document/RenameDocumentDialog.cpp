/*
 * Builds the rename dialog and preselects the part of the name a user is likely to change. It
 * checks nothing itself: the typed text stays in the field, and the code that opened the dialog
 * reads and validates it once accepted is emitted.
 */
#include "editor/document/RenameDocumentDialog.h"

#include "platform/Localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

constexpr int kSelectDelayMs = 100;

} // namespace

RenameDocumentDialog::RenameDocumentDialog(const QString &currentName, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(localizedString("Rename"));
    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(localizedString("Rename the Document: %1").arg(currentName), this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(localizedString("Please enter the new Document name, the default extension is: %1").arg(QStringLiteral(".md")), this));
    m_field = new QLineEdit(currentName, this);
    m_field->setFixedSize(300, 24);
    layout->addWidget(m_field);
    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(localizedString("OK"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(localizedString("Cancel"), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_field->setFocus();
    // Delayed so that the selection is made after the constructor has returned and the dialog can
    // be shown. With the field as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(kSelectDelayMs, m_field, [field = m_field] { selectedFilenameNoExtWithTextField(field); });
}

// "report.md" has its dot at 6 and two characters after it, so "report" is selected. "main.c" has
// only one, and ".profile" has its dot at 0; both return early.
void RenameDocumentDialog::selectedFilenameNoExtWithTextField(QLineEdit *field)
{
    const QString value = field->text();
    const qsizetype dot = value.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || value.size() - dot - 1 < 2)
        return;
    field->setSelection(0, int(dot));
}
