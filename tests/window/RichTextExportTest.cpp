/*
 * Exports one Markdown fixture to DOCX and RTF and checks the result at three levels: the package
 * and its XML parts, the raw RTF control words, and the HTML that soffice makes from both files.
 * The fixture class writes the pictures and fills in the text, and richText converts it to a new
 * QTextDocument on each call for the two writers to read. For the round trip, htmlFacts reduces an
 * HTML page to lists of facts that are compared with the constants. SetUp replaces a process-wide
 * folder provider, so TearDown has to put the old folders back.
 */
#include "common/TestSupport.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "platform/DocxWriter.h"
#include "platform/RtfWriter.h"
#include "window/export/WindowExportCommands.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QXmlStreamReader>


#include <gtest/gtest.h>

#include "platform/RichTextTestSupport.h"

using velto::platform::DocxWriter;
using velto::platform::RtfWriter;
using velto::test::unzipAll;

namespace {

// The fixture document in a folder of its own with its two pictures (a PNG and a JPEG), and a
// third picture in a folder the export may not read.
class RichTextExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(docDir.isValid() && otherDir.isValid());
        // Read before the provider is replaced; afterwards the old list could no longer be asked
        // for.
        m_allowedBefore = QMRWKURLSchemeHandler::sharedAllowedFolders();
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([] { return QStringList(); });
        QImage png(40, 30, QImage::Format_RGB32);
        png.fill(Qt::blue);
        ASSERT_TRUE(png.save(docDir.filePath(QStringLiteral("pic.png"))));
        QImage jpeg(50, 20, QImage::Format_RGB32);
        jpeg.fill(Qt::green);
        ASSERT_TRUE(jpeg.save(docDir.filePath(QStringLiteral("photo.jpg")), "JPEG"));
        ASSERT_TRUE(png.save(otherDir.filePath(QStringLiteral("outside.png"))));
        QFile fixture(QStringLiteral(VELTO_FIXTURES_DIR "/export/rich-text-sample.md"));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        // The temporary folder's path is known only at run time, so the fixture carries the word
        // OUTSIDE in its place.
        markdown = QString::fromUtf8(fixture.readAll()).replace(QLatin1String("OUTSIDE"), otherDir.path());
    }
    void TearDown() override
    {
        // The provider outlives this fixture, so the lambda holds its own copy of the list;
        // capturing this would leave it pointing at a destroyed object.
        const QStringList before = m_allowedBefore;
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([before] { return before; });
    }

    std::unique_ptr<QTextDocument> richText() const
    {
        auto rich = WindowExportCommands::attributeStringWithMarkdown(markdown, QUrl::fromLocalFile(docDir.path()), 0,
                                                                      docDir.path());
        rich->setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Sample"));
        return rich;
    }

    QString outsideURL() const { return QUrl::fromLocalFile(otherDir.filePath(QStringLiteral("outside.png"))).toString(); }

    QTemporaryDir docDir;
    QTemporaryDir otherDir;
    QString markdown;

private:
    QStringList m_allowedBefore;
};

// What a converted HTML page says: its headings, list items with their nesting and list kind,
// table cells, link targets, picture sizes and whole text.
struct HtmlFacts
{
    QStringList headings;   // "2 Heading Two"
    QStringList listItems;  // "ul ol 2 text": the kinds from the outside in, then the text
    QStringList cells;
    QStringList links;
    QList<QSize> pictures;
    QString text;
};

