// The Images Upload window with a real upload service on 127.0.0.1: batches, the history files,
// paste and drop, the context menu's rules and the remembered service.

#include "image_upload/windows/ImageUploadWindows.h"
#include "image_upload/windows/QMRImagesDragInUploadView.h"
#include "image_upload/windows/QMRImagesUploadWindowController.h"
#include "image_upload/windows/ImageWindowsTestSupport.h"

#include "common/loopback/LoopbackPeer.h"
#include "editor/document/DocumentTestSupport.h"
#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::LoopbackPeer;
using Item = QMRImagesUploadServiceItem;
using Window = QMRImagesUploadWindowController;

namespace {

// Collects the error messages, so a test can compare their text and number without an alert being
// shown.
class TestWindow : public Window
{
public:
    using Window::Window;
    QStringList errors;

protected:
    void showErrorAlert(const QString &message) override { errors.append(message); }
};

QByteArray pngBytes()
{
    // The 2:1 shape matters: the thumbnail check in the first test expects 120 by 60 from it.
    return velto::test::noisePngBytes(QSize(200, 100));
}

// Each test gets a running peer, a keyring in memory and a manager with two services, all set
// before it builds its window. The service manager is handed over through ImageUploadWindows,
// whose state is shared between tests.
class ImagesUploadWindow : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        ASSERT_TRUE(m_peer.isRunning()) << m_peer.startError().toStdString();
        // Installed before the services are made and set, so that their secrets go to the keyring
        // in memory.
        velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
        m_manager = std::make_shared<QMRImagesUploadServiceManager>(QString());
        m_manager->setServices({service(QStringLiteral("first")), service(QStringLiteral("second"))});
        ImageUploadWindows::setServiceManager(m_manager);
        m_prfs.setIsInsertToDocAfterImgUpload(true);
    }
    void TearDown() override
    {
        // The shared state is reset first, while the base fixture is still in place.
        ImageUploadWindows::reset();
        DocumentTest::TearDown();
    }

    QMRImagesUploadServiceItemPtr service(const QString &name) { return velto::test::namesUploadService(m_peer, name); }
    int uploads() const { return velto::test::namesUploadCount(m_peer); }
    // The spy is created after the upload was started. This works because the signal arrives
    // through the event loop, which runs inside wait; a signal sent during the starting call would
    // be missed. A timeout after 5 seconds ends this helper but not the calling test.
    static void waitForBatch(Window &window)
    {
        QSignalSpy finished(&window, &Window::batchFinished);
        ASSERT_TRUE(finished.wait(5000));
    }
    QStringList historyFiles() const
    {
        return QDir(Window::uploadDataURL()).entryList({QStringLiteral("*.json")}, QDir::Files);
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        return write(name, bytes);
    }
    // Keeps the order of the history, which the tests compare along with the addresses.
    static QStringList urls(const Window &window)
    {
        QStringList out;
        for (const auto &record : window.historyDataArr())
            out.append(record.value("url").toString());
        return out;
    }

    // The macro gives the peer the plugin that answers the uploads.
    LoopbackPeer m_peer{{QStringLiteral(VELTO_UPLOAD_NAMES_PLUGIN)}};
    std::shared_ptr<QMRImagesUploadServiceManager> m_manager;
};

} // namespace

