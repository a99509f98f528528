/*
 * Checks what a publishing sheet derives from its document: the title, the front matter, the
 * Markdown and HTML to send, and the place of the record that remembers an earlier publication.
 * Each test opens a document, hands it to the sheet with setDoc and then asks the sheet. The
 * service item is shared with the sheet, so changing its address takes effect on the next call.
 * Library documents and documents in external folders keep their records in different places and
 * under differently built names.
 */
#include "editor/document/DocumentTestSupport.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using velto::test::DocumentTest;

namespace {

// The id selects the library file and is also part of the text hashed into the record's file name.
constexpr qint64 kDocUUID = 1600000000123;

// Collects write warnings in a list, so a failed save can be checked without a dialog.
class QuietSheet : public QMRBasePublishingWindowController
{
public:
    QStringList warnings;

protected:
    void showRecordWriteWarning(const QString &text) override { warnings.append(text); }
};

class BasePublishSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_sheet.setPrfs(&m_prfs);
        m_service = std::make_shared<QMRPublishingServiceItem>();
        m_service->setServiceType(QMRPublishingServiceItem::WordPress);
        m_service->setUrl(QStringLiteral("https://blog.example"));
        m_service->setServiceValue(QStringLiteral("11111111-2222-3333-4444-555555555555"));
        // The service has both an address and an id: record names use the address and fall back to
        // the id when the address is empty.
        m_sheet.setServiceItem(m_service);
    }

    // Each call writes the same library path, so a second call replaces the text of the first. The
    // checks are EXPECT because a function that returns a value cannot use ASSERT, and a failed
    // open is therefore tested for null before use.
    QMRZNDocument::Ptr libraryDocument(const QByteArray &text)
    {
        EXPECT_TRUE(velto::test::writeFile(doc(kDocUUID), text));
        auto document = open(doc(kDocUUID));
        EXPECT_TRUE(document && document->isLibraryDocument());
        return document;
    }

    // Must run before the document is opened, since the folder list decides whether the document
    // counts as external. The hook reads m_external when called, so folders added later are seen
    // as well.
    std::shared_ptr<ExternalFolderSettings> addExternalFolder(const QString &folder)
    {
        auto settings = std::make_shared<ExternalFolderSettings>();
        settings->folderType = 10;
        settings->externalFolderURL = QUrl::fromLocalFile(path(folder));
        m_external.append({path(folder), settings});
        m_hooks.externalSourceFolders = [this] { return m_external; };
        return settings;
    }

    // Builds the expected name independently of the sheet: MD5 over the UTF-8 bytes, written as 32
    // uppercase hex digits.
    static QString md5Upper(const QString &text)
    {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
    }

    QuietSheet m_sheet;
    QMRPublishingServiceItemPtr m_service;
    QList<ExternalSourceFolder> m_external;
};

} // namespace

