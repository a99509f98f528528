#pragma once

// Owning handles and small helpers for the engine's trees, shared by the front end's sources.

#include "markdown/engine/html.h"
#include "markdown/engine/node.h"
#include "markdown/front/QMRMarkdownParser.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace velto::markdown {

struct CMarkNodeFree {
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};
using CMarkNodeHolder = std::unique_ptr<cmark_node, CMarkNodeFree>;

// The document node of a text parsed as the front end parses (QMRMarkdownParser's extensions).
inline CMarkNodeHolder parseMarkdown(const QByteArray &utf8)
{
    return CMarkNodeHolder(QMRMarkdownParser::nodeDocumentByMarkdownCString(utf8.constData(), utf8.size()));
}

inline CMarkNodeHolder parseMarkdown(const QString &markdown)
{
    return parseMarkdown(markdown.toUtf8());
}

inline QString renderHTML(cmark_node *document, int options)
{
    char *html = cmark_render_html(document, options, nullptr);
    const QString result = QString::fromUtf8(html);
    cmark_default_mem.free(html);
    return result;
}

// Calls `visit(node, event)` for every enter and exit event of the tree.
template<typename Visit>
void walkTree(cmark_node *root, Visit visit)
{
    struct IterFree {
        void operator()(cmark_iter *iter) const { cmark_iter_free(iter); }
    };
    std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(root));
    cmark_event_type event;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE)
        visit(cmark_iter_get_node(iter.get()), event);
}

// Calls `visit(node)` for the root and nodes below it, each parent before its children, siblings
// in order, going below a node only when `descend(node)` says so.
template<typename Visit, typename Descend>
void forEachNodeDescending(cmark_node *root, Visit visit, Descend descend)
{
    for (cmark_node *node = root; node;) {
        visit(node);
        if (node->first_child && descend(node)) {
            node = node->first_child;
            continue;
        }
        while (node != root && !node->next)
            node = node->parent;
        if (node == root)
            break;
        node = node->next;
    }
}

// Calls `visit(node)` for the root and every node below it, each parent before its children,
// siblings in order: the enter events of walkTree without an iterator's work per node.
template<typename Visit>
void forEachNode(cmark_node *root, Visit visit)
{
    forEachNodeDescending(root, visit, [](cmark_node *) { return true; });
}

// forEachNode without the inline content of leaf blocks: the root and every block below it, in
// the same order (a node holds either blocks or inlines, and no block lies inside inlines).
template<typename Visit>
void forEachBlock(cmark_node *root, Visit visit)
{
    forEachNodeDescending(root, visit,
                          [](cmark_node *node) { return !cmark_node_type_is_inline(node->first_child->type); });
}

inline QString chunkText(const unsigned char *data, bufsize_t length)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), length);
}

} // namespace velto::markdown
