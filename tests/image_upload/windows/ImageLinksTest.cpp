// Image destinations and their rewrite, the remote URL encoding of copies, and the property list
// the upload record is written in.

#include "image_upload/windows/ImageLinks.h"
#include "image_upload/windows/QMRLocalImagesUploadWindowController.h"

#include "platform/PropertyList.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Runs the three steps in a row: find the destinations, ask the callback for a replacement for
// each one, and apply the edits to the text.
QString rewrite(const QString &text, const QHash<QString, QString> &table)
{
    const auto edits = ImageLinks::rewriteEdits(ImageLinks::imageDestinations(text),
                                                [&](const ImageLinks::Span &span) -> std::optional<QString> {
                                                    // The table is looked up by the raw spelling for an
                                                    // HTML source and by the parsed destination for
                                                    // Markdown. That is why <my a.png> is found under
                                                    // "my a.png", without its brackets.
                                                    const QString key = span.kind == ImageLinks::Span::Html ? span.written
                                                                                                            : span.destination;
                                                    // No value means that the span gets no edit and
                                                    // stays exactly as written.
                                                    if (!table.contains(key))
                                                        return std::nullopt;
                                                    return table.value(key);
                                                });
    return ImageLinks::applied(text, edits);
}

} // namespace

TEST(ImageLinks, RewritesImageDestinationsOnly)
{
    // The name banana.png ends in a.png, so a plain text replacement would damage it. The heading,
    // the ordinary link, the fenced block and the code span must stay too, while ![ref][r] changes
    // through its definition in the last line.
    const QString text = QStringLiteral(
        "# a.png\n\nSee a.png and banana.png, [a link](a.png).\n\n"
        "![one](a.png \"title\") ![two](<my a.png>) ![ref][r] ![b](banana.png)\n\n"
        "> ![quoted](a.png)\n\n"
        "- item ![é](a.png)\n\n"
        "```\n![code](a.png)\n```\n\n"
        "`![span](a.png)`\n\n"
        "<p><img alt=\"x\" src=\"a.png\"></p>\n\n"
        "[r]: a.png\n");
    const QString out = rewrite(text, {{QStringLiteral("a.png"), QStringLiteral("https://cdn/a.png")},
                                       {QStringLiteral("my a.png"), QStringLiteral("https://cdn/my a.png")}});
    const QString expected = QStringLiteral(
        "# a.png\n\nSee a.png and banana.png, [a link](a.png).\n\n"
        "![one](https://cdn/a.png \"title\") ![two](<https://cdn/my a.png>) ![ref][r] ![b](banana.png)\n\n"
        "> ![quoted](https://cdn/a.png)\n\n"
        "- item ![é](https://cdn/a.png)\n\n"
        "```\n![code](a.png)\n```\n\n"
        "`![span](a.png)`\n\n"
        "<p><img alt=\"x\" src=\"https://cdn/a.png\"></p>\n\n"
        "[r]: https://cdn/a.png\n");
    EXPECT_EQ(out, expected);
}

TEST(ImageLinks, ReferenceDefinitionsAreFoundWhereTheyStartALine)
{
    // Two different results, so the output shows which definition was taken: X for a.png and Y for
    // b.png.
    const QHash<QString, QString> table{{QStringLiteral("a.png"), QStringLiteral("X")},
                                        {QStringLiteral("b.png"), QStringLiteral("Y")}};
    struct Case
    {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        // Up to three spaces before the label; the destination on the next line.
        {"![i][r] ![j][s]\n\n   [r]: a.png\n[s]:\n  b.png\n", "![i][r] ![j][s]\n\n   [r]: X\n[s]:\n  Y\n"},
        // The first definition of a label counts; angle brackets are kept.
        {"![i][R]\n\n[r]: <a.png>\n[r]: b.png\n", "![i][R]\n\n[r]: <X>\n[r]: b.png\n"},
        // Definitions inside a fenced block are not definitions.
        {"![i][r]\n\n```\n[r]: a.png\n```\n\n[r]: b.png\n", "![i][r]\n\n```\n[r]: a.png\n```\n\n[r]: Y\n"},
        // A label nobody uses is left alone; text before the label on its line is not a definition.
        {"![i][r]\n\nsee [r]: a.png\n\n[q]: a.png\n[r]: b.png\n", "![i][r]\n\nsee [r]: a.png\n\n[q]: a.png\n[r]: Y\n"},
        // A definition at the very end, without a final line break, and after non-ASCII text.
        {"é ![i][r]\n\n[r]: a.png", "é ![i][r]\n\n[r]: X"},
    };
    // The texts hold non-ASCII characters, hence fromUtf8 on both sides. In the last case é is one
    // QChar but two bytes, so an offset counted in bytes would put the edit in the wrong place.
    for (const Case &c : cases)
        EXPECT_EQ(rewrite(QString::fromUtf8(c.text), table), QString::fromUtf8(c.expected)) << c.text;
}

