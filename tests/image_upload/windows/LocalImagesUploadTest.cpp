// The document images upload sheet with a real upload service on 127.0.0.1: listing, the upload
// pass and its record, rewriting the document and trashing what it no longer names.

#include "image_upload/windows/ImageUploadWindows.h"
#include "image_upload/windows/QMRLocalImagesUploadWindowController.h"
#include "image_upload/windows/ImageWindowsTestSupport.h"

#include "common/loopback/LoopbackPeer.h"
#include "editor/document/DocumentTestSupport.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::LoopbackPeer;
using Item = QMRImagesUploadServiceItem;

namespace {

// The id ties three things together: the document opened through doc(kDocUUID), its media folder
// docs/media/1600000000789, and the string main-1600000000789 whose MD5 names the upload record.
// It is too large for 32 bits, hence qint64.
constexpr qint64 kDocUUID = 1600000000789;

// Answers the sheet's questions from fields and collects its alerts, so a pass never waits for a
// click. By default it declines to add a service; a test that wants the other branch sets
// infoAnswer before running the pass.
class TestSheet : public QMRLocalImagesUploadWindowController
{
public:
    QStringList errors;
    int infoAsked = 0;
    bool infoAnswer = false;
    ReplaceChoice choice = ReplaceOnly;

protected:
    bool askToAddService() override
    {
        ++infoAsked;
        return infoAnswer;
    }
    void showErrorAlert(const QString &message) override { errors.append(message); }
    ReplaceChoice askReplaceDocument() override { return choice; }
};

// Gives each test one working upload service behind the loopback peer, an in-memory keychain and a
// data folder of its own. Tests then follow one order: open a document, write its images, hand the
// document to a TestSheet with setDoc, and run pass(). The images must exist before setDoc,
// because the rows are checked straight after it.
class LocalImagesUpload : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // When the peer did not start, SetUp returns here with the reason. googletest then skips
        // the test body but still runs TearDown, so TearDown must not rely on m_manager being set.
        ASSERT_TRUE(m_peer.isRunning()) << m_peer.startError().toStdString();
        // Replaced before the manager and the service are built, so nothing they store reaches the
        // real key store of the machine.
        velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
        // The desktop trash lies under XDG_DATA_HOME, so pictures the sheet trashes land in
        // m_data, where a test can look for them.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        m_manager = std::make_shared<QMRImagesUploadServiceManager>(QString());
        m_service = velto::test::namesUploadService(m_peer, QStringLiteral("mine"));
        m_manager->setServices({m_service});
        // The sheets take their services from here. The manager is shared, not copied, so a test
        // may still change its services through m_manager afterwards.
        ImageUploadWindows::setServiceManager(m_manager);
        // The record files its entries under this hash. It is computed from the service item, so a
        // test that changes the service needs a new hash to find its entries.
        m_hash = QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*m_service);
    }
    void TearDown() override
    {
        // The manager is held in static state and would otherwise carry over into the next test.
        ImageUploadWindows::reset();
        qunsetenv("XDG_DATA_HOME");
        DocumentTest::TearDown();
    }

    // Saves PNG data whatever the extension of filePath says, and makes missing folders first. The
    // assertion needs a void function and leaves only this helper, so the calling test goes on
    // after a failure.
    static void writeImage(const QString &filePath)
    {
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QImage image(3, 3, QImage::Format_RGB32);
        image.fill(Qt::green);
        ASSERT_TRUE(image.save(filePath, "PNG"));
    }
    // The total since the test began, not per pass. Tests therefore compare running sums, such as
    // 2 after the first pass and still 2 after a pass with nothing to do.
    int uploads() const { return velto::test::namesUploadCount(m_peer); }
    // Runs a pass; answers its result.
    static bool pass(QMRLocalImagesUploadWindowController &sheet)
    {
        // Stays empty until the completion runs, which keeps "not answered" apart from "answered
        // false". The loop checks it before waiting, so a completion that comes at once costs no
        // delay.
        std::optional<bool> result;
        sheet.uploadsImagesWithCompletion([&](bool ok) { result = ok; });
        // Up to 500 turns of 10 ms, so about five seconds. qWait runs the event loop, without
        // which no network answer would arrive.
        for (int i = 0; i < 500 && !result; ++i)
            QTest::qWait(10);
        EXPECT_TRUE(result.has_value());
        // A pass that never answered fails the expectation above and also counts as unsuccessful
        // for the caller.
        return result.value_or(false);
    }
    // Flattens each row to local=remote in row order, so one comparison covers names, order and
    // state. A picture not yet uploaded ends in the equals sign, as in "assets/a.png=".
    static QStringList locals(const QMRLocalImagesUploadWindowController &sheet)
    {
        QStringList out;
        for (const auto &row : sheet.mediaContentArray())
            out.append(row.localURL + QLatin1Char('=') + row.remoteURL);
        return out;
    }
    // The document is notes/doc.md, so a link to assets/a.png means the file notes/assets/a.png.
    // Both parts are returned because some tests read the file on disk and the open document
    // separately.
    std::pair<QString, QMRZNDocument::Ptr> fileDocument(const QString &text)
    {
        const QString file = write(QStringLiteral("notes/doc.md"), text.toUtf8());
        return {file, open(file)};
    }

    LoopbackPeer m_peer{{QStringLiteral(VELTO_UPLOAD_NAMES_PLUGIN)}};
    QTemporaryDir m_data;
    std::shared_ptr<QMRImagesUploadServiceManager> m_manager;
    QMRImagesUploadServiceItemPtr m_service;
    QString m_hash;
};

} // namespace

