// The category tree: tree items for the sidebar, document counts, ancestors and descendants,
// moves, subtree deletion and the site's HTML file name check.

#include "library/QMRDBManager.h"

#include "platform/NotificationCenter.h"
#include "platform/SqliteQueue.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

using velto::platform::SqliteRows;

namespace {

// Upward walks stop after this many steps, whatever the links say.
constexpr int kMaxAncestorSteps = 1001;

QMRCatTreeItem::Ptr treeItemForCat(const QMRDBCat &cat)
{
    auto item = std::make_shared<QMRCatTreeItem>();
    item->name = cat.name;
    item->catType = cat.catType;
    item->uuid = cat.uuid;
    item->sort = cat.sort;
    item->sfIconName = cat.siteFavicon;
    return item;
}

bool isCategoryType(qint64 catType)
{
    return catType == QMRBaseTreeItem::CatTypeSub || catType == QMRBaseTreeItem::CatTypeSite ||
           catType == QMRBaseTreeItem::CatTypeGeneral;
}

// Calls `visit` for the item and every category item below it, each node once.
void walkSubtree(const QMRCatTreeItem::Ptr &root, const std::function<bool(const QMRCatTreeItem::Ptr &)> &visit)
{
    QSet<const QMRCatTreeItem *> seen;
    QList<QMRCatTreeItem::Ptr> pending{root};
    while (!pending.isEmpty()) {
        const QMRCatTreeItem::Ptr item = pending.takeFirst();
        if (!item || seen.contains(item.get()))
            continue;
        seen.insert(item.get());
        if (!visit(item))
            continue; // a match: no need to go below it
        const QList<QMRCatTreeItem::Ptr> children = item->catChildren();
        for (qsizetype i = children.size() - 1; i >= 0; --i)
            pending.prepend(children[i]);
    }
}

void postArticleCategoryDidChange()
{
    velto::platform::NotificationCenter::defaultCenter().post(kQMRLibraryArticleCategoryDidChangeNotification);
}

// The categories of a list by parent uuid, each parent's children in list order: made once per
// walk, so that a walk over the tree visits each category once instead of scanning the whole
// list for every node.
using ChildrenIndex = QHash<qint64, QList<QMRDBManager::CatPtr>>;

ChildrenIndex childrenIndex(const QMRDBManager::CatList &items)
{
    ChildrenIndex children;
    children.reserve(items.size());
    for (const QMRDBManager::CatPtr &cat : items)
        children[cat->pid].append(cat);
    return children;
}

// A set of document uuids in one array sized once for them (open addressing, linear probing): a
// look-up reads one slot and seldom its neighbour. A QSet of the same uuids reads its span's index
// and then the entry elsewhere, and takes about twice the memory, which at 16,000 documents no
// longer stayed in the core's cache while every link was looked up: the counts took more than
// twice as long as at 8,000.
class DocumentUUIDSet
{
public:
    explicit DocumentUUIDSet(const std::vector<qint64> &uuids)
    {
        // At most half full, so that a look-up of an absent uuid soon meets an empty slot.
        int bits = 4;
        while ((size_t(1) << bits) < 2 * uuids.size())
            ++bits;
        m_shift = 64 - bits;
        m_slots.assign(size_t(1) << bits, kEmpty);
        for (qint64 uuid : uuids) {
            if (uuid == kEmpty) {
                m_hasEmptyValue = true;
                continue;
            }
            size_t slot = slotOf(uuid);
            while (m_slots[slot] != kEmpty && m_slots[slot] != uuid)
                slot = (slot + 1) & (m_slots.size() - 1);
            m_slots[slot] = uuid;
        }
    }

    bool contains(qint64 uuid) const
    {
        if (uuid == kEmpty)
            return m_hasEmptyValue;
        for (size_t slot = slotOf(uuid);; slot = (slot + 1) & (m_slots.size() - 1)) {
            if (m_slots[slot] == uuid)
                return true;
            if (m_slots[slot] == kEmpty)
                return false;
        }
    }

private:
    // The value that marks an empty slot; the uuid itself, should it occur, is kept aside.
    static constexpr qint64 kEmpty = std::numeric_limits<qint64>::min();

