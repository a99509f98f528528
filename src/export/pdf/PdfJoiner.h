#pragma once

#include "export/pdf/PdfPostProcessor.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

// Writes the PDFs printed from the pieces of one page, appended one after the other as they come,
// as one document at `path`, and gives it what printing leaves out (see PdfPostProcessor): jumps
// for the hidden links, an outline and page numbers.
//
// Each part's objects are written out as the part is appended, renumbered, and the part is let go:
// what stays until the end is per page a few numbers and its hidden links (their key text, place
// and dictionary), so memory and time follow the number of pages, whatever their count. What a
// link jumps to may be in a later part, so a page's annotation list and its hidden links' objects
// are written at the end, when every target is known.
//
// The document is written to a temporary file beside `path` and takes its place in finish(); a
// joiner that fails, or goes without finish(), removes it and leaves `path` as it was.
//
// The writing is done by a module opened on the first join (see PdfJoinerBackend.h); when it
// cannot be opened, every call fails with the reason.
//
// Threading: one thread at a time (the export sheet uses a serial queue); no shared state.
class PdfJoinerBackend;

class PdfJoiner
{
public:
    PdfJoiner(const QString &path, PdfPostProcessor::Options options);
    ~PdfJoiner();
    PdfJoiner(const PdfJoiner &) = delete;
    PdfJoiner &operator=(const PdfJoiner &) = delete;

    // Appends the pages of the PDF in `pdf` (named `name` in errors), or of the file at `part`.
    // False with the reason in `error` when it cannot be read or written; the joiner then takes
    // nothing more.
    bool append(const QByteArray &pdf, const QString &name, QString *error = nullptr);
    bool appendFile(const QString &part, QString *error = nullptr);
    // Writes what the appended pages lead to, the outline, the page numbers and the document's
    // tables, and puts the document at its path. False with the reason in `error` (nothing
    // appended, a write failing); `path` is then left as it was.
    bool finish(const QList<PdfOutlineItem> &outline, QString *error = nullptr);

    int pageCount() const;

private:
    // True, with the reason in `error`, when the module could not be opened.
    bool unavailable(QString *error) const;

    std::unique_ptr<PdfJoinerBackend> m_backend;
    QString m_loadError;
};
