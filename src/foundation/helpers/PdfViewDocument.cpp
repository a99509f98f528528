#include "foundation/helpers/PdfViewDocument.h"

#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QThread>

std::unique_ptr<QPdfDocument> openPdfForView(const QString &path, QThread *target, PdfPageSizes sizes)
{
    auto document = std::make_unique<QPdfDocument>();
    // The file (and the buffer over its mapping) are the document's children, so they move to
    // the view's thread with it and go after it.
    auto *file = new QFile(path, document.get());
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    // The PDF library reads the file in small blocks, each a seek and a read: over the mapped
    // file they are copies in memory, not system calls (a third of the time of reading the page
    // sizes of a long document with many links).
    QIODevice *source = file;
    if (uchar *bytes = file->size() > 0 ? file->map(0, file->size()) : nullptr) {
        auto *buffer = new QBuffer(document.get());
        buffer->setData(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), file->size()));
        if (buffer->open(QIODevice::ReadOnly))
            source = buffer;
    }
    document->load(source);
    if (document->status() != QPdfDocument::Status::Ready)
        return nullptr;
    if (sizes == PdfPageSizes::All) {
        for (int page = 0, count = document->pageCount(); page < count; ++page)
            document->pagePointSize(page);
    }
    document->moveToThread(target);
    return document;
}