    // Multiplicative hashing: the top bits of the product spread uuids that are close together
    // (uuids made from the time are) over the whole array.
    size_t slotOf(qint64 uuid) const { return size_t((quint64(uuid) * 0x9E3779B97F4A7C15ULL) >> m_shift); }

    std::vector<qint64> m_slots;
    int m_shift = 60;
    bool m_hasEmptyValue = false;
};

// Every link of `table` (cat_article or tag_article) whose document is live, in table order:
// `visit(link, aid)` with the link's row (rid at column 0). Two scans joined in memory, the live
// documents and then every link, instead of a look-up of the document for each link. As the join
// "a.uuid=c.aid AND a.state=1" has it, a NULL on either side matches nothing.
template <class Visit>
void forEachLiveLink(QMRDBManager::Database &db, const QString &table, const Visit &visit)
{
    std::vector<qint64> uuids;
    SqliteRows documents = db.executeQuery(QStringLiteral("SELECT uuid FROM article WHERE state=1"));
    while (documents.next()) {
        const qint64 uuid = documents.int64(0);
        if (uuid != 0 || !documents.isNull(0))
            uuids.push_back(uuid);
    }
    documents.close();
    const DocumentUUIDSet live(uuids);
    SqliteRows links = db.executeQuery(QStringLiteral("SELECT rid,aid FROM %1").arg(table));
    while (links.next()) {
        const qint64 aid = links.int64(1);
        if (live.contains(aid) && (aid != 0 || !links.isNull(1)))
            visit(links, aid);
    }
}

// The live documents linked to each category (duplicate links repeated), in link order.
using LinksByCat = QHash<qint64, QList<qint64>>;

// The same join as forEachLiveLink: the live documents from their index in one scan, the links
// read in parts at once (a large library's counts are mostly reading its link rows).
LinksByCat liveLinksByCat(QMRDBManager &manager)
{
    struct Link
    {
        qint64 rid;
        qint64 aid;
    };
    LinksByCat links;
    manager.inDatabase([&](QMRDBManager::Database &db) {
        std::vector<qint64> liveUUIDs;
        SqliteRows live = db.executeQuery(QStringLiteral("SELECT uuid FROM article WHERE state=1"));
        while (live.next()) {
            // As the join has it, a NULL on either side matches nothing.
            if (!live.isNull(0))
                liveUUIDs.push_back(live.int64(0));
        }
        live.close();
        const auto linkRows = QMRDBManager::IdSpan::of(db, QStringLiteral("cat_article"));
        std::vector<std::vector<Link>> parts(size_t(QMRDBManager::partsForIds(linkRows.count())));
        const qsizetype count = qsizetype(parts.size());
        manager.readInParts(db, count, [&](QMRDBManager::Database &reader, qsizetype index) {
            std::vector<Link> &part = parts[size_t(index)];
            const auto [firstLink, lastLink] = linkRows.part(index, count);
            SqliteRows rows = reader.executeQuery(QStringLiteral("SELECT rid,aid FROM cat_article WHERE id BETWEEN ? AND ?"),
                                                  QVariantList{firstLink, lastLink});
            while (rows.next()) {
                if (!rows.isNull(1))
                    part.push_back({rows.int64(0), rows.int64(1)});
            }
        });
        const DocumentUUIDSet liveSet(liveUUIDs);
        for (const std::vector<Link> &part : parts) {
            for (const Link &link : part) {
                if (liveSet.contains(link.aid))
                    links[link.rid].append(link.aid);
            }
        }
    });
    return links;
}

// A set of document uuids as a sorted vector without repeats: the subtree sets below are built by
// merging their children's, which sorted vectors do in one linear pass without a hash per entry.
using DocumentSet = std::vector<qint64>;

void uniteInto(DocumentSet &target, const DocumentSet &other)
{
    if (other.empty())
        return;
    if (target.empty()) {
        target = other;
        return;
    }
    DocumentSet united;
    united.reserve(target.size() + other.size());
    std::set_union(target.cbegin(), target.cend(), other.cbegin(), other.cend(), std::back_inserter(united));
    target.swap(united);
}

// Document counts of categories: a category without sub-categories counts its links (from the
// count map), one with sub-categories the distinct live documents of its whole subtree. The
// documents of a subtree are gathered once per category, bottom-up, from its children's.
class SubtreeCounter
{
public:
    SubtreeCounter(const QMRDBManager::CatList &cats, LinksByCat links)
        : m_children(childrenIndex(cats))
        , m_links(std::move(links))
    {
    }

