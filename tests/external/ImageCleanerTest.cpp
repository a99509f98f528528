// The unreferenced image cleaner: which images count as named by a document, and the sheet's
// delete with its second check.
#include "external/cleaner/QMRClearUnReferenceImagesWindowController.h"
#include "external/cleaner/QMRUnreferencedImageScanner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Creates missing parent folders, so tests can name deep paths directly. An existing file is
// emptied and written anew.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sorted, so that comparisons do not depend on the order in which the scan found the images.
QStringList names(const QMRUnreferencedImageScanner::Result &result)
{
    QStringList list;
    for (const auto &item : result.items)
        list.append(item.fileName);
    list.sort();
    return list;
}

// Points XDG_DATA_HOME into the temporary folder for each test, so that files moved to the trash
// land there and not in the trash of the user running the tests.
class ImageCleanerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data-home")).toLocal8Bit());
    }
    void TearDown() override
    {
        // qgetenv gives an empty value for a variable that is unset as well as for one set to
        // nothing; both end up unset here.
        if (m_savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_savedDataHome);
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
    QByteArray m_savedDataHome;
};

// One image and one document that may name it. The label is printed when the case fails.
struct ReferenceCase
{
    const char *label;
    QString imageName;
    QByteArray documentText;
    bool referenced;
};

TEST_F(ImageCleanerTest, DocumentTextNamesAnImageByTheRules)
{
    // Here the accent is a separate character after the "e", while the document text has the
    // single character U+00E9. The bytes differ, so the names match only when both are brought to
    // the same Unicode form.
    const QString nfd = QStringLiteral("cafe\u0301.png");
    // Matching leans towards keeping an image: "banana.png" ends in "a.png", and that is enough to
    // count as naming it. In "y%20(1%29.png" just the space and the closing bracket are encoded,
    // so encoding the file name as a whole would not find it; decoding the text gives "y (1).png".
    const QList<ReferenceCase> cases = {
        {"plain name", QStringLiteral("a.png"), "![x](media/a.png)", true},
        {"not named", QStringLiteral("b.png"), "nothing here", false},
        {"space as %20", QStringLiteral("my pic.png"), "![x](my%20pic.png)", true},
        {"partial encoding", QStringLiteral("x (1).png"), "![x](x%20%281%29.png)", true},
        {"partial encoding mixed", QStringLiteral("y (1).png"), "![x](y%20(1%29.png)", true},
        {"entity in html", QStringLiteral("a&b.png"), "<img src=\"a&amp;b.png\">", true},
        {"reference definition", QStringLiteral("a b.png"), "[1]: <a b.png> \"t\"", true},
        {"relative from elsewhere", QStringLiteral("x.png"), "![](../media/x.png)", true},
        {"other case", QStringLiteral("Photo.PNG"), "see photo.png", true},
        {"longer name holds it", QStringLiteral("a.png"), "banana.png", true},
        {"nfd name, nfc text", nfd, QStringLiteral("caf\u00e9.png").toUtf8(), true},
    };
    for (const ReferenceCase &c : cases) {
        // A fresh folder for each case keeps the documents of earlier cases from naming this
        // image. With a single image in it, an empty result means that the image counts as
        // referenced.
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("media/") + c.imageName), "img");
        writeFile(dir.filePath(QStringLiteral("doc.md")), c.documentText);
        const auto result = QMRUnreferencedImageScanner::scan(dir.path());
        EXPECT_EQ(result.items.isEmpty(), c.referenced) << c.label;
    }
}

