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
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == 0x2028 || u == u'\n' || u == 0x2029) {
            out += "\\line ";
        } else if (u == 0xFFFC) {
            // Object replacement characters stand for pictures written separately.
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x80) {
            out += "\\u" + QByteArray::number(qint16(u)) + "?";
        }
    }
    return out;
}

bool isMonospace(const QTextCharFormat &format)
{
    if (format.fontFixedPitch())
        return true;
    const QStringList families = format.fontFamilies().toStringList();
    for (const QString &f : families) {
        const QString l = f.toLower();
        if (l.contains(QLatin1String("mono")) || l.contains(QLatin1String("courier")) || l == QLatin1String("monospace"))
            return true;
    }
    return false;
}

QByteArray listPrefix(const QTextBlock &block)
{
    QTextList *list = block.textList();
    if (!list)
        return {};
    const QTextListFormat f = list->format();
    const int indent = qMax(1, f.indent());
    QByteArray out = "\\li" + QByteArray::number(360 * indent) + "\\fi-360 ";
    switch (f.style()) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        out += escaped(list->itemText(block)) + "\\tab ";
        break;
    default:
        out += "\\u8226?\\tab ";
        break;
    }
    return out;
}

QByteArray runs(const QTextDocument &document, const QTextBlock &block)
{
    QByteArray out;
    const int heading = RichTextParts::headingLevel(block);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            const auto picture = RichTextParts::picture(document, format.toImageFormat());
            if (picture.png.isEmpty())
                continue;
            out += "{\\pict\\pngblip\\picw" + QByteArray::number(picture.size.width()) + "\\pich"
                + QByteArray::number(picture.size.height()) + "\\picwgoal" + QByteArray::number(picture.size.width() * 15)
                + "\\pichgoal" + QByteArray::number(picture.size.height() * 15) + "\n" + picture.png.toHex() + "}";
            continue;
        }
        QByteArray props;
        if (format.fontWeight() >= QFont::DemiBold || heading > 0)
            props += "\\b";
        if (format.fontItalic())
            props += "\\i";
        if (format.fontUnderline() && !format.isAnchor())
            props += "\\ul";
        if (format.fontStrikeOut())
            props += "\\strike";
        if (isMonospace(format))
            props += "\\f1";
        double points = format.fontPointSize();
        if (points <= 0 && heading > 0 && heading <= 6)
            points = kHeadingPoints[heading - 1];
        if (points > 0)
            props += "\\fs" + QByteArray::number(qRound(points * 2));
        QByteArray text = escaped(fragment.text());
        if (format.isAnchor() && !format.anchorHref().isEmpty()) {
            QString href = RichTextParts::linkTarget(format.anchorHref());
            href.replace(QLatin1Char('"'), QLatin1String("%22"));
            text = "{\\field{\\*\\fldinst HYPERLINK \"" + escaped(href) + "\"}{\\fldrslt {\\ul\\cf1 " + text + "}}}";
        }
        out += "{" + props + (props.isEmpty() ? "" : " ") + text + "}";
    }
    return out;
}

} // namespace

QByteArray RtfWriter::write(const QTextDocument &document)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0"
                     "{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}{\\f1\\fmodern\\fcharset0 Courier New;}}"
                     "{\\colortbl;\\red0\\green0\\blue238;}\n";
    RichTextParts::Visitor v;
    v.block = [&](const QTextBlock &block) {
        out += "\\pard\\plain " + listPrefix(block) + runs(document, block) + "\\par\n";
    };
    bool firstInCell = true;
    v.cellBegin = [&](QTextTable *table, int, int column) {
        if (column == 0) {
            out += "\\trowd\\trgaph108";
            const int width = 9000 / qMax(1, table->columns());
            for (int c = 1; c <= table->columns(); ++c)
                out += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" + QByteArray::number(width * c);
            out += "\n";
        }
        out += "\\pard\\plain\\intbl ";
        firstInCell = true;
    };
    v.cellBlock = [&](const QTextBlock &block, QTextTable *, int, int) {
        if (!firstInCell)
            out += "\\line ";
        firstInCell = false;
        out += runs(document, block);
    };
    v.cellEnd = [&](QTextTable *, int, int) { out += "\\cell\n"; };
    v.rowEnd = [&](QTextTable *, int) { out += "\\row\n"; };
    v.tableEnd = [&](QTextTable *) { out += "\\pard\\plain\\par\n"; };
    RichTextParts::walk(document, v);
    out += "}";
    return out;
}

} // namespace velto::platform
