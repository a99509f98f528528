/*
 * Checks reordering inside the library tree and dropping documents onto it, both as a question
 * (which operation a drop would be) and as a deed (what the accepted drop changes). The fixture
 * holds a node tree in memory beside matching category rows, so a moved node can be compared with
 * what was stored. Steps inside the accept tests build on one another, since each starts from the
 * state the last one left. The final checks cover the encoded form of dragged documents.
 */
#include "library/LibraryTestSupport.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/tree/QMRTreeDragDrop.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

using Node = QMRTreeDragDrop::Node;
using Op = QMRTreeDragDrop::Operation;
using Doc = QMRTreeDragDrop::DraggedDocument;

// A small library: root with Trash, Inbox (tags below), Recent, Uncategorized, then
// A(1001, general) > A1(1011) > A11(1111); B(1002, general); C(1003, general); S(1004, site).
class LibraryTreeDragDropTest : public LibraryManagerTest
{
protected:
    void SetUp() override
    {
        m_db = &manager();
        m_root = node(0, QMRBaseTreeItem::CatTypeGroup, nullptr);
        m_trash = node(14, QMRBaseTreeItem::CatTypeTrash, m_root);
        m_inbox = node(15, QMRBaseTreeItem::CatTypeInbox, m_root);
        m_recentNode = node(18, QMRBaseTreeItem::CatTypeRecent, m_root);
        m_uncat = node(19, QMRBaseTreeItem::CatTypeUncategorised, m_root);
        // These sorts lie below the 10 to 13 of the top categories, so the root's sorted children
        // are 14, 15, 18, 19, then 1001 to 1004. The first category therefore stands at index 4,
        // which the index cases rely on.
        m_trash->sort = 1, m_inbox->sort = 2, m_recentNode->sort = 3, m_uncat->sort = 4;
        a = cat(1001, QMRBaseTreeItem::CatTypeGeneral, m_root, 10);
        a1 = cat(1011, QMRBaseTreeItem::CatTypeSub, a, 1);
        a11 = cat(1111, QMRBaseTreeItem::CatTypeSub, a1, 1);
        b = cat(1002, QMRBaseTreeItem::CatTypeGeneral, m_root, 11);
        c = cat(1003, QMRBaseTreeItem::CatTypeGeneral, m_root, 12);
        s = cat(1004, QMRBaseTreeItem::CatTypeSite, m_root, 13);
        notes = node(5001, QMRBaseTreeItem::CatTypeTag, m_inbox);
        notes->name = QStringLiteral("notes");
        for (qint64 id : {2001, 2002, 2003})
            ASSERT_TRUE(runSql(db(), QStringLiteral("INSERT INTO article (uuid, state, dateModif) VALUES (%1, 1, 5);")
                                         .arg(id)));
    }

    // The parent's children list owns the node, while the link back is weak and has to be read
    // with lock(). A null parent leaves the node unattached, as for the root.
    Node node(qint64 uuid, qint64 type, const Node &parent)
    {
        auto n = std::make_shared<QMRCatTreeItem>();
        n->uuid = uuid;
        n->catType = type;
        n->name = QString::number(uuid);
        if (parent) {
            n->parent = parent;
            parent->children.append(n);
        }
        return n;
    }
    // Writes the row and then builds a node with the same values, so database and tree agree
    // before anything is moved. The parent must not be null; a top category gets pid 0, the uuid
    // of the root.
    Node cat(qint64 uuid, qint64 type, const Node &parent, qint64 sort)
    {
        QMRDBCat record;
        record.uuid = uuid;
        record.pid = parent->uuid;
        record.catType = qint32(type);
        record.sort = sort;
        record.name = QString::number(uuid);
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and does not
        // compile in a function that returns a Node.
        EXPECT_TRUE(m_db->insertItemDBCat(record));
        Node n = node(uuid, type, parent);
        n->sort = sort;
        return n;
    }
    QList<qint64> childIDs(const Node &parent) const
    {
        QList<qint64> ids;
        for (const auto &child : parent->sortedChildren())
            ids.append(std::static_pointer_cast<QMRCatTreeItem>(child)->uuid);
        return ids;
    }
    // Reads the column from the database, so a change made to the node alone does not satisfy a
    // check. With no matching row the result is 0.
    qint64 stored(qint64 uuid, const char *column) const
    {
        return queryColumn(db(), QStringLiteral("SELECT %1 FROM cat WHERE uuid=%2").arg(column).arg(uuid)).value(0).toLongLong();
    }
    qint64 state(qint64 uuid) const
    {
        return queryColumn(db(), QStringLiteral("SELECT state FROM article WHERE uuid=%1").arg(uuid)).value(0).toLongLong();
    }

