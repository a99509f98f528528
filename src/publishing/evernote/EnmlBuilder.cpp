/*
 * Turns arbitrary HTML into the restricted XHTML that a note body accepts, and builds the
 * enclosing note document and the media tags. The HTML is parsed by libxml2 into a tree, which
 * Writer walks recursively: node() filters an element and its attributes, emitElement() decides
 * how it fits under its parent, and children() continues below it. The word sets in the anonymous
 * namespace hold the rules, and the parent name passed down the recursion selects which of them
 * apply. The output string grows by appending and is cut back only when a list or table part turns
 * out to be empty.
 */
#include "publishing/evernote/EnmlBuilder.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

// The family names use single quotes because enmlWithHtml() puts this text unescaped into a
// double-quoted style attribute; a double quote here would end the attribute early.
const QString EnmlBuilder::kFontStyle = QStringLiteral(
    "font-family: 'SF UI Display', '.PingFang SC','PingFang SC', 'Neue Haas Grotesk Text Pro', 'Arial Nova', "
    "'Segoe UI', 'Microsoft YaHei', 'Microsoft JhengHei', 'Helvetica Neue', 'Source Han Sans SC', "
    "'Noto Sans CJK SC', 'Source Han Sans CN', 'Noto Sans SC', 'Source Han Sans TC', 'Noto Sans CJK TC', "
    "'Hiragino Sans GB', sans-serif;");

