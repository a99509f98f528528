/*
 * Builds an EPUB 3 book by filling a working folder and zipping it. buildEpubBook resets the
 * per-book state, writes the container files, turns the chosen documents into pages, then writes
 * the cover, the navigation and the package document. Each page goes through writePage, which
 * renders Markdown, copies the scripts and images the page needs, repairs ids, images and links in
 * a node tree and stores it as XHTML. The pages leave their manifest entries, page numbers and
 * copied-image records in members, which later pages and the package step read. The package
 * document therefore comes last, after all other content files exist.
 */
#include "export/epub/EpubPackageWriter.h"

#include "export/epub/EpubAutomaticCover.h"
#include "export/epub/EpubZipWriter.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "library/QMRDBManager.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/DateFormatter.h"
#include "platform/Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using velto::platform::DateFormatter;
using velto::platform::Files;
using velto::platform::Outcome;
using NodePtr = EpubXhtml::NodePtr;

namespace {

// Handed to the Markdown parser as the render type of every page in writePage.
constexpr quint64 kEpubRenderType = 5;

// container.xml in buildEpubBook spells this name out as "EPUB/package.opf", so a change here has
// to be made there too.
const QString kContentFolderName = QStringLiteral("EPUB");
// Pages lie directly in the content folder, so this name is also the start of their relative
// script addresses. isReservedBookPath and two script tags in jsLinkContent spell it out and must
// follow a change.
const QString kAssetFolder = QStringLiteral("asset");

// simplified() also folds line breaks and runs of blanks inside the text, so a title stays on one
// line: "  My \n Book " gives "My Book", and a text of blanks gives "Untitled".
QString untitledIfEmpty(const QString &text)
{
    const QString trimmed = text.simplified();
    return trimmed.isEmpty() ? QStringLiteral("Untitled") : trimmed;
}

// Takes off an enclosing script element so that the rest can stand as a .js file. Only the bare
// opening tag of 8 characters is recognised; text without the tags comes back merely trimmed.
QString withoutScriptElement(QString element)
{
    element = element.trimmed();
    if (element.startsWith(QLatin1String("<script>")))
        element.remove(0, 8);
    if (element.endsWith(QLatin1String("</script>")))
        element.chop(9);
    return element;
}

// Whether a reference names a place on the web or in another scheme (not a relative path).
bool hasScheme(const QString &reference)
{
    // The match has to reach a colon through scheme characters alone: "data:image/png" has a
    // scheme, while "img/a:b.png" has none because the slash stops the match first.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(reference).hasMatch();
}

bool isWebAddress(const QString &reference)
{
    return reference.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || reference.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// A relative path inside the content folder, normalised; "" when it leaves the folder or is empty.
QString cleanRelativePath(const QString &path)
{
    // Refused before cleaning, since cleanPath would keep the leading slash and the result would
    // still be absolute.
    if (path.isEmpty() || path.startsWith(u'/'))
        return {};
    const QString clean = QDir::cleanPath(path);
    // After cleaning, a remaining ".." can stand only at the front of a relative path:
    // "a/../b.png" has become "b.png" and passes, "a/../../b.png" has become "../b.png" and is
    // refused.
    if (clean == QLatin1String(".") || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return {};
    return clean;
}

// A file of the working folder: written at once, without waiting for the disk (the folder is
// scratch space; the book made from it is renamed into place only when complete).
Outcome writeWorkFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // The write runs only if the file opened, and taking fewer bytes than given counts as a
    // failure as well.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return Outcome::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return Outcome::success();
}

// Copies a file or a folder with everything in it into the working folder, without waiting for
// the disk; an existing target is kept.
void copyIntoWork(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    // The first copy wins, which lets several pages ask for the same asset. The test also holds
    // for folders: an existing target folder ends the copy of that whole subtree, nothing is
    // merged into it.
    if (QFileInfo::exists(target))
        return;
    if (info.isDir()) {
        Files::createFolder(target);
        // A folder that cannot be listed counts as empty, so just the target folder is made.
        const auto names = Files::list(source, true).value_or(QStringList());
        for (const QString &name : names)
            copyIntoWork(QDir(source).filePath(name), QDir(target).filePath(name));
    } else if (info.isFile()) {
        Files::copyFileWithoutSync(source, target);
    }
}

// realPath must already be canonical, because only the folder is resolved here. An empty or
// missing folder contains nothing, so the answer is then false.
bool isInsideFolder(const QString &realPath, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty())
        return false;
    // The added slash keeps out neighbours with a longer name: for "/docs/a", the file
    // "/docs/ab/x.png" shares the prefix "/docs/a" but not "/docs/a/".
    return realPath == realFolder || realPath.startsWith(realFolder + u'/');
}

// Names the writer gives files of its own in the content folder: a document's image never takes
// one of them.
bool isReservedBookPath(const QString &relative)
{
    static const QStringList names = {QStringLiteral("cover.jpg"),      QStringLiteral("style.css"),
                                      QStringLiteral("package.opf"),    QStringLiteral("titlepage.xhtml"),
                                      QStringLiteral("epub-nav.xhtml")};
    static const QStringList folders = {QStringLiteral("asset/"), QStringLiteral("ext/"), QStringLiteral("remote/"),
                                        QStringLiteral("media/")};
    // Case is ignored because "Cover.JPG" and "cover.jpg" are one file on a file system that does
    // not tell case apart.
    if (names.contains(relative, Qt::CaseInsensitive))
        return true;
    // The slash at the end of the names limits this to the folder itself: "asset/x.png" is
    // reserved, "assets/x.png" is not.
    for (const QString &folder : folders) {
        if (relative.startsWith(folder, Qt::CaseInsensitive))
            return true;
    }
    // Pages are named by number or uuid and may be written after an image is copied, so no name
    // with the page extension is given away, wherever it lies.
    return relative.endsWith(QLatin1String(".xhtml"), Qt::CaseInsensitive)
        || relative.endsWith(QLatin1String(".opf"), Qt::CaseInsensitive);
}

// Goes by the first bytes of the data, not by its address. An empty result tells fetchRemoteImage
// to try decoding the data and converting it.
QString imageExtensionOf(const QByteArray &data)
{
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (data.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QStringLiteral("gif");
    // SVG is text that may begin with an XML declaration, a doctype or a comment, so the tag is
    // looked for in the first 512 bytes instead of at the very start.
    const QByteArray head = data.left(512).trimmed();
    if (head.contains("<svg"))
        return QStringLiteral("svg");
    return {};
}

// Orders documents by a category's sort type. An item without an article counts as 0 wherever a
// date or the sort value is compared.
void sortItems(QList<QMRLibraryListDataItem::Ptr> &items, qint64 sortType)
{
    using Ptr = QMRLibraryListDataItem::Ptr;
    auto dateArt = [](const Ptr &p) { return p->art ? p->art->dateArt : 0; };
    auto dateModif = [](const Ptr &p) { return p->art ? p->art->dateModif : 0; };
    // std::function lets the switch choose between lambdas of different types. Some of them hold
    // dateArt and dateModif by reference, so less must not outlive this function.
    std::function<bool(const Ptr &, const Ptr &)> less;
    switch (sortType) {
    case 1:
        less = [&](const Ptr &a, const Ptr &b) { return dateArt(a) < dateArt(b); };
        break;
    case 2:
        // Descending: an item with sort 5 stands before one with sort 2.
        less = [](const Ptr &a, const Ptr &b) { return (a->art ? a->art->sort : 0) > (b->art ? b->art->sort : 0); };
        break;
    case 3:
        less = [](const Ptr &a, const Ptr &b) {
            return a->forSortTitle().compare(b->forSortTitle(), Qt::CaseInsensitive) < 0;
        };
        break;
    case 4:
        less = [](const Ptr &a, const Ptr &b) {
            return a->forSortTitle().compare(b->forSortTitle(), Qt::CaseInsensitive) > 0;
        };
        break;
    case 5:
        less = [&](const Ptr &a, const Ptr &b) { return dateModif(a) > dateModif(b); };
        break;
    case 6:
        less = [&](const Ptr &a, const Ptr &b) { return dateModif(a) < dateModif(b); };
        break;
    // Also takes 0, the value buildEpubBook passes when it finds no record of the top-level
    // category.
    default:
        less = [&](const Ptr &a, const Ptr &b) { return dateArt(a) > dateArt(b); };
        break;
    }
    // Stable, so documents with equal keys keep the order in which the database returned them.
    std::stable_sort(items.begin(), items.end(), less);
}

} // namespace

// The PDF export's render options serve the book's pages too. writerCSS is not filled here; as
// long as it is blank, buildEpubBook writes its one-rule style sheet.
EpubRenderSettings EpubRenderSettings::fromPreferences(MyPreferences &prfs)
{
    EpubRenderSettings settings;
    settings.render = PdfRenderOptions::fromPreferences(prfs);
    settings.isExportEpubMaxCompatibility = prfs.isExportEpubMaxCompatibility();
    return settings;
}

// Touches nothing on disk; the folders are made by buildEpubBook.
EpubPackageWriter::EpubPackageWriter(EpubBuildRequest request) : m_request(std::move(request))
{
    // Reads m_request, not the parameter, which has been moved from by now.
    m_contentFolder = QDir(m_request.workFolder).filePath(kContentFolderName);
}

// Escapes and nothing more: an empty text stays empty. Callers that need something visible pass
// the text through untitledIfEmpty first, in that order.
QString EpubPackageWriter::epubSafeTitleWithString(const QString &text)
{
    return EpubXhtml::escape(text);
}

// Expects the extension in lower case and without a dot, as appendAssetItems passes it. The table
// goes before the general lookup, so "html" becomes XHTML here, and an extension neither knows
// gets a font type.
QString EpubPackageWriter::mediaTypeWithFileExt(const QString &ext)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("js"), QStringLiteral("text/javascript")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("html"), QStringLiteral("application/xhtml+xml")},
        {QStringLiteral("xhtml"), QStringLiteral("application/xhtml+xml")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("css"), QStringLiteral("text/css")},
    };
    const auto found = table.constFind(ext);
    if (found != table.constEnd())
        return *found;
    return qmr::string::theMIMETypeByPathExtension(ext).value_or(QStringLiteral("application/vnd.ms-opentype"));
}

