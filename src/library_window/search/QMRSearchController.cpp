/*
 * Runs the quick search over library documents or external folders and publishes its progress and
 * results as notifications. A query is parsed into keyword, tag, category and title lists, copied
 * with the other inputs into a pass, and worked off on a background thread. Results return to the
 * main thread, where they are posted if the controller is still alive and no newer search has
 * begun. A generation counter links these steps: starting a search advances it, and older passes
 * see that they are outdated. Library rows and document texts are cached between searches.
 */
#include "library_window/search/QMRSearchController.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "library/QMRDBManager.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/search/SearchExcerpt.h"
#include "library_window/search/SearchTextMatcher.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ParallelFor.h"
#include "platform/RegularFiles.h"
#include "platform/SerialQueue.h"
#include "platform/SqliteDatabase.h"
#include "platform/SqliteRows.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <mutex>

using velto::platform::Dispatch;

namespace {

// These two strings travel as "type" in both notifications, telling a listener which kind of
// search is being reported.
const QString kTypeLib = QStringLiteral("lib");
const QString kTypeExt = QStringLiteral("ext");

// Units of work of a parallel pass: small enough to spread, large enough to cost little.
constexpr int kRowsPerUnit = 32;

// Whether the text of the file at `path` holds every key; `excerpt` gets the highlighted excerpt.
// The text comes from `textCache` when there is one (the folded text answers most misses), else
// from `reader`.
bool textHasKeys(const QString &path, const QMRSearchController::TextReader &reader, SearchTextCache *textCache,
                 const SearchExcerpt::Keys &keys, QString *excerpt)
{
    // With a cache, the folded text serves as a cheap first test: a key missing there rules the
    // document out without cutting an excerpt. Passing it is not yet a hit, as the excerpt step
    // still decides. An entry that cannot be obtained counts as a miss.
    if (textCache) {
        const SearchTextCache::EntryPtr entry = textCache->get(path, reader);
        if (!entry)
            return false;
        // Most documents miss a key: those are answered from the folded text alone.
        const bool mayHold = std::all_of(keys.folded.cbegin(), keys.folded.cend(),
                                         [&](const QString &key) { return entry->folded.indexOf(key) >= 0; });
        if (!mayHold)
            return false;
        // Most texts are held as Latin-1: the excerpt is cut from them as they are.
        return entry->wide.isNull()
                   ? SearchExcerpt::checkContentHasKeyAndHighlight(QLatin1StringView(entry->latin1), entry->folded,
                                                                   keys, excerpt)
                   : SearchExcerpt::checkContentHasKeyAndHighlight(entry->wide, entry->folded, keys, excerpt);
    }
    // Without a cache the file is read anew for this test; a missing reader or a failed read
    // counts as a miss.
    const std::optional<QString> text = reader ? reader(path) : std::nullopt;
    return text && SearchExcerpt::checkContentHasKeyAndHighlight(*text, keys, excerpt);
}

// Runs test(0) … test(count - 1) in units of kRowsPerUnit, over the pool when `parallel`; the
// units not started yet are skipped once `isSuperseded` (may be empty) answers true.
void testEach(int count, bool parallel, const std::function<bool()> &isSuperseded, const std::function<void(int)> &test)
{
    // Rounds up so that a partly filled last unit is still run: 70 items give 101 / 32 = 3 units,
    // covering 0 to 31, 32 to 63 and 64 to 69. A count of zero gives no units.
    const int units = (count + kRowsPerUnit - 1) / kRowsPerUnit;
    auto unitWork = [&](int unit) {
        const int end = std::min(count, (unit + 1) * kRowsPerUnit);
        for (int i = unit * kRowsPerUnit; i < end; ++i)
            test(i);
    };
    // Units may run at the same time and finish in any order here, so the test must write to
    // nothing that another index also writes to.
    if (parallel) {
        velto::platform::parallelFor(units, unitWork, isSuperseded);
        return;
    }
    for (int unit = 0; unit < units; ++unit) {
        if (isSuperseded && isSuperseded())
            break;
        unitWork(unit);
    }
}

// Builds the file path from the document number, so 42 under /lib/docs becomes /lib/docs/42.md.
// Filling the row cache and searching it both rely on this one rule.
QString documentPath(const QString &docsPath, qint64 uuid)
{
    return docsPath + QLatin1Char('/') + QString::number(uuid) + QStringLiteral(".md");
}

} // namespace

