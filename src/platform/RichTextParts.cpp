/*
 * Takes a QTextDocument apart for code that turns it into another format. The walk follows the
 * frame tree in document order and reports blocks and table cells through the visitor's callbacks;
 * the other functions are independent queries on the blocks, lists, pictures and character formats
 * met on the way. The list functions build on each other: grouping takes its level and its ordered
 * flag from the two single-list queries. Nothing is kept between calls.
 */
#include "platform/RichTextParts.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

namespace velto::platform {

namespace {

void walkFrame(QTextFrame *frame, const RichTextParts::Visitor &v)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            // A table is a frame as well, so it has to be recognised before the plain recursion
            // below; otherwise its cells would arrive as ordinary blocks with no row or column.
            // Callbacks may be left unset, hence the test before each call.
            if (auto *table = qobject_cast<QTextTable *>(child)) {
                if (v.tableBegin)
                    v.tableBegin(table);
                for (int r = 0; r < table->rows(); ++r) {
                    // Each grid position gets its begin and end calls, spanned ones included, so a
                    // visitor can count on rows times columns. In a 2×2 table with a merged top
                    // row, cellAt(0, 1) returns the cell at (0, 0), and position (0, 1) is
                    // reported without blocks.
                    for (int c = 0; c < table->columns(); ++c) {
                        const QTextTableCell cell = table->cellAt(r, c);
                        if (v.cellBegin)
                            v.cellBegin(table, r, c);
                        // A cell spanned by its left or upper neighbour shows nothing of its own.
                        if (cell.row() == r && cell.column() == c) {
                            for (auto ci = cell.begin(); !ci.atEnd(); ++ci) {
                                const QTextBlock b = ci.currentBlock();
                                if (b.isValid() && v.cellBlock)
                                    v.cellBlock(b, table, r, c);
                            }
                        }
                        if (v.cellEnd)
                            v.cellEnd(table, r, c);
                    }
                    if (v.rowEnd)
                        v.rowEnd(table, r);
                }
                if (v.tableEnd)
                    v.tableEnd(table);
            } else {
                // Other frames are flattened: their blocks reach the visitor with no sign of where
                // the frame began or ended.
                walkFrame(child, v);
            }
        } else {
            const QTextBlock b = it.currentBlock();
            if (b.isValid() && v.block)
                v.block(b);
        }
    }
}

} // namespace

void RichTextParts::walk(const QTextDocument &document, const Visitor &visitor)
{
    walkFrame(document.rootFrame(), visitor);
}

RichTextParts::Picture RichTextParts::picture(const QTextDocument &document, const QTextImageFormat &format)
{
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
    QImage image;
    // The resource may be held as an image, a pixmap or the encoded bytes of a picture file,
    // depending on how it was added. Any other type, a missing resource or undecodable bytes leave
    // the image null and give an empty Picture.
    if (resource.canConvert<QImage>() && resource.typeId() == QMetaType::QImage)
        image = resource.value<QImage>();
    else if (resource.typeId() == QMetaType::QPixmap)
        image = resource.value<QPixmap>().toImage();
    else if (resource.typeId() == QMetaType::QByteArray)
        image.loadFromData(resource.toByteArray());
    if (image.isNull())
        return {};
    Picture p;
    QBuffer buffer(&p.png);
    buffer.open(QIODevice::WriteOnly);
    // Encoded again as PNG whatever the source format was, at the image's own pixel size; the
    // format's width and height affect only `size`.
    image.save(&buffer, "PNG");
    // Both dimensions in the format win. With a width alone the height follows the picture's
    // proportions: 400×300 shown at width 200 gives 200×150. A height alone is ignored and the
    // picture's own size stays.
    QSize size = image.size();
    if (format.width() > 0 && format.height() > 0)
        size = QSize(int(format.width()), int(format.height()));
    else if (format.width() > 0 && image.width() > 0)
        size = QSize(int(format.width()), int(format.width() * image.height() / image.width()));
    p.size = size;
    return p;
}