// Encodes segment by segment so that the slashes stay separators: "my pics/a#1.png" becomes
// "my%20pics/a%231.png". The colon is encoded too, which keeps "a:b.png" from reading as a scheme,
// and so are the ampersand, the double quote and angle brackets, so the result can stand in a
// double-quoted attribute.
QString EpubPackageWriter::hrefForPath(const QString &relativePath)
{
    QStringList segments = relativePath.split(u'/');
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment, "-._~!$'()*+,;=@"));
    return segments.join(u'/');
}

// Gives the documents of one category in book order. Sub-categories are not followed here;
// buildEpubDataWithCat calls this again for each of them.
QList<QMRLibraryListDataItem::Ptr> EpubPackageWriter::listDataItemByCatItem(QMRDBManager &manager,
                                                                            const QString &docsFolder,
                                                                            const QMRCatTreeItem &cat, qint64 sortType)
{
    QList<QMRLibraryListDataItem::Ptr> items;
    const auto articles = manager.getItemsDBArticleOnlyInCatID(cat.uuid);
    for (const auto &art : articles) {
        if (!art || art->state != 1)
            continue;
        // The book needs no category or tag names of the documents.
        auto item = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(art, {}, {});
        if (!item)
            continue;
        // Comes before the sort, because sort types 3 and 4 compare titles. The same "uuid.md"
        // name is used in buildHtmlPageWithItem to read the text.
        item->setupTitleAndContentWithFileURL(
            QUrl::fromLocalFile(QDir(docsFolder).filePath(QStringLiteral("%1.md").arg(art->uuid))));
        items.append(item);
    }
    sortItems(items, sortType);
    return items;
}

// Expects a relative name: QDir::filePath returns an absolute one unchanged, without the content
// folder.
QString EpubPackageWriter::contentPath(const QString &relative) const
{
    return QDir(m_contentFolder).filePath(relative);
}

// Tells whether a library document's image reference names a file already in the book, normally
// one that exportDocumentMedia put there just before the page is written.
bool EpubPackageWriter::isFileInsideContent(const QString &relative) const
{
    const QString clean = cleanRelativePath(relative);
    if (clean.isEmpty())
        return false;
    const QFileInfo info(contentPath(clean));
    if (!info.isFile())
        return false;
    // The cleaned text alone does not settle it: a symbolic link in the content folder can lead
    // elsewhere, so the resolved path has to lie inside as well.
    return isInsideFolder(info.canonicalFilePath(), m_contentFolder);
}