// The rows of a library document come from its media folder, not from its links: b.gif is listed
// although the text never names it, while linked files that are outside the folder or are no
// pictures are left out.
TEST_F(LocalImagesUpload, LibraryDocumentListsUploadsAndRecords)
{
    const QString media = m_library.path(QStringLiteral("docs/media/%1").arg(kDocUUID));
    writeImage(media + QStringLiteral("/a.png"));
    writeImage(media + QStringLiteral("/b.png"));
    QFile::rename(media + QStringLiteral("/b.png"), media + QStringLiteral("/b.gif")); // listed by extension, read by content
    // The counterpart of b.gif: the extension fits but the content does not, so it must not be
    // listed.
    velto::test::writeFile(media + QStringLiteral("/fake.png"), "not a picture");
    writeImage(m_files.filePath(QStringLiteral("outside/secret.png")));
    // The link itself lies in the media folder while its target does not. Listing by folder entry
    // alone would send the outside file.
    QFile::link(m_files.filePath(QStringLiteral("outside/secret.png")), media + QStringLiteral("/link.png"));
    // The first arg fills every %1 with the id and the second fills %2 with the absolute path. The
    // text thus names the outside file by a climbing path, by an absolute path and through the
    // link.
    const QString text = QStringLiteral("# T\n\n![a](media/%1/a.png) ![f](media/%1/fake.png) ![s](../../secret.png)\n"
                                        "![abs](%2) ![l](media/%1/link.png)\n")
                             .arg(kDocUUID)
                             .arg(m_files.filePath(QStringLiteral("outside/secret.png")));
    ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), text.toUtf8()));
    auto document = open(doc(kDocUUID));
    ASSERT_TRUE(document);

    TestSheet sheet;
    sheet.setPrfs(&m_prfs);
    sheet.setDoc(document.get());
    const QString a = QStringLiteral("media/%1/a.png").arg(kDocUUID);
    const QString b = QStringLiteral("media/%1/b.gif").arg(kDocUUID);
    EXPECT_EQ(locals(sheet), QStringList({a + QLatin1Char('='), b + QLatin1Char('=')}));

    // Both listed pictures go up, which gives the count of 2 and an address in each row.
    ASSERT_TRUE(pass(sheet));
    EXPECT_TRUE(sheet.errors.isEmpty()) << sheet.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(uploads(), 2);
    EXPECT_EQ(locals(sheet), QStringList({a + QStringLiteral("=https://cdn.test/a.png"), b + QStringLiteral("=https://cdn.test/b.gif")}));

    const QString record = QDir(m_library.path(QStringLiteral("metadata")))
                               .filePath(QStringLiteral("ImgUpload-%1.data").arg(qmr::string::MD5Hash(QStringLiteral("main-%1").arg(kDocUUID))));
    EXPECT_EQ(sheet.uploadedImagesDataMetaDataPath(), record);
    // Python's plistlib reads the record independently of the program's own reader, so a fault
    // shared by writer and reader cannot hide. The test needs python3 on the path and fails at
    // waitForFinished without it.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys,json; d=plistlib.load(open(sys.argv[1],'rb')); print(json.dumps(d, sort_keys=True))"),
                  record});
    ASSERT_TRUE(python.waitForFinished(20000));
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(read.value("selectedItem").toString(), m_hash);
    // Two keys in all: selectedItem, and the service hash that holds the list of entries.
    EXPECT_EQ(read.size(), 2);
    const QJsonArray entries = read.value(m_hash).toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(1).toObject().value("localURL").toString(), b);
    EXPECT_EQ(entries.at(1).toObject().value("remoteURL").toString(), QStringLiteral("https://cdn.test/b.gif"));

    // Reopening shows the URLs and uploads nothing.
    TestSheet again;
    again.setPrfs(&m_prfs);
    again.setDoc(document.get());
    EXPECT_EQ(locals(again), locals(sheet));
    ASSERT_TRUE(pass(again));
    EXPECT_EQ(uploads(), 2);

    // A URL of five characters counts as not uploaded.
    QVariantMap changed = velto::platform::PropertyList::readFile(record)->toMap();
    // Inserting under the same hash replaces the whole list, so a must be repeated with its full
    // address. Only b is left pending, and the next pass adds one upload to the earlier two.
    changed.insert(m_hash, QVariantList{QVariantMap{{"localURL", a}, {"remoteURL", "https://cdn.test/a.png"}},
                                        QVariantMap{{"localURL", b}, {"remoteURL", "abcde"}}});
    ASSERT_TRUE(velto::platform::PropertyList::writeFile(record, changed).ok());
    // Setting the document again makes the sheet take its rows from the edited record instead of
    // the addresses it already shows.
    again.setDoc(document.get());
    ASSERT_TRUE(pass(again));
    EXPECT_EQ(uploads(), 3);
    // Nothing outside the media folder, and nothing that is no picture, was ever sent.
    for (const auto &request : m_peer.requests()) {
        // The names are looked for in the bodies of all requests of the test, so this covers all
        // three passes at once.
        const QString body = request.toObject().value("body").toString();
        EXPECT_FALSE(body.contains(QStringLiteral("secret")) || body.contains(QStringLiteral("fake")) || body.contains(QStringLiteral("link")));
    }
}

