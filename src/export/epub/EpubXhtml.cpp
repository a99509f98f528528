/*
 * Turns HTML into a tree of shared nodes with the Gumbo parser and writes that tree back as XHTML.
 * parseDocument copies Gumbo's tree through convert; findFirst and allElements then hand out the
 * very nodes of the tree, so what a caller changes on them shows up in serialize. Namespace
 * declarations are dropped on the way in and made anew by write on the way out. Node text is held
 * unescaped in between, and escape, rawTextSection and xmlCharactersOnly make it fit for XML at
 * the end.
 */
#include "export/epub/EpubXhtml.h"

#include <gumbo.h>

#include <QByteArray>
#include <QSet>

namespace {

using Node = EpubXhtml::Node;
using NodePtr = EpubXhtml::NodePtr;

QString pieceText(const GumboStringPiece &piece)
{
    // A Gumbo piece points into the parsed source and has no terminating zero, so its length must
    // be passed.
    return QString::fromUtf8(piece.data, qsizetype(piece.length));
}

QString elementName(const GumboElement &element)
{
    // SVG names are case-sensitive in XML while Gumbo's own tag names are lower-case, so the SVG
    // spelling is looked up first: foreignobject becomes foreignObject.
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        GumboStringPiece original = element.original_tag;
        gumbo_tag_from_original_text(&original);
        if (const char *fixed = gumbo_normalize_svg_tagname(&original))
            return QString::fromLatin1(fixed);
        if (element.tag != GUMBO_TAG_UNKNOWN)
            return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
        // A name neither table knows keeps the spelling of the source.
        return pieceText(original);
    }
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    // The original text covers the whole tag with its attributes; Gumbo cuts this local copy of
    // the piece down to the bare name.
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    return pieceText(original).toLower();
}

// Copies a Gumbo node and, recursively, its children. All strings are copied, so the result stays
// valid after Gumbo's output is destroyed. A document node gives null, which the loop over the
// children skips.
NodePtr convert(const GumboNode *node)
{
    auto out = std::make_shared<Node>();
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
        return nullptr;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out->kind = EpubXhtml::Kind::Text;
        out->text = QString::fromUtf8(node->v.text.text);
        return out;
    case GUMBO_NODE_COMMENT:
        out->kind = EpubXhtml::Kind::Comment;
        out->text = QString::fromUtf8(node->v.text.text);
        return out;
    case GUMBO_NODE_ELEMENT:
    // Gumbo keeps a template's data in the same element member, so both kinds share the code
    // below.
    case GUMBO_NODE_TEMPLATE:
        break;
    }
    const GumboElement &element = node->v.element;
    out->kind = EpubXhtml::Kind::Element;
    out->ns = element.tag_namespace == GUMBO_NAMESPACE_SVG      ? EpubXhtml::Namespace::Svg
              : element.tag_namespace == GUMBO_NAMESPACE_MATHML ? EpubXhtml::Namespace::MathML
                                                                : EpubXhtml::Namespace::Html;
    out->tag = elementName(element);
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
        QString name = QString::fromUtf8(attribute->name);
        // Gumbo splits a known prefix off into the attribute's namespace, so xlink:href arrives as
        // href and gets its prefix back here.
        switch (attribute->attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK:
            name = QStringLiteral("xlink:") + name;
            break;
        case GUMBO_ATTR_NAMESPACE_XML:
            name = QStringLiteral("xml:") + name;
            break;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
            continue; // namespaces are declared by the writer
        case GUMBO_ATTR_NAMESPACE_NONE:
            break;
        }
        // One attribute with a malformed name or an undeclared prefix would make the whole page
        // unreadable as XML, so it is left out and its element kept.
        if (name == QLatin1String("xmlns") || name.startsWith(QLatin1String("xmlns:")) || !EpubXhtml::isXmlName(name))
            continue;
        out->attributes.append({name, QString::fromUtf8(attribute->value)});
    }
    for (unsigned i = 0; i < element.children.length; ++i) {
        if (NodePtr child = convert(static_cast<const GumboNode *>(element.children.data[i])))
            out->children.append(child);
    }
    return out;
}

// Tells which HTML elements have no end tag. Only these may be self-closed: a reader that takes
// the page as HTML would treat a self-closed div as still open.
bool isVoidElement(const QString &tag)
{
    static const QSet<QString> kVoid = {QStringLiteral("area"),  QStringLiteral("base"),   QStringLiteral("br"),
                                        QStringLiteral("col"),   QStringLiteral("embed"),  QStringLiteral("hr"),
                                        QStringLiteral("img"),   QStringLiteral("input"),  QStringLiteral("link"),
                                        QStringLiteral("meta"),  QStringLiteral("param"),  QStringLiteral("source"),
                                        QStringLiteral("track"), QStringLiteral("wbr")};
    return kVoid.contains(tag);
}