QString RichTextParts::pictureAddress(const QTextDocument &document, const QTextImageFormat &format)
{
    const QString name = format.name();
    if (name.isEmpty())
        return {};
    QUrl url(name);
    // Absolute paths must be caught first, since a URL without a scheme also counts as relative
    // and would be resolved against the base. A relative img/a.png with the base /docs/note.html
    // becomes /docs/img/a.png; without a valid base it is returned unresolved.
    if (url.scheme().isEmpty() && name.startsWith(QLatin1Char('/')))
        url = QUrl::fromLocalFile(name);
    else if (url.isRelative() && document.baseUrl().isValid())
        url = document.baseUrl().resolved(url);
    return url.toString();
}

bool RichTextParts::isOrdered(const QTextList *list)
{
    switch (list->format().style()) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        return true;
    default:
        return false;
    }
}

int RichTextParts::listLevel(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    // List indents count from 1 and levels from 0, so indent 3 is level 2. The bounds make the
    // result usable as an index into arrays of kListLevels entries. A block outside a list also
    // answers 0, so test textList() where the difference matters.
    return list ? qBound(0, list->format().indent() - 1, kListLevels - 1) : 0;
}

// Gathers lists into groups, each begun by a top-level list and joined by the deeper lists that
// follow. With a numbered list A, bullets B and numbers C at level 1, then a top-level list D, the
// first group holds A, B and C, and D begins the second. Text between lists does not end a group.
// The result is keyed by list pointers, so it is of use only while the document keeps those lists.
RichTextParts::ListGroups RichTextParts::listGroups(const QTextDocument &document)
{
    ListGroups groups;
    int current = -1;
    QList<std::array<bool, kListLevels>> seen; // which levels of each group are set
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        const QTextList *list = b.textList();
        // A list is placed once, at its first block. Without this check, a further item of A after
        // the nested B would begin a new group.
        if (!list || groups.groupOf.contains(list))
            continue;
        const int level = listLevel(b);
        // The second condition covers a document whose first list is already indented: it opens a
        // group although its level is not 0.
        if (level == 0 || current < 0) {
            current = int(groups.orderedLevels.size());
            groups.orderedLevels.append(std::array<bool, kListLevels>{});
            seen.append(std::array<bool, kListLevels>{});
        }
        groups.groupOf.insert(list, current);
        // The first list at a level decides for the group; in the example above level 1 stays
        // unordered although C is numbered. `seen` is needed because false in orderedLevels may
        // also mean that no list has set that level.
        if (!seen[current][level]) {
            seen[current][level] = true;
            groups.orderedLevels[current][level] = isOrdered(list);
        }
    }
    return groups;
}

QList<QTextFragment> RichTextParts::fragments(const QTextBlock &block)
{
    QList<QTextFragment> out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().isValid())
            out.append(it.fragment());
    }
    return out;
}

bool RichTextParts::isMonospace(const QTextCharFormat &format)
{
    if (format.fontFixedPitch())
        return true;
    // Without the fixed-pitch flag the family names decide, ignoring case; one match anywhere in
    // the fallback list is enough.
    for (const QString &family : format.fontFamilies().toStringList()) {
        const QString l = family.toLower();
        if (l.contains(QLatin1String("mono")) || l.contains(QLatin1String("courier")) || l == QLatin1String("monospace"))
            return true;
    }
    return false;
}

QString RichTextParts::linkTarget(const QString &anchorHref)
{
    if (!anchorHref.contains(QLatin1Char('&')))
        return anchorHref;
    QString out = anchorHref;
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // The ampersand comes last so that one layer of escaping is removed: "&amp;lt;" becomes
    // "&lt;". Replaced first, it would produce a new "&lt;" that the later steps turn into "<".
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

int RichTextParts::headingLevel(const QTextBlock &block)
{
    // 0 means that the block is no heading.
    return block.blockFormat().headingLevel();
}

} // namespace velto::platform