// Runs the whole build. Failures of the folders, the fixed files, the cover or the zip end up in
// result.outcome, while a document that cannot be read or written is left out and the book goes on
// without it.
EpubBuildResult EpubPackageWriter::buildEpubBook()
{
    EpubBuildResult result;
    result.bookPath = m_request.bookPath;
    // Escaped once here, then inserted unchanged into the navigation and the package document. The
    // automatic cover is drawn from the raw name instead.
    const QString safeName = epubSafeTitleWithString(untitledIfEmpty(m_request.bookName));
    const QString safeAuthor = epubSafeTitleWithString(m_request.author.trimmed());
    // Passing the same identifier again lets a rebuilt book remain the same publication to a
    // reader; without one, each build gets a new UUID.
    const QString identifier =
        m_request.identifier.isEmpty() ? qmr::string::makeUUIDString() : m_request.identifier;
    const QDateTime modified = m_request.modified.isValid() ? m_request.modified : QDateTime::currentDateTimeUtc();
    // The pattern prints a literal Z, which is right only because the formatter is set to UTC. The
    // POSIX locale keeps the digits and the calendar independent of the user's settings.
    const QString modifiedText =
        DateFormatter(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"), QStringLiteral("en_US_POSIX"), QStringLiteral("UTC"))
            .format(modified);

    // What the page writers collect is cleared together, so that a second build with the same
    // object does not list pages or reuse image paths of the first.
    m_manifestPages.clear();
    // Holds the number of the next page, so it is one ahead of the pages written: after three
    // pages it is 4. The spine loop stops below it and pageCount subtracts one.
    m_bookReadPageOrder = 1;
    m_writtenPages.clear();
    m_pageFiles.clear();
    m_copiedExternal.clear();
    m_remoteImages.clear();
    m_externalCounter = 0;

    // A new book starts from nothing: the old book and everything in the working folder go.
    if (!m_request.bookPath.isEmpty() && QFileInfo::exists(m_request.bookPath))
        QFile::remove(m_request.bookPath);
    // Leftovers would be listed by appendAssetItems and packed into the new book, so a folder that
    // cannot be emptied ends the build.
    if (QFileInfo::exists(m_request.workFolder) && !QDir(m_request.workFolder).removeRecursively()) {
        result.outcome = Outcome::failure(
            QStringLiteral("Could not empty the working folder %1.").arg(QDir::toNativeSeparators(m_request.workFolder)));
        return result;
    }
    const QDir work(m_request.workFolder);
    // The outer folder comes first, as the other two lie inside it.
    for (const QString &folder : {m_request.workFolder, work.filePath(QStringLiteral("META-INF")), m_contentFolder}) {
        if (Outcome made = Files::createFolder(folder); !made) {
            result.outcome = made;
            return result;
        }
    }
    // Once a step has failed, further calls do nothing and the first error is kept. That allows
    // several writes in a row with a single check of result.outcome after them.
    auto writeText = [&](const QString &path, const QString &text) {
        if (!result.outcome)
            return;
        if (Outcome written = writeWorkFile(path, text.toUtf8()); !written)
            result.outcome = written;
    };
    // Readers identify the book by this exact text, so it has no line break at the end.
    writeText(work.filePath(QStringLiteral("mimetype")), QStringLiteral("application/epub+zip"));
    writeText(work.filePath(QStringLiteral("META-INF/container.xml")),
              QStringLiteral("<?xml version=\"1.0\"  encoding=\"UTF-8\"?><container version=\"1.0\" "
                             "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                             "full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\"/>"
                             "</rootfiles></container>"));
    // Maximum compatibility leaves the theme out. A blank sheet is then replaced by a rule without
    // effect, because the pages and the navigation link to style.css in either case.
    QString css = m_request.settings.isExportEpubMaxCompatibility ? QString() : m_request.settings.writerCSS;
    if (css.trimmed().isEmpty())
        css = QStringLiteral("html,body{}");
    writeText(contentPath(QStringLiteral("style.css")), css);
    if (!result.outcome)
        return result;

    // The pages, with their navigation entries.
    QString nav;
    // Each branch writes its pages and gathers their entries in nav. A branch that finds no
    // category, database or document writes nothing, and the book is then made with its title page
    // alone.
    switch (m_request.exportType) {
    case 2:
        if (m_request.libCat && m_request.dbManager) {
            // Stays 0 if the top-level category or its record is not found; sortItems then orders
            // by dateArt, largest first.
            qint64 sortType = 0;
            // The top-level category's document order holds at every level.
            if (auto top = m_request.dbManager->topCatByCatUUID(m_request.libCat->uuid)) {
                if (auto record = m_request.dbManager->itemDBCatWithUUID(top->uuid))
                    sortType = qint64(record->sortType);
            }
            const auto items =
                listDataItemByCatItem(*m_request.dbManager, m_request.libraryDocsFolder, *m_request.libCat, sortType);
            // The chosen category's own documents stand directly in the outer list, without an
            // entry for the category itself; its sub-categories follow with entries of their own.
            for (const auto &item : items)
                buildHtmlPageWithItem(item, nav);
            buildEpubDataWithCat(*m_request.libCat, sortType, nav);
        }
        break;
    case 1:
        // The caller's order is kept; no sort type applies here.
        for (const auto &item : std::as_const(m_request.libraryListItems))
            buildHtmlPageWithItem(item, nav);
        break;
    default:
        if (!m_request.hasDoc)
            break;
        if (m_request.isLibraryDoc) {
            if (!m_request.dbManager)
                break;
            if (auto art = m_request.dbManager->itemDBArticleWithUUID(m_request.libraryDocUUID)) {
                auto item = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(art, *m_request.dbManager);
                if (item) {
                    item->setupTitleAndContentWithFileURL(QUrl::fromLocalFile(
                        QDir(m_request.libraryDocsFolder).filePath(QStringLiteral("%1.md").arg(art->uuid))));
                    buildHtmlPageWithItem(item, nav);
                }
            }
        } else {
            buildExternalDocPage(nav);
        }
        break;
    }
    // A navigation list may not be empty: a book without pages lists its title page.
    if (nav.trimmed().isEmpty())
        nav = QStringLiteral("<li><a href=\"titlepage.xhtml\">%1</a></li>\n").arg(safeName);

    // The cover: the given image or the automatic one, so that "cover.jpg" always exists.
    QImage cover = m_request.cover;
    if (cover.isNull())
        cover = EpubAutomaticCover::render(m_request.bookName, m_request.author);
    // Both the title page and the manifest name cover.jpg, so the book cannot do without it and
    // the build stops.
    if (!qmr::image::saveAsJpegWithPath(cover, contentPath(QStringLiteral("cover.jpg")))) {
        result.outcome = Outcome::failure(QStringLiteral("Could not write the cover image."));
        return result;
    }

    // preserveAspectRatio "none" stretches the drawing area over the whole page. Because the page
    // holds an svg element, its manifest item below carries the "svg" property; the two belong
    // together.
    writeText(contentPath(QStringLiteral("titlepage.xhtml")),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
                  "<meta name=\"calibre:cover\" content=\"true\"/>\n<title>Cover</title>\n"
                  "<style type=\"text/css\">\n@page {padding: 0pt; margin:0pt}\n"
                  "body { text-align: center; padding:0pt; margin: 0pt; }\n</style>\n</head>\n<body>\n<div>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                  "version=\"1.1\" width=\"100%\" height=\"100%\" viewBox=\"0 0 904 1186\" "
                  "preserveAspectRatio=\"none\">\n<image width=\"900\" height=\"1180\" xlink:href=\"cover.jpg\"/>\n"
                  "</svg>\n</div>\n</body>\n</html>\n"));

    // Both values go in through one arg() call. With chained calls, a "%2" in the book's name
    // would be taken for the second placeholder.
    writeText(contentPath(QStringLiteral("epub-nav.xhtml")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
                             "<head>\n<meta charset=\"utf-8\"/>\n<title>%1 - Table of Contents</title>\n"
                             "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n<body>\n"
                             "<h1>Table of Contents</h1>\n<nav epub:type=\"toc\" id=\"toc\">\n<ol>\n%2\n</ol>\n</nav>\n"
                             "<nav epub:type=\"landmarks\" hidden=\"\">\n<h2>Guide</h2>\n<ol>\n"
                             "<li><a epub:type=\"toc\" href=\"#toc\">Table of Contents</a></li>\n</ol>\n</nav>\n"
                             "</body>\n</html>\n")
                  .arg(safeName, nav.trimmed()));

    // The package document.
    QString opf = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                                 "unique-identifier=\"uid\">\n"
                                 "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                                 "<dc:identifier id=\"uid\">%1</dc:identifier>\n<dc:title>%2</dc:title>\n")
                      .arg(epubSafeTitleWithString(identifier), safeName);
    // The author is optional, and the element is left out instead of being written empty.
    if (!safeAuthor.isEmpty())
        opf += QStringLiteral("<dc:creator>%1</dc:creator>\n").arg(safeAuthor);
    opf += QStringLiteral("<dc:language>en</dc:language>\n<meta property=\"dcterms:modified\">%1</meta>\n</metadata>\n"
                          "<manifest>\n"
                          "<item href=\"titlepage.xhtml\" id=\"titlepage\" media-type=\"application/xhtml+xml\" "
                          "properties=\"svg\"/>\n"
                          "<item href=\"epub-nav.xhtml\" id=\"nav\" media-type=\"application/xhtml+xml\"  "
                          "properties=\"nav\"/>\n"
                          "<item href=\"cover.jpg\" id=\"cover\" media-type=\"image/jpeg\" properties=\"cover-image\"/>\n")
               .arg(modifiedText);
    opf += m_manifestPages;
    // Scans the content folder, so it must come after the pages, the cover, the style sheet and
    // the navigation have been written. Pages are not found by it but come from m_manifestPages,
    // which knows their properties.
    appendAssetItems(opf);
    // The navigation page is in the spine but marked as not linear, so paging through the book
    // starts at the title page.
    opf += QStringLiteral("</manifest>\n<spine>\n<itemref idref=\"nav\" linear=\"no\"/>\n<itemref idref=\"titlepage\"/>\n");
    // The ids are rebuilt from the numbers alone. This holds because writePage raises the counter
    // only after a page is on disk, so the numbers have no gaps.
    for (qint64 page = 1; page < m_bookReadPageOrder; ++page)
        opf += QStringLiteral("<itemref idref=\"htmlpage%1\"/>\n").arg(page);
    opf += QStringLiteral("</spine>\n</package>\n");
    writeText(contentPath(QStringLiteral("package.opf")), opf);
    if (!result.outcome)
        return result;

    result.outcome = EpubZipWriter::zipFolder(m_request.workFolder, m_request.bookPath);
    // Set whether or not the zip step succeeded, so the outcome has to be looked at first.
    result.pageCount = m_bookReadPageOrder - 1;
    return result;
}

