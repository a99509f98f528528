// The node tree: refused edits leave both trees unchanged, iterator event sequences, freeing in
// the middle of a list, type changes and text-node consolidation.
#include "markdown/engine/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small trees by hand and checks their links, iterator events and ownership. Trees are
// compared through two helpers: one turns a walk into a string of events, the other collects the
// child pointers in order. A node belongs to the test until it is attached, after which freeing
// the root frees it too. The text helper returns such an unattached node.
cmark_node *text(const char *literal) {
  cmark_node *node = cmark_node_new(CMARK_NODE_TEXT);
  cmark_node_set_literal(node, literal);
  return node;
}

// Writes "+" for entering and "-" for leaving a node, followed by its type number. Leaves such as
// text and code produce no leave event, while containers produce both even when they are empty.
std::string events(cmark_node *root) {
  std::string out;
  cmark_iter *iter = cmark_iter_new(root);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    out += ev == CMARK_EVENT_ENTER ? "+" : "-";
    // The mask removes the bits that separate blocks from inlines, so a document and a text node
    // both print as 1.
    out += std::to_string(cmark_iter_get_node(iter)->type & CMARK_NODE_VALUE_MASK);
    out += " ";
  }
  out += "done";
  cmark_iter_free(iter);
  return out;
}

// Follows only the next pointers; a broken prev or last_child would go unnoticed here and needs
// its own check.
std::vector<cmark_node *> children(cmark_node *node) {
  std::vector<cmark_node *> out;
  for (cmark_node *c = node->first_child; c; c = c->next)
    out.push_back(c);
  return out;
}

TEST(Node, IteratorEventSequences) {
  cmark_node *doc = cmark_node_new(CMARK_NODE_DOCUMENT);
  EXPECT_EQ(events(doc), "+1 -1 done");

  cmark_node *para = cmark_node_new(CMARK_NODE_PARAGRAPH);
  ASSERT_TRUE(cmark_node_append_child(doc, para));
  ASSERT_TRUE(cmark_node_append_child(para, text("a")));
  // document 1, paragraph 8, text (leaf, no exit) 1 of the inline kind
  EXPECT_EQ(events(doc), "+1 +8 +1 -8 -1 done");

  cmark_node *image = cmark_node_new(CMARK_NODE_IMAGE);
  cmark_node *link = cmark_node_new(CMARK_NODE_LINK);
  ASSERT_TRUE(cmark_node_append_child(para, image));
  ASSERT_TRUE(cmark_node_append_child(image, text("alt")));
  ASSERT_TRUE(cmark_node_append_child(para, link));
  // The image (10) encloses its text, while the empty link (9) is entered and left at once.
  EXPECT_EQ(events(para), "+8 +1 +10 +1 -10 +9 -9 -8 done");
  // Walking a subtree stops at its root.
  EXPECT_EQ(events(image), "+10 +1 -10 done");
  cmark_node_free(doc);
}

TEST(Node, RefusedEditsLeaveTheTreeUnchanged) {
  cmark_node *doc = cmark_node_new(CMARK_NODE_DOCUMENT);
  cmark_node *list = cmark_node_new(CMARK_NODE_LIST);
  cmark_node *item = cmark_node_new(CMARK_NODE_ITEM);
  cmark_node *para = cmark_node_new(CMARK_NODE_PARAGRAPH);
  ASSERT_TRUE(cmark_node_append_child(doc, list));
  ASSERT_TRUE(cmark_node_append_child(list, item));
  ASSERT_TRUE(cmark_node_append_child(item, para));

  struct Case {
    const char *name;
    cmark_node *parent;
    cmark_node *child;
  };
  cmark_node *lone_item = cmark_node_new(CMARK_NODE_ITEM);
  cmark_node *lone_para = cmark_node_new(CMARK_NODE_PARAGRAPH);
  cmark_node *other_doc = cmark_node_new(CMARK_NODE_DOCUMENT);
  // Items belong only in lists, lists take only items, and a document can have no parent. The last
  // two cases would make a node its own ancestor and turn the tree into a cycle.
  for (const Case &c : {Case{"item into paragraph", para, lone_item}, Case{"paragraph into list", list, lone_para},
                        Case{"document anywhere", item, other_doc}, Case{"ancestor into descendant", para, list},
                        Case{"node into itself", item, item}}) {
    // The snapshot is taken per case, so a change is reported under the name of the edit that
    // caused it.
    std::string before = events(doc);
    EXPECT_EQ(cmark_node_append_child(c.parent, c.child), 0) << c.name;
    EXPECT_EQ(events(doc), before) << c.name;
  }

  // Nodes from another allocator are refused too.
  cmark_mem other = cmark_default_mem;
  // The copied allocator has the same functions as the default one and differs only in its
  // address, so the refusal rests on identity and not on behaviour.
  cmark_node *foreign = cmark_node_new_with_mem(CMARK_NODE_PARAGRAPH, &other);
  EXPECT_EQ(cmark_node_append_child(item, foreign), 0);
  EXPECT_EQ(cmark_node_insert_before(para, foreign), 0);
  // The node refers to the local allocator, so it has to be freed while that is still in scope.
  cmark_node_free(foreign);

  // A node without parent takes no siblings.
  cmark_node *sibling = cmark_node_new(CMARK_NODE_PARAGRAPH);
  EXPECT_EQ(cmark_node_insert_after(lone_para, sibling), 0);
  cmark_node_free(sibling);

  // Missing nodes are accepted without effect.
  EXPECT_EQ(cmark_node_append_child(nullptr, lone_para), 0);
  EXPECT_EQ(cmark_node_get_type(nullptr), CMARK_NODE_NONE);
  EXPECT_EQ(cmark_node_next(nullptr), nullptr);
  cmark_node_free(nullptr);

  // Refused nodes never joined the document, so each is freed on its own; freeing the document
  // does not reach them.
  cmark_node_free(lone_item);
  cmark_node_free(lone_para);
  cmark_node_free(other_doc);
  cmark_node_free(doc);
}

