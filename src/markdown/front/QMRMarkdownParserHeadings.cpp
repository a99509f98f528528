// Facts read out of a Markdown text or its tree: heading records (table of contents, PDF
// outlines, EPUB navigation), heading anchors, the table of contents as Markdown and HTML, image
// addresses and links to library documents.
#include "markdown/front/QMRMarkdownParser.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/helpers/TextEncoding.h"
#include "markdown/engine/html.h"
#include "markdown/front/CMarkTree.h"

#include <QSet>

#include <memory>

using velto::markdown::CMarkNodeHolder;
using velto::markdown::parseMarkdown;
using velto::markdown::forEachNode;
using velto::markdown::walkTree;

// Walks the whole tree and makes one record for each heading of level 1 to 6, in the order the
// walk reaches them. A null document gives an empty list.
QMRMarkNodeDataList QMRMarkdownParser::fetchTitleMarkNodeDataWithCMarkNode(cmark_node *document)
{
    QMRMarkNodeDataList records;
    if (!document)
        return records;
    // Read once before the walk, so all records of this call carry the same number in their
    // position marks.
    const unsigned renderNumber = cmark_html_part_counter_value();
    walkTree(document, [&](cmark_node *node, cmark_event_type) {
        // The type is tested first because `as` is a union: its heading member means something
        // only on a heading node.
        if (node->type != CMARK_NODE_HEADING || node->as.heading.level < 1 || node->as.heading.level > 6)
            return;
        auto record = std::make_shared<QMRMarkNodeData>();
        // A level 2 heading is stored as 11. generateTOCByNodeDataArr subtracts the same 9 to get
        // the level back, so the two must change together.
        record->nodeType = quint64(node->as.heading.level) + 9;
        // Holds the start line and the end column, not an offset and a length in the text; the
        // table of contents uses the pair as a key to tell headings apart.
        record->nodeRange = velto::platform::TextRange{node->start_line, node->end_column};
        record->titleStr = velto::markdown::chunkText(node->content.ptr, node->content.size);
        record->sourcePosStr = QString::asprintf("positionMark-%u_%d:%d_%d:%d", renderNumber, node->start_line,
                                                 node->start_column, node->end_line, node->end_column);
        records.append(record);
    });
    return records;
}

// Lowercases ASCII letters and turns each run of other ASCII characters between words into one
// hyphen: "Hello, World!" becomes "hello-world". The hyphen is written only when the next letter
// or digit arrives, so none ends up at the start or the end.
QString QMRMarkdownParser::fetchGithubStyleIDWithTitle(const QString &title)
{
    QString identifier;
    bool wroteWordCharacter = false;
    bool separatorPending = false;
    for (const QChar unit : title) {
        const char16_t c = unit.unicode();
        // Kept as it is, without writing or clearing a pending hyphen: "a é b" becomes "aé-b",
        // while "é b" becomes "éb" because no ASCII word character came before.
        if (c > 127) {
            identifier.append(unit);
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
            if (wroteWordCharacter && separatorPending)
                identifier.append(u'-');
            identifier.append(unit.toLower());
            wroteWordCharacter = true;
            separatorPending = false;
        } else if (c != u'/') {
            // A slash does not separate, so "A/B" becomes "ab".
            separatorPending = true;
        }
    }
    return identifier;
}

// Writes one list item per distinct heading record, linked to a PDF position or to a "#" anchor.
// Null records, repeated ranges and other node types are skipped.
QString QMRMarkdownParser::generateTOCByNodeDataArr(const QMRMarkNodeDataList &records, bool isPDF)
{
    QString toc;
    QSet<QString> seenRanges;
    // Levels of the entries that enclose the next one. Each entry is indented by its nesting
    // depth, two spaces per enclosing entry (the width of "- "), so that a jump of several
    // levels (a level-4 heading under a level-1 one) still nests as a list item instead of
    // becoming indented text.
    QList<quint64> openLevels;
    for (const QMRMarkNodeDataPtr &record : records) {
        if (!record)
            continue;
        const QString rangeKey = QStringLiteral("%1-%2").arg(record->nodeRange.location).arg(record->nodeRange.length);
        if (seenRanges.contains(rangeKey))
            continue;
        seenRanges.insert(rangeKey);
        if (record->nodeType < QMRMarkNodeTypeH1 || record->nodeType > QMRMarkNodeTypeHR)
            continue;
        const quint64 level = record->nodeType - 9;
        // Closes entries of the same or a deeper level, leaving only true ancestors. For levels 1,
        // 4, 2 the indents are 0, 2 and 2 spaces: the 2 removes the 4 and stays under the 1.
        while (!openLevels.isEmpty() && openLevels.last() >= level)
            openLevels.removeLast();
        // Must be computed before this entry's own level is appended, or each item would be
        // indented one step too far.
        const QString indent(openLevels.size() * 2, u' ');
        openLevels.append(level);

        const QString title = qmr::string::stringByTrimmingEmptyCharacters(record->titleStr);
        QString target;
        if (isPDF) {
            // Only the part after "positionMark-" goes into the link, such as "3_5:1_5:9".
            target = QString::fromLatin1(kPdfLinkPrefix)
                + qmr_string_or_empty(record->sourcePosStr).remove(QStringLiteral("positionMark-"));
        } else {
            target = QStringLiteral("#") + fetchGithubStyleIDWithTitle(title);
        }
        toc += indent + QStringLiteral("- [") + title + QStringLiteral("](") + target + QStringLiteral(")\n");
    }
    return toc;
}

