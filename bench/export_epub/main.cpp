// Prints "name: value unit" lines: the time to build and zip EPUB books of 500 and 1,000 library
// documents (about 5 KB each, half with a code block) in a three-level category tree, the book's
// size and the number of copies of the code highlighter in it.
#include "export/epub/EpubPackageWriter.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/SqliteDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace {

// Adds whole sections until the text holds at least 5,000 characters, so the result overshoots by
// less than one section. The number n goes into the title and any code block, which makes the
// documents differ.
QString documentText(int n, bool withCode)
{
    QString text = QStringLiteral("# Document %1\n\n").arg(n);
    int section = 0;
    while (text.size() < 5000) {
        text += QStringLiteral("## Section %1\n\nLorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                               "eiusmod tempor incididunt ut labore et dolore magna aliqua. *Ut enim* ad minim veniam, "
                               "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.\n\n"
                               "- one item\n- two items with `code`\n\n")
                    .arg(++section);
        // The counter was raised just above, so this holds once per document, after the second
        // section: a document has one code block or none, whatever its length.
        if (withCode && section == 2)
            text += QStringLiteral("```cpp\nint main() {\n    return %1;\n}\n```\n\n").arg(n);
    }
    return text;
}

// Depth-first search: a node is compared before its children, and the first match ends the walk
// through all levels. Returns a null pointer when no node has the uuid.
QMRCatTreeItem::Ptr findCat(const QList<QMRCatTreeItem::Ptr> &items, qint64 uuid)
{
    for (const auto &item : items) {
        if (item->uuid == uuid)
            return item;
        if (auto found = findCat(item->catChildren(), uuid))
            return found;
    }
    return nullptr;
}

// A library with `count` documents: category 1 > 3 sub-categories > 3 sub-sub-categories each,
// the documents spread over all 13.
bool makeLibrary(const QString &folder, int count)
{
    // Must come before the inserts: they create no tables and rely on cat, article and cat_article
    // being in the main database by then.
    QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(folder);
    const QString docs = QDir(folder).filePath(QStringLiteral("docs"));
    QDir().mkpath(docs);
    QString sql = QStringLiteral("BEGIN;INSERT INTO cat (uuid, pid, name, catType, sort, sortType) VALUES (1, 0, 'Top', 12, 1, 0);");
    QList<qint64> cats = {1};
    for (int i = 0; i < 3; ++i) {
        const qint64 sub = 10 + i;
        sql += QStringLiteral("INSERT INTO cat (uuid, pid, name, catType, sort) VALUES (%1, 1, 'Sub %2', 12, %2);").arg(sub).arg(i);
        cats << sub;
        for (int j = 0; j < 3; ++j) {
            // Gives 100 to 102, 110 to 112 and 120 to 122, which cannot meet the sub-categories'
            // 10 to 12 or the root's 1. More than ten leaves per sub-category would make the
            // ranges overlap.
            const qint64 leaf = 100 + i * 10 + j;
            sql += QStringLiteral("INSERT INTO cat (uuid, pid, name, catType, sort) VALUES (%1, %2, 'Leaf %3', 12, %3);")
                       .arg(leaf)
                       .arg(sub)
                       .arg(j);
            cats << leaf;
        }
    }
    for (int n = 0; n < count; ++n) {
        const qint64 uuid = 1000000 + n;
        // The documents go to the categories in turn: n = 14 gets uuid 1000014 and 14 % 13 = 1,
        // the second entry of cats, which is sub-category 10. Both dates take the value n.
        sql += QStringLiteral("INSERT INTO article (uuid, state, dateArt, dateModif) VALUES (%1, 1, %2, %2);"
                              "INSERT INTO cat_article (rid, aid) VALUES (%3, %1);")
                   .arg(uuid)
                   .arg(n)
                   .arg(cats.at(n % cats.size()));
        QFile file(QDir(docs).filePath(QStringLiteral("%1.md").arg(uuid)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(documentText(n, n % 2 == 0).toUtf8());
    }
    sql += QStringLiteral("COMMIT;");
    velto::platform::SqliteDatabase db;
    // The script runs only if the database opens. db goes out of scope on return, before main
    // opens the same file through QMRDBManager.
    return db.open(QMRLibraryHelper::mainLibraryDBFileURL(folder)) && db.executeStatements(sql);
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int count : {500, 1000}) {
        // A new folder for each count, deleted at the end of the pass, keeps the second book free
        // of the first one's files.
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("lib"));
        QDir().mkpath(library);
        if (!makeLibrary(library, count)) {
            std::fprintf(stderr, "could not make the library\n");
            return 1;
        }
        auto manager = std::make_shared<QMRDBManager>(QMRLibraryHelper::mainLibraryDBFileURL(library), false, nullptr);
        EpubBuildRequest request;
        request.exportType = 2;
        request.bookName = QStringLiteral("Bench");
        request.author = QStringLiteral("Bench");
        request.dbManager = manager;
        request.libraryDocsFolder = QDir(library).filePath(QStringLiteral("docs"));
        request.libCat = findCat(manager->getAllItemDBCatTree(), 1);
        request.workFolder = dir.filePath(QStringLiteral("work"));
        request.bookPath = dir.filePath(QStringLiteral("book.epub"));
        // Started this late so that making the library and reading the category tree stay out of
        // the figure; the writer's construction and the build are counted.
        QElapsedTimer timer;
        timer.start();
        EpubPackageWriter writer(request);
        const EpubBuildResult result = writer.buildEpubBook();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!result.outcome) {
            std::fprintf(stderr, "build failed: %s\n", qPrintable(result.outcome.error()));
            return 1;
        }
        const QByteArray prefix = QStringLiteral("epub_build_%1_docs").arg(count).toLatin1();
        print(prefix.constData(), seconds, "s");
        print(QByteArray(prefix + "_pages").constData(), double(result.pageCount), "pages");
        print(QByteArray(prefix + "_book_size").constData(), double(QFileInfo(request.bookPath).size()) / 1048576.0, "MB");
        // A presence test at one path, so the figure is 1 or 0. It has to run while dir still
        // exists.
        const int highlighters = QFileInfo::exists(request.workFolder + QStringLiteral("/EPUB/asset/prism/prism.js")) ? 1 : 0;
        print(QByteArray(prefix + "_highlighter_copies").constData(), highlighters, "copies");
    }
    return 0;
}
