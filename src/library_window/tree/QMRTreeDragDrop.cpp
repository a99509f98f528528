/*
 * Holds the rules and the database work for drops on the library tree, for tree nodes moved within
 * it and for documents dragged onto a node. The validate functions only answer which operation a
 * drop would be; the accept functions check again, write through QMRDBManager and then post
 * notifications so that listeners can reload. Documents travel as a CBOR list of uuid and state
 * pairs, and the state carried in the drag decides whether a drop also restores the document.
 */
#include "library_window/tree/QMRTreeDragDrop.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "library/QMRDBManager.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

namespace {

using Node = QMRTreeDragDrop::Node;

Node catNode(const QMRBaseTreeItem::Ptr &node)
{
    // Gives null for a node that is not a QMRCatTreeItem, and the caller leaves such nodes out.
    return std::dynamic_pointer_cast<QMRCatTreeItem>(node);
}

} // namespace

bool QMRTreeDragDrop::isFixedKind(qint64 catType)
{
    return catType == QMRBaseTreeItem::CatTypeTrash || catType == QMRBaseTreeItem::CatTypeInbox
           || catType == QMRBaseTreeItem::CatTypeRecent || catType == QMRBaseTreeItem::CatTypeUncategorised;
}

QMRTreeDragDrop::Operation QMRTreeDragDrop::operationForModifiers(Qt::KeyboardModifiers modifiers)
{
    // Alt is tested first, so Alt together with Control means Delete.
    if (modifiers & Qt::AltModifier)
        return Delete;
    if (modifiers & Qt::ControlModifier)
        return Copy;
    return Move;
}

QByteArray QMRTreeDragDrop::encodeDocuments(const QList<DraggedDocument> &documents)
{
    QCborArray array;
    // decodeDocuments() accepts exactly these two keys, so a key added here must be added there as
    // well.
    for (const DraggedDocument &doc : documents)
        array.append(QCborMap {{QStringLiteral("uuid"), doc.uuid}, {QStringLiteral("state"), doc.state}});
    return QCborValue(array).toCbor();
}

std::optional<QList<QMRTreeDragDrop::DraggedDocument>> QMRTreeDragDrop::decodeDocuments(const QByteArray &data)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(data, &error);
    // An empty array is valid and yields an empty list; nullopt means that the data could not be
    // read.
    if (error.error != QCborError::NoError || !value.isArray())
        return std::nullopt;
    QList<DraggedDocument> out;
    for (const QCborValue &entry : value.toArray()) {
        if (!entry.isMap())
            return std::nullopt;
        const QCborMap map = entry.toMap();
        const QCborValue uuid = map.value(QStringLiteral("uuid"));
        const QCborValue state = map.value(QStringLiteral("state"));
        // One malformed entry rejects the whole drag instead of dropping part of it. The size
        // check also refuses maps with additional keys.
        if (map.size() != 2 || !uuid.isInteger() || !state.isInteger())
            return std::nullopt;
        const qint64 s = state.toInteger();
        // The range is checked before narrowing, because a larger value would otherwise turn into
        // a different state without notice.
        if (s < std::numeric_limits<qint32>::min() || s > std::numeric_limits<qint32>::max())
            return std::nullopt;
        out.append({uuid.toInteger(), static_cast<qint32>(s)});
    }
    return out;
}

bool QMRTreeDragDrop::treeNodeIsDescendantOfNode(const QMRCatTreeItem *node, const QMRCatTreeItem *ancestor)
{
    if (!ancestor)
        return false;
    // A parent is reached through a weak link, so this pointer keeps the current ancestor alive
    // while n refers to it.
    Node keep;
    for (const QMRCatTreeItem *n = node; n;) {
        // The test comes before the first step up, so a node counts as its own descendant. That is
        // what makes validateLocalReorder() refuse a node dropped on itself.
        if (n == ancestor)
            return true;
        keep = n->parent.lock();
        n = keep.get();
    }
    return false;
}

QMRTreeDragDrop::Operation QMRTreeDragDrop::validateLocalReorder(const QList<Node> &dragged, const Node &target,
                                                                 int childIndex)
{
    if (!target)
        return None;
    const qint64 kind = target->catType;
    if (isFixedKind(kind) || kind == QMRBaseTreeItem::CatTypeTag)
        return None;
    // The four fixed nodes lead the root's children; nothing goes above or among them.
    if (kind == QMRBaseTreeItem::CatTypeGroup && static_cast<unsigned>(childIndex) < 4)
        return None;
    for (const Node &node : dragged) {
        if (!node || node->catType == QMRBaseTreeItem::CatTypeTag)
            return None;
        // Moving a node below itself would cut its branch off from the root and close it into a
        // loop.
        if (treeNodeIsDescendantOfNode(target.get(), node.get()))
            return None;
    }
    return Move;
}