TEST_F(ImagesUploadWindow, BatchWithOneRefusalRecordsTheOthersInOrder)
{
    // An older batch already in the history.
    ASSERT_TRUE(velto::test::writeFile(QDir(Window::uploadDataURL()).filePath(QStringLiteral("100.json")),
                                       R"([{"title":"old","url":"https://cdn.test/old.png","hash":"H","img":"x.data"}])"));
    // The window is created after the file was written, and the next check shows that it loads the
    // history when it is built.
    TestWindow window(&m_prfs);
    EXPECT_EQ(urls(window), QStringList{QStringLiteral("https://cdn.test/old.png")});
    const QByteArray png = pngBytes();
    // The refused picture stands in the middle, so the batch has to go on after an error: three
    // uploads arrive, one message is recorded and two pictures are kept.
    window.uploadImagesWithDataArr({{QStringLiteral("/p/a.png"), png}, {QStringLiteral("/p/refuse.png"), png}, {QStringLiteral("/p/c.png"), png}});
    waitForBatch(window);
    EXPECT_EQ(uploads(), 3);
    EXPECT_EQ(window.errors, QStringList{QStringLiteral("refused refuse.png ")});
    EXPECT_EQ(urls(window), QStringList({QStringLiteral("https://cdn.test/a.png"), QStringLiteral("https://cdn.test/c.png"),
                                         QStringLiteral("https://cdn.test/old.png")}));
    // Each picture is copied with a line break before and after it, so two of them are parted by a
    // blank line.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("\n![a](https://cdn.test/a.png)\n\n![c](https://cdn.test/c.png)\n"));

    const QStringList files = historyFiles();
    ASSERT_EQ(files.size(), 2);
    // The name of the new file is not fixed and could sort before or after 100.json, so the test
    // takes whichever of the two is not the old one.
    const QString added = files.first() == QLatin1String("100.json") ? files.last() : files.first();
    QFile saved(QDir(Window::uploadDataURL()).filePath(added));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonArray records = QJsonDocument::fromJson(saved.readAll()).array();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).toObject().value("title").toString(), QStringLiteral("a"));
    EXPECT_EQ(records.at(1).toObject().value("title").toString(), QStringLiteral("c"));
    // No service was chosen in this window, so the record must carry the hash of the first one.
    EXPECT_EQ(records.at(0).toObject().value("hash").toString(),
              QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*m_manager->services().first()));
    // Thumbnails: JPEG, the longer side 120 pixels.
    const QImage thumbnail(QDir(Window::imageThumbnailCacheDirURL()).filePath(records.at(0).toObject().value("img").toString()), "JPEG");
    // The source is 200 by 100, and 120 / 200 is 0.6, which makes the shorter side 60.
    EXPECT_EQ(thumbnail.size(), QSize(120, 60));

    // Read back from the files: newest batch first, each in upload order.
    TestWindow reread(&m_prfs);
    EXPECT_EQ(urls(reread), urls(window));
    // A record whose thumbnail is missing shows the remote picture; the others their thumbnail.
    const QAbstractItemModel *model = reread.tableView->model();
    // Row 0 has a thumbnail from the batch. Row 2 is the old record, whose x.data was not written,
    // so it falls back to its remote address.
    EXPECT_TRUE(model->index(0, 0).data(Qt::UserRole).toUrl().isLocalFile());
    EXPECT_EQ(model->index(2, 0).data(Qt::UserRole).toUrl(), QUrl(QStringLiteral("https://cdn.test/old.png")));
}

TEST_F(ImagesUploadWindow, PasteTakesPictureFilesOrABitmap)
{
    TestWindow window(&m_prfs);
    const QString png = file(QStringLiteral("in/pic.png"), pngBytes());
    // The file holds PNG bytes under a .tiff name, so its refusal comes from the name and not from
    // the contents.
    const QString tiff = file(QStringLiteral("in/pic.tiff"), pngBytes());
    // A folder with a picture's name, which must not be taken for a file.
    QDir().mkpath(path(QStringLiteral("in/folder.png")));
    // The clipboard takes ownership of the data object, so it is created with new and not deleted
    // here.
    const auto pasteUrls = [](const QStringList &paths) {
        auto *data = new QMimeData;
        QList<QUrl> list;
        for (const QString &p : paths)
            list.append(QUrl::fromLocalFile(p));
        data->setUrls(list);
        QApplication::clipboard()->setMimeData(data);
    };
    pasteUrls({path(QStringLiteral("in/folder.png")), tiff});
    window.paste();
    // Nothing signals that no upload happened, so the test gives the event loop a moment in which
    // a wrongly started one would reach the peer.
    QTest::qWait(100);
    EXPECT_EQ(uploads(), 0);
    EXPECT_EQ(window.batchesRunning(), 0);

    pasteUrls({png});
    // Checks the clipboard itself first, so that a platform that does not return the addresses is
    // not mistaken for a failing paste.
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->hasUrls()) << QApplication::clipboard()->mimeData()->formats().join(' ').toStdString();
    ASSERT_EQ(QApplication::clipboard()->mimeData()->urls().size(), 1);
    window.paste();
    waitForBatch(window);
    EXPECT_EQ(urls(window), QStringList{QStringLiteral("https://cdn.test/pic.png")});

    QImage bitmap(4, 4, QImage::Format_RGB32);
    bitmap.fill(Qt::yellow);
    QApplication::clipboard()->setImage(bitmap);
    window.paste();
    waitForBatch(window);
    ASSERT_EQ(window.historyDataArr().size(), 2);
    // The newest record comes first. A bitmap has no file name, so the title is made of digits,
    // and the same digits with .jpg name the uploaded file.
    const QString title = window.historyDataArr().first().value("title").toString();
    EXPECT_FALSE(title.isEmpty());
    EXPECT_TRUE(std::all_of(title.cbegin(), title.cend(), [](QChar c) { return c.isDigit(); }));
    EXPECT_EQ(window.historyDataArr().first().value("url").toString(), QStringLiteral("https://cdn.test/%1.jpg").arg(title));
}