namespace {

// Splits at spaces and skips empty parts. Where a list spans several adjacent literals, each
// literal but the last must end in a space, or the words at the seam would fuse into one.
QSet<QString> words(const char *text)
{
    QSet<QString> set;
    for (const QString &word : QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        set.insert(word);
    return set;
}

// Elements ENML allows, with the attributes each takes beside the common ones.
const QHash<QString, QSet<QString>> &allowedElements()
{
    // Built once, on the first call, and kept for the life of the program, so returning a
    // reference is sound. The keys matter as much as the values: node() writes an element under
    // its own name only if it has an entry here, even an empty one.
    static const QHash<QString, QSet<QString>> elements = [] {
        QHash<QString, QSet<QString>> map;
        for (const char *name : {"abbr", "acronym", "address", "b", "bdo", "big", "blockquote", "cite", "code", "dd",
                                 "del", "dfn", "dl", "dt", "em", "i", "ins", "kbd", "q", "s", "samp", "small", "span",
                                 "strike", "strong", "sub", "sup", "tt", "u", "var", "center", "caption", "thead",
                                 "tfoot", "tbody", "tr", "br", "xmp", "pre"})
            map.insert(QString::fromLatin1(name), {});
        for (const char *name : {"div", "p", "h1", "h2", "h3", "h4", "h5", "h6"})
            map.insert(QString::fromLatin1(name), words("align"));
        // Replaces the empty sets the first loop gave these four names. Since the keys already
        // exist, the chained lookups insert nothing and cannot rehash the map while a reference
        // from the same chain is in use.
        map[QStringLiteral("thead")] = map[QStringLiteral("tbody")] = map[QStringLiteral("tfoot")] =
            map[QStringLiteral("tr")] = words("align char charoff valign bgcolor");
        map.insert(QStringLiteral("a"), words("href name charset type hreflang rel rev shape coords target"));
        map.insert(QStringLiteral("img"), words("src alt name longdesc height width usemap ismap align border hspace vspace"));
        map.insert(QStringLiteral("table"), words("summary width border frame rules cellspacing cellpadding align bgcolor"));
        map.insert(QStringLiteral("td"), words("abbr axis headers scope rowspan colspan align char charoff valign nowrap bgcolor width height"));
        // Copies the td entry, so it must come after it; colgroup depends on col in the same way.
        map.insert(QStringLiteral("th"), map.value(QStringLiteral("td")));
        map.insert(QStringLiteral("col"), words("span width align char charoff valign"));
        map.insert(QStringLiteral("colgroup"), map.value(QStringLiteral("col")));
        map.insert(QStringLiteral("font"), words("size color face"));
        map.insert(QStringLiteral("hr"), words("align noshade size width"));
        map.insert(QStringLiteral("ol"), words("type compact start"));
        map.insert(QStringLiteral("ul"), words("type compact"));
        map.insert(QStringLiteral("li"), words("type value"));
        map.insert(QStringLiteral("map"), words("name"));
        map.insert(QStringLiteral("area"), words("shape coords href nohref alt target"));
        map.insert(QStringLiteral("en-media"), words("type hash height width usemap align border hspace vspace longdesc alt"));
        map.insert(QStringLiteral("en-todo"), words("checked"));
        return map;
    }();
    return elements;
}

// Dropped together with their content.
const QSet<QString> &droppedElements()
{
    static const QSet<QString> set = words("script style noscript iframe frame frameset noframes object embed applet param "
                                           "head meta link title base basefont bgsound textarea select option optgroup "
                                           "button svg math canvas video audio source track template xml isindex "
                                           "plaintext marquee blink layer ilayer");
    return set;
}

// Elements written as a single self-closing tag. Membership also keeps hr, col and area from being
// turned into a span by placedName(), although they count as blocks.
const QSet<QString> &emptyElements()
{
    static const QSet<QString> set = words("br hr img col area en-media en-todo");
    return set;
}

// Used by placedName() to find elements that may not keep their name inside an inline-only parent.
const QSet<QString> &blockElements()
{
    static const QSet<QString> set =
        words("div p h1 h2 h3 h4 h5 h6 ul ol li dl dd dt blockquote pre xmp address center table caption thead tfoot "
              "tbody tr td th colgroup col hr map area");
    return set;
}

// Elements whose content ENML limits to text and inline elements.
const QSet<QString> &inlineOnlyParents()
{
    // span belongs to this set, so a block rewritten as span passes the same restriction on to
    // everything below it.
    static const QSet<QString> set = words("p h1 h2 h3 h4 h5 h6 a abbr acronym b bdo big cite code dfn em font i kbd q "
                                           "s samp small span strike strong sub sup tt u var dt caption pre xmp address");
    return set;
}

// Compares a lower-case copy without spaces and control characters, so " Java\nScript:x" is
// matched as "javascript:x". Only the prefix counts: "data:text/html" matches, while
// "data:image/png" does not. The value itself is left unchanged.
bool isUnsafeUrl(const QString &value)
{
    QString compact;
    for (const QChar c : value) {
        if (c.unicode() > 0x20)
            compact.append(c.toLower());
    }
    return compact.startsWith(QLatin1String("javascript:")) || compact.startsWith(QLatin1String("vbscript:"))
        || compact.startsWith(QLatin1String("data:text")) || compact.startsWith(QLatin1String("data:application"));
}

// Makes a copy, so the result stays valid after the libxml2 buffer is freed. Null gives a null
// string, which lets callers treat a missing value as empty.
QString fromXml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

// Recursive serializer over the libxml2 tree. The parent argument is the name under which the
// parent was written, not its name in the source, because the placement rules concern the output.
class Writer
{
public:
    QString out;

    // Escapes a value for element content or for a double-quoted attribute, and leaves out code
    // units that XML 1.0 does not permit.
    void text(const QString &value, bool inAttribute)
    {
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value.at(i);
            const char16_t u = c.unicode();
            // A valid surrogate pair is copied whole and the index moves past its second half.
            // This must precede the next check, which drops any surrogate and so would remove
            // characters beyond U+FFFF as well as unpaired halves.
            if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
                out.append(c);
                out.append(value.at(++i));
                continue;
            }
            if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != '\t' && u != '\n' && u != '\r'))
                continue; // not an XML character
            switch (u) {
            case '&': out += QLatin1String("&amp;"); break;
            case '<': out += QLatin1String("&lt;"); break;
            case '>': out += QLatin1String("&gt;"); break;
            case '"':
                if (inAttribute) {
                    out += QLatin1String("&quot;");
                    break;
                }
                out.append(c);
                break;
            case '\r':
            case '\n':
            case '\t':
                // An XML parser turns raw tabs and line breaks in attribute values into spaces. A
                // character reference preserves them: a line feed becomes "&#10;".
                if (inAttribute) {
                    out += QStringLiteral("&#%1;").arg(int(u));
                    break;
                }
                out.append(c);
                break;
            default:
                out.append(c);
            }
        }
    }

    void children(xmlNode *node, const QString &parent)
    {
        for (xmlNode *child = node->children; child; child = child->next)
            this->node(child, parent);
    }

    // The name the element is written with where its parent stands (empty: give way to content).
    static QString placedName(const QString &name, const QString &parent)
    {
        // Inside <b>, a table becomes a span; its rows and cells then have no table parent and
        // shrink to their content, so a single cell "x" ends as <b><span>x</span></b>.
        const bool parentInline = inlineOnlyParents().contains(parent);
        if (parentInline && blockElements().contains(name) && !emptyElements().contains(name))
            return QStringLiteral("span");
        // These have no content that a span could carry. The empty name makes emitElement() write
        // nothing.
        if (parentInline && (name == QLatin1String("hr") || name == QLatin1String("col") || name == QLatin1String("area")))
            return {};
        return name;
    }

    void node(xmlNode *node, const QString &parent)
    {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            const QString value = fromXml(node->content);
            // Whitespace between list items or table rows is only source formatting and is
            // dropped; wrapping it would add blank items. Real text gets a wrapper, so "x"
            // directly in ul becomes <li>x</li>.
            if (isStructural(parent)) {
                if (value.trimmed().isEmpty())
                    return;
                wrapped(parent, [&] { text(value, false); });
                return;
            }
            text(value, false);
            return;
        }
        if (node->type != XML_ELEMENT_NODE)
            return; // comments, processing instructions
        const QString name = fromXml(node->name).toLower();
        // Tested before the allowed list, because an element missing from that list would
        // otherwise have its content kept.
        if (droppedElements().contains(name))
            return;
        if (name == QLatin1String("input")) {
            if (fromXml(xmlGetProp(node, BAD_CAST "type")).toLower() == QLatin1String("checkbox")) {
                // In HTML the mere presence of the attribute ticks the box, so checked="" and
                // checked="false" both give true. The null node passed on means there are no
                // children to visit.
                const bool checked = xmlHasProp(node, BAD_CAST "checked") != nullptr;
                emitElement(QStringLiteral("en-todo"), parent, {{QStringLiteral("checked"), checked ? QStringLiteral("true") : QStringLiteral("false")}}, nullptr);
            }
            return;
        }
        // The parent is passed through unchanged, so the children are placed as if this element
        // were not there: text in a label directly under ul still gets its li.
        if (!allowedElements().contains(name)) {
            // html, body, form, label, unknown elements: their content stays.
            children(node, parent);
            return;
        }
        QList<QPair<QString, QString>> attributes;
        const QSet<QString> &own = allowedElements().value(name);
        static const QSet<QString> common = words("style title lang dir");
        for (xmlAttr *attribute = node->properties; attribute; attribute = attribute->next) {
            const QString key = fromXml(attribute->name).toLower();
            if (!own.contains(key) && !common.contains(key))
                continue;
            // libxml2 allocates this buffer for the caller, so it is freed as soon as the text has
            // been copied.
            xmlChar *raw = xmlNodeGetContent(reinterpret_cast<xmlNode *>(attribute));
            QString value = fromXml(raw);
            xmlFree(raw);
            if ((key == QLatin1String("href") || key == QLatin1String("src") || key == QLatin1String("longdesc"))
                && isUnsafeUrl(value))
                continue;
            // One match discards the whole style attribute, not just the declaration concerned.
            if (key == QLatin1String("style")
                && (value.contains(QLatin1String("javascript:"), Qt::CaseInsensitive)
                    || value.contains(QLatin1String("expression("), Qt::CaseInsensitive)))
                continue;
            // The comparison is case-sensitive: "RTL" is dropped rather than converted.
            if (key == QLatin1String("dir") && value != QLatin1String("ltr") && value != QLatin1String("rtl"))
                continue;
            // Anything other than "true" in some letter case becomes "false", including an empty
            // value and "checked".
            if (name == QLatin1String("en-todo") && key == QLatin1String("checked"))
                value = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ? QStringLiteral("true") : QStringLiteral("false");
            attributes.append({key, value});
        }
        // Looks at the filtered attributes, so type and hash must both be present and non-empty
        // for the element to be written.
        if (name == QLatin1String("en-media")) {
            const auto has = [&](const char *key) {
                return std::any_of(attributes.cbegin(), attributes.cend(),
                                   [&](const auto &pair) { return pair.first == QLatin1String(key) && !pair.second.isEmpty(); });
            };
            if (!has("type") || !has("hash"))
                return;
        }
        // Runs after the filter loop, so an image whose src was rejected there is left out just
        // like one that never had a src.
        if (name == QLatin1String("img") && std::none_of(attributes.cbegin(), attributes.cend(), [](const auto &pair) {
                return pair.first == QLatin1String("src");
            }))
            return; // an image without a usable address shows nothing
        emitElement(name, parent, attributes, node);
    }

    // Parents that accept only particular children. Text and other elements placed directly in
    // them must be wrapped or dropped.
    static bool isStructural(const QString &parent)
    {
        static const QSet<QString> set = words("ul ol dl table thead tbody tfoot tr colgroup map");
        return set.contains(parent);
    }

    // The child element that holds loose content of a structural parent.
    static QString wrapperFor(const QString &parent)
    {
        if (parent == QLatin1String("ul") || parent == QLatin1String("ol"))
            return QStringLiteral("li");
        if (parent == QLatin1String("dl"))
            return QStringLiteral("dd");
        if (parent == QLatin1String("tr"))
            return QStringLiteral("td");
        if (parent == QLatin1String("table") || parent == QLatin1String("thead") || parent == QLatin1String("tbody")
            || parent == QLatin1String("tfoot"))
            return QStringLiteral("tr");
        return {};
    }

    // Runs the callback between the wrapper's tags. When the parent has no wrapper the callback is
    // never run, which drops the loose content. Table parts need two levels, since a tr is itself
    // structural and cannot hold text.
    template <typename F>
    void wrapped(const QString &parent, F content)
    {
        const QString wrapper = wrapperFor(parent);
        if (wrapper.isEmpty())
            return; // colgroup, map: nothing loose belongs there
        if (wrapper == QLatin1String("tr")) {
            out += QLatin1String("<tr><td>");
            content();
            out += QLatin1String("</td></tr>");
            return;
        }
        out += QStringLiteral("<%1>").arg(wrapper);
        content();
        out += QStringLiteral("</%1>").arg(wrapper);
    }

    // The final true covers parents without child rules; emitElement() consults this only for
    // structural ones.
    static bool fitsIn(const QString &name, const QString &parent)
    {
        if (parent == QLatin1String("ul") || parent == QLatin1String("ol"))
            return name == QLatin1String("li");
        if (parent == QLatin1String("dl"))
            return name == QLatin1String("dt") || name == QLatin1String("dd");
        if (parent == QLatin1String("tr"))
            return name == QLatin1String("td") || name == QLatin1String("th");
        if (parent == QLatin1String("table"))
            return words("caption col colgroup thead tfoot tbody tr").contains(name);
        if (parent == QLatin1String("thead") || parent == QLatin1String("tbody") || parent == QLatin1String("tfoot"))
            return name == QLatin1String("tr");
        if (parent == QLatin1String("colgroup"))
            return name == QLatin1String("col");
        if (parent == QLatin1String("map"))
            return name == QLatin1String("area");
        return true;
    }

    void emitElement(const QString &name, const QString &parent, const QList<QPair<QString, QString>> &attributes, xmlNode *node)
    {
        // The recursive call names li, dd or td as the parent, none of them structural, so it
        // cannot wrap a second time. A <b> directly in table becomes <tr><td><b>…</b></td></tr>.
        // Each misplaced sibling is wrapped separately and so gets its own item or row.
        if (isStructural(parent) && !fitsIn(name, parent)) {
            wrapped(parent, [&] { emitElement(name, wrapperFor(parent) == QLatin1String("tr") ? QStringLiteral("td") : wrapperFor(parent), attributes, node); });
            return;
        }
        // Also completes the wrapping above: a td directly in table is re-emitted with parent td,
        // ends up here, and only its content goes into the new cell, without its attributes.
        if (!isStructural(parent) && (name == QLatin1String("li") || name == QLatin1String("tr") || name == QLatin1String("td")
                                      || name == QLatin1String("th") || name == QLatin1String("dt") || name == QLatin1String("dd")
                                      || name == QLatin1String("thead") || name == QLatin1String("tbody")
                                      || name == QLatin1String("tfoot") || name == QLatin1String("caption")
                                      || name == QLatin1String("col") || name == QLatin1String("colgroup") || name == QLatin1String("area"))) {
            // A part of a list or table outside its parent: keep its content only.
            if (node)
                children(node, parent);
            return;
        }
        const QString placed = placedName(name, parent);
        if (placed.isEmpty())
            return;
        // Remembers where the opening tag begins so that the whole element can be removed again if
        // it stays empty.
        const qsizetype start = out.size();
        out += QLatin1Char('<') + placed;
        for (const auto &[key, value] : attributes) {
            // An element renamed to span keeps just the four common attributes, since others, such
            // as align or a table's width, are not allowed on span.
            if (placed != name && key != QLatin1String("style") && key != QLatin1String("title") && key != QLatin1String("lang")
                && key != QLatin1String("dir"))
                continue;
            out += QLatin1Char(' ') + key + QLatin1String("=\"");
            text(value, true);
            out += QLatin1Char('"');
        }
        // Nested nodes are written after the closed tag with the surrounding parent, so they
        // become siblings of this element instead of being lost.
        if (emptyElements().contains(placed)) {
            out += QLatin1String("/>");
            if (node)
                children(node, parent); // the HTML parser may nest what followed a "/>" it ignored
            return;
        }
        out += QLatin1Char('>');
        const qsizetype contentStart = out.size();
        if (node)
            children(node, placed);
        // Removal works from the inside out: in <table><tr></tr></table> the tr is cut first, so
        // the table finds no content either and is cut as well.
        if (isStructural(placed) && out.size() == contentStart) {
            // A list or table without items is not allowed: leave it out.
            out.truncate(start);
            return;
        }
        out += QLatin1String("</") + placed + QLatin1Char('>');
    }
};

} // namespace

