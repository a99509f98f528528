// The category tree: tree items for the sidebar, document counts, ancestors and descendants,
// moves, subtree deletion and the site's HTML file name check.

#include "library/QMRDBManager.h"

#include "platform/NotificationCenter.h"
#include "platform/SqliteQueue.h"

#include <QSet>

#include <algorithm>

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

} // namespace

// --- Building the tree ----------------------------------------------------------------------------

QMRDBManager::TreeList QMRDBManager::getAllItemDBCatTree()
{
    // This build refills the tree and the path map.
    m_catTreeStale.store(false);
    const CatList cats = getAllItemsDBCat();
    const CountMap counts = dicCatUUIDArticleCountMap();
    {
        std::lock_guard lock(m_treeMutex);
        m_dicCatsPathMaps.clear();
    }
    TreeList tree;
    createCatTreeWithItems(cats, nullptr, tree, 0);
    for (const TreeItem &item : tree)
        updateCatArticleCountWithMap(counts, item);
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
    const qint64 level = parent ? parent->level + 1 : 0;
    for (const CatPtr &cat : items) {
        if (cat->pid != pid || path.contains(cat->uuid))
            continue;
        TreeItem item = treeItemForCat(*cat);
        item->level = level;
        item->parent = parent;
        inArr.append(item);

        QString pathText;
        TreeItem ancestor = parent;
        for (int steps = 0; ancestor && steps < kMaxAncestorSteps; ++steps) {
            pathText.prepend(QStringLiteral("%1 / ").arg(ancestor->name));
            ancestor = ancestor->parent.lock();
        }
        pathText.append(item->name);
        {
            std::lock_guard lock(m_treeMutex);
            m_dicCatsPathMaps.insert(item->uuid, pathText);
        }

        TreeList children;
        path.append(cat->uuid);
        makeCatTreeLevel(items, item, children, cat->uuid, path);
        path.removeLast();
        for (const TreeItem &child : children)
            item->children.append(child);
    }
}

// --- Counting -------------------------------------------------------------------------------------

QMRDBManager::CountMap QMRDBManager::dicCatUUIDArticleCountMap()
{
    CountMap counts;
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(QStringLiteral(
            "SELECT c.rid,count(c.aid) FROM cat_article as c LEFT JOIN article as a WHERE a.uuid=c.aid AND a.state=1 "
            "GROUP BY rid"));
        while (rows.next())
            counts.insert(rows.int64(0), rows.int64(1));
    });
    return counts;
}

void QMRDBManager::updateCatArticleCountWithMap(const CountMap &map, const TreeItem &catTreeItem)
{
    walkSubtree(catTreeItem, [&](const TreeItem &item) {
        qint64 count = map.value(item->uuid, 0);
        const QList<qint64> scope = subtreeScope(item->uuid);
        if (scope.size() > 1) {
            count = countWithQuery(QStringLiteral("SELECT COUNT(*) FROM article WHERE uuid IN( SELECT DISTINCT aid FROM "
                                                  "cat_article WHERE rid IN (%1) ) AND state=1")
                                       .arg(inListOfUUIDs(scope)));
        }
        item->itemCount = count;
        return true;
    });
}

// --- Descendants ----------------------------------------------------------------------------------

void QMRDBManager::fetchCatAllChildWithItems(const CatList &items, TreeList &inArr, qint64 level)
{
    QList<qint64> path{level};
    collectChildren(items, inArr, level, path);
}

void QMRDBManager::collectChildren(const CatList &items, TreeList &inArr, qint64 pid, QList<qint64> &path)
{
    for (const CatPtr &cat : items) {
        if (cat->pid != pid || path.contains(cat->uuid))
            continue;
        inArr.append(treeItemForCat(*cat));
        path.append(cat->uuid);
        collectChildren(items, inArr, cat->uuid, path);
        path.removeLast();
    }
}

// The uuid followed by its descendants' uuids, each once.
QList<qint64> QMRDBManager::subtreeScope(qint64 rootUUID)
{
    TreeList children;
    fetchCatAllChildWithItems(getAllItemsDBCat(), children, rootUUID);
    QList<qint64> scope{rootUUID};
    for (const TreeItem &child : children) {
        if (!scope.contains(child->uuid))
            scope.append(child->uuid);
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
    inDatabase([&](Database &db) {
        raiseCacheFlagsWithDB(db, RefetchCats);
        ok = db.executeUpdate(sql, QVariantMap{{QStringLiteral("uuid"), catUUID}, {column, value}}).ok;
        ckSaveDBCatToCloudkitByUUID(catUUID, db);
    });
    return ok;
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
    inDatabase([&](Database &db) {
        if (m_isCloudKitSync) {
            QList<QMRDBBaseData::Ptr> gone;
            for (qint64 uuid : scope) {
                auto cat = std::make_shared<QMRDBCat>();
                cat->uuid = uuid;
                gone.append(cat);
            }
            SqliteRows links = db.executeQuery(QStringLiteral("SELECT rid,aid FROM cat_article WHERE rid IN (%1)").arg(list));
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
    });
    postArticleCategoryDidChange();
    return ok;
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

QMRDBManager::PathMap QMRDBManager::dicCatsPathMaps()
{
    std::lock_guard lock(m_treeMutex);
    return m_dicCatsPathMaps;
}

QMRDBManager::PathMap QMRDBManager::fetchDicCatsPathData()
{
    if (m_catTreeStale.load() || dicCatsPathMaps().isEmpty())
        getAllItemDBCatTree();
    return dicCatsPathMaps();
}