    QMRDBManager *m_db = nullptr;
    platform::NotificationCenter m_center;
    Node m_root, m_trash, m_inbox, m_recentNode, m_uncat, a, a1, a11, b, c, s, notes;
};

// Root gaps 0 and 2 lie before or among the fixed nodes and are refused, gap 4 comes right after
// them and is allowed. A onto A11 is refused because A would become its own ancestor. One tag
// among the dragged nodes refuses the whole drag, as {b, notes} shows.
TEST_F(LibraryTreeDragDropTest, ReorderValidationTable)
{
    const struct {
        const char *name;
        QList<Node> dragged;
        Node target;
        // -1 is a drop on the row itself; 0 and up is a gap among the target's sorted children.
        int index;
        Op expected;
    } cases[] = {
        {"root index 2 (between Recent and Uncategorized)", {b}, m_root, 2, Op::None},
        {"root index 0", {b}, m_root, 0, Op::None},
        {"root index 4, first category", {b}, m_root, 4, Op::Move},
        {"onto the root row", {a1}, m_root, -1, Op::Move},
        {"onto itself", {a}, a, -1, Op::None},
        {"into its own subtree", {a}, a11, -1, Op::None},
        {"a drag with a tag", {b, notes}, c, -1, Op::None},
        {"onto Trash", {b}, m_trash, -1, Op::None},
        {"onto Inbox", {b}, m_inbox, -1, Op::None},
        {"onto a tag", {b}, notes, -1, Op::None},
        {"into a sibling", {b}, a, 0, Op::Move},
        {"no target", {b}, nullptr, -1, Op::None},
    };
    for (const auto &t : cases)
        EXPECT_EQ(QMRTreeDragDrop::validateLocalReorder(t.dragged, t.target, t.index), t.expected) << t.name;
    // A fixed node passes validation but acceptance refuses it without a change.
    EXPECT_EQ(QMRTreeDragDrop::validateLocalReorder({m_trash}, a, -1), Op::Move);
    EXPECT_FALSE(QMRTreeDragDrop::acceptLocalReorder(*m_db, {m_trash}, m_root, a, -1, m_center));
    EXPECT_EQ(m_trash->parent.lock(), m_root);
}

TEST_F(LibraryTreeDragDropTest, ReorderReparentsRetypesAndRenumbers)
{
    // Three siblings re-ordered: C dropped at index 4 (first category) renumbers all from 80.
    auto moved = QMRTreeDragDrop::acceptLocalReorder(*m_db, {c}, m_root, m_root, 4, m_center);
    ASSERT_TRUE(moved);
    // C leaves index 6 and goes in at 4, so A and B each move one place on and S stays last.
    EXPECT_EQ(childIDs(m_root), (QList<qint64> {14, 15, 18, 19, 1003, 1001, 1002, 1004}));
    // The numbers follow the new order, and they are read from the rows: siblings that were not
    // dragged have to be saved too.
    EXPECT_EQ((QList<qint64> {stored(1003, "sort"), stored(1001, "sort"), stored(1002, "sort"), stored(1004, "sort")}),
              (QList<qint64> {80, 81, 82, 83}));
    EXPECT_EQ(m_trash->sort, 1) << "fixed nodes keep their sort";

    // A sub-category dropped onto the root row becomes a top-level general category, last.
    ASSERT_TRUE(QMRTreeDragDrop::acceptLocalReorder(*m_db, {a1}, m_root, m_root, -1, m_center));
    EXPECT_EQ(a1->catType, QMRBaseTreeItem::CatTypeGeneral);
    EXPECT_EQ(stored(1011, "catType"), 12);
    EXPECT_EQ(stored(1011, "pid"), 0);
    EXPECT_EQ(childIDs(m_root).last(), 1011);
    EXPECT_EQ(a11->parent.lock(), a1) << "its subtree moves with it";

    // A site top category dropped into a category becomes a sub-category.
    ASSERT_TRUE(QMRTreeDragDrop::acceptLocalReorder(*m_db, {s}, m_root, b, -1, m_center));
    EXPECT_EQ(s->catType, QMRBaseTreeItem::CatTypeSub);
    EXPECT_EQ(stored(1004, "pid"), 1002);
    // B had no children before, so S comes first there and the numbering starts at 80 again for
    // this parent.
    EXPECT_EQ(stored(1004, "sort"), 80);
    // Back on the root it is a sub-category no longer a site: it becomes general.
    ASSERT_TRUE(QMRTreeDragDrop::acceptLocalReorder(*m_db, {s}, m_root, m_root, -1, m_center));
    EXPECT_EQ(stored(1004, "catType"), 12);
}

