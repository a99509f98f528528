/*
 * Prepares a temporary library and a source folder, runs the scan and import steps over them, and
 * reads the outcome back from the database and the docs folder. Source files become scan records,
 * ticked records become documents, and the query helpers then look at what was stored.
 * Environments share one identifier counter, so documents imported through separate environments
 * of one test get different identifiers. The category tree is built on first use and kept in
 * m_root; an environment made earlier without a tree of its own gets a null root.
 */
#include "LibraryImportSupport.h"

#include "LibraryWindowTestSupport.h"
#include "library/QMRDBCat.h"

#include <QDir>
#include <QDirIterator>

namespace velto::test {

void LibraryImportTest::SetUp()
{
    // The base fixture goes first: m_library and m_manager, used by the helpers here, come from
    // it.
    LibraryManagerTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(m_library.path(QStringLiteral("docs"))));
    manager();
}

QString LibraryImportTest::src(const QString &relative) const
{
    return relative.isEmpty() ? m_sources.path() : m_sources.filePath(relative);
}

QString LibraryImportTest::source(const QString &relative, const QByteArray &data)
{
    const QString path = src(relative);
    EXPECT_TRUE(writeFile(path, data)) << path.toStdString();
    return path;
}

ImportDocsScan::Result LibraryImportTest::scan(const QList<QString> &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    // Stays false for the whole call, so a scan started here is not cancelled.
    std::atomic_bool stop = false;
    return ImportDocsScan::fetchImportDocsDataWithURLs(urls, stop);
}

ImportDocsEnvironment LibraryImportTest::environment(const QMRCatTreeItem::Ptr &tree)
{
    ImportDocsEnvironment env;
    // The empty deleter makes this pointer non-owning: m_manager keeps the manager, and an
    // environment must not be used after the fixture has let it go.
    env.dbManager = std::shared_ptr<QMRDBManager>(m_manager.get(), [](QMRDBManager *) {});
    env.libraryFolder = m_library.folder();
    env.treeRoot = tree ? tree : m_root;
    // Copying the shared pointer keeps the counter alive inside the callback. fetch_add returns
    // the old value, hence the + 1: the first identifier is 1,000,001.
    auto next = m_nextId;
    env.nextIdentifier = [next] { return next->fetch_add(1) + 1; };
    // Captured by value, so a later change of m_now reaches only environments made after it.
    const qint64 now = m_now;
    env.nowSeconds = [now] { return now; };
    return env;
}

QStringList LibraryImportTest::importRecords(const QList<QMRImportDocsDataItem::Ptr> &records,
                                             const ImportDocsOptions &options, const QMRCatTreeItem::Ptr &chosen,
                                             const QString &firstTopFolderName, ImportCategoryState &state,
                                             const ImportDocsEnvironment &env)
{
    QList<QMRImportDocsDataItem::Ptr> ticked;
    for (const auto &record : records)
        if (record->isImport)
            ticked.append(record);
    // Runs once over all ticked records, before the first document is created.
    ImportDocsRun::createFilesCategoriesForImport(ticked, chosen, firstTopFolderName, options, state, env);
    QStringList results;
    for (const auto &record : ticked) {
        const velto::platform::Outcome outcome = ImportDocsRun::createPost(*record, options, env);
        // A failure becomes its error text and the loop goes on, so the list has one entry for
        // each ticked record. Unticked records leave no gap: its indexes are not those of
        // `records`.
        results.append(outcome ? ImportDocsRun::kImportedResult : outcome.error());
    }
    return results;
}

QStringList LibraryImportTest::importRecords(const ImportDocsScan::Result &result, const ImportDocsOptions &options,
                                             const QMRCatTreeItem::Ptr &chosen)
{
    // Starts with an empty state on each call; a test that carries category state from one import
    // to the next uses the other overload.
    ImportCategoryState state;
    return importRecords(result.records, options, chosen, result.firstTopFolderName, state, environment());
}

QMRImportDocsDataItem::Ptr LibraryImportTest::record(const ImportDocsScan::Result &result, const QString &fileName)
{
    // The first match wins when several folders hold a file of this name; no match gives null.
    for (const auto &record : result.records)
        if (record->fileName == fileName)
            return record;
    return nullptr;
}