TEST(ImageLinks, NewDestinationsThatNeedBracketsGetThem)
{
    // The space would end a bare destination, so the new one is put in angle brackets although the
    // old one had none.
    EXPECT_EQ(rewrite(QStringLiteral("![x](a.png)"), {{QStringLiteral("a.png"), QStringLiteral("b c(1).png")}}),
              QStringLiteral("![x](<b c(1).png>)"));
    // The attribute is in single quotes, so an apostrophe in the new name would close it early. It
    // becomes &#39;, and the ampersand becomes &amp;.
    EXPECT_EQ(rewrite(QStringLiteral("<img src='a.png'>"), {{QStringLiteral("a.png"), QStringLiteral("it's&.png")}}),
              QStringLiteral("<img src='it&#39;s&amp;.png'>"));
}

TEST(ImageLinks, OneEditBlockUndoesInOneStep)
{
    QTextDocument document;
    const QString text = QStringLiteral("![a](x.png)\n\ntext\n\n![b](x.png)\n");
    document.setPlainText(text);
    // The spans are offsets into the text they were found in, so that text has to come from the
    // same document the edits are applied to, with no change in between.
    const auto edits = ImageLinks::rewriteEdits(ImageLinks::imageDestinations(ImageLinks::documentText(document)),
                                                [](const ImageLinks::Span &) { return std::optional<QString>(QStringLiteral("https://h/x.png")); });
    ASSERT_EQ(edits.size(), 2);
    ImageLinks::applyToDocument(document, edits);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("![a](https://h/x.png)\n\ntext\n\n![b](https://h/x.png)\n"));
    // A single undo has to bring back both images. Two separate undo steps would leave the first
    // one rewritten.
    document.undo();
    EXPECT_EQ(document.toPlainText(), text);
}

TEST(ImageLinks, HtmlSourcesAreCutBeforeATitle)
{
    // Covers upper-case names, an unquoted attribute before src, and single quotes. The second
    // source holds //h/b.png "t and is cut at the space before the quote.
    EXPECT_EQ(ImageLinks::htmlImageSources(QStringLiteral("<IMG SRC=\"http://h/a.png\"> <img alt=x src='//h/b.png \"t'>")),
              QStringList({QStringLiteral("http://h/a.png"), QStringLiteral("//h/b.png")}));
}