QString QMRMarkdownParser::generateTOCHTMLByNodeDataArr(const QMRMarkNodeDataList &records)
{
    return tocHTML(records, false, CMARK_OPT_UNSAFE | CMARK_OPT_HARDBREAKS);
}

// Builds the list as Markdown and lets the engine parse it, so the indentation alone decides how
// the HTML lists nest.
QString QMRMarkdownParser::tocHTML(const QMRMarkNodeDataList &records, bool isPDF, int options)
{
    const QString markdown = QStringLiteral("\n") + generateTOCByNodeDataArr(records, isPDF) + QStringLiteral("\n");
    CMarkNodeHolder document = parseMarkdown(markdown);
    return velto::markdown::renderHTML(document.get(), options);
}

QStringList QMRMarkdownParser::fetchMarkdownImagesURLWithMarkdownString(const QString &markdown)
{
    QStringList addresses;
    if (markdown.isEmpty())
        return addresses;
    // The set answers whether an address was seen, while the list keeps the order of first
    // appearance: a.png, b.png, a.png gives a.png, b.png.
    QSet<QString> seen;
    const QByteArray bytes = markdown.toUtf8();
    forEachBlockByMarkdownCString(bytes.constData(), bytes.size(), [&](cmark_node *block) {
        forEachNode(block, [&](cmark_node *node) {
            if (node->type != CMARK_NODE_IMAGE || !node->as.link.url.data)
                return;
            const QString address = velto::markdown::chunkText(node->as.link.url.data, node->as.link.url.len);
            if (!address.isEmpty() && !seen.contains(address)) {
                seen.insert(address);
                addresses.append(address);
            }
        });
    });
    return addresses;
}

// Returns one entry per matching link in the text; unlike the image addresses, repeated links are
// kept.
QList<std::shared_ptr<QMRMarkNodeDataLink>> QMRMarkdownParser::fetchLibraryLinksNodeDataWithString(
    const QString &markdown)
{
    static const QByteArray kLibraryScheme("zovazezi://");
    // Links written with the older scheme name count as library links too.
    static const QByteArray kOlderLibraryScheme("veltolib://");
    QList<std::shared_ptr<QMRMarkNodeDataLink>> links;
    if (markdown.isEmpty())
        return links;
    const QByteArray bytes = markdown.toUtf8();
    forEachBlockByMarkdownCString(bytes.constData(), bytes.size(), [&](cmark_node *block) {
        forEachNode(block, [&](cmark_node *node) {
            if (node->type != CMARK_NODE_LINK || !node->as.link.url.data)
                return;
            // Built from pointer and length, so the scheme tests below work on exactly the bytes
            // of the address.
            const QByteArray url(reinterpret_cast<const char *>(node->as.link.url.data), node->as.link.url.len);
            const bool older = url.startsWith(kOlderLibraryScheme);
            if (!url.startsWith(kLibraryScheme) && !older)
                return;
            auto link = std::make_shared<QMRMarkNodeDataLink>();
            link->url = QString::fromUtf8(older ? kLibraryScheme + url.mid(kOlderLibraryScheme.size()) : url);
            // Only a plain first child carries literal text; "[**b**](...)" gives an empty title.
            cmark_node *first = node->first_child;
            // These three types keep their text in `as.literal`; for other types the union holds
            // different data, so the check must come before the read below.
            const bool hasLiteral = first
                && (first->type == CMARK_NODE_TEXT || first->type == CMARK_NODE_CODE
                    || first->type == CMARK_NODE_HTML_INLINE);
            link->title = hasLiteral ? velto::markdown::chunkText(first->as.literal.data, first->as.literal.len) : QString(QLatin1String(""));
            links.append(link);
        });
    });
    return links;
}
