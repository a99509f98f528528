/*
 * Passes the window's export, copy and share actions on to one helper object, built when the first
 * of them runs and reused afterwards. Only the PDF action hands its sender on; the others drop it.
 */
#include "window/QMRBaseWindowController.h"

#include "window/export/WindowExportCommands.h"

// The window's export and copy commands live in WindowExportCommands; the controller forwards.

WindowExportCommands &QMRBaseWindowController::exportCommands()
{
    // The helper takes the controller as its QObject parent, which deletes it, so no delete is
    // needed here.
    if (!m_exportCommands)
        m_exportCommands = new WindowExportCommands(*this);
    return *m_exportCommands;
}

void QMRBaseWindowController::exportAsDocx(QObject *)
{
    exportCommands().exportAsDocx();
}

void QMRBaseWindowController::exportToEpub(QObject *)
{
    exportCommands().exportToEpub();
}

void QMRBaseWindowController::exportAsRTF(QObject *)
{
    exportCommands().exportAsRTF();
}

void QMRBaseWindowController::copyRichText(QObject *)
{
    exportCommands().copyRichText();
}

void QMRBaseWindowController::shareSaveAsPDF(QObject *sender)
{
    exportCommands().shareSaveAsPDF(sender);
}

void QMRBaseWindowController::imagesCombineAction(QObject *)
{
    exportCommands().imagesCombineAction();
}

void QMRBaseWindowController::showShareMenuAction(QObject *)
{
    exportCommands().showShareMenuAction();
}
