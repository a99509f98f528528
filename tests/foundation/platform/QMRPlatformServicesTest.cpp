/*
 * Tests the stateless services of QMRPlatform: choosing an image extension from leading bytes,
 * resolving links against a folder, collecting local images and links from HTML, recognising the
 * start documents, and running image coder registrations. The collector tests share a fixture that
 * builds a small folder tree with files inside and outside the permitted folders. Folder roots and
 * coder registrations are set through static calls, so the tests that change them put them back to
 * empty before they end.
 */
#include "foundation/data/QMRData.h"
#include "foundation/platform/QMRPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void touch(const QString &path)
{
    // Opening a file for writing does not create its parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Taking int values lets callers write bytes such as 0x89 in a braced list; where char is signed,
// 0x89 (137) would be a narrowing error there. The tail adds readable text after the binary part.
QByteArray bytes(std::initializer_list<int> values, const QByteArray &tail = {})
{
    QByteArray data;
    for (const int value : values)
        data.append(static_cast<char>(value));
    return data + tail;
}

// Data that matches no known signature, empty data included, falls back to jpg. Rows with embedded
// zero bytes pass an explicit length, since QByteArray would otherwise stop at the first zero.
// WebP needs its full 12-byte header: the same start cut to 11 bytes gives jpg.
TEST(QMRPlatformImageFileExt, LeadingBytesChooseTheExtension)
{
    // The 200 spaces come before the closing tag, which keeps that tag near the end of the data.
    // The last row puts the spaces after the tag instead, and it is then no longer taken for svg.
    const QByteArray svgBody = QByteArray("<svg xmlns='http://www.w3.org/2000/svg'>") + QByteArray(200, ' ') + "</svg>\n";
    const struct
    {
        const char *name;
        QByteArray data;
        const char *ext;
    } cases[] = {
        {"png", bytes({0x89, 'P', 'N', 'G'}), "png"},
        {"gif", QByteArray("GIF89a"), "gif"},
        {"tiff little-endian", QByteArray("II*\0", 4), "tiff"},
        {"tiff big-endian", QByteArray("MM\0*", 4), "tiff"},
        {"jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0}), "jpg"},
        {"empty", QByteArray(), "jpg"},
        {"webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "webP"},
        {"riff eleven bytes", QByteArray("RIFF\0\0\0\0WEB", 11), "jpg"},
        {"riff not webp", QByteArray("RIFF\0\0\0\0WAVE", 12), "jpg"},
        {"heic", bytes({0, 0, 0, 0x18}, "ftypheic"), "heic"},
        {"hevx", bytes({0, 0, 0, 0x18}, "ftyphevx"), "heic"},
        {"heif mif1", bytes({0, 0, 0, 0x18}, "ftypmif1"), "heif"},
        {"heif msf1", bytes({0, 0, 0, 0x18}, "ftypmsf1"), "heif"},
        {"other ftyp", bytes({0, 0, 0, 0x18}, "ftypavif"), "jpg"},
        {"pdf", QByteArray("%PDF-1.7"), "pdf"},
        {"percent only", QByteArray("%PD"), "jpg"},
        {"svg", svgBody, "svg"},
        {"percent then svg", QByteArray("%!comment\n") + svgBody, "svg"},
        {"svg close tag too early", QByteArray("<svg></svg>") + QByteArray(200, ' '), "jpg"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(QMRPlatform::imageFileExtWithData(row.data), QString::fromLatin1(row.ext)) << row.name;
}

TEST(QMRPlatformFullURL, LinksResolveAgainstTheBaseFolder)
{
    QTemporaryDir folder;
    touch(folder.filePath("notes a.md"));
    touch(folder.filePath("a#b.md"));
    // The trailing slash marks the base as a folder; in standard URL resolution the last segment
    // would otherwise be replaced by the link.
    const QUrl base = QUrl::fromLocalFile(folder.path() + QLatin1Char('/'));

    // The escape is decoded and the fragment dropped, so the result names the file on disk.
    EXPECT_EQ(QMRPlatform::fetchFullURLWithBaseURL(base, "notes%20a.md#part-2"),
              QUrl::fromLocalFile(folder.filePath("notes a.md")));
    // Here the hash belongs to the name of an existing file, so it must not be cut off as a
    // fragment.
    EXPECT_EQ(QMRPlatform::fetchFullURLWithBaseURL(base, "a#b.md"), QUrl::fromLocalFile(folder.filePath("a#b.md")));
    // A missing target still resolves to a URL, while the malformed escape below gives an empty
    // one.
    EXPECT_EQ(QMRPlatform::fetchFullURLWithBaseURL(base, "missing.md"), QUrl::fromLocalFile(folder.filePath("missing.md")));
    EXPECT_TRUE(QMRPlatform::fetchFullURLWithBaseURL(base, "bad%zzescape.md").isEmpty());
}

// Supplies the folder tree for the collector tests. The media folder is the base for relative
// sources, and its parent serves as the optional root.
class QMRPlatformCollectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        touch(path("root/media/photo one.png"));
        // The percent sign and digits are literally part of this file's name, unlike the photo
        // above, whose name has a real space.
        touch(path("root/media/my%20pic.png"));
        touch(path("root/media/doc.pdf"));
        touch(path("root/shared/logo.png"));
        touch(path("outside/secret.png"));
        // Lies inside the root folder but outside media, so a single step up from media reaches
        // it.
        touch(path("root/secret-root.png"));
    }

    QString path(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QUrl media() const { return QUrl::fromLocalFile(path("root/media/")); }
    QUrl root() const { return QUrl::fromLocalFile(path("root/")); }

    // Reduces the collector's result to its file names in order. An empty root URL stands for no
    // root folder given.
    QStringList collectedNames(const QString &html, bool withRoot, bool withLinks) const
    {
        QStringList names;
        for (const QVariantMap &item : QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, media(), withRoot ? root() : QUrl(), withLinks))
            names.append(item.value("filename").toString());
        return names;
    }

    QTemporaryDir m_dir;
};

TEST_F(QMRPlatformCollectorTest, ImagesAreRecordedWithDecodedAndWrittenNames)
{
    const QString html = QStringLiteral("<p><IMG alt=\"x\" src=\"photo%20one.png\" width=3></p>"
                                        "<img src='https://example.com/a.png'>"
                                        "<img src=\"missing.png\">"
                                        "<img src=\"\">");
    const QList<QVariantMap> items = QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, media(), QUrl(), false);
    // Only the first image counts: the others are remote, missing from disk, or have an empty
    // source.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].value("html").toString(), "<IMG alt=\"x\" src=\"photo%20one.png\" width=3>");
    EXPECT_EQ(items[0].value("path").toString(), path("root/media/photo one.png"));
    EXPECT_EQ(items[0].value("url").toUrl(), QUrl::fromLocalFile(path("root/media/photo one.png")));
    // The decoded name matches the file on disk, while filenameEncoded keeps the source as it was
    // written in the HTML.
    EXPECT_EQ(items[0].value("filename").toString(), "photo one.png");
    EXPECT_EQ(items[0].value("filenameEncoded").toString(), "photo%20one.png");
}

TEST_F(QMRPlatformCollectorTest, FileExistingOnlyUnderItsEncodedNameIsCollectedWithTheDecodedURL)
{
    const QList<QVariantMap> items =
        QMRPlatform::fetchImagesAttachmentsInfoWithHtml("<img src=\"my%20pic.png\">", media(), QUrl(), false);
    ASSERT_EQ(items.size(), 1);
    // The URL uses the decoded name "my pic.png", although the file was found under its written
    // name with %20.
    EXPECT_EQ(items[0].value("url").toUrl(), QUrl::fromLocalFile(path("root/media/my pic.png")));
}

TEST_F(QMRPlatformCollectorTest, AbsoluteSourcesUseTheRootFolderWhenGiven)
{
    const QString html = QStringLiteral("<img src=\"/shared/logo.png\">");
    // The file name keeps the whole source, leading slash and folder included, not just the last
    // part.
    EXPECT_EQ(collectedNames(html, true, false), QStringList{"/shared/logo.png"});
    EXPECT_TRUE(collectedNames(html, false, false).isEmpty());
}

TEST_F(QMRPlatformCollectorTest, SourcesCannotLeaveTheirFolder)
{
    // These sources climb by plain steps, by escaped slashes that show only after decoding, from
    // the root folder, and by one step into media's parent. The link at the end shows that anchors
    // obey the same limit. The targets were created in SetUp, so an empty result cannot be put
    // down to missing files.
    const QString html = QStringLiteral("<img src=\"../../outside/secret.png\">"
                                        "<img src=\"..%2F..%2Foutside%2Fsecret.png\">"
                                        "<img src=\"/../outside/secret.png\">"
                                        "<img src=\"../secret-root.png\">"
                                        "<a href=\"../../outside/secret.png\">s</a>");
    EXPECT_TRUE(collectedNames(html, true, true).isEmpty());
    EXPECT_TRUE(collectedNames(html, false, true).isEmpty());

    // A file under the written name is inside, but the decoded name, which callers upload, is not.
    touch(path("root/media/..%2Fsecret-root.png"));
    EXPECT_TRUE(collectedNames("<img src=\"..%2Fsecret-root.png\">", false, false).isEmpty());

    // A symbolic link inside the media folder that points outside it is refused as well.
    ASSERT_TRUE(QFile::link(path("outside/secret.png"), path("root/media/link.png")));
    EXPECT_TRUE(collectedNames("<img src=\"link.png\">", false, false).isEmpty());
}

TEST_F(QMRPlatformCollectorTest, LinksFollowImagesAndNeedAClosingTag)
{
    // The PDF link stands before the image in the HTML, yet images are listed first. Its text is
    // kept only on link items, so callers can tell the two kinds apart by that key.
    const QString html = QStringLiteral("<a href=\"doc.pdf\">The PDF</a>"
                                        "<img src=\"photo%20one.png\">"
                                        "<a href=\"/shared/logo.png\">root link</a>");
    const QList<QVariantMap> withoutRoot = QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, media(), QUrl(), true);
    // With no root folder the link to /shared/logo.png cannot be resolved, which leaves the image
    // and the PDF.
    ASSERT_EQ(withoutRoot.size(), 2);
    EXPECT_EQ(withoutRoot[0].value("filename").toString(), "photo one.png");
    EXPECT_FALSE(withoutRoot[0].contains("linkText"));
    EXPECT_EQ(withoutRoot[1].value("filename").toString(), "doc.pdf");
    EXPECT_EQ(withoutRoot[1].value("linkText").toString(), "The PDF");

    EXPECT_EQ(collectedNames(html, true, true), (QStringList{"photo one.png", "doc.pdf", "/shared/logo.png"}));
    EXPECT_EQ(collectedNames(html, true, false), QStringList{"photo one.png"});
    EXPECT_TRUE(collectedNames("<a href=\"doc.pdf\">no closing tag", false, true).isEmpty());
}

TEST_F(QMRPlatformCollectorTest, AnElementWithoutTheAttributeDoesNotReachIntoTheNextOne)
{
    // The anchor without href and the image without src must not borrow an attribute from the
    // element after them. The title value holds both a closing bracket and a fake src, so the tag
    // has to be read with its quotes respected.
    const QString html = QStringLiteral("<h2><a name=\"top\"></a>Title</h2><p><a href=\"doc.pdf\">The PDF</a></p>"
                                        "<img alt=\"no source\"><p><img title=\"a > b src='x'\" src=\"photo%20one.png\"></p>");
    const QList<QVariantMap> items = QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, media(), QUrl(), true);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].value("html").toString(), "<img title=\"a > b src='x'\" src=\"photo%20one.png\">");
    EXPECT_EQ(items[1].value("html").toString(), "<a href=\"doc.pdf\">The PDF</a>");
    EXPECT_EQ(items[1].value("linkText").toString(), "The PDF");
}