// The cached library rows: filled at most once (on the first search that needs them), then only
// read. The main thread drops its reference when the cache is emptied; running searches keep
// theirs.
struct QMRSearchController::RowCache
{
    // These inputs are set before the cache is handed to a background search and are consumed by
    // the first fill.
    std::shared_ptr<QMRDBManager> manager;
    QString docsPath;
    QMRLibraryListDataItem::LinksMap cats;
    QMRLibraryListDataItem::LinksMap tags;

    // Searches sharing this cache may reach it together: one fills it while the others wait, then
    // they all read the same rows. The separate atomic flag lets the main thread ask whether the
    // rows are ready without waiting for the fill.
    std::once_flag once;
    std::atomic<bool> filled{false};
    Rows rows;

    const Rows &get()
    {
        std::call_once(once, [this] {
            if (manager)
                rows = makeRowCache(*manager, docsPath, cats, tags);
            // The link maps were needed just to build the rows, so their memory is given back once
            // that is done.
            cats.clear();
            tags.clear();
            // Set last, because a reader that sees true goes on to read the rows without a lock.
            filled.store(true);
        });
        return rows;
    }
};

// Falls back to the default notification center when none is given, and to the encoding-detecting
// reader for texts.
QMRSearchController::QMRSearchController(velto::platform::NotificationCenter *center)
    : m_center(center ? *center : velto::platform::NotificationCenter::defaultCenter()),
      m_textReader([](const QString &path) { return QMRData::readTextDetectingEncoding(path); })
{
}

QMRSearchController::~QMRSearchController()
{
    *m_alive = false;
    // Passes still running see themselves superseded and stop.
    m_generation->fetch_add(1);
}

// Creates the shared controller on the first call; the language guarantees a single initialisation
// even when first calls coincide.
std::shared_ptr<QMRSearchController> QMRSearchController::sharedPointer()
{
    static const std::shared_ptr<QMRSearchController> instance = std::make_shared<QMRSearchController>();
    return instance;
}

QMRSearchController &QMRSearchController::sharedInstance()
{
    return *sharedPointer();
}

// ---- query ----

bool QMRSearchController::setupAndAnalyticsWithSearchString(const QString &searchString)
{
    const SearchQuery query = SearchQuery::parse(searchString);
    m_lastParseWasEmpty = query.isEmpty();
    if (m_lastParseWasEmpty)
        return false;
    const bool changed = !isTheStringArray(query.keys, m_searchKeyArr) || !isTheStringArray(query.tags, m_searchTagsArr) ||
                         !isTheStringArray(query.cats, m_searchCatsArr) ||
                         !isTheStringArray(query.titles, m_searchTitleArr);
    // The flag lets an unchanged query through; it is reset below, so it works for a single
    // accepted query.
    if (!changed && !m_isAlwayDoSearch)
        return false;
    m_searchKeyArr = query.keyListWithPhrase();
    m_searchTagsArr = query.tags;
    m_searchCatsArr = query.cats;
    m_searchTitleArr = query.titles;
    // Highlighting covers the words of all four lists, so tag, category and title words are sent
    // to the listener along with the keywords.
    m_searchHighlightArr = m_searchKeyArr + m_searchTagsArr + m_searchCatsArr + m_searchTitleArr;
    m_isAlwayDoSearch = false;
    return true;
}