// Images are looked for in "media", while documents are read from the whole of "source". Of all
// the files made here just two may be listed; the others are named by a document, lie in a skipped
// folder, are reached through a link or are not of a listed type.
TEST_F(ImageCleanerTest, WalkRulesForDocumentsAndImages)
{
    const QString source = path(QStringLiteral("source"));
    const QString media = source + QStringLiteral("/media");
    writeFile(media + QStringLiteral("/used.png"), "i");
    writeFile(media + QStringLiteral("/sub/used.png"), "i"); // same name: named together
    writeFile(media + QStringLiteral("/unused.JPG"), "i");
    writeFile(media + QStringLiteral("/old.tif"), "i");      // not an image of the scan
    writeFile(media + QStringLiteral("/phone.heic"), "i");
    writeFile(media + QStringLiteral("/.VeltoMetaData/meta.png"), "i");
    writeFile(media + QStringLiteral("/.git/obj.png"), "i");
    // A document beside the media folder, elsewhere in the source.
    writeFile(source + QStringLiteral("/notes/post.md"), "![](../media/used.png)");
    // A TextBundle is read as its text file.
    writeFile(media + QStringLiteral("/b.textbundle/text.md"), "![](assets/in-bundle.png)");
    // The bundle's text names this image and not stray.png, so the two show that images inside a
    // bundle are judged one by one.
    writeFile(media + QStringLiteral("/b.textbundle/assets/in-bundle.png"), "i");
    writeFile(media + QStringLiteral("/b.textbundle/assets/stray.png"), "i");
    // Nothing names link.png, so it would be listed if links counted as images. Its target is
    // listed once, under its own name.
    ASSERT_TRUE(QFile::link(media + QStringLiteral("/unused.JPG"), media + QStringLiteral("/link.png")));
    QDir().mkpath(path(QStringLiteral("outside")));
    writeFile(path(QStringLiteral("outside/far.png")), "i");
    // far.png is named nowhere either and would turn up if the walk followed links to folders.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), media + QStringLiteral("/linked")));

    // The second argument is where documents are searched for. Left out, as in a later check,
    // post.md is not read and used.png appears as unreferenced. The third holds texts of open
    // documents; "unused.jpg" there is enough to keep unused.JPG, as case is ignored.
    const auto result = QMRUnreferencedImageScanner::scan(media, source);
    // An image in a bundle is listed with its path from the bundle on, so the sheet can show where
    // it lies.
    EXPECT_EQ(names(result), (QStringList{QStringLiteral("b.textbundle/assets/stray.png"), QStringLiteral("unused.JPG")}));
    const auto unused = std::find_if(result.items.cbegin(), result.items.cend(),
                                     [](const auto &item) { return item.fileName == QLatin1String("unused.JPG"); });
    ASSERT_NE(unused, result.items.cend());
    EXPECT_EQ(unused->realPath, media + QStringLiteral("/unused.JPG"));

    // Without the source, the document beside the folder is not seen.
    EXPECT_TRUE(names(QMRUnreferencedImageScanner::scan(media)).contains(QStringLiteral("used.png")));
    // An open document's text counts too.
    EXPECT_FALSE(names(QMRUnreferencedImageScanner::scan(media, source, {QStringLiteral("unused.jpg")}))
                     .contains(QStringLiteral("unused.JPG")));
}

TEST_F(ImageCleanerTest, UnreadableOrMissingDocuments)
{
    const QString folder = path(QStringLiteral("f"));
    writeFile(folder + QStringLiteral("/a.png"), "i");
    writeFile(folder + QStringLiteral("/b.png"), "i");
    auto result = QMRUnreferencedImageScanner::scan(folder);
    EXPECT_EQ(result.documentCount, 0);
    EXPECT_EQ(result.items.size(), 2); // no documents: every image is unreferenced

    // The byte C3 opens a two-byte character and must be followed by one from 80 to BF; 28 is a
    // plain bracket, so the text cannot be decoded. What it names is then unknown, and no image
    // may be offered for deletion.
    writeFile(folder + QStringLiteral("/bad.md"), QByteArray("abc \xc3\x28 def")); // no UTF-8
    result = QMRUnreferencedImageScanner::scan(folder);
    EXPECT_TRUE(result.items.isEmpty()); // an unreadable document refers to every image

    // The bad document goes first, so that the empty result below can come only from the bundle.
    QFile::remove(folder + QStringLiteral("/bad.md"));
    QDir().mkpath(folder + QStringLiteral("/empty.textbundle"));
    EXPECT_TRUE(QMRUnreferencedImageScanner::scan(folder).items.isEmpty()); // a bundle without text
}

