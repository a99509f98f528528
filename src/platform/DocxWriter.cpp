/*
 * Turns a QTextDocument into the bytes of a .docx package. A walk over the document feeds
 * callbacks that append WordprocessingML to a Package, which also gathers the pictures and link
 * relationships met on the way. Only after the walk are the relationship part and the zip entries
 * written, since they depend on what it collected. The zip is built in a temporary folder and read
 * back into memory. Style names, numbering ids and relationship ids tie the separate parts
 * together and must be changed in step.
 */
#include "platform/DocxWriter.h"

#include "platform/RichTextParts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <minizip/zip.h>

namespace velto::platform {

namespace {

// Drawing sizes are given in English Metric Units, 914400 to the inch; at 96 dpi that is 914400 /
// 96 = 9525 per pixel.
constexpr int kEmuPerPixel = 9525;
// Widest picture on an A4 page with the default margins, in pixels at 96 dpi.
constexpr int kMaxPictureWidth = 600;

// Text for XML 1.0: markup characters escaped, characters XML 1.0 forbids (controls other than
// tab and line breaks, unpaired surrogates, U+FFFE and U+FFFF) dropped, and the object
// replacement characters that stand for pictures left out.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u)) {
            // A valid pair is copied whole, and the extra ++i steps past its low half. A high
            // surrogate without a partner falls through to the `continue` and is dropped.
            if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out += text.at(i);
                out += text.at(++i);
            }
            continue;
        }
        // Quotes are escaped as well because the result is also placed inside attribute values,
        // such as relationship targets and anchors.
        if (u == u'&')
            out += QLatin1String("&amp;");
        else if (u == u'<')
            out += QLatin1String("&lt;");
        else if (u == u'>')
            out += QLatin1String("&gt;");
        else if (u == u'"')
            out += QLatin1String("&quot;");
        else if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        else if (QChar::isLowSurrogate(u) || u == 0xFFFE || u == 0xFFFF || u == 0xFFFC)
            continue;
        else
            out += QChar(u);
    }
    return out;
}

// Collects what one export produces while the document is walked: the body markup, the
// relationships it refers to and the picture files. It holds the document by reference, so the
// document must outlive it.
struct Package
{
    explicit Package(const QTextDocument &d)
        : document(d)
        , lists(RichTextParts::listGroups(d))
    {
    }

    const QTextDocument &document;
    // Worked out once up front and used twice, by paragraph() for the numbering ids and by
    // numberingXml() for their definitions, so both see the same group order.
    const RichTextParts::ListGroups lists;
    QString body;
    QStringList relationships; // beyond the fixed ones
    QList<QPair<QString, QByteArray>> media;
    // Starts above the fixed rId1 and rId2 that write() puts in the same relationship part; ids
    // there must be unique.
    int nextRel = 10;
    // Numbers both the media file and the drawing's id, so it goes up only for pictures that are
    // really embedded.
    int nextPicture = 1;

