#pragma once

#include <QByteArray>
#include <QSize>
#include <QList>
#include <QString>
#include <QTextFragment>

#include <QHash>

#include <array>
#include <functional>

class QTextBlock;
class QTextCharFormat;
class QTextDocument;
class QTextImageFormat;
class QTextList;
class QTextTable;

namespace velto::platform {

// The walk shared by the rich-text writers: the document's blocks in reading order, with the
// tables they stand in.
class RichTextParts
{
public:
    struct Visitor
    {
        // A block outside any table.
        std::function<void(const QTextBlock &block)> block;
        // A table: its start, each cell's blocks (with the cell's row and column), its end.
        std::function<void(QTextTable *table)> tableBegin;
        std::function<void(QTextTable *table, int row, int column)> cellBegin;
        std::function<void(const QTextBlock &block, QTextTable *table, int row, int column)> cellBlock;
        std::function<void(QTextTable *table, int row, int column)> cellEnd;
        std::function<void(QTextTable *table, int row)> rowEnd;
        std::function<void(QTextTable *table)> tableEnd;
    };

    static void walk(const QTextDocument &document, const Visitor &visitor);

    // A picture of the document as PNG bytes with its drawn size in pixels (the format's width
    // and height when set); empty when the document holds no such image.
    struct Picture
    {
        QByteArray png;
        QSize size;
    };
    static Picture picture(const QTextDocument &document, const QTextImageFormat &format);

    // Where a picture was to come from, as an address to write as a link when the document holds
    // no image for it (a remote picture, or one outside the folders the document may read):
    // relative names resolved against the document's base URL, absolute paths as file URLs.
    static QString pictureAddress(const QTextDocument &document, const QTextImageFormat &format);

    // The lists of a document grouped as a writer numbers them: a top-level list and the lists
    // nested under it form one group, numbered from 1 and with one kind (ordered or bulleted)
    // per nesting level (the kind of the first list met at that level; bullets where none).
    static constexpr int kListLevels = 9;
    struct ListGroups
    {
        // Group number (from 0) of each list.
        QHash<const QTextList *, int> groupOf;
        // Per group, whether each level is ordered.
        QList<std::array<bool, kListLevels>> orderedLevels;

        int group(const QTextList *list) const { return groupOf.value(list, -1); }
    };
    static ListGroups listGroups(const QTextDocument &document);
    // The nesting level of a list item block (0 to 8).
    static int listLevel(const QTextBlock &block);
    static bool isOrdered(const QTextList *list);

    // The link target of a run: its anchor address, with the character references that the HTML
    // import leaves in attribute values ("&amp;" and the like) decoded.
    static QString linkTarget(const QString &anchorHref);

    // The runs of a block that carry text or a picture, in order.
    static QList<QTextFragment> fragments(const QTextBlock &block);

    // Whether a run is set in a fixed-pitch (code) font.
    static bool isMonospace(const QTextCharFormat &format);

    // The heading level of a block: its block format's heading level, else 0.
    static int headingLevel(const QTextBlock &block);
};

} // namespace velto::platform
