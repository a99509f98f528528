// The EPUB package writer: real books from fixture documents, read back as a reader would (the
// zip with minizip's unzip API, the package, navigation and pages as XML) and checked with
// epubcheck when it is installed.
#include "EpubTestSupport.h"

#include "export/epub/EpubPackageWriter.h"
#include "export/epub/EpubRemoteImages.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "export/epub/EpubZipWriter.h"
#include "library/LibraryTestSupport.h"
#include "library/QMRDBManager.h"
#include "common/loopback/LoopbackPeer.h"
#include "foundation/web/WebPageTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velto::test;

namespace {

// Exports small libraries and standalone documents made on the fly through EpubPackageWriter, then
// checks the resulting books entry by entry. The fixture keeps one manager, one documents folder
// and one temporary folder per test. A test inserts rows and text files, takes a request filled
// with fixed values, chooses what to export and hands the request to build, which writes the book,
// reads it back and reports problems found on the way. Rows must be in place before list items or
// category trees are taken from the manager. A test that makes several books gives each its own
// work folder and book path.
QByteArray pngBytes(const QColor &color = Qt::red, const char *format = "PNG")
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class EpubWriterTest : public LibraryManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        m_docs = m_library.path(QStringLiteral("docs"));
        QDir().mkpath(m_docs);
        // The request wants a shared pointer, but manager() hands out a reference that the fixture
        // does not own. The empty deleter keeps the last shared pointer from destroying it.
        // Everything goes through this one object, so the cache that addDoc and addCat refill is
        // the one the writer reads.
        m_managerPtr = std::shared_ptr<QMRDBManager>(&manager(), [](QMRDBManager *) {});
    }

    // Fills in everything the tests have in common, and the caller adds the content. Type 0
    // exports the single document given by the doc fields, or an empty book while hasDoc is not
    // set. Type 1 exports libraryListItems, and type 2 the category tree in libCat.
    EpubBuildRequest request(qint64 type)
    {
        EpubBuildRequest r;
        r.exportType = type;
        r.bookName = QStringLiteral("Book");
        r.author = QStringLiteral("Ann Author");
        r.dbManager = m_managerPtr;
        r.libraryDocsFolder = m_docs;
        r.workFolder = m_work.filePath(QStringLiteral("work"));
        r.bookPath = m_work.filePath(QStringLiteral("book.epub"));
        // The identifier and the modification time are fixed so that two runs give the same
        // package text. The golden comparison depends on this.
        r.identifier = QStringLiteral("00000000-0000-4000-8000-000000000001");
        r.modified = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
        // Returns the same number at every call. A standalone document has no uuid to name its
        // page, so its page becomes 1700000000001.xhtml, while library pages are named by uuid,
        // such as 100001.xhtml.
        r.nextPageID = [] { return qint64(1700000000001); };
        // Stands in for the library's media export. It copies media/<uuid>/pic.png to the same
        // relative path under the given folder, so a reference such as media/100003/pic.png in the
        // text still resolves in the book. A document without a media folder is passed over. The
        // lambda holds this, so the request must not outlive the fixture.
        r.exportDocumentMedia = [this](const QMRDBArticle &art, const QUrl &folder) {
            const QString source = QDir(m_docs).filePath(QStringLiteral("media/%1").arg(art.uuid));
            if (QFileInfo::exists(source)) {
                QDir().mkpath(folder.toLocalFile() + QStringLiteral("/media/%1").arg(art.uuid));
                QFile::copy(source + QStringLiteral("/pic.png"),
                            folder.toLocalFile() + QStringLiteral("/media/%1/pic.png").arg(art.uuid));
            }
        };
        // An empty optional means that no image was obtained. Tests therefore do not reach for the
        // network unless they replace this function, as the remote image test does.
        r.fetchRemoteImage = [](const QUrl &) { return std::optional<QByteArray>(); };
        return r;
    }

    // A live library document with its text file, linked to the categories.
    void addDoc(qint64 uuid, const QString &text, QList<qint64> cats = {}, qint64 dateArt = 0)
    {
        // State 1 makes the document live. One date serves as both dateArt and dateModif, so a
        // test that orders by date has a single value to set.
        ASSERT_TRUE(runSql(db(), QStringLiteral("INSERT INTO article (uuid, state, dateArt, dateModif) VALUES (%1, 1, %2, %2);")
                                     .arg(uuid)
                                     .arg(dateArt)));
        // In cat_article, rid is the category and aid the document. A document may be linked to
        // several categories, or to none when the list is empty.
        for (qint64 cat : cats)
            ASSERT_TRUE(runSql(db(), QStringLiteral("INSERT INTO cat_article (rid, aid) VALUES (%1, %2);").arg(cat).arg(uuid)));
        // A null string, QString(), leaves the row without a file, which is how tests make an
        // unreadable document. An empty string that is not null would still write an empty file.
        if (!text.isNull()) {
            ASSERT_TRUE(writeFile(QDir(m_docs).filePath(QStringLiteral("%1.md").arg(uuid)), text.toUtf8()));
        }
        // The rows went in by plain SQL, which the manager does not notice. Without this refetch,
        // lookups such as itemDBArticleWithUUID and the category tree would work from the cache as
        // it was before.
        mgr().refetchAllCacheData();
    }
    // A pid of 0 makes a top category, any other value hangs it under that parent. The sort value
    // places it among its siblings, and sortType decides how its own documents are ordered: the
    // category test uses 3 for titles ascending and 0 for newest first.
    void addCat(qint64 uuid, qint64 pid, const QString &name, qint64 sort, qint64 sortType = 0)
    {
        ASSERT_TRUE(runSql(db(), QStringLiteral("INSERT INTO cat (uuid, pid, name, catType, sort, sortType) VALUES "
                                                "(%1, %2, '%3', 12, %4, %5);")
                                     .arg(uuid)
                                     .arg(pid)
                                     .arg(name)
                                     .arg(sort)
                                     .arg(sortType)));
        mgr().refetchAllCacheData();
    }
    // Searches the whole tree depth first and returns null when no category has the uuid. Call it
    // again after a refetch, so that the tree reflects the changed rows.
    QMRCatTreeItem::Ptr catTree(qint64 uuid)
    {
        // A lambda cannot name itself, so it is held in a std::function that it captures by
        // reference. That is what lets it call itself for the children.
        std::function<QMRCatTreeItem::Ptr(const QList<QMRCatTreeItem::Ptr> &)> find =
            [&](const QList<QMRCatTreeItem::Ptr> &items) -> QMRCatTreeItem::Ptr {
            for (const auto &item : items) {
                if (item->uuid == uuid)
                    return item;
                if (auto found = find(item->catChildren()))
                    return found;
            }
            return nullptr;
        };
        return find(mgr().getAllItemDBCatTree());
    }

    // Writes the book and returns it as read back from disk. The checks are EXPECT and not ASSERT
    // because a fatal googletest assertion can only be used in a function returning void. A failed
    // export is therefore reported and the reading still goes on, so later failures in the same
    // test may only follow from the first.
    ReadBook build(const EpubBuildRequest &r, qint64 *pages = nullptr)
    {
        EpubPackageWriter writer(r);
        const EpubBuildResult result = writer.buildEpubBook();
        EXPECT_TRUE(result.outcome.ok()) << result.outcome.error().toStdString();
        if (pages)
            *pages = result.pageCount;
        ReadBook book = readBook(r.bookPath);
        EXPECT_TRUE(book.problems.isEmpty()) << book.problems.join(u'\n').toStdString();
        checkWithEpubcheck(r.bookPath);
        return book;
    }

    // Every book the tests make passes epubcheck (when it is installed).
    static void checkWithEpubcheck(const QString &bookPath)
    {
        // Without the program the check is skipped silently and the test can still pass, so a
        // green run on such a machine says nothing about conformance to epubcheck.
        if (epubcheckProgram().isEmpty())
            return;
        QString report;
        EXPECT_TRUE(runEpubcheck(bookPath, &report)) << report.toStdString();
    }

    // The test's one manager (manager() makes a new one at every call).
    QMRDBManager &mgr() { return *m_managerPtr; }

    // Holds the work folders, the finished books and any files laid out by a test. It is deleted
    // together with the fixture, so no test sees what another left behind.
    QTemporaryDir m_work;
    QString m_docs;
    std::shared_ptr<QMRDBManager> m_managerPtr;
};

