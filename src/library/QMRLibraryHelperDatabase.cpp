// QMRLibraryHelper: the library folder's database file.

#include "library/QMRLibraryHelper.h"

#include "foundation/helpers/QMRCommon.h"
#include "platform/Files.h"
#include "platform/SqliteDatabase.h"

#include <QDir>
#include <QList>

#include <optional>

using velto::platform::Files;
using velto::platform::SqliteDatabase;
using velto::platform::SqliteRows;

namespace {

// Recognises, creates and migrates the mainlib.db of a library folder. The tables listed in
// sqlite_master decide what a file is: one named settings marks version 4, and without it the five
// older tables mark version 3. The creating methods all end in
// libraryModeSetupMainDatabaseWithURL, which hands a version 3 file to the migration and otherwise
// clears the path and runs the creation script. No connection is shared; each check, creation or
// migration opens its own, so one must be finished before the next step replaces the file.
const QString kSettingsTableCount =
    QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='settings';");

// The tables every library database has had since version 3.
const QStringList kVersion3Tables = {QStringLiteral("cat"), QStringLiteral("article"), QStringLiteral("cat_article"),
                                     QStringLiteral("tag"), QStringLiteral("tag_article")};

// Opens the folder's existing database file; never creates one.
bool openExistingDatabase(const QString &libraryFolder, SqliteDatabase &db)
{
    // QDir reads an empty path as the working directory, so an empty folder name would otherwise
    // reach a mainlib.db there.
    if (libraryFolder.isEmpty())
        return false;
    const QString path = QMRLibraryHelper::mainLibraryDBFileURL(libraryFolder);
    // The order matters: the open comes last because opening a missing path would create a file.
    return Files::exists(path) && !Files::isFolder(path) && db.open(path);
}

// Whether the database has the table that marks version 4; nothing when it cannot be read.
std::optional<bool> hasSettingsTable(SqliteDatabase &db)
{
    SqliteRows rows = db.executeQuery(kSettingsTableCount);
    // A count query yields one row even when nothing matches, so no row at all means the read
    // failed. SQLite may open a file that is no database and report the error only at the first
    // query.
    if (!rows.next())
        return std::nullopt;
    return rows.int64(0) > 0;
}

// Whether the table exists; false also when the database cannot be read.
bool hasTable(SqliteDatabase &db, const QString &name)
{
    SqliteRows rows = db.executeQuery(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?"), QVariantList{name});
    return rows.next() && rows.int64(0) > 0;
}

} // namespace

QString QMRLibraryHelper::mainLibraryDBFileURL(const QString &libraryFolder)
{
    return QDir(libraryFolder).filePath(QStringLiteral("mainlib.db"));
}

QString QMRLibraryHelper::creationScript()
{
    // The settings table made here is what the version check looks for. A migrated file has the
    // same isTop and tag uuid columns but at the end of their tables, since ALTER TABLE appends,
    // so columns must be read by name and not by position.
    return QStringLiteral(
        "BEGIN;CREATE TABLE cat(    id INTEGER primary key autoincrement,    pid INTEGER,    uuid INTEGER,    "
        "name TEXT,    docName TEXT,    catType INTEGER,    sort INTEGER,    sortType INTEGER,    siteURL TEXT,    "
        "siteSkinName TEXT,    siteLastBuildDate INTEGER,    siteBuildPath TEXT,    siteFavicon TEXT,    "
        "siteLogo TEXT,    siteDateFormat TEXT,    sitePageSize INTEGER,    siteListTextNum INTEGER,    "
        "siteName TEXT,    siteDes TEXT,    siteShareCode TEXT,    siteHeader TEXT,    siteOther TEXT,    "
        "siteMainMenuData TEXT,    siteExtDef TEXT,    siteExtValue TEXT,    sitePostExtDef TEXT,    "
        "siteEnableLaTeX INTEGER,    siteEnableChart INTEGER);CREATE UNIQUE INDEX cat_uuid_idx ON cat (uuid);"
        "CREATE TABLE article(    id INTEGER primary key autoincrement,    uuid INTEGER,    type INTEGER,    "
        "state INTEGER,    sort INTEGER,    dateAdd INTEGER,    dateModif INTEGER,    isTop INTEGER,    "
        "dateArt INTEGER,    docName TEXT,  otherMedia TEXT,    buildResource TEXT,    postExtValue TEXT);"
        "CREATE UNIQUE INDEX article_uuid_idx ON article (uuid);CREATE TABLE cat_article(    "
        "id INTEGER primary key autoincrement,    rid INTEGER,    aid INTEGER);CREATE TABLE tag(    "
        "id INTEGER primary key autoincrement,    uuid INTEGER,    name TEXT);CREATE TABLE tag_article(    "
        "id INTEGER primary key autoincrement,    rid INTEGER,    aid INTEGER);CREATE TABLE settings(    "
        "id INTEGER primary key autoincrement,    type INTEGER,    key TEXT,    val TEXT);COMMIT;");
}

QMRLibraryHelper::DatabaseState QMRLibraryHelper::databaseStateWithLibraryURL(const QString &libraryFolder)
{
    // Tested separately because openExistingDatabase answers false both for a missing file and for
    // one that cannot be opened.
    if (!Files::exists(mainLibraryDBFileURL(libraryFolder)))
        return DatabaseState::Missing;
    SqliteDatabase db;
    if (!openExistingDatabase(libraryFolder, db))
        return DatabaseState::Unusable;
    const std::optional<bool> current = hasSettingsTable(db);
    if (!current)
        return DatabaseState::Unusable;
    if (*current)
        return DatabaseState::Current;
    // One missing table is enough to refuse migration. A file of zero bytes, for example, is a
    // valid empty database to SQLite: it has no settings table, then fails here on cat and is
    // reported as Unusable.
    for (const QString &table : kVersion3Tables) {
        if (!hasTable(db, table))
            return DatabaseState::Unusable;
    }
    return DatabaseState::Version3;
}

bool QMRLibraryHelper::checkDBIsOKWithLibraryURL(const QString &libraryFolder)
{
    SqliteDatabase db;
    // An unreadable file counts as not current, so false alone does not tell a missing, older or
    // unusable file apart.
    return openExistingDatabase(libraryFolder, db) && hasSettingsTable(db).value_or(false);
}

bool QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(const QString &libraryFolder)
{
    const QString path = mainLibraryDBFileURL(libraryFolder);
    // Callers make a new database when the version check fails; a version 3 library fails it
    // too, and its documents would be lost with it, so it is migrated instead.
    if (databaseStateWithLibraryURL(libraryFolder) == DatabaseState::Version3)
        return updateDBtoVersion4WithLibURL(libraryFolder);
    // The old file must be gone before the open below; otherwise the script would run against its
    // existing tables and fail on the first CREATE TABLE.
    if (Files::exists(path) && !Files::moveToTrash(path))
        return false;
    SqliteDatabase db;
    if (!db.open(path))
        return false;
    const bool ok = db.executeStatements(creationScript()).ok;
    db.close();
    return ok;
}

bool QMRLibraryHelper::createV3InitDatabaseWithURL(const QString &libraryFolder)
{
    // This check has to come first, because the setup method would move a current database to the
    // Trash and start afresh.
    if (checkDBIsOKWithLibraryURL(libraryFolder))
        return true;
    return libraryModeSetupMainDatabaseWithURL(libraryFolder);
}

bool QMRLibraryHelper::createInitDBIfNotExistWithLibURL(const QString &libraryFolder)
{
    // Existence alone decides, so a version 3 or unreadable file also stays in place and gives
    // false.
    if (Files::exists(mainLibraryDBFileURL(libraryFolder)))
        return false;
    return libraryModeSetupMainDatabaseWithURL(libraryFolder);
}

bool QMRLibraryHelper::createCloudKitAnLocalStoreDatabaseIfNotExist()
{
    const QUrl store = libraryCloudKitStoreURL();
    if (!store.isEmpty())
        createInitDBIfNotExistWithLibURL(store.toLocalFile());
    QUrl local = libraryLocalStoreURL();
    if (local.isEmpty())
        local = macOSLibraryDefaultLocalStoreURL();
    // SQLite creates a database file but not the folder around it, so a chosen folder that is
    // absent is passed over.
    if (!local.isEmpty() && Files::exists(local.toLocalFile()))
        createInitDBIfNotExistWithLibURL(local.toLocalFile());
    return true;
}

// Every step runs in one IMMEDIATE transaction, so a failure anywhere (or a stop part-way) leaves
// the file at version 3. The new uuids are bound as parameters; the links are rewritten by one
// statement that maps each link's old tag id to that tag's new uuid, so a new uuid can never be
// mistaken for another tag's old id part-way through the rewrite.
bool QMRLibraryHelper::updateDBtoVersion4WithLibURL(const QString &libraryFolder,
                                                    const std::function<qint64()> &nextIdentifier)
{
    SqliteDatabase db;
    if (!openExistingDatabase(libraryFolder, db))
        return false;
    const std::optional<bool> current = hasSettingsTable(db);
    if (!current)
        return false;
    if (*current)
        return true;
    // Called once per tag and must give a different value each time: the tag table has no unique
    // index on uuid, and two tags sharing one would have their links merged for good.
    const std::function<qint64()> identifiers = nextIdentifier ? nextIdentifier : &QMRCommon::nowDateUUID;

    if (!db.beginTransaction())
        return false;
    auto migrate = [&]() -> bool {
        // Existing rows get NULL in both new columns. A file that already has one of them makes
        // its ALTER fail, and with it the whole migration.
        if (!db.executeStatements(QStringLiteral(
                "CREATE TABLE settings(    id INTEGER primary key autoincrement,    type INTEGER,    key TEXT,    "
                "val TEXT);ALTER TABLE article ADD COLUMN isTop INTEGER;ALTER TABLE tag ADD COLUMN uuid INTEGER;")))
            return false;
        QList<qint64> tagIds;
        {
            // The ids are collected first and the query ends with this block, so the tag table is
            // not updated while it is still being read.
            SqliteRows rows = db.executeQuery(QStringLiteral("SELECT id FROM tag"));
            while (rows.next())
                tagIds.append(rows.int64(0));
            // The loop ends in the same way at the last row and on an error. Going on with a
            // partial list would leave tags without a uuid, and their links would then be set to
            // NULL.
            if (!rows.status())
                return false;
        }
        for (qint64 tagId : tagIds) {
            if (!db.executeUpdate(QStringLiteral("UPDATE tag SET uuid=? WHERE id=?"), {identifiers(), tagId}))
                return false;
        }
        // With tags 1 and 2 given uuids 5001 and 5002, a link with rid 2 becomes 5002. A link with
        // rid 9, which names no tag, is kept as it is by the WHERE clause; without it the subquery
        // would find nothing and store NULL.
        return db
            .executeUpdate(QStringLiteral("UPDATE tag_article SET rid=(SELECT uuid FROM tag WHERE tag.id=tag_article.rid) "
                                          "WHERE rid IN (SELECT id FROM tag)"))
            .ok;
    };
    if (!migrate()) {
        db.rollback();
        return false;
    }
    // A commit that fails, for instance because the file is busy, can leave the transaction open,
    // so it is ended explicitly.
    if (!db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}