TEST_F(ImagesUploadWindow, DropsOfFilesAndWebPictures)
{
    // The route is described in JSON, so the picture is passed as Base64.
    m_peer.addRoute(QJsonObject{{"method", "GET"}, {"path", "^/web/w.png$"}, {"status", 200},
                                {"bodyBase64", QString::fromLatin1(pngBytes().toBase64())}});
    TestWindow window(&m_prfs);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file(QStringLiteral("in/d.png"), pngBytes()))});
    window.imgDragInView->performDrop(files);
    waitForBatch(window);
    EXPECT_EQ(urls(window), QStringList{QStringLiteral("https://cdn.test/d.png")});
    EXPECT_EQ(window.imgDragInView->imageDragInCount(), 1);

    QMimeData web;
    // This drop offers both a 2 by 2 bitmap and an address. The uploaded name w.png shows that the
    // address was used, since a bare bitmap gets a name of digits.
    web.setImageData(QImage(2, 2, QImage::Format_RGB32));
    web.setUrls({m_peer.url(QStringLiteral("/web/w.png"))});
    window.imgDragInView->performDrop(web);
    waitForBatch(window);
    EXPECT_EQ(urls(window).first(), QStringLiteral("https://cdn.test/w.png"));
    EXPECT_EQ(window.imgDragInView->imageDragInCount(), 2);
}

TEST_F(ImagesUploadWindow, NoServiceDisablesThePopUpAndIgnoresDrops)
{
    // The list is emptied before the window is built, so the window starts without any service.
    m_manager->setServices({});
    TestWindow window(&m_prfs);
    EXPECT_FALSE(window.puUploadServices->isEnabled());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file(QStringLiteral("in/d.png"), pngBytes()))});
    window.imgDragInView->performDrop(files);
    QTest::qWait(100);
    EXPECT_EQ(uploads(), 0);
    EXPECT_TRUE(window.historyDataArr().isEmpty());
}

