/*
 * Checks where the editor stores pictures and copied files, and what Markdown it inserts for them.
 * The document decides the target: an assets folder beside a plain file, a media folder named
 * after a library document's id, a template in an external folder, or the package of a text
 * bundle. Saving returns a link that is then inserted at an index or before the selection.
 * Failures are collected in m_failures and must leave the text unchanged. Further tests cover
 * asking the user for a writable folder and the notifications sent after a change.
 */
#include "editor/media/MediaTestSupport.h"

#include "editor/textview/EditingPrimitives.h"
#include "library/QMRLibraryHelper.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using velto::test::MediaTest;
using velto::test::pictureBytes;

namespace {

// Serves as the library document's id, and so also as the name of its folder under docs/media.
constexpr qint64 kDocUUID = 1600000000000;

// Adds external folders and a library document to the common media fixture. External folders have
// to be registered before the documents inside them are used, since the hook supplies the settings
// that choose the media folder.
class EditorMediaFilesTest : public MediaTest
{
protected:
    // An external folder `folder` under the test's folder whose media go to `mediaFolder`.
    void addExternalFolder(const QString &folder, qint64 folderType, const QString &mediaFolder)
    {
        auto settings = std::make_shared<ExternalFolderSettings>();
        settings->folderType = folderType;
        settings->mediaFloder = mediaFolder;
        settings->externalFolderURL = QUrl::fromLocalFile(path(folder));
        m_external.append({path(folder), settings});
        // The lambda reads m_external when it is called, so folders added later are seen too. It
        // captures this and must not be used after the fixture is gone.
        m_hooks.externalSourceFolders = [this] { return m_external; };
    }
    QString libraryDoc()
    {
        const QString file = doc(kDocUUID);
        // EXPECT rather than ASSERT, because ASSERT may only be used in functions returning void.
        EXPECT_TRUE(velto::test::writeFile(file, "# Library\n"));
        return file;
    }
    QList<ExternalSourceFolder> m_external;
};

} // namespace

