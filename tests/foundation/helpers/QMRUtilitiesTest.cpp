/*
 * Checks query string parsing, path containment, stored document paths, plain text detection,
 * search excerpts, outline selection and the whole-number validator. Most tests run a table of
 * named cases through one function and compare the result with a literal value. ContainmentTest
 * builds a folder tree with symbolic links, since its answers depend on what exists on disk. The
 * other tests that touch files use temporary folders or fixtures from "helpers/plain-text/".
 */
#include "foundation/helpers/OnlyIntegerValueFormatter.h"
#include "foundation/helpers/QMRUtilities.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <vector>

namespace {

using velto::test::fixturePath;

TEST(QMRUtilitiesTest, QueryStringParameters)
{
    struct Case
    {
        const char *name;
        const char *query;
        QMap<QString, QString> expected;
    };
    // A piece counts only if it has exactly one equals sign, so "bad" and "a=b=c" are both
    // dropped. Keys and values are percent-decoded, and a piece that cannot be decoded is left out
    // without affecting its neighbours: "%zz" is no valid escape and "%FF" is no valid UTF-8. A
    // plus sign is not turned into a space.
    const std::vector<Case> cases = {
        {"decoded, later key wins, bare piece dropped",
         "code=a%20b&state=x&state=y&bad",
         {{QStringLiteral("code"), QStringLiteral("a b")}, {QStringLiteral("state"), QStringLiteral("y")}}},
        {"plus stays plus, empty value kept", "q=a+b&empty=", {{QStringLiteral("q"), QStringLiteral("a+b")}, {QStringLiteral("empty"), QString()}}},
        {"two equals signs dropped", "a=b=c&d=e", {{QStringLiteral("d"), QStringLiteral("e")}}},
        {"undecodable pieces dropped", "a=%zz&b=%E4%B8%AD&c=%FF", {{QStringLiteral("b"), QStringLiteral("中")}}},
        {"encoded key", "access%5Ftoken=t", {{QStringLiteral("access_token"), QStringLiteral("t")}}},
        {"empty query", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QMRUtilities::parametersFromQueryString(QString::fromUtf8(c.query)), c.expected) << c.name;
}

// Builds a new folder tree for each test: a/b/c, the sibling a/b2, a folder outside, and two
// links. The sibling shares the prefix "a/b", which a plain text comparison would take for
// containment. The tree is removed along with m_dir.
class ContainmentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs on an
        // incomplete tree.
        ASSERT_TRUE(m_dir.isValid());
        QDir root(m_dir.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("a/b/c")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("a/b2")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("outside")));
        // a/b/escape points out of a/b; a/link-to-b points into it.
        ASSERT_TRUE(QFile::link(path("outside"), path("a/b/escape")));
        ASSERT_TRUE(QFile::link(path("a/b"), path("a/link-to-b")));
    }

    // The text is appended as it stands, so "..", links and trailing slashes reach the tested
    // function unresolved.
    QString path(const char *relative) const { return m_dir.filePath(QString::fromUtf8(relative)); }

    QTemporaryDir m_dir;
};