    // Records a relationship and returns its id for the body markup to refer to. `type` is just
    // the last segment of the type URI, such as "image". External targets are marked so that they
    // are not looked up inside the package.
    QString addRelationship(const QString &type, const QString &target, bool external)
    {
        const QString id = QStringLiteral("rId%1").arg(nextRel++);
        // The arguments go in with one arg() call, which does not rescan inserted text. With
        // chained calls, a target containing "%20" could be taken for a placeholder.
        relationships << QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                        "relationships/%2\" Target=\"%3\"%4/>")
                             .arg(id, type, xmlText(target), external ? QStringLiteral(" TargetMode=\"External\"") : QString());
        return id;
    }

    // Embeds the picture as PNG, or falls back to a link showing its address. With neither image
    // data nor an address, the result is empty and the picture leaves no trace.
    QString pictureRun(const QTextImageFormat &format)
    {
        const auto picture = RichTextParts::picture(document, format);
        if (picture.png.isEmpty()) {
            // A picture the document could not take in stays a link to where it was.
            const QString address = RichTextParts::pictureAddress(document, format);
            if (address.isEmpty())
                return {};
            return hyperlink(address, textRuns(address, QStringLiteral("<w:rStyle w:val=\"Hyperlink\"/>")));
        }
        const int n = nextPicture++;
        const QString name = QStringLiteral("image%1.png").arg(n);
        media.append({name, picture.png});
        const QString rel = addRelationship(QStringLiteral("image"), QStringLiteral("media/") + name, false);
        QSize size = picture.size;
        // Shrinks wide pictures in proportion: 1200 x 800 becomes 600 x 800 * 600 / 1200 = 400.
        // Narrower ones keep their size.
        if (size.width() > kMaxPictureWidth)
            size = QSize(kMaxPictureWidth, size.height() * kMaxPictureWidth / size.width());
        // At least one pixel each way, because the integer scaling can reach zero: 6000 x 5 gives
        // a height of 5 * 600 / 6000 = 0. Widening to 64 bits before multiplying keeps tall
        // pictures from overflowing.
        const qint64 cx = qint64(qMax(1, size.width())) * kEmuPerPixel;
        const qint64 cy = qint64(qMax(1, size.height())) * kEmuPerPixel;
        // The extent is written twice, for the inline frame and for the shape inside it, and both
        // take the same %1 and %2 so that they agree.
        return QStringLiteral(
                   "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"%1\" cy=\"%2\"/>"
                   "<wp:docPr id=\"%3\" name=\"Picture %3\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/>"
                   "</wp:cNvGraphicFramePr><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                   "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"%3\" name=\"%4\"/><pic:cNvPicPr/></pic:nvPicPr>"
                   "<pic:blipFill><a:blip r:embed=\"%5\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
                   "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
                   "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
                   "</wp:inline></w:drawing></w:r>")
            .arg(cx)
            .arg(cy)
            .arg(n)
            .arg(name, rel);
    }

    // Makes one run per line of text, each repeating the same properties. "a\nb" gives a run with
    // "a", then a run that starts with a break and holds "b".
    static QString textRuns(const QString &text, const QString &props)
    {
        QString out;
        // Paragraph separators and newlines are first turned into U+2028, so a single split
        // handles all three kinds of break.
        const QStringList lines = QString(text).replace(QChar(0x2029), QChar(0x2028)).replace(QLatin1Char('\n'), QChar(0x2028)).split(QChar(0x2028));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            out += QStringLiteral("<w:r>%1").arg(props.isEmpty() ? QString() : QStringLiteral("<w:rPr>%1</w:rPr>").arg(props));
            if (i > 0)
                out += QLatin1String("<w:br/>");
            // Without xml:space="preserve", spaces at the ends of a run could be lost, and
            // fragments often begin or end with one.
            out += QStringLiteral("<w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(xmlText(lines[i]));
        }
        return out;
    }

    // Converts a block fragment by fragment, so each change of character format starts new runs.
    // Pictures take their own path and ignore the text formatting.
    QString runs(const QTextBlock &block)
    {
        QString out;
        for (const QTextFragment &fragment : RichTextParts::fragments(block)) {
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                out += pictureRun(format.toImageFormat());
                continue;
            }
            QString props;
            // An anchor without an address is not a link, so its text is written as ordinary runs.
            const bool link = format.isAnchor() && !format.anchorHref().isEmpty();
            if (link)
                props += QLatin1String("<w:rStyle w:val=\"Hyperlink\"/>");
            else if (RichTextParts::isMonospace(format))
                props += QLatin1String("<w:rStyle w:val=\"Code\"/>");
            if (format.fontWeight() >= QFont::DemiBold)
                props += QLatin1String("<w:b/>");
            if (format.fontItalic())
                props += QLatin1String("<w:i/>");
            if (format.fontStrikeOut())
                props += QLatin1String("<w:strike/>");
            // Links get their underline from the Hyperlink style already.
            if (format.fontUnderline() && !link)
                props += QLatin1String("<w:u w:val=\"single\"/>");
            // Sizes are in half-points, so 10.5 pt is written as 21. In headings an explicit size
            // is skipped, which leaves the size to the Heading style.
            if (format.fontPointSize() > 0 && RichTextParts::headingLevel(block) == 0)
                props += QStringLiteral("<w:sz w:val=\"%1\"/>").arg(qRound(format.fontPointSize() * 2));
            const QString text = textRuns(fragment.text(), props);
            out += link ? hyperlink(RichTextParts::linkTarget(format.anchorHref()), text) : text;
        }
        return out;
    }

    // Wraps finished runs in a link. An address starting with '#' points inside the document and
    // becomes an anchor name without the '#'; other addresses need an external relationship, and a
    // new one is added on each call.
    QString hyperlink(const QString &href, const QString &text)
    {
        if (href.startsWith(QLatin1Char('#')))
            return QStringLiteral("<w:hyperlink w:anchor=\"%1\">%2</w:hyperlink>").arg(xmlText(href.mid(1)), text);
        const QString rel = addRelationship(QStringLiteral("hyperlink"), href, true);
        return QStringLiteral("<w:hyperlink r:id=\"%1\">%2</w:hyperlink>").arg(rel, text);
    }

    QString paragraph(const QTextBlock &block)
    {
        QString props;
        const int heading = RichTextParts::headingLevel(block);
        // A heading level takes precedence over the code style, since a paragraph can name only
        // one style. Blocks with neither get no pStyle and so use the default, Normal.
        if (heading >= 1 && heading <= 6)
            props += QStringLiteral("<w:pStyle w:val=\"Heading%1\"/>").arg(heading);
        else if (block.blockFormat().nonBreakableLines())
            props += QLatin1String("<w:pStyle w:val=\"CodeBlock\"/>");
        // A negative group means no list numbering. The + 1 matches numberingXml(), which defines
        // group 0 as numId 1; numId 0 is reserved in WordprocessingML for removing numbering.
        if (const int group = lists.group(block.textList()); group >= 0)
            props += QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>")
                         .arg(RichTextParts::listLevel(block))
                         .arg(group + 1);
        return QStringLiteral("<w:p>%1%2</w:p>")
            .arg(props.isEmpty() ? QString() : QStringLiteral("<w:pPr>%1</w:pPr>").arg(props), runs(block));
    }
};