TEST_F(EpubWriterTest, ZipHasStoredMimetypeFirstAndTheBookIsComplete)
{
    addDoc(100001, QStringLiteral("# One\n\ntext\n"));
    auto r = request(1);
    auto item = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(100001), mgr());
    r.libraryListItems = {item};
    const ReadBook book = build(r);
    ASSERT_FALSE(book.entries.isEmpty());
    const ZipEntry &first = book.entries.first();
    EXPECT_EQ(first.name, QStringLiteral("mimetype"));
    // Method 0 is stored and 8 is deflated. EPUB wants the mimetype first, uncompressed and
    // without an extra field so that a reader can recognise the format at a fixed place: the 30
    // byte local header and the 8 byte name put the content at byte 38.
    EXPECT_EQ(first.method, 0);
    EXPECT_EQ(first.extraLength, 0u);
    EXPECT_EQ(first.data, QByteArray("application/epub+zip"));
    for (qsizetype i = 1; i < book.entries.size(); ++i)
        EXPECT_EQ(book.entries.at(i).method, 8) << book.entries.at(i).name.toStdString();
    EXPECT_TRUE(findEntry(book.entries, QStringLiteral("META-INF/container.xml")));
    EXPECT_TRUE(findEntry(book.entries, QStringLiteral("EPUB/cover.jpg")));
    // The spine holds manifest ids, not file names. The navigation and the title page come first,
    // then the pages numbered from 1 in reading order.
    EXPECT_EQ(book.spine, (QStringList{QStringLiteral("nav"), QStringLiteral("titlepage"), QStringLiteral("htmlpage1")}));
    // No partial file may remain beside the book once the export has succeeded.
    EXPECT_FALSE(QFileInfo::exists(r.bookPath + QStringLiteral(".part")));
}

