#pragma once

#include "library/QMRLibraryListDataItem.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class MyPreferences;
class QMRDBManager;

namespace velto::platform {
class SqliteQueue;
}

// The library controller: where the library folder lies (QMRLibraryHelperFolder.cpp), the
// database manager of the open library, the first content of a new library, the grouping of a
// category's document list (QMRLibraryHelperContent.cpp), and the operations on the folder's
// database file, mainlib.db (QMRLibraryHelperDatabase.cpp): how a file is recognised as current,
// how a new one is made and how a file of the previous version is migrated.
//
// Where the library lies. Stored in a folder (isLibraryStoreIniCloud off): the folder the user
// chose, found from the setting mainLibraryV4Path, else from the bookmark setting
// bookmarkForMainLibraryV4SaveURL, else from the bookmark file "libraryLocationV4URL.data" in the
// application-support folder (which is then copied back into the setting). A bookmark is the
// folder's absolute path as UTF-8; it resolves to that folder even when the folder has vanished,
// and the folder is made again. Synchronised: "ZovazEzirary" in the application-support folder.
// Access to a folder reached by bookmark is recorded (started and ended) so that the folder is
// released when it is replaced and at quit.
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
    // A controller reading the location from `prfs`.
    explicit QMRLibraryHelper(MyPreferences &prfs);
    ~QMRLibraryHelper();
    QMRLibraryHelper(const QMRLibraryHelper &) = delete;
    QMRLibraryHelper &operator=(const QMRLibraryHelper &) = delete;

    // The application's controller over the shared settings object, made once.
    static QMRLibraryHelper &shared();
    MyPreferences &prfs() const { return m_prfs; }

    // --- Location (QMRLibraryHelperFolder.cpp; main thread) ---

    // The current library folder, found on first use and while unknown (empty when no location
    // is known); its docs and metadata folders are made when missing.
    QUrl mainLibraryURL();
    QUrl mainLibraryDocsURL() const { return m_mainLibraryDocsURL; }
    QUrl mainLibraryMetaDataURL() const { return m_mainLibraryMetaDataURL; }
    // The folder was reached by its plain path, so no access was started for it.
    bool isLibUrlNotNeedSecurityScoped() const { return m_isLibUrlNotNeedSecurityScoped; }
    // The folder whose access was started and not yet ended (empty when none).
    QUrl securityScopedAccessURL() const { return m_securityScopedAccessURL; }
    // Sets the folder (making docs and metadata) and drops the database manager.
    void setMainLibraryURL(const QUrl &url);
    QUrl libraryModeMainURL();
    QUrl libraryCloudKitStoreURL();
    QUrl libraryLocalStoreURL();
    // "ZovazEzirary" in the documents folder, made when missing.
    QUrl macOSLibraryDefaultLocalStoreURL();
    // Writes the bookmark atomically to "libraryLocationV4URL.data"; empty data writes nothing.
    void saveTheLibraryLocationURLToDiskWithData(const QByteArray &bookmark);
    // Recomputes the folder after the location settings changed.
    void reloadMainLibraryURL();
    // The library folder when the file lies in a folder directly inside it (such as docs).
    QUrl libraryURLByFileURL(const QUrl &fileURL);
    // At quit: ends the access to a folder reached by bookmark.
    void clearMyResources();

    // The manager of the current library's mainlib.db, made on first use while the file exists.
    std::shared_ptr<QMRDBManager> mainLibraryDBManager();
    velto::platform::SqliteQueue *mainDBQueue();
    // Whether the folder holds both docs and mainlib.db.
    static bool checkIsLibraryVaidWithURL(const QUrl &folderURL);
    // A bookmark of a folder (its absolute path), and the folder a bookmark names.
    static QByteArray bookmarkDataWithURL(const QUrl &folderURL);
    static QUrl urlWithBookmarkData(const QByteArray &bookmark);

    // --- First content and grouped lists (QMRLibraryHelperContent.cpp) ---

    // Gives a library without documents (none at all, Trash included) the category "Velto" and
    // the welcome document; `initFileURL` receives the document's file when one was made. A folder
    // without mainlib.db is left alone. True.
    bool createInitDocumentsIfNotExistWithLibURL(const QUrl &libraryURL, QUrl *initFileURL = nullptr);
    // Writes the text to docs/<uuid>.md and, only when that succeeded, inserts the document row
    // and links it to the category. True when the row was made.
    static bool createDBArticleWidthDbManager(QMRDBManager &manager, qint64 uuid, const QString &content,
                                              qint64 catUUID, const QUrl &docsURL);

    using ListRows = QList<QMRLibraryListDataItem::Ptr>;
    using RowOrder = std::function<bool(const QMRLibraryListDataItem::Ptr &, const QMRLibraryListDataItem::Ptr &)>;
    // Appends to `returnResultsArr` the rows of a category grouped by sub-category: the category's
    // header and its direct rows, then every descendant's header (also when empty) and rows; a row
    // under several descendants appears under each. `sortDesArr`, when set, orders each group.
    static void groupCategoryResultByDBManager(QMRDBManager &manager, const ListRows &listContentArr,
                                               ListRows &returnResultsArr, const RowOrder &sortDesArr,
                                               qint64 catUUID);

    // --- Database file (QMRLibraryHelperDatabase.cpp) ---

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

private:
    void endSecurityScopedAccess();
    void startSecurityScopedAccess(const QUrl &url);

    MyPreferences &m_prfs;
    QUrl m_mainLibraryURL;
    QUrl m_mainLibraryDocsURL;
    QUrl m_mainLibraryMetaDataURL;
    bool m_isLibUrlNotNeedSecurityScoped = false;
    QUrl m_securityScopedAccessURL;
    std::shared_ptr<QMRDBManager> m_mainLibraryDBManager;
};
