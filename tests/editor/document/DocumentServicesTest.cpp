/*
 * Checks what QMRZNDocument answers about a file from its place on disk and its library row: its
 * kind, title, dates, media folders and generated HTML. Each test writes files under the fixture's
 * temporary folders, opens them through open(), and reads the results back from the document, the
 * library database or the hooks. The environment holds pointers to the fixture's hooks and
 * settings, so a hook replaced in the middle of a test also reaches documents that are already
 * open. Timers move when advance() is called, which makes the delayed work after a save exact to
 * the millisecond.
 */
#include "editor/document/DocumentTestSupport.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"

#include <QDir>
#include <QTextCursor>

using velto::test::DocumentTest;
using velto::test::runSql;
using velto::test::writeFile;

namespace {

// Serves both as the file name and as the article row's uuid. It has to be a long number: the
// first test shows that 123 in the same docs folder, and 42 set directly, do not make a library
// document.
constexpr qint64 kDocUUID = 1600000000000;

class DocumentServices : public DocumentTest
{
protected:
    // Writes the text at the library path for this uuid and answers that path. No article row is
    // made; tests that need one call addArticleRow themselves.
    QString libraryDoc(qint64 uuid, const QByteArray &text)
    {
        const QString file = doc(uuid);
        EXPECT_TRUE(writeFile(file, text));
        return file;
    }
    // External folder `folder` (under the test's folder) with the given settings.
    std::shared_ptr<ExternalFolderSettings> addExternalFolder(const QString &folder, qint64 folderType, qint64 newlinesToBR = 0)
    {
        // The settings are shared with the caller, so a test can compare results with
        // externalFolderURL. The hook reads m_external at the time it is called, so folders added
        // by later calls are included too.
        auto settings = std::make_shared<ExternalFolderSettings>();
        settings->folderType = folderType;
        settings->mediaFloder = QStringLiteral("pics");
        settings->externalFolderURL = QUrl::fromLocalFile(path(folder));
        settings->newlinesToBR = newlinesToBR;
        m_external.append({path(folder), settings});
        m_hooks.externalSourceFolders = [this] { return m_external; };
        return settings;
    }
    // Grows with each addExternalFolder call and backs the externalSourceFolders hook.
    QList<ExternalSourceFolder> m_external;
};

} // namespace

// Opening a file decides its kind, and with it which recent list hears of it and whether it may be
// renamed. One loop opens files from different places and the two lists are compared at the end,
// so the order of the rows matters to the checks on the first entry and on rows[5].
TEST_F(DocumentServices, KindsComeFromTheFileAndItsPlace)
{
    QVariantList recent;
    m_hooks.addLibraryRecentDocument = [&](const QVariantMap &item) { recent.append(item); };
    QStringList recentExternal;
    m_hooks.addExternalRecentDocument = [&](const QString &filePath) { recentExternal.append(filePath); };
    addExternalFolder(QStringLiteral("ext"), 10);

    struct Row
    {
        QString file;
        qint64 uuid;
    };
    // A numbered file in the application support folder counts as a library document as well,
    // while default-blank.md beside it does not.
    const QString support = QDir(QMRData::applicationSupportDirURL().toLocalFile()).filePath(QStringLiteral("1493685817444.md"));
    // The uuid column is the expected answer, with 0 for a file that is not a library document.
    // The third row has a valid number but lies outside the library, so the number alone is not
    // enough. The last row guards against matching folders by text prefix: ext2 begins with ext
    // but is not inside it.
    const Row rows[] = {
        {libraryDoc(123, "x"), 0},
        {libraryDoc(kDocUUID, "x"), kDocUUID},
        {write(QStringLiteral("plain/1600000000000.md"), "x"), 0},
        {support, 1493685817444},
        {QDir(QMRData::applicationSupportDirURL().toLocalFile()).filePath(QStringLiteral("default-blank.md")), 0},
        {write(QStringLiteral("ext/in.md"), "x"), 0},
        {write(QStringLiteral("ext2/out.md"), "x"), 0},
    };
    // These two files lie outside the folders that write() and libraryDoc() fill, so they are made
    // here, before the loop opens them.
    ASSERT_TRUE(writeFile(support, ""));
    ASSERT_TRUE(writeFile(rows[4].file, ""));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        auto document = open(row.file);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->libraryDocumentUUID(), row.uuid);
        EXPECT_EQ(document->isLibraryDocument(), row.uuid > 0);
        EXPECT_EQ(document->validateUserInterfaceItem(QStringLiteral("renameDocument")), row.uuid == 0);
    }
    // Two rows carry a uuid above 0, the one in the docs folder and the one in application
    // support, and they arrive in row order. The external list gets the file inside the registered
    // folder, not the ones in plain or ext2.
    EXPECT_EQ(recent.size(), 2);
    EXPECT_EQ(recent.first().toMap().value("uuid").toLongLong(), kDocUUID);
    EXPECT_EQ(recent.first().toMap().value("libName").toString(), QString());
    EXPECT_EQ(recentExternal, QStringList{rows[5].file});

    // A document with no file becomes a library document from the saved state alone, and encodes
    // the same state again, so the round trip loses nothing.
    QMRZNDocument restored(m_env);
    restored.restoreDocumentWindowWithState({{"libDocUUID", kDocUUID}});
    EXPECT_TRUE(restored.isLibraryDocument());
    EXPECT_EQ(restored.encodeRestorableState(), (QVariantMap{{"libDocUUID", kDocUUID}}));
    restored.setLibraryDocumentUUID(42);
    EXPECT_FALSE(restored.isLibraryDocument());
}

