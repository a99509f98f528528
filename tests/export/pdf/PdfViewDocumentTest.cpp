#include "foundation/helpers/PdfViewDocument.h"

#include "export/pdf/ExportPdfTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using velto::test::link;
using velto::test::makePdf;

namespace {

// Opens the file on a thread of its own, for the main thread, as the export sheet does.
std::unique_ptr<QPdfDocument> openOnAnotherThread(const QString &path)
{
    std::unique_ptr<QPdfDocument> document;
    QThread *mainThread = QCoreApplication::instance()->thread();
    std::thread opener([&] { document = openPdfForView(path, mainThread); });
    opener.join();
    return document;
}

} // namespace

// A document opened off the main thread arrives there whole: its pages, their sizes (pages of
// different sizes, with links) as a document opened on the main thread gives them, and it still
// reads its file (rendering a page), also once the file was replaced; a file that is not a PDF,
// or none, gives no document.
TEST(PdfViewDocument, OpensOffTheMainThreadForTheMainThreadWithEveryPageSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shown.pdf"));
    QJsonArray pages;
    for (int i = 0; i < 12; ++i) {
        QJsonArray links;
        for (int j = 0; j < 20; ++j)
            links.append(link(QStringLiteral("https://example.com/%1/%2").arg(i).arg(j), 30 + j * 20, 700));
        pages.append(QJsonObject{{QStringLiteral("links"), links},
                                 {QStringLiteral("size"), i % 3 == 2 ? QJsonArray{842, 595} : QJsonArray{595, 842}}});
    }
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"), pages}}, path));

    std::unique_ptr<QPdfDocument> document = openOnAnotherThread(path);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->thread(), QThread::currentThread());
    EXPECT_EQ(document->status(), QPdfDocument::Status::Ready);
    QPdfDocument direct;
    ASSERT_EQ(direct.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(document->pageCount(), 12);
    for (int page = 0; page < 12; ++page)
        EXPECT_EQ(document->pagePointSize(page), direct.pagePointSize(page)) << page;
    EXPECT_EQ(document->pagePointSize(2), QSizeF(842, 595));
    EXPECT_FALSE(document->render(11, QSize(60, 85)).isNull());
    // The next print replaces the file (renamed over it): the shown document still reads its own.
    const QString next = dir.filePath(QStringLiteral("next.pdf"));
    ASSERT_TRUE(makePdf({{QStringLiteral("pages"), QJsonArray{QJsonObject{{QStringLiteral("links"), QJsonArray{}}}}}}, next));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(next, path));
    EXPECT_EQ(document->pageCount(), 12);
    EXPECT_FALSE(document->render(10, QSize(60, 85)).isNull());

    const QString notPdf = dir.filePath(QStringLiteral("not.pdf"));
    QFile file(notPdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.7\nthis is not one\n");
    file.close();
    EXPECT_FALSE(openOnAnotherThread(notPdf));
    EXPECT_FALSE(openOnAnotherThread(dir.filePath(QStringLiteral("missing.pdf"))));
}