TEST_F(EpubWriterTest, GoldenPackageAndNavigation)
{
    // Two small books whose package and navigation are compared with stored copies (the
    // identifier, clock and page identifiers injected).
    addDoc(100001, QStringLiteral("# Alpha\n\n## Beta\n\ntext\n"));
    // A document without headings has nothing of its own to list, so its title has to serve in the
    // navigation.
    addDoc(100002, QStringLiteral("No headings here.\n"));
    auto r = request(1);
    for (qint64 uuid : {100001, 100002})
        r.libraryListItems.append(
            QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(uuid), mgr()));
    // The titles are set by hand, so the stored copies do not depend on how a title is drawn from
    // a file. That is tested with the library list below.
    for (const auto &item : r.libraryListItems)
        item->title = item->art->uuid == 100001 ? QStringLiteral("Alpha") : QStringLiteral("No headings here.");
    // The ampersand makes the golden files cover XML escaping of the name as well.
    r.bookName = QStringLiteral("Golden & Co");
    ReadBook book = build(r);

    auto r2 = request(0);
    r2.hasDoc = true;
    const QString folder = m_work.filePath(QStringLiteral("ext"));
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/doc.md"), "x");
    writeFile(folder + QStringLiteral("/a.png"), pngBytes());
    r2.docFilePath = folder + QStringLiteral("/doc.md");
    r2.docMediaBaseFolder = folder;
    r2.docText = QStringLiteral("Plain ![a](a.png)\n");
    r2.docTitle = QStringLiteral("doc");
    r2.author.clear();
    // The second book gets its own work folder and path, so nothing from the first can show up in
    // it.
    r2.workFolder = m_work.filePath(QStringLiteral("work2"));
    r2.bookPath = m_work.filePath(QStringLiteral("book2.epub"));
    ReadBook book2 = build(r2);

    const QDir fixtures(QStringLiteral(VELTO_FIXTURES_DIR "/export/epub"));
    const QList<QPair<QString, QString>> golden = {{QStringLiteral("list.package.opf"), book.opf},
                                                   {QStringLiteral("list.epub-nav.xhtml"), book.nav},
                                                   {QStringLiteral("external.package.opf"), book2.opf},
                                                   {QStringLiteral("external.epub-nav.xhtml"), book2.nav}};
    for (const auto &[name, text] : golden) {
        // With VELTO_UPDATE_GOLDEN set, each stored copy is overwritten before it is compared, so
        // the comparison reads back what was just written. Such a run proves nothing about the
        // output: look at the changes in the fixtures before keeping them.
        if (qEnvironmentVariableIsSet("VELTO_UPDATE_GOLDEN"))
            writeFile(fixtures.filePath(name), text.toUtf8());
        EXPECT_EQ(text.toStdString(), readFile(fixtures.filePath(name)).toStdString()) << name.toStdString();
    }
}

TEST_F(EpubWriterTest, ExternalDocumentMediaIsCopiedAndOutsideFilesRefused)
{
    // doc/ holds the document, an image beside it, one in a sub-folder named with a blank, a PDF
    // and an image named cover.jpg; outside.png and secret.txt lie outside its folder.
    const QString root = m_work.filePath(QStringLiteral("tree"));
    // The document sits two levels below root so that ../../secret.txt leads from tree/a/doc to
    // tree/secret.txt, a file that exists. The reference is then refused for where it points and
    // not because the file is missing.
    const QString folder = root + QStringLiteral("/a/doc");
    QDir().mkpath(folder + QStringLiteral("/my pics"));
    // The text on disk differs from docText on purpose. The page checks below only hold if the
    // export uses the text in the request.
    writeFile(folder + QStringLiteral("/doc.md"), "on disk");
    // Each image has its own colour, so its bytes alone tell which source an entry came from,
    // whatever its name in the book.
    writeFile(folder + QStringLiteral("/beside.png"), pngBytes(Qt::red));
    writeFile(folder + QStringLiteral("/my pics/sub.png"), pngBytes(Qt::green));
    writeFile(folder + QStringLiteral("/cover.jpg"), pngBytes(Qt::blue, "JPG"));
    writeFile(folder + QStringLiteral("/file.pdf"), "%PDF-1.4\n");
    writeFile(folder + QStringLiteral("/图.png"), pngBytes(Qt::yellow));
    writeFile(root + QStringLiteral("/outside.png"), pngBytes(Qt::black));
    writeFile(root + QStringLiteral("/secret.txt"), "secret");

    auto r = request(0);
    r.hasDoc = true;
    r.docFilePath = folder + QStringLiteral("/doc.md");
    r.docMediaBaseFolder = folder;
    r.docTitle = QStringLiteral("doc");
    // The blank in the folder name is written as %20, which must be decoded to find the file on
    // disk and encoded again in the page. The manifest check below uses the decoded form, my
    // pics/sub.png, and the page check my%20pics/sub.png.
    r.docText = QStringLiteral("# Media\n\n![beside](beside.png) ![encoded](my%20pics/sub.png) ![cover](cover.jpg)\n\n"
                               "[the pdf](file.pdf) and [x](../../secret.txt) ![cjk](图.png)\n\n"
                               "![outside](../../outside.png) ![host](/etc/hostname)\n");
    const ReadBook book = build(r);
    EXPECT_TRUE(book.manifestHrefs.contains(QStringLiteral("beside.png")));
    EXPECT_TRUE(book.manifestHrefs.contains(QStringLiteral("my pics/sub.png")));
    // The plain name cover.jpg belongs to the book's own cover, the item marked cover-image. The
    // document's image of that name has to go elsewhere, or one would overwrite the other.
    EXPECT_EQ(book.properties.value(QStringLiteral("cover.jpg")), QStringLiteral("cover-image"));
    const QString page = book.pages.value(QStringLiteral("1700000000001.xhtml"));
    // The image named cover.jpg stays apart from the book's cover.
    const QRegularExpression coverCopy(QStringLiteral("src=\"(ext/\\d+-cover\\.jpg)\""));
    const auto match = coverCopy.match(page);
    ASSERT_TRUE(match.hasMatch()) << page.toStdString();
    // The number in the copied name is not fixed, so the entry is found through the page's own
    // src. Equal bytes show that it is the document's blue image and that it was copied unchanged.
    EXPECT_EQ(findEntry(book.entries, QStringLiteral("EPUB/") + match.captured(1))->data, pngBytes(Qt::blue, "JPG"));
    EXPECT_TRUE(page.contains(QStringLiteral("src=\"my%20pics/sub.png\"")));
    // A name that is not ASCII is flagged as UTF-8 in the zip.
    const ZipEntry *cjk = findEntry(book.entries, QStringLiteral("EPUB/图.png"));
    ASSERT_TRUE(cjk);
    EXPECT_TRUE(cjk->isUtf8Name);
    EXPECT_FALSE(findEntry(book.entries, QStringLiteral("EPUB/beside.png"))->isUtf8Name);
    // Refused references: nothing of them in the book, the images are their alt text, the links
    // keep their text without a target.
    for (const ZipEntry &entry : book.entries) {
        // Only outside.png is black, so comparing contents catches it even if it was copied under
        // another name.
        EXPECT_NE(entry.data, pngBytes(Qt::black)) << entry.name.toStdString();
        // The PDF lies inside the document's folder, yet it is left out like the outside files:
        // being in the folder is not enough for a linked file to be carried.
        EXPECT_FALSE(entry.name.contains(QLatin1String("secret")) || entry.name.contains(QLatin1String("hostname"))
                     || entry.name.contains(QLatin1String("outside")) || entry.name.endsWith(QLatin1String(".pdf")))
            << entry.name.toStdString();
    }
    EXPECT_FALSE(page.contains(QLatin1String("outside.png")));
    EXPECT_FALSE(page.contains(QLatin1String("/etc/hostname")));
    EXPECT_TRUE(page.contains(QLatin1String(" outside ")) || page.contains(QLatin1String(">outside ")))
        << page.toStdString();
    EXPECT_FALSE(page.contains(QLatin1String("href=\"../../secret.txt\"")));
    EXPECT_FALSE(page.contains(QLatin1String("href=\"file.pdf\"")));
    EXPECT_TRUE(page.contains(QLatin1String("the pdf")));
    // Nothing was written outside the working folder.
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("outside.png"), QStringLiteral("secret.txt")}));
    // From a folder directly under the work folder, ../../outside.png would land here:
    // work/x/../../outside.png is outside.png in the temporary folder. A copy that followed the
    // reference as written would leave the file in this place.
    EXPECT_FALSE(QFileInfo::exists(m_work.filePath(QStringLiteral("outside.png"))));
}

