#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// The pages of an EPUB book are XHTML, while a document renders to HTML that may hold raw HTML of
// the user's (unclosed paragraphs, named entities, bare <br>, inline SVG). EpubXhtml parses such
// HTML with an HTML5 parser into a small tree the package writer can rewrite (image sources,
// links, heading ids) and writes the tree back as well-formed XHTML: void elements closed, every
// text and attribute value escaped, entities as characters, SVG and MathML in their namespaces,
// script and style text inside CDATA sections.
//
// Threading: no shared state; any thread.
class EpubXhtml
{
public:
    struct Node;
    using NodePtr = std::shared_ptr<Node>;

    enum class Kind { Element, Text, Comment };
    enum class Namespace { Html, Svg, MathML };

    struct Node
    {
        Kind kind = Kind::Element;
        Namespace ns = Namespace::Html;
        QString tag;  // elements: the name as it is written (lower case for HTML)
        QString text; // text and comments
        QList<QPair<QString, QString>> attributes; // in order; "xlink:href" keeps its prefix
        QList<NodePtr> children;

        bool isElement(const char *name) const { return kind == Kind::Element && tag == QLatin1String(name); }
        QString attribute(const QString &name) const;
        bool hasAttribute(const QString &name) const;
        void setAttribute(const QString &name, const QString &value);
        void removeAttribute(const QString &name);
        // The text of every text node below, in order.
        QString textContent() const;
        static NodePtr makeText(const QString &text);
    };

    // The whole document as an "html" element (with head and body), as an HTML5 browser builds it.
    static NodePtr parseDocument(const QString &html);
    // The first element of that name below (or at) the node, depth first; null when none.
    static NodePtr findFirst(const NodePtr &node, const QString &tag);
    // Every element below the node, depth first, in document order.
    static QList<NodePtr> allElements(const NodePtr &node);

    // The node as XHTML. An element whose namespace differs from its parent's declares it; the
    // root "html" declares the XHTML namespace plus `extraRootAttributes` (written as they are).
    static QString serialize(const NodePtr &node, const QString &extraRootAttributes = QString());

    // Text for a text node or an attribute value in double quotes: & < > " ' escaped.
    static QString escape(const QString &text);
    // Whether the name may stand as an XML attribute or element name.
    static bool isXmlName(const QString &name);
};