void QMRSearchController::postInfo(bool isDoSearch, const QString &type)
{
    m_center.post(kQMRSearchControllerDidUpdateInfoUINotification, this,
                  {{QStringLiteral("isDoSearch"), isDoSearch},
                   {QStringLiteral("type"), type},
                   {QStringLiteral("searchString"), m_innerSearchString}});
}

std::function<bool()> QMRSearchController::supersededTest(quint64 stamp) const
{
    // The counter is held weakly so that a test does not keep it alive: once it has been released,
    // the test answers true and the pass stops.
    const std::weak_ptr<std::atomic<quint64>> generation = m_generation;
    return [generation, stamp] {
        const auto current = generation.lock();
        return !current || current->load() != stamp;
    };
}

// Posts one set of results with the current search text and highlight words. Both are read from
// the members at this moment, which is why background passes check their stamp before coming here.
// With isOK false more results of the same search are to follow.
void QMRSearchController::postResult(const QVariantList &data, const QString &type, bool isOK)
{
    m_center.post(kQMRSearchControllerDidUpdateResultNotification, this,
                  {{QStringLiteral("data"), data},
                   {QStringLiteral("type"), type},
                   {QStringLiteral("searchString"), m_innerSearchString},
                   {QStringLiteral("isOK"), isOK},
                   {QStringLiteral("keys"), m_searchHighlightArr}});
}

// Starts a new search generation and returns its number. With the counter at 4 the new stamp is 5,
// and tests made for stamp 4 answer true from then on.
quint64 QMRSearchController::beginStamp()
{
    m_searchTimeInterval = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // The stamp itself is a counter: two searches started within one clock tick stay apart.
    return m_generation->fetch_add(1) + 1;
}

// Forgets the query and lets go of the cached rows, so the next non-empty query counts as new and
// the next library search reads the rows again. The text cache is kept.
void QMRSearchController::clearSearchData()
{
    m_fullOrgSearchString.clear();
    m_searchKeyArr.clear();
    m_searchTagsArr.clear();
    m_searchCatsArr.clear();
    m_searchTitleArr.clear();
    m_searchHighlightArr.clear();
    m_rowCache.reset();
}

QMRSearchController::Rows QMRSearchController::libraryAllDataItem() const
{
    // Answers with an empty list while no fill has finished; asking neither starts a fill nor
    // waits for one.
    if (m_rowCache && m_rowCache->filled.load())
        return m_rowCache->rows;
    return {};
}

bool QMRSearchController::isRowCacheFilled() const
{
    return m_rowCache && m_rowCache->filled.load();
}

// ---- library search ----

void QMRSearchController::queryWithLibraryURL(const QUrl &libraryURL, const std::shared_ptr<QMRDBManager> &manager,
                                              const QString &searchString)
{
    queryWithLibraryURL(libraryURL, manager, searchString, {});
}

void QMRSearchController::queryWithLibraryURL(const QUrl &libraryURL, const std::shared_ptr<QMRDBManager> &manager,
                                              const QString &searchString, const QList<qint64> &inCatIIDs)
{
    m_isLibrary = true;
    m_libraryURL = libraryURL;
    m_libDocsURL = QUrl::fromLocalFile(QDir(libraryURL.toLocalFile()).filePath(QStringLiteral("docs")));
    // Must be compared before the new manager is stored below. When no manager was set before, the
    // text cache is kept, since it holds no texts of another library.
    if (m_dbManager != manager) {
        m_rowCache.reset(); // another library: its rows are not these
        if (m_dbManager)
            m_textCache = std::make_shared<SearchTextCache>(); // nor its texts
    }
    m_dbManager = manager;
    m_innerSearchString = searchString;
    m_inCatIIDs = inCatIIDs;
    // The result is passed on to listeners but does not decide whether to search: the category
    // scope is not part of the comparison, so the same text in another scope has to run again.
    const bool isDoSearch = setupAndAnalyticsWithSearchString(searchString);
    postInfo(isDoSearch, kTypeLib);
    // A query without keywords and filters would search again with the previous query's lists
    // and post them under this text: nothing is searched then.
    if (m_lastParseWasEmpty)
        return;
    startSearchLibrary();
}

