/*
 * Checks how QMRLibraryHelper deals with the library folder on disk: recognising one, choosing the
 * one in use from the settings or the bookmark file, opening its database manager and filling a
 * new library with a first category and document. Tests put settings and folders in place first,
 * ask the helper, then look at the returned URLs, the files or the database rows. Once a helper
 * has been asked for its library, later changes to the settings are followed by
 * reloadMainLibraryURL, while setMainLibraryURL names a folder directly.
 */
#include "LibraryTestSupport.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using velto::platform::NotificationCenter;
using velto::platform::UserDefaults;
using velto::test::queryColumn;
using velto::test::readFile;
using velto::test::runSql;
using velto::test::TemporaryLibrary;
using velto::test::writeFile;

// mkpath also creates missing parents and succeeds when the folder is already there, so a loop can
// call this again for the same path.
bool makeFolder(const QString &path)
{
    return QDir().mkpath(path);
}

class LibraryFolder : public velto::test::LibraryRootsTest
{
protected:
    // Cleaned so that comparisons don't fail over a trailing or doubled slash; URLs from the
    // helper are cleaned the same way before they are compared.
    QString root(const QString &relative) const { return QDir::cleanPath(m_root.filePath(relative)); }
    QString locationFile() const { return root("support/libraryLocationV4URL.data"); }
};