TEST(QMRPlatformReadme, TheTwoStartDocumentsOfTheSupportFolder)
{
    QTemporaryDir root;
    QMRData::setFolderRoots({root.filePath("support"), root.filePath("caches"), root.filePath("docs"), root.filePath("res")});
    EXPECT_TRUE(QMRPlatform::checkIsReadmeDocWithURL(QUrl::fromLocalFile(root.filePath("support/default-blank.md"))));
    EXPECT_TRUE(QMRPlatform::checkIsReadmeDocWithURL(QUrl::fromLocalFile(root.filePath("support/1493685817444.md"))));
    // The file name alone is not enough; the document must also lie in the support folder.
    EXPECT_FALSE(QMRPlatform::checkIsReadmeDocWithURL(QUrl::fromLocalFile(root.filePath("docs/default-blank.md"))));
    EXPECT_FALSE(QMRPlatform::checkIsReadmeDocWithURL(QUrl()));
    QMRData::setFolderRoots({});
}

TEST(QMRPlatformImageCoders, RegistrationsRunWebPFirst)
{
    QStringList order;
    QMRPlatform::setImageCoderRegistrations([&order] { order.append("webp"); }, [&order] { order.append("heif"); });
    QMRPlatform::addSDImageEncoderSupport();
    // The registered functions refer to the local list, so they are cleared before it goes out of
    // scope.
    QMRPlatform::setImageCoderRegistrations({}, {});
    EXPECT_EQ(order, (QStringList{"webp", "heif"}));
}

} // namespace