// A save writes the media borrowed from other documents and a new modification date into the
// article row. The second row of the table saves text without links, which must clear what the
// first one stored.
TEST_F(DocumentServices, SavingALibraryDocumentStampsItsRow)
{
    addArticleRow(kDocUUID);
    // These three files exist so that the links to them are judged by where they point, not by
    // being absent; media/missing.png covers the absent case.
    ASSERT_TRUE(writeFile(m_library.path("docs/media/1600000000001/a.png"), "png"));
    ASSERT_TRUE(writeFile(m_library.path("docs/media/1600000000000/own.png"), "png"));
    ASSERT_TRUE(writeFile(m_library.path("outside.png"), "png"));
    auto document = open(libraryDoc(kDocUUID, "# Title\n"));
    ASSERT_TRUE(document);
    struct Row
    {
        QString text;
        QStringList otherMedia;
    };
    // From six links, two entries are expected. The image with a title and the plain link name the
    // same file, and both are kept, so duplicates are not merged. The document's own media folder,
    // a missing file, a web address and a file above docs are left out.
    const Row rows[] = {
        {QStringLiteral("![a](media/1600000000001/a.png \"title\") [b](media/1600000000001/a.png) ![own](media/1600000000000/own.png)"
                        " ![m](media/missing.png) ![w](https://example.com/a.png) ![o](../outside.png)"),
         {"media/1600000000001/a.png", "media/1600000000001/a.png"}},
        {QStringLiteral("no links at all"), {}},
    };
    for (const Row &row : rows) {
        setText(*document, row.text);
        // Taken in whole seconds, like dateModif, so a save within the same second still passes
        // the not-earlier check below.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        ASSERT_FALSE(save(*document).has_value());
        const auto article = m_helper.mainLibraryDBManager()->itemDBArticleWithUUID(kDocUUID);
        ASSERT_TRUE(article);
        EXPECT_EQ(article->fetchOtherMediaArr(), row.otherMedia);
        // An empty list has to be stored as an empty string, not as some encoding of a list with
        // nothing in it.
        if (row.otherMedia.isEmpty()) {
            EXPECT_EQ(article->otherMedia, QString());
        }
        EXPECT_GE(article->dateModif, before);
    }
    // The back links are recomputed 0.2 s after each save.
    EXPECT_EQ(m_backLinkRuns, 0);
    // The manual clock stood still during both saves, so both delays end at the same moment:
    // nothing at 199 ms, two runs at 200 ms. Two saves are not merged into one run.
    advance(199);
    EXPECT_EQ(m_backLinkRuns, 0);
    advance(1);
    EXPECT_EQ(m_backLinkRuns, 2);
}

