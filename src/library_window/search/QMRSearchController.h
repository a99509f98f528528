#pragma once

#include "library/QMRExternalListDataItem.h"
#include "library/QMRLibraryListDataItem.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/search/SearchQuery.h"
#include "library_window/search/SearchTextCache.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velto::platform {
class NotificationCenter;
}

// A row of search results of either kind, as the result notification of an external search
// carries it ("data": list of QVariant holding this).
using QMRListDataItemPtr = std::shared_ptr<QMRListDataItem>;
Q_DECLARE_METATYPE(QMRListDataItemPtr)

// The search engine of the application: parses a query, searches the library's documents or the
// files of external folders off the main thread and announces the results. Both notifications
// are posted with the engine as sender:
//   info   (at once, on the caller's thread): "isDoSearch", "type" ("lib"/"ext"), "searchString";
//   result (on the main thread): "data", "type", "searchString", "isOK", "keys".
// Only the latest search's results are announced: every search takes a stamp, and results whose
// stamp is no longer the current one are dropped (a superseded pass also stops early).
//
// Library rows (titles, categories, tags) are read once into a row cache, filled on the database
// queue by the first search after the cache was emptied. The keyword test reads each file's text
// through a text cache that holds the folded texts between searches while the files are unchanged
// (kept when the row cache is emptied; dropped for another library or another reader).
//
// Threading: every public operation on the main thread; searches run on the shared pool (library)
// or on a serial queue of their own (external).
class QMRSearchController : public LibrarySearchEngine
{
public:
    using Row = QMRLibraryListDataItem::Ptr;
    using Rows = QList<Row>;
    using TextReader = std::function<std::optional<QString>(const QString &path)>;

    explicit QMRSearchController(velto::platform::NotificationCenter *center = nullptr);
    ~QMRSearchController() override;
    QMRSearchController(const QMRSearchController &) = delete;
    QMRSearchController &operator=(const QMRSearchController &) = delete;

    static QMRSearchController &sharedInstance();
    static std::shared_ptr<QMRSearchController> sharedPointer();

    // ---- LibrarySearchEngine ----
    const void *notificationSender() const override { return this; }
    QString fullOrgSearchString() const override { return m_fullOrgSearchString; }
    void setFullOrgSearchString(const QString &text) override { m_fullOrgSearchString = text; }
    QString searchString() const override { return m_innerSearchString; }
    void queryWithLibraryURL(const QUrl &libraryURL, const std::shared_ptr<QMRDBManager> &manager,
                             const QString &searchString) override;
    void clearSearchData() override;

    // A library search limited to documents filed in at least one of the categories (none or
    // empty: the whole library).
    void queryWithLibraryURL(const QUrl &libraryURL, const std::shared_ptr<QMRDBManager> &manager,
                             const QString &searchString, const QList<qint64> &inCatIIDs);
    // A search of the files below the roots (folders or single files) whose extension is one of
    // `exts` (exact); one result notification per root, "isOK" on the last.
    void queryWithExternalURLs(const QList<QUrl> &urls, const QString &searchString, const QStringList &exts);

    // Parses the query; when it differs from the stored one (or a search is forced), stores it and
    // answers true.
    bool setupAndAnalyticsWithSearchString(const QString &searchString);
    static bool isTheStringArray(const QStringList &a, const QStringList &b) { return a == b; }

    // ---- state ----
    QStringList searchKeyArr() const { return m_searchKeyArr; }
    QStringList searchTagsArr() const { return m_searchTagsArr; }
    QStringList searchCatsArr() const { return m_searchCatsArr; }
    QStringList searchTitleArr() const { return m_searchTitleArr; }
    QStringList searchHighlightArr() const { return m_searchHighlightArr; }
    QList<qint64> inCatIIDs() const { return m_inCatIIDs; }
    double searchTimeInterval() const { return m_searchTimeInterval; }
    bool isAlwayDoSearch() const { return m_isAlwayDoSearch; }
    void setIsAlwayDoSearch(bool on) { m_isAlwayDoSearch = on; }
    bool isLibrary() const { return m_isLibrary; }
    QStringList extsArr() const { return m_extsArr; }
    QUrl libraryURL() const { return m_libraryURL; }
    QUrl libDocsURL() const { return m_libDocsURL; }
    // Empties the row cache only (the panel does when it closes); a running search keeps its rows.
    void clearRowCache() { m_rowCache.reset(); }
    // The cached library rows (empty before the first library search after an emptying).
    Rows libraryAllDataItem() const;
    // Whether the row cache has been filled (true after the first library search completes).
    bool isRowCacheFilled() const;