    qint64 countFor(qint64 uuid, const QMRDBManager::CountMap &map)
    {
        if (!hasDescendants(uuid))
            return map.value(uuid, 0);
        QSet<qint64> onPath;
        return qint64(subtreeDocuments(uuid, onPath).size());
    }

private:
    bool hasDescendants(qint64 uuid) const
    {
        const auto children = m_children.constFind(uuid);
        if (children == m_children.constEnd())
            return false;
        for (const QMRDBManager::CatPtr &child : *children) {
            if (child->uuid != uuid)
                return true;
        }
        return false;
    }

    // A category already on the path being walked is not entered again (stored rows may form a
    // cycle); such a partial answer is not kept.
    const DocumentSet &subtreeDocuments(qint64 uuid, QSet<qint64> &onPath)
    {
        const auto known = m_documents.constFind(uuid);
        if (known != m_documents.constEnd())
            return *known;
        onPath.insert(uuid);
        DocumentSet documents;
        const auto direct = m_links.constFind(uuid);
        if (direct != m_links.constEnd()) {
            documents.assign(direct->cbegin(), direct->cend());
            std::sort(documents.begin(), documents.end());
            documents.erase(std::unique(documents.begin(), documents.end()), documents.end());
        }
        bool complete = true;
        const auto children = m_children.constFind(uuid);
        if (children != m_children.constEnd()) {
            for (const QMRDBManager::CatPtr &child : *children) {
                if (onPath.contains(child->uuid)) {
                    complete = complete && child->uuid == uuid;
                    continue;
                }
                uniteInto(documents, subtreeDocuments(child->uuid, onPath));
            }
        }
        onPath.remove(uuid);
        if (!complete) {
            m_partial = std::move(documents);
            return m_partial;
        }
        return *m_documents.insert(uuid, std::move(documents));
    }

    const ChildrenIndex m_children;
    const LinksByCat m_links;
    QHash<qint64, DocumentSet> m_documents;
    DocumentSet m_partial;
};

// The path text of an item is its parent's text, " / " and its name, as long as the item lies
// within kMaxAncestorSteps of the top; deeper items walk their ancestors and are cut there.
void makeTreeLevel(const ChildrenIndex &children, const QMRDBManager::TreeItem &parent, QMRDBManager::TreeList &inArr,
                   qint64 pid, QSet<qint64> &onPath, const std::optional<QString> &parentPrefix,
                   QMRDBManager::PathMap &paths)
{
    const qint64 level = parent ? parent->level + 1 : 0;
    const auto siblings = children.constFind(pid);
    if (siblings == children.constEnd())
        return;
    for (const QMRDBManager::CatPtr &cat : *siblings) {
        if (onPath.contains(cat->uuid))
            continue;
        QMRDBManager::TreeItem item = treeItemForCat(*cat);
        item->level = level;
        item->parent = parent;
        inArr.append(item);

        QString pathText;
        std::optional<QString> prefix;
        if (!parent) {
            pathText = item->name;
            prefix = item->name + QStringLiteral(" / ");
        } else if (parentPrefix && level < kMaxAncestorSteps) {
            pathText = *parentPrefix + item->name;
            prefix = pathText + QStringLiteral(" / ");
        } else {
            QMRDBManager::TreeItem ancestor = parent;
            for (int steps = 0; ancestor && steps < kMaxAncestorSteps; ++steps) {
                pathText.prepend(QStringLiteral("%1 / ").arg(ancestor->name));
                ancestor = ancestor->parent.lock();
            }
            pathText.append(item->name);
        }
        paths.insert(item->uuid, pathText);

        QMRDBManager::TreeList itemChildren;
        onPath.insert(cat->uuid);
        makeTreeLevel(children, item, itemChildren, cat->uuid, onPath, prefix, paths);
        onPath.remove(cat->uuid);
        for (const QMRDBManager::TreeItem &child : itemChildren)
            item->children.append(child);
    }
}

} // namespace

