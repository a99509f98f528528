/*
 * Runs one sample document through the RTF and DOCX writers and reads the results back with two
 * small readers: rtfText for the RTF, and docxText for the XML parts that unzipAll takes out of
 * the DOCX. Text is compared as fragments of that plain output, while links, pictures, tables and
 * styles are looked for in the raw markup. The last test gives both writers an empty document.
 */
#include "platform/DocxWriter.h"
#include "platform/RtfWriter.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QXmlStreamReader>


#include <gtest/gtest.h>

#include "platform/RichTextTestSupport.h"

using velto::platform::DocxWriter;
using velto::platform::RtfWriter;
using velto::test::unzipAll;

namespace {

// A document with what the writers carry: a heading, styled text, a link, two lists, a table, a
// picture and text outside ASCII.
std::unique_ptr<QTextDocument> sampleDocument()
{
    auto doc = std::make_unique<QTextDocument>();
    // The sides differ so that a swapped width and height would show when the DOCX test reads the
    // size back.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The name matches the src of the img tag below, so the picture comes from the document's own
    // resources and no file is needed.
    doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic.png")), picture);
    // The &amp; belongs to the HTML: the stored address has a plain &, which the RTF test expects
    // as it is and the DOCX test expects escaped again. Braces and backslashes are RTF control
    // characters, so the last paragraph checks that they are escaped.
    doc->setHtml(QStringLiteral(
        "<h1>Heading One</h1><p>Para <b>bold</b> and <a href='https://example.com/x?a=1&amp;b=2'>link text</a></p>"
        "<ul><li>first item</li><li>second item</li></ul><ol><li>one</li><li>two</li></ol>"
        "<table border='1'><tr><td>cell a</td><td>cell b</td></tr><tr><td>cell c</td><td>cell d</td></tr></table>"
        "<p><img src='pic.png'></p><p>\u4e2d\u6587 {brace} back\\slash</p>"));
    return doc;
}

// The text of an RTF document: destinations ({\*…}, font and colour tables, pictures) skipped,
// \par and \row as line breaks, \cell as "|", \u escapes decoded.
QString rtfText(const QByteArray &rtf)
{
    QString out;
    // One entry for each open group above a base entry for the text outside groups. A group copies
    // the state of the one around it, so whatever is nested in a skipped destination stays
    // skipped.
    QList<bool> skipping{false};
    qsizetype i = 0;
    while (i < rtf.size()) {
        const char c = rtf.at(i);
        if (c == '{') {
            // Ten characters are enough to recognise the longest of these words, \colortbl with
            // nine.
            const QByteArray ahead = rtf.mid(i + 1, 10);
            skipping.append(skipping.last() || ahead.startsWith("\\*") || ahead.startsWith("\\fonttbl")
                            || ahead.startsWith("\\colortbl") || ahead.startsWith("\\pict"));
            ++i;
        } else if (c == '}') {
            // The base entry is never removed, so a surplus closing brace cannot leave the list
            // empty and last() stays valid.
            if (skipping.size() > 1)
                skipping.removeLast();
            ++i;
        } else if (c == '\\') {
            const char n = i + 1 < rtf.size() ? rtf.at(i + 1) : 0;
            if (n == '\\' || n == '{' || n == '}') {
                if (!skipping.last())
                    out += QLatin1Char(n);
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(uchar(rtf.at(j))))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            while (k < rtf.size() && (rtf.at(k) == '-' || std::isdigit(uchar(rtf.at(k)))))
                ++k;
            const int number = rtf.mid(j, k - j).toInt();
            if (k < rtf.size() && rtf.at(k) == ' ')
                ++k;
            if (!skipping.last()) {
                if (word == "par" || word == "row" || word == "line")
                    out += QLatin1Char('\n');
                else if (word == "cell")
                    out += QLatin1Char('|');
                else if (word == "tab")
                    out += QLatin1Char('\t');
                else if (word == "u") {
                    out += QChar(char16_t(quint16(number)));
                    if (k < rtf.size() && rtf.at(k) == '?')
                        ++k;
                }
            }
            // k is at least i + 1, even when neither letters nor digits follow the backslash, so
            // the loop cannot stand still.
            i = k;
        } else {
            // Bare line breaks in RTF source are layout of the file and not text; only the control
            // words above make a new line.
            if (!skipping.last() && c != '\n' && c != '\r')
                out += QLatin1Char(c);
            ++i;
        }
    }
    return out;
}

// The texts of the w:t elements, one line per paragraph, "|" after each table cell; the XML must
// be well-formed.
QString docxText(const QByteArray &xml, bool *wellFormed)
{
    QString out;
    QXmlStreamReader r(xml);
    // atEnd() also turns true on a parse error, so malformed XML ends the loop and shows up in
    // hasError().
    while (!r.atEnd()) {
        r.readNext();
        // readElementText() consumes everything up to the closing w:t, so the next round goes on
        // behind it.
        if (r.isStartElement() && r.qualifiedName() == QLatin1String("w:t"))
            out += r.readElementText();
        else if (r.isEndElement() && r.qualifiedName() == QLatin1String("w:p"))
            out += QLatin1Char('\n');
        else if (r.isEndElement() && r.qualifiedName() == QLatin1String("w:tc"))
            out += QLatin1Char('|');
    }
    *wellFormed = !r.hasError();
    return out;
}

} // namespace