void QMRSearchController::startSearchLibrary()
{
    const QString docsPath = m_libDocsURL.toLocalFile();
    // The cache belongs to one docs folder and is reused by following searches of it. A new one is
    // an empty shell here, so the costly reading happens on the background thread.
    if (!m_rowCache || m_rowCache->docsPath != docsPath) {
        m_rowCache = std::make_shared<RowCache>();
        m_rowCache->manager = m_dbManager;
        m_rowCache->docsPath = docsPath;
        if (m_dbManager) {
            m_rowCache->cats = m_dbManager->dicArticleCatsMaps();
            m_rowCache->tags = m_dbManager->dicArticleTagsMaps();
        }
    }
    // The pass carries its own copies of all inputs, because the members may change with the next
    // keystroke while the background work is still reading them.
    LibraryPass pass;
    pass.docsPath = docsPath;
    pass.inCatIIDs = m_inCatIIDs;
    pass.query.keys = m_searchKeyArr;
    pass.query.tags = m_searchTagsArr;
    pass.query.cats = m_searchCatsArr;
    pass.query.titles = m_searchTitleArr;
    pass.reader = m_textReader;
    pass.textCache = m_textCache;
    pass.parallel = m_parallel;
    // From here on an earlier search, library or external, is outdated and its results will be
    // dropped.
    const quint64 stamp = beginStamp();
    pass.isSuperseded = supersededTest(stamp);
    const std::shared_ptr<RowCache> cache = m_rowCache;
    const std::weak_ptr<bool> alive = m_alive;
    Dispatch::globalAsync([this, pass = std::move(pass), cache, alive, stamp]() mutable {
        // May take long on the first search, as it fills the cache or waits for another search
        // doing so. That is why the stamp is tested again right after it.
        pass.rows = cache->get();
        const Rows results = pass.isSuperseded() ? Rows() : runLibraryPass(pass);
        Dispatch::mainAsync([this, results, alive, stamp] {
            // The alive test comes first because the controller must not be touched once it is
            // gone. The stamp test then drops results overtaken while this call was waiting its
            // turn.
            if (!alive.lock() || !*alive.lock() || m_generation->load() != stamp)
                return;
            QVariantList data;
            data.reserve(results.size());
            for (const Row &row : results)
                data.append(QVariant::fromValue(row));
            postResult(data, kTypeLib, true);
        });
    });
}

// Builds one row per article, in descending id order, and then loads title and content from the
// document files. Later searches return their hits in this same order within each group.
QMRSearchController::Rows QMRSearchController::makeRowCache(QMRDBManager &manager, const QString &docsPath,
                                                            const QMRLibraryListDataItem::LinksMap &cats,
                                                            const QMRLibraryListDataItem::LinksMap &tags)
{
    QMRDBManager::ArticleList articles;
    // Just the article records are fetched inside the database callback; the slower file reading
    // follows after it has ended.
    manager.inDatabase([&](QMRDBManager::Database &db) {
        QMRDBManager::Rows rows = db.executeQuery(QStringLiteral("SELECT * FROM article ORDER BY id DESC "), QVariantList());
        articles = QMRDBManager::dbArticleItemsWithResultSet(rows);
    });
    Rows items;
    items.reserve(articles.size());
    for (const auto &art : articles)
        items.append(QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(art, cats, tags));
    const int units = int((items.size() + kRowsPerUnit - 1) / kRowsPerUnit);
    // No superseded test is passed: the rows are kept for later searches, so the fill has to
    // finish even if the search that began it is outdated. Each unit changes its own rows only.
    velto::platform::parallelFor(units, [&](int unit) {
        const qsizetype end = std::min<qsizetype>(items.size(), qsizetype(unit + 1) * kRowsPerUnit);
        for (qsizetype i = qsizetype(unit) * kRowsPerUnit; i < end; ++i) {
            const Row &item = items.at(i);
            item->setupTitleAndContentWithFileURL(QUrl::fromLocalFile(documentPath(docsPath, item->documentUUID())));
        }
    });
    return items;
}