TEST_F(QMRPlatformCollectorTest, AContainmentFolderWidensTheAllowedFolderAndCountsWhatLiesOutside)
{
    const QString html = QStringLiteral("<img src=\"../shared/logo.png\">"
                                        "<img src=\"../../outside/secret.png\">"
                                        "<a href=\"../../outside/secret.png\">s</a>"
                                        "<img src=\"../../outside/missing.png\">");
    // The image and the link to the secret file are each counted, giving 2 although both name the
    // same file.
    int outside = 0;
    const QList<QVariantMap> items =
        QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, media(), QUrl(), true, root(), &outside);
    // The logo lies outside media but inside the containment folder, so it is accepted without a
    // root folder for absolute sources.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].value("path").toString(), path("root/shared/logo.png"));
    EXPECT_EQ(outside, 2); // the missing file is not counted

    // A link inside the containment folder that leads outside it is refused and counted.
    ASSERT_TRUE(QFile::link(path("outside/secret.png"), path("root/shared/link.png")));
    // Reset so that the 1 expected below can come only from the next call.
    outside = 0;
    EXPECT_TRUE(QMRPlatform::fetchImagesAttachmentsInfoWithHtml("<img src=\"../shared/link.png\">", media(), QUrl(),
                                                                false, root(), &outside)
                    .isEmpty());
    EXPECT_EQ(outside, 1);
}