// Saves one picture for each kind of document and checks both the link and the place on disk. With
// type 11 the link starts with a slash and counts from the external folder's root; with type 10 it
// is relative to the document's own folder, so ext10/sub/notes.md saves into ext10/sub/notes.
TEST_F(EditorMediaFilesTest, PicturesGoWhereTheDocumentKeepsItsMedia)
{
    addExternalFolder(QStringLiteral("ext11"), 11, QStringLiteral("images/{year}/{mon}"));
    addExternalFolder(QStringLiteral("ext10"), 10, QStringLiteral("/{filename}/"));
    const QDate today = QDate::currentDate();
    const QString yearMonth = today.toString(QStringLiteral("yyyy/MM"));
    struct Row
    {
        QString file;
        QString linkPattern;  // the link written, a regular expression
        QString savedFolder;  // where the file lands
    };
    const Row rows[] = {
        {write(QStringLiteral("plain/a.md"), "x"), QStringLiteral("^assets/\\d+\\.png$"), path(QStringLiteral("plain/assets"))},
        {libraryDoc(), QStringLiteral("^media/%1/\\d+\\.png$").arg(kDocUUID), m_library.path(QStringLiteral("docs/media/%1").arg(kDocUUID))},
        {write(QStringLiteral("ext11/sub/a.md"), "x"), QStringLiteral("^/images/%1/\\d+\\.png$").arg(yearMonth),
         path(QStringLiteral("ext11/images/") + yearMonth)},
        {write(QStringLiteral("ext10/sub/notes.md"), "x"), QStringLiteral("^notes/\\d+\\.png$"), path(QStringLiteral("ext10/sub/notes"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        attach(open(row.file));
        QString linkPath;
        // Saves the bytes and returns the Markdown, with the bare link in linkPath. No text is
        // inserted by this call.
        const auto markdown = files().markdownSyntaxByObj(pictureBytes(4, 4), QStringLiteral("png"), &linkPath);
        ASSERT_TRUE(markdown);
        EXPECT_TRUE(QRegularExpression(row.linkPattern).match(linkPath).hasMatch()) << linkPath.toStdString();
        EXPECT_EQ(*markdown, QStringLiteral("![](%1)\n").arg(linkPath));
        // The generated file name is a number not known beforehand, so it is taken from the link
        // to find the file.
        EXPECT_TRUE(QFileInfo::exists(row.savedFolder + QLatin1Char('/') + QFileInfo(linkPath).fileName()));
    }
    EXPECT_TRUE(m_failures.isEmpty()) << m_failures.join(QLatin1Char('|')).toStdString();
}

TEST_F(EditorMediaFilesTest, TextBundlePicturesBecomeMembersOfThePackage)
{
    QMRZNDocument::Ptr untitled = std::make_shared<QMRZNDocument>(m_env);
    attach(untitled);
    m_view->setPlainText(QStringLiteral("Hello"));
    // Selects all of Hello, so the match below also proves that the picture does not replace the
    // selection.
    velto::editor::EditingPrimitives::setSelectedRange(*m_view, {0, 5});
    files().pasteTheObject(QImage(8, 8, QImage::Format_RGB32), EditorMediaFiles::PictureJPEG);
    // The first picture makes the untitled document a package; the link goes before the selection.
    EXPECT_TRUE(untitled->isTextBundleDocument());
    const auto match = QRegularExpression(QStringLiteral("^!\\[\\]\\(assets/(\\d+\\.jpg)\\)\nHello$")).match(text());
    ASSERT_TRUE(match.hasMatch()) << text().toStdString();
    // The package lists its assets by bare file name, while the link carries the assets/ prefix.
    EXPECT_TRUE(untitled->fileWrapper().assets.contains(match.captured(1)));

    // With an explicit index the link goes there, whatever the selection.
    files().pasteTheObject(QImage(8, 8, QImage::Format_RGB32), EditorMediaFiles::PicturePNG, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^!\\[\\]\\(assets/\\d+\\.png\\)\n")).match(text()).hasMatch());
}

TEST_F(EditorMediaFilesTest, CopiedFilesAreCleanedReusedAndNumbered)
{
    attach(open(write(QStringLiteral("plain/doc.md"), "")));
    const QString report = write(QStringLiteral("in/report (final)&notes.pdf"), "pdf bytes");
    const QString photo = write(QStringLiteral("in/photo.JPG"), pictureBytes(2, 2, "JPG"));
    // Each of "(", ")" and "&" becomes a hyphen, so "(final)&" turns into "-final--". The space
    // stays in the label and on disk but is written as %20 in the link. A file that is not a
    // picture keeps its extension in the label.
    EXPECT_EQ(files().markdownSyntaxBySaveFile(report),
              QStringLiteral("[report -final--notes.pdf](assets/report%20-final--notes.pdf)\n"));
    // The upper-case extension still counts as a picture and is kept as it is; the label drops it.
    EXPECT_EQ(files().markdownSyntaxBySaveFile(photo), QStringLiteral("![photo](assets/photo.JPG)\n"));
    EXPECT_EQ(velto::test::readFile(path(QStringLiteral("plain/assets/report -final--notes.pdf"))), "pdf bytes");

    // The same file again links the first copy; other files of that name are numbered.
    EXPECT_EQ(files().markdownSyntaxBySaveFile(photo), QStringLiteral("![photo](assets/photo.JPG)\n"));
    // Both files share the name photo.JPG but hold different pictures, so neither may reuse the
    // first copy or overwrite it.
    const QString other1 = write(QStringLiteral("in1/photo.JPG"), pictureBytes(3, 3, "JPG"));
    const QString other2 = write(QStringLiteral("in2/photo.JPG"), pictureBytes(5, 5, "JPG"));
    EXPECT_EQ(files().markdownSyntaxBySaveFile(other1), QStringLiteral("![photo](assets/photo-1.JPG)\n"));
    EXPECT_EQ(files().markdownSyntaxBySaveFile(other2), QStringLiteral("![photo](assets/photo-2.JPG)\n"));
    // Four files in all: the report, photo, photo-1 and photo-2. The repeated photo added none.
    EXPECT_EQ(QDir(path(QStringLiteral("plain/assets"))).entryList(QDir::Files).size(), 4);
}

TEST_F(EditorMediaFilesTest, DroppedFilesAreCopiedOnceAndInsertedBeforeALineBreak)
{
    attach(open(libraryDoc()));
    const QString picture = write(QStringLiteral("in/pic.png"), pictureBytes(2, 2));
    const QString folder = path(QStringLiteral("in"));
    m_view->setPlainText(QStringLiteral("one\ntwo"));
    // Index 4 follows the line break: the links go at the end of the first line. Folders are skipped.
    EXPECT_TRUE(m_view->doCopyFilesInLibrary({picture, folder}, 4, true));
    EXPECT_TRUE(m_view->doCopyFilesInLibrary({picture}, 0, false));
    const QString link = QStringLiteral("![pic](media/%1/pic.png)\n").arg(kDocUUID);
    // After the first call the text is "one", the link, then the break and "two". The second call
    // puts the same link at index 0.
    EXPECT_EQ(text(), link + QStringLiteral("one") + link + QStringLiteral("\ntwo"));
    // The picture was given twice but is stored once, as both links name the same copy.
    EXPECT_EQ(QDir(m_library.path(QStringLiteral("docs/media/%1").arg(kDocUUID))).entryList(QDir::Files),
              QStringList{QStringLiteral("pic.png")});
}

TEST_F(EditorMediaFilesTest, WithoutAMediaFolderPathsAreInsertedAsText)
{
    attach(std::make_shared<QMRZNDocument>(m_env));
    m_view->setPlainText(QStringLiteral("a\nb"));
    const QString folder = path(QStringLiteral("some folder"));
    QDir().mkpath(folder);
    EXPECT_TRUE(files().doCopyFilesInLibrary({folder}, 2, true));
    // Index 2 is the start of "b" and moves back to 1, before the line break. The path brings its
    // own line break, which is why two stand before "b".
    EXPECT_EQ(text(), QStringLiteral("a") + folder + QStringLiteral("\n\nb"));
}

// Fills templates with a fixed date, so the results do not depend on the day of the run. Month and
// day are padded to two digits, outer slashes are dropped, and an empty file name leaves
// {filename} in place. A template that leads out of the base, or leaves no folder name, gives no
// value. The row with ".." as file name shows that this is checked after the placeholders are
// filled: "{filename}/x" becomes "../x".
TEST_F(EditorMediaFilesTest, FolderTemplatesAreFilledAndKeptUnderTheBase)
{
    const QDate day(2024, 3, 7);
    const struct {
        const char *folderTemplate;
        const char *fileName;
        std::optional<QString> folder;
    } rows[] = {
        {"images/{year}/{mon}", "notes", QStringLiteral("images/2024/03")},
        {"/{filename}/", "notes", QStringLiteral("notes")},
        {"{day}-{filename}", "", QStringLiteral("07-{filename}")},
        {"../x", "notes", std::nullopt},
        {"a/../../x", "notes", std::nullopt},
        {"//etc", "notes", std::nullopt},
        {"{filename}/x", "..", std::nullopt},
        {"/", "notes", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.folderTemplate);
        EXPECT_EQ(EditorMediaFiles::realExternalMediaFolderWithCodeFolderName(QString::fromUtf8(row.folderTemplate),
                                                                             QString::fromUtf8(row.fileName), day),
                  row.folder);
    }
}

TEST_F(EditorMediaFilesTest, FailuresAreReportedAndInsertNothing)
{
    // A template leading out of the folder.
    addExternalFolder(QStringLiteral("bad"), 10, QStringLiteral("../outside"));
    // An external folder that names no media folder base.
    addExternalFolder(QStringLiteral("none"), 0, QStringLiteral("pics"));
    const QString blocked = write(QStringLiteral("blocked/doc.md"), "");
    // A plain file already has the name assets, so the folder of that name cannot be created.
    write(QStringLiteral("blocked/assets"), "a file where the folder should be");
    const QString picture = write(QStringLiteral("in/pic.png"), pictureBytes(2, 2));
    for (const QString &file : {write(QStringLiteral("bad/doc.md"), ""), write(QStringLiteral("none/doc.md"), ""), blocked}) {
        SCOPED_TRACE(file.toStdString());
        attach(open(file));
        // Cleared for each document so that the count of 2 below covers just this round: one
        // failure from the copy and one from the paste.
        m_failures.clear();
        m_view->setPlainText(QStringLiteral("text"));
        EXPECT_FALSE(files().doCopyFilesInLibrary({picture}, 0, false));
        files().pasteTheObject(pictureBytes(2, 2), EditorMediaFiles::PicturePNG, 0);
        EXPECT_EQ(text(), QStringLiteral("text"));
        EXPECT_EQ(m_failures.size(), 2);
    }
    // For the document in bad, "../outside" would lead to this folder, so its absence shows that
    // the template was refused before anything was created.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("outside"))));
}

TEST_F(EditorMediaFilesTest, AFolderThatCannotBeWrittenAsksTheUser)
{
    auto document = std::make_shared<QMRZNDocument>(m_env);
    // The folder missing does not exist yet, so nothing can be written beside the document and the
    // user has to be asked.
    document->setFileURL(QUrl::fromLocalFile(path(QStringLiteral("missing/doc.md"))));
    attach(document);
    m_view->setPlainText(QStringLiteral("x"));
    // Cancelled: nothing saved, nothing inserted.
    files().pasteTheObject(pictureBytes(2, 2), EditorMediaFiles::PicturePNG, 0);
    EXPECT_EQ(m_chooserCalls, 1);
    EXPECT_EQ(text(), QStringLiteral("x"));
    // A folder chosen that still leaves the document's folder unwritable: refused.
    m_chosenFolder = QUrl::fromLocalFile(path(QString()));
    // Starts as true so that the later false proves the callback ran before the call returned.
    bool granted = true;
    files().requestUserAllowURLCanWrite({}, [&](bool answer) { granted = answer; });
    EXPECT_EQ(m_chooserCalls, 2);
    EXPECT_FALSE(granted);
    // One failure in total: the refused folder is reported, while the cancelled paste above added
    // none.
    ASSERT_EQ(m_failures.size(), 1);
    EXPECT_TRUE(m_failures.first().contains(path(QStringLiteral("missing"))));
    // A writable folder is granted at once, without asking.
    QDir().mkpath(path(QStringLiteral("missing")));
    // granted is still false from the refusal, so true can only come from this call, and the
    // chooser count stays at 2.
    files().requestUserAllowURLCanWrite({}, [&](bool answer) { granted = answer; });
    EXPECT_TRUE(granted);
    EXPECT_EQ(m_chooserCalls, 2);
}

TEST_F(EditorMediaFilesTest, ChangedMediaAreAnnounced)
{
    m_prfs.setIsLibraryStoreIniCloud(true);
    attach(open(libraryDoc()));
    files().postAddAttachmentNotification();
    // The sync request goes at once, the media notice on a later turn of the main loop.
    EXPECT_EQ(postCount(kQMRLibrarySyncItemAddNotification), 1);
    const QVariantMap sync = lastUserInfo(kQMRLibrarySyncItemAddNotification);
    EXPECT_EQ(sync.value(QStringLiteral("op")).toString(), QStringLiteral("changed"));
    // The sync data carries the document's id, which tells the receiver whose media changed.
    EXPECT_EQ(sync.value(QStringLiteral("data")).toMap().value(QStringLiteral("aid")).toLongLong(), kDocUUID);
    // Still 0, because control has not yet returned to the event loop; the wait below lets the
    // notice through.
    EXPECT_EQ(postCount(kQMRMDTextViewDidChangedAttachmentNotification), 0);
    ASSERT_TRUE(velto::test::waitFor([&] { return postCount(kQMRMDTextViewDidChangedAttachmentNotification) == 1; }));
    EXPECT_EQ(lastUserInfo(kQMRMDTextViewDidChangedAttachmentNotification).value(QStringLiteral("docURL")).toUrl(), m_doc->fileURL());
    // With user information (a removed file) no sync request is made here.
    files().postAddAttachmentNotificationWithUserInfo(QVariantMap{{QStringLiteral("delURL"), QUrl::fromLocalFile(QStringLiteral("/x"))}});
    EXPECT_EQ(postCount(kQMRLibrarySyncItemAddNotification), 1);
}