// Tests the cached rows against the query and returns copies of the hits, those with a keyword in
// the title first. The scope, tag, category and title filters must all pass before a text is
// looked at. If the pass is outdated midway, untested rows look like misses, and the caller's
// stamp check discards the list.
QMRSearchController::Rows QMRSearchController::runLibraryPass(const LibraryPass &pass)
{
    const SearchExcerpt::Keys keys(pass.query.keys);
    const int count = int(pass.rows.size());
    // Per row: nothing (no hit), or the result with its group.
    struct Hit
    {
        Row result;
        bool inTitle = false;
    };
    // One slot per row, written by index, keeps the row order and needs no lock even when units
    // finish out of order.
    std::vector<Hit> hits(static_cast<size_t>(count));

    auto test = [&](int index) {
        const Row &item = pass.rows.at(index);
        if (!item || !item->art)
            return;
        const QString path = documentPath(pass.docsPath, item->documentUUID());
        // The filters come first: they need no file.
        bool filtered = false;
        if (!pass.inCatIIDs.isEmpty()) {
            filtered = true;
            // One shared category is enough: with a scope of 3 and 7, a document in 7 passes.
            const bool inScope = std::any_of(pass.inCatIIDs.cbegin(), pass.inCatIIDs.cend(),
                                             [&](qint64 id) { return item->catsIIDS.contains(id); });
            if (!inScope)
                return;
        }
        if (!pass.query.tags.isEmpty()) {
            filtered = true;
            // The row's tags are tested as one comma-separated text, so the wanted tags may be
            // spread over several of them.
            if (!SearchTextMatcher::containsAll(item->tags.join(QLatin1Char(',')), pass.query.tags))
                return;
        }
        if (!pass.query.cats.isEmpty()) {
            filtered = true;
            if (!SearchTextMatcher::containsAll(item->cats.join(QLatin1Char(',')), pass.query.cats))
                return;
        }
        if (!pass.query.titles.isEmpty()) {
            filtered = true;
            if (!SearchTextMatcher::containsAll(item->title, pass.query.titles))
                return;
        }
        QString excerpt;
        // With keywords the text decides. Without them a row that passed at least one filter is a
        // hit if its file still exists, and a query with neither finds nothing.
        if (!keys.isEmpty()) {
            if (!textHasKeys(path, pass.reader, pass.textCache.get(), keys, &excerpt))
                return;
        } else if (!filtered || !QFileInfo::exists(path)) {
            return;
        }
        // The cached row is shared with other searches, so the excerpt and the title mark go onto
        // a copy.
        Row result = item->copy();
        if (!excerpt.isEmpty())
            result->content = excerpt;
        // A keyword in the title affects just the grouping; the row already had to pass the text
        // test to get here.
        result->isSearchKeyInTitle = !item->title.isEmpty() && SearchTextMatcher::containsAny(item->title, keys.original);
        hits[size_t(index)] = Hit{result, result->isSearchKeyInTitle};
    };

    testEach(count, pass.parallel, pass.isSuperseded, test);
    Rows titleGroup;
    Rows bodyGroup;
    // If rows 0, 1 and 2 hit and only 1 and 2 have a keyword in the title, the result is 1, 2, 0.
    for (const Hit &hit : hits) {
        if (!hit.result)
            continue;
        (hit.inTitle ? titleGroup : bodyGroup).append(hit.result);
    }
    return titleGroup + bodyGroup;
}

