#pragma once

#include "export/pdf/PdfPostProcessor.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What writes a joined PDF (see PdfJoiner for the contract of each call). It lives in a module of
// its own, built with the PDF library it needs and opened when the first PDF is joined, so that
// the program does not load that library and its cryptography chain at every start.
class PdfJoinerBackend
{
public:
    virtual ~PdfJoinerBackend() = default;
    virtual bool append(const QByteArray &pdf, const QString &name, QString *error) = 0;
    virtual bool appendFile(const QString &part, QString *error) = 0;
    virtual bool finish(const QList<PdfOutlineItem> &outline, QString *error) = 0;
    virtual int pageCount() const = 0;
};

// The module's one entry point: a new joiner writing to `path`, owned by the caller.
using PdfJoinerFactory = PdfJoinerBackend *(*)(const QString &path, PdfPostProcessor::Options options);
inline constexpr char kPdfJoinerFactoryName[] = "velto_create_pdf_joiner";