TEST_F(EpubWriterTest, LibraryListSkipsUnreadableDocumentsAndTitlesPagesWithoutHeadings)
{
    addDoc(100001, QStringLiteral("# First\n\n## Second\n\n### Third\n\n## Fourth\n"));
    addDoc(100002, QString()); // no file: unreadable
    addDoc(100003, QStringLiteral("Only a paragraph.\n\nWith an image ![pic](media/100003/pic.png)\n"));
    writeFile(QDir(m_docs).filePath(QStringLiteral("media/100003/pic.png")), pngBytes());
    auto r = request(1);
    for (qint64 uuid : {100001, 100002, 100003}) {
        auto item = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(uuid), mgr());
        // Draws the title from the document's text file. For 100002 there is no such file, and the
        // item still goes into the list so that the writer has to deal with it.
        item->setupTitleAndContentWithFileURL(QUrl::fromLocalFile(QDir(m_docs).filePath(QStringLiteral("%1.md").arg(uuid))));
        r.libraryListItems.append(item);
    }
    qint64 pages = 0;
    const ReadBook book = build(r, &pages);
    // Three items give two pages, since the unreadable document is dropped without failing the
    // export.
    EXPECT_EQ(pages, 2);
    QStringList texts;
    for (const auto &link : book.navLinks)
        texts << link.second;
    // Only the first five links are compared, as the landmark links come after the table of
    // contents. The last of the five is the document without headings, listed by its first line.
    EXPECT_EQ(texts.mid(0, 5), (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"),
                                            QStringLiteral("Fourth"),
                                            QStringLiteral("Only a paragraph.")}))
        << book.nav.toStdString();
    // The headings nest: Third under Second under First.
    EXPECT_TRUE(book.nav.contains(QRegularExpression(QStringLiteral("Second</a>\\s*<ol>\\s*<li><a [^>]*>Third"))))
        << book.nav.toStdString();
    EXPECT_TRUE(book.manifestHrefs.contains(QStringLiteral("media/100003/pic.png")));
    EXPECT_TRUE(book.pages.value(QStringLiteral("100003.xhtml")).contains(QLatin1String("src=\"media/100003/pic.png\"")));
}