// ---- external search ----

void QMRSearchController::queryWithExternalURLs(const QList<QUrl> &urls, const QString &searchString,
                                                const QStringList &exts)
{
    if (urls.isEmpty())
        return;
    m_isLibrary = false;
    m_extsArr = exts;
    m_innerSearchString = searchString;
    const bool isDoSearch = setupAndAnalyticsWithSearchString(searchString);
    postInfo(isDoSearch, kTypeExt);
    // Unlike the library search, an unchanged query stops here, before a new stamp is taken, so a
    // search already running for it can still deliver.
    if (!isDoSearch)
        return;
    // Tags and categories alone select nothing among external files, so an empty, final result is
    // posted at once.
    if (m_searchKeyArr.isEmpty() && m_searchTitleArr.isEmpty()) {
        beginStamp(); // an earlier search's results would no longer answer this query
        postResult(QVariantList(), kTypeExt, true);
        return;
    }
    ExternalPass pass;
    pass.roots = urls;
    pass.exts = exts;
    pass.keys = m_searchKeyArr;
    pass.titles = m_searchTitleArr;
    pass.reader = m_textReader;
    pass.textCache = m_textCache;
    pass.parallel = m_parallel;
    const quint64 stamp = beginStamp();
    pass.isSuperseded = supersededTest(stamp);
    const std::weak_ptr<bool> alive = m_alive;
    auto queue = std::make_shared<velto::platform::SerialQueue>(QStringLiteral("external search"));
    // The task holds a reference to its own queue, since the local pointer ends with this function
    // while the work is still pending.
    queue->async([this, pass = std::move(pass), alive, stamp, queue]() mutable {
        runExternalPass(pass, [this, alive, stamp](const QList<QMRListDataItemPtr> &hits, bool isLast) {
            Dispatch::mainAsync([this, alive, stamp, hits, isLast] {
                if (!alive.lock() || !*alive.lock() || m_generation->load() != stamp)
                    return;
                QVariantList data;
                data.reserve(hits.size());
                for (const QMRListDataItemPtr &hit : hits)
                    data.append(QVariant::fromValue(hit));
                // The last root's results are posted with isOK true, and those of earlier roots
                // with false.
                postResult(data, kTypeExt, isLast);
            });
        });
        // The queue ends with its search; it is released on the main thread, never by itself.
        Dispatch::mainAsync([queue = std::move(queue)]() mutable { queue.reset(); });
    });
}

// Lists the candidate documents under one root; a root that does not exist gives an empty list.
QStringList QMRSearchController::collectRootFiles(const QString &rootPath, const QStringList &exts)
{
    const QFileInfo root(rootPath);
    if (!root.exists() && !root.isSymLink())
        return {};
    // A root that is itself a file or a textbundle folder is the single document, whatever its
    // suffix. Walking into the bundle would list its inner files instead.
    if (!root.isDir() || root.suffix().toLower() == QLatin1String("textbundle"))
        return {rootPath};
    QStringList files;
    QString bundlePrefix; // the contents of the bundle taken last are not searched on their own
    // Hidden entries included; links to folders are not followed, so no walk loops.
    QDirIterator it(rootPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // After /d/a.textbundle is taken, /d/a.textbundle/text.md is skipped. The trailing slash
        // in the prefix keeps a sibling such as /d/a.textbundle2 from being skipped too.
        if (!bundlePrefix.isEmpty()) {
            if (path.startsWith(bundlePrefix))
                continue;
            bundlePrefix.clear();
        }
        const QFileInfo info = it.fileInfo();
        if (!exts.contains(info.suffix()))
            continue;
        // A pipe or a device (or a link to one) is no document: it is neither listed nor read.
        if (!info.isDir() && !velto::platform::RegularFiles::check(path, -1))
            continue;
        files.append(path);
        // Reached only by a bundle whose suffix is among the wanted ones; the inner files of other
        // bundles are judged one by one.
        if (info.suffix().toLower() == QLatin1String("textbundle"))
            bundlePrefix = path + QLatin1Char('/');
    }
    return files;
}

