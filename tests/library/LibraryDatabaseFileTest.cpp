/*
 * Checks how QMRLibraryHelper classifies, creates, migrates and replaces the database of a library
 * folder, using real files in temporary folders. Version 3 cases start from a copy of a fixture,
 * and a failing migration is provoked by altering that copy beforehand. Digests taken before and
 * after a call show that the file was not touched. TrashInTemporaryFolder has to be in place
 * before a call that may discard a file, so that the user's own Trash stays out of it.
 */
#include "LibraryTestSupport.h"
#include "common/TestSupport.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/SqliteDatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using velto::test::queryColumn;
using velto::test::runSql;
using velto::test::TemporaryLibrary;
using State = QMRLibraryHelper::DatabaseState;

// A file that cannot be opened gives an empty array, so two failed reads compare equal. Matching
// digests mean something only where the file is known to exist.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// A library folder holding a copy of the version 3 fixture.
void putVersion3Database(const TemporaryLibrary &library)
{
    // QFile::copy does not overwrite, so a file already at the target would make the copy fail.
    QFile::remove(library.databasePath());
    // A failed ASSERT in a helper returns from the helper only; the test is marked as failed but
    // carries on after the call.
    ASSERT_TRUE(QFile::copy(velto::test::fixturePath("library/mainlib-v3.db"), library.databasePath()));
    // The copy takes over the fixture's permissions, which may be read-only, and a migration needs
    // to write to the file.
    QFile(library.databasePath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Identifiers from a counter, so a test knows which uuid each tag gets.
std::function<qint64()> countingIdentifiers(qint64 first)
{
    // Copying a std::function copies what it captured. The shared pointer keeps one counter for
    // all copies, where a plain number would start again in each. The first call returns first
    // itself.
    auto next = std::make_shared<qint64>(first);
    return [next] { return (*next)++; };
}

// Sends the desktop Trash into a temporary folder for the test's lifetime.
class TrashInTemporaryFolder
{
public:
    // The old value is read in the initializer list because the constructor body overwrites it.
    TrashInTemporaryFolder() : m_previous(qgetenv("XDG_DATA_HOME")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    }
    ~TrashInTemporaryFolder()
    {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // the flag is needed to put back the right one of the two.
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    // On a freedesktop system, trashed files lie in Trash/files below XDG_DATA_HOME.
    QString trashFiles() const { return m_dir.filePath("Trash/files"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

TEST(LibraryDatabaseFile, TheCreationScriptGivesExactlyTheLibrarySchema)
{
    TemporaryLibrary library;
    // Ordering by rowid lists the tables and indexes in the order they were created, so the order
    // of statements in the creation script is part of what is compared. SQLite stores them without
    // the closing semicolon, which the loop puts back.
    QStringList statements = queryColumn(library.databasePath(), "SELECT sql FROM sqlite_master ORDER BY rowid");
    for (QString &statement : statements)
        statement += ';';
    QFile expected(velto::test::fixturePath("library/schema-v4.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(statements.join('\n'), QString::fromUtf8(expected.readAll()).trimmed());
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(library.folder()));
    EXPECT_TRUE(queryColumn(library.databasePath(), "SELECT count(*) FROM settings") == QStringList{"0"});
}

TEST(LibraryDatabaseFile, FilesAreToldApartByVersion)
{
    TemporaryLibrary missing(false);
    TemporaryLibrary current;
    TemporaryLibrary version3(false);
    putVersion3Database(version3);
    TemporaryLibrary notALibrary(false);
    {
        // The inner scope closes the file, so its text is on disk before the helper looks at it.
        QFile file(notALibrary.databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no database at all, just text that is long enough to be a header....");
    }
    // A valid SQLite file is not enough: without the library's tables it counts as Unusable, just
    // like plain text.
    TemporaryLibrary otherTables(false);
    ASSERT_TRUE(runSql(otherTables.databasePath(), "CREATE TABLE notes(id INTEGER)"));

    const std::vector<std::tuple<const char *, QString, State, bool>> cases = {
        {"missing", missing.folder(), State::Missing, false},
        {"current", current.folder(), State::Current, true},
        {"version 3", version3.folder(), State::Version3, false},
        {"not SQLite", notALibrary.folder(), State::Unusable, false},
        {"another database", otherTables.folder(), State::Unusable, false},
    };
    // Only Current passes the check. A version 3 file fails it like an unusable one, so a caller
    // needs the state to know that migrating is possible.
    for (const auto &[name, folder, state, ok] : cases) {
        EXPECT_EQ(QMRLibraryHelper::databaseStateWithLibraryURL(folder), state) << name;
        EXPECT_EQ(QMRLibraryHelper::checkDBIsOKWithLibraryURL(folder), ok) << name;
    }
    // SQLite normally creates a missing file when it opens one, so a check that simply opened the
    // path would leave an empty database behind.
    EXPECT_FALSE(QFile::exists(missing.databasePath())) << "checking must not create a file";
}

TEST(LibraryDatabaseFile, AVersion3LibraryMigratesWithNewTagUUIDsAndRewrittenLinks)
{
    TemporaryLibrary library(false);
    putVersion3Database(library);
    // The fixture's links hold the tags' row ids 1, 2, 2, 3 and 9. With identifiers counted from
    // 1700000000000, tag 1 becomes ...000, tag 2 ...001 and tag 3 ...002, and the links must
    // follow.
    ASSERT_TRUE(QMRLibraryHelper::updateDBtoVersion4WithLibURL(library.folder(), countingIdentifiers(1700000000000)));
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(library.folder()));

    const QString db = library.databasePath();
    // Every tag got its own new uuid, in row order.
    EXPECT_EQ(queryColumn(db, "SELECT uuid FROM tag ORDER BY id"),
              (QStringList{"1700000000000", "1700000000001", "1700000000002"}));
    // Every link now holds its tag's uuid; the link to a tag that does not exist is left alone.
    EXPECT_EQ(queryColumn(db, "SELECT rid FROM tag_article ORDER BY id"),
              (QStringList{"1700000000000", "1700000000001", "1700000000001", "1700000000002", "9"}));
    // The inner join drops the link with rid 9, which has no tag, so four of the five links
    // appear.
    EXPECT_EQ(queryColumn(db, "SELECT aid || ':' || name FROM tag_article JOIN tag ON tag.uuid = tag_article.rid "
                              "ORDER BY tag_article.id"),
              (QStringList{"1600000000100:alpha", "1600000000100:beta", "1600000000200:beta", "1600000000200:gamma"}));
    // Documents keep their rows; the new column reads as 0 through the manager.
    EXPECT_EQ(queryColumn(db, "SELECT count(*) FROM article"), QStringList{"2"});
    QMRDBManager manager(db, false);
    const auto tags = manager.dicArticleTagsMaps();
    ASSERT_TRUE(tags.contains(1600000000200));
    EXPECT_EQ(tags.value(1600000000200).names, (QStringList{"beta", "gamma"}));
    EXPECT_EQ(manager.dicArticleCatsMaps().value(1600000000100).names, QStringList{"Notes"});
}

TEST(LibraryDatabaseFile, MigratingACurrentFileChangesNothing)
{
    TemporaryLibrary library;
    const QByteArray before = fileDigest(library.databasePath());
    int calls = 0;
    // The generator counts its calls, which shows that no identifier is even asked for when the
    // file is already current.
    EXPECT_TRUE(QMRLibraryHelper::updateDBtoVersion4WithLibURL(library.folder(), [&] { return ++calls; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(fileDigest(library.databasePath()), before);
}

TEST(LibraryDatabaseFile, AFailedMigrationLeavesTheFileAsItWas)
{
    // A version 3 file whose tag table already has a uuid column: the migration's ALTER fails
    // after the settings table and the article column were made inside the transaction.
    TemporaryLibrary library(false);
    putVersion3Database(library);
    ASSERT_TRUE(runSql(library.databasePath(), "ALTER TABLE tag ADD COLUMN uuid INTEGER"));
    // The digest is taken after the extra column was added, so it describes the file exactly as
    // the migration finds it.
    const QByteArray before = fileDigest(library.databasePath());

    EXPECT_FALSE(QMRLibraryHelper::updateDBtoVersion4WithLibURL(library.folder(), countingIdentifiers(1)));
    EXPECT_EQ(fileDigest(library.databasePath()), before);
    // The added column does not change how the file is classified, so after the failure it is
    // still recognised as a version 3 library and not as an unusable file.
    EXPECT_EQ(QMRLibraryHelper::databaseStateWithLibraryURL(library.folder()), State::Version3);
    EXPECT_EQ(queryColumn(library.databasePath(), "SELECT rid FROM tag_article ORDER BY id"),
              (QStringList{"1", "2", "2", "3", "9"}));
}

TEST(LibraryDatabaseFile, MigrationRefusesWhatItCannotDo)
{
    TemporaryLibrary empty(false);
    EXPECT_FALSE(QMRLibraryHelper::updateDBtoVersion4WithLibURL(empty.folder(), countingIdentifiers(1)));
    EXPECT_FALSE(QFile::exists(empty.databasePath())) << "a folder without a database must not get one";
    EXPECT_FALSE(QMRLibraryHelper::updateDBtoVersion4WithLibURL(QString(), countingIdentifiers(1)));
}

TEST(LibraryDatabaseFile, CreatingOnlyWhereNoneExists)
{
    TemporaryLibrary library(false);
    EXPECT_TRUE(QMRLibraryHelper::createInitDBIfNotExistWithLibURL(library.folder()));
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(library.folder()));
    ASSERT_TRUE(runSql(library.databasePath(), "INSERT INTO tag (uuid, name) VALUES (1, 'kept')"));
    const QByteArray before = fileDigest(library.databasePath());
    // False here only says that no database was made because one exists; the row and the digest
    // show that the existing one is intact.
    EXPECT_FALSE(QMRLibraryHelper::createInitDBIfNotExistWithLibURL(library.folder()));
    EXPECT_EQ(fileDigest(library.databasePath()), before);
}

// A caller whose version check fails asks for a new database; a version 3 library is migrated
// instead of being replaced, whichever of the two operations the caller uses.
TEST(LibraryDatabaseFile, AskingForANewDatabaseMigratesAVersion3LibraryInsteadOfDiscardingIt)
{
    TrashInTemporaryFolder trash;
    for (const auto &[name, create] :
         std::vector<std::pair<const char *, std::function<bool(const QString &)>>>{
             {"createV3InitDatabaseWithURL", &QMRLibraryHelper::createV3InitDatabaseWithURL},
             {"libraryModeSetupMainDatabaseWithURL", &QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL}}) {
        SCOPED_TRACE(name);
        TemporaryLibrary library(false);
        putVersion3Database(library);
        EXPECT_TRUE(create(library.folder()));
        EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(library.folder()));
        // The two documents come from the fixture. A freshly created database would have none, so
        // the count tells migration from replacement.
        EXPECT_EQ(queryColumn(library.databasePath(), "SELECT count(*) FROM article"), QStringList{"2"});
        // No generator is passed here, so the uuids cannot be predicted; the test asks only for
        // three different positive ones.
        EXPECT_EQ(queryColumn(library.databasePath(), "SELECT count(DISTINCT uuid) FROM tag WHERE uuid > 0"),
                  QStringList{"3"});
        EXPECT_FALSE(QFile::exists(trash.trashFiles() + "/mainlib.db"));
    }

    // A version 3 library whose migration fails stays as it was; nothing replaces it.
    TemporaryLibrary broken(false);
    putVersion3Database(broken);
    ASSERT_TRUE(runSql(broken.databasePath(), "ALTER TABLE tag ADD COLUMN uuid INTEGER"));
    const QByteArray before = fileDigest(broken.databasePath());
    EXPECT_FALSE(QMRLibraryHelper::createV3InitDatabaseWithURL(broken.folder()));
    EXPECT_EQ(fileDigest(broken.databasePath()), before);
    EXPECT_FALSE(QFile::exists(trash.trashFiles() + "/mainlib.db"));
}

TEST(LibraryDatabaseFile, AFileThatIsNoLibraryGoesToTheTrashBeforeANewOneIsMade)
{
    TrashInTemporaryFolder trash;
    TemporaryLibrary library(false);
    {
        QFile file(library.databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database");
    }
    EXPECT_TRUE(QMRLibraryHelper::createV3InitDatabaseWithURL(library.folder()));
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(library.folder()));
    // The Trash folder is new and empty, so the file keeps its own name there instead of getting
    // one that avoids a clash.
    QFile trashed(trash.trashFiles() + "/mainlib.db");
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly)) << "the old file can be restored from the Trash";
    EXPECT_EQ(trashed.readAll(), "not a database");

    // A current database is kept as it is.
    ASSERT_TRUE(runSql(library.databasePath(), "INSERT INTO tag (uuid, name) VALUES (1, 'kept')"));
    // Unlike createInitDBIfNotExistWithLibURL, which answers false when a file exists, this call
    // answers true for a current database: it reports that a usable one is in place.
    EXPECT_TRUE(QMRLibraryHelper::createV3InitDatabaseWithURL(library.folder()));
    EXPECT_EQ(queryColumn(library.databasePath(), "SELECT name FROM tag"), QStringList{"kept"});
}

} // namespace