TEST_F(EpubWriterTest, CategoryTreeOrderAndEntries)
{
    // Top (sort type 3: titles ascending) > [Empty > [Deep], Hollow (no documents at all), Sub].
    addCat(1, 0, QStringLiteral("Top"), 1, 3);
    addCat(2, 1, QStringLiteral("Empty"), 1);
    addCat(3, 2, QStringLiteral("Deep"), 1);
    addCat(4, 1, QStringLiteral("Hollow"), 2);
    addCat(5, 1, QStringLiteral("Sub"), 3);
    addDoc(100001, QStringLiteral("Zeta top\n"), {1});
    addDoc(100002, QStringLiteral("Alpha top\n"), {1});
    addDoc(100003, QStringLiteral("Deep doc\n"), {3});
    addDoc(100004, QString(), {5}); // unreadable: Sub's entry links to its first written page
    addDoc(100005, QStringLiteral("Sub doc\n"), {5});
    auto r = request(2);
    r.libCat = catTree(1);
    ASSERT_TRUE(r.libCat);
    const ReadBook book = build(r);
    // The first two spine items, navigation and title page, are cut off. Five documents give
    // htmlpage1 to htmlpage4, so the unreadable 100004 leaves no gap in the numbering.
    EXPECT_EQ(book.spine.mid(2), (QStringList{QStringLiteral("htmlpage1"), QStringLiteral("htmlpage2"),
                                              QStringLiteral("htmlpage3"), QStringLiteral("htmlpage4")}));
    QStringList entries;
    for (const auto &link : book.navLinks)
        entries << link.first + u'=' + link.second;
    // Each entry is the link's target and its text. Top's own documents come first by title, then
    // each category with a written document, linking to the first such page: Sub goes to 100005
    // because 100004 was not written. Deep is listed although its parent Empty is not.
    EXPECT_EQ(entries.mid(0, 6),
              (QStringList{QStringLiteral("100002.xhtml=Alpha top"), QStringLiteral("100001.xhtml=Zeta top"),
                           QStringLiteral("100003.xhtml=Deep"), QStringLiteral("100003.xhtml=Deep doc"),
                           QStringLiteral("100005.xhtml=Sub"), QStringLiteral("100005.xhtml=Sub doc")}))
        << book.nav.toStdString();
    EXPECT_FALSE(book.nav.contains(QLatin1String("Empty")));
    EXPECT_FALSE(book.nav.contains(QLatin1String("Hollow")));

    // Sort type 0: newest first.
    ASSERT_TRUE(runSql(db(), "UPDATE cat SET sortType = 0 WHERE uuid = 1; UPDATE article SET dateArt = 5 WHERE uuid = 100001;"
                             "UPDATE article SET dateArt = 1 WHERE uuid = 100002;"));
    mgr().refetchAllCacheData();
    // The tree is fetched anew so that it carries the changed sort type. Only Top's own documents
    // are returned, not those of Deep or Sub, hence two items. Date 5 puts 100001 before 100002
    // with date 1, the reverse of the order by title above.
    const auto items = EpubPackageWriter::listDataItemByCatItem(mgr(), m_docs, *catTree(1), 0);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->art->uuid, 100001);
    EXPECT_EQ(items.at(0)->title, QStringLiteral("Zeta top"));
}

TEST_F(EpubWriterTest, EmptyBookListsItsTitlePageAndEscapesTheName)
{
    auto r = request(0); // no document
    r.bookName = QStringLiteral("A & B <C>");
    r.author.clear();
    const ReadBook book = build(r);
    EXPECT_TRUE(book.opf.contains(QLatin1String("<dc:title>A &amp; B &lt;C&gt;</dc:title>")));
    EXPECT_FALSE(book.opf.contains(QLatin1String("dc:creator")));
    EXPECT_TRUE(book.nav.contains(QLatin1String("<title>A &amp; B &lt;C&gt; - Table of Contents</title>")));
    // With no pages to list, the title page fills the table of contents, which must not be empty.
    // The second link is the landmark.
    ASSERT_EQ(book.navLinks.size(), 2);
    EXPECT_EQ(book.navLinks.first().first, QStringLiteral("titlepage.xhtml"));
    EXPECT_EQ(book.spine, (QStringList{QStringLiteral("nav"), QStringLiteral("titlepage")}));
    EXPECT_TRUE(findEntry(book.entries, QStringLiteral("EPUB/cover.jpg")));

    auto untitled = request(0);
    untitled.bookName.clear();
    // A separate folder and path keep this book apart from the first one. An empty name falls back
    // to Untitled because a package must have a title.
    untitled.workFolder = m_work.filePath(QStringLiteral("w2"));
    untitled.bookPath = m_work.filePath(QStringLiteral("b2.epub"));
    EXPECT_TRUE(build(untitled).opf.contains(QLatin1String("<dc:title>Untitled</dc:title>")));
}

TEST_F(EpubWriterTest, HeadingsGetUniqueResolvableIds)
{
    // Covers the headings that are hard to turn into ids: one without ASCII letters, three with
    // the same text, two of punctuation only, and one holding a link. The last line links to
    // #repeat, so the first of the repeated headings must keep the plain id.
    addDoc(100001, QStringLiteral("# 标题\n\n## Repeat\n\n## Repeat\n\n## Repeat\n\n## ...\n\n## !!!\n\n"
                                  "## [Linked](https://example.com) heading\n\nSee [up](#repeat).\n"));
    auto r = request(1);
    r.libraryListItems = {
        QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(100001), mgr())};
    const ReadBook book = build(r);
    const QSet<QString> ids = book.pageIds.value(QStringLiteral("100001.xhtml"));
    QStringList hrefs;
    for (const auto &link : book.navLinks)
        hrefs << link.first;
    EXPECT_EQ(hrefs.size(), 8); // 7 headings and the landmark
    // Putting the targets into a set drops duplicates, so 8 means that no two links share a
    // target, not even the two punctuation headings.
    EXPECT_EQ(QSet<QString>(hrefs.begin(), hrefs.end()).size(), 8) << hrefs.join(u' ').toStdString();
    EXPECT_TRUE(book.nav.contains(QStringLiteral(">标题</a>"))) << book.nav.toStdString();
    // A heading holding a link is plain text in the navigation (no nested link).
    EXPECT_TRUE(book.nav.contains(QLatin1String(">Linked heading</a>"))) << book.nav.toStdString();
    // The n-th link of a repeated heading goes to the n-th heading.
    const int first = hrefs.indexOf(QRegularExpression(QStringLiteral(".*#repeat$")));
    ASSERT_GE(first, 0) << hrefs.join(u' ').toStdString();
    EXPECT_TRUE(hrefs.at(first + 1).endsWith(QLatin1String("#repeat-1"))) << hrefs.join(u' ').toStdString();
    EXPECT_TRUE(hrefs.at(first + 2).endsWith(QLatin1String("#repeat-2")));
    EXPECT_TRUE(ids.contains(QStringLiteral("repeat-2")));
    EXPECT_TRUE(book.pages.value(QStringLiteral("100001.xhtml")).contains(QLatin1String("href=\"#repeat\"")));
}

