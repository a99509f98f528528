#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>

class QTextBlock;
class QTextDocument;
class QTextImageFormat;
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

    // The link target of a run: its anchor address, with the character references that the HTML
    // import leaves in attribute values ("&amp;" and the like) decoded.
    static QString linkTarget(const QString &anchorHref);

    // The heading level of a block: its block format's heading level, else 0.
    static int headingLevel(const QTextBlock &block);
};

} // namespace velto::platform