// A library document deleted (its files to the Trash, then its row, as the document list or an
// incoming deletion does) before the file watcher noticed, then saved: the text the save wrote
// follows the document to the Trash, where the stray-file scan cannot bring it back as an untitled
// document; the save reports the deletion, and the text stays open and edited, so closing asks
// where to keep it. A document of the docs folder that never had a row saves as before.
TEST_F(DocumentServices, ALibraryDocumentDeletedWhileItIsSavedKeepsItsTextOpenAndLeavesNoStrayFile)
{
    // The Trash lies under XDG_DATA_HOME, so pointing it into the test's folder keeps the user's
    // own Trash out of the test and lets the contents be inspected. The old value is put back at
    // the end.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data-home")).toLocal8Bit());
    const QDir docs(m_library.path("docs"));
    // hadRow is also the expected outcome: the deleted document must fail to save, stay edited and
    // leave no file, and the one without a row must do the opposite on each point.
    const struct
    {
        const char *what;
        qint64 uuid;
        bool hadRow;
    } cases[] = {{"deleted while open", kDocUUID, true}, {"never had a row", kDocUUID + 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hadRow)
            addArticleRow(c.uuid);
        auto document = open(libraryDoc(c.uuid, "# Title\n"));
        ASSERT_TRUE(document);
        if (c.hadRow) {
            // Files first, then the row, while the document stays open and has not been told. An
            // empty answer from the move means that nothing failed.
            ASSERT_TRUE(velto::library::moveDocumentFilesToTrash(docs, c.uuid).isEmpty());
            ASSERT_TRUE(m_helper.mainLibraryDBManager()->deleteDBArticle(c.uuid));
        }
        setText(*document, QStringLiteral("typed before the save"));
        // Drops what opening, deleting and typing posted, so that the notifications checked below
        // come from the save.
        forgetPosted();
        const std::optional<DocumentError> error = save(*document);
        EXPECT_EQ(error.has_value(), c.hadRow);
        EXPECT_EQ(QFile::exists(doc(c.uuid)), !c.hadRow);
        // The text in memory is the same in both cases; a refused save must not cost the user what
        // was typed.
        EXPECT_EQ(document->documentPureString(), QStringLiteral("typed before the save"));
        EXPECT_EQ(document->isDocumentEdited(), c.hadRow);
        EXPECT_EQ(document->isMissingOnDisk(), c.hadRow);
        // The checks below read the error, which the case without a row does not have.
        if (!c.hadRow)
            continue;
        EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("deleted from the library")))
            << error->localizedDescription.toStdString();
        EXPECT_TRUE(postedBy(*document).contains(QMRZNDocumentWasDeletedExternallyNotification));
        EXPECT_TRUE(lastUserInfo(QMRZNDocumentWasDeletedExternallyNotification).value("fromLibrary").toBool());
        // Both texts are in the Trash: the one the deletion took and the one saved after it.
        const QDir trash(path(QStringLiteral("data-home/Trash/files")));
        // The contents are compared rather than the names, because two files of the same name
        // cannot lie side by side in one folder.
        QList<QByteArray> trashed;
        for (const QString &name : trash.entryList(QDir::Files))
            trashed.append(velto::test::readFile(trash.filePath(name)));
        EXPECT_TRUE(trashed.contains(QByteArray("typed before the save"))) << trashed.size();
        EXPECT_TRUE(trashed.contains(QByteArray("# Title\n")));
        // Implicit autosaves write nothing any more.
        bool autosaved = false;
        document->autosaveWithImplicitCancellability(true, [&](const std::optional<DocumentError> &e) {
            autosaved = !e.has_value();
        });
        // Lets queued work run without moving the clock. The flag stays false if the autosave
        // reports an error, and also if its callback has not run by now.
        advance(0);
        EXPECT_FALSE(autosaved);
        EXPECT_FALSE(QFile::exists(doc(c.uuid)));
    }
    // A null value means the variable was not set before, which differs from set but empty, so it
    // is removed instead of being set to an empty string.
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

