#pragma once

#include "export/epub/EpubBuildRequest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velto::test {

// One entry of a zip file as the zip reader sees it.
struct ZipEntry
{
    QString name;
    int method = -1;         // 0 stored, 8 deflated
    quint64 extraLength = 0; // the local header's extra field
    bool isUtf8Name = false;
    QByteArray data;
};

// Every entry of a zip, in the order stored (read back with minizip's unzip API); nothing when
// the file does not open as a zip.
std::optional<QList<ZipEntry>> readZip(const QString &path);
const ZipEntry *findEntry(const QList<ZipEntry> &entries, const QString &name);

// What a reader takes from a built book: the package, navigation and page documents parsed as
// XML. Problems (an XML error, a missing file, an unresolved link) go to `problems`.
struct ReadBook
{
    QList<ZipEntry> entries;
    QStringList problems;
    QString opf;
    QString nav;
    QStringList manifestHrefs;            // decoded, relative to EPUB/
    QHash<QString, QString> properties;   // decoded href -> properties
    QStringList spine;                    // idrefs
    QList<QPair<QString, QString>> navLinks; // (href as written, text)
    QHash<QString, QSet<QString>> pageIds; // page file -> ids
    QHash<QString, QString> pages;         // page file -> text
};
ReadBook readBook(const QString &bookPath);

// The java runtime epubcheck runs with, or "" when epubcheck is not installed.
QString epubcheckProgram();
// Runs epubcheck on the book: true when it reports no error or fatal error; the report goes to
// `report`.
bool runEpubcheck(const QString &bookPath, QString *report);

} // namespace velto::test