// --- Building the tree ----------------------------------------------------------------------------

QMRDBManager::TreeList QMRDBManager::getAllItemDBCatTree()
{
    // This build refills the tree and the path map.
    m_catTreeStale.store(false);
    m_catPathsStale.store(false);
    const CatList cats = getAllItemsDBCat();
    // One query gives both the count map (links to live documents per category) and the
    // documents that the subtree counts gather.
    LinksByCat links = liveLinksByCat(*this);
    CountMap counts;
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        counts.insert(it.key(), it.value().size());
    {
        std::lock_guard lock(m_treeMutex);
        m_dicCatsPathMaps.clear();
    }
    TreeList tree;
    createCatTreeWithItems(cats, nullptr, tree, 0);
    SubtreeCounter counter(cats, std::move(links));
    for (const TreeItem &item : tree)
        walkSubtree(item, [&](const TreeItem &node) {
            node->itemCount = counter.countFor(node->uuid, counts);
            return true;
        });
    std::lock_guard lock(m_treeMutex);
    m_catTreeItemCacheArrObj = tree;
    return tree;
}

void QMRDBManager::createCatTreeWithItems(const CatList &items, const TreeItem &parent, TreeList &inArr, qint64 level)
{
    // The path being walked: the parent's ancestors and the parent, so that a cycle is not
    // entered twice.
    QList<qint64> path;
    TreeItem ancestor = parent;
    for (int steps = 0; ancestor && steps < kMaxAncestorSteps; ++steps) {
        path.prepend(ancestor->uuid);
        ancestor = ancestor->parent.lock();
    }
    makeCatTreeLevel(items, parent, inArr, level, path);
}

void QMRDBManager::makeCatTreeLevel(const CatList &items, const TreeItem &parent, TreeList &inArr, qint64 pid,
                                   QList<qint64> &path)
{
    const ChildrenIndex children = childrenIndex(items);
    QSet<qint64> onPath(path.cbegin(), path.cend());
    PathMap paths;
    // The parent's path text with the separator, or none when it is not known (no parent, or
    // a parent whose own text was cut).
    std::optional<QString> parentPrefix;
    if (parent) {
        QString prefix;
        TreeItem ancestor = parent;
        int steps = 0;
        for (; ancestor && steps < kMaxAncestorSteps; ++steps) {
            prefix.prepend(QStringLiteral("%1 / ").arg(ancestor->name));
            ancestor = ancestor->parent.lock();
        }
        if (!ancestor)
            parentPrefix = prefix;
    }
    makeTreeLevel(children, parent, inArr, pid, onPath, parentPrefix, paths);
    std::lock_guard lock(m_treeMutex);
    m_dicCatsPathMaps.insert(paths);
}

// --- Counting -------------------------------------------------------------------------------------

// What "SELECT c.rid,count(c.aid) FROM <table> as c LEFT JOIN article as a WHERE a.uuid=c.aid AND
// a.state=1 GROUP BY rid" answers, without the join's two b-tree look-ups per link: links are
// counted with repeats, and a rid with no live link has no entry. A NULL rid forms a group of its
// own that reads as 0, before the group of rid 0 (which replaces it when both exist).
QMRDBManager::CountMap QMRDBManager::liveLinkCountsWithDB(Database &db, const QString &table)
{
    CountMap counts;
    qint64 nullGroup = 0;
    forEachLiveLink(db, table, [&](SqliteRows &link, qint64) {
        const qint64 rid = link.int64(0);
        if (rid == 0 && link.isNull(0))
            ++nullGroup;
        else
            ++counts[rid];
    });
    if (nullGroup > 0 && !counts.contains(0))
        counts.insert(0, nullGroup);
    return counts;
}

