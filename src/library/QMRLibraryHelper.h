#pragma once

#include "library/QMRLibraryListDataItem.h"
#include "library/QMRLibraryMediaItem.h"
#include "library/sync/CloudSyncError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CloudIncomingSync;
class CloudSyncEngine;
class MyPreferences;
class QWidget;
struct CloudSyncServices;
class QMRDBManager;
class QMRWaitForSyncData;

namespace velto::platform {
class Clock;
}
namespace velto::library {
class DocumentFolderIndex;
}

// Posted (no sender) to hand library files to the sync engine while the library is synchronised;
// the user info names the change, e.g. {"type": "media", "op": "changed", "data": {"aid": uuid}}.
inline const QString kQMRLibrarySyncItemAddNotification = QStringLiteral("kQMRLibrarySyncItemAddNotification");

// An error of a library file operation, with the lines that describe it.
struct QMRLibraryError
{
    QString domain;
    int code = 0;
    QString localizedDescription;
};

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
    // What passes over the current docs folder learned (made on first use; none without a
    // folder). Main thread; the index itself may be used on any thread.
    std::shared_ptr<velto::library::DocumentFolderIndex> documentFolderIndex();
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

    // --- Documents with their media (QMRLibraryHelperMedia.cpp; main thread) ---
    //
    // A document's text is docs/<uuid>.md and its media folder docs/media/<uuid>; its text links
    // to media as media/<uuid>/<file name>, as written or percent-encoded for a URL path. Any
    // entry of docs whose name (without extension) reads as a number above 146143050845 is a
    // document that media rescues read.

    // The queues rescued and copied documents go to (the shared ones when null).
    void setSyncData(QMRWaitForSyncData *syncData) { m_syncData = syncData; }

    // Before documents are deleted: every other document that links to a media file of one of
    // them gets its own copy of the file, and its links are rewritten to the copy.
    void prepareForLibraryDeleteDocuments(const QList<qint64> &uuids);
    // Before these files of one document's media folder are deleted: the same for each file.
    void prepareDelDocMediaFilesWithDocUUID(qint64 uuid, const QStringList &delsFileNames);
    // For each file of document `delUUID` that `docContent` (the text of document `uuid`) links
    // to: copies it into that document's folder (under a new name when the name is taken) and,
    // only when the copy succeeded, records the link's rewrite in `dicReplaceData`.
    void buildReplaceDataWithDelFiles(const QStringList &fileNames, qint64 delUUID, QHash<QString, QString> &dicReplaceData,
                                      const QString &docContent, qint64 uuid);
    // Rewrites the links in the text and replaces the file atomically, keeping the previous text
    // as a version; the document's row keeps its modification date. In a synchronised library the
    // text and the media folder are handed to the sync engine.
    void replaceDocContentWithDelsMediaData(const QHash<QString, QString> &dicReplaceData, const QString &docContent,
                                            const QUrl &fileURL, qint64 uuid);
    // Moves <uuid>.md and media/<uuid> to the Trash before it returns; missing ones are no error.
    // Returns a message per item that could not be moved: the document's row is deleted only
    // after an empty answer (velto::library::moveDocumentFilesToTrash).
    QStringList deleteLibraryDocumentAndMediaByUUID(qint64 uuid);

    // One document to copy: its list row (document, category and tag uuids) and the text to give
    // the copy; a pair missing either is skipped.
    using CopyPair = std::pair<QMRLibraryListDataItem::Ptr, std::optional<QString>>;
    using CopyCompletion = std::function<void(const QList<QUrl> &fileURLs, const std::optional<QMRLibraryError> &error)>;
    // Makes independent copies: a new row, text, media folder (links moved to it), categories and
    // tags. The completion gets the new files in input order and, when something failed, an error
    // of domain "CopyOrCreateFile", code 500, one "Error: ..." line per failure.
    void libraryCopyDocuments(const QList<CopyPair> &pairs, const CopyCompletion &completion);
    // The files of the document's media folder (".DS_Store" left out) by file number, each marked
    // isInDoc when the text (read from the file when none is given) links to it.
    QList<QMRLibraryMediaItem> fetchLibraryMediaArrByLibraryDocUUID(qint64 uuid,
                                                                    const std::optional<QString> &docContent = {});

    // The library's versions folder, next to docs: <library>/versions.
    static QString versionsFolderWithDocsPath(const QString &docsPath);
    // Copies the file's current text to <library>/versions/<file name>/<time>.<ext> before it is
    // replaced, so a replaced text can be recovered. True when there was nothing to keep.
    static bool keepDocumentVersionWithPath(const QString &path);
    // The same, keeping the text of `sourcePath` as a version of `path` (a merge's other copy).
    static bool keepDocumentVersionWithPath(const QString &path, const QString &sourcePath);

    // --- Daily quick note (QMRLibraryHelperQuickNote.cpp; main thread) ---
    //
    // The quick note is an ordinary library document named in the setting
    // dailyQuickNoteLastSaveFileName and created at dailyQuickNoteLastCreateDate. Dates are read
    // in the time zone and locale set here (the system's and the user's when empty) at the time
    // of `clock` (the system clock when null); new identifiers come from `nextIdentifier`
    // (QMRCommon::nowDateUUID when empty).
    struct QuickNoteEnvironment
    {
        const velto::platform::Clock *clock = nullptr;
        QString localeName;
        QString timeZoneId;
        std::function<qint64()> nextIdentifier;
    };
    void setQuickNoteEnvironment(QuickNoteEnvironment environment) { m_quickNote = std::move(environment); }
    const QuickNoteEnvironment &quickNoteEnvironment() const { return m_quickNote; }

    // Whether the next showing starts a new note: the current one lies in the Trash, has no
    // creation date, or dailyQuickNoteNewNoteType (> 0) calendar days lie between its creation
    // day and today.
    bool quickNoteCheckIsCreateNewNote();
    // "# <yyyy-MM-dd HH:mm:ss aa> \n\n" for now.
    QString quickNoteTitleWithNowDate() const;
    // The setting dailyQuickNoteLastSaveFileName when it is a plain file name; empty otherwise
    // (it names a file inside the docs folder, and settings can be imported).
    QString quickNoteLastSaveFileName() const;
    using QuickNoteCompletion = std::function<void(const QUrl &url, const std::optional<QMRLibraryError> &error)>;
    // Finds the current note's file in `folder`, or creates a new one (isCreateNewDoc, or when
    // the last file is gone). With `isLib` the new note gets its document row (and the category
    // dailyV4QuickNoteStoreCatUUID when above 9999); without it, it is named daily-<date>.md
    // (-1, -2, ... when a new one is requested) and no row is made. A new file is written
    // atomically; when it or its row cannot be made, nothing stays behind, the settings keep
    // naming the previous note and the completion gets an error. The completion runs before
    // this returns.
    void quickNoteCeateOrOpenDailyQuickNoteWithDailyURL(const QUrl &folder, bool isLib, bool isCreateNewDoc,
                                                        const QUrl &currentDocURL,
                                                        const QuickNoteCompletion &completion);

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
    // Makes sure both possible library folders hold a database: the synchronised store, then the
    // chosen folder (or the default folder in the documents folder when none was chosen). An
    // existing file of either is left as it is. True.
    bool createCloudKitAnLocalStoreDatabaseIfNotExist();
    // Migrates the folder's database to version 4 in one transaction: new tables and columns, a
    // new uuid for every tag (from `nextIdentifier`, by default QMRCommon::nowDateUUID) and the
    // tag links rewritten to those uuids. True when already current. False, with the file as it
    // was, when the folder has no database or a step fails.
    static bool updateDBtoVersion4WithLibURL(const QString &libraryFolder,
                                             const std::function<qint64()> &nextIdentifier = {});

    // The creation script of a version 4 database.
    static QString creationScript();

    // --- Cloud sync (sync/QMRLibraryHelperSync.cpp; main thread) ---
    //
    // The engine that keeps a synchronised library in step with the cloud database (see
    // CloudSyncEngine), made by the application at start-up. Its queues become the library's: the
    // database manager queues every change into them. Until it is made, the operations below do
    // nothing and answer false.

    void setupCloudSync(const CloudSyncServices &services);
    CloudSyncEngine *cloudSync() const { return m_cloudSync.get(); }
    // The incoming side (zone changes, one document, merge and repair), registered with the engine.
    CloudIncomingSync *cloudIncoming() const { return m_cloudIncoming.get(); }

    using CloudAccountCompletion = std::function<void(bool ok, const std::optional<CloudSyncError> &error)>;
    void cloudKitCheckAccountStatusWithCompletion(const CloudAccountCompletion &completion);
    void cloudKitCheckIsHaveRecordWithCompletion(const CloudAccountCompletion &completion);
    void cloudKitSyncZoneChangedWithCompletion(const std::function<void(bool)> &completion);
    void cloudKitSetupDatabaseSubscription();
    void cloudKitResetAndReadyForReUploadLibrary();
    void cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
    void cloudKitResetErrorMessage();
    void cloudKitAddDocToFullSyncQueueWithUUID(qint64 uuid);
    void showCloudKitAccountChangedAlertWithWin(QWidget *window);
    bool cloudKitIsSyncingNow() const;
    void notificationUpdateLibraryDataAndUI();

private:
    const velto::platform::Clock &quickNoteClock() const;
    void endSecurityScopedAccess();
    void startSecurityScopedAccess(const QUrl &url);
    void stopCloudSyncTimers();

    MyPreferences &m_prfs;
    QUrl m_mainLibraryURL;
    QUrl m_mainLibraryDocsURL;
    QUrl m_mainLibraryMetaDataURL;
    bool m_isLibUrlNotNeedSecurityScoped = false;
    QUrl m_securityScopedAccessURL;
    std::shared_ptr<QMRDBManager> m_mainLibraryDBManager;
    std::shared_ptr<velto::library::DocumentFolderIndex> m_documentFolderIndex;
    QMRWaitForSyncData *m_syncData = nullptr;
    std::shared_ptr<CloudSyncEngine> m_cloudSync;
    std::shared_ptr<CloudIncomingSync> m_cloudIncoming;
    QuickNoteEnvironment m_quickNote;
};
