#pragma once

#include "export/epub/QMRSaveToEpubWindowController.h"

// Registers the EPUB export sheet with the document windows (one sheet per window, made on first
// use) and the application's copier of a library document's media, which the book build uses to
// put each library document's media beside its page. Call once at start-up, on the main thread.
void registerEpubExportSheets(QMRSaveToEpubWindowController::MediaExporter mediaExporter);