// Names the content type of each part write() stores. Pictures are covered by the png extension
// default, so a part in another image format would need its own entry here.
const char *kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/numbering.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

// The entry point of the package: a reader finds the main document and the title properties
// through these two targets, which must match the entry names used in write().
const char *kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/></Relationships>";

// The package properties: the title only, and no dates, so equal documents give equal bytes.
QByteArray coreXml(const QString &title)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>%1</dc:title></cp:coreProperties>")
        .arg(xmlText(title))
        .toUtf8();
}

// Defines the styles the body refers to by id: Hyperlink, Code, CodeBlock, TableGrid and Heading1
// to Heading6. An id changed here must also change in the code that writes it. The default size of
// 24 half-points is 12 pt.
QByteArray stylesXml()
{
    QString styles = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
        "<w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
        "<w:rPr><w:color w:val=\"0000EE\"/><w:u w:val=\"single\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Code\"><w:name w:val=\"Code\"/>"
        "<w:rPr><w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"CodeBlock\"><w:name w:val=\"Code Block\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:pPr><w:spacing w:after=\"0\"/></w:pPr>"
        "<w:rPr><w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/></w:rPr></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr><w:tblBorders>"
        "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/><w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
        "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/><w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
        "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/><w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
        "</w:tblBorders></w:tblPr></w:style>");
    // Half-points for heading levels 1 to 6, so they run from 26 pt down to 14 pt.
    const int sizes[] = {52, 44, 38, 34, 30, 28};
    // Headings count from 1 but outline levels from 0, so Heading1 gets outlineLvl 0 and the first
    // entry of `sizes`.
    for (int level = 1; level <= 6; ++level)
        styles += QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Heading%1\"><w:name w:val=\"heading %1\"/>"
                                 "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
                                 "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"%2\"/></w:pPr>"
                                 "<w:rPr><w:b/><w:sz w:val=\"%3\"/></w:rPr></w:style>")
                      .arg(level)
                      .arg(level - 1)
                      .arg(sizes[level - 1]);
    styles += QLatin1String("</w:styles>");
    return styles.toUtf8();
}

// One abstract numbering and one numbering per list group (numId = group + 1), nine levels each.
QByteArray numberingXml(const RichTextParts::ListGroups &lists)
{
    // Kept in two strings because the schema wants all abstractNum elements ahead of the first num
    // element.
    QString abstracts;
    QString nums;
    for (qsizetype g = 0; g < lists.orderedLevels.size(); ++g) {
        QString levels;
        for (int l = 0; l < RichTextParts::kListLevels; ++l) {
            const bool ordered = lists.orderedLevels[g][l];
            // In "%%1." only the "%1" is replaced, so level 0 yields the literal "%1.", which a
            // word processor fills with that level's counter. Each level is indented 720 twips,
            // half an inch, further than the one before.
            levels += QStringLiteral("<w:lvl w:ilvl=\"%1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"%2\"/>"
                                     "<w:lvlText w:val=\"%3\"/><w:lvlJc w:val=\"left\"/>"
                                     "<w:pPr><w:ind w:left=\"%4\" w:hanging=\"360\"/></w:pPr></w:lvl>")
                          .arg(QString::number(l), ordered ? QStringLiteral("decimal") : QStringLiteral("bullet"),
                               ordered ? QStringLiteral("%%1.").arg(l + 1) : QStringLiteral("\u2022"),
                               QString::number(720 * (l + 1)));
        }
        // `levels` has to be inserted last: it contains literal "%1." texts that a later arg() in
        // the chain would replace. The final assembly below passes both strings in a single call
        // for the same reason.
        abstracts += QStringLiteral("<w:abstractNum w:abstractNumId=\"%1\"><w:multiLevelType w:val=\"hybridMultilevel\"/>%2"
                                    "</w:abstractNum>")
                         .arg(g)
                         .arg(levels);
        nums += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"%2\"/></w:num>").arg(g + 1).arg(g);
    }
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">%1%2"
                           "</w:numbering>")
                .arg(abstracts, nums))
        .toUtf8();
}

