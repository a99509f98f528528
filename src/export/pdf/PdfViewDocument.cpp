#include "export/pdf/PdfViewDocument.h"

#include <QFile>
#include <QPdfDocument>
#include <QThread>

std::unique_ptr<QPdfDocument> openPdfForView(const QString &path, QThread *target)
{
    auto document = std::make_unique<QPdfDocument>();
    // The file is the document's child, so it moves to the view's thread with it and is closed
    // when the document goes.
    auto *file = new QFile(path, document.get());
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    document->load(file);
    if (document->status() != QPdfDocument::Status::Ready)
        return nullptr;
    for (int page = 0, count = document->pageCount(); page < count; ++page)
        document->pagePointSize(page);
    document->moveToThread(target);
    return document;
}