// Writes manifest items for the content files that have none yet: first those in subfolders, then
// loose files at the top. One counter runs through both parts, which keeps the ids "asset0",
// "asset1" and so on unique.
void EpubPackageWriter::appendAssetItems(QString &manifest) const
{
    const QDir content(m_contentFolder);
    qint64 counter = 0;
    auto append = [&](const QString &relative) {
        manifest += QStringLiteral("<item href=\"%1\" id=\"asset%2\" media-type=\"%3\"/>\n")
                        .arg(EpubXhtml::escape(hrefForPath(relative)))
                        .arg(counter++)
                        .arg(mediaTypeWithFileExt(QFileInfo(relative).suffix().toLower()));
    };
    const auto folders = Files::list(m_contentFolder, false).value_or(QStringList());
    for (const QString &name : folders) {
        if (!content.exists(name) || !QFileInfo(content.filePath(name)).isDir())
            continue;
        QStringList files;
        QDirIterator it(content.filePath(name), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // Paths are taken relative to the content folder, not to the folder being scanned, so they
        // keep its name, as in "asset/prism/prism.js".
        while (it.hasNext())
            files.append(content.relativeFilePath(it.next()));
        // The directory iterator promises no order; sorting gives the files of a folder the same
        // sequence in each build.
        files.sort();
        for (const QString &file : std::as_const(files))
            append(file);
    }
    // The package document must not list itself, and the other three have items written by
    // buildEpubBook; a second item for one file would be invalid. style.css is not named here
    // because it gets its item from this scan.
    static const QStringList fixed = {QStringLiteral("package.opf"), QStringLiteral("titlepage.xhtml"),
                                      QStringLiteral("epub-nav.xhtml"), QStringLiteral("cover.jpg")};
    for (const QString &name : folders) {
        const QFileInfo info(content.filePath(name));
        if (!info.isFile() || fixed.contains(name) || m_writtenPages.contains(name))
            continue;
        append(name);
    }
}

// Walks the sub-categories depth first, writing a category's documents before those of its
// children. Page numbers, and with them the reading order, thus follow the navigation. Needs
// m_request.dbManager to be set, which the caller checks.
void EpubPackageWriter::buildEpubDataWithCat(const QMRCatTreeItem &cat, qint64 sortType, QString &nav)
{
    for (const auto &childBase : cat.sortedChildren()) {
        const auto child = std::dynamic_pointer_cast<QMRCatTreeItem>(childBase);
        if (!child)
            continue;
        const auto items = listDataItemByCatItem(*m_request.dbManager, m_request.libraryDocsFolder, *child, sortType);
        QString inner;
        QString firstPage;
        for (const auto &item : items) {
            // The name is empty for a document that was skipped, so firstPage becomes the first
            // one really written: if the first document's file is missing, the category links to
            // the second.
            const QString written = buildHtmlPageWithItem(item, inner);
            if (firstPage.isEmpty())
                firstPage = written;
        }
        // The children's entries go into inner, behind this category's documents, and so end up
        // one list deeper.
        buildEpubDataWithCat(*child, sortType, inner);
        if (firstPage.isEmpty()) {
            // No page of its own: its sub-categories' entries stand at this level.
            nav += inner;
            continue;
        }
        // A category has no page of its own, so its entry opens its first document. The inner list
        // cannot be empty here, since a written page has added at least one entry to it.
        nav += QStringLiteral("<li><a href=\"%1\">%2</a>\n<ol>\n%3</ol>\n</li>\n")
                   .arg(hrefForPath(firstPage), epubSafeTitleWithString(untitledIfEmpty(child->name)), inner);
    }
}

// Returns the page's file name, or an empty string when no page was written; nav is then left as
// it was.
QString EpubPackageWriter::buildHtmlPageWithItem(const QMRLibraryListDataItem::Ptr &item, QString &nav)
{
    if (!item || !item->art)
        return {};
    PageSource source;
    // The uuid gives a document the same page name in each build and makes m_writtenPages a check
    // against duplicates.
    source.fileName = QStringLiteral("%1.xhtml").arg(item->art->uuid);
    if (m_writtenPages.contains(source.fileName))
        return {}; // a document listed twice is one page
    const QString path = QDir(m_request.libraryDocsFolder).filePath(QStringLiteral("%1.md").arg(item->art->uuid));
    if (!QFileInfo(path).isFile())
        return {};
    const auto text = QMRData::readTextDetectingEncoding(path);
    // An unreadable document is passed over and does not fail the book.
    if (!text)
        return {};
    source.markdown = *text;
    // Items built by this class already had their title set from the file; this covers items of
    // the caller's list that come without one.
    if (item->title.isEmpty())
        item->setupTitleAndContentWithFileURL(QUrl::fromLocalFile(path));
    source.title = item->title;
    source.art = item->art;
    // The media first, so the page's images are found in the book when it is written.
    if (m_request.exportDocumentMedia)
        m_request.exportDocumentMedia(*item->art, QUrl::fromLocalFile(m_contentFolder));
    return writePage(source, nav);
}

// Title and text are taken from the request, not from the file, which only has to exist. The text
// may therefore differ from what is stored on disk.
QString EpubPackageWriter::buildExternalDocPage(QString &nav)
{
    if (m_request.docFilePath.isEmpty() || !QFileInfo::exists(m_request.docFilePath))
        return {};
    PageSource source;
    const qint64 id = m_request.nextPageID ? m_request.nextPageID() : QMRCommon::nowDateUUID();
    source.fileName = QStringLiteral("%1.xhtml").arg(id);
    source.title = m_request.docTitle;
    source.markdown = m_request.docText;
    // Makes rewriteImages fetch the images from disk as it meets them, where a library document's
    // images must already lie in the content folder.
    source.isExternalDoc = true;
    return writePage(source, nav);
}

// Turns one document into a page file and records it for the manifest, the spine and the
// navigation. If the file cannot be written it returns an empty string and leaves all three
// untouched.
QString EpubPackageWriter::writePage(const PageSource &source, QString &nav)
{
    QMRMarkdownToHTMLInfo info;
    const PdfRenderOptions &s = m_request.settings.render;
    // Fills info with the kinds of charts, code and math found in the text. jsLinkContent reads
    // those flags, so it can run only after this call.
    QString body = QMRMarkdownParser::htmlStringByMarkdownString(
        source.markdown, false, s.isLineToBR, s.isEnableMath, s.isMathUseCodeSyntaxOnly, s.isImgToFigure,
        s.isLineNumber, s.isTOC, false, kEpubRenderType, &info);
    // XML itself does not define the name nbsp, so it must not reach the page. Text that shows the
    // entity is written "&amp;nbsp;" and does not match.
    body.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    const QString head = jsLinkContent(info, body);

    const QString safeTitle = epubSafeTitleWithString(untitledIfEmpty(source.title));
    // One arg() call for all three values, so that a "%1" or "%2" in a document's text stays text
    // and is not filled in.
    const QString html = QStringLiteral("<!DOCTYPE html><html><head><title>%1</title><meta charset=\"utf-8\">"
                                        "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\">%2</head>"
                                        "<body><div class=\"markdown-body\">%3</div></body></html>")
                             .arg(safeTitle, head, body);
    // The string is HTML with unclosed meta and link tags. Going through the tree is what turns it
    // into well-formed XML when it is serialised.
    const NodePtr root = EpubXhtml::parseDocument(html);
    const NodePtr bodyNode = EpubXhtml::findFirst(root, QStringLiteral("body"));

    QSet<QString> ids;
    // Has to come before rewriteLinks, which keeps a link within the page only if its target is in
    // ids, and before the navigation, which links to the headings' ids.
    uniquifyIds(bodyNode, ids);
    rewriteImages(bodyNode, source);
    rewriteLinks(bodyNode, ids);

    QList<NodePtr> headings;
    bool isScripted = false;
    bool isMath = false;
    bool isSvg = false;
    static const QRegularExpression headingTag(QStringLiteral("^h[1-6]$"));
    // Starts at the root because the scripts stand in the head, and runs after the rewriting so
    // that the result describes the page as it is stored.
    for (const NodePtr &element : EpubXhtml::allElements(root)) {
        if (element->ns == EpubXhtml::Namespace::Html && element->tag == QLatin1String("script"))
            isScripted = true;
        else if (element->ns == EpubXhtml::Namespace::MathML && element->tag == QLatin1String("math"))
            isMath = true;
        else if (element->ns == EpubXhtml::Namespace::Svg && element->tag == QLatin1String("svg"))
            isSvg = true;
        else if (element->ns == EpubXhtml::Namespace::Html && headingTag.match(element->tag).hasMatch())
            headings.append(element);
    }

    const QString page = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")
        + EpubXhtml::serialize(root) + u'\n';
    // Nothing is counted or listed until the file is on disk; a number given to a missing page
    // would leave a dead entry in the spine.
    if (Outcome written = writeWorkFile(contentPath(source.fileName), page.toUtf8()); !written)
        return {};

    // The manifest has to declare what a page contains: one with a MathML formula and a script
    // gets properties="mathml scripted", a plain one gets no attribute.
    QStringList properties;
    if (isMath)
        properties << QStringLiteral("mathml");
    if (isScripted)
        properties << QStringLiteral("scripted");
    if (isSvg)
        properties << QStringLiteral("svg");
    const QString pageID = QStringLiteral("htmlpage%1").arg(m_bookReadPageOrder);
    m_manifestPages += QStringLiteral("<item href=\"%1\" id=\"%2\" media-type=\"application/xhtml+xml\"%3/>\n")
                           .arg(hrefForPath(source.fileName), pageID,
                                properties.isEmpty() ? QString()
                                                     : QStringLiteral(" properties=\"%1\"").arg(properties.join(u' ')));
    ++m_bookReadPageOrder;
    m_writtenPages.insert(source.fileName);
    m_pageFiles.append(source.fileName);

    // A page with headings is listed by them and its title does not appear; the title stands in
    // only when there is no heading.
    if (!headings.isEmpty()) {
        nav += navEntriesForHeadings(source.fileName, headings);
    } else {
        nav += QStringLiteral("<li id=\"%1\"><a href=\"%2\">%3</a></li>\n")
                   .arg(pageID, hrefForPath(source.fileName), epubSafeTitleWithString(untitledIfEmpty(source.title)));
    }
    return source.fileName;
}

// Builds nested list items from a flat run of headings. open holds the levels of the items not yet
// closed, rising from outer to inner. For h2, h4, h3 the h4 opens a list inside the h2; the h3
// closes the h4 item, finds 2 below 3 and stops, so it stands beside the h4 in the same list.
QString EpubPackageWriter::navEntriesForHeadings(const QString &fileName, const QList<NodePtr> &headings)
{
    QString out;
    QList<int> open;
    for (const NodePtr &heading : headings) {
        // The tag has matched h1 to h6 in writePage, so the rest of it is one digit: "h3" gives 3.
        const int level = heading->tag.mid(1).toInt();
        QString text = heading->textContent().simplified();
        // A heading made of an image alone is named by the image's alt text, and by "Untitled" if
        // that is blank too.
        if (text.isEmpty()) {
            if (const NodePtr image = EpubXhtml::findFirst(heading, QStringLiteral("img")))
                text = image->attribute(QStringLiteral("alt")).simplified();
        }
        // The id is there for each heading, because uniquifyIds gave one to those that had none.
        const QString link = QStringLiteral("<a href=\"%1#%2\">%3</a>")
                                 .arg(hrefForPath(fileName), EpubXhtml::escape(heading->attribute(QStringLiteral("id"))),
                                      epubSafeTitleWithString(untitledIfEmpty(text)));
        if (open.isEmpty()) {
            out += QStringLiteral("<li>") + link;
        } else if (level > open.last()) {
            // Goes one list deeper however many levels are skipped, since an empty list in between
            // would not be valid.
            out += QStringLiteral("\n<ol>\n<li>") + link;
        } else {
            out += QStringLiteral("</li>\n");
            open.removeLast();
            // The item just closed had no inner list. The ones further out have one, so for them
            // the list is closed before the item. An item of the same level ends here too, which
            // makes the new heading its sibling.
            while (!open.isEmpty() && open.last() >= level) {
                out += QStringLiteral("</ol>\n</li>\n");
                open.removeLast();
            }
            out += QStringLiteral("<li>") + link;
        }
        open.append(level);
    }
    // The last heading has no list below it and needs just its item closed; each level outside it
    // closes a list and an item.
    if (!open.isEmpty()) {
        out += QStringLiteral("</li>\n");
        open.removeLast();
        while (!open.isEmpty()) {
            out += QStringLiteral("</ol>\n</li>\n");
            open.removeLast();
        }
    }
    return out;
}

// Works in two passes: the first moves anchor ids onto their headings, the second makes the ids
// unique in document order and collects them in ids. Afterwards each heading has an id.
void EpubPackageWriter::uniquifyIds(const NodePtr &body, QSet<QString> &ids)
{
    static const QRegularExpression headingTag(QStringLiteral("^h[1-6]$"));
    auto isHeadingElement = [](const NodePtr &element) {
        return element->ns == EpubXhtml::Namespace::Html && headingTag.match(element->tag).hasMatch();
    };
    for (const NodePtr &element : EpubXhtml::allElements(body)) {
        if (isHeadingElement(element) && !element->hasAttribute(QStringLiteral("id"))) {
            // The renderer's anchor inside the heading carries the heading's id: it moves onto
            // the heading, and the empty anchor (an icon for the web page) goes.
            for (qsizetype i = 0; i < element->children.size(); ++i) {
                const NodePtr &child = element->children.at(i);
                if (child->isElement("a") && child->attribute(QStringLiteral("class")) == QLatin1String("anchor")) {
                    // It is written percent-encoded (a CJK title); the id itself is the text.
                    element->setAttribute(QStringLiteral("id"),
                                          QUrl::fromPercentEncoding(child->attribute(QStringLiteral("id")).toUtf8()));
                    // child refers into this list, so it must not be used after the removal.
                    // Leaving the loop at once also avoids going on with shifted indexes.
                    element->children.removeAt(i);
                    break;
                }
            }
        }
    }
    int unnamed = 0;
    // The elements are listed again because the first pass has taken anchors out of the tree;
    // their ids would otherwise count as taken and force a suffix on the headings.
    for (const NodePtr &element : EpubXhtml::allElements(body)) {
        const bool isHeading = isHeadingElement(element);
        QString id = element->attribute(QStringLiteral("id"));
        static const QRegularExpression blanks(QStringLiteral("\\s"));
        id.remove(blanks);
        // Without an id a heading could not be reached from the navigation. It gets one made from
        // its text, or, when that yields nothing, "h-1", "h-2" and so on.
        if (id.isEmpty() && isHeading)
            id = QMRMarkdownParser::fetchGithubStyleIDWithTitle(element->textContent().trimmed());
        if (id.isEmpty() && isHeading)
            id = QStringLiteral("h-%1").arg(++unnamed);
        if (id.isEmpty()) {
            // Other elements need no id, but an attribute that is empty or held only blanks would
            // be invalid, so it goes.
            element->removeAttribute(QStringLiteral("id"));
            continue;
        }
        QString unique = id;
        // The first element keeps the plain id and later ones get a number: three times "notes"
        // gives "notes", "notes-1" and "notes-2". A suffixed id already in use is skipped by
        // counting on.
        for (int n = 1; ids.contains(unique); ++n)
            unique = id + QStringLiteral("-%1").arg(n);
        ids.insert(unique);
        element->setAttribute(QStringLiteral("id"), unique);
    }
}

// Points images at something the book contains or replaces them by their alt text. It walks from
// parent to child instead of using allElements, because a replacement has to be put into the
// parent's list.
void EpubPackageWriter::rewriteImages(const NodePtr &root, const PageSource &source)
{
    std::function<void(const NodePtr &)> visit = [&](const NodePtr &node) {
        for (qsizetype i = 0; i < node->children.size(); ++i) {
            // Held by value: the slot may be overwritten below, and this pointer keeps the image
            // node alive until its alt text has been read.
            const NodePtr child = node->children.at(i);
            if (child->kind != EpubXhtml::Kind::Element)
                continue;
            if (child->ns == EpubXhtml::Namespace::Html && child->tag == QLatin1String("img")) {
                const QString src = child->attribute(QStringLiteral("src")).trimmed();
                QString target;
                if (src.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive)) {
                    // The image is contained in the address itself, so there is nothing to copy.
                    target = src;
                } else if (isWebAddress(src)) {
                    target = fetchRemoteImage(src);
                } else if (!src.isEmpty() && !hasScheme(src)) {
                    QString path = src;
                    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
                    // The query or fragment is cut before decoding, so an encoded "#" remains part
                    // of the name: "a%23b.png?x=1" leads to the file "a#b.png".
                    const qsizetype cut = path.indexOf(queryOrFragment);
                    if (cut >= 0)
                        path.truncate(cut);
                    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
                    if (source.isExternalDoc) {
                        target = copyExternalDocImage(decoded);
                    } else if (isFileInsideContent(decoded)) {
                        target = cleanRelativePath(decoded);
                    }
                    // Back from a file name to an address, since decoded holds plain characters.
                    // Names of fetched images are hex digits and an extension and need no
                    // encoding.
                    if (!target.isEmpty() && !target.startsWith(QLatin1String("data:")))
                        target = hrefForPath(target);
                }
                if (target.isEmpty()) {
                    // Nothing in the book to show: the image becomes its alt text.
                    node->children[i] = EpubXhtml::Node::makeText(child->attribute(QStringLiteral("alt")));
                } else {
                    child->setAttribute(QStringLiteral("src"), target);
                    // An image without alt text gets an empty one, which tells readers that there
                    // is no description.
                    if (!child->hasAttribute(QStringLiteral("alt")))
                        child->setAttribute(QStringLiteral("alt"), QString());
                }
                continue;
            }
            visit(child);
        }
    };
    if (root)
        visit(root);
}