// Without a service the picture is still listed but the upload button is off. A pass asks once,
// opens the preferences when the answer is yes, and ends as false without sending anything.
TEST_F(LocalImagesUpload, NoServiceAsksToAddOne)
{
    // This is the manager the sheet uses, so it must be emptied before the sheet is made.
    m_manager->setServices({});
    auto [file, document] = fileDocument(QStringLiteral("![a](assets/a.png)\n"));
    writeImage(path(QStringLiteral("notes/assets/a.png")));
    int opened = 0;
    ImageUploadWindows::setOpenPublishingPreferences([&] { ++opened; });
    TestSheet sheet;
    sheet.setPrfs(&m_prfs);
    sheet.setDoc(document.get());
    EXPECT_FALSE(sheet.puUploadServices->isEnabled());
    EXPECT_EQ(sheet.mediaContentArray().size(), 1);
    sheet.infoAnswer = true;
    EXPECT_FALSE(pass(sheet));
    EXPECT_EQ(sheet.infoAsked, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(uploads(), 0);
}

TEST_F(LocalImagesUpload, ReplaceOnlyRewritesImageLinksInOneStepAndSaves)
{
    // a.png is linked twice and also named in prose, which tells a rewrite of image links from a
    // plain text replacement. refuse.png stands for a picture that gets no address.
    const QString text = QStringLiteral("![x](assets/a.png) and assets/a.png in prose\n\n![y](assets/a.png)\n\n![k](assets/refuse.png)\n");
    auto [file, document] = fileDocument(text);
    writeImage(path(QStringLiteral("notes/assets/a.png")));
    writeImage(path(QStringLiteral("notes/assets/refuse.png")));
    TestSheet sheet;
    sheet.setPrfs(&m_prfs);
    sheet.setDoc(document.get());
    ASSERT_EQ(sheet.mediaContentArray().size(), 3);
    // One refusal: one alert naming it, the others recorded all the same.
    EXPECT_FALSE(pass(sheet));
    ASSERT_EQ(sheet.errors.size(), 1);
    EXPECT_EQ(sheet.errors.first(), QStringLiteral("refused refuse.png "));
    // One upload per row: a.png goes up once for each of its two links, and the refused request is
    // counted too.
    EXPECT_EQ(uploads(), 3);

    QSignalSpy replaced(&sheet, &QMRLocalImagesUploadWindowController::replaceFinished);
    sheet.replaceLocalImageURLToRemoteAndDeleteLocal(false);
    // The signal may already have come during the call. Waiting alone would then miss it and time
    // out, so the spy's size is checked first.
    ASSERT_TRUE(replaced.size() == 1 || replaced.wait(5000));
    EXPECT_TRUE(replaced.first().first().toBool());
    const QString expected = QStringLiteral("![x](https://cdn.test/a.png) and assets/a.png in prose\n\n![y](https://cdn.test/a.png)\n\n"
                                            "![k](assets/refuse.png)\n");
    EXPECT_EQ(document->textStorage()->toPlainText(), expected);
    EXPECT_EQ(QString::fromUtf8(velto::test::readFile(file)), expected);
    // With false as the argument the local picture stays on disk although no image link names it
    // any more.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("notes/assets/a.png"))));
    // A single undo must bring back both links, so the whole rewrite has to be one undo step.
    document->textStorage()->undo();
    EXPECT_EQ(document->textStorage()->toPlainText(), text);
}

TEST_F(LocalImagesUpload, ReplaceAndDeleteTrashesOnlyAfterTheSave)
{
    const QString text = QStringLiteral("![x](assets/a.png)\n\n![k](assets/refuse.png)\n");
    auto [file, document] = fileDocument(text);
    writeImage(path(QStringLiteral("notes/assets/a.png")));
    writeImage(path(QStringLiteral("notes/assets/refuse.png")));
    TestSheet sheet;
    sheet.setPrfs(&m_prfs);
    sheet.setDoc(document.get());
    EXPECT_FALSE(pass(sheet));

    // A save that fails trashes nothing: the file's place is taken by a folder.
    QFile::remove(file);
    // The folder has a child, so a save can neither write to this path nor move a new file over
    // it.
    QDir().mkpath(file + QStringLiteral("/blocked"));
    QSignalSpy replaced(&sheet, &QMRLocalImagesUploadWindowController::replaceFinished);
    sheet.replaceLocalImageURLToRemoteAndDeleteLocal(true);
    ASSERT_TRUE(replaced.size() == 1 || replaced.wait(5000));
    EXPECT_FALSE(replaced.first().first().toBool());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("notes/assets/a.png"))));
    // One alert is the refusal from the pass above, the other the failed save.
    EXPECT_EQ(sheet.errors.size(), 2);

    QDir(file).removeRecursively();
    // Puts the local links back so the second run has something to replace. The spy is cleared as
    // well, since replaced.first() would otherwise still give the failed run.
    document->textStorage()->undo();
    replaced.clear();
    sheet.replaceLocalImageURLToRemoteAndDeleteLocal(true);
    ASSERT_TRUE(replaced.size() == 1 || replaced.wait(5000));
    EXPECT_TRUE(replaced.first().first().toBool());
    EXPECT_EQ(QString::fromUtf8(velto::test::readFile(file)), QStringLiteral("![x](https://cdn.test/a.png)\n\n![k](assets/refuse.png)\n"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("notes/assets/a.png"))));
    // Trash/files under XDG_DATA_HOME is where the freedesktop trash keeps its files, so the
    // picture was moved there and not deleted.
    EXPECT_TRUE(QFileInfo::exists(m_data.filePath(QStringLiteral("Trash/files/a.png"))));
    // The picture that got no URL stays, and so does its link.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("notes/assets/refuse.png"))));
}

