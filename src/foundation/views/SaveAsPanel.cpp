/*
 * Builds and configures a save dialog but does not show it. The dialog belongs to the given window
 * and deletes itself on closing, so a pointer to it must not be used after that.
 */
#include "foundation/views/SaveAsPanel.h"

#include <QFileDialog>

namespace velto::foundation {

QFileDialog *makeSaveAsPanel(QWidget *window, const QString &suffix, const QString &proposedBaseName)
{
    auto *panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral("*.%1").arg(suffix));
    panel->setDefaultSuffix(suffix);
    const QString base = proposedBaseName.isEmpty() ? QStringLiteral("Untitled") : proposedBaseName;
    // With suffix "txt" and an empty name this proposes "Untitled.txt".
    panel->selectFile(base + QLatin1Char('.') + suffix);
    return panel;
}

} // namespace velto::foundation