    // ---- test seams ----
    // Reads a document's text (QMRData::readTextDetectingEncoding by default); called off the
    // main thread, possibly from several threads at once.
    void setTextReader(TextReader reader)
    {
        m_textReader = std::move(reader);
        m_textCache = std::make_shared<SearchTextCache>();
    }
    // The texts kept between searches.
    const SearchTextCache &textCache() const { return *m_textCache; }
    // Library pass split over the pool (true by default); the benchmark compares both.
    void setParallel(bool on) { m_parallel = on; }

    // ---- the passes (pure, any thread) ----
    struct LibraryPass
    {
        Rows rows; // the cache, newest rows first
        QString docsPath;
        QList<qint64> inCatIIDs;
        SearchQuery query; // keys with the phrase in front
        TextReader reader;
        std::shared_ptr<SearchTextCache> textCache; // may be null: every file is read
        bool parallel = true;
        std::function<bool()> isSuperseded; // may be empty
    };
    // The results of a library pass: the title group, then the body group, each in cache order.
    static Rows runLibraryPass(const LibraryPass &pass);
    // Reads every row's title and leading text from its file (in parallel).
    static Rows makeRowCache(QMRDBManager &manager, const QString &docsPath,
                             const QMRLibraryListDataItem::LinksMap &cats,
                             const QMRLibraryListDataItem::LinksMap &tags);

    struct ExternalPass
    {
        QList<QUrl> roots;
        QStringList exts;
        QStringList keys; // with the phrase in front
        QStringList titles;
        TextReader reader;
        std::shared_ptr<SearchTextCache> textCache; // may be null: every file is read
        bool parallel = true;
        std::function<bool()> isSuperseded;
    };
    // Runs the pass root by root; after each root `rootDone` gets all hits so far (name group,
    // then body group) and whether that root was the last.
    static void runExternalPass(const ExternalPass &pass,
                                const std::function<void(const QList<QMRListDataItemPtr> &, bool isLast)> &rootDone);
    // The files of one root: the root itself when it is a file or a TextBundle, else every entry
    // below it with one of the extensions, a TextBundle's own contents left out.
    static QStringList collectRootFiles(const QString &rootPath, const QStringList &exts);

private:
    struct RowCache;
    void startSearchLibrary();
    void postInfo(bool isDoSearch, const QString &type);
    void postResult(const QVariantList &data, const QString &type, bool isOK);
    quint64 beginStamp();
    // Whether a newer search has started since the one of `stamp` (any thread).
    std::function<bool()> supersededTest(quint64 stamp) const;

    velto::platform::NotificationCenter &m_center;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
    TextReader m_textReader;
    std::shared_ptr<SearchTextCache> m_textCache = std::make_shared<SearchTextCache>();
    bool m_parallel = true;

    QStringList m_searchKeyArr;
    QStringList m_searchTagsArr;
    QStringList m_searchCatsArr;
    QStringList m_searchTitleArr;
    QStringList m_searchHighlightArr;
    QList<qint64> m_inCatIIDs;
    double m_searchTimeInterval = 0;
    QString m_innerSearchString;
    QString m_fullOrgSearchString;
    std::shared_ptr<QMRDBManager> m_dbManager;
    QUrl m_libDocsURL;
    QUrl m_libraryURL;
    std::shared_ptr<RowCache> m_rowCache;
    bool m_isAlwayDoSearch = false;
    bool m_isLibrary = true;
    bool m_lastParseWasEmpty = false;
    QStringList m_extsArr;
};