// Takes the raw digest bytes, not their hex form; a 16-byte hash is written as 32 lower-case hex
// digits. An empty type falls back to the generic binary one, and a blank style leaves the
// attribute out.
QString EnmlBuilder::mediaTagWithDataHash(const QByteArray &hash, const QString &mime, const QString &style)
{
    const QString type = mime.isEmpty() ? QStringLiteral("application/octet-stream") : mime;
    const QString hex = QString::fromLatin1(hash.toHex());
    if (style.trimmed().isEmpty())
        return QStringLiteral("<%1 type =\"%2\" hash=\"%3\"/>").arg(QStringLiteral("en-media"), type, hex);
    return QStringLiteral("<%1 type =\"%2\" hash=\"%3\" style=\"%4\" />").arg(QStringLiteral("en-media"), type, hex, style);
}

// Returns only the inner markup, without the en-note element. Blank input and a failed parse both
// give an empty string, so callers cannot tell them apart.
QString EnmlBuilder::enmlBodyWithHtml(const QString &html)
{
    if (html.trimmed().isEmpty())
        return {};
    // A wrapper keeps leading text in the body (libxml2 would otherwise still put it there, but a
    // fragment starting with a head-only element would pull the rest into the head).
    const QByteArray bytes = QByteArrayLiteral("<html><head></head><body><div>") + html.toUtf8() + QByteArrayLiteral("</div></body></html>");
    // HTML_PARSE_NOIMPLIED stops the parser from adding html, body or paragraph elements of its
    // own, so the body searched for below is the one supplied by the wrapper. HTML_PARSE_NONET
    // rules out network access while parsing.
    htmlDocPtr document = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                         HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                                             | HTML_PARSE_NOIMPLIED);
    if (!document)
        return {};
    Writer writer;
    xmlNode *root = xmlDocGetRootElement(document);
    xmlNode *body = nullptr;
    for (xmlNode *child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcasecmp(child->name, BAD_CAST "body") == 0)
            body = child;
    }
    if (body) {
        // The wrapper div itself is not written; its content is.
        for (xmlNode *child = body->children; child; child = child->next) {
            // Only the first child is taken for the wrapper. A stray closing tag in the input can
            // end the wrapper early: with "a</div>b", the "b" becomes a later child of body and is
            // written here too, giving "ab".
            if (child->type == XML_ELEMENT_NODE && xmlStrcasecmp(child->name, BAD_CAST "div") == 0 && child == body->children)
                writer.children(child, QStringLiteral("div"));
            else
                writer.node(child, QStringLiteral("div"));
        }
    }
    // The output holds copies of all text, so the tree can be released before returning.
    xmlFreeDoc(document);
    return writer.out;
}

QString EnmlBuilder::enmlWithHtml(const QString &html)
{
    // The three values go into one arg() call, which replaces all markers in a single pass. With
    // chained calls, a "%3" occurring in the user's HTML could be taken for a marker. A blank body
    // still yields a complete document with an empty div.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM \"%1\"><en-note><div style=\"%2\">%3</div></en-note>")
        .arg(kDoctypeSystemId, kFontStyle, enmlBodyWithHtml(html));
}
