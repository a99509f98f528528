#pragma once

#include <QString>

#include <memory>

class QPdfDocument;
class QThread;

// Opens the PDF at `path` for a view that shows all its pages at once.
//
// Such a view lays its pages out from every page's size when the document is set, and the PDF
// library reads each page's size from the file the first time it is asked (for a page with many
// link annotations that is most of a millisecond; a long export has thousands of pages, so seconds
// of the view's thread). Here every page's size is asked once on the calling thread, after which the
// library answers from what it has read, and the document is handed to `target`'s thread for the
// view. The file stays open and mapped as the document's child until the document goes: it must be
// replaced (a new file renamed over it, or removed and written anew) while the document is open,
// never rewritten in place.
//
// Null when the file cannot be opened as a PDF. Threading: call it on a background thread; the
// returned document belongs to `target`'s thread (it has no parent: give it one there).
std::unique_ptr<QPdfDocument> openPdfForView(const QString &path, QThread *target);
