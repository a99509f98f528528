/*
 * Checks the in-memory category node: its key list, sorting, parent test, description, copying and
 * archiving. Nodes own their children, while a child refers to its parent weakly, so each test
 * keeps the parent in a local variable. The link in both directions is set by hand. Copies and
 * decoded nodes come back without a parent link, and decoded ones without a level too.
 */
#include "library/QMRCatTreeItem.h"
#include "platform/SecureArchive.h"

#include <gtest/gtest.h>

namespace velto::test {
namespace {

// Builds a detached node with no parent or children. The type defaults to 13, the value the tests
// use for sub-categories.
QMRCatTreeItem::Ptr node(const QString &name, qint64 uuid, qint64 sort, qint64 type = 13)
{
    auto item = std::make_shared<QMRCatTreeItem>();
    item->name = name;
    item->uuid = uuid;
    item->sort = sort;
    item->catType = type;
    item->libName = QStringLiteral("main");
    return item;
}

TEST(CategoryTreeItem, KeysSortingAndDatabaseParents)
{
    const auto parent = node("Top", 160000000000001, 10, 12);
    // The parent and the level are not among the keys, which agrees with the archive test, where
    // neither survives.
    EXPECT_EQ(parent->mutableKeys(), (QStringList{"name", "itemCount", "children", "catType", "uuid", "libName", "sort", "sfIconName"}));
    EXPECT_TRUE(parent->isLeaf());
    const auto a = node("a", 160000000000002, 10);
    const auto b = node("b", 160000000000003, -1);
    const auto c = node("c", 160000000000004, 10);
    for (const auto &child : {a, b, c}) {
        child->parent = parent;
        parent->children.append(child);
    }
    const auto sorted = parent->sortedChildren();
    // b was added second but sorts first, as -1 is below 10. The order of a and c, which tie at
    // 10, is not asserted.
    EXPECT_EQ(sorted.first(), b);
    EXPECT_FALSE(parent->isLeaf());

    struct Case
    {
        QMRCatTreeItem::Ptr item;
        bool expected;
    };
    // This node has a parent and must still answer false, so a parent link alone is not enough.
    // The top node and the orphan answer false because they have none.
    const auto fixed = node("Inbox", 15, 1, 15);
    fixed->parent = parent;
    const Case cases[] = {{a, true}, {parent, false}, {fixed, false}, {node("orphan", 160000000000009, 1), false}};
    for (const Case &c : cases)
        EXPECT_EQ(c.item->isHaveDBParent(), c.expected) << c.item->name.toStdString();
    EXPECT_EQ(a->description(), QStringLiteral("{lib:main, name:a,uuid:160000000000002 sort:10 catType:13 }"));
}

TEST(CategoryTreeItem, CopyKeepsValuesAndChildNodesWithoutParent)
{
    const auto parent = node("Top", 160000000000001, 10, 12);
    const auto child = node("child", 160000000000002, 20);
    child->parent = parent;
    parent->children.append(child);
    parent->sfIconName = QStringLiteral("folder");
    auto copy = std::dynamic_pointer_cast<QMRCatTreeItem>(child->copyItem());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, child->name);
    EXPECT_EQ(copy->uuid, child->uuid);
    EXPECT_TRUE(copy->parent.expired());
    auto topCopy = std::dynamic_pointer_cast<QMRCatTreeItem>(parent->copyItem());
    ASSERT_EQ(topCopy->children.size(), 1);
    // The copy is shallow: both parents hold the same child object, so a change to that child
    // shows through either one.
    EXPECT_EQ(topCopy->children.first(), child); // the same child node
    EXPECT_EQ(topCopy->sfIconName, QStringLiteral("folder"));
}

TEST(CategoryTreeItem, ArchiveRoundTripRestoresChildrenButNoParentOrLevel)
{
    QMRCatTreeItem::registerArchiveClasses();
    const auto parent = node("Top", 160000000000001, 10, 11);
    parent->itemCount = 7;
    // Set to values other than 0, so the zeros read back below show that levels are not archived.
    parent->level = 3;
    const auto child = node("child", 160000000000002, 20);
    child->parent = parent;
    child->level = 1;
    parent->children.append(child);
    const auto bytes = velto::platform::SecureArchive::encode(velto::platform::archivedRecordValue(parent));
    ASSERT_TRUE(bytes);
    // The permitted class is the base name, although a QMRCatTreeItem was encoded. The casts below
    // confirm that the decoded objects still have the derived type.
    const auto value = velto::platform::SecureArchive::decode(*bytes, {QStringLiteral("QMRBaseTreeItem")});
    ASSERT_TRUE(value);
    const auto read = velto::platform::archivedRecord<QMRCatTreeItem>(*value);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, QStringLiteral("Top"));
    EXPECT_EQ(read->itemCount, 7);
    EXPECT_EQ(read->catType, 11);
    EXPECT_EQ(read->level, 0);
    ASSERT_EQ(read->children.size(), 1);
    const auto readChild = std::dynamic_pointer_cast<QMRCatTreeItem>(read->children.first());
    ASSERT_TRUE(readChild);
    EXPECT_EQ(readChild->uuid, child->uuid);
    // The decoded child sits in its parent's list but has no link back, so code that needs the
    // parent must set it after reading.
    EXPECT_TRUE(readChild->parent.expired());
    EXPECT_EQ(readChild->level, 0);
    // Another class is refused as a whole.
    EXPECT_FALSE(velto::platform::SecureArchive::decode(*bytes, {QStringLiteral("QMRDBArticle")}));
}

} // namespace
} // namespace velto::test