bool addEntry(zipFile zip, const char *name, const QByteArray &data)
{
    // A fixed date (1980-01-01, the first the format can hold), so equal documents give equal bytes.
    zip_fileinfo info{};
    // Months count from 0 here, so the zero left by the initialiser stands for January.
    info.tmz_date.tm_year = 1980;
    info.tmz_date.tm_mday = 1;
    if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK)
        return false;
    // Empty data still makes a valid entry. The result is held back rather than returned at once,
    // so that the entry is closed after a failed write too.
    const bool ok = data.isEmpty() || zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK;
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

} // namespace

std::optional<QByteArray> DocxWriter::write(const QTextDocument &document, QString *error)
{
    Package p(document);
    // Holds the paragraphs of the current cell apart from the body, so the end of the cell can
    // tell whether it received any.
    QString cellText;
    RichTextParts::Visitor v;
    v.block = [&](const QTextBlock &block) { p.body += p.paragraph(block); };
    v.tableBegin = [&](QTextTable *table) {
        p.body += QLatin1String("<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>");
        // Shares 9000 twips evenly, so three columns get 3000 each. That fits the text width of
        // the page set below: 11906 - 2 * 1440 = 9026.
        for (int c = 0; c < table->columns(); ++c)
            p.body += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(9000 / qMax(1, table->columns()));
        p.body += QLatin1String("</w:tblGrid>");
    };
    v.cellBegin = [&](QTextTable *table, int row, int column) {
        // The row element is opened along with its first cell and closed by rowEnd. Rows counted
        // as headers are marked so that they repeat at the top of each page.
        if (column == 0)
            p.body += row < table->format().headerRowCount() ? QLatin1String("<w:tr><w:trPr><w:tblHeader/></w:trPr>")
                                                             : QLatin1String("<w:tr>");
        cellText.clear();
    };
    v.cellBlock = [&](const QTextBlock &block, QTextTable *, int, int) { cellText += p.paragraph(block); };
    v.cellEnd = [&](QTextTable *, int, int) {
        // Every cell holds at least one paragraph.
        p.body += QStringLiteral("<w:tc>%1</w:tc>").arg(cellText.isEmpty() ? QStringLiteral("<w:p/>") : cellText);
    };
    v.rowEnd = [&](QTextTable *, int) { p.body += QLatin1String("</w:tr>"); };
    // The empty paragraph keeps two tables in a row apart; Word would otherwise join them into
    // one.
    v.tableEnd = [&](QTextTable *) { p.body += QLatin1String("</w:tbl><w:p/>"); };
    // Fills the body, relationships and media; the document and relationship parts below must be
    // built after it.
    RichTextParts::walk(document, v);

    const QByteArray documentXml =
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                        "<w:body>%1<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                        "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>"
                        "</w:body></w:document>")
             .arg(p.body))
            .toUtf8();
    // Targets are relative to the word/ folder. The two fixed ids come first, then those handed
    // out during the walk.
    const QByteArray documentRels =
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                        "Target=\"styles.xml\"/>"
                        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
                        "Target=\"numbering.xml\"/>%1</Relationships>")
             .arg(p.relationships.join(QString())))
            .toUtf8();

    // Deletes the folder and the package in it when it goes out of scope, on every return path.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        if (error)
            *error = QStringLiteral("No temporary folder for the package.");
        return std::nullopt;
    }
    const QByteArray zipPath = QFile::encodeName(dir.filePath(QStringLiteral("package.docx")));
    zipFile zip = zipOpen(zipPath.constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        if (error)
            *error = QStringLiteral("The package could not be created.");
        return std::nullopt;
    }
    // The chain stops at the first entry that fails, and the media loop then adds nothing more.
    bool ok = addEntry(zip, "[Content_Types].xml", kContentTypes) && addEntry(zip, "_rels/.rels", kPackageRels)
        && addEntry(zip, "word/document.xml", documentXml) && addEntry(zip, "word/_rels/document.xml.rels", documentRels)
        && addEntry(zip, "word/styles.xml", stylesXml()) && addEntry(zip, "word/numbering.xml", numberingXml(p.lists))
        && addEntry(zip, "docProps/core.xml", coreXml(document.metaInformation(QTextDocument::DocumentTitle)));
    for (const auto &[name, data] : std::as_const(p.media)) {
        if (!ok)
            break;
        // The name has to match the "media/" target that pictureRun() registered, here with the
        // word/ prefix because zip names start at the package root.
        ok = addEntry(zip, ("word/media/" + name).toUtf8().constData(), data);
    }
    // zipClose() stands first in the condition so that it runs even after a failure: it releases
    // the handle and writes the zip's central directory. The file is complete only after this, so
    // reading it back has to wait until here.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    QFile file(dir.filePath(QStringLiteral("package.docx")));
    if (!ok || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The package could not be written.");
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace velto::platform