TEST_F(EpubWriterTest, RawHtmlBecomesWellFormedXhtmlWithMatchingProperties)
{
    // Each piece is accepted in HTML but breaks or changes meaning in XML: a br that is not
    // closed, named entities XML does not define, an unclosed paragraph, an svg without its
    // namespace, and a script with bare < and && in it.
    addDoc(100001, QStringLiteral("# Raw\n\nline<br>break &copy; &nbsp;x\n\n<p>unclosed\n\n<div><svg width=\"10\" height=\"10\" "
                                  "viewBox=\"0 0 10 10\"><linearGradient id=\"g\"/><circle cx=\"5\" cy=\"5\" r=\"4\"/>"
                                  "</svg></div>\n\n<script>if (1 < 2 && true) {}</script>\n"));
    auto r = request(1);
    r.libraryListItems = {
        QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(100001), mgr())};
    const ReadBook book = build(r);
    const QString page = book.pages.value(QStringLiteral("100001.xhtml"));
    EXPECT_TRUE(page.contains(QLatin1String("<br/>")));
    EXPECT_TRUE(page.contains(QStringLiteral("©")));
    EXPECT_TRUE(page.contains(QLatin1String("<svg xmlns=\"http://www.w3.org/2000/svg\"")));
    // XML names are case sensitive, so viewBox and linearGradient must keep their capitals.
    // Lowercased, as HTML handling may leave them, they would mean nothing to an SVG reader.
    EXPECT_TRUE(page.contains(QLatin1String("viewBox=\"0 0 10 10\"")));
    EXPECT_TRUE(page.contains(QLatin1String("<linearGradient")));
    // The script's < and && may not stand bare in XML. A CDATA section keeps them as they are, so
    // the code still runs unchanged.
    EXPECT_TRUE(page.contains(QLatin1String("<![CDATA[")));
    // EPUB wants the manifest to declare pages that hold scripts or inline SVG. The whole value is
    // compared, so the order of the two words matters as well.
    EXPECT_EQ(book.properties.value(QStringLiteral("100001.xhtml")), QStringLiteral("scripted svg"));
    EXPECT_EQ(book.properties.value(QStringLiteral("titlepage.xhtml")), QStringLiteral("svg"));
}

TEST_F(EpubWriterTest, ScriptLibrariesAreCopiedOncePerBook)
{
    const QString charts = QStringLiteral("# Charts\n\n```mermaid\ngraph TD;\nA-->B;\n```\n\n```echarts\n{\"series\": []}\n```\n\n"
                                          "```cpp\nint main() {}\n```\n");
    addDoc(100001, charts);
    // The same text in two documents would make any library added per page show up twice in the
    // manifest.
    addDoc(100002, charts);
    addDoc(100003, QStringLiteral("# Plain\n"));
    auto r = request(1);
    for (qint64 uuid : {100001, 100002, 100003})
        r.libraryListItems.append(
            QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(uuid), mgr()));
    const ReadBook book = build(r);
    auto count = [&](const QString &prefix) {
        int n = 0;
        for (const QString &href : book.manifestHrefs)
            n += href.startsWith(prefix) ? 1 : 0;
        return n;
    };
    const QDir assets(QMRDataPreviewAssets::assetsFolderPath());
    EXPECT_EQ(count(QStringLiteral("asset/velto4_chart.js")), 1);
    // The book must list as many Mermaid files as the asset folder holds at its top level. A
    // second copy for the second document would double the number.
    EXPECT_EQ(count(QStringLiteral("asset/mermaid/")), int(QDir(assets.filePath(QStringLiteral("mermaid"))).entryList(QDir::Files).size()));
    EXPECT_GT(count(QStringLiteral("asset/font-awesome/")), 0);
    EXPECT_GT(count(QStringLiteral("asset/echarts/")), 0);
    // The code colouring: the core and its style sheet, and only the grammars of C++ and those it
    // builds on, not every language there is. The chart blocks keep their source in code elements
    // named by the chart's language, so Mermaid's grammar comes too (ECharts has none).
    EXPECT_TRUE(book.manifestHrefs.contains(QStringLiteral("asset/prism/prism.js")));
    EXPECT_TRUE(book.manifestHrefs.contains(QStringLiteral("asset/prism/prism-toolbar.min.css")));
    QStringList grammars;
    // The prefix asset/prism/components/ is 23 characters long, so mid(23) leaves the bare file
    // name.
    for (const QString &href : book.manifestHrefs)
        if (href.startsWith(QLatin1String("asset/prism/components/")))
            grammars << href.mid(23);
    grammars.sort();
    EXPECT_EQ(grammars, (QStringList{"prism-c.min.js", "prism-clike.min.js", "prism-cpp.min.js", "prism-mermaid.min.js"}));
    EXPECT_EQ(book.properties.value(QStringLiteral("100001.xhtml")), QStringLiteral("scripted"));
    // The plain document shares the book with the charts but uses no library itself, so its page
    // carries no property. The marking goes by page, not by book.
    EXPECT_EQ(book.properties.value(QStringLiteral("100003.xhtml")), QString());
    EXPECT_TRUE(book.pages.value(QStringLiteral("100002.xhtml")).contains(QLatin1String("src=\"asset/velto4_chart.js\"")));
    EXPECT_FALSE(book.pages.value(QStringLiteral("100001.xhtml")).contains(QLatin1String("localfile:")));
}