// Takes the href from links that would lead nowhere. It relies on ids as filled by uniquifyIds for
// this same page.
void EpubPackageWriter::rewriteLinks(const NodePtr &root, const QSet<QString> &ids)
{
    for (const NodePtr &element : EpubXhtml::allElements(root)) {
        if (element->ns != EpubXhtml::Namespace::Html || element->tag != QLatin1String("a")
            || !element->hasAttribute(QStringLiteral("href")))
            continue;
        const QString href = element->attribute(QStringLiteral("href")).trimmed();
        bool keep = false;
        if (href.startsWith(u'#')) {
            // Ids are stored decoded, so the fragment is decoded before it is looked up:
            // "#caf%C3%A9" finds "café". A bare "#" never matches, because no empty id is put into
            // the set.
            keep = ids.contains(QUrl::fromPercentEncoding(href.mid(1).toUtf8()));
        } else if (isWebAddress(href) || href.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
            keep = QUrl(href).isValid();
        }
        // Anything else (a local file, another scheme) names nothing inside the book: the link
        // keeps its text.
        if (!keep)
            element->removeAttribute(QStringLiteral("href"));
    }
}

// Copies an image of an external document into the book and returns its path there, or an empty
// string if there is none to show. Whether a file may be taken depends on where its resolved path
// lies, so "../" and symbolic links count by their destination.
QString EpubPackageWriter::copyExternalDocImage(const QString &reference)
{
    if (reference.isEmpty())
        return {};
    const QString base = m_request.docMediaBaseFolder;
    QString sourcePath;
    if (reference.startsWith(u'/') && QFileInfo(reference).isFile())
        sourcePath = reference;
    else if (!base.isEmpty())
        sourcePath = QDir(base).filePath(reference);
    const QFileInfo info(sourcePath);
    if (sourcePath.isEmpty() || !info.isFile())
        return {};
    const QString real = info.canonicalFilePath();
    if (real.isEmpty())
        return {};
    // The resolved path is the key, so "a.png" and "img/../a.png" share one copy if they lead to
    // the same file.
    const auto known = m_copiedExternal.constFind(real);
    if (known != m_copiedExternal.constEnd())
        return *known;

    // A file has to lie in the document's media folder or in one of the request's allowed folders.
    // An empty base contains nothing, which leaves the allowed folders to decide.
    bool allowed = isInsideFolder(real, base);
    for (const QString &folder : std::as_const(m_request.allowedFolders))
        allowed = allowed || isInsideFolder(real, folder);
    if (!allowed)
        return {};

    QString target;
    if (isInsideFolder(real, base)) {
        // The base is resolved as well because real is; with a base reached through a symbolic
        // link the relative path would otherwise begin with "../".
        const QString relative = QDir(QFileInfo(base).canonicalFilePath()).relativeFilePath(real);
        if (!cleanRelativePath(relative).isEmpty() && !isReservedBookPath(relative))
            target = relative;
    }
    // Files from outside the base, and those whose name the writer needs, go to "ext". The running
    // number separates equal names: two different files "a.png" become "ext/1-a.png" and
    // "ext/2-a.png".
    if (target.isEmpty())
        target = QStringLiteral("ext/%1-%2").arg(++m_externalCounter).arg(QFileInfo(real).fileName());
    const QString targetPath = contentPath(target);
    Files::createFolder(QFileInfo(targetPath).absolutePath());
    if (!QFileInfo::exists(targetPath) && !Files::copyFileWithoutSync(real, targetPath))
        return {};
    // Recorded only after the copy succeeded, so a later reference to a file that failed tries
    // again.
    m_copiedExternal.insert(real, target);
    return target;
}