QMRDBManager::CountMap QMRDBManager::dicCatUUIDArticleCountMap()
{
    CountMap counts;
    inDatabase([&](Database &db) { counts = liveLinkCountsWithDB(db, QStringLiteral("cat_article")); });
    return counts;
}

void QMRDBManager::updateCatArticleCountWithMap(const CountMap &map, const TreeItem &catTreeItem)
{
    if (!catTreeItem)
        return;
    SubtreeCounter counter(getAllItemsDBCat(), liveLinksByCat(*this));
    walkSubtree(catTreeItem, [&](const TreeItem &item) {
        item->itemCount = counter.countFor(item->uuid, map);
        return true;
    });
}

// --- Descendants ----------------------------------------------------------------------------------

void QMRDBManager::fetchCatAllChildWithItems(const CatList &items, TreeList &inArr, qint64 level)
{
    const ChildrenIndex children = childrenIndex(items);
    QSet<qint64> onPath{level};
    // Depth first, each category before its children, siblings in list order.
    std::function<void(qint64)> collect = [&](qint64 pid) {
        const auto siblings = children.constFind(pid);
        if (siblings == children.constEnd())
            return;
        for (const CatPtr &cat : *siblings) {
            if (onPath.contains(cat->uuid))
                continue;
            inArr.append(treeItemForCat(*cat));
            onPath.insert(cat->uuid);
            collect(cat->uuid);
            onPath.remove(cat->uuid);
        }
    };
    collect(level);
}

// The uuid followed by its descendants' uuids, each once.
QList<qint64> QMRDBManager::subtreeScope(qint64 rootUUID)
{
    TreeList children;
    fetchCatAllChildWithItems(getAllItemsDBCat(), children, rootUUID);
    QList<qint64> scope{rootUUID};
    QSet<qint64> seen{rootUUID};
    for (const TreeItem &child : children) {
        if (!seen.contains(child->uuid)) {
            seen.insert(child->uuid);
            scope.append(child->uuid);
        }
    }
    return scope;
}

QMRDBManager::CatList QMRDBManager::allDBCatChildItemsWidthCatUUID(qint64 catUUID)
{
    CatList sorted = getAllItemsDBCat();
    std::stable_sort(sorted.begin(), sorted.end(), [](const CatPtr &a, const CatPtr &b) { return a->sort < b->sort; });
    TreeList children;
    fetchCatAllChildWithItems(sorted, children, catUUID);
    const CatMap cats = dicUUIDCatMaps();
    CatList result;
    for (const TreeItem &child : children) {
        CatPtr cat = cats.value(child->uuid);
        if (!cat)
            cat = itemDBCatWithUUID(child->uuid);
        if (cat)
            result.append(cat);
    }
    return result;
}

// --- Searches -------------------------------------------------------------------------------------

QMRDBManager::TreeItem QMRDBManager::topCatByCatUUID(qint64 catUUID)
{
    std::optional<TreeList> tree;
    {
        std::lock_guard lock(m_treeMutex);
        tree = m_catTreeItemCacheArrObj;
    }
    if (!tree || m_catTreeStale.load())
        tree = getAllItemDBCatTree();
    for (const TreeItem &top : *tree) {
        bool isHave = false;
        checkTheCatUUID(catUUID, top, &isHave);
        if (isHave)
            return top;
    }
    return nullptr;
}

void QMRDBManager::checkTheCatUUID(qint64 uuid, const TreeItem &inTopCatTree, bool *isHave)
{
    TreeItem found;
    fetchTreeItemWithCatUUID(uuid, inTopCatTree, &found);
    if (found && isHave)
        *isHave = true;
}

void QMRDBManager::fetchTreeItemWithCatUUID(qint64 uuid, const TreeItem &inTopCatTree, TreeItem *outItem)
{
    if (!outItem)
        return;
    walkSubtree(inTopCatTree, [&](const TreeItem &item) {
        if (item->uuid != uuid)
            return true;
        *outItem = item;
        return false;
    });
}

