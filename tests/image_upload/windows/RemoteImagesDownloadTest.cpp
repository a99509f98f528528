// The remote-images download sheet against a loopback web server: what is listed, what is
// stored, what stays remote and why, and the one undoable rewrite.

#include "image_upload/windows/QMRRemoteImagesDownloadWC.h"
#include "image_upload/windows/RemoteImageDownloader.h"
#include "image_upload/windows/ImageWindowsTestSupport.h"

#include "common/loopback/LoopbackPeer.h"
#include "editor/document/DocumentTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::LoopbackPeer;

namespace {

// The side decides whether a picture passes the fixture's limit of 4096 bytes: the default of 2
// stays below it, while 300 gives 90,000 pixels and goes past it.
QByteArray pngBytes(int side = 2)
{
    return velto::test::noisePngBytes(QSize(side, side));
}

// The downloader's cache folder and limits are static, so each test gets an empty cache and small
// limits, and TearDown puts the limits back. Tests open a document, give it to the sheet and call
// updateContentData before they look at the rows.
class RemoteImages : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        RemoteImageDownloader::setCacheDirectory(m_cache.path());
        // A copy taken before the next lines change the limits in place through the returned
        // reference.
        m_savedLimits = RemoteImageDownloader::limits();
        // Short enough for the delayed route to time out without holding up the test run.
        RemoteImageDownloader::limits().timeoutMs = 600;
        RemoteImageDownloader::limits().maxBytes = 4096;
    }
    void TearDown() override
    {
        RemoteImageDownloader::limits() = m_savedLimits;
        RemoteImageDownloader::setCacheDirectory(QString());
        DocumentTest::TearDown();
    }

    QMRZNDocument::Ptr openDocument(const QString &text)
    {
        return open(write(QStringLiteral("notes/doc.md"), text.toUtf8()));
    }
    // Lists the folder where pictures for notes/doc.md are stored. It is empty when nothing was
    // stored, even if the folder was never made.
    QStringList mediaFiles() const
    {
        return QDir(path(QStringLiteral("notes/assets"))).entryList(QDir::Files);
    }

    QTemporaryDir m_cache;
    RemoteImageDownloader::Limits m_savedLimits;
};

} // namespace

TEST_F(RemoteImages, DownloadsGoodPicturesAndKeepsTheRestRemote)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    const QString png = QString::fromLatin1(pngBytes().toBase64());
    // Each route but the first fails for one reason. missing.png sends a valid picture with its
    // 404, so only the status can reject it; page.png has a good status but no picture; big.png
    // breaks the size limit, slow.png the time limit, and redir.png leads away from the web to a
    // local file.
    peer.addRoutes(QJsonArray{
        QJsonObject{{"method", "GET"}, {"path", "^/a.png$"}, {"status", 200}, {"bodyBase64", png}},
        QJsonObject{{"method", "GET"}, {"path", "^/missing.png$"}, {"status", 404}, {"bodyBase64", png}},
        QJsonObject{{"method", "GET"}, {"path", "^/page.png$"}, {"status", 200}, {"body", "<html><body>hi</body></html>"},
                    {"headers", QJsonObject{{"Content-Type", "text/html"}}}},
        QJsonObject{{"method", "GET"}, {"path", "^/big.png$"}, {"status", 200},
                    {"bodyBase64", QString::fromLatin1(pngBytes(300).toBase64())}},
        QJsonObject{{"method", "GET"}, {"path", "^/slow.png$"}, {"status", 200}, {"bodyBase64", png}, {"delay", 3}},
        QJsonObject{{"method", "GET"}, {"path", "^/redir.png$"}, {"status", 302},
                    {"headers", QJsonObject{{"Location", "file:///etc/passwd"}}}},
    });
    const QString base = peer.baseUrl().toString();
    const QString text = QStringLiteral(
        "# Pictures\n\n![a](%1/a.png \"title\")\n\n<IMG SRC=\"%1/a.png\">\n\n![m](%1/missing.png) ![h](%1/page.png)\n\n"
        "![b](%1/big.png) ![s](%1/slow.png) ![r](%1/redir.png) ![c](Https://x.test/c.png)\n\n"
        "Prose naming %1/a.png stays.\n\n```\n![code](%1/a.png)\n```\n").arg(base);
    auto document = openDocument(text);
    ASSERT_TRUE(document);

    QMRRemoteImagesDownloadWC sheet;
    // Without thumbnails nothing is fetched for the list, so the results below come from the
    // download alone.
    sheet.setLoadsThumbnails(false);
    sheet.setDocument(document);
    sheet.updateContentData();
    // HTML sources first, then Markdown images; the capitalised scheme is not kept.
    ASSERT_EQ(sheet.mediaDataArr().size(), 7);
    // Row 0 is the IMG tag and row 1 the Markdown link to the same address. The prose and the code
    // block add no rows, so one tag and six Markdown images make seven.
    EXPECT_EQ(sheet.mediaDataArr().at(0).url, base + QStringLiteral("/a.png"));
    EXPECT_EQ(sheet.mediaDataArr().at(1).url, base + QStringLiteral("/a.png"));
    EXPECT_TRUE(sheet.lbTitle->text().endsWith(QStringLiteral("7")));
    ASSERT_TRUE(sheet.btnDownload->isEnabled());

    sheet.show();
    QSignalSpy finished(&sheet, &QMRRemoteImagesDownloadWC::downloadFinished);
    // A real click needs a visible, enabled button, which is why the sheet is shown first.
    QTest::mouseClick(sheet.btnDownload, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(10000));

    // The one picture is stored once, inside the media folder, under a new name.
    const QStringList stored = mediaFiles();
    ASSERT_EQ(stored.size(), 1) << stored.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(stored.first().endsWith(QStringLiteral(".png")));
    const QString local = QStringLiteral("assets/") + stored.first();
    // Two rows with one address share one stored file, so both links can point to the same local
    // name.
    EXPECT_EQ(sheet.mediaDataArr().at(0).local, local);
    EXPECT_EQ(sheet.mediaDataArr().at(1).local, local);
    // Rows 2 to 6 are the failing routes. Each must say why it failed and must not carry a local
    // name that the rewrite could use.
    for (int row = 2; row < 7; ++row) {
        SCOPED_TRACE(sheet.mediaDataArr().at(row).url.toStdString());
        EXPECT_TRUE(sheet.mediaDataArr().at(row).local.isEmpty());
        EXPECT_FALSE(sheet.mediaDataArr().at(row).error.isEmpty());
    }
    EXPECT_TRUE(sheet.mediaDataArr().at(2).error.contains(QStringLiteral("404")));
    // Failures keep the sheet open.
    EXPECT_TRUE(sheet.isVisible());

    QString expected = text;
    // Only the address changes: the title stays, and so does the spelling of the capitalised tag
    // below. Prose and code keep the remote address.
    expected.replace(QStringLiteral("![a](%1/a.png \"title\")").arg(base), QStringLiteral("![a](%1 \"title\")").arg(local));
    expected.replace(QStringLiteral("<IMG SRC=\"%1/a.png\">").arg(base), QStringLiteral("<IMG SRC=\"%1\">").arg(local));
    EXPECT_EQ(document->textStorage()->toPlainText(), expected);
    // One undo restores the Markdown link and the tag together.
    document->textStorage()->undo();
    EXPECT_EQ(document->textStorage()->toPlainText(), text);
}

