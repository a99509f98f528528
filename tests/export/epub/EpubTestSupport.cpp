/*
 * Reads a built EPUB back from disk and collects what is inconsistent in it as lines of text, so a
 * test can expect an empty problem list instead of handling errors. The zip is first loaded whole
 * into memory; the package document then yields the manifest, and the checks of pages, leftover
 * files and navigation links all rest on that manifest, so it has to be parsed before them. A
 * second, independent path hands the file to the external epubcheck program, which is only useful
 * when epubcheckProgram() gives a non-empty answer.
 */
#include "EpubTestSupport.h"

#include <minizip/unzip.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

namespace velto::test {

std::optional<QList<ZipEntry>> readZip(const QString &path)
{
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (!zip)
        return std::nullopt;
    QList<ZipEntry> entries;
    // The walk ends at the first status other than UNZ_OK, so a damaged directory gives the
    // entries read so far, not nullopt.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[1024] = {};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        ZipEntry entry;
        entry.name = QString::fromUtf8(name);
        entry.method = int(info.compression_method);
        // Bit 11 of the zip flags marks a name stored as UTF-8. It is only recorded: the name
        // above is decoded as UTF-8 either way.
        entry.isUtf8Name = (info.flag & (1u << 11)) != 0;
        // The local extra field and the data can only be read while the entry is open. An entry
        // that does not open is still listed, with empty data and an extra length of 0.
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            // The local header's extra field, as readers see it before the data.
            entry.extraLength = quint64(unzGetLocalExtrafield(zip, nullptr, 0));
            QByteArray data(qsizetype(info.uncompressed_size), '\0');
            const int read = unzReadCurrentFile(zip, data.data(), unsigned(data.size()));
            // A negative count is a read error and leaves the data empty; a short read keeps just
            // the bytes that arrived.
            if (read >= 0)
                entry.data = data.left(read);
            unzCloseCurrentFile(zip);
        }
        entries.append(entry);
    }
    unzClose(zip);
    return entries;
}