// Covers facts read from the article row and the two kinds of name: documentTitleRemoveMark and
// displayName follow different rules for library, plain and untitled documents.
TEST_F(DocumentServices, LibraryFactsAndTitles)
{
    addArticleRow(kDocUUID, 0);
    // The dates are written straight into the database before the document is opened. They are
    // seconds since the epoch, so 2000 must come back as fromSecsSinceEpoch(2000).
    ASSERT_TRUE(runSql(m_library.databasePath(), QStringLiteral("UPDATE article SET dateArt = 2000, dateModif = 3000 WHERE uuid = %1;").arg(kDocUUID)));
    auto document = open(libraryDoc(kDocUUID, "## My title\nbody"));
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isLibraryDocumentInTrash());
    EXPECT_EQ(document->documentCreateDate(), QDateTime::fromSecsSinceEpoch(2000));
    EXPECT_EQ(document->documentLastModifDate(), QDateTime::fromSecsSinceEpoch(3000));
    EXPECT_TRUE(document->libraryDocumentCats().isEmpty());
    EXPECT_TRUE(document->libraryDocumentTags().isEmpty());

    struct Row
    {
        QString text;
        QString title;
    };
    // The title of a library document comes from the first line, with the heading marks removed
    // even when no space follows them. An empty first line gives Untitled; the second line is not
    // used in its place.
    for (const Row &row : {Row{"## My title\nbody", "My title"}, Row{"##Title", "Title"}, Row{"\nsecond", "Untitled"}}) {
        setText(*document, row.text);
        EXPECT_EQ(document->documentTitleRemoveMark(), row.title);
    }
    // For a file outside the library the file name wins over the heading: the title drops the
    // extension and the display name keeps it.
    auto notes = open(write(QStringLiteral("notes.md"), "# Heading"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->documentTitleRemoveMark(), QStringLiteral("notes"));
    EXPECT_EQ(notes->displayName(), QStringLiteral("notes.md"));
    EXPECT_FALSE(notes->isLibraryDocumentInTrash());
    // Without a file or text the two names differ in their first letter. Once there is text, the
    // display name follows the first line, with heading marks and surrounding spaces removed.
    QMRZNDocument untitled(m_env);
    EXPECT_EQ(untitled.documentTitleRemoveMark(), QStringLiteral("untitled"));
    EXPECT_EQ(untitled.displayName(), QStringLiteral("Untitled"));
    setText(untitled, QStringLiteral("  # Hello  \nmore"));
    EXPECT_EQ(untitled.displayName(), QStringLiteral("Hello"));
}