QMRTreeDragDrop::Operation QMRTreeDragDrop::validateDocumentsDrop(const Node &target, int childIndex,
                                                                  Qt::KeyboardModifiers modifiers)
{
    // Documents go onto a node, not between two rows, so only the child index -1 is accepted.
    if (!target || childIndex != -1)
        return None;
    const qint64 kind = target->catType;
    // Trash is not in this list: dropping documents there is allowed and moves them to the trash
    // state.
    if (kind == QMRBaseTreeItem::CatTypeGroup || kind == QMRBaseTreeItem::CatTypeInbox
        || kind == QMRBaseTreeItem::CatTypeRecent || kind == QMRBaseTreeItem::CatTypeUncategorised)
        return None;
    return operationForModifiers(modifiers);
}

std::optional<QList<Node>> QMRTreeDragDrop::acceptLocalReorder(QMRDBManager &db, const QList<Node> &dragged,
                                                               const Node &root, const Node &target, int childIndex,
                                                               velto::platform::NotificationCenter &center)
{
    if (!target || dragged.isEmpty())
        return std::nullopt;
    if (validateLocalReorder(dragged, target, childIndex) == None)
        return std::nullopt;
    // All dragged nodes are checked before the first database write, so a refusal here leaves
    // nothing half moved. Null nodes were already refused by validateLocalReorder().
    for (const Node &node : dragged)
        if (isFixedKind(node->catType))
            return std::nullopt;

    // The order is taken before any parent changes, because childIndex refers to the children as
    // they stood at the time of the drop.
    QList<Node> order;
    for (const auto &child : target->sortedChildren())
        if (Node n = catNode(child))
            order.append(n);
    const bool hadChildren = !order.isEmpty();

    QList<Node> moved;
    for (const Node &node : dragged) {
        // A node whose parent could not be updated is left out of the rest: it keeps its kind and
        // is missing from the returned list.
        if (!db.updateCatTreeParent(node, target))
            continue;
        // The kind follows the new depth. Directly under the root a site stays a site and anything
        // else becomes General; under any other node all become Sub, sites included.
        qint64 newType = QMRBaseTreeItem::CatTypeSub;
        if (target == root || target->catType == QMRBaseTreeItem::CatTypeGroup)
            newType = node->catType == QMRBaseTreeItem::CatTypeSite ? QMRBaseTreeItem::CatTypeSite
                                                                    : QMRBaseTreeItem::CatTypeGeneral;
        db.updateDBCatWithCatType(node->uuid, newType);
        // The node in memory gets the same value as the database, so the two agree before the tree
        // is reloaded.
        node->catType = newType;
        moved.append(node);
    }
    if (moved.isEmpty())
        return std::nullopt;

    if (childIndex == -1 || !hadChildren) {
        // A node that was already a child moves to the end rather than standing twice.
        for (const Node &node : moved)
            order.removeAll(node);
        order.append(moved);
    } else {
        int before = 0;
        for (const Node &node : moved) {
            const int at = order.indexOf(node);
            if (at < 0)
                continue;
            order.removeAt(at);
            if (at < childIndex)
                ++before;
        }
        int insertAt = std::clamp(childIndex - before, 0, int(order.size()));
        for (const Node &node : moved)
            order.insert(insertAt++, node);
    }

    // Siblings are numbered afresh from 80 in their new order. Nodes with a uuid up to 999 are
    // passed over and use up no number: uuids 4, 1500 and 1501 leave the first alone and give the
    // others 80 and 81.
    qint64 sort = 80;
    for (const Node &node : order) {
        if (node->uuid <= 999)
            continue;
        db.updateDBCatWithSort(node->uuid, sort);
        node->sort = sort;
        ++sort;
    }
    center.post(kQMRTreeViewControllerReloadOutlineViewNotification);
    // Holds only the nodes that really moved, which may be fewer than were dragged.
    return moved;
}