QString namespaceURI(EpubXhtml::Namespace ns)
{
    switch (ns) {
    case EpubXhtml::Namespace::Svg:
        return QStringLiteral("http://www.w3.org/2000/svg");
    case EpubXhtml::Namespace::MathML:
        return QStringLiteral("http://www.w3.org/1998/Math/MathML");
    case EpubXhtml::Namespace::Html:
        break;
    }
    return QStringLiteral("http://www.w3.org/1999/xhtml");
}

// Drops the characters XML 1.0 does not allow (controls other than tab and line breaks,
// unpaired surrogates, U+FFFE and U+FFFF).
QString xmlCharactersOnly(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out.append(text.at(i));
                // The increment consumes the low half, so the loop does not meet it again as an
                // unpaired one.
                out.append(text.at(++i));
            }
            continue;
        }
        if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            continue;
        out.append(QChar(c));
    }
    return out;
}

// Script or style text as XML character data: inside a CDATA section (commented for the
// language, so a reader that takes the page as HTML skips the markers), with any "]]>" split.
QString rawTextSection(const QString &text, bool isScript)
{
    const QString clean = xmlCharactersOnly(text);
    // Text without these two characters needs no section and stays as it is. Otherwise entities
    // would not do, since an HTML reader does not decode them inside a script or style.
    if (!clean.contains(u'<') && !clean.contains(u'&'))
        return clean;
    QString body = clean;
    // The first section then ends right after the two brackets and a second one opens with the
    // greater-than sign, so neither holds the full end marker.
    body.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    // The line breaks matter: the double slash comments out the rest of its line, so code on the
    // marker's line would be lost.
    if (isScript)
        return QStringLiteral("//<![CDATA[\n") + body + QStringLiteral("\n//]]>");
    return QStringLiteral("/*<![CDATA[*/\n") + body + QStringLiteral("\n/*]]>*/");
}

// Appends a node and its subtree to out. The parent's namespace is handed down so that a
// declaration is written only where the namespace changes.
void write(const NodePtr &node, EpubXhtml::Namespace parentNs, bool isRoot, const QString &extraRootAttributes,
           QString &out)
{
    switch (node->kind) {
    case EpubXhtml::Kind::Text:
        out += EpubXhtml::escape(node->text);
        return;
    case EpubXhtml::Kind::Comment: {
        QString text = xmlCharactersOnly(node->text);
        // One pass is not enough for odd runs: three hyphens first become "- --", and the second
        // pass gives "- - -". XML forbids a double hyphen within a comment.
        while (text.contains(QStringLiteral("--")))
            text.replace(QStringLiteral("--"), QStringLiteral("- -"));
        // A final hyphen would run into the closing marker.
        if (text.endsWith(u'-'))
            text += u' ';
        out += QStringLiteral("<!--") + text + QStringLiteral("-->");
        return;
    }
    case EpubXhtml::Kind::Element:
        break;
    }
    out += u'<';
    out += node->tag;
    // Children inherit the default namespace, so an svg inside a paragraph declares its own once,
    // and HTML inside a foreignObject has to switch back.
    if (isRoot || node->ns != parentNs) {
        out += QStringLiteral(" xmlns=\"") + namespaceURI(node->ns) + u'"';
        if (node->ns == EpubXhtml::Namespace::Svg)
            out += QStringLiteral(" xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
    }
    // Goes out verbatim, so the caller must pass complete, already escaped attributes that the
    // root does not have yet.
    if (isRoot && !extraRootAttributes.isEmpty())
        out += u' ' + extraRootAttributes;
    for (const auto &[name, value] : node->attributes) {
        if (name.startsWith(QLatin1String("xlink:")) && node->ns == EpubXhtml::Namespace::Html)
            continue; // no xlink prefix is declared on HTML elements
        out += u' ' + name + QStringLiteral("=\"") + EpubXhtml::escape(value) + u'"';
    }
    if (node->ns == EpubXhtml::Namespace::Html && isVoidElement(node->tag)) {
        out += QStringLiteral("/>");
        return;
    }
    out += u'>';
    // Limited to HTML because a style element inside SVG is parsed as ordinary content, where
    // escaped text is decoded.
    const bool isRaw = node->ns == EpubXhtml::Namespace::Html
        && (node->tag == QLatin1String("script") || node->tag == QLatin1String("style"));
    if (isRaw) {
        QString text;
        for (const NodePtr &child : node->children)
            text += child->kind == EpubXhtml::Kind::Text ? child->text : QString();
        out += rawTextSection(text, node->tag == QLatin1String("script"));
    } else {
        for (const NodePtr &child : node->children)
            write(child, node->ns, false, QString(), out);
    }
    out += QStringLiteral("</") + node->tag + u'>';
}

// Appends the descendants in document order, each parent before its children; the starting node
// itself is not included.
void collectElements(const NodePtr &node, QList<NodePtr> &into)
{
    for (const NodePtr &child : node->children) {
        if (child->kind != EpubXhtml::Kind::Element)
            continue;
        into.append(child);
        collectElements(child, into);
    }
}

} // namespace