TEST(EpubPrismComponentsTest, LanguagesBringTheirGrammarsAndTheGrammarsTheyBuildOn)
{
    const QDir assets(QMRDataPreviewAssets::assetsFolderPath());
    QFile script(assets.filePath(QStringLiteral("prism/prism.js")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    const QStringList files = QDir(assets.filePath(QStringLiteral("prism/components"))).entryList(QDir::Files);
    const QSet<QString> available(files.cbegin(), files.cend());
    // Guards the cases below: with an empty or wrong folder, those that expect no files would pass
    // without testing anything.
    ASSERT_GT(available.size(), 200);
    struct Case
    {
        QSet<QString> languages;
        QStringList expected;
    };
    // Both lists are sorted before comparing, so the order here is free. CPP shows that case is
    // ignored. The grammars are followed all the way down: tsx brings jsx and typescript, and with
    // them markup, javascript and clike. Unknown languages and an empty set give an empty list and
    // not an error.
    const Case cases[] = {
        {{"python"}, {"prism-python.min.js"}},
        {{"py"}, {"prism-python.min.js"}},                        // an alias
        {{"CPP"}, {"prism-cpp.min.js", "prism-c.min.js", "prism-clike.min.js"}},
        {{"tsx"}, {"prism-tsx.min.js", "prism-jsx.min.js", "prism-typescript.min.js", "prism-markup.min.js",
                   "prism-javascript.min.js", "prism-clike.min.js"}},
        {{"no-such-language"}, {}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        QStringList got = EpubPackageWriter::prismComponentFiles(c.languages, text, available);
        QStringList expected = c.expected;
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected) << QStringList(c.languages.cbegin(), c.languages.cend()).join(',').toStdString();
    }
}

// A book carries only the libraries its pages use: none for plain text, MathJax (and no
// colouring script) for math alone, the colouring script with one language's file for that code.
TEST_F(EpubWriterTest, BookCarriesOnlyTheLibrariesItsPagesUse)
{
    struct Case {
        const char *name;
        QString markdown;
        QStringList present; // asset files the book must hold
        QStringList absent;  // asset files it must not hold
        bool onlyListed;     // no asset beyond `present`
    };
    const QString prism = QStringLiteral("asset/prism/");
    const QString lang = QStringLiteral("asset/prism/components/prism-%1.min.js");
    const QString mathjax = QStringLiteral("asset/mathjax/tex-chtml-full.js");
    const QList<Case> cases = {
        {"plain", QStringLiteral("# One\n\nJust text.\n"), {}, {}, true},
        {"math", QStringLiteral("# Math\n\n$$\nE = mc^2\n$$\n"), {mathjax}, {prism + QStringLiteral("prism.js")}, false},
        {"python", QStringLiteral("# Code\n\n```python\nprint(1)\n```\n"),
         {prism + QStringLiteral("prism.js"), prism + QStringLiteral("prism-toolbar.min.css"), lang.arg(QStringLiteral("python"))},
         {mathjax},
         true},
    };
    qint64 uuid = 100001;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The documents pile up in the library from case to case, but each book lists only its
        // own, so earlier cases do not affect later ones.
        addDoc(uuid, c.markdown);
        auto r = request(1);
        // Math is switched on in all the cases. The plain and python books then show that the
        // setting alone does not bring MathJax in, and that a page must really hold a formula.
        r.settings.render.isEnableMath = true;
        r.settings.render.isMathUseCodeSyntaxOnly = false;
        r.workFolder = m_work.filePath(QStringLiteral("work%1").arg(uuid));
        r.bookPath = r.workFolder + QStringLiteral(".epub");
        r.libraryListItems = {
            QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(uuid), mgr())};
        ++uuid;
        const ReadBook book = build(r);
        QStringList assets;
        for (const QString &href : book.manifestHrefs) {
            // Files below asset/mathjax/output/ are left out of the comparison, so the cases need
            // not name them.
            if (href.startsWith(QLatin1String("asset/")) && !href.startsWith(QLatin1String("asset/mathjax/output/")))
                assets.append(href);
        }
        for (const QString &file : c.present)
            EXPECT_TRUE(assets.contains(file)) << file.toStdString();
        for (const QString &file : c.absent)
            EXPECT_FALSE(assets.contains(file)) << file.toStdString();
        if (c.onlyListed) {
            assets.sort();
            QStringList expected = c.present;
            expected.sort();
            EXPECT_EQ(assets, expected) << assets.join(u' ').toStdString();
        }
    }
}

