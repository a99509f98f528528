/*
 * Asks for an address and a title, with one flag choosing between the link and the image wording.
 * The dialog changes no text itself: the caller runs it, checks whether it was accepted, and then
 * reads both fields while the dialog still exists.
 */
#include "editor/textview/LinkImageDialog.h"

#include "platform/Localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

LinkImageDialog::LinkImageDialog(bool image, const QString &selectedText, QWidget *parent)
    : QDialog(parent)
{
    // Blocks input to the parent window only; other windows stay usable.
    setWindowModality(Qt::WindowModal);
    const QString message = localizedString(image ? "Insert Image Syntax" : "Insert Link");
    setWindowTitle(message);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(message, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(
        localizedString(image ? "Please fill image url and title." : "Please fill link url and title."), this));

    m_address = new QLineEdit(this);
    m_address->setPlaceholderText(localizedString(image ? "Image URL" : "Link URL"));
    m_address->setFixedSize(280, 44);
    m_title = new QLineEdit(this);
    m_title->setPlaceholderText(localizedString(image ? "Image Title" : "Link Title"));
    m_title->setFixedSize(280, 44);
    m_title->setText(selectedText);
    layout->addWidget(m_address);
    layout->addWidget(m_title);
    setTabOrder(m_address, m_title);

    auto *buttons = new QDialogButtonBox(this);
    // As the default button, OK also answers Return pressed in either field.
    buttons->addButton(localizedString("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(localizedString("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The title may already hold the selected text, so typing starts at the address.
    m_address->setFocus();
}

QString LinkImageDialog::address() const
{
    // Returned as typed, and possibly empty, since OK accepts whatever the fields hold.
    return m_address->text();
}

QString LinkImageDialog::title() const
{
    return m_title->text();
}