// Works through the roots in order and reports after each one. Every report holds all hits so far,
// with name hits first: if root 1 gives body hit b and root 2 gives name hit n, the reports are b,
// then n and b. An outdated pass returns without a further report, so a final one may never come.
void QMRSearchController::runExternalPass(const ExternalPass &pass,
                                          const std::function<void(const QList<QMRListDataItemPtr> &, bool)> &rootDone)
{
    const SearchExcerpt::Keys keys(pass.keys);
    // Shared by all roots, so with /d and /d/sub both given, /d/sub/a.md is tested once, under the
    // root that comes first.
    QSet<QString> handled;
    QList<QMRListDataItemPtr> nameGroup;
    QList<QMRListDataItemPtr> bodyGroup;
    // The text of a file, a TextBundle's through its text file; false when there is none.
    auto textHit = [&](const QString &path, QString *excerpt) {
        QString textPath = path;
        if (QMRCommon::chekcFileIsTextbundle(path)) {
            const std::optional<QUrl> inner = QMRCommon::fetchTextbundleTextFileURLWithPath(path);
            if (!inner)
                return false;
            textPath = inner->toLocalFile();
        }
        return textHasKeys(textPath, pass.reader, pass.textCache.get(), keys, excerpt);
    };
    // Per file: nothing (no hit), or the result with its group.
    struct Hit
    {
        QMRListDataItemPtr item;
        bool inName = false;
    };
    for (qsizetype r = 0; r < pass.roots.size(); ++r) {
        const bool isLast = r == pass.roots.size() - 1;
        if (pass.isSuperseded && pass.isSuperseded())
            return; // nothing more of it would be shown
        QString rootPath = pass.roots.at(r).toLocalFile();
        // Dropping the slash gives /d/ and /d the same paths, which the duplicate check compares
        // as plain text. The root / itself is left as it is.
        if (rootPath.size() > 1 && rootPath.endsWith(QLatin1Char('/')))
            rootPath.chop(1);
        QStringList files;
        for (const QString &path : collectRootFiles(rootPath, pass.exts)) {
            if (handled.contains(path))
                continue;
            handled.insert(path);
            files.append(path);
        }
        const int count = int(files.size());
        std::vector<Hit> hits(static_cast<size_t>(count));
        auto test = [&](int index) {
            const QString &path = files.at(index);
            const QString name = QFileInfo(path).fileName();
            QString excerpt;
            bool hit = false;
            bool nameHit = false;
            // Title words are a condition on the file name: one of them must match, and any
            // keywords must then be in the text. Such hits count as name hits.
            if (!pass.titles.isEmpty()) {
                if (SearchTextMatcher::containsAny(name, pass.titles)) {
                    hit = keys.isEmpty() || textHit(path, &excerpt);
                    nameHit = hit;
                }
            } else if (SearchTextMatcher::containsAny(name, keys.original)) {
                hit = nameHit = true;
            } else {
                hit = textHit(path, &excerpt);
            }
            if (!hit)
                return;
            auto item = std::make_shared<QMRExternalListDataItem>(path);
            if (!excerpt.isEmpty())
                item->content = excerpt;
            item->isSearchKeyInTitle = nameHit;
            hits[size_t(index)] = Hit{item, nameHit};
        };
        testEach(count, pass.parallel, pass.isSuperseded, test);
        // The tests may have been cut short, leaving untested files that look like misses, so an
        // outdated root is not reported.
        if (pass.isSuperseded && pass.isSuperseded())
            return;
        for (const Hit &hit : hits)
            if (hit.item)
                (hit.inName ? nameGroup : bodyGroup).append(hit.item);
        rootDone(nameGroup + bodyGroup, isLast);
    }
}