TEST_F(ImagesUploadWindow, MenuActsOnTheClickedRowOrTheSelectionAndDeletes)
{
    const QString folder = Window::uploadDataURL();
    // The larger file number is expected first, so u1 and u2 from 200.json come before u3 from
    // 100.json.
    ASSERT_TRUE(velto::test::writeFile(QDir(folder).filePath(QStringLiteral("200.json")),
                                       R"([{"title":"a","url":"u1","hash":"H","img":"a.data"},{"title":"b","url":"u2","hash":"H","img":"b.data"}])"));
    ASSERT_TRUE(velto::test::writeFile(QDir(folder).filePath(QStringLiteral("100.json")),
                                       R"([{"title":"c","url":"u3","hash":"H","img":"c.data"}])"));
    ASSERT_TRUE(velto::test::writeFile(QDir(Window::imageThumbnailCacheDirURL()).filePath(QStringLiteral("a.data")), "x"));
    TestWindow window(&m_prfs);
    ASSERT_EQ(urls(window), QStringList({QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")}));
    auto *selection = window.tableView->selectionModel();
    selection->select(window.tableView->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(window.tableView->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Inside the selection: all of it; outside: the clicked row alone.
    EXPECT_EQ(window.tableViewSelectionsItems(1).size(), 2);
    // A row of -1 stands for a click on no row and gives the selection.
    EXPECT_EQ(window.tableViewSelectionsItems(-1).size(), 2);
    ASSERT_EQ(window.tableViewSelectionsItems(2).size(), 1);
    EXPECT_EQ(window.tableViewSelectionsItems(2).first().value("url").toString(), QStringLiteral("u3"));

    // Row 0 lies in the selection, so both addresses are copied, one on each line.
    window.tableViewRightClickAtion(Window::TagCopyURL, window.tableViewSelectionsItems(0));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("u1\nu2"));
    window.tableViewRightClickAtion(Window::TagCopyMarkdown, window.tableViewSelectionsItems(2));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("![c](u3)"));

    // One of two: the file keeps the other; the only one: the file goes.
    window.tableViewRightClickAtion(Window::TagDelete, window.tableViewSelectionsItems(2).mid(0, 1));
    // The record of row 2 was the one entry in this file.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("100.json"))));
    // The records are matched by their img name. Their hash field is "H" in all three and could
    // not tell them apart.
    window.deleteUploadHistoryByHashArr({QStringLiteral("a.data")});
    EXPECT_FALSE(QFileInfo::exists(QDir(Window::imageThumbnailCacheDirURL()).filePath(QStringLiteral("a.data"))));
    EXPECT_EQ(urls(window), QStringList{QStringLiteral("u2")});
    QFile rest(QDir(folder).filePath(QStringLiteral("200.json")));
    ASSERT_TRUE(rest.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(rest.readAll()).array().size(), 1);
}

// A title or an address with brackets, parentheses, spaces or line breaks still makes one image
// that reads back as the same title and address.
TEST_F(ImagesUploadWindow, CopiedMarkdownEscapesTitleAndAddress)
{
    // Copied as it is, this title would end the image at its first bracket, go on as a link, and
    // start a heading after the blank line.
    ASSERT_TRUE(velto::test::writeFile(QDir(Window::uploadDataURL()).filePath(QStringLiteral("300.json")),
                                       R"([{"title":"a](javascript:x) [b\n\n# c","url":"https://cdn.test/a (1).png","hash":"H","img":"a.data"}])"));
    TestWindow window(&m_prfs);
    window.tableViewRightClickAtion(Window::TagCopyMarkdown, window.tableViewSelectionsItems(0));
    const QString markdown = QApplication::clipboard()->text();
    // The brackets get a backslash, and each of the two line breaks becomes a space. In the
    // address the space becomes %20 and the parentheses get a backslash, so they cannot end the
    // destination early.
    EXPECT_EQ(markdown, QStringLiteral("![a\\](javascript:x) \\[b  # c](https://cdn.test/a%20\\(1\\).png)"));
    // Parsing the copy shows what it really means: one image, no link and no heading, with the
    // title and the address back without their backslashes.
    const QString html =
        QMRMarkdownParser::htmlStringByMarkdownString(markdown, false, false, false, false, false, false, false, false);
    EXPECT_EQ(html.count(QStringLiteral("<img")), 1) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<a "))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<h1"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("alt=\"a](javascript:x) [b  # c\""))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"https://cdn.test/a%20(1).png\""))) << html.toStdString();
}

TEST_F(ImagesUploadWindow, TheChosenServiceIsRememberedByHash)
{
    // Taken now, because the list is cut down below and the service then has another index.
    const QString second = QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*m_manager->services().at(1));
    {
        TestWindow window(&m_prfs);
        window.puUploadServices->setCurrentIndex(1);
        // Setting the index in code does not count as a choice by the user, so the action is
        // called by hand to store it.
        window.puUploadServicesItemChangedAction();
        EXPECT_EQ(m_prfs.lastSelectedImageUploadedService(), second);
        EXPECT_EQ(window.puUploadServices->itemText(1), QStringLiteral("second (%1)").arg(m_peer.url(QStringLiteral("/imgup")).toString()));
    }
    // A second window on the same preferences, so the selected index must come from the stored
    // hash.
    TestWindow window(&m_prfs);
    EXPECT_EQ(window.puUploadServices->currentIndex(), 1);
    // A changed list keeps the choice where the service went.
    m_manager->setServices({m_manager->services().at(1)});
    velto::platform::NotificationCenter::defaultCenter().post(
        QMRImagesUploadServiceManager::kQMRImagesUploadServiceManagerServicesDidChanged, m_manager.get());
    // The remaining service has moved from index 1 to index 0, so a choice remembered by index
    // would be lost. The hash must still be the same after the list is refreshed.
    QTRY_COMPARE(window.puUploadServices->count(), 1);
    EXPECT_EQ(window.currentSelectedImagesUploadServiceHash(), second);
}
