#pragma once

#include "library/QMRBackLinkDataItem.h"
#include "library/QMRDBManager.h"
#include "library/QMRLinkFragmentItem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MyPreferences;
class QMRLibraryHelper;

// Posted on the default centre (no sender, no user info) after a recomputation scanned documents.
inline const QString kQMRBackLinkCalFinishedNotification = QStringLiteral("kQMRBackLinkCalFinishedNotification");

// The back-link index: which library documents link to a document with zovazezi:// links, kept
// in its own database (backlink.db, derived data that may be deleted and rebuilt) and brought up
// to date incrementally on a background queue. It also hands a clicked link's heading fragment to
// the editor that then shows the document.
//
// A recomputation rescans every document whose row changed or whose text file was written since
// the previous one started, so texts replaced by sync or by a media rescue are caught too. The
// changed rows come from an index on their modification date; the written files from one pass
// over the documents folder. backlink.db gets indexes on aid and rid.
//
// Threading: the recomputation is started and finished on the main thread, where the markers and
// the fragment store are touched; scanning and merging run on a global queue; every write goes
// through one serial database queue, which also serves deleteArticleBackLinksByArticleUUID from
// any thread. The table is made whenever the queue opens the file.
class QMRLibraryBackLinkHelper
{
public:
    using ScanResult = QHash<qint64, QList<QMRBackLinkDataItem>>;

    // An index in `dbPath` over the library of `library`; the marker lives in `prfs`.
    QMRLibraryBackLinkHelper(MyPreferences &prfs, QMRLibraryHelper &library, const QString &dbPath);
    ~QMRLibraryBackLinkHelper();
    QMRLibraryBackLinkHelper(const QMRLibraryBackLinkHelper &) = delete;
    QMRLibraryBackLinkHelper &operator=(const QMRLibraryBackLinkHelper &) = delete;

    // The application's index, backlink.db in the application-support folder.
    static QMRLibraryBackLinkHelper &shared();
    // Lets the library store forget a deleted document's links through the shared index.
    static void registerLibraryServices();

    QString backLinkDBURL() const;
    bool isCaltingData() const { return m_isCaltingData; }

    // Brings the index up to date; the completion (main thread) always gets true.
    void calAllBackLinkWithCompletion(const std::function<void(bool)> &completion);
    // The rows linking to the document whose linking document still has a file (or an iCloud
    // placeholder); read through a connection of its own.
    QList<QMRBackLinkDataItem> fetchBackLinkItemsByAid(qint64 aid) const;
    // Removes every row where the document links or is linked. The removal is queued and this
    // returns at once (a deletion does not wait for a second commit of its own); it is stored
    // before any later write of the index and before the index closes.
    void deleteArticleBackLinksByArticleUUID(qint64 uuid);
    // Returns once the removals asked for so far are stored.
    void waitForQueuedRemovals();
    // Forgets the index: the marker goes to 0 and the file is deleted.
    void clearAllBacklinkData();
    // Makes the file with its table when missing; true when it exists or was made.
    bool createBackLinkDB();
    // The links of each readable document of the list (an empty list when it has none).
    static ScanResult fetchCalResultWithLibDocsURL(const QUrl &docsURL, const QMRDBManager::ArticleList &needCalArr);
    // Writes the scan result into the table.
    void mergeBackLinkDataWithDataArr(const ScanResult &result);

    // The heading fragment of a clicked link to the document (percent escapes removed).
    void addLinkFragmentWithArticleUUID(qint64 uuid, const QString &fragment);
    // The document's fragment, if any; taking one empties the whole store.
    std::optional<QMRLinkFragmentItem> fetchAndRemoveLinkFragmentItemWithArticleUUID(qint64 uuid);

private:
    struct Core;
    static ScanResult scanDocuments(const QUrl &docsURL, const QMRDBManager::ArticleList &needCalArr);
    // How many threads read and parse `documents` documents.
    static qsizetype scanThreadsFor(qsizetype documents);

    MyPreferences &m_prfs;
    QMRLibraryHelper &m_library;
    std::shared_ptr<Core> m_core;
    bool m_isCaltingData = false;
    QHash<qint64, QMRLinkFragmentItem> m_dicLinkFramgmentData;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