TEST_F(LocalImagesUpload, APassBelongsToItsDocument)
{
    auto [fileA, documentA] = fileDocument(QStringLiteral("![x](assets/a.png)\n"));
    writeImage(path(QStringLiteral("notes/assets/a.png")));
    // Both documents use the same link, assets/a.png, in different folders. An answer matched by
    // link text alone would show up in the wrong document.
    const QString fileB = write(QStringLiteral("other/b.md"), "![y](assets/a.png)\n");
    writeImage(path(QStringLiteral("other/assets/a.png")));
    auto documentB = open(fileB);
    TestSheet sheet;
    sheet.setPrfs(&m_prfs);
    sheet.setDoc(documentA.get());
    // The path follows the current document, so it has to be read before the sheet changes to the
    // other one.
    const QString recordA = sheet.uploadedImagesDataMetaDataPath();
    std::optional<bool> result;
    sheet.uploadsImagesWithCompletion([&](bool ok) { result = ok; });
    // The event loop does not run between starting the pass and this call, so the pass is certain
    // to finish while the other document is shown.
    sheet.setDoc(documentB.get()); // before any answer arrived
    const QString recordB = sheet.uploadedImagesDataMetaDataPath();
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    EXPECT_TRUE(*result);
    EXPECT_EQ(ImagesUploadRecord::entries(ImagesUploadRecord::read(recordA), m_hash).size(), 1);
    // The answer went into the first document's record. The second one gets neither a record nor
    // an address in its row.
    EXPECT_FALSE(QFileInfo::exists(recordB));
    ASSERT_EQ(sheet.mediaContentArray().size(), 1);
    EXPECT_TRUE(sheet.mediaContentArray().first().remoteURL.isEmpty());
}

