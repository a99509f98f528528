/*
 * Builds the RTF text in one byte array: header, style sheet, list tables and title first, then
 * the body. RichTextParts::walk() drives the body through callbacks that append to that same
 * array, so the order of the calls is the order of the output. The tables must precede the body
 * because runs and paragraphs refer to them by number, such as \f1, \cf1 or \lsN. Document text
 * goes through escaped(), which yields plain ASCII.
 */
#include "platform/RtfWriter.h"

#include "platform/RichTextParts.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace velto::platform {

namespace {

// Point sizes of heading levels 1 to 6 when the document sets none.
constexpr int kHeadingPoints[] = {26, 22, 19, 17, 15, 14};

QByteArray escaped(const QString &text)
{
    QByteArray out;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // These three are RTF syntax: a bare brace in the text would open or close a group and
        // unbalance the output.
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == 0x2028 || u == u'\n' || u == 0x2029) {
            out += "\\line ";
        } else if (u == 0xFFFC) {
            // Object replacement characters stand for pictures written separately.
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else if (u >= 0x80) {
            out += "\\u" + QByteArray::number(qint16(u)) + "?";
        }
    }
    return out;
}

// The list table: one list per list group, nine levels each, numbered or bulleted; then one
// override per list, so paragraphs name a group by \lsN (N = group + 1).
QByteArray listTables(const RichTextParts::ListGroups &groups)
{
    if (groups.orderedLevels.isEmpty())
        return {};
    QByteArray lists = "{\\*\\listtable";
    QByteArray overrides = "{\\*\\listoverridetable";
    for (qsizetype g = 0; g < groups.orderedLevels.size(); ++g) {
        const QByteArray id = QByteArray::number(g + 1);
        lists += "\n{\\list\\listtemplateid" + id;
        for (int l = 0; l < RichTextParts::kListLevels; ++l) {
            // Indents are in twips, 1440 to the inch: level 0 sits at 720, level 1 at 1440, and
            // \fi-360 hangs the marker to the left of that.
            const QByteArray indent = QByteArray::number(720 * (l + 1));
            lists += "{\\listlevel\\levelstartat1\\levelfollow0\\leveljc0";
            // \'02 is the length of the marker text: a placeholder for the number of this level,
            // then a dot. \levelnumbers gives the placeholder's position, 1. A bullet has length 1
            // and no placeholder.
            if (groups.orderedLevels[g][l])
                lists += "\\levelnfc0{\\leveltext\\'02\\'0" + QByteArray::number(l) + ".;}{\\levelnumbers\\'01;}";
            else
                lists += "\\levelnfc23{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}";
            lists += "\\fi-360\\li" + indent + "}";
        }
        lists += "\\listid" + id + "}";
        overrides += "\n{\\listoverride\\listid" + id + "\\listoverridecount0\\ls" + id + "}";
    }
    return lists + "}\n" + overrides + "}\n";
}

QByteArray listPrefix(const QTextBlock &block, const RichTextParts::ListGroups &groups)
{
    QTextList *list = block.textList();
    const int group = groups.group(list);
    if (!list || group < 0)
        return {};
    const int level = RichTextParts::listLevel(block);
    // An item at level 1 of group 0 gives \ls1\ilvl1\li1440\fi-360. Number and indent follow the
    // same formulas as listTables(), so change them together.
    QByteArray out = "\\ls" + QByteArray::number(group + 1) + "\\ilvl" + QByteArray::number(level) + "\\li"
        + QByteArray::number(720 * (level + 1)) + "\\fi-360 ";
    // The marker as plain text for readers without list support.
    out += "{\\listtext\\pard\\plain ";
    out += RichTextParts::isOrdered(list) ? escaped(list->itemText(block)) : QByteArray("\\u8226 ?");
    out += "\\tab}";
    return out;
}

// The target comes in raw and is escaped here, while the text must already be RTF.
QByteArray field(const QString &target, const QByteArray &text)
{
    QString href = target;
    // A quote would end the quoted address early.
    href.replace(QLatin1Char('"'), QLatin1String("%22"));
    return "{\\field{\\*\\fldinst HYPERLINK \"" + escaped(href) + "\"}{\\fldrslt {\\ul\\cf1 " + text + "}}}";
}