// An absent attribute and an empty one both read as an empty string; hasAttribute tells them
// apart, as for an empty alt.
QString EpubXhtml::Node::attribute(const QString &name) const
{
    for (const auto &[key, value] : attributes) {
        if (key == name)
            return value;
    }
    return {};
}

bool EpubXhtml::Node::hasAttribute(const QString &name) const
{
    for (const auto &pair : attributes) {
        if (pair.first == name)
            return true;
    }
    return false;
}

// Replaces the value in place or appends a new pair, so a name is not added twice, which XML would
// reject.
void EpubXhtml::Node::setAttribute(const QString &name, const QString &value)
{
    for (auto &pair : attributes) {
        if (pair.first == name) {
            pair.second = value;
            return;
        }
    }
    attributes.append({name, value});
}

void EpubXhtml::Node::removeAttribute(const QString &name)
{
    attributes.removeIf([&](const QPair<QString, QString> &pair) { return pair.first == name; });
}

// Joins the text of all descendants without separators and leaves comments out, so a heading with
// "a" followed by a bold "b" gives "ab".
QString EpubXhtml::Node::textContent() const
{
    if (kind == Kind::Text)
        return text;
    QString all;
    for (const NodePtr &child : children) {
        if (child->kind != Kind::Comment)
            all += child->textContent();
    }
    return all;
}

// Takes the text unescaped, since write escapes it; text escaped beforehand would show its
// entities to the reader.
EpubXhtml::NodePtr EpubXhtml::Node::makeText(const QString &text)
{
    auto node = std::make_shared<Node>();
    node->kind = Kind::Text;
    node->text = text;
    return node;
}

EpubXhtml::NodePtr EpubXhtml::parseDocument(const QString &html)
{
    // Gumbo's output points into this buffer, which must therefore live until the conversion is
    // done.
    const QByteArray utf8 = html.toUtf8();
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    NodePtr root = output && output->root ? convert(output->root) : nullptr;
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    // Callers get a root in any case, here an html element without children.
    if (!root) {
        root = std::make_shared<Node>();
        root->tag = QStringLiteral("html");
    }
    return root;
}

// Searches depth first, starting with the node itself, and compares the tag only, not the
// namespace. A null node or no match gives null.
EpubXhtml::NodePtr EpubXhtml::findFirst(const NodePtr &node, const QString &tag)
{
    if (!node)
        return nullptr;
    if (node->kind == Kind::Element && node->tag == tag)
        return node;
    for (const NodePtr &child : node->children) {
        if (NodePtr found = findFirst(child, tag))
            return found;
    }
    return nullptr;
}

// The list is a snapshot that shares its nodes with the tree, so a caller can add or remove
// children while going through it.
QList<EpubXhtml::NodePtr> EpubXhtml::allElements(const NodePtr &node)
{
    QList<NodePtr> elements;
    if (node)
        collectElements(node, elements);
    return elements;
}

// The given node is written as the root and so always declares its namespace. No XML declaration
// or doctype is added, and a null node gives an empty string.
QString EpubXhtml::serialize(const NodePtr &node, const QString &extraRootAttributes)
{
    QString out;
    if (node)
        write(node, Namespace::Html, true, extraRootAttributes, out);
    return out;
}

QString EpubXhtml::escape(const QString &text)
{
    // Most texts need nothing: answered as they are.
    bool isPlain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Any surrogate leaves the short path, even one of a valid pair; xmlCharactersOnly then
        // keeps whole pairs and drops lone halves.
        if (u == u'&' || u == u'<' || u == u'>' || u == u'"' || u == u'\'' || (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) {
            isPlain = false;
            break;
        }
    }
    if (isPlain)
        return text;
    const QString clean = xmlCharactersOnly(text);
    QString out;
    out.reserve(clean.size() + 16);
    // Both quote characters are replaced because the same function serves text and the
    // double-quoted attribute values.
    for (const QChar c : clean) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Accepts a letter, underscore or colon first, then also digits, hyphens and dots: data-x passes,
// 1a does not. The test is per UTF-16 unit, so letters stored as surrogate pairs are refused.
bool EpubXhtml::isXmlName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool start = c.isLetter() || c == u'_' || c == u':';
        if (i == 0 ? !start : !(start || c.isDigit() || c == u'-' || c == u'.'))
            return false;
    }
    // A prefix other than the ones the writer declares would be unbound.
    const qsizetype colon = name.indexOf(u':');
    // So xlink:href passes, while v-on:click and a name starting with a colon fail.
    return colon < 0 || name.startsWith(QLatin1String("xlink:")) || name.startsWith(QLatin1String("xml:"));
}