TEST_F(BasePublishSheet, TitleAndBodyComeFromTheDocumentKind)
{
    auto heading = libraryDocument("# Title\n\nBody text\n");
    m_sheet.setDoc(heading.get());
    // The title is passed in and out. Starting from "untitled" makes it visible whether the sheet
    // replaced it or left it alone.
    QString title = QStringLiteral("untitled");
    QMRMarkdownToHTMLInfo info;
    QString html = m_sheet.getThePublishHTMLString(0, &title, &info);
    EXPECT_EQ(title, QStringLiteral("Title"));
    // Only the heading's own characters are cut: "# Title\n\nBody text\n" leaves "\n\nBody
    // text\n", so the body starts with a line break.
    EXPECT_TRUE(m_sheet.markdownStringForPublish().startsWith(QLatin1Char('\n')));
    EXPECT_TRUE(html.contains(QStringLiteral("Body text")));
    EXPECT_FALSE(html.contains(QStringLiteral("Title")));

    auto matter = libraryDocument("---\ntitle: From Matter\n---\nBody\n");
    m_sheet.setDoc(matter.get());
    title = QStringLiteral("untitled");
    m_sheet.getThePublishHTMLString(0, &title, &info);
    // With front matter the title argument is emptied, and the title is read from the parsed front
    // matter instead.
    EXPECT_EQ(title, QString());
    ASSERT_TRUE(m_sheet.yamlFrontMatter());
    EXPECT_EQ(m_sheet.yamlFrontMatter()->title, QStringLiteral("From Matter"));
    EXPECT_EQ(m_sheet.markdownStringForPublish(), QStringLiteral("\nBody\n"));

    // A file outside the library takes its title from the file name without the extension. The two
    // markers differ in case and spacing, and both must come out in the one normal form.
    auto notes = open(write(QStringLiteral("plain/notes.md"), "Some <!-- MORE --> text\n\n<!--   more-->\n"));
    m_sheet.setDoc(notes.get());
    title = QStringLiteral("untitled");
    html = m_sheet.getThePublishHTMLString(0, &title, &info);
    EXPECT_EQ(title, QStringLiteral("notes"));
    EXPECT_EQ(html.count(QStringLiteral("<!--more-->")), 2);
    // The front matter of the previous document must not survive the change of document.
    EXPECT_FALSE(m_sheet.yamlFrontMatter());

    // A document without a file has no name to offer, so the caller's title stays.
    QMRZNDocument unsaved(m_env);
    m_sheet.setDoc(&unsaved);
    title = QStringLiteral("untitled");
    m_sheet.getThePublishHTMLString(0, &title, &info);
    EXPECT_EQ(title, QStringLiteral("untitled"));
}

TEST_F(BasePublishSheet, NoteKindDropsControlAndFormatCharacters)
{
    // Zero-width space, NUL, byte order mark, the tag character U+E0001 and BEL go; tab, line
    // breaks, vertical tab, form feed and the emoji stay. U+E0001 and the emoji both take two
    // UTF-16 units, so the choice has to be made per code point and not per unit.
    const QString text = QStringLiteral("a") + QChar(0x200B) + QChar(0) + QChar(0xFEFF) + QStringLiteral("\U000E0001") +
                         QStringLiteral("b\t\n\r") + QChar(0x0B) + QChar(0x0C) + QChar(0x07) + QStringLiteral("c\U0001F600");
    EXPECT_EQ(QMRBasePublishingWindowController::stringByRemoveMutableStringNotXMLCharaterSet(text),
              QStringLiteral("ab\t\n\r") + QChar(0x0B) + QChar(0x0C) + QStringLiteral("c\U0001F600"));
}

