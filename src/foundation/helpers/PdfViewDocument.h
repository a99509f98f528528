#pragma once

#include <QString>

#include <memory>

class QPdfDocument;
class QThread;

// Which page sizes openPdfForView reads before it hands the document over.
enum class PdfPageSizes {
    // Every page's: for a view that lays out all pages at once.
    All,
    // None: for a reader that only looks at a page or two (the PDF library reads a page's size
    // the first time it is asked).
    WhenAsked,
};

// Opens the PDF at `path` for a view, off the view's thread.
//
// The PDF library reads the file when the document is loaded, and each page's size the first time
// it is asked (for a page with many link annotations that is most of a millisecond). A view that
// shows all pages at once lays them out from every page's size when the document is set, and a
// long export has thousands of pages, so seconds of the view's thread: with PdfPageSizes::All
// every page's size is asked once on the calling thread, after which the library answers from what
// it has read. The document is then handed to `target`'s thread for the view (the calling thread
// itself for a reader that renders a page there). The file stays open and mapped as the document's
// child until the document goes: it must be replaced (a new file renamed over it, or removed and
// written anew) while the document is open, never rewritten in place.
//
// Null when the file cannot be opened as a PDF. Threading: call it on a background thread; the
// returned document belongs to `target`'s thread (it has no parent: give it one there).
std::unique_ptr<QPdfDocument> openPdfForView(const QString &path, QThread *target,
                                             PdfPageSizes sizes = PdfPageSizes::All);