TEST_F(LocalImagesUpload, RichTextCopyWithoutTemplateEndsEmpty)
{
    auto [file, document] = fileDocument(QStringLiteral("![x](assets/a.png)\n"));
    writeImage(path(QStringLiteral("notes/assets/a.png")));
    TestSheet sheet;
    sheet.setPrfs(&m_prfs);
    sheet.setDoc(document.get());
    // No template among the resources: the page is empty.
    QTemporaryDir noResources;
    // Set only for the copy itself and removed before the first assertion that could end the test,
    // because the environment outlives it.
    qputenv("VELTO_RESOURCE_DIR", noResources.path().toUtf8());
    const int savedPoll = QMRLocalImagesUploadWindowController::kRichTextPollMs;
    const int savedAttempts = QMRLocalImagesUploadWindowController::kRichTextMaxAttempts;
    // Three attempts 20 ms apart give up after about 60 ms. Both values are static and shared by
    // all sheets, so the old ones are kept for restoring.
    QMRLocalImagesUploadWindowController::kRichTextPollMs = 20;
    QMRLocalImagesUploadWindowController::kRichTextMaxAttempts = 3;
    QSignalSpy finished(&sheet, &QMRLocalImagesUploadWindowController::richTextCopyFinished);
    sheet.newMarkdownDocumentAction();
    // An expectation, not an assertion: a timeout must not leave the test before the static values
    // and the environment are restored.
    EXPECT_TRUE(finished.wait(20000));
    QMRLocalImagesUploadWindowController::kRichTextPollMs = savedPoll;
    QMRLocalImagesUploadWindowController::kRichTextMaxAttempts = savedAttempts;
    qunsetenv("VELTO_RESOURCE_DIR");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(sheet.lbCopyed->text(), QStringLiteral("Nothing was copied"));
    // An empty result must still end the action completely, with the button usable for another
    // try.
    EXPECT_TRUE(sheet.tranUpload->isEnabled());
}