void QMRDBManager::checkCatIsHasChildWithCat(const TreeItem &cat, const TreeItem &theChild, bool *isHas)
{
    if (!theChild || !isHas)
        return;
    TreeItem found;
    fetchTreeItemWithCatUUID(theChild->uuid, cat, &found);
    if (found)
        *isHas = true;
}

void QMRDBManager::allParentDBCatItemsWithTreeItem(const TreeItem &item, CatList &inArr)
{
    if (!item)
        return;
    const CatMap cats = dicUUIDCatMaps();
    TreeItem parent = item->parent.lock();
    for (int steps = 0; parent && isCategoryType(parent->catType) && steps < kMaxAncestorSteps; ++steps) {
        CatPtr cat = cats.value(parent->uuid);
        if (!cat)
            cat = itemDBCatWithUUID(parent->uuid);
        if (cat)
            inArr.append(cat);
        parent = parent->parent.lock();
    }
}

void QMRDBManager::allDBCatParentItemsWithCatUUID(qint64 catUUID, TreeItem inTopCatTree, CatList &inArr)
{
    if (!inTopCatTree)
        inTopCatTree = topCatByCatUUID(catUUID);
    if (!inTopCatTree)
        return;
    TreeItem item;
    fetchTreeItemWithCatUUID(catUUID, inTopCatTree, &item);
    if (item)
        allParentDBCatItemsWithTreeItem(item, inArr);
}

// --- Changes --------------------------------------------------------------------------------------

bool QMRDBManager::updateCatColumn(const QString &sql, const QString &column, qint64 catUUID, qint64 value)
{
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        raiseCacheFlagsWithDB(db, RefetchCats);
        ok = db.executeUpdate(sql, QVariantMap{{QStringLiteral("uuid"), catUUID}, {column, value}}).ok;
        ckSaveDBCatToCloudkitByUUID(catUUID, db);
        return ok;
    });
    return ok && committed;
}

bool QMRDBManager::updateDBCatWithCatType(qint64 catUUID, qint64 catType)
{
    return updateCatColumn(QStringLiteral("UPDATE cat SET catType = :catType WHERE uuid = :uuid"),
                           QStringLiteral("catType"), catUUID, catType);
}

bool QMRDBManager::updateDBCatWithSort(qint64 catUUID, qint64 sort)
{
    return updateCatColumn(QStringLiteral("UPDATE cat SET sort = :sort WHERE uuid = :uuid"), QStringLiteral("sort"),
                           catUUID, sort);
}

bool QMRDBManager::updateDBCatWithPID(qint64 catUUID, qint64 pid)
{
    const bool ok = updateCatColumn(QStringLiteral("UPDATE cat SET pid = :pid WHERE uuid = :uuid"),
                                    QStringLiteral("pid"), catUUID, pid);
    postArticleCategoryDidChange();
    return ok;
}

bool QMRDBManager::updateCatTreeParent(const TreeItem &item, const TreeItem &parentCat)
{
    if (!item || !parentCat)
        return false;
    bool isBelow = false;
    checkCatIsHasChildWithCat(item, parentCat, &isBelow);
    if (isBelow)
        return false;
    if (!updateDBCatWithPID(item->uuid, parentCat->uuid))
        return false;
    if (const TreeItem oldParent = item->parent.lock())
        oldParent->children.removeAll(item);
    item->parent = parentCat;
    if (!parentCat->children.contains(item))
        parentCat->children.append(item);
    return true;
}