// Turns numeric references and five named ones into characters. &amp; goes last: "&amp;lt;" then
// ends as "&lt;", whereas replacing it first would make "<".
QString decodeEntities(QString s)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    QString out;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        out += s.mid(last, m.capturedStart() - last);
        // An x in the first group selects base 16, so &#x4E2D; and &#20013; give the same
        // character.
        const uint code = m.captured(2).toUInt(nullptr, m.captured(1).isEmpty() ? 10 : 16);
        // fromUcs4 also takes codes above 0xFFFF, which become a surrogate pair.
        out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        last = m.capturedEnd();
    }
    out += s.mid(last);
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// Walks the tags in one pass and hands the text between two tags to whichever buffer is open. Tags
// it does not handle, such as b or span, leave that buffer open, so inline markup does not split a
// text. Text after the last tag is not read.
HtmlFacts htmlFacts(const QString &html)
{
    HtmlFacts facts;
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z0-9]+)([^>]*)>"));
    // Static, so the lambda below can use it without capturing it. Only values in double quotes
    // are found.
    static const QRegularExpression attr(QStringLiteral("([a-zA-Z-]+)\\s*=\\s*\"([^\"]*)\""));
    auto attrs = [](const QString &s) {
        QMap<QString, QString> map;
        for (auto it = attr.globalMatch(s); it.hasNext();) {
            const auto m = it.next();
            map.insert(m.captured(1).toLower(), decodeEntities(m.captured(2)));
        }
        return map;
    };
    QStringList lists;
    // Points at heading, item or cell, or is null when text counts only towards the whole page.
    QString *collecting = nullptr;
    QString heading, item, cell;
    QString itemPrefix;
    int headingLevel = 0;
    // Ends the open item, if there is one. It runs before a nested list starts, so for an item "a"
    // holding a list with "b" the results are "ul a" and "ul ul b", and the outer closing tag
    // finds nothing left to store.
    auto flushItem = [&] {
        if (collecting == &item)
            facts.listItems << itemPrefix + item.simplified();
        if (collecting == &item)
            collecting = nullptr;
    };
    bool inBody = false;
    qsizetype last = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString between = decodeEntities(html.mid(last, m.capturedStart() - last));
        last = m.capturedEnd();
        // The flag changes only after this step, so text before the body tag, such as the title,
        // is left out and text up to its closing tag is kept.
        if (inBody) {
            facts.text += between;
            if (collecting)
                *collecting += between;
        }
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        if (name == QLatin1String("body")) {
            inBody = !closing;
        } else if (name.size() == 2 && name[0] == QLatin1Char('h') && name[1].isDigit()) {
            // The digit test above keeps hr out of this branch.
            if (!closing) {
                heading.clear();
                headingLevel = name[1].digitValue();
                collecting = &heading;
            } else if (collecting == &heading) {
                facts.headings << QStringLiteral("%1 %2").arg(headingLevel).arg(heading.simplified());
                collecting = nullptr;
            }
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            flushItem();
            // A closing tag without an open list is ignored, since removeLast needs an entry.
            if (!closing)
                lists << name;
            else if (!lists.isEmpty())
                lists.removeLast();
        } else if (name == QLatin1String("li")) {
            flushItem();
            if (!closing) {
                item.clear();
                itemPrefix = lists.join(QLatin1Char(' ')) + QLatin1Char(' ');
                collecting = &item;
            }
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (!closing) {
                cell.clear();
                collecting = &cell;
            } else if (collecting == &cell) {
                facts.cells << cell.simplified();
                collecting = nullptr;
            }
        } else if (name == QLatin1String("a") && !closing) {
            const QString href = attrs(m.captured(3)).value(QStringLiteral("href"));
            if (!href.isEmpty())
                facts.links << href;
        } else if (name == QLatin1String("img")) {
            const auto a = attrs(m.captured(3));
            // A missing attribute reads as 0, which the size check then rejects.
            facts.pictures << QSize(a.value(QStringLiteral("width")).toInt(), a.value(QStringLiteral("height")).toInt());
        }
    }
    return facts;
}

const QStringList kHeadings = {QStringLiteral("1 Heading One"),  QStringLiteral("2 Heading Two"),
                               QStringLiteral("3 Heading Three"), QStringLiteral("4 Heading Four"),
                               QStringLiteral("5 Heading Five"), QStringLiteral("6 Heading Six")};
// The words before the text name the open lists, so "ul ul ol deep number" is a numbered item
// below two bullet levels.
const QStringList kListItems = {QStringLiteral("ul bullet one"),       QStringLiteral("ul ul nested bullet"),
                                QStringLiteral("ul ul ol deep number"), QStringLiteral("ul bullet two"),
                                QStringLiteral("ol number one"),        QStringLiteral("ol number two"),
                                QStringLiteral("ol ul nested in number")};
const QStringList kCells = {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("alpha"),
                            QStringLiteral("1"),    QStringLiteral("beta"),  QStringLiteral("2")};

