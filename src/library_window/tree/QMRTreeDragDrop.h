#pragma once

#include "library/QMRCatTreeItem.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QMRDBManager;

inline const QString kQMR_LIB_TREE_PASTEBOARD_TYPE = QStringLiteral("kQMR_LIB_TREE_PASTEBOARD_TYPE");
inline const QString kQMR_LIB_DOC_PASTEBOARD_TYPE = QStringLiteral("kQMR_LIB_DOC_PASTEBOARD_TYPE");
inline const QString kQMRTreeViewControllerReloadOutlineViewNotification =
    QStringLiteral("kQMRTreeViewControllerReloadOutlineViewNotification");

// The drops the library tree takes: category nodes dragged inside the tree (re-parent and
// re-order) and documents dragged from the window's list (file into a category or tag, take out,
// add, move to or from the Trash). Pure rules over nodes and the library database, so that the
// outline view only has to say what is dragged, where and with which keys.
//
// Main thread; every database call is synchronous.
class QMRTreeDragDrop
{
public:
    using Node = QMRCatTreeItem::Ptr;

    // The operation a drop would do: move (16), add (1), remove (32), none (0).
    enum Operation { None = 0, Copy = 1, Move = 16, Delete = 32 };

    // One dragged document: its id and state (1 live, 0 in the Trash).
    struct DraggedDocument
    {
        qint64 uuid = 0;
        qint32 state = 1;
        bool operator==(const DraggedDocument &) const = default;
    };
    // What the document list lists now.
    struct ListedSource
    {
        qint64 fetchUUID = 0;
        bool isFetchTag = false;
        QString fetchTagName;
        qint64 fetchInCatUUID = 0;
    };
    // What a documents drop did, for the refreshes that follow it.
    struct DocumentsDropResult
    {
        bool accepted = false;
        bool postedCategoryChanged = false;
        bool postedReload = false;
    };

    // Alt removes, else Ctrl adds, else a move (Alt wins).
    static Operation operationForModifiers(Qt::KeyboardModifiers modifiers);

    // The document payload: a list of {"uuid": 64-bit, "state": 32-bit} maps, one per dragged
    // document in row order. Decoding is strict: anything else gives nothing.
    static QByteArray encodeDocuments(const QList<DraggedDocument> &documents);
    static std::optional<QList<DraggedDocument>> decodeDocuments(const QByteArray &data);

    // Whether the first node is the second or lies below it.
    static bool treeNodeIsDescendantOfNode(const QMRCatTreeItem *node, const QMRCatTreeItem *ancestor);

    // Validation of a re-order of `dragged` onto `target` at `childIndex` (-1: onto the row).
    static Operation validateLocalReorder(const QList<Node> &dragged, const Node &target, int childIndex);
    // Validation of a documents drop.
    static Operation validateDocumentsDrop(const Node &target, int childIndex, Qt::KeyboardModifiers modifiers);

    // Carries out a re-order: parents, kinds and sorts in the database and on the nodes; posts the
    // reload notification. Returns the moved nodes (in drag order), or nothing when refused.
    static std::optional<QList<Node>> acceptLocalReorder(QMRDBManager &db, const QList<Node> &dragged,
                                                         const Node &root, const Node &target, int childIndex,
                                                         velto::platform::NotificationCenter &center);
    // Carries out a documents drop onto a category, a tag or the Trash.
    static DocumentsDropResult acceptDocumentsDrop(QMRDBManager &db, const QList<DraggedDocument> &documents,
                                                   const Node &target, const ListedSource &listed,
                                                   Operation operation,
                                                   velto::platform::NotificationCenter &center);

private:
    static bool isFixedKind(qint64 catType);
};