bool QMRDBManager::deleteDBCatAndAllChildItem(qint64 catUUID)
{
    inDatabase([&](Database &db) { raiseCacheFlagsWithDB(db, RefetchCats); });
    const QList<qint64> scope = subtreeScope(catUUID);
    const QString list = inListOfUUIDs(scope);
    bool ok = false;
    const bool committed = inWriteTransaction([&](Database &db) {
        if (m_isCloudKitSync) {
            QList<QMRDBBaseData::Ptr> gone;
            for (qint64 uuid : scope) {
                auto cat = std::make_shared<QMRDBCat>();
                cat->uuid = uuid;
                gone.append(cat);
            }
            // In the table's order, as a scan gives them (the index on rid would order them by rid).
            SqliteRows links = db.executeQuery(
                QStringLiteral("SELECT rid,aid FROM cat_article WHERE rid IN (%1) ORDER BY id").arg(list));
            while (links.next())
                gone.append(std::make_shared<QMRDBCatArticle>(links.int64(0), links.int64(1)));
            links.close();
            queueForDeleteWithDB(db, gone);
        }
        const bool catsDeleted = db.executeUpdate(QStringLiteral("DELETE FROM cat WHERE uuid in (%1)").arg(list)).ok;
        const bool linksDeleted =
            db.executeUpdate(QStringLiteral("DELETE FROM cat_article WHERE rid IN (%1)").arg(list)).ok;
        ok = catsDeleted && linksDeleted;
        raiseCacheFlagsWithDB(db, RefetchUUIDCatsMap | RefetchArticleCatsMap | RefetchArticleTagsMap | RefetchCats);
        return ok;
    });
    postArticleCategoryDidChange();
    return ok && committed;
}

bool QMRDBManager::checkDBCatDocNameIsExist(const QString &name, qint64 catUUID, qint64 cCatUUID, qint64 cArtUUID)
{
    const TreeItem top = topCatByCatUUID(catUUID);
    const QString list = inListOfUUIDs(subtreeScope(top ? top->uuid : catUUID));
    const QString pattern = likePatternForName(name);
    bool taken = false;
    inDatabase([&](Database &db) {
        SqliteRows cats = db.executeQuery(
            QStringLiteral("SELECT uuid FROM cat WHERE uuid IN(%1) AND (docName LIKE ? ESCAPE '\\' OR name LIKE ? "
                           "ESCAPE '\\')")
                .arg(list),
            QVariantList{pattern, pattern});
        while (!taken && cats.next())
            taken = cats.int64(0) != cCatUUID;
        cats.close();
        SqliteRows articles = db.executeQuery(
            QStringLiteral("SELECT uuid FROM article WHERE uuid IN( SELECT DISTINCT aid FROM cat_article WHERE rid IN "
                           "(%1)) AND docName LIKE ? ESCAPE '\\'")
                .arg(list),
            QVariantList{pattern});
        while (!taken && articles.next())
            taken = articles.int64(0) != cArtUUID;
    });
    return taken;
}

// --- Path texts -----------------------------------------------------------------------------------

// The category list when it is cached and current; else each category's uuid, parent and name
// alone, in the table's order (the paths need no more, and a whole record is most of the time of
// reading it). A stale list stays stale for the readers that need whole records.
QMRDBManager::CatList QMRDBManager::categoriesForPaths()
{
    CatList cats;
    inDatabase([&](Database &db) {
        absorbPendingFlags();
        if (m_caches.cats && !(m_caches.flags & RefetchCats)) {
            cats = *m_caches.cats;
            return;
        }
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT uuid,pid,name FROM cat ORDER BY id"));
        while (rows.next()) {
            auto cat = std::make_shared<QMRDBCat>();
            cat->uuid = rows.int64(0);
            cat->pid = rows.int64(1);
            cat->name = rows.text(2);
            cats.append(std::move(cat));
        }
    });
    return cats;
}

QMRDBManager::PathMap QMRDBManager::dicCatsPathMaps()
{
    std::lock_guard lock(m_treeMutex);
    return m_dicCatsPathMaps;
}

QMRDBManager::PathMap QMRDBManager::fetchDicCatsPathData()
{
    if (m_catPathsStale.load() || dicCatsPathMaps().isEmpty()) {
        // The paths come from the categories alone: the tree built for them is not kept, as it
        // lacks the document counts a kept tree has.
        m_catPathsStale.store(false);
        const CatList cats = categoriesForPaths();
        {
            std::lock_guard lock(m_treeMutex);
            m_dicCatsPathMaps.clear();
        }
        TreeList tree;
        createCatTreeWithItems(cats, nullptr, tree, 0);
    }
    return dicCatsPathMaps();
}