TEST_F(RichTextExportTest, DocxIsAValidPackageWithEqualBytesForEqualInput)
{
    const auto rich = richText();
    QString error;
    const auto docx = DocxWriter::write(*rich, &error);
    ASSERT_TRUE(docx) << error.toStdString();
    // A second conversion has to give the same bytes, so neither writer may let the time or a
    // random value into its output.
    EXPECT_EQ(*DocxWriter::write(*richText()), *docx);
    EXPECT_EQ(RtfWriter::write(*richText()), RtfWriter::write(*rich));

    bool valid = false;
    const auto parts = unzipAll(*docx, &valid);
    ASSERT_TRUE(valid);
    // Every part's content type is declared, and every XML part parses.
    QXmlStreamReader types(parts.value(QStringLiteral("[Content_Types].xml")));
    QMap<QString, QString> defaults, overrides;
    while (!types.atEnd()) {
        if (types.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = types.attributes();
        if (types.name() == QLatin1String("Default"))
            defaults.insert(a.value(QLatin1String("Extension")).toString(), a.value(QLatin1String("ContentType")).toString());
        else if (types.name() == QLatin1String("Override"))
            overrides.insert(a.value(QLatin1String("PartName")).toString(), a.value(QLatin1String("ContentType")).toString());
    }
    EXPECT_FALSE(types.hasError());
    // Part names in this list start with a slash while the zip entry names do not, hence the slash
    // added in the checks below.
    EXPECT_EQ(overrides.value(QStringLiteral("/word/document.xml")),
              QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"));
    EXPECT_EQ(overrides.value(QStringLiteral("/docProps/core.xml")),
              QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml"));
    for (const QString &part : {QStringLiteral("word/styles.xml"), QStringLiteral("word/numbering.xml")})
        EXPECT_TRUE(overrides.value(QLatin1Char('/') + part).contains(QFileInfo(part).baseName())) << part.toStdString();
    EXPECT_EQ(defaults.value(QStringLiteral("png")), QStringLiteral("image/png"));
    int pictures = 0;
    for (const auto &[name, data] : parts.asKeyValueRange()) {
        const QString extension = QFileInfo(name).suffix();
        EXPECT_TRUE(overrides.contains(QLatin1Char('/') + name) || defaults.contains(extension)) << name.toStdString();
        if (extension == QLatin1String("xml") || extension == QLatin1String("rels")) {
            QXmlStreamReader r(data);
            // The loop also ends at a parse error, so hasError has to be asked afterwards.
            while (!r.atEnd())
                r.readNext();
            EXPECT_FALSE(r.hasError()) << name.toStdString() << ": " << r.errorString().toStdString();
        } else if (name.startsWith(QLatin1String("word/media/"))) {
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 2); // the outside picture is a link, not a part
    const QByteArray document = parts.value(QStringLiteral("word/document.xml"));
    EXPECT_TRUE(document.contains("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6")); // CJK
    EXPECT_TRUE(document.contains("\xf0\x9f\x98\x80"));                                 // emoji, one code point
    EXPECT_TRUE(document.contains("bellhere")) << "the control character is dropped";
    EXPECT_TRUE(parts.value(QStringLiteral("docProps/core.xml")).contains("<dc:title>Sample</dc:title>"));
    const QByteArray rels = parts.value(QStringLiteral("word/_rels/document.xml.rels"));
    // In XML the & of the address is written as &amp;, while the RTF test expects the same address
    // with a bare &.
    EXPECT_TRUE(rels.contains("Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\""));
    EXPECT_TRUE(rels.contains(QStringLiteral("Target=\"%1\" TargetMode=\"External\"").arg(outsideURL()).toUtf8()));
    for (const char *style : {"w:styleId=\"Heading6\"", "<w:outlineLvl w:val=\"5\"/>", "w:styleId=\"Code\"",
                              "w:styleId=\"Hyperlink\""})
        EXPECT_TRUE(parts.value(QStringLiteral("word/styles.xml")).contains(style)) << style;
    // Two list definitions with nine levels each give 18. The space after w:lvl keeps out longer
    // names such as w:lvlText.
    EXPECT_EQ(parts.value(QStringLiteral("word/numbering.xml")).count("<w:lvl "), 2 * 9);
}

TEST_F(RichTextExportTest, RtfUsesListTablesAndEscapesText)
{
    const QByteArray rtf = RtfWriter::write(*richText());
    // The output must be 7-bit text whose only control character below 32 is the newline. The cast
    // matters because a byte above 127 is negative where char is signed.
    EXPECT_FALSE(std::any_of(rtf.begin(), rtf.end(), [](char c) { return uchar(c) > 127 || (uchar(c) < 32 && c != '\n'); }));
    for (const char *piece : {"{\\*\\listtable", "{\\*\\listoverridetable", "\\ls1\\ilvl1", "\\ls1\\ilvl2", "\\ls2\\ilvl1",
                              "\\levelnfc23", "\\levelnfc0", "{\\listtext", "\\outlinelevel5", "\\trowd", "\\intbl",
                              "\\cell", "\\row", "\\trhdr", "\\pngblip", "\\picwgoal600\\pichgoal450",
                              "HYPERLINK \"https://example.com/a?b=1&c=2\"", "\\u20013?", "\\u-10179?\\u-8704?",
                              "bellhere", "\\strike", "\\i", "\\b"})
        EXPECT_TRUE(rtf.contains(piece)) << piece;
    EXPECT_TRUE(rtf.contains(("HYPERLINK \"" + outsideURL() + "\"").toUtf8()));
}

// Runs the headless word processor over both files at once and reads the HTML it makes.
TEST_F(RichTextExportTest, WordProcessorReadsBothFilesBackAsTheDocument)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const auto rich = richText();
    const auto docx = DocxWriter::write(*rich);
    ASSERT_TRUE(docx);
    // The base names differ because both files become .html in the same folder and would otherwise
    // overwrite each other.
    const QString rtfPath = work.filePath(QStringLiteral("sample-rtf.rtf"));
    const QString docxPath = work.filePath(QStringLiteral("sample-docx.docx"));
    QFile rtfFile(rtfPath), docxFile(docxPath);
    ASSERT_TRUE(rtfFile.open(QIODevice::WriteOnly) && docxFile.open(QIODevice::WriteOnly));
    rtfFile.write(RtfWriter::write(*rich));
    docxFile.write(*docx);
    // Closing writes out the buffered bytes, which the other process has to be able to read.
    rtfFile.close();
    docxFile.close();

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A profile of its own, so runs in parallel do not share one.
    process.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                            QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                            QStringLiteral("html"), QStringLiteral("--outdir"), work.filePath(QStringLiteral("out")),
                            rtfPath, docxPath});
    // Also false when the program did not start, not only on a time-out.
    ASSERT_TRUE(process.waitForFinished(170000)) << "the conversion did not end";
    const QString log = QString::fromLocal8Bit(process.readAll());
    ASSERT_EQ(process.exitCode(), 0) << log.toStdString();

    for (const QString &name : {QStringLiteral("sample-rtf"), QStringLiteral("sample-docx")}) {
        SCOPED_TRACE(name.toStdString());
        QFile html(work.filePath(QStringLiteral("out/%1.html").arg(name)));
        ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << log.toStdString();
        // Not const, because the links are made absolute below. The base ends in a slash so that
        // it counts as a folder; an https link is already absolute and stays as it is.
        HtmlFacts facts = htmlFacts(QString::fromUtf8(html.readAll()));
        // Links to local files come out relative to the page.
        for (QString &link : facts.links)
            link = QUrl::fromLocalFile(work.filePath(QStringLiteral("out/"))).resolved(QUrl(link)).toString();
        EXPECT_EQ(facts.headings, kHeadings);
        EXPECT_EQ(facts.listItems, kListItems);
        EXPECT_EQ(facts.cells, kCells);
        EXPECT_TRUE(facts.links.contains(QStringLiteral("https://example.com/a?b=1&c=2"))) << facts.links.join(u' ').toStdString();
        EXPECT_TRUE(facts.links.contains(outsideURL())) << facts.links.join(u' ').toStdString();
        // Stops here on a wrong count, since the loop below indexes two entries. The outside
        // picture is expected as a link and not as an image.
        ASSERT_EQ(facts.pictures.size(), 2);
        const QList<QSize> expected = {QSize(40, 30), QSize(50, 20)};
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(facts.pictures[i].width(), expected[i].width(), 1);
            EXPECT_NEAR(facts.pictures[i].height(), expected[i].height(), 1);
        }
        // The HTML may break lines between words; simplified turns each run of white space into
        // one space so that the phrases can be found.
        const QString text = facts.text.simplified();
        for (const QString &piece : {QStringLiteral("Plain emphasis and strong and struck with inline code and a link."),
                                     QStringLiteral("CJK 中文字符 and emoji 😀 with a bellhere."),
                                     QStringLiteral("code block line")})
            EXPECT_TRUE(text.contains(piece)) << piece.toStdString() << "\n" << text.toStdString();
    }
}

} // namespace