TEST(Node, SetTypeNeedsAParentThatAllowsIt) {
  cmark_node *orphan = cmark_node_new(CMARK_NODE_PARAGRAPH);
  // Without a parent there is nothing to permit the new type, so even a change from one block to
  // another is refused. Setting the type the node already has still succeeds.
  EXPECT_EQ(cmark_node_set_type(orphan, CMARK_NODE_HEADING), 0);
  EXPECT_EQ(cmark_node_set_type(orphan, CMARK_NODE_PARAGRAPH), 1);

  cmark_node *doc = cmark_node_new(CMARK_NODE_DOCUMENT);
  cmark_node_append_child(doc, orphan);
  EXPECT_EQ(cmark_node_set_type(orphan, CMARK_NODE_HEADING), 1);
  EXPECT_EQ(orphan->type, CMARK_NODE_HEADING);
  EXPECT_EQ(cmark_node_set_type(orphan, CMARK_NODE_TEXT), 0);  // a document holds no inlines
  EXPECT_EQ(orphan->type, CMARK_NODE_HEADING);
  cmark_node_free(doc);
}

TEST(Node, FreeingInTheMiddleKeepsNeighboursLinked) {
  cmark_node *para = cmark_node_new(CMARK_NODE_PARAGRAPH);
  cmark_node *a = text("a"), *b = text("b"), *c = text("c");
  cmark_node_append_child(para, a);
  cmark_node_append_child(para, b);
  cmark_node_append_child(para, c);
  // Freeing a child also unlinks it, so the neighbours must now point at each other in both
  // directions.
  cmark_node_free(b);
  EXPECT_EQ(children(para), (std::vector<cmark_node *>{a, c}));
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->prev, a);
  cmark_node_free(c);
  // Freeing the last child has to move the parent's last_child back, or a later append would
  // follow a dead pointer.
  EXPECT_EQ(para->last_child, a);
  cmark_node_free(para);
}

TEST(Node, DeepTreesFreeWithoutRecursion) {
  // Linked by hand: 200,000 levels would overflow a recursive free.
  cmark_node *root = cmark_node_new(CMARK_NODE_DOCUMENT);
  cmark_node *cur = root;
  for (int i = 0; i < 200000; ++i) {
    cmark_node *quote = cmark_node_new(CMARK_NODE_BLOCK_QUOTE);
    quote->parent = cur;
    // Each quote is an only child, so it is both first and last child of its parent, and its
    // sibling pointers stay null.
    cur->first_child = cur->last_child = quote;
    cur = quote;
  }
  cmark_node_free(root);
}

TEST(Node, ConsolidatesAdjacentTextNodes) {
  cmark_node *para = cmark_node_new(CMARK_NODE_PARAGRAPH);
  cmark_node *a = text("a");
  cmark_node *b = text("b");
  cmark_node *c = text("c");
  // A distinct end column on the last of the three nodes shows that the merged node takes over the
  // end of the run.
  c->end_column = 7;
  cmark_node *code = cmark_node_new(CMARK_NODE_CODE);
  cmark_node *d = text("d");
  for (cmark_node *n : {a, b, c, code, d})
    cmark_node_append_child(para, n);
  // The first node of a run absorbs those after it, so b and c leave the list and must not be used
  // again. The code node ends the run, which keeps d separate.
  cmark_consolidate_text_nodes(para);
  ASSERT_EQ(children(para), (std::vector<cmark_node *>{a, code, d}));
  EXPECT_STREQ(cmark_node_get_literal(a), "abc");
  EXPECT_EQ(a->end_column, 7);
  EXPECT_STREQ(cmark_node_get_literal(d), "d");
  cmark_node_free(para);
}

TEST(Node, NewNodesStartWithKindDefaults) {
  cmark_node *list = cmark_node_new(CMARK_NODE_LIST);
  EXPECT_EQ(list->as.list.list_type, CMARK_BULLET_LIST);
  EXPECT_FALSE(list->as.list.tight);
  cmark_node *heading = cmark_node_new(CMARK_NODE_HEADING);
  EXPECT_EQ(heading->as.heading.level, 1);
  // A heading keeps its text in child nodes and has no literal of its own, so the call is refused.
  EXPECT_EQ(cmark_node_set_literal(heading, "x"), 0);
  cmark_node_free(list);
  cmark_node_free(heading);
}

}  // namespace
