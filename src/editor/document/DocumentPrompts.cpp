/*
 * Asks the user, in blocking dialogs, how to settle a conflict with the disk text or where to save
 * a document whose file is gone. Both only return the answer; acting on it is left to the caller.
 */
#include "editor/document/DocumentPrompts.h"

#include "editor/document/QMRZNDocument.h"
#include "platform/Localization.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

using velto::platform::localizedString;

DocumentConflictChoice DocumentPrompts::askConflictChoice(QMRZNDocument &document, QWidget *window)
{
    QMessageBox box(QMessageBox::Warning, localizedString("The file changed on disk"),
                    localizedString("“%1” was changed by another program while you had unsaved changes.")
                        .arg(QFileInfo(document.fileURL().toLocalFile()).fileName()),
                    QMessageBox::NoButton, window);
    box.setInformativeText(localizedString("The text on disk was kept as a version. Which text should the file hold?"));
    // Without a window there is nothing to be modal on, so the box then blocks the whole
    // application.
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton *keepMine = box.addButton(localizedString("Keep My Text"), QMessageBox::AcceptRole);
    QPushButton *takeDisk = box.addButton(localizedString("Use the Text on Disk"), QMessageBox::DestructiveRole);
    box.addButton(localizedString("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(keepMine);
    box.exec();
    // The buttons are custom, so the answer is read from the clicked button; Escape counts as the
    // reject button and ends in Cancel.
    if (box.clickedButton() == keepMine)
        return DocumentConflictChoice::KeepMine;
    if (box.clickedButton() == takeDisk)
        return DocumentConflictChoice::TakeDiskText;
    return DocumentConflictChoice::Cancel;
}

QUrl DocumentPrompts::askWhereToSave(QMRZNDocument &document, QWidget *window)
{
    // The dialog starts at the old path, so its folder and file name are proposed again.
    const QString path = QFileDialog::getSaveFileName(
        window, localizedString("The document's file is gone. Save it as:"), document.fileURL().toLocalFile());
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}
