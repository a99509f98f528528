#pragma once

#include <QString>

#include <functional>

// The library folder's operations. This part holds those on the folder's database file,
// mainlib.db: how a file is recognised as current, how a new one is made and how a file of the
// previous version is migrated.
//
// A file is of the current version (4) when it has a table named `settings`; a version 3 file
// lacks that table, the article column `isTop` and the tag column `uuid`, and its tag links hold
// the tag's row id instead of its uuid.
//
// Choosing between migrating and creating: a folder whose file fails the version check may hold a
// version 3 library, which migration keeps. Callers that find the check failing ask for a new
// database (libraryModeSetupMainDatabaseWithURL, createV3InitDatabaseWithURL); both migrate a
// version 3 file instead of replacing it, and replace only a file that is no library database at
// all (or a current one, when asked to start afresh), which goes to the Trash first, from where
// the user can restore it. databaseStateWithLibraryURL tells the cases apart for callers that want
// to ask the user first.
//
// Threading: these open their own connection on the calling thread and may run only while no
// database manager uses the folder's file.
class QMRLibraryHelper
{
public:
    enum class DatabaseState {
        Missing,   // no mainlib.db in the folder
        Current,   // version 4
        Version3,  // the previous version: migrate it
        Unusable,  // not a library database (or unreadable)
    };

    static QString mainLibraryDBFileURL(const QString &libraryFolder);
    static DatabaseState databaseStateWithLibraryURL(const QString &libraryFolder);

    // Whether the folder's mainlib.db exists and is of the current version.
    static bool checkDBIsOKWithLibraryURL(const QString &libraryFolder);
    // Makes a new database: an existing mainlib.db goes to the Trash first (false when it cannot),
    // then the creation script runs. True when every statement succeeded. A version 3 file is
    // migrated instead (the result is the migration's; a failed one leaves the file as it was).
    static bool libraryModeSetupMainDatabaseWithURL(const QString &libraryFolder);
    // Makes sure the folder holds a current database: true at once for a current one; otherwise
    // libraryModeSetupMainDatabaseWithURL (which migrates a version 3 file).
    static bool createV3InitDatabaseWithURL(const QString &libraryFolder);
    // Makes a database only where none exists; false (and nothing done) when one exists.
    static bool createInitDBIfNotExistWithLibURL(const QString &libraryFolder);
    // Migrates the folder's database to version 4 in one transaction: new tables and columns, a
    // new uuid for every tag (from `nextIdentifier`, by default QMRCommon::nowDateUUID) and the
    // tag links rewritten to those uuids. True when already current. False, with the file as it
    // was, when the folder has no database or a step fails.
    static bool updateDBtoVersion4WithLibURL(const QString &libraryFolder,
                                             const std::function<qint64()> &nextIdentifier = {});

    // The creation script of a version 4 database.
    static QString creationScript();
};
