// Prints postprocess_300_pages (the post-processing of a printed PDF of 300 pages with 3,000
// hidden links and 600 headings, median of three), export_load (the render and page load) and
// export_1024kb (render, load, print and post-process of a generated 1 MB document through the
// PDF sheet), all in ms.
#include "foundation/web/ExportPageLoader.h"
#include "export/pdf/PdfPostProcessor.h"
#include "export/pdf/QMRSaveToPDFWindowController.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/UrlSchemes.h"
#include "platform/UserDefaults.h"

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Handle = QPDFObjectHandle;

QString hiddenLink(const QString &key)
{
    return QLatin1String(PdfPostProcessor::kHiddenLinkBase) + QLatin1String(PdfPostProcessor::kHiddenLinkPrefix) + key;
}

Handle linkAnnotation(QPDF &pdf, const QString &uri, double x, double y)
{
    Handle action = Handle::newDictionary();
    action.replaceKey("/S", Handle::newName("/URI"));
    action.replaceKey("/URI", Handle::newString(uri.toStdString()));
    Handle annotation = Handle::newDictionary();
    annotation.replaceKey("/Type", Handle::newName("/Annot"));
    annotation.replaceKey("/Subtype", Handle::newName("/Link"));
    annotation.replaceKey("/Rect", Handle::newArray(Handle::Rectangle(x, y, x + 20, y + 12)));
    annotation.replaceKey("/A", action);
    return pdf.makeIndirectObject(annotation);
}

// A printed PDF as the sheet gets it: each page holds two heading marks, four links to headings
// and four footnote links (references and back-references), 300 pages in all.
QList<PdfOutlineItem> writeLargePdf(const QString &path)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    QList<PdfOutlineItem> outline;
    int heading = 0;
    for (int p = 0; p < 300; ++p) {
        std::vector<Handle> annots;
        for (int h = 0; h < 2; ++h, ++heading) {
            const QString anchor = QStringLiteral("1_%1:1_%1:9").arg(heading);
            annots.push_back(linkAnnotation(pdf, hiddenLink(QStringLiteral("positionMark-") + anchor), 40, 700 - h * 300));
            outline.append({QStringLiteral("Heading %1").arg(heading), QStringLiteral("positionMark-") + anchor,
                            1 + heading % 3});
        }
        for (int l = 0; l < 4; ++l) {
            const int target = (p * 7 + l * 131) % 600;
            annots.push_back(linkAnnotation(pdf, hiddenLink(QStringLiteral("1_%1:1_%1:9").arg(target)), 60 + l * 30, 500));
        }
        for (int f = 0; f < 4; ++f) {
            const int note = p * 2 + f / 2;
            const QString key = QStringLiteral("fnp1_fnref-n%1").arg(note) + (f % 2 ? QStringLiteral("_ref") : QString());
            annots.push_back(linkAnnotation(pdf, hiddenLink(key), 60 + f * 30, 300));
        }
        Handle page = Handle::newDictionary();
        page.replaceKey("/Type", Handle::newName("/Page"));
        page.replaceKey("/MediaBox", Handle::newArray(Handle::Rectangle(0, 0, 595, 842)));
        page.replaceKey("/Contents", Handle::newStream(&pdf, "q Q\n"));
        page.replaceKey("/Resources", Handle::newDictionary());
        page.replaceKey("/Annots", Handle::newArray(annots));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
    return outline;
}

QByteArray generatedDocument(qsizetype bytes)
{
    QByteArray text = "# Generated\n\n[TOC]\n\n";
    int n = 0;
    while (text.size() < bytes) {
        ++n;
        text += "## Heading " + QByteArray::number(n) + "\n\nSome text with a [link](https://example.com/" +
                QByteArray::number(n) + "), *emphasis* and a note[^n" + QByteArray::number(n) + "].\n\n- one\n- two\n\n```cpp\nint x = " +
                QByteArray::number(n) + ";\n```\n\n[^n" + QByteArray::number(n) + "]: Note " + QByteArray::number(n) + ".\n\n";
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking", 0);
    velto::platform::registerApplicationUrlSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QTemporaryDir dir;
    velto::platform::UserDefaults::setStandard(velto::platform::UserDefaults::createTemporary());
    QMRData::setFolderRoots({dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("caches")),
                             dir.filePath(QStringLiteral("documents")), {}});

    // Post-processing.
    const QString source = dir.filePath(QStringLiteral("large.pdf"));
    const QList<PdfOutlineItem> outline = writeLargePdf(source);
    std::vector<qint64> runs;
    for (int run = 0; run < 3; ++run) {
        const QString copy = dir.filePath(QStringLiteral("run%1.pdf").arg(run));
        QFile::copy(source, copy);
        QElapsedTimer timer;
        timer.start();
        if (!PdfPostProcessor::fixPDFLinks(copy, outline, {}))
            std::fprintf(stderr, "post-processing failed\n");
        runs.push_back(timer.elapsed());
    }
    std::sort(runs.begin(), runs.end());
    std::printf("postprocess_300_pages: %lld ms\n", static_cast<long long>(runs[1]));

    // The whole export of a 1 MB document (another size in kilobytes as the first argument).
    MyPreferences::sharedInstance().setIsEnableMath(false);
    const qsizetype kilobytes = argc > 1 ? std::atoi(argv[1]) : 1024;
    QFile document(dir.filePath(QStringLiteral("big.md")));
    document.open(QIODevice::WriteOnly);
    document.write(generatedDocument(kilobytes * 1024));
    document.close();
    QMRSaveToPDFWindowController sheet;
    bool done = false;
    bool ok = false;
    QObject::connect(&sheet, &QMRSaveToPDFWindowController::pdfFinished, &sheet, [&](bool printed) {
        done = true;
        ok = printed;
    });
    sheet.window();
    QElapsedTimer timer;
    timer.start();
    QObject::connect(sheet.webView(), &ExportPageLoader::loaded, &sheet, [&](bool) {
        std::printf("export_load: %lld ms\n", static_cast<long long>(timer.elapsed()));
    });
    sheet.setupExportLibraryDocs({QUrl::fromLocalFile(document.fileName())}, QUrl::fromLocalFile(dir.path()));
    while (!done && timer.elapsed() < 3600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (ok)
        std::printf("export_%lldkb: %lld ms\n", static_cast<long long>(kilobytes), static_cast<long long>(timer.elapsed()));
    else
        std::printf("export_%lldkb: failed\n", static_cast<long long>(kilobytes));
    return 0;
}