TEST_F(LocalImagesUpload, RichTextCopyWithTheTemplateCopiesRemoteLinks)
{
    auto [file, document] = fileDocument(QStringLiteral("Some **text**.\n\n![x](assets/a.png)\n\n```\n  indented\n```\n"));
    writeImage(path(QStringLiteral("notes/assets/a.png")));
    // Checks that the template is found. Without it the copy would end empty as in the test above,
    // and the failure would be harder to read.
    ASSERT_FALSE(document->weChatPreviewTemplateHtmlWithString(QStringLiteral("<p>x</p>"), {}).isEmpty());
    TestSheet sheet;
    sheet.setPrfs(&m_prfs);
    sheet.setDoc(document.get());
    QSignalSpy finished(&sheet, &QMRLocalImagesUploadWindowController::richTextCopyFinished);
    // No pass was run beforehand, so the remote address found in the copied page shows that this
    // action uploads the pictures itself.
    sheet.newMarkdownDocumentAction();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished.first().first().toBool());
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    const QString html = copied->html();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"https://cdn.test/a.png\""))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<strong>text</strong>")));
    // The two leading spaces of the code line become two non-breaking ones, which keeps the
    // indentation where plain spaces would collapse.
    EXPECT_TRUE(html.contains(QStringLiteral("&nbsp;&nbsp;indented")));
    EXPECT_FALSE(html.contains(QStringLiteral("<body>")));
    // The plain text form carries the HTML source itself, not the text without its tags.
    EXPECT_EQ(copied->text(), html);
}

// Three places are checked: the external folder's own metadata folder, the library's metadata
// folder for a file in neither, and no path at all for a document without a file.
TEST_F(LocalImagesUpload, RecordLiesWithTheExternalFolderOrTheLibrary)
{
    const QString external = path(QStringLiteral("ext"));
    auto settings = std::make_shared<ExternalFolderSettings>();
    settings->externalFolderURL = QUrl::fromLocalFile(external);
    settings->folderType = 10; // media beside the document
    // Captured by value, so the hook keeps its own hold on the settings. It has to be in place
    // before the document is opened.
    m_hooks.externalSourceFolders = [external, settings] { return QList<ExternalSourceFolder>{{external, settings}}; };
    auto inner = open(write(QStringLiteral("ext/sub/doc.md"), "text\n"));
    ASSERT_TRUE(inner);
    // The name is hashed from the path inside the external folder, with a leading slash, so it
    // does not depend on where that folder lies.
    EXPECT_EQ(ImagesUploadRecord::pathForDocument(*inner),
              QDir(external).filePath(QStringLiteral(".VeltoMetaData/ImgUpload-%1.data").arg(qmr::string::MD5Hash(QStringLiteral("/sub/doc.md")))));
    const QString plainPath = write(QStringLiteral("plain/doc.md"), "text\n");
    auto plain = open(plainPath);
    // Outside the library and any external folder, the hash is taken from the full path.
    EXPECT_EQ(ImagesUploadRecord::pathForDocument(*plain),
              QDir(m_library.path(QStringLiteral("metadata"))).filePath(QStringLiteral("ImgUpload-%1.data").arg(qmr::string::MD5Hash(plainPath))));
    QMRZNDocument untitled;
    EXPECT_TRUE(ImagesUploadRecord::pathForDocument(untitled).isEmpty());

    // The record of an external document is written into the folder's metadata folder, made when missing.
    writeImage(path(QStringLiteral("ext/sub/assets/a.png")));
    setText(*inner, QStringLiteral("![a](assets/a.png)\n"));
    TestSheet sheet;
    sheet.setPrfs(&m_prfs);
    sheet.setDoc(inner.get());
    ASSERT_EQ(sheet.mediaContentArray().size(), 1);
    ASSERT_TRUE(pass(sheet));
    // Reading the record back from the computed path shows that the sheet wrote to that same
    // place.
    EXPECT_EQ(ImagesUploadRecord::entries(ImagesUploadRecord::read(ImagesUploadRecord::pathForDocument(*inner)), m_hash).size(), 1);
}