TEST(RichTextWriters, RtfCarriesHeadingsListsTablesLinksAndPictures)
{
    const auto doc = sampleDocument();
    const QByteArray rtf = RtfWriter::write(*doc);
    ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
    ASSERT_TRUE(rtf.endsWith("}"));
    // Counting single braces also counts the escaped ones, so these are taken out on both sides.
    // The sample's "{brace}" adds one of each, which cancel; what is left must be balanced groups.
    EXPECT_EQ(rtf.count('{'), rtf.count('}') + rtf.count("\\{") - rtf.count("\\}"));
    const QString text = rtfText(rtf);
    // List numbers are part of the text here, followed by a tab. A row reads "cell a|cell b|" and
    // then a line break because \cell closes each cell and \row comes after the last.
    for (const char *piece : {"Heading One\n", "first item", "second item", "1.\tone", "2.\ttwo", "cell a|cell b|\n",
                              "cell c|cell d|\n", "link text", "{brace} back\\slash"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << piece << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u4e2d\u6587")));
    EXPECT_TRUE(rtf.contains("HYPERLINK \"https://example.com/x?a=1&b=2\""));
    EXPECT_TRUE(rtf.contains("\\pngblip"));
    EXPECT_TRUE(rtf.contains("\\trowd"));
    // Only ASCII in the file.
    EXPECT_FALSE(std::any_of(rtf.begin(), rtf.end(), [](char c) { return uchar(c) > 127; }));
}

TEST(RichTextWriters, DocxIsAZipOfWellFormedPartsWithTheDocumentsContent)
{
    const auto doc = sampleDocument();
    QString error;
    const auto docx = DocxWriter::write(*doc, &error);
    // Also guards the dereference of docx below.
    ASSERT_TRUE(docx) << error.toStdString();
    const auto parts = unzipAll(*docx);
    for (const char *name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                             "word/styles.xml", "word/numbering.xml", "word/media/image1.png"})
        EXPECT_TRUE(parts.contains(QString::fromLatin1(name))) << name;
    for (const auto &[name, data] : parts.asKeyValueRange()) {
        // The picture is the kind of part that is not XML and would fail the check.
        if (!name.endsWith(QLatin1String(".xml")) && !name.endsWith(QLatin1String(".rels")))
            continue;
        bool ok = false;
        // Only the verdict on the XML matters here; the text is dropped.
        docxText(data, &ok);
        EXPECT_TRUE(ok) << name.toStdString();
    }
    bool ok = false;
    const QString text = docxText(parts.value(QStringLiteral("word/document.xml")), &ok);
    // A DOCX cell holds a paragraph that ends before the cell does, so the line break comes before
    // the bar, the other way round from the RTF rows.
    for (const char *piece : {"Heading One\n", "Para bold and link text\n", "first item\n", "one\n", "cell a\n|cell b\n|",
                              "cell c\n|cell d\n|", "{brace} back\\slash"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << piece << "\n" << text.toStdString();
    const QByteArray xml = parts.value(QStringLiteral("word/document.xml"));
    EXPECT_TRUE(xml.contains("<w:pStyle w:val=\"Heading1\"/>"));
    EXPECT_TRUE(xml.contains("<w:numPr>"));
    EXPECT_TRUE(xml.contains("<w:tbl>"));
    // Only the prefix is checked, since the number of the relationship is the writer's own choice.
    EXPECT_TRUE(xml.contains("r:embed=\"rId"));
    EXPECT_TRUE(parts.value(QStringLiteral("word/_rels/document.xml.rels")).contains("Target=\"https://example.com/x?a=1&amp;b=2\" TargetMode=\"External\""));
    QImage media;
    // Decoding the part shows that it holds a whole picture and not just a file of the right name.
    EXPECT_TRUE(media.loadFromData(parts.value(QStringLiteral("word/media/image1.png"))));
    EXPECT_EQ(media.size(), QSize(8, 6));
}

TEST(RichTextWriters, EmptyDocumentsStillMakeValidFiles)
{
    // A new QTextDocument still has one empty paragraph, so the writers meet a block without text
    // rather than no block at all.
    QTextDocument empty;
    EXPECT_TRUE(RtfWriter::write(empty).startsWith("{\\rtf1"));
    const auto docx = DocxWriter::write(empty);
    ASSERT_TRUE(docx);
    EXPECT_TRUE(unzipAll(*docx).contains(QStringLiteral("word/document.xml")));
}