// With only the files it carries, the book's page still colours its code (each language loaded
// from the book) and typesets its math, in a real web page opened from the unpacked book.
TEST_F(EpubWriterTest, UnpackedBookColoursCodeAndTypesetsMathFromItsOwnFiles)
{
    addDoc(100001, QStringLiteral("# Code\n\n```python\ndef f(x):\n    return x\n```\n\n```cpp\nint main() { return 0; }\n```\n\n"
                                  "$$\nE = mc^2\n$$\n"));
    auto r = request(1);
    r.settings.render.isEnableMath = true;
    r.settings.render.isMathUseCodeSyntaxOnly = false;
    r.libraryListItems = {
        QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(100001), mgr())};
    const ReadBook book = build(r);
    // The entries are written out under their zip names, which keeps the folder layout. The page's
    // relative references then resolve to the unpacked files, and a library missing from the book
    // shows up as missing here.
    const QString unpacked = m_work.filePath(QStringLiteral("unpacked"));
    for (const ZipEntry &entry : book.entries) {
        const QString path = QDir(unpacked).filePath(entry.name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(writeFile(path, entry.data)) << path.toStdString();
    }
    QWebEngineView view;
    view.resize(800, 600);
    bool loaded = false;
    // The flag is set whether loading succeeded or not. A page that failed to load still gets past
    // the wait below and is caught by the element counts, which stay at 0.
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&](bool) { loaded = true; });
    view.load(QUrl::fromLocalFile(QDir(unpacked).filePath(QStringLiteral("EPUB/100001.xhtml"))));
    ASSERT_TRUE(waitFor([&] { return loaded; }, std::chrono::seconds(30)));
    // The selector is put between single quotes in the script, so it must not contain one itself.
    const auto count = [&](const char *selector) {
        return runScript(view.page(), QStringLiteral("document.querySelectorAll('%1').length").arg(QLatin1String(selector)))
            .toInt();
    };
    // Colouring and typesetting may finish after the page has loaded, so the counts are polled for
    // up to 20 seconds. A keyword token only appears once the language's grammar has run, on def
    // in the Python block and int in the C++ one. MathJax puts its output in mjx-container
    // elements.
    EXPECT_TRUE(waitFor([&] { return count("code.language-python .token.keyword") > 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(waitFor([&] { return count("code.language-cpp .token.keyword") > 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(waitFor([&] { return count("mjx-container") > 0; }, std::chrono::seconds(20)));
}

TEST_F(EpubWriterTest, MathTagsFollowTheSetting)
{
    addDoc(100001, QStringLiteral("# Math\n\n$$\nE = mc^2\n$$\n\nInline $a+b$.\n"));
    // The same document is exported with math on and then off. Each check compares with the flag,
    // so the second round proves that the script tag, the manifest item and the property all go
    // away together.
    for (bool on : {true, false}) {
        auto r = request(1);
        r.settings.render.isEnableMath = on;
        r.settings.render.isMathUseCodeSyntaxOnly = false;
        r.workFolder = m_work.filePath(on ? QStringLiteral("on") : QStringLiteral("off"));
        r.bookPath = r.workFolder + QStringLiteral(".epub");
        r.libraryListItems = {
            QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(100001), mgr())};
        const ReadBook book = build(r);
        const QString page = book.pages.value(QStringLiteral("100001.xhtml"));
        EXPECT_EQ(page.contains(QLatin1String("asset/mathjax/tex-chtml-full.js")), on);
        EXPECT_EQ(book.manifestHrefs.contains(QStringLiteral("asset/mathjax/tex-chtml-full.js")), on);
        EXPECT_EQ(book.properties.value(QStringLiteral("100001.xhtml")).contains(QLatin1String("scripted")), on);
        if (on) {
            bool hasFonts = false;
            // MathJax's script is of little use without its fonts. They are not named in the page,
            // so the writer has to add them along with the script.
            for (const QString &href : book.manifestHrefs)
                hasFonts = hasFonts || href.startsWith(QLatin1String("asset/mathjax/output/chtml/fonts/woff-v2/"));
            EXPECT_TRUE(hasFonts);
        }
    }
}

TEST_F(EpubWriterTest, RemoteImagesAreFetchedIntoTheBookOrBecomeAltText)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    // The route's path is a regular expression. The image travels as Base64 because JSON cannot
    // hold raw bytes.
    peer.addRoute(QJsonObject{{"method", "GET"}, {"path", "^/pic.png$"}, {"status", 200},
                              {"headers", QJsonObject{{"Content-Type", "image/png"}}},
                              {"bodyBase64", QString::fromLatin1(pngBytes(Qt::cyan).toBase64())}});
    // Answers with status 200 but with a page instead of an image, so a successful reply alone
    // must not be enough to put the data into the book.
    peer.addRoute(QJsonObject{{"method", "GET"}, {"path", "^/page$"}, {"status", 200},
                              {"headers", QJsonObject{{"Content-Type", "text/html"}}}, {"body", "<html></html>"}});
    // Nothing is expected to listen on port 1 of the local machine, so this fetch fails quickly
    // and without any outside network.
    const QString down = QStringLiteral("http://127.0.0.1:1/gone.png");
    addDoc(100001, QStringLiteral("# Remote\n\n![live](%1) ![dead](%2) ![html](%3)\n")
                       .arg(peer.url(QStringLiteral("/pic.png")).toString(), down, peer.url(QStringLiteral("/page")).toString()));
    auto r = request(1);
    // Replaces the request's empty default with the real fetch, so that the replies above pass
    // through the actual checks.
    r.fetchRemoteImage = [](const QUrl &url) { return EpubRemoteImages::fetch(url, 5000); };
    r.libraryListItems = {
        QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(mgr().itemDBArticleWithUUID(100001), mgr())};
    const ReadBook book = build(r);
    const QString page = book.pages.value(QStringLiteral("100001.xhtml"));
    EXPECT_FALSE(page.contains(QLatin1String("http://127.0.0.1"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QLatin1String("dead")));
    EXPECT_TRUE(page.contains(QLatin1String("html")));
    bool fetched = false;
    // The file name under remote/ is left open, so the image is recognised by its bytes. Cyan is
    // used in no other image here.
    for (const ZipEntry &entry : book.entries)
        fetched = fetched || (entry.name.startsWith(QLatin1String("EPUB/remote/")) && entry.data == pngBytes(Qt::cyan));
    EXPECT_TRUE(fetched);
}

} // namespace