// Checks three folders for each place a document can be in: the base for relative links, the
// folder where media is saved, and the folder that assets go to. They coincide for a plain file
// but can part inside an external folder, depending on its folderType.
TEST_F(DocumentServices, BaseURLsAndMediaFolders)
{
    const auto absolute = addExternalFolder(QStringLiteral("abs"), 11);
    addExternalFolder(QStringLiteral("rel"), 10);
    addExternalFolder(QStringLiteral("none"), 0);
    // The table opens the package folder itself, not this text file inside it, so the folder has
    // to exist with its text beforehand.
    write(QStringLiteral("pkg.textbundle/text.md"), "t");
    struct Row
    {
        QString file;
        QUrl base;
        QUrl media;
        QString name;
        qint64 type;
        QUrl paste;
    };
    const auto folderOf = [this](const QString &name) { return QUrl::fromLocalFile(path(name)); };
    // Type 11 uses the external folder's root for links and media, even for a file in sub, while
    // assets go beside the file. Type 10 uses the file's own folder for all three. Type 0 gives no
    // media URL but still reports the name pics. The type stays -1 where no external folder
    // applies, the library included.
    const Row rows[] = {
        {write(QStringLiteral("plain/a.md"), "t"), folderOf("plain"), folderOf("plain"), {}, -1, folderOf("plain")},
        {path(QStringLiteral("pkg.textbundle")), folderOf("pkg.textbundle"), folderOf("pkg.textbundle"), {}, -1, folderOf("pkg.textbundle")},
        {write(QStringLiteral("abs/sub/a.md"), "t"), absolute->externalFolderURL, absolute->externalFolderURL, "pics", 11, folderOf("abs/sub")},
        {write(QStringLiteral("rel/sub/a.md"), "t"), folderOf("rel/sub"), folderOf("rel/sub"), "pics", 10, folderOf("rel/sub")},
        {write(QStringLiteral("none/a.md"), "t"), folderOf("none"), {}, "pics", 0, folderOf("none")},
        {libraryDoc(kDocUUID, "t"), m_helper.mainLibraryDocsURL(), m_helper.mainLibraryDocsURL(), "media", -1, QUrl::fromLocalFile(m_library.path("docs"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        auto document = open(row.file);
        ASSERT_TRUE(document);
        // Both sides are cleaned so that a trailing slash on one of them does not count as a
        // difference.
        EXPECT_EQ(QDir::cleanPath(document->previewMarkdownBaseURL().toLocalFile()), QDir::cleanPath(row.base.toLocalFile()));
        QString name;
        qint64 type = -1;
        EXPECT_EQ(QDir::cleanPath(document->mediaSaveURL(&name, &type).toLocalFile()), QDir::cleanPath(row.media.toLocalFile()));
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(QDir::cleanPath(document->assetSaveToURL().toLocalFile()), QDir::cleanPath(row.paste.toLocalFile()));
    }
    QMRZNDocument untitled(m_env);
    EXPECT_EQ(untitled.previewMarkdownBaseURL(), QUrl::fromLocalFile(QMRData::resourceFolderPath()));
    EXPECT_TRUE(untitled.assetSaveToURL().isEmpty());
    // The path is cut at the first space. That removes a title, and it also means that a name
    // containing a space is cut short: a b.png becomes a.
    EXPECT_EQ(QMRZNDocument::fetchRealImgPath(QStringLiteral("a b.png \"title\"")), QStringLiteral("a"));
    EXPECT_EQ(QMRZNDocument::fetchRealImgPath(QStringLiteral("a.png")), QStringLiteral("a.png"));
}

// The preview HTML is kept after the first rendering, so a change of text alone does not show in
// it. Once the flag is set it stays in force: the third text appears without the flag being set
// again. The source positions belong to the preview HTML and are absent from documentPureHTML.
TEST_F(DocumentServices, PreviewHtmlIsRenderedAgainOnlyWhenAsked)
{
    auto document = open(write(QStringLiteral("h.md"), "first"));
    ASSERT_TRUE(document);
    const QString first = document->markdownHtml();
    EXPECT_TRUE(first.contains(QStringLiteral("first")));
    EXPECT_TRUE(first.contains(QStringLiteral("data-sourcepos")));
    setText(*document, QStringLiteral("second"));
    EXPECT_EQ(document->markdownHtml(), first);
    document->setIsReRenderMarkdownHtml(true);
    EXPECT_TRUE(document->markdownHtml().contains(QStringLiteral("second")));
    setText(*document, QStringLiteral("third"));
    EXPECT_TRUE(document->markdownHtml().contains(QStringLiteral("third")));
    EXPECT_FALSE(document->documentPureHTML().contains(QStringLiteral("data-sourcepos")));
}

// The folder's own settings take precedence over the preference. With newlinesToBR at 2, line
// breaks stay off although the preference is on, while a file outside the folder follows the
// preference.
TEST_F(DocumentServices, ExternalFolderSettingsShapeTheHtml)
{
    addExternalFolder(QStringLiteral("abs"), 11, 2);
    m_prfs.setIsTranslateNewlineToBRtags(true);
    auto document = open(write(QStringLiteral("abs/a.md"), "![x](/media/a.png)\n\none\ntwo"));
    ASSERT_TRUE(document);
    const QString html = document->documentPureHTML();
    // In this type 11 folder the leading slash is dropped, so /media/a.png becomes media/a.png and
    // resolves against the external folder's root.
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"media/a.png\""))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<br")));
    EXPECT_FALSE(document->isMarkdownNewlineToBR());
    auto plain = open(write(QStringLiteral("p.md"), "one\ntwo"));
    EXPECT_TRUE(plain->isMarkdownNewlineToBR());
    EXPECT_TRUE(plain->documentPureHTML().contains(QStringLiteral("<br")));
}

TEST_F(DocumentServices, LocalImageCheck)
{
    struct Row
    {
        QString text;
        bool hasLocal;
    };
    // The cases cover both quote styles, and a src that is not the first attribute. The last row
    // shows that a very long text answers true although its one image is remote.
    const Row rows[] = {
        {QStringLiteral("<img src=\"http://a/b.png\"> <img src='https://c/d.png'>"), false},
        {QStringLiteral("text <img alt=\"x\" src=\"images/a.png\">"), true},
        {QStringLiteral("no images"), false},
        {QString(60000, QLatin1Char('x')) + QStringLiteral("<img src=\"https://remote/a.png\">"), true},
    };
    for (const Row &row : rows) {
        // A new document for each row, because the answer is kept once it has been computed.
        QMRZNDocument document(m_env);
        setText(document, row.text);
        // The failure message is cut to 60 characters; one row is over 60000 long.
        EXPECT_EQ(document.haveyCheckDocumentHTMLHasLocalImage(), row.hasLocal) << row.text.left(60).toStdString();
        // Computed once.
        setText(document, row.hasLocal ? QStringLiteral("none") : QStringLiteral("<img src=\"a.png\">"));
        // The text now calls for the opposite answer, so an unchanged result shows that the first
        // one was kept.
        EXPECT_EQ(document.haveyCheckDocumentHTMLHasLocalImage(), row.hasLocal);
    }
}

// Compares a whole page character by character, so a change to the template's order, spacing or
// scripts shows up here. The later checks look for single fragments that come with a PlantUML
// chart or with the article template.
TEST_F(DocumentServices, EvernotePage)
{
    QMRZNDocument document(m_env);
    m_hooks.evernoteHTML2ENMLScriptString = [] { return QStringLiteral("<script>enml()</script>"); };
    const QString assets = QMRDataPreviewAssets::assetsFolderPath();
    // The place marker occurs three times, and one arg() call fills each of them with the assets
    // folder.
    const QString expected =
        QStringLiteral("<!DOCTYPE html><html>\n\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n"
                       "<script src=\"%1/highlightjs/highlight.pack.js\"></script><script>hljs.initHighlightingOnLoad();</script>"
                       "<script src=\"%1/veltojs/jquery.min.js\"></script><script src=\"%1/other/html2enml.js\"></script>"
                       "<script>enml()</script>\n<style> @media print{ code[class*=\"language-\"],pre[class*=\"language-\"]{overflow: "
                       "visible; word-wrap: break-word !important;} }</style></head><body><div id=\"markdown-body-wrap\" "
                       "class=\"markdown-body\">\n<p>body</p>\n</div></body>\n\n</html>\n")
            .arg(assets);
    EXPECT_EQ(document.evernotePreviewTemplateHtmlWithString(QStringLiteral("<p>body</p>"), QMRMarkdownToHTMLInfo()), expected);

    QMRMarkdownToHTMLInfo plantUML;
    plantUML.isChartPlantUML = true;
    const QString page = document.evernotePreviewTemplateHtmlWithString(QStringLiteral("<p>x</p>"), plantUML);
    EXPECT_TRUE(page.contains(QStringLiteral("/plantuml/svg/")));
    EXPECT_TRUE(page.contains(QStringLiteral("velto3_render_all_charts()")));
    // The article page of the rich-text copy: the template around the HTML, with its copy function.
    const QString article = document.weChatPreviewTemplateHtmlWithString(QStringLiteral("<p>x</p>"), plantUML);
    EXPECT_TRUE(article.contains(QStringLiteral("<div id=\"velto-rich-copy\"><p>x</p></div>")));
    EXPECT_TRUE(article.contains(QStringLiteral("function theVeltoToEvernoteHtmlString(key)")));
}