// On a category no key moves, Ctrl copies, and Alt deletes even while Ctrl is held, so Alt has to
// win over Ctrl.
TEST_F(LibraryTreeDragDropTest, DocumentsValidationOnlyOntoCategoriesTagsAndTrash)
{
    const struct {
        Node target;
        int index;
        Qt::KeyboardModifiers modifiers;
        Op expected;
    } cases[] = {
        {a, -1, Qt::NoModifier, Op::Move},
        {a, -1, Qt::AltModifier | Qt::ControlModifier, Op::Delete},
        {a, -1, Qt::ControlModifier, Op::Copy},
        {notes, -1, Qt::NoModifier, Op::Move},
        {m_trash, -1, Qt::NoModifier, Op::Move},
        {a, 0, Qt::NoModifier, Op::None},
        {m_root, -1, Qt::NoModifier, Op::None},
        {m_inbox, -1, Qt::NoModifier, Op::None},
        {m_recentNode, -1, Qt::NoModifier, Op::None},
        {m_uncat, -1, Qt::NoModifier, Op::None},
    };
    for (const auto &t : cases)
        EXPECT_EQ(QMRTreeDragDrop::validateDocumentsDrop(t.target, t.index, t.modifiers), t.expected)
            << t.target->uuid << " at " << t.index;
}