// Returns the path of the stored image, or an empty string, which makes rewriteImages show the alt
// text. That is also the result when the request gives no function for fetching.
QString EpubPackageWriter::fetchRemoteImage(const QString &url)
{
    const auto known = m_remoteImages.constFind(url);
    if (known != m_remoteImages.constEnd())
        return *known;
    QString target;
    if (m_request.fetchRemoteImage) {
        if (const auto data = m_request.fetchRemoteImage(QUrl(url))) {
            QByteArray bytes = *data;
            QString ext = imageExtensionOf(bytes);
            if (ext.isEmpty()) {
                // Another image type: stored as PNG, a type every reader shows.
                const QImage image = qmr::image::decodeImageData(bytes);
                // Data that cannot be decoded leaves ext empty, and the image is then not stored.
                if (!image.isNull()) {
                    bytes = qmr::image::convertImageToPngImageData(image);
                    ext = QStringLiteral("png");
                }
            }
            if (!ext.isEmpty() && !bytes.isEmpty()) {
                // A hash of the address makes a short name of plain hex digits, whatever
                // characters or length the address has. The extension comes from the data, as
                // appendAssetItems derives the media type from it.
                const QString name = QStringLiteral("remote/%1.%2")
                                         .arg(QString::fromLatin1(
                                             QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex()),
                                              ext);
                Files::createFolder(contentPath(QStringLiteral("remote")));
                if (writeWorkFile(contentPath(name), bytes))
                    target = name;
            }
        }
    }
    // A failure is remembered too, as an empty path, so an address that did not answer is not
    // asked again for each page that uses it.
    m_remoteImages.insert(url, target);
    return target;
}