// Opening a pipe for reading blocks until someone writes to it, and /dev/zero never ends. The scan
// must therefore look at the kind of file before opening it, also behind a link.
TEST_F(ImageCleanerTest, PipesAndDevicesAreNeitherDocumentsNorImagesAndNeverWaitedFor)
{
    const QString folder = path(QStringLiteral("f"));
    writeFile(folder + QStringLiteral("/doc.md"), "![](used.png)");
    writeFile(folder + QStringLiteral("/used.png"), "i");
    writeFile(folder + QStringLiteral("/unused.png"), "i");
    const QStringList fifos = {QStringLiteral("pipe.md"), QStringLiteral("pipe.png")};
    for (const QString &name : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u'/' + name).constData(), 0600), 0) << name.toStdString();
    for (const QString &name : {QStringLiteral("zero.md"), QStringLiteral("zero.png")})
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + u'/' + name));

    QElapsedTimer timer;
    timer.start();
    const auto result = QMRUnreferencedImageScanner::scan(folder);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(names(result), QStringList{QStringLiteral("unused.png")});
    // Only doc.md counts as a document, and only used.png and unused.png as images; pipes and
    // links to devices are left out of both counts.
    EXPECT_EQ(result.documentCount, 1);
    EXPECT_EQ(result.imageCount, 2);

    // A bundle whose text is a pipe has no text to read: like any unreadable document it keeps
    // every image, and the scan does not wait for it.
    QDir().mkpath(folder + QStringLiteral("/b.textbundle"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/b.textbundle/text.md")).constData(), 0600), 0);
    timer.restart();
    EXPECT_TRUE(QMRUnreferencedImageScanner::scan(folder).items.isEmpty());
    EXPECT_LT(timer.elapsed(), 1000);
}

// Row numbers below rely on the list being in name order: a.png, b.png, c.png.
TEST_F(ImageCleanerTest, SheetListsTicksAndTrashesCheckedRowsAfterCheckingAgain)
{
    const QString folder = path(QStringLiteral("f"));
    writeFile(folder + QStringLiteral("/doc.md"), "nothing");
    writeFile(folder + QStringLiteral("/a.png"), "a");
    writeFile(folder + QStringLiteral("/b.png"), "b");
    writeFile(folder + QStringLiteral("/c.png"), "c");

    QMRClearUnReferenceImagesWindowController sheet;
    QSignalSpy finished(&sheet, &QMRClearUnReferenceImagesWindowController::scanFinished);
    sheet.setupClearURL(QUrl::fromLocalFile(folder));
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(sheet.tableView()->rowCount(), 3);
    EXPECT_TRUE(sheet.messageText().contains(QStringLiteral("3")));

    sheet.setChecked(0, true);
    // Only row 0 was ticked, so inverting leaves rows 1 and 2 ticked.
    sheet.inverseSelectionAction();
    EXPECT_FALSE(sheet.isChecked(0));
    EXPECT_TRUE(sheet.isChecked(1) && sheet.isChecked(2));
    sheet.selectAllAction();
    sheet.setChecked(0, false); // a.png stays

    // b.png changes after the list was made, c.png stays as listed.
    writeFile(folder + QStringLiteral("/b.png"), "b changed");
    finished.clear();
    // The files are looked at straight after the call, so the move to the trash has to be done
    // when it returns. The reload of the list comes later and is waited for below.
    sheet.deleteSelectionAction();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a.png")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/b.png")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/c.png")));
    // This folder and the deleted file are both in the temporary folder, so the file goes to the
    // home trash under XDG_DATA_HOME.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("data-home/Trash/files/c.png"))));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(sheet.tableView()->rowCount(), 2);
    EXPECT_FALSE(sheet.isChecked(0) || sheet.isChecked(1)); // ticks go with the reload
}

TEST_F(ImageCleanerTest, StaleScanIsDroppedAndEmptyFolderShowsNothing)
{
    const QString one = path(QStringLiteral("one"));
    const QString two = path(QStringLiteral("two"));
    writeFile(one + QStringLiteral("/a.png"), "a");
    writeFile(two + QStringLiteral("/b.png"), "b");
    writeFile(two + QStringLiteral("/c.png"), "c");
    QMRClearUnReferenceImagesWindowController sheet;
    QSignalSpy finished(&sheet, &QMRClearUnReferenceImagesWindowController::scanFinished);
    sheet.setupClearURL(QUrl::fromLocalFile(one));
    // Called before the event loop has run, so the first scan's result cannot have been delivered
    // yet and is out of date when it comes.
    sheet.setupClearURL(QUrl::fromLocalFile(two));
    ASSERT_TRUE(finished.wait(5000));
    // Gives a late result of the first scan time to arrive; the count must still be one
    // afterwards.
    QTest::qWait(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1);
    ASSERT_EQ(sheet.contentLists().size(), 2);
    EXPECT_EQ(sheet.contentLists().first().fileName, QStringLiteral("b.png"));

    // An empty URL clears the list and the message at once, without a scan to wait for.
    sheet.setupClearURL(QUrl());
    EXPECT_TRUE(sheet.contentLists().isEmpty());
    EXPECT_TRUE(sheet.messageText().isEmpty());
}

} // namespace