QByteArray runs(const QTextDocument &document, const QTextBlock &block)
{
    QByteArray out;
    const int heading = RichTextParts::headingLevel(block);
    for (const QTextFragment &fragment : RichTextParts::fragments(block)) {
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            const auto picture = RichTextParts::picture(document, format.toImageFormat());
            if (picture.png.isEmpty()) {
                // A picture the document could not take in stays a link to where it was.
                const QString address = RichTextParts::pictureAddress(document, format.toImageFormat());
                if (!address.isEmpty())
                    out += field(address, escaped(address));
                continue;
            }
            // The goal sizes are twips at 96 dpi, 1440 / 96 = 15 per pixel, so a width of 200
            // pixels gives \picwgoal3000. The newline ends that last number, which would otherwise
            // swallow the first hex digits.
            out += "{\\pict\\pngblip\\picw" + QByteArray::number(picture.size.width()) + "\\pich"
                + QByteArray::number(picture.size.height()) + "\\picwgoal" + QByteArray::number(picture.size.width() * 15)
                + "\\pichgoal" + QByteArray::number(picture.size.height() * 15) + "\n" + picture.png.toHex() + "}";
            continue;
        }
        QByteArray props;
        // Naming a style with \sN does not apply its look in RTF, so heading runs repeat the bold
        // and the size themselves.
        if (format.fontWeight() >= QFont::DemiBold || heading > 0)
            props += "\\b";
        if (format.fontItalic())
            props += "\\i";
        if (format.fontUnderline() && !format.isAnchor())
            props += "\\ul";
        if (format.fontStrikeOut())
            props += "\\strike";
        if (RichTextParts::isMonospace(format))
            props += "\\f1";
        double points = format.fontPointSize();
        if (points <= 0 && heading > 0 && heading <= 6)
            points = kHeadingPoints[heading - 1];
        // \fs counts half points: 10.5 points give \fs21. Without a size, the 12 points that
        // \plain resets to apply.
        if (points > 0)
            props += "\\fs" + QByteArray::number(qRound(points * 2));
        QByteArray text = escaped(fragment.text());
        if (format.isAnchor() && !format.anchorHref().isEmpty())
            text = field(RichTextParts::linkTarget(format.anchorHref()), text);
        // The space ends the last control word, so text starting with a letter or digit is not
        // read as part of it. Without properties it would show as a blank.
        out += "{" + props + (props.isEmpty() ? "" : " ") + text + "}";
    }
    return out;
}

QByteArray styleSheet()
{
    QByteArray out = "{\\stylesheet{\\s0\\f0\\fs24 Normal;}";
    for (int level = 1; level <= 6; ++level)
        out += "{\\s" + QByteArray::number(level) + "\\sbasedon0\\snext0\\outlinelevel" + QByteArray::number(level - 1)
            + "\\b\\fs" + QByteArray::number(kHeadingPoints[level - 1] * 2) + " heading " + QByteArray::number(level) + ";}";
    return out + "}\n";
}

QByteArray paragraphProperties(const QTextBlock &block, const RichTextParts::ListGroups &groups)
{
    QByteArray out = "\\pard\\plain";
    const int heading = RichTextParts::headingLevel(block);
    if (heading >= 1 && heading <= 6)
        out += "\\s" + QByteArray::number(heading) + "\\outlinelevel" + QByteArray::number(heading - 1);
    out += " " + listPrefix(block, groups);
    return out;
}

} // namespace

QByteArray RtfWriter::write(const QTextDocument &document)
{
    const RichTextParts::ListGroups groups = RichTextParts::listGroups(document);
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0"
                     "{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}{\\f1\\fmodern\\fcharset0 Courier New;}}"
                     "{\\colortbl;\\red0\\green0\\blue238;}\n";
    out += styleSheet();
    out += listTables(groups);
    const QString title = document.metaInformation(QTextDocument::DocumentTitle);
    if (!title.isEmpty())
        out += "{\\info{\\title " + escaped(title) + "}}\n";
    RichTextParts::Visitor v;
    v.block = [&](const QTextBlock &block) { out += paragraphProperties(block, groups) + runs(document, block) + "\\par\n"; };
    bool firstInCell = true;
    v.cellBegin = [&](QTextTable *table, int row, int column) {
        // RTF has no table object: each row declares its cells' edges before their content, so
        // this is written when column 0 begins.
        if (column == 0) {
            out += "\\trowd\\trgaph108";
            if (row < table->format().headerRowCount())
                out += "\\trhdr";
            // \cellx takes a cell's right edge, not its width: three columns end at 3000, 6000 and
            // 9000 twips.
            const int width = 9000 / qMax(1, table->columns());
            for (int c = 1; c <= table->columns(); ++c)
                out += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" + QByteArray::number(width * c);
            out += "\n";
        }
        out += "\\pard\\plain\\intbl ";
        firstInCell = true;
    };
    v.cellBlock = [&](const QTextBlock &block, QTextTable *, int, int) {
        // Blocks of a cell are joined by line breaks, which keeps the cell a single paragraph.
        if (!firstInCell)
            out += "\\line ";
        firstInCell = false;
        out += runs(document, block);
    };
    v.cellEnd = [&](QTextTable *, int, int) { out += "\\cell\n"; };
    v.rowEnd = [&](QTextTable *, int) { out += "\\row\n"; };
    // \pard ends table mode, and the empty paragraph keeps a directly following table from joining
    // this one.
    v.tableEnd = [&](QTextTable *) { out += "\\pard\\plain\\par\n"; };
    RichTextParts::walk(document, v);
    out += "}";
    return out;
}

} // namespace velto::platform
