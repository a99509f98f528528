#pragma once

// Registers the PDF export sheet with the layers that open it: the editor's sheet opener
// (kind "pdf", one sheet per editor) and the document window's export sheets (one per window,
// for lists of library documents). Other kinds stay with the factories registered before.
// Call once at start-up, on the main thread.
void registerPdfExportSheets();