void EpubPackageWriter::copyAssetFolder(const QString &name)
{
    const QString target = contentPath(kAssetFolder + u'/' + name);
    if (QFileInfo::exists(target))
        return;
    Files::createFolder(contentPath(kAssetFolder));
    copyIntoWork(QDir(QMRDataPreviewAssets::assetsFolderPath()).filePath(name), target);
}

// The file is written for the first page that needs it and kept for the rest of the book, so the
// script passed in must not depend on the page.
void EpubPackageWriter::writeAssetScript(const QString &name, const QString &scriptElement)
{
    const QString target = contentPath(kAssetFolder + u'/' + name);
    if (QFileInfo::exists(target))
        return;
    Files::createFolder(contentPath(kAssetFolder));
    writeWorkFile(target, withoutScriptElement(scriptElement).toUtf8());
}

// Finds the grammar files for the given languages and for everything they build on. It is a walk
// over a queue: each language is resolved, noted as seen and followed by its dependencies. The
// order of the result is the order of the walk, not one in which the files could be loaded.
QStringList EpubPackageWriter::prismComponentFiles(const QSet<QString> &languages, const QString &prismScript,
                                                   const QSet<QString> &availableFiles)
{
    // The language loader bundled in the script names, in two object literals, what each
    // language builds on ({javascript:"clike",apex:["clike","sql"],...}) and the aliases
    // ({html:"markup",...}).
    QHash<QString, QStringList> dependencies;
    QHash<QString, QString> aliases;
    // Looks for the two literals side by side. Values in the first may be a name or a list, in the
    // second only a name. If the script has no such pair, both maps stay empty and just the files
    // of the languages named directly are found.
    static const QRegularExpression maps(
        QStringLiteral(R"re(var \w+=\{((?:[\w$"-]+:(?:"[\w-]+"|\[[^\]]*\]),?)+)\},\w+=\{((?:[\w$"-]+:"[\w-]+",?)+)\})re"));
    // The back reference asks for a closing quote only if there was an opening one, so quoted and
    // bare keys both match. Group 2 is the key and group 3 its value, a quoted name or a list.
    static const QRegularExpression entry(QStringLiteral(R"re(("?)([\w$-]+)\1:("[\w-]+"|\[[^\]]*\]))re"));
    static const QRegularExpression quoted(QStringLiteral(R"re("([\w-]+)")re"));
    const QRegularExpressionMatch found = maps.match(prismScript);
    if (found.hasMatch()) {
        for (int part = 1; part <= 2; ++part) {
            auto it = entry.globalMatch(found.captured(part));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                QStringList values;
                auto names = quoted.globalMatch(m.captured(3));
                while (names.hasNext())
                    values << names.next().captured(1);
                // The first literal holds the dependencies, the second the aliases. An alias has a
                // single value, so the first name is enough.
                if (part == 1)
                    dependencies.insert(m.captured(2), values);
                else if (!values.isEmpty())
                    aliases.insert(m.captured(2), values.first());
            }
        }
    }
    QStringList files;
    QSet<QString> seen;
    QStringList pending(languages.cbegin(), languages.cend());
    // A set has no fixed order; sorting gives the same list of files for the same languages.
    std::sort(pending.begin(), pending.end());
    while (!pending.isEmpty()) {
        QString language = pending.takeFirst().toLower();
        // The alias is resolved before the check for seen names, so "html" and "markup" lead to
        // one file. With the maps shown above, html and javascript give the files of markup,
        // javascript and, as a dependency, clike.
        language = aliases.value(language, language);
        if (language.isEmpty() || seen.contains(language))
            continue;
        seen.insert(language);
        const QString file = QStringLiteral("prism-%1.min.js").arg(language);
        // The core's own languages (markup, css, clike, javascript) have a file too; a name
        // without one is no language the highlighter knows.
        if (!availableFiles.contains(file))
            continue;
        files << file;
        // Dependencies join the queue and are resolved like the rest, so their own dependencies
        // follow too; the set of seen names ends a circle.
        pending << dependencies.value(language);
    }
    return files;
}