// Two of the three rows share the http address, and the third is the same address without its
// scheme. With both already in the cache, the download must finish without asking the server
// again.
TEST_F(RemoteImages, CachedPicturesAreStoredWithoutARequestAndTheSheetCloses)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.isRunning());
    // The list fetched the picture once (its thumbnail), so it is in the disk cache.
    const QUrl url(peer.url(QStringLiteral("/c.png")));
    peer.addRoute(QJsonObject{{"method", "GET"}, {"path", "^/c.png$"}, {"status", 200},
                              {"bodyBase64", QString::fromLatin1(pngBytes().toBase64())},
                              {"headers", QJsonObject{{"Content-Type", "image/png"}, {"Cache-Control", "max-age=3600"}}}});
    const QString written = url.toString().mid(QStringLiteral("http:").size()); // "//127.0.0.1:port/c.png"
    const QString text = QStringLiteral("![one](%1)\n\n![two](%2)\n\n<img src=\"%1\">\n").arg(url.toString(), written);
    auto document = openDocument(text);
    ASSERT_TRUE(document);
    QMRRemoteImagesDownloadWC sheet;
    sheet.setDocument(document);
    sheet.updateContentData();
    ASSERT_EQ(sheet.mediaDataArr().size(), 3);
    // The two rows with the http address cause one request between them. The count is the baseline
    // for the later check that the download adds none.
    QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 5000);
    // The protocol-relative address is fetched as https, which the loopback does not speak: seed
    // the cache with it as the list would have.
    {
        QNetworkDiskCache cache;
        cache.setCacheDirectory(RemoteImageDownloader::cacheDirectory());
        QNetworkCacheMetaData meta;
        // The entry is filed under the https form because that is the address looked up for the
        // link without a scheme.
        meta.setUrl(QUrl(QStringLiteral("https:") + written));
        meta.setSaveToDisk(true);
        // An expiry in the future and the status 200 make the entry look like a fresh, successful
        // answer.
        meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
        QIODevice *device = cache.prepare(meta);
        ASSERT_TRUE(device);
        device->write(pngBytes(3));
        // Inserting completes the entry begun by prepare. The block then ends the life of this
        // cache object before the sheet reads the folder.
        cache.insert(device);
    }
    // The peer counts a request when it arrives, which is before the answer has reached the disk
    // cache. This gives the thumbnail time to be stored.
    QTest::qWait(200);
    sheet.show();
    QSignalSpy finished(&sheet, &QMRRemoteImagesDownloadWC::downloadFinished);
    sheet.downloadAction();
    // No event loop has run since the call, so the download must have finished within it, from the
    // cache alone.
    ASSERT_EQ(finished.size(), 1);
    // With no failed row left to show, the sheet closes itself.
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(peer.requests().size(), 1);
    const QStringList stored = mediaFiles();
    // Two different addresses give two files, while the repeated http address adds no third.
    ASSERT_EQ(stored.size(), 2);
    // Both forms are relinked, the protocol-relative one as written.
    const QString out = document->textStorage()->toPlainText();
    // The address without a scheme also contains the host, so this fails if either form was left
    // in the text.
    EXPECT_FALSE(out.contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(out.contains(QStringLiteral("assets/") + stored.at(0)));
    EXPECT_TRUE(out.contains(QStringLiteral("assets/") + stored.at(1)));
}

// Relative sources in Markdown and in HTML are not remote: the list stays empty, the title counts
// 0 and there is nothing to download.
TEST_F(RemoteImages, NoRemoteImagesDisablesDownload)
{
    auto document = openDocument(QStringLiteral("![a](local.png) <img src=\"assets/b.png\">\n"));
    QMRRemoteImagesDownloadWC sheet;
    sheet.setDocument(document);
    sheet.updateContentData();
    EXPECT_TRUE(sheet.mediaDataArr().isEmpty());
    EXPECT_TRUE(sheet.lbTitle->text().endsWith(QStringLiteral("0")));
    EXPECT_FALSE(sheet.btnDownload->isEnabled());
}