TEST(LocalImagesCopy, EncodedStringWithURLString)
{
    struct Case
    {
        QString in;
        QString out;
    };
    // Text without slashes is returned with its spaces. In an address, a space in the path becomes
    // %20, while the query keeps its own. A valid escape such as %20 is left alone, but a percent
    // sign without two hex digits after it becomes %25, as in 100% and %zz.
    const QList<Case> cases{
        {QString(), QString()},
        {QStringLiteral("no slashes here"), QStringLiteral("no slashes here")},
        {QStringLiteral("https://h/a b.png?x=a b"), QStringLiteral("https://h/a%20b.png?x=a b")},
        {QStringLiteral("https://h/a%20b.png"), QStringLiteral("https://h/a%20b.png")},
        {QStringLiteral("https://h/100%.png"), QStringLiteral("https://h/100%25.png")},
        {QStringLiteral("https://h/%zz.png"), QStringLiteral("https://h/%25zz.png")},
        {QStringLiteral("https://h/图 片.png"), QStringLiteral("https://h/%E5%9B%BE%20%E7%89%87.png")},
        // The query starts at the last "?".
        {QStringLiteral("https://h/a.png?q=1?r=2"), QStringLiteral("https://h/a.png%3Fq=1?r=2")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QMRLocalImagesUploadWindowController::encodedStringWithURLString(c.in), c.out) << c.in.toStdString();
}

TEST(LocalImagesCopy, CopiesMatchIgnoringCaseAndEncoding)
{
    // The key is written with %20 and mixed case, while the copies below spell it with a plain
    // space or in capitals. The remote address has a space, which has to come out as %20.
    const QHash<QString, QString> published{{QStringLiteral("media/7/My%20Pic.png"), QStringLiteral("https://cdn/p q.png")}};
    // The flag is true for Markdown text and false for HTML. In both, the bare path in the running
    // text stays as it is, because it is not an image destination.
    EXPECT_EQ(QMRLocalImagesUploadWindowController::replaceLocalURLToRemoteURLWithMutableString(
                  QStringLiteral("![a](<media/7/my pic.png>) media/7/My%20Pic.png ![b](media/7/MY%20PIC.png)"), true, published),
              QStringLiteral("![a](<https://cdn/p%20q.png>) media/7/My%20Pic.png ![b](https://cdn/p%20q.png)"));
    EXPECT_EQ(QMRLocalImagesUploadWindowController::replaceLocalURLToRemoteURLWithMutableString(
                  QStringLiteral("<p>media/7/My%20Pic.png<img src=\"media/7/My%20Pic.png\"></p>"), false, published),
              QStringLiteral("<p>media/7/My%20Pic.png<img src=\"https://cdn/p%20q.png\"></p>"));
}

TEST(LocalImagesCopy, RichTextResultIsCutToTheBody)
{
    // The page has a marker word before "Hi". The result must show it as &nbsp;, drop the html and
    // body tags, and rewrite the picture source in the same pass.
    const QString page = QStringLiteral("<html><body><p>velto_evernote_space_indentHi<img src=\"a.png\"></p></body></html>");
    EXPECT_EQ(QMRLocalImagesUploadWindowController::richTextFromPageResult(page, {{QStringLiteral("a.png"), QStringLiteral("https://c/a.png")}}),
              QStringLiteral("<p>&nbsp;Hi<img src=\"https://c/a.png\"></p>"));
}

TEST(PropertyList, RoundTripAndReadByPython)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("r.data"));
    // One value of each kind: text, a nested list and map, an integer, a real, a boolean, bytes
    // and a date. The text needs escaping in XML, and the bytes are given a length of 3 because
    // they begin with a zero byte.
    const QVariantMap value{
        {QStringLiteral("selectedItem"), QStringLiteral("ABC")},
        {QStringLiteral("ABC"), QVariantList{QVariantMap{{QStringLiteral("localURL"), QStringLiteral("a <&> é.png")},
                                                         {QStringLiteral("remoteURL"), QStringLiteral("https://c/a.png")}}}},
        {QStringLiteral("n"), qint64(-42)},
        {QStringLiteral("r"), 1.5},
        {QStringLiteral("t"), true},
        {QStringLiteral("d"), QByteArray("\x00\x01z", 3)},
        {QStringLiteral("when"), QDateTime(QDate(2024, 3, 5), QTime(8, 1, 2), Qt::UTC)},
    };
    ASSERT_TRUE(velto::platform::PropertyList::writeFile(path, value).ok());
    const auto back = velto::platform::PropertyList::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toMap(), value);

    // A second reader guards against a mistake that the writer and reader here share, which the
    // round trip alone would hide. It needs python3 on the search path; without it the wait below
    // fails.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                 "print(d['selectedItem'], d['ABC'][0]['localURL'], d['n'], d['r'], d['t'], d['d'].hex(), d['when'].isoformat())"),
                  path});
    ASSERT_TRUE(python.waitForFinished(20000));
    // The bytes are printed as hex: 00, 01 and 7a, the code of "z".
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("ABC a <&> é.png -42 1.5 True 00017a 2024-03-05T08:01:02"));
    // A key without a value and text that is not XML both give an empty result instead of a
    // partial map.
    EXPECT_FALSE(velto::platform::PropertyList::fromXml("<plist><dict><key>a</key></dict></plist>"));
    EXPECT_FALSE(velto::platform::PropertyList::fromXml("not xml"));
}