TEST_F(ContainmentTest, PathsAreComparedInCanonicalForm)
{
    struct Case
    {
        const char *name;
        const char *item;
        const char *parent;
        bool inside;
    };
    // Links and ".." are resolved before comparing, even where part of the path does not exist.
    // "a/b/missing/../escape/x" becomes a/b/escape/x and then outside/x, so it is not inside a/b.
    // "a/b/missing/../../b2/x" ends in a/b2. A folder never counts as inside itself, however its
    // path is written.
    const std::vector<Case> cases = {
        {"file inside", "a/b/c/note.md", "a/b", true},
        {"parent with trailing slash", "a/b/c/note.md", "a/b/", true},
        {"sibling with common prefix", "a/b2/note.md", "a/b", false},
        {"folder itself", "a/b", "a/b", false},
        {"folder itself with trailing slash", "a/b/", "a/b", false},
        {"dot-dot climbs out", "a/b/../b2/note.md", "a/b", false},
        {"dot-dot stays inside", "a/b/c/../note.md", "a/b", true},
        {"dot-dot onto the folder itself", "a/b/c/..", "a/b", false},
        {"link leading out", "a/b/escape/note.md", "a/b", false},
        {"link target counts as outside's", "a/b/escape/note.md", "outside", true},
        {"link leading in", "a/link-to-b/c", "a/b", true},
        {"parent given through a link", "a/b/c", "a/link-to-b", true},
        {"missing file inside", "a/b/c/missing/new.md", "a/b", true},
        {"missing file climbing out", "a/b/missing/../../b2/x", "a/b", false},
        {"link reached past a missing folder", "a/b/missing/../escape/x", "a/b", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QMRUtilities::isSubItemWithPath(path(c.item), path(c.parent)), c.inside) << c.name;
        // The URL variant must agree with the path variant in every case.
        EXPECT_EQ(QMRUtilities::isSubItemWithURL(QUrl::fromLocalFile(path(c.item)), QUrl::fromLocalFile(path(c.parent))),
                  c.inside)
            << c.name;
    }
    EXPECT_FALSE(QMRUtilities::isSubItemWithPath(QString(), path("a")));
    EXPECT_FALSE(QMRUtilities::isSubItemWithPath(path("a/b"), QString()));
    EXPECT_FALSE(QMRUtilities::isSubItemWithURL(QUrl(), QUrl::fromLocalFile(path("a"))));
    // The root path already ends in a slash, so a comparison that adds another one would fail
    // here. The item itself need not exist.
    EXPECT_TRUE(QMRUtilities::isSubItemWithPath(QStringLiteral("/a/b/c.md"), QStringLiteral("/")));
}

TEST(QMRUtilitiesTest, StoredDocumentPaths)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("doc.md"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Text without the "base64:" prefix is taken as a path directly, and the file is not created
    // here.
    EXPECT_EQ(QMRUtilities::fileURLWithBase64DocPath(QStringLiteral("/notes/plain.md")),
              QUrl::fromLocalFile(QStringLiteral("/notes/plain.md")));
    EXPECT_EQ(QMRUtilities::fileURLWithBase64DocPath(QStringLiteral("base64:") + QString::fromLatin1(existing.toUtf8().toBase64())),
              QUrl::fromLocalFile(existing));
    EXPECT_FALSE(QMRUtilities::fileURLWithBase64DocPath(QStringLiteral("base64:not base64!")));
    // An encoded path, in contrast, is expected to give a result only if its file exists; this one
    // decodes well but is missing.
    const QString gone = dir.filePath(QStringLiteral("gone.md"));
    EXPECT_FALSE(QMRUtilities::fileURLWithBase64DocPath(QStringLiteral("base64:") + QString::fromLatin1(gone.toUtf8().toBase64())));
    EXPECT_FALSE(QMRUtilities::fileURLWithBase64DocPath(QString()));
}

TEST(QMRUtilitiesTest, PlainTextDetectionOnFixtures)
{
    struct Case
    {
        const char *file;
        TextEncoding encoding;
    };
    const std::vector<Case> cases = {
        {"ascii", TextEncoding::UTF8}, // valid UTF-8 is tested first
        {"utf8", TextEncoding::UTF8},
        {"utf8-bom", TextEncoding::UTF8},
        {"utf16le-bom", TextEncoding::UTF16LittleEndian},
        {"utf16be-bom", TextEncoding::UTF16BigEndian},
        {"utf32le-bom", TextEncoding::UTF32LittleEndian},
        {"utf32be-bom", TextEncoding::UTF32BigEndian},
        {"png", TextEncoding::None},
        {"latin1", TextEncoding::None},
        {"empty", TextEncoding::None},
        // The first 1,024 bytes end inside a character; the file is still UTF-8.
        {"utf8-long-chinese", TextEncoding::UTF8},
        {"no-such-file", TextEncoding::None},
    };
    for (const Case &c : cases) {
        const QString path = fixturePath(QStringLiteral("helpers/plain-text/") + QString::fromLatin1(c.file));
        // Starts with a value that no case expects, so a match proves that the function wrote the
        // output, including None for refused files.
        TextEncoding encoding = TextEncoding::ASCII;
        EXPECT_EQ(QMRUtilities::theFileIsPlainTextFileWithPath(path, &encoding), c.encoding != TextEncoding::None)
            << c.file;
        EXPECT_EQ(encoding, c.encoding) << c.file;
        EXPECT_EQ(QMRUtilities::checkIsCanOpenFileWithPath(path), c.encoding != TextEncoding::None) << c.file;
    }
}