// Document 2001 passes through {1001}, {1002}, {1002, 1003} and {1003}; 2002 goes from {1001,
// 1003} to {1003, 1002} and keeps that in the Trash.
TEST_F(LibraryTreeDragDropTest, DocumentsDropsFileByModifiers)
{
    // The listing the documents are dragged out of. A move needs it to know which category they
    // leave.
    const QMRTreeDragDrop::ListedSource listA {1001, false, QString(), 0};
    const QMRTreeDragDrop::ListedSource listNotes {5001, true, QStringLiteral("notes"), 0};
    m_db->updateDBArticleWithCatIIDS(2001, {1001});
    m_db->updateDBArticleWithCatIIDS(2002, {1001, 1003});

    // Alt onto a category they are not in: nothing changes, the refreshes still come.
    auto r = QMRTreeDragDrop::acceptDocumentsDrop(*m_db, {{2001, 1}}, b, listA, Op::Delete, m_center);
    EXPECT_TRUE(r.accepted && r.postedReload && r.postedCategoryChanged);
    EXPECT_EQ(m_db->articleCatsIIDSByArticleUUID(2001), (QList<qint64> {1001}));

    // Moved onto A itself: unchanged; moved from A to B: leave A, join B.
    QMRTreeDragDrop::acceptDocumentsDrop(*m_db, {{2001, 1}}, a, listA, Op::Move, m_center);
    EXPECT_EQ(m_db->articleCatsIIDSByArticleUUID(2001), (QList<qint64> {1001}));
    QMRTreeDragDrop::acceptDocumentsDrop(*m_db, {{2001, 1}, {2002, 1}}, b, listA, Op::Move, m_center);
    EXPECT_EQ(m_db->articleCatsIIDSByArticleUUID(2001), (QList<qint64> {1002}));
    // 1001 is taken out and 1002 appended. The comparison is ordered, so 1003 has to stay in front
    // of the newcomer.
    EXPECT_EQ(m_db->articleCatsIIDSByArticleUUID(2002), (QList<qint64> {1003, 1002}));

    // Ctrl adds; Alt takes out.
    QMRTreeDragDrop::acceptDocumentsDrop(*m_db, {{2001, 1}}, c, listA, Op::Copy, m_center);
    EXPECT_EQ(m_db->articleCatsIIDSByArticleUUID(2001), (QList<qint64> {1002, 1003}));
    // Delete acts on the target and not on the source listing: 2001 left A earlier, and here it
    // loses 1002.
    QMRTreeDragDrop::acceptDocumentsDrop(*m_db, {{2001, 1}}, b, listA, Op::Delete, m_center);
    EXPECT_EQ(m_db->articleCatsIIDSByArticleUUID(2001), (QList<qint64> {1003}));

    // Onto the Trash: state 0, categories and tags kept.
    m_db->updateDBArticleWithTagNames(2002, {QStringLiteral("notes")});
    // The operation passed is Copy, yet the Trash changes the state and adds no category.
    QMRTreeDragDrop::acceptDocumentsDrop(*m_db, {{2002, 1}}, m_trash, listA, Op::Copy, m_center);
    EXPECT_EQ(state(2002), 0);
    EXPECT_EQ(m_db->articleCatsIIDSByArticleUUID(2002), (QList<qint64> {1003, 1002}));
    EXPECT_EQ(m_db->articleTagsNamesByArticleUUID(2002), QStringList {QStringLiteral("notes")});

    // Trashed ones onto a tag come back with the tag, whatever the keys.
    m_db->updateDBArticleWithState(2003, 0);
    // The second number of a dragged document is its state, 0 for trashed. Delete is passed, but
    // the document is restored and tagged all the same.
    auto t = QMRTreeDragDrop::acceptDocumentsDrop(*m_db, {{2003, 0}}, notes, listNotes, Op::Delete, m_center);
    EXPECT_TRUE(t.postedCategoryChanged);
    EXPECT_EQ(state(2003), 1);
    EXPECT_EQ(m_db->articleTagsNamesByArticleUUID(2003), QStringList {QStringLiteral("notes")});

    // Never onto the root, Inbox, Recent or Uncategorized.
    for (const Node &target : {m_root, m_inbox, m_recentNode, m_uncat})
        EXPECT_FALSE(QMRTreeDragDrop::acceptDocumentsDrop(*m_db, {{2001, 1}}, target, listA, Op::Move, m_center).accepted);
}

// Decoding gives either the full list, in order, or no value at all; a payload of the wrong shape
// is never taken in part.
TEST_F(LibraryTreeDragDropTest, DocumentPayloadIsDecodedStrictly)
{
    const QList<Doc> docs {{2001, 1}, {2002, 0}};
    EXPECT_EQ(QMRTreeDragDrop::decodeDocuments(QMRTreeDragDrop::encodeDocuments(docs)), docs);
    EXPECT_FALSE(QMRTreeDragDrop::decodeDocuments("garbage"));
    EXPECT_FALSE(QMRTreeDragDrop::decodeDocuments(QCborValue(QCborArray {QCborMap {{QStringLiteral("uuid"), "x"},
                                                                                   {QStringLiteral("state"), 1}}})
                                                      .toCbor()));
    // Both required entries are well formed here, so the additional key alone causes the refusal.
    EXPECT_FALSE(QMRTreeDragDrop::decodeDocuments(
        QCborValue(QCborArray {QCborMap {{QStringLiteral("uuid"), 1}, {QStringLiteral("state"), 1},
                                         {QStringLiteral("extra"), 1}}})
            .toCbor()));
}

} // namespace
} // namespace velto::test