QMRTreeDragDrop::DocumentsDropResult QMRTreeDragDrop::acceptDocumentsDrop(
    QMRDBManager &db, const QList<DraggedDocument> &documents, const Node &target, const ListedSource &listed,
    Operation operation, velto::platform::NotificationCenter &center)
{
    DocumentsDropResult result;
    if (!target)
        return result;
    // The same targets are refused as in validateDocumentsDrop(), so this function does not depend
    // on the caller having validated first.
    const qint64 kind = target->catType;
    if (kind == QMRBaseTreeItem::CatTypeGroup || kind == QMRBaseTreeItem::CatTypeInbox
        || kind == QMRBaseTreeItem::CatTypeRecent || kind == QMRBaseTreeItem::CatTypeUncategorised)
        return result;
    result.accepted = true;

    const bool isTag = kind == QMRBaseTreeItem::CatTypeTag;
    const bool isTrash = kind == QMRBaseTreeItem::CatTypeTrash;
    const QString tagKey = target->name;
    const qint64 catKey = target->uuid;

    bool processed = false;
    bool categoryChanged = false;
    for (const DraggedDocument &doc : documents) {
        // A document that is no longer in the database is skipped, and it does not count towards
        // the reload below.
        if (!db.itemDBArticleWithUUID(doc.uuid))
            continue;
        processed = true;
        if (isTrash) {
            // State 0 is the trash. The document's tags and categories are left as they are, and
            // the requested operation plays no part.
            db.updateDBArticleWithState(doc.uuid, 0);
            continue;
        }
        // Only the list that matches the target is loaded. The lambdas below work on that one, so
        // a drop on a tag never rewrites categories, nor the reverse.
        QStringList tags = isTag ? db.articleTagsNamesByArticleUUID(doc.uuid) : QStringList();
        QList<qint64> cats = isTag ? QList<qint64>() : db.articleCatsIIDSByArticleUUID(doc.uuid);
        auto hasKey = [&] {
            // Tags match without regard to case, so a document tagged "Work" does not get a second
            // tag "work".
            return isTag ? tags.contains(tagKey, Qt::CaseInsensitive) : cats.contains(catKey);
        };
        auto addKey = [&] {
            if (hasKey())
                return;
            if (isTag)
                tags.append(tagKey);
            else
                cats.append(catKey);
        };
        auto write = [&] {
            if (isTag)
                db.updateDBArticleWithTagNames(doc.uuid, tags);
            else
                db.updateDBArticleWithCatIIDS(doc.uuid, cats);
        };

        // A document dragged out of the trash is restored to state 1 and given the target,
        // whatever the operation. The category notification is needed only if it did not have the
        // target already.
        if (doc.state == 0) {
            db.updateDBArticleWithState(doc.uuid, 1);
            const bool had = hasKey();
            addKey();
            write();
            if (!had)
                categoryChanged = true;
            continue;
        }
        // Set for every document that was not in the trash, even if its list ends up unchanged.
        categoryChanged = true;
        if (operation == Delete) {
            if (isTag)
                tags.removeIf([&](const QString &t) { return t.compare(tagKey, Qt::CaseInsensitive) == 0; });
            else
                cats.removeAll(catKey);
        } else if (operation == Copy) {
            addKey();
        } else {
            // Dropping onto the very tag or category being listed must not remove it, so a move
            // there leaves the list as it was.
            const bool ontoListed = isTag ? (listed.isFetchTag && listed.fetchTagName == tagKey)
                                          : (!listed.isFetchTag && listed.fetchUUID == catKey);
            if (!ontoListed) {
                // The source is removed only if it is of the target's kind. Moving from listed
                // category 1500 to 1600 turns [1500, 1700] into [1700, 1600], while moving from a
                // category to a tag adds the tag and keeps the category.
                if (isTag && listed.isFetchTag)
                    tags.removeIf([&](const QString &t) {
                        return t.compare(listed.fetchTagName, Qt::CaseInsensitive) == 0;
                    });
                else if (!isTag && !listed.isFetchTag)
                    cats.removeAll(listed.fetchUUID);
                addKey();
            }
        }
        write();
    }

    if (categoryChanged) {
        center.post(kQMRLibraryCategoryItemDidChangedNotification);
        result.postedCategoryChanged = true;
    }
    // The reload is also posted when no document was found, provided the target is the category
    // being listed.
    if (processed || catKey == listed.fetchUUID) {
        center.post(kQMRTreeViewControllerReloadOutlineViewNotification);
        result.postedReload = true;
    }
    return result;
}