TEST(QMRUtilitiesTest, OpenableFilesGoByExtensionFirst)
{
    QTemporaryDir dir;
    const QString upperMd = dir.filePath(QStringLiteral("NOTES.MD"));
    const QString textAsPdf = dir.filePath(QStringLiteral("text.pdf"));
    // Both files hold the same text, so only the extension can explain the different answers.
    // ".MD" is accepted in capitals, and ".pdf" is refused in spite of its readable content.
    for (const QString &path : {upperMd, textAsPdf}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain text");
    }
    EXPECT_TRUE(QMRUtilities::checkIsCanOpenFileWithPath(upperMd));
    EXPECT_FALSE(QMRUtilities::checkIsCanOpenFileWithPath(textAsPdf));
    // Listed extensions do not need the file to exist.
    EXPECT_TRUE(QMRUtilities::checkIsCanOpenFileWithPath(dir.filePath(QStringLiteral("missing.yaml"))));
    EXPECT_FALSE(QMRUtilities::checkIsCanOpenFileWithPath(QString()));
}

QString digitsText(int length)
{
    // Neighbouring letters always differ, so neither "foo" nor "zzz" can occur in this text by
    // accident.
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(u'a' + i % 26);
    return text;
}

TEST(QMRUtilitiesTest, SearchExcerpts)
{
    // A 100-character text with its only match at 50 and a line feed inside the excerpt.
    QString hundred = digitsText(100);
    hundred.replace(50, 3, QStringLiteral("foo"));
    hundred[55] = u'\n';
    // The excerpt starts five characters before the match: 45 to 57 covers five before, three
    // matched and five after. The rest of the text from 58 follows without a gap. The line feed at
    // 55 must come out as a space, and "FOO" must match "foo".
    QString expected = QStringLiteral("...") + hundred.mid(45, 13) + hundred.mid(58);
    expected.replace(u'\n', u' ');
    EXPECT_EQ(QMRUtilities::searchContentWithString(hundred, QStringLiteral("FOO"), 300), expected);

    // The match is at the very start, so nothing is cut off and no leading dots are expected.
    EXPECT_EQ(QMRUtilities::searchContentWithString(QStringLiteral("foo bar"), QStringLiteral("foo"), 300),
              QStringLiteral("foo bar"));
    // Without a match the text itself is returned, here in full because 120 is below the maximum
    // of 300.
    const QString noMatch = digitsText(120);
    EXPECT_EQ(QMRUtilities::searchContentWithString(noMatch, QStringLiteral("zzz"), 300), noMatch);
    // Regular-expression characters are taken literally.
    EXPECT_EQ(QMRUtilities::searchContentWithString(QStringLiteral("a.b a+b"), QStringLiteral("a+b"), 300),
              QStringLiteral("a.b a+b"));
    EXPECT_FALSE(QMRUtilities::searchContentWithString(QStringLiteral("text"), QString(), 300));
    EXPECT_FALSE(QMRUtilities::searchContentWithString(QString(), QStringLiteral("x"), 300));
}

TEST(QMRUtilitiesTest, SearchExcerptStopsAtTheMaximum)
{
    // 10,000 matches: excerpts are added only until the maximum is reached.
    const QString text = QStringLiteral("xxxxxxx needle ").repeated(10000);
    const std::optional<QString> excerpt = QMRUtilities::searchContentWithString(text, QStringLiteral("needle"), 300);
    ASSERT_TRUE(excerpt.has_value());
    // One excerpt has 19 characters: three dots, five before the match, "needle" and five after.
    // Fifteen of them make 285 and sixteen make 304, which falls within both bounds.
    EXPECT_GE(excerpt->size(), 300);
    EXPECT_LT(excerpt->size(), 300 + 32); // at most one excerpt past the maximum
    EXPECT_TRUE(excerpt->startsWith(QStringLiteral("...xxxx needle xxxx...xxxx needle xxxx")));
}