const ZipEntry *findEntry(const QList<ZipEntry> &entries, const QString &name)
{
    for (const ZipEntry &entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

namespace {

QString decoded(const QString &href)
{
    return QUrl::fromPercentEncoding(href.toUtf8());
}

// Parses an XML document; answers false (with the reader's error in problems) when it is not
// well-formed. `visit` sees every start element.
bool parseXml(const QByteArray &data, const QString &name, QStringList &problems,
              const std::function<void(QXmlStreamReader &)> &visit)
{
    QXmlStreamReader reader(data);
    // atEnd() also turns true on an error, so the loop stops at the first fault. What `visit`
    // gathered before it stays with the caller.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && visit)
            visit(reader);
    }
    if (reader.hasError()) {
        problems << QStringLiteral("%1: %2 (line %3)").arg(name, reader.errorString()).arg(reader.lineNumber());
        return false;
    }
    return true;
}

} // namespace

ReadBook readBook(const QString &bookPath)
{
    ReadBook book;
    const auto entries = readZip(bookPath);
    if (!entries) {
        book.problems << QStringLiteral("not a zip");
        return book;
    }
    book.entries = *entries;
    // Both pointers lead into book.entries, which must not be changed while they are in use.
    const ZipEntry *opf = findEntry(book.entries, QStringLiteral("EPUB/package.opf"));
    const ZipEntry *nav = findEntry(book.entries, QStringLiteral("EPUB/epub-nav.xhtml"));
    if (!opf || !nav) {
        book.problems << QStringLiteral("package or navigation missing");
        return book;
    }
    book.opf = QString::fromUtf8(opf->data);
    book.nav = QString::fromUtf8(nav->data);
    parseXml(opf->data, QStringLiteral("package.opf"), book.problems, [&](QXmlStreamReader &r) {
        if (r.name() == QLatin1String("item")) {
            // Hrefs are percent-decoded because zip names are not encoded: "a%20b.xhtml" has to
            // match the entry "EPUB/a b.xhtml".
            const QString href = decoded(r.attributes().value(QStringLiteral("href")).toString());
            book.manifestHrefs << href;
            book.properties.insert(href, r.attributes().value(QStringLiteral("properties")).toString());
        } else if (r.name() == QLatin1String("itemref")) {
            book.spine << r.attributes().value(QStringLiteral("idref")).toString();
        }
    });
    for (const QString &href : std::as_const(book.manifestHrefs)) {
        const ZipEntry *entry = findEntry(book.entries, QStringLiteral("EPUB/") + href);
        if (!entry) {
            book.problems << QStringLiteral("manifest item missing from the zip: ") + href;
            continue;
        }
        if (!href.endsWith(QLatin1String(".xhtml")))
            continue;
        book.pages.insert(href, QString::fromUtf8(entry->data));
        // operator[] creates the set even for a page without ids, and the reference holds because
        // the parse below adds nothing to pageIds. An href listed twice would find its set already
        // filled and report its ids as duplicates.
        QSet<QString> &ids = book.pageIds[href];
        parseXml(entry->data, href, book.problems, [&](QXmlStreamReader &r) {
            const QString id = r.attributes().value(QStringLiteral("id")).toString();
            if (!id.isEmpty()) {
                if (ids.contains(id))
                    book.problems << QStringLiteral("%1: duplicate id %2").arg(href, id);
                ids.insert(id);
            }
        });
    }
    // Every file of the zip but the container's own is in the manifest.
    for (const ZipEntry &entry : std::as_const(book.entries)) {
        // mid(5) cuts off "EPUB/", as manifest hrefs are relative to that folder. The package
        // document is exempt because it does not list itself.
        if (entry.name.startsWith(QLatin1String("EPUB/")) && entry.name != QLatin1String("EPUB/package.opf")
            && !book.manifestHrefs.contains(entry.name.mid(5)))
            book.problems << QStringLiteral("file not in the manifest: ") + entry.name;
    }
    // Navigation links resolve to a page and, with a fragment, to an id on it.
    QXmlStreamReader r(nav->data);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("a")) {
            // The href must be taken first, since readElementText moves the reader on to the
            // closing tag.
            const QString href = r.attributes().value(QStringLiteral("href")).toString();
            const QString text = r.readElementText(QXmlStreamReader::IncludeChildElements);
            book.navLinks.append({href, text});
            if (href.startsWith(u'#'))
                continue;
            // The link is split before it is decoded, so an encoded "#" stays in the file name:
            // "a%23b.xhtml#c" gives the file "a#b.xhtml" and the fragment "c".
            const QString file = decoded(href.section(u'#', 0, 0));
            const QString fragment = decoded(href.section(u'#', 1));
            if (!book.pageIds.contains(file) && !book.pages.contains(file))
                book.problems << QStringLiteral("navigation links to a missing page: ") + href;
            else if (!fragment.isEmpty() && !book.pageIds.value(file).contains(fragment))
                book.problems << QStringLiteral("navigation links to a missing id: ") + href;
        }
    }
    return book;
}

namespace {

// Debian installs the checker as an executable jar, which runs through java.
const QString kEpubcheckJar = QStringLiteral("/usr/share/java/epubcheck.jar");

} // namespace

QString epubcheckProgram()
{
    const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
    if (java.isEmpty() || !QFile::exists(kEpubcheckJar))
        return {};
    return java;
}

bool runEpubcheck(const QString &bookPath, QString *report)
{
    QProcess process;
    // With both channels merged, the search for error words below also covers what is written to
    // standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The quick compiler only: the checker runs briefly, and full optimisation costs it more
    // time than it saves.
    process.start(epubcheckProgram(), {QStringLiteral("-XX:TieredStopAtLevel=1"), QStringLiteral("-XX:+UseSerialGC"),
                                       QStringLiteral("-jar"), kEpubcheckJar, bookPath});
    // Two minutes at most. The wait also fails when the program could not start, which gives the
    // same report.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        process.waitForFinished();
        if (report)
            *report = QStringLiteral("epubcheck did not finish");
        return false;
    }
    const QString output = QString::fromUtf8(process.readAll());
    if (report)
        *report = output;
    return process.exitCode() == 0 && !output.contains(QLatin1String("ERROR")) && !output.contains(QLatin1String("FATAL"));
}

} // namespace velto::test