TEST_F(BasePublishSheet, RecordIsNamedByDocumentAndServiceAndRoundTrips)
{
    auto document = libraryDocument("# T\nx\n");
    m_sheet.setDoc(document.get());
    // The hashed text is "main-", the document id, a dash and the blog address.
    const QString expectedName = md5Upper(QStringLiteral("main-%1-https://blog.example").arg(kDocUUID)) + QStringLiteral(".data");
    const QString recordPath = m_sheet.publishedMetaDataPath();
    EXPECT_EQ(QFileInfo(recordPath).fileName(), expectedName);
    EXPECT_EQ(QFileInfo(recordPath).absolutePath(), QFileInfo(m_helper.mainLibraryMetaDataURL().toLocalFile()).absoluteFilePath());
    EXPECT_FALSE(m_sheet.publishUpdateData());

    auto record = std::make_shared<QMRPublishUpdateData>();
    record->setPublishedUUID(QStringLiteral("42"));
    record->setMedias(QVariantMap{{QStringLiteral("a.png"), QStringLiteral("https://cdn/a.png")}});
    ASSERT_TRUE(m_sheet.savePublishUpdateData(record));
    const auto back = m_sheet.publishUpdateData();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->publishedUUID(), QStringLiteral("42"));
    EXPECT_EQ(back->medias()->value(QStringLiteral("a.png")).toString(), QStringLiteral("https://cdn/a.png"));
    // The test sets no date on the record, yet one is there after the round trip.
    EXPECT_TRUE(back->lastPublishDate().has_value());
    EXPECT_EQ(postCount(QStringLiteral("kQMRLibrarySyncItemAddNotification")), 0);

    // A blog without an address is told apart by its own id.
    m_service->setUrl(QString());
    EXPECT_EQ(QFileInfo(m_sheet.publishedMetaDataPath()).fileName(),
              md5Upper(QStringLiteral("main-%1-%2").arg(kDocUUID).arg(m_service->serviceValue())) + QStringLiteral(".data"));
    // The address is restored so that the next save uses expectedName again.
    m_service->setUrl(QStringLiteral("https://blog.example"));

    // In cloud mode the library hears of the new metadata file.
    m_prfs.setIsLibraryStoreIniCloud(true);
    ASSERT_TRUE(m_sheet.savePublishUpdateData(record));
    // The earlier save posted nothing, so this single post belongs to the save in cloud mode. It
    // carries the bare file name without a folder.
    ASSERT_EQ(postCount(QStringLiteral("kQMRLibrarySyncItemAddNotification")), 1);
    const QVariantMap info = lastUserInfo(QStringLiteral("kQMRLibrarySyncItemAddNotification"));
    EXPECT_EQ(info.value("op").toString(), QStringLiteral("save"));
    EXPECT_EQ(info.value("type").toString(), QStringLiteral("metadata"));
    EXPECT_EQ(info.value("data").toMap().value("fileName").toString(), expectedName);
}

TEST_F(BasePublishSheet, ExternalRecordLivesInTheFolderAndFollowsTheDocument)
{
    addExternalFolder(QStringLiteral("ext"));
    auto document = open(write(QStringLiteral("ext/sub/post.md"), "Hello\n"));
    ASSERT_TRUE(document && document->isExternalInnerDocument());
    m_sheet.setDoc(document.get());
    const QString first = m_sheet.publishedMetaDataPath();
    // The hashed path is relative to the external folder and starts with a slash; where the folder
    // itself lies does not enter the name.
    EXPECT_EQ(QFileInfo(first).fileName(), md5Upper(QStringLiteral("/sub/post.md-https://blog.example")) + QStringLiteral(".data"));
    EXPECT_EQ(QFileInfo(first).absolutePath(), QDir(path(QStringLiteral("ext"))).filePath(QStringLiteral(".VeltoMetaData")));
    EXPECT_TRUE(QFileInfo(QFileInfo(first).absolutePath()).isDir());

    // Same file name and same text in another subfolder: the path alone gives it a separate
    // record.
    auto moved = open(write(QStringLiteral("ext/other/post.md"), "Hello\n"));
    m_sheet.setDoc(moved.get());
    EXPECT_NE(m_sheet.publishedMetaDataPath(), first);

    // A record that cannot be written is named in a warning.
    QFile::remove(QFileInfo(first).absolutePath());
    ASSERT_TRUE(QDir(path(QStringLiteral("ext"))).removeRecursively() || true);
    ASSERT_TRUE(velto::test::writeFile(QDir(path(QStringLiteral("ext"))).filePath(QStringLiteral("other/post.md")), "x"));
    // A regular file now has the name of the metadata folder, so no record can be created below it
    // and the save must fail.
    ASSERT_TRUE(velto::test::writeFile(QDir(path(QStringLiteral("ext"))).filePath(QStringLiteral(".VeltoMetaData")), "file"));
    EXPECT_FALSE(m_sheet.savePublishUpdateData(std::make_shared<QMRPublishUpdateData>()));
    ASSERT_EQ(m_sheet.warnings.size(), 1);
    EXPECT_TRUE(m_sheet.warnings.first().contains(QStringLiteral(".VeltoMetaData")));
}