qint64 LibraryImportTest::documentWithText(const QString &marker) const
{
    for (const QString &uuid : queryColumn(db(), QStringLiteral("SELECT uuid FROM article ORDER BY uuid")))
        if (documentText(uuid.toLongLong()).contains(marker))
            return uuid.toLongLong();
    return 0;
}

QString LibraryImportTest::documentText(qint64 uuid) const
{
    return QString::fromUtf8(readFile(m_library.path(QStringLiteral("docs/%1.md").arg(uuid))));
}

qint64 LibraryImportTest::sqlInt(const QString &sql) const
{
    const QStringList column = queryColumn(db(), sql);
    // -1 means that the query gave no row, which keeps it apart from a stored or counted 0.
    return column.isEmpty() ? -1 : column.first().toLongLong();
}

qint64 LibraryImportTest::categoryId(const QString &name, qint64 pid) const
{
    // Top-level categories have pid 0, as addCategory() writes them; an unknown category gives -1
    // through sqlInt().
    return sqlInt(QStringLiteral("SELECT uuid FROM cat WHERE name = '%1' AND pid = %2").arg(name).arg(pid));
}

QStringList LibraryImportTest::categoryNamesOf(qint64 uuid) const
{
    QStringList names = queryColumn(
        db(), QStringLiteral("SELECT c.name FROM cat c JOIN cat_article l ON l.rid = c.uuid WHERE l.aid = %1").arg(uuid));
    // Sorted here because the query sets no order, so tests can compare whole lists.
    names.sort();
    return names;
}

QStringList LibraryImportTest::tagNamesOf(qint64 uuid) const
{
    QStringList names = queryColumn(
        db(), QStringLiteral("SELECT t.name FROM tag t JOIN tag_article l ON l.rid = t.uuid WHERE l.aid = %1").arg(uuid));
    names.sort();
    return names;
}

QStringList LibraryImportTest::docsFiles() const
{
    const QDir docs(m_library.path(QStringLiteral("docs")));
    QStringList files;
    // Hidden files are listed too, so a leftover with a dot name shows up in the comparison; empty
    // folders do not.
    QDirIterator it(docs.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(docs.relativeFilePath(it.next()));
    files.sort();
    return files;
}

QMRCatTreeItem::Ptr LibraryImportTest::treeRoot()
{
    if (!m_root) {
        m_root = std::make_shared<QMRCatTreeItem>();
        m_root->name = QStringLiteral("LIBRARY");
        m_root->catType = QMRBaseTreeItem::CatTypeGroup;
        // Each number serves as both the node's uuid and its catType; sort runs from 1 to 4 in
        // this order.
        const QList<std::pair<qint64, QString>> fixed = {{15, "Inbox"}, {18, "Recent"}, {19, "Uncategorized"}, {14, "Trash"}};
        qint64 sort = 1;
        for (const auto &[kind, name] : fixed) {
            auto node = std::make_shared<QMRCatTreeItem>();
            node->uuid = kind;
            node->catType = kind;
            node->name = name;
            node->sort = sort++;
            m_root->children.append(node);
        }
    }
    return m_root;
}

QMRCatTreeItem::Ptr LibraryImportTest::addCategory(const QMRCatTreeItem::Ptr &parent, qint64 uuid, const QString &name,
                                                   qint64 sort)
{
    // The root has no row in the store, so its children get pid 0 and the general type; deeper
    // ones get the parent's uuid and the sub type.
    const bool top = parent == treeRoot();
    QMRDBCat cat;
    cat.uuid = uuid;
    cat.pid = top ? 0 : parent->uuid;
    cat.name = name;
    cat.catType = top ? QMRDBCat::CatTypeGeneral : QMRDBCat::CatTypeSub;
    cat.sort = sort;
    EXPECT_TRUE(m_manager->insertItemDBCat(cat));
    // The node repeats the stored uuid, name, type and sort, so that tree and database agree.
    auto node = std::make_shared<QMRCatTreeItem>();
    node->uuid = uuid;
    node->name = name;
    node->catType = cat.catType;
    node->sort = sort;
    parent->children.append(node);
    return node;
}

} // namespace velto::test
