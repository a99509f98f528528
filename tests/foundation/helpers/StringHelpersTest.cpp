/*
 * Runs the string, dictionary and file-handle helpers on small inputs and compares the results
 * with fixed texts, bytes or flags. Most tests hold a table of named cases that one loop passes to
 * the helper, so a failure prints the case it came from. The file tests write their input with
 * writeFile() into a temporary directory of their own and hand the returned path to the reader.
 * Tests share no state, but inside the delimiter and append tests each call goes on from the
 * position or file end that the previous call left.
 */
#include "foundation/helpers/DictionaryHelpers.h"
#include "foundation/helpers/FileHandleHelpers.h"
#include "foundation/helpers/StringHelpers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <random>
#include <string_view>
#include <vector>

namespace {

using namespace qmr;

// One row for helpers that turn a text into a text. Both texts are UTF-8 bytes that pass through
// utf8() before use, and the name serves the failure message alone.
struct TextCase
{
    const char *name;
    const char *input;
    const char *expected;
};

// The length comes from the terminating zero, so a literal with a zero byte inside would be cut
// there.
QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(StringHelpersTest, Md5VectorsOfRfc1321InUpperCase)
{
    // Empty input has a digest of its own and must not give an empty text. The last two rows need
    // a second 64-byte block: 62 characters leave no room for the padding and length, and 80
    // characters overflow the first block.
    const std::vector<TextCase> cases = {
        {"empty", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"alphabet", "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"alphanumerics", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(string::MD5Hash(utf8(c.input)), utf8(c.expected)) << c.name;
}

TEST(StringHelpersTest, HmacSha1VectorsOfRfc2202AsBase64)
{
    // Key and data are texts because the helper takes texts. The repeated key characters lie below
    // 0x80, where UTF-8 uses one byte per character, so 20 characters stand for the 20 key bytes
    // of the vector.
    struct Case
    {
        const char *name;
        QString key;
        QString data;
        const char *digestHex;
    };
    const std::vector<Case> cases = {
        {"test case 1", QString(20, QChar(0x0b)), QStringLiteral("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"test case 2", QStringLiteral("Jefe"), QStringLiteral("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"test case 5", QString(20, QChar(0x0c)), QStringLiteral("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
    };
    for (const Case &c : cases) {
        // The hex digits are turned back into the 20 raw digest bytes first. Base64 of those bytes
        // has 28 characters, while Base64 of the hex text would be a different and longer string.
        const QString expected = QString::fromLatin1(QByteArray::fromHex(c.digestHex).toBase64());
        // The data comes first and the key second, the reverse of the field order in Case. Swapped
        // arguments would still compile, since both are QString.
        EXPECT_EQ(string::hashHMACSHA1BySecretKey(c.data, c.key), expected) << c.name;
    }
}

TEST(StringHelpersTest, Base64OfUtf8Text)
{
    // The text is 11 bytes in UTF-8, two characters of three bytes and five of one, which gives 16
    // Base64 characters with one "=" as padding.
    EXPECT_EQ(string::stringByBase64EncodeString(utf8("中文 text")), QStringLiteral("5Lit5paHIHRleHQ="));
    EXPECT_EQ(string::stringByBase64DecodeString(QStringLiteral("5Lit5paHIHRleHQ=")), utf8("中文 text"));
    // 200 characters encode to 268, well past the 64 or 76 at which some encoders break lines. The
    // result has to stay on one line.
    const QString longText = QStringLiteral("line ").repeated(40);
    EXPECT_FALSE(string::stringByBase64EncodeString(longText).contains(u'\n'));
    // Characters outside the Base64 alphabet make the whole decoding fail; they are not skipped.
    EXPECT_FALSE(string::stringByBase64DecodeString(QStringLiteral("not base64!")));
    EXPECT_FALSE(string::stringByBase64DecodeString(QStringLiteral("/w=="))); // the byte FF is not UTF-8
    // Empty input counts as a success with an empty text. An optional without a value would not
    // compare equal to QString().
    EXPECT_EQ(string::stringByBase64DecodeString(QString()), QString());
}

TEST(StringHelpersTest, UuidText)
{
    // The pattern is case-sensitive and anchored at both ends, so lower-case digits or surrounding
    // braces would fail.
    static const QRegularExpression uuidPattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = string::makeUUIDString();
    EXPECT_TRUE(uuidPattern.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, string::makeUUIDString());
}

TEST(StringHelpersTest, HtmlTagsRemoved)
{
    // A tag is a "<", at least one character, and everything up to the next ">". In "1 < 2 > 0 <>"
    // the piece "< 2 >" therefore goes and leaves two spaces, while "<>" has nothing inside and
    // stays. In "<a <b>>x" the match ends at the first ">", so the second one remains.
    const std::vector<TextCase> cases = {
        {"simple tags", "<p>Hello <b>world</b></p>", "Hello world"},
        {"tags across lines", "a<span\nclass=\"x\">b</span>", "ab"},
        {"a tag runs from its first \"<\"", "<<b>i>text", "i>text"},
        {"nested brackets", "<a <b>>x", ">x"},
        {"lone brackets stay", "1 < 2 > 0 <>", "1  0 <>"},
        {"no tags", "plain", "plain"},
    };
    for (const TextCase &c : cases) {
        // Both functions must agree on each row, so a change to the tag rule in one has to be made
        // in the other too.
        EXPECT_EQ(string::stringByRemoveAllHTMLTags(utf8(c.input)), utf8(c.expected)) << c.name;
        EXPECT_EQ(string::stringByStrippingHTML(utf8(c.input)), utf8(c.expected)) << c.name;
    }
}

TEST(StringHelpersTest, HeadingTitles)
{
    // The leading run of "#" goes first, then at most one space. "#  Title" thus keeps its second
    // space, and a "#" further on is ordinary text.
    const std::vector<TextCase> cases = {
        {"marks and space", "## Title", "Title"},    {"marks without space", "###Title", "Title"},
        {"lone mark", "#", ""},                      {"only marks", "####", ""},
        {"mark at the end", "Title #", "Title #"},   {"only one space skipped", "#  Title", " Title"},
        {"empty", "", ""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(string::documentTitleRemoveMark(utf8(c.input)), utf8(c.expected)) << c.name;
}

TEST(StringHelpersTest, PercentEncodingVariants)
{
    // The path form treats its input as part of a path, the full form as a complete URL whose
    // delimiters must keep their meaning.
    struct Case
    {
        const char *input;
        const char *path;
        const char *full;
    };
    // The two forms differ only for "?", "#", "[" and "]", which the path form escapes and the
    // full form keeps. A "%" becomes "%25" in both, so a text that already holds escapes would be
    // escaped again.
    const std::vector<Case> cases = {
        {"a b", "a%20b", "a%20b"},
        {"dir/file name.md", "dir/file%20name.md", "dir/file%20name.md"},
        {"a?b#c", "a%3Fb%23c", "a?b#c"},
        {"k=v&x:y@z", "k=v&x:y@z", "k=v&x:y@z"},
        {"[ipv6]", "%5Bipv6%5D", "[ipv6]"},
        {"100% \"q\" <t> \\ ^ ` { } |", "100%25%20%22q%22%20%3Ct%3E%20%5C%20%5E%20%60%20%7B%20%7D%20%7C",
         "100%25%20%22q%22%20%3Ct%3E%20%5C%20%5E%20%60%20%7B%20%7D%20%7C"},
        {"中", "%E4%B8%AD", "%E4%B8%AD"},
        {"-._~!$'()*+,;", "-._~!$'()*+,;", "-._~!$'()*+,;"},
        {"tab\tline\n", "tab%09line%0A", "tab%09line%0A"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(string::stringByURLEncodedString(utf8(c.input)), utf8(c.path)) << c.input;
        EXPECT_EQ(string::stringByFullURLEncodeString(utf8(c.input)), utf8(c.full)) << c.input;
        // Decoding starts from the path form and must restore the input exactly. This works for
        // "100%" because the encoder escaped the percent sign itself.
        EXPECT_EQ(string::stringByURLDecodedString(utf8(c.path)), utf8(c.input)) << c.input;
    }
}

TEST(StringHelpersTest, MarkdownLinkTextAndDestinationStayInTheirPlace)
{
    // With both brackets escaped, the text can neither close its own link nor open another. The
    // parentheses may stay, as they mean nothing without an unescaped "](" before them.
    EXPECT_EQ(string::markdownLinkText(utf8("a](javascript:x) [b")), utf8("a\\](javascript:x) \\[b"));
    // The backslash is doubled as well. Otherwise one already in the text would join with the
    // escape added after it and cancel it.
    EXPECT_EQ(string::markdownLinkText(utf8("x\\y `code` <b>&amp;")), utf8("x\\\\y \\`code\\` \\<b\\>\\&amp;"));
    // CR LF counts as one line break and gives one space, not two.
    EXPECT_EQ(string::markdownLinkText(utf8("one\r\ntwo\nthree")), utf8("one two three"));
    EXPECT_EQ(string::markdownLinkText(utf8("my_photo (1).png")), utf8("my_photo (1).png"));

    // An address without special characters passes through unchanged.
    EXPECT_EQ(string::markdownLinkDestination(utf8("https://cdn.test/a.png")), utf8("https://cdn.test/a.png"));
    // The space is percent-encoded because it would end the destination, while parentheses get a
    // backslash. The double quotes stay as they are.
    EXPECT_EQ(string::markdownLinkDestination(utf8("https://cdn.test/a (1).png?x=\"y\"")),
              utf8("https://cdn.test/a%20\\(1\\).png?x=\"y\""));
    // A backslash from the input becomes "%5C", so it cannot be taken for one of the backslashes
    // the helper puts before parentheses. Control characters are encoded too.
    EXPECT_EQ(string::markdownLinkDestination(utf8("https://x/<a>\\`b`\n\t")), utf8("https://x/%3Ca%3E%5C%60b%60%0A%09"));
    // The no-break space is encoded as its two UTF-8 bytes, so the rule for spaces reaches beyond
    // ASCII.
    EXPECT_EQ(string::markdownLinkDestination(utf8("https://x/\xc2\xa0")), utf8("https://x/%C2%A0"));
}

TEST(StringHelpersTest, PercentDecodingAndReencoding)
{
    // Either result may be missing: std::nullopt stands for input that cannot be decoded, which
    // differs from an empty text.
    struct Case
    {
        const char *input;
        std::optional<QString> decoded;
        std::optional<QString> reencoded;
    };
    // Decoding before encoding keeps existing escapes from being escaped twice: "a%20b" and "a b"
    // both end as "a%20b", not "a%2520b". It also brings hex digits to upper case. A plus sign is
    // not read as a space. "%FF" is a complete escape, but its byte is not valid UTF-8, so both
    // results are missing.
    const std::vector<Case> cases = {
        {"a%20b", QStringLiteral("a b"), QStringLiteral("a%20b")},
        {"a b", QStringLiteral("a b"), QStringLiteral("a%20b")},
        {"%e4%b8%ad", utf8("中"), QStringLiteral("%E4%B8%AD")},
        {"a+b", QStringLiteral("a+b"), QStringLiteral("a+b")},
        {"100%", std::nullopt, std::nullopt},
        {"%zz", std::nullopt, std::nullopt},
        {"%4", std::nullopt, std::nullopt},
        {"%FF", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(string::stringByURLDecodedString(utf8(c.input)), c.decoded) << c.input;
        EXPECT_EQ(string::stringByURLDecodeFirstAndEncodeIt(utf8(c.input)), c.reencoded) << c.input;
    }
}

TEST(StringHelpersTest, NaturalSortKeys)
{
    // Digit runs are padded with zeros to eight digits so that plain text order follows the
    // numbers: "file2" gives "file00000002", which sorts before "file00000010". Runs already
    // longer than eight digits are never cut. In the row with ten numbers, 1 to 7 are padded and 8
    // is not; the two zeros stay as they are and use up none of the seven places.
    const std::vector<TextCase> cases = {
        {"one run", "file2.md", "file00000002.md"},
        {"two runs", "build10.3", "build00000010.00000003"},
        {"zero run untouched", "a0b", "a0b"},
        {"zeros do not count", "0 0 1 2 3 4 5 6 7 8", "0 0 00000001 00000002 00000003 00000004 00000005 00000006 00000007 8"},
        {"leading zeros", "v007", "v00000007"},
        {"long number keeps its digits", "n123456789012", "n123456789012"},
        {"huge number keeps its digits", "x99999999999999999999999", "x99999999999999999999999"},
        {"no digits", "notes", "notes"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(string::stringByWellToDigitSortString(utf8(c.input)), utf8(c.expected)) << c.name;
}

TEST(StringHelpersTest, JsonTextWithTheInvertedFlag)
{
    // QVariantMap keeps its keys sorted, so "a" is written before "list" and the text can be
    // compared as a whole.
    const QVariantMap object{{QStringLiteral("a"), 1}, {QStringLiteral("list"), QVariantList{true, QStringLiteral("x")}}};
    // For the string helper true means compact and false means indented. The dictionary helper
    // further down reads its flag the other way round, so the two calls cannot be exchanged
    // without flipping it.
    EXPECT_EQ(string::ext_jsonStringWithObject(object, true), QStringLiteral("{\"a\":1,\"list\":[true,\"x\"]}"));
    EXPECT_TRUE(string::ext_jsonStringWithObject(object, false).contains(u'\n'));
    EXPECT_EQ(string::ext_jsonStringWithObject(QVariantList{1, 2}, true), QStringLiteral("[1,2]"));
    // Only maps and lists of JSON values can be written.
    EXPECT_EQ(string::ext_jsonStringWithObject(QStringLiteral("fragment"), true), QString());
    // JSON has no NaN. One such value makes the whole result empty; it is not written as null.
    EXPECT_EQ(string::ext_jsonStringWithObject(QVariantMap{{QStringLiteral("n"), qQNaN()}}, true), QString());
    EXPECT_EQ(string::ext_jsonStringWithObject(QVariantMap{{QStringLiteral("c"), QColor(Qt::red)}}, true), QString());

    // Here false gives the compact form.
    EXPECT_EQ(dictionary::ext_jsonStringWithPrettyPrint(object, false), QStringLiteral("{\"a\":1,\"list\":[true,\"x\"]}"));
    EXPECT_TRUE(dictionary::ext_jsonStringWithPrettyPrint(object, true).contains(u'\n'));
    // For a value that JSON cannot hold this helper gives an empty object, where the string helper
    // gives an empty text.
    EXPECT_EQ(dictionary::ext_jsonStringWithPrettyPrint(QVariantMap{{QStringLiteral("d"), QDate(2024, 1, 1)}}, true),
              QStringLiteral("{}"));
}

TEST(StringHelpersTest, JsonValuesFromText)
{
    const QVariant object = string::buildJsonObjectByString(QStringLiteral("{\"a\": [1, \"x\"]}"));
    // An assertion that stops the test, because toMap() on a variant of another type would only
    // yield an empty map and hide the cause.
    ASSERT_EQ(object.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(object.toMap().value(QStringLiteral("a")).toList().size(), 2);
    EXPECT_EQ(string::buildJsonObjectByString(QStringLiteral("[1]")).typeId(), QMetaType::QVariantList);
    // Broken and empty input both give an invalid QVariant, which callers can tell from a parsed
    // but empty object.
    EXPECT_FALSE(string::buildJsonObjectByString(QStringLiteral("{broken")).isValid());
    EXPECT_FALSE(string::buildJsonObjectByString(QString()).isValid());
}

TEST(StringHelpersTest, MimeTypesByExtension)
{
    // The extension comes without its dot and in either case. An unknown or empty one gives no
    // value, not a general default type.
    EXPECT_EQ(string::theMIMETypeByPathExtension(QStringLiteral("png")), QStringLiteral("image/png"));
    EXPECT_EQ(string::theMIMETypeByPathExtension(QStringLiteral("JPG")), QStringLiteral("image/jpeg"));
    EXPECT_FALSE(string::theMIMETypeByPathExtension(QStringLiteral("nosuchextension")));
    EXPECT_FALSE(string::theMIMETypeByPathExtension(QString()));
}

// Comparing two keys byte by byte must give the same order as QString::compare without case,
// including equality. Each text is checked against every other, since a wrong key may show only
// beside certain neighbours.
TEST(StringHelpersTest, CaseInsensitiveSortKeysOrderAsTheTextsCompare)
{
    // Pieces with every kind of case pair (one-to-one, Kelvin and long s, sharp s, dotted and
    // dotless i, final sigma, ligatures, full width, pairs beyond the first plane), digits,
    // combining marks, CJK, emoji, lone surrogates and the units around the surrogate range.
    QStringList pieces = {
        QString(), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("Z"), QStringLiteral("z"), QStringLiteral("0"), QStringLiteral("9"), QStringLiteral(" "), QStringLiteral("_"), QStringLiteral("~"),
        QStringLiteral("\u00e9"), QStringLiteral("\u00c9"), QStringLiteral("e\u0301"), QStringLiteral("\u00df"), QStringLiteral("\u1e9e"), QStringLiteral("ss"), QStringLiteral("SS"), QStringLiteral("\u212a"), QStringLiteral("k"),
        QStringLiteral("\u00b5"), QStringLiteral("\u03bc"), QStringLiteral("\u039c"), QStringLiteral("\u017f"), QStringLiteral("s"), QStringLiteral("\u0130"), QStringLiteral("i"), QStringLiteral("\u0131"), QStringLiteral("I"),
        QStringLiteral("\u03c2"), QStringLiteral("\u03c3"), QStringLiteral("\u03a3"), QStringLiteral("\ufb00"), QStringLiteral("ff"), QStringLiteral("\u4e2d"), QStringLiteral("\u6587"), QStringLiteral("\u3042"),
        QStringLiteral("\uff21"), QStringLiteral("\uff41"), QStringLiteral("\U0001F600"), QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("\U00010400"), QStringLiteral("\U00010428"),
        QStringLiteral("\U0001E900"), QStringLiteral("\U0001E922"), QStringLiteral("\ue000"), QStringLiteral("\ufffd"), QStringLiteral("\uffff"), QStringLiteral("00000012"),
    };
    pieces << QString(QChar(0xD800)) << QString(QChar(0xDC00)) << QString(QChar(0xDBFF));
    QStringList texts = pieces;
    // The fixed seed gives the same texts on each run, so a failure can be repeated. The standard
    // defines the output of mt19937 but not that of the distributions, hence the plain remainder
    // below.
    std::mt19937 random(85);
    for (int i = 0; i < 600; ++i) {
        // Joins none to four pieces. Joining can also place a lone high surrogate before a low one
        // and so form a real pair.
        QString text;
        for (int n = int(random() % 5); n > 0; --n)
            text += pieces.at(qsizetype(random() % unsigned(pieces.size())));
        texts << text;
    }
    // Keys are built once per text and share its index. The 52 pieces and 600 joined texts make
    // 652 keys for more than 425,000 comparisons.
    std::vector<QByteArray> keys;
    for (const QString &text : std::as_const(texts))
        keys.push_back(string::caseInsensitiveSortKey(text));
    // Both comparisons promise only the sign of their result, so it is reduced to -1, 0 or 1
    // before they are compared.
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    int mismatches = 0;
    for (qsizetype a = 0; a < texts.size(); ++a) {
        // The inner loop starts at 0 again, so each pair is seen in both orders and each text also
        // meets itself.
        for (qsizetype b = 0; b < texts.size(); ++b) {
            const int expected = sign(texts[a].compare(texts[b], Qt::CaseInsensitive));
            // string_view compares chars as unsigned bytes and puts a shorter prefix first. The
            // explicit sizes keep any zero byte inside a key part of the comparison.
            const int byKeys = sign(std::string_view(keys[size_t(a)].constData(), size_t(keys[size_t(a)].size()))
                                        .compare(std::string_view(keys[size_t(b)].constData(), size_t(keys[size_t(b)].size()))));
            // The counter rises for each mismatch, but only the first nine are printed, so a
            // broken key does not flood the log. The check after the loops reports the total.
            if (byKeys != expected && ++mismatches < 10)
                ADD_FAILURE() << texts[a].toStdString() << " / " << texts[b].toStdString() << ": " << byKeys
                              << " instead of " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(StringHelpersTest, SmallTextOperations)
{
    // Only the ends are trimmed; the space between the letters stays.
    EXPECT_EQ(string::stringByTrimmingEmptyCharacters(QStringLiteral(" \t\n a b \r\n")), QStringLiteral("a b"));
    // U+FFFC is the object replacement character that stands for an attachment in rich text. Each
    // occurrence goes, not just the first.
    EXPECT_EQ(string::stringByRemoveAttachmentCharacter(QStringLiteral("a\uFFFCb\uFFFC")), QStringLiteral("ab"));
}

// Writes the bytes unchanged, as no text mode is set, so CR LF and invalid UTF-8 reach the disk as
// given. The file is closed when the function returns, before the caller reads it, and returning
// the path allows the call to stand as an argument.
QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &content)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

TEST(StringHelpersTest, FirstLinesOfAFile)
{
    QTemporaryDir dir;
    const QString notes = writeFile(dir, "notes.md", "Title\nsecond\nthird\nfourth\n");
    const QString crlf = writeFile(dir, "crlf.md", "Title\r\nbody\r\n");
    // The second line starts with FF, which cannot occur in UTF-8, so this line alone fails to
    // decode.
    const QString mixed = writeFile(dir, "mixed.md", "one\n\xff\xfe bad\nthree\n");
    // Lines longer than one read, a character across the seam of the first two reads, no final
    // feed.
    const QByteArray firstLine = QByteArray(4095, 'x') + "\xc3\xa9";
    const QByteArray longLine(70000, 'y');
    const QString longLines = writeFile(dir, "long.md", firstLine + "\n" + longLine + "\nlast");
    QDir(dir.path()).mkdir(QStringLiteral("folder.md"));
    // The limits work together: reading stops at maxLine lines or once length is reached,
    // whichever comes first. No value means the file could not be found, while an empty text means
    // there was nothing to read.
    struct Case
    {
        const char *name;
        QString path;
        quint64 maxLine;
        quint64 length;
        std::optional<QString> expected;
    };
    // Only a maxLine of 1 drops the line end; other limits keep the feeds, even 0. With a length
    // of 7, "Title" and its feed make 6, so "second" is still read, and read whole. The
    // undecodable line uses up one of the allowed lines: a limit of 2 gives only "one", a limit of
    // 3 also reaches "three".
    const std::vector<Case> cases = {
        {"first line without its feed", notes, 1, 1000, QStringLiteral("Title")},
        {"first line without CR LF", crlf, 1, 1000, QStringLiteral("Title")},
        {"two lines", notes, 2, 1000, QStringLiteral("Title\nsecond\n")},
        {"length limit keeps the crossing line whole", notes, 10, 7, QStringLiteral("Title\nsecond\n")},
        {"all lines", notes, 10, 1000, QStringLiteral("Title\nsecond\nthird\nfourth\n")},
        {"zero lines still reads one", notes, 0, 1000, QStringLiteral("Title\n")},
        {"undecodable line skipped but counted", mixed, 2, 1000, QStringLiteral("one\n")},
        {"undecodable line skipped", mixed, 3, 1000, QStringLiteral("one\nthree\n")},
        {"missing file", dir.filePath(QStringLiteral("missing.md")), 1, 100, std::nullopt},
        {"a folder reads as empty", dir.filePath(QStringLiteral("folder.md")), 3, 100, QString()},
        {"a long first line whole", longLines, 5, 100, QString::fromUtf8(firstLine + "\n")},
        {"a line across many reads", longLines, 2, 100000, QString::fromUtf8(firstLine + "\n" + longLine + "\n")},
        {"a last line without its feed", longLines, 5, 100000,
         QString::fromUtf8(firstLine + "\n" + longLine + "\nlast")},
        {"the first line alone", longLines, 1, 10, QString::fromUtf8(firstLine)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(string::readFileContentWithPath(c.path, c.maxLine, c.length), c.expected) << c.name;
    // An empty file gives an empty text, unlike a missing one, which gives no value.
    EXPECT_EQ(string::readFileContentWithPath(writeFile(dir, "empty.md", ""), 1, 100), QString());
}

TEST(StringHelpersTest, WholeFileAsUtf8)
{
    QTemporaryDir dir;
    // An invalid byte becomes U+FFFD and its line is kept, whereas readFileContentWithPath drops
    // such a line. The literal is split because "e" would otherwise be read as a further hex digit
    // of \xFF.
    EXPECT_EQ(string::readUtf8File(writeFile(dir, "text.md", "caf\xC3\xA9\n\xFF" "end")), utf8("café\n\uFFFDend"));
    EXPECT_EQ(string::readUtf8File(writeFile(dir, "empty.md", "")), QString());
    EXPECT_EQ(string::readUtf8File(dir.filePath(QStringLiteral("missing.md"))), std::nullopt);
    EXPECT_EQ(string::readUtf8File(QString()), std::nullopt);
}

TEST(StringHelpersTest, ReadingUpToADelimiter)
{
    QByteArray content = "first\r\r\nsecond\r\nlast";
    content += QByteArray(3000, 'x'); // a line longer than one read chunk
    content += "\r\nend";
    // QBuffer works on the array itself, so content must be complete here and outlive the buffer.
    QBuffer buffer(&content);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // "\r\r\n" holds the delimiter after a false start.
    EXPECT_EQ(fileHandle::readLineWithDelimiter(buffer, QStringLiteral("\r\n")), QByteArray("first\r\r\n"));
    // Continues right after the previous delimiter; the calls here depend on their order.
    EXPECT_EQ(fileHandle::readLineWithDelimiter(buffer, QStringLiteral("\r\n")), QByteArray("second\r\n"));
    // Four bytes of "last", 3000 filler bytes and the two of the delimiter, which is part of the
    // result.
    EXPECT_EQ(fileHandle::readLineWithDelimiter(buffer, QStringLiteral("\r\n")).size(), 4 + 3000 + 2);
    // The rest of the data comes back without a delimiter, and after that an empty result marks
    // the end.
    EXPECT_EQ(fileHandle::readLineWithDelimiter(buffer, QStringLiteral("\r\n")), QByteArray("end"));
    EXPECT_TRUE(fileHandle::readLineWithDelimiter(buffer, QStringLiteral("\r\n")).isEmpty());

    // A delimiter split across the seam between two read chunks.
    QByteArray seam = QByteArray(1023, 'a') + "\r\nb";
    QBuffer seamBuffer(&seam);
    ASSERT_TRUE(seamBuffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(fileHandle::readLineWithDelimiter(seamBuffer, QStringLiteral("\r\n")).size(), 1025);
    // Reading in chunks runs past the delimiter, so the position must be set back to just behind
    // it. Otherwise the next call would miss the "b".
    EXPECT_EQ(seamBuffer.pos(), 1025);
}

TEST(StringHelpersTest, AppendingToAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // The file does not exist yet; the first append creates it.
    EXPECT_TRUE(string::appendStringToFile(QStringLiteral("one\n"), path, TextEncoding::UTF8));
    EXPECT_TRUE(string::appendStringToFile(utf8("二\n"), path, TextEncoding::UTF8));
    // UTF-16 text is added without a byte order mark, as 41 00, even in the middle of UTF-8
    // content.
    EXPECT_TRUE(string::appendStringToFile(QStringLiteral("A"), path, TextEncoding::UTF16LittleEndian));
    // Text that ASCII cannot hold is refused, not written half.
    EXPECT_FALSE(string::appendStringToFile(utf8("café"), path, TextEncoding::ASCII));
    // Succeeds after the refused text, and the bytes compared below show that nothing of "café"
    // was left before it.
    EXPECT_TRUE(string::appendStringToFile(QStringLiteral("!"), path, TextEncoding::ASCII));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The length is given because the content holds a zero byte: 4 bytes for the first line, 4 for
    // the second, 2 for "A" and 1 for "!".
    EXPECT_EQ(file.readAll(), QByteArray("one\n\xe4\xba\x8c\nA\0!", 11));

    // Missing folders are not created; the append fails.
    EXPECT_FALSE(string::appendStringToFile(QStringLiteral("x"), dir.filePath(QStringLiteral("no/such/folder/log.txt")),
                                            TextEncoding::UTF8));
}

} // namespace