TEST_F(LibraryFolder, AFolderIsALibraryWithDocsAndDatabase)
{
    struct Case
    {
        const char *name;
        bool docs, database, valid;
    };
    const QList<Case> cases{{"both", true, true, true},
                            {"database only", false, true, false},
                            {"docs only", true, false, false},
                            {"neither", false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        if (c.docs) {
            ASSERT_TRUE(makeFolder(folder.filePath("docs")));
        }
        if (c.database) {
            // An empty file is enough: the check asks whether mainlib.db is there, not whether it
            // can be opened as a database.
            ASSERT_TRUE(writeFile(folder.filePath("mainlib.db"), {}));
        }
        EXPECT_EQ(QMRLibraryHelper::checkIsLibraryVaidWithURL(QUrl::fromLocalFile(folder.path())), c.valid);
    }
    EXPECT_FALSE(QMRLibraryHelper::checkIsLibraryVaidWithURL(QUrl()));
}

// The chosen folder: the path setting, else the bookmark setting, else the bookmark file.
TEST_F(LibraryFolder, TheLocationIsFoundInOrder)
{
    struct Case
    {
        const char *name;
        const char *path;     // setting mainLibraryV4Path, relative to the root ("" none)
        const char *bookmark; // setting bookmarkForMainLibraryV4SaveURL
        const char *file;     // bookmark file
        const char *expected;
        // True when the folder comes from the path setting, which needs no scoped access; a folder
        // found through a bookmark does.
        bool plainPath;
    };
    const QList<Case> cases{
        {"the path wins", "byPath", "byBookmark", "byFile", "byPath", true},
        {"a missing path goes on to the bookmark", "gone", "byBookmark", "byFile", "byBookmark", false},
        {"the bookmark before the file", "", "byBookmark", "byFile", "byBookmark", false},
        {"a vanished bookmarked folder is still taken", "", "vanished", "byFile", "vanished", false},
        {"the file last", "", "", "byFile", "byFile", false},
        {"nothing known", "", "", "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // "gone" and "vanished" are left out on purpose, so those two cases meet a folder that
        // doesn't exist.
        for (const char *name : {"byPath", "byBookmark", "byFile"})
            ASSERT_TRUE(makeFolder(root(name)));
        // The cases share one root, so a bookmark file left by "the file last" would otherwise be
        // found by "nothing known".
        QFile::remove(locationFile());
        const auto store = UserDefaults::createTemporary();
        MyPreferences prfs(*store, QStringLiteral("4.0.0"), m_center);
        // An empty name has to stay an empty string, because root("") would give the root folder
        // itself and count as a setting.
        auto absolute = [&](const char *name) { return QString(*name ? root(name) : QString()); };
        prfs.setMainLibraryV4Path(absolute(c.path));
        prfs.setBookmarkForMainLibraryV4SaveURL(absolute(c.bookmark).toUtf8());
        QMRLibraryHelper helper(prfs);
        if (*c.file)
            helper.saveTheLibraryLocationURLToDiskWithData(absolute(c.file).toUtf8());

        const QUrl url = helper.mainLibraryURL();
        EXPECT_EQ(url.isEmpty() ? QString() : QDir::cleanPath(url.toLocalFile()), absolute(c.expected));
        EXPECT_EQ(helper.isLibUrlNotNeedSecurityScoped(), c.plainPath);
        // Access is held exactly when a library was found through a bookmark: not for a plain
        // path, and not when nothing was found.
        EXPECT_EQ(helper.securityScopedAccessURL().isEmpty(), c.plainPath || url.isEmpty());
        if (!url.isEmpty()) {
            // Asking for the URL also creates these subfolders. For the "vanished" case that
            // brings the bookmarked folder itself back.
            EXPECT_TRUE(QFileInfo(url.toLocalFile() + "/docs").isDir());
            EXPECT_TRUE(QFileInfo(url.toLocalFile() + "/metadata").isDir());
        }
        if (QString(c.name) == "the file last") { // the bookmark is restored into the setting
            EXPECT_EQ(prfs.bookmarkForMainLibraryV4SaveURL(), root("byFile").toUtf8());
        }
        helper.clearMyResources();
        EXPECT_TRUE(helper.securityScopedAccessURL().isEmpty());
    }
}

TEST_F(LibraryFolder, SynchronisedAndDefaultFolders)
{
    QMRLibraryHelper helper(m_prfs);
    EXPECT_EQ(QDir::cleanPath(helper.macOSLibraryDefaultLocalStoreURL().toLocalFile()), root("documents/ZovazEzirary"));
    // Asking for the default location has created the folder.
    EXPECT_TRUE(QFileInfo(root("documents/ZovazEzirary")).isDir());

    m_prfs.setMainLibraryV4Path(root("support")); // ignored while synchronised
    m_prfs.setIsLibraryStoreIniCloud(true);
    EXPECT_EQ(QDir::cleanPath(helper.mainLibraryURL().toLocalFile()), root("support/ZovazEzirary"));
    EXPECT_EQ(QDir::cleanPath(helper.mainLibraryDocsURL().toLocalFile()), root("support/ZovazEzirary/docs"));

    // A switch back to a folder reached by bookmark, then to another one, ends the first access.
    ASSERT_TRUE(makeFolder(root("first")));
    ASSERT_TRUE(makeFolder(root("second")));
    m_prfs.setIsLibraryStoreIniCloud(false);
    // The path setting goes before the bookmark, so it has to be emptied for the bookmark to be
    // used.
    m_prfs.setMainLibraryV4Path({});
    m_prfs.setBookmarkForMainLibraryV4SaveURL(QMRLibraryHelper::bookmarkDataWithURL(QUrl::fromLocalFile(root("first"))));
    // The helper has already settled on the synchronised folder; the reload makes it choose again
    // from the changed settings.
    helper.reloadMainLibraryURL();
    EXPECT_EQ(QDir::cleanPath(helper.securityScopedAccessURL().toLocalFile()), root("first"));
    m_prfs.setBookmarkForMainLibraryV4SaveURL(QMRLibraryHelper::bookmarkDataWithURL(QUrl::fromLocalFile(root("second"))));
    helper.reloadMainLibraryURL();
    EXPECT_EQ(QDir::cleanPath(helper.mainLibraryURL().toLocalFile()), root("second"));
    EXPECT_EQ(QDir::cleanPath(helper.securityScopedAccessURL().toLocalFile()), root("second"));
}

TEST_F(LibraryFolder, FilesInsideTheLibraryAndItsDatabaseManager)
{
    TemporaryLibrary first;
    TemporaryLibrary second;
    // One document in the second library and none in the first: the count tells which database a
    // manager has open.
    ASSERT_TRUE(runSql(second.databasePath(), "INSERT INTO article (uuid, state) VALUES (5, 1);"));
    QMRLibraryHelper helper(m_prfs);
    helper.setMainLibraryURL(QUrl::fromLocalFile(first.folder()));
    // A file directly in docs belongs to the library, while one deeper down, in a document's media
    // folder, gives an empty URL.
    EXPECT_EQ(helper.libraryURLByFileURL(QUrl::fromLocalFile(first.path("docs/1700000000123.md"))),
              helper.mainLibraryURL());
    EXPECT_TRUE(helper.libraryURLByFileURL(QUrl::fromLocalFile(first.path("docs/media/1700000000123/a.png"))).isEmpty());

    const auto manager = helper.mainLibraryDBManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getAllItemsDBArticleCount(), 0);
    // As long as the library stays the same, the same manager is handed out again. After the
    // switch below, the count of 1 shows that a manager for the other database has taken its
    // place.
    EXPECT_EQ(helper.mainLibraryDBManager(), manager);
    EXPECT_NE(helper.mainDBQueue(), nullptr);

    helper.setMainLibraryURL(QUrl::fromLocalFile(second.folder()));
    ASSERT_NE(helper.mainLibraryDBManager(), nullptr);
    EXPECT_EQ(helper.mainLibraryDBManager()->getAllItemsDBArticleCount(), 1);

    // Without mainlib.db there is no manager, and the next call tries again.
    QTemporaryDir empty;
    helper.setMainLibraryURL(QUrl::fromLocalFile(empty.path()));
    EXPECT_EQ(helper.mainLibraryDBManager(), nullptr);
    ASSERT_TRUE(QMRLibraryHelper::createInitDBIfNotExistWithLibURL(empty.path()));
    EXPECT_NE(helper.mainLibraryDBManager(), nullptr);
}

TEST_F(LibraryFolder, ANewLibraryGetsACategoryAndTheWelcomeDocument)
{
    TemporaryLibrary library;
    QMRLibraryHelper helper(m_prfs);
    QUrl fileURL;
    EXPECT_TRUE(helper.createInitDocumentsIfNotExistWithLibURL(QUrl::fromLocalFile(library.folder()), &fileURL));

    const QString db = library.databasePath();
    EXPECT_EQ(queryColumn(db, "SELECT name || ',' || catType || ',' || sort || ',' || pid FROM cat"),
              QStringList{"Velto,12,10,0"});
    // SQL comparisons yield 1 or 0, so "1111" reads: sort equals uuid, dateAdd equals dateModif,
    // dateAdd equals dateArt, and state is 1, a live document.
    const QStringList documents =
        queryColumn(db, "SELECT (sort = uuid) || (dateAdd = dateModif) || (dateAdd = dateArt) || state FROM article");
    EXPECT_EQ(documents, QStringList{"1111"});
    const QString uuid = queryColumn(db, "SELECT uuid FROM article").value(0);
    EXPECT_EQ(queryColumn(db, "SELECT aid FROM cat_article WHERE rid = (SELECT uuid FROM cat)"), QStringList{uuid});
    // The document's uuid is also its file name, which ties the row to the text in docs.
    EXPECT_EQ(QDir::cleanPath(fileURL.toLocalFile()), QDir::cleanPath(library.path("docs/" + uuid + ".md")));
    EXPECT_EQ(QString::fromUtf8(readFile(fileURL.toLocalFile())), QMRData::shared().fetchWelcomeContent());

    // A second call adds nothing.
    EXPECT_TRUE(helper.createInitDocumentsIfNotExistWithLibURL(QUrl::fromLocalFile(library.folder())));
    EXPECT_EQ(queryColumn(db, "SELECT count(*) FROM article"), QStringList{"1"});
}

TEST_F(LibraryFolder, ALibraryWithATrashedDocumentHasContent)
{
    TemporaryLibrary library;
    ASSERT_TRUE(runSql(library.databasePath(), "INSERT INTO article (uuid, state) VALUES (5, 0);"));
    QMRLibraryHelper helper(m_prfs);
    QUrl fileURL;
    // Finding content already there counts as success. The empty fileURL is what tells the caller
    // that no document was created.
    EXPECT_TRUE(helper.createInitDocumentsIfNotExistWithLibURL(QUrl::fromLocalFile(library.folder()), &fileURL));
    EXPECT_TRUE(fileURL.isEmpty());
    EXPECT_EQ(queryColumn(library.databasePath(), "SELECT count(*) FROM cat"), QStringList{"0"});

    // A folder without a database gets none.
    QTemporaryDir empty;
    EXPECT_TRUE(helper.createInitDocumentsIfNotExistWithLibURL(QUrl::fromLocalFile(empty.path())));
    EXPECT_FALSE(QFileInfo::exists(empty.filePath("mainlib.db")));
}

TEST_F(LibraryFolder, ADocumentWhoseFileCannotBeWrittenGetsNoRow)
{
    TemporaryLibrary library;
    // A file where the docs folder should be: nothing can be written inside it.
    ASSERT_TRUE(writeFile(library.path("docs"), "not a folder"));
    QMRDBManager manager(library.databasePath(), false);
    const QUrl docs = QUrl::fromLocalFile(library.path("docs"));
    // The text has to be written before the database is touched: when the write fails, neither the
    // article row nor the link to category 10 may be left behind.
    EXPECT_FALSE(QMRLibraryHelper::createDBArticleWidthDbManager(manager, 1700000000123, "# x", 10, docs));
    EXPECT_EQ(queryColumn(library.databasePath(), "SELECT count(*) FROM article"), QStringList{"0"});
    EXPECT_EQ(queryColumn(library.databasePath(), "SELECT count(*) FROM cat_article"), QStringList{"0"});

    // A writable folder: file, row and link.
    QTemporaryDir other;
    // This docs folder doesn't exist yet; the call has to create it before it can write the text.
    const QUrl otherDocs = QUrl::fromLocalFile(other.filePath("docs"));
    EXPECT_TRUE(QMRLibraryHelper::createDBArticleWidthDbManager(manager, 1700000000124, "# y", 10, otherDocs));
    EXPECT_EQ(readFile(other.filePath("docs/1700000000124.md")), "# y");
    EXPECT_EQ(queryColumn(library.databasePath(), "SELECT aid FROM cat_article WHERE rid=10"),
              QStringList{"1700000000124"});
}

} // namespace