TEST(QMRUtilitiesTest, QuickNoteLineColour)
{
    // An invalid colour gives white here, whereas the QMRCommon function of the same name treats
    // it as black.
    EXPECT_EQ(QMRUtilities::currentLineBackgroundColorByColor(QColor(), 0.35), QColor(Qt::white));
    const QColor fromBlack = QMRUtilities::currentLineBackgroundColorByColor(QColor(Qt::black), 0.35);
    // Black is raised by the amount plus 0.09: 0.35 + 0.09 = 0.44.
    EXPECT_NEAR(fromBlack.redF(), 0.44, 0.001);
    EXPECT_NEAR(fromBlack.greenF(), 0.44, 0.001);
    EXPECT_NEAR(fromBlack.blueF(), 0.44, 0.001);
}

QVariantMap outlineRow(qsizetype location, qsizetype length, qint64 start, const char *kind = nullptr)
{
    // The custom range type needs fromValue to be stored in a QVariant. A kind such as "isLink" is
    // added as a key set to true, and a row without one counts as a heading.
    QVariantMap row{{QStringLiteral("range"), QVariant::fromValue(velto::platform::TextRange{location, length})},
                    {QStringLiteral("start"), start}};
    if (kind)
        row.insert(QString::fromLatin1(kind), true);
    return row;
}

TEST(QMRUtilitiesTest, OutlineRowsOfAVisibleRange)
{
    const QVariantList rows = {
        outlineRow(0, 10, 0),               // heading 0
        outlineRow(20, 10, 20),             // heading 1
        outlineRow(40, 5, 40, "isLink"),    // link row
        outlineRow(60, 10, 60),             // heading 2
        outlineRow(200, 10, 200),           // heading 3
    };
    struct Case
    {
        const char *name;
        velto::platform::TextRange range;
        QList<qsizetype> expected;
    };
    // A selection gives row indexes, links included: 15 to 65 takes rows 1, 2 and 3, and stops
    // there because row 3 ends at 70. A caret gives the number of a heading instead: at 65 the
    // last heading before it is heading 2, although its row index is 3. The same numbering applies
    // to a range after all rows, where heading 3 sits in row 4.
    const std::vector<Case> cases = {
        {"rows starting inside, stop after one ending past the range", {15, 50}, {1, 2, 3}},
        {"range ending inside a row", {10, 15}, {1}},
        {"caret goes to the heading before it", {50, 0}, {1}},
        {"caret after a link row counts headings only", {65, 0}, {2}},
        {"caret before every heading start but the first", {0, 0}, {0}},
        {"range after all rows", {300, 10}, {3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QMRUtilities::fetchIndexSetByOutlineDataArr(rows, c.range), c.expected) << c.name;

    const QVariantList laterRows = {outlineRow(100, 5, 100)};
    // The caret is before the first heading, so there is nothing to select.
    EXPECT_TRUE(QMRUtilities::fetchIndexSetByOutlineDataArr(laterRows, {10, 0}).isEmpty());
    EXPECT_TRUE(QMRUtilities::fetchIndexSetByOutlineDataArr({}, {0, 10}).isEmpty());
}

TEST(QMRUtilitiesTest, WholeNumberFormatter)
{
    struct Case
    {
        const char *text;
        bool valid;
    };
    // Empty text is valid, so a field can be cleared. A sign needs a digit after it, and spaces
    // are accepted around the number but not within it.
    const std::vector<Case> cases = {{"", true},     {"42", true},   {"-7", true},  {"+3", true},
                                     {"4.2", false}, {"12a", false}, {"-", false},  {"a", false},
                                     {" 7 ", true},  {"7 7", false}};
    OnlyIntegerValueFormatter formatter;
    for (const Case &c : cases) {
        QString text = QString::fromLatin1(c.text);
        // validate takes both arguments by non-const reference, so they have to be named
        // variables.
        int position = int(text.size());
        EXPECT_EQ(OnlyIntegerValueFormatter::isPartialStringValid(text), c.valid) << c.text;
        // The answer is Acceptable or Invalid in all these cases, not Intermediate.
        EXPECT_EQ(formatter.validate(text, position),
                  c.valid ? QValidator::Acceptable : QValidator::Invalid)
            << c.text;
    }
    // In a field, a refused edit leaves the text as it was.
    QLineEdit field;
    // The field does not take ownership of the validator. The formatter is declared first and so
    // outlives it.
    field.setValidator(&formatter);
    field.insert(QStringLiteral("12"));
    field.insert(QStringLiteral("x"));
    EXPECT_EQ(field.text(), QStringLiteral("12"));
}

} // namespace