// Runs for each page with coloured code. Files already present are kept, so the folder gathers the
// languages of all pages.
void EpubPackageWriter::copyPrismForLanguages(const QSet<QString> &languages)
{
    const QDir assets(QMRDataPreviewAssets::assetsFolderPath());
    Files::createFolder(contentPath(kAssetFolder + QStringLiteral("/prism/components")));
    for (const QString &name : {QStringLiteral("prism.js"), QStringLiteral("prism-toolbar.min.css")})
        copyIntoWork(assets.filePath(QStringLiteral("prism/") + name), contentPath(kAssetFolder + QStringLiteral("/prism/") + name));
    if (languages.isEmpty())
        return;
    // An unreadable script counts as empty: no aliases or dependencies are known then, but files
    // named directly by a language are still copied.
    const QString script = qmr::string::readUtf8File(assets.filePath(QStringLiteral("prism/prism.js"))).value_or(QString());
    const QStringList available = QDir(assets.filePath(QStringLiteral("prism/components"))).entryList(QDir::Files);
    for (const QString &file : prismComponentFiles(languages, script, QSet<QString>(available.cbegin(), available.cend())))
        copyIntoWork(assets.filePath(QStringLiteral("prism/components/") + file),
                     contentPath(kAssetFolder + QStringLiteral("/prism/components/") + file));
}

// Returns the style and script tags for the page's head and, along the way, puts the files they
// name into the book. Both follow the flags in info, so a page without charts, code or math gets
// the common style alone.
QString EpubPackageWriter::jsLinkContent(const QMRMarkdownToHTMLInfo &info, const QString &body)
{
    const PdfRenderOptions &s = m_request.settings.render;
    QString tags = QMRDataPreviewAssets::assetsStringCommonStyle();
    bool isDiagram = false;
    if (info.isChartOldFlowSeq) {
        copyAssetFolder(QStringLiteral("flowseq"));
        tags += QMRDataPreviewAssets::assetsSeqAndFlowChartScriptString(false);
        isDiagram = true;
    }
    if (info.isChartVIZ) {
        copyAssetFolder(QStringLiteral("viz"));
        tags += QMRDataPreviewAssets::assetsVizChartScriptString(false);
        isDiagram = true;
    }
    // PlantUML charts have no asset folder copied here but need the shared chart script as well.
    if (isDiagram || info.isChartPlantUML) {
        writeAssetScript(QStringLiteral("velto3_chart.js"), QMRDataPreviewAssets::diagramScriptString());
        tags += QStringLiteral("<script src=\"asset/velto3_chart.js\"></script><script>document.addEventListener("
                               "'DOMContentLoaded', function(event) {velto3_render_all_charts();});</script>");
    }
    if (info.isHaveCodeBlock) {
        // Only the grammars of the languages the page's code is in: the loader fetches them from
        // beside the script, and a book carries no file its pages never use.
        static const QRegularExpression languageClass(QStringLiteral(R"(class="[^"]*\blanguage-([^"\s]+))"));
        // Read from the rendered HTML: class="line language-cpp" yields "cpp". The set drops
        // repeated languages.
        QSet<QString> languages;
        for (auto it = languageClass.globalMatch(body); it.hasNext();)
            languages.insert(it.next().captured(1));
        // Math blocks count as code blocks but are written as math, without a language: a page
        // whose blocks are all math has nothing to colour and loads no colouring script.
        if (!languages.isEmpty()) {
            copyPrismForLanguages(languages);
            tags += QMRDataPreviewAssets::assetsStringPrismJS(false);
        }
    }
    if (info.isChartMermaid) {
        // The mermaid folder also stands as the mark that the icon font is in place and its style
        // sheet edited, so later pages skip all of it.
        if (!QFileInfo::exists(contentPath(kAssetFolder + QStringLiteral("/mermaid")))) {
            copyAssetFolder(QStringLiteral("mermaid"));
            copyAssetFolder(QStringLiteral("font-awesome"));
            // The icon font also comes as an SVG font, which no reader uses and which is no valid
            // SVG document of a book (its DTD names external entities); the other font files stay.
            QFile::remove(contentPath(kAssetFolder + QStringLiteral("/font-awesome/fonts/fontawesome-webfont.svg")));
            const QString css = contentPath(kAssetFolder + QStringLiteral("/font-awesome/css/font-awesome.min.css"));
            QFile cssFile(css);
            if (cssFile.open(QIODevice::ReadOnly)) {
                QString text = QString::fromUtf8(cssFile.readAll());
                cssFile.close();
                static const QRegularExpression svgSource(
                    QStringLiteral(",\\s*url\\([^)]*\\.svg[^)]*\\)\\s*format\\(['\"]svg['\"]\\)"));
                // The pattern includes the comma before the SVG source, so the remaining list of
                // font sources stays well formed.
                text.remove(svgSource);
                writeWorkFile(css, text.toUtf8());
            }
        }
        tags += QMRDataPreviewAssets::assetsStringMermaid(false);
    }
    if (info.isChartECharts) {
        copyAssetFolder(QStringLiteral("echarts"));
        tags += QMRDataPreviewAssets::assetsStringECharts(false);
    }
    if (s.isEnableMath && info.isHaveLaTeX) {
        const QString script = contentPath(kAssetFolder + QStringLiteral("/mathjax/tex-chtml-full.js"));
        // The script's presence also stands for its fonts, which are copied in the same step.
        if (!QFileInfo::exists(script)) {
            const QDir assets(QMRDataPreviewAssets::assetsFolderPath());
            Files::createFolder(QFileInfo(script).absolutePath());
            copyIntoWork(assets.filePath(QStringLiteral("mathjax/tex-chtml-full.js")), script);
            // The fonts the CHTML output loads, relative to the script.
            const QString fonts = QStringLiteral("mathjax/output/chtml/fonts/woff-v2");
            Files::createFolder(QFileInfo(contentPath(kAssetFolder + u'/' + fonts)).absolutePath());
            copyIntoWork(assets.filePath(fonts), contentPath(kAssetFolder + u'/' + fonts));
        }
        tags += QMRDataPreviewAssets::assetsStringMathJaxTex2SVG(false, !s.isMathUseCodeSyntaxOnly,
                                                                 s.isMathAutoNumbering, s.isMathPhysicsPackage);
    }
    // The tag comes after those of Mermaid and ECharts, so that a reader meets the libraries
    // before the script that starts the charts.
    if (info.isChartMermaid || info.isChartECharts) {
        writeAssetScript(QStringLiteral("velto4_chart.js"), QMRDataPreviewAssets::assetsStringAllChartsInitJS());
        tags += QStringLiteral("<script src=\"asset/velto4_chart.js\"></script>");
    }
    // The tags name the application's copies; the book has its own below "asset".
    tags.replace(QMRWKURLSchemeHandler::assetURLString(QString()), kAssetFolder + u'/');
    // Some tags may carry the plain folder path in place of the handler's address, so both forms
    // are replaced: the path followed by "prism/prism.js" becomes "asset/prism/prism.js". Such a
    // relative address works because the pages lie beside the asset folder.
    tags.replace(QMRDataPreviewAssets::assetsFolderPath() + u'/', kAssetFolder + u'/');
    return tags;
}
