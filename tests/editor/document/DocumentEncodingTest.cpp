/*
 * Checks how a document finds a file's encoding on opening and which bytes it writes back. The
 * tests put files in the test's folder, open them and compare text, encoding or saved bytes; one
 * runs the detection directly on byte arrays. A refused open gives null and fills the error, while
 * a successful save gives an empty optional, hence the EXPECT_FALSE around save.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"

#include <QFile>
#include <QTextCursor>

using velto::test::DocumentTest;
using velto::test::fixturePath;
using velto::test::readFile;

namespace {

class DocumentEncoding : public DocumentTest
{
protected:
    // A copy of an encoding fixture in the test's folder.
    QString copyFixture(const QString &name, const QString &as = {})
    {
        // Saves go to this copy, so the shared fixture keeps its bytes for later runs. An empty
        // `as` keeps the fixture's name.
        return write(as.isEmpty() ? name : as, readFile(fixturePath(QStringLiteral("document/") + name)));
    }
};

} // namespace

TEST_F(DocumentEncoding, FixturesOpenInTheirEncodingAndSaveUneditedByteForByte)
{
    struct Row
    {
        const char *file;
        TextEncoding encoding;
        const char *text; // UTF-8; "\n" line ends
        bool hasMark;
        LineEnding lineEnding;
    };
    // The expected text has "\n" even where the file has CR or CRLF, so the kind of line end is
    // kept apart from the text. U+2028 is no line end here and stays in the text. For bom-only.md
    // the text is empty, yet the mark must be remembered, or the saved file would come out
    // shorter.
    const Row rows[] = {
        {"ascii.md", TextEncoding::UTF8, "plain ascii text\nsecond line\n", false, LineEnding::LF},
        {"crlf-utf8.md", TextEncoding::UTF8, "# Café\nLine two\n", false, LineEnding::CRLF},
        {"cr.md", TextEncoding::UTF8, "# Café\nLine two\n", false, LineEnding::CR},
        {"u2028.md", TextEncoding::UTF8, "# Title\u2028same paragraph\nnbsp\u00a0here\n", false, LineEnding::LF},
        {"utf8-bom.md", TextEncoding::UTF8, "# Café\nüber\n", true, LineEnding::LF},
        {"utf16le-bom.md", TextEncoding::UTF16LittleEndian, "# Café\nüber 😀\n", true, LineEnding::CRLF},
        {"utf16be-bom.md", TextEncoding::UTF16BigEndian, "# Café\nüber 😀\n", true, LineEnding::LF},
        {"utf32le-bom.md", TextEncoding::UTF32LittleEndian, "# Café\nüber 😀\n", true, LineEnding::LF},
        {"bom-only.md", TextEncoding::UTF8, "", true, LineEnding::LF},
        {"empty.md", TextEncoding::UTF8, "", false, LineEnding::LF},
        {"data.json", TextEncoding::UTF8, "{\"name\": \"café\"}\n", false, LineEnding::LF},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const QString file = copyFixture(QString::fromLatin1(row.file));
        const QByteArray original = readFile(file);
        const auto document = open(file);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->documentStringEncoding(), quint64(row.encoding));
        EXPECT_EQ(document->documentPureString(), QString::fromUtf8(row.text));
        EXPECT_EQ(document->hasByteOrderMark(), row.hasMark);
        EXPECT_EQ(document->lineEnding(), row.lineEnding);
        EXPECT_FALSE(document->isDocumentEdited());

        // Counts a change while the text stays as read: saving a changed document must still give
        // the original bytes.
        document->updateChangeCount(QMRZNDocument::ChangeKind::Done);
        EXPECT_FALSE(save(*document).has_value());
        EXPECT_EQ(readFile(file), original);
    }
}

TEST_F(DocumentEncoding, UnreadableDataNeverOpens)
{
    // Latin-1 Markdown, Latin-1 CSV (refused by its first bytes), ASCII with a late high byte,
    // UTF-16 without a mark: never opened, since an empty document saved would wipe the file.
    for (const char *name : {"latin1.md", "latin1.csv", "ascii-late-invalid.md", "utf16le-nobom.md", "utf16be-nobom.md"}) {
        SCOPED_TRACE(name);
        const QString file = copyFixture(QString::fromLatin1(name));
        DocumentError error;
        EXPECT_FALSE(open(file, &error));
        EXPECT_EQ(error.domain, QStringLiteral("NSCocoaErrorDomain"));
        EXPECT_EQ(error.code, 259);
        EXPECT_EQ(error.localizedDescription, QStringLiteral("Can't open this file!"));
    }
    // An empty file is valid text and opens. The .png below is refused although its bytes are
    // plain ASCII, so good bytes alone are not enough.
    EXPECT_TRUE(open(write(QStringLiteral("empty.json"), "")));
    DocumentError error;
    EXPECT_FALSE(open(write(QStringLiteral("picture.png"), "plain"), &error));
    EXPECT_EQ(error.localizedDescription, QStringLiteral("Can't open this file!"));
}

TEST_F(DocumentEncoding, DetectionLooksAtTheFirst200Bytes)
{
    struct Row
    {
        QByteArray data;
        TextEncoding expected;
    };
    // FF FE begins both little-endian marks, so the four-byte mark has to win over the two-byte
    // one. The length 4 keeps zero bytes that would otherwise end the literal. After 199 letters,
    // C3 is byte 200 and A9 byte 201, so the sample ends inside "é"; after 200 letters, the bad E9
    // is byte 201 and the detection does not see it.
    const Row rows[] = {
        {{}, TextEncoding::UTF8},
        {QByteArray("\xFF\xFE\x00\x00", 4), TextEncoding::UTF32LittleEndian},
        {QByteArray("\xFF\xFE\x41\x00", 4), TextEncoding::UTF16LittleEndian},
        {QByteArray("\x00\x00\xFE\xFF", 4), TextEncoding::UTF32BigEndian},
        {QByteArray("\xFE\xFF\x00\x41", 4), TextEncoding::UTF16BigEndian},
        {QByteArray("caf\xE9"), TextEncoding::None},
        // A character that the end of the sample cuts in two is judged on the whole data: valid
        // when it is complete, invalid when the data itself breaks it off.
        {QByteArray(199, 'a') + "\xC3\xA9", TextEncoding::UTF8},
        {QByteArray(198, 'a') + "\xE4\xB8\xAD", TextEncoding::UTF8},
        {QByteArray(197, 'a') + "\xF0\x9F\x98\x80" + "b", TextEncoding::UTF8},
        {QByteArray(199, 'a') + "\xC3", TextEncoding::None},
        {QByteArray(199, 'a') + "\xC3" + "b", TextEncoding::UTF8},
        {QByteArray(198, 'a') + "\xC3\xA9", TextEncoding::UTF8},
        {QByteArray(200, 'a') + "\xE9", TextEncoding::UTF8},
    };
    for (const Row &row : rows)
        EXPECT_EQ(QMRZNDocument::checkDataTextEncodingWithData(row.data), quint64(row.expected)) << row.data.toHex().toStdString();
}

TEST_F(DocumentEncoding, ValidUtf8TextFilesOpenWhateverByteACharacterCrosses)
{
    // A JSON file of CJK text: for every start offset, some character crosses byte 200 at a
    // different place. Each file opens with its text intact.
    const QString cjk = QStringLiteral("中文字符测试数据");
    // The opening takes 7 bytes and each CJK character 3. With pad 0 the sample has 193 bytes left
    // for them, 64 characters and 1 byte; pad 1 leaves 192, an exact border; pad 2 leaves 191, 63
    // characters and 2 bytes.
    for (int pad = 0; pad < 3; ++pad) {
        SCOPED_TRACE(pad);
        QString text = QStringLiteral("{\"k\": \"") + QString(pad, u'x');
        while (text.toUtf8().size() < 260)
            text += cjk;
        text += QStringLiteral("\"}\n");
        const QString file = write(QStringLiteral("cjk%1.json").arg(pad), text.toUtf8());
        DocumentError error;
        const auto document = open(file, &error);
        ASSERT_TRUE(document) << error.localizedDescription.toStdString();
        EXPECT_EQ(document->documentPureString(), text);
    }
}

TEST_F(DocumentEncoding, EditedTextsKeepTheirEncodingOrBecomeUtf8)
{
    // ASCII gaining "é" is written as UTF-8; UTF-16 keeps its byte order and its mark.
    const QString ascii = write(QStringLiteral("a.md"), QByteArray(250, 'a') + "\n\xE9\n");
    const QString plain = write(QStringLiteral("b.md"), "abc\n");
    auto document = open(plain);
    ASSERT_TRUE(document);
    type(*document, QStringLiteral("é"));
    EXPECT_FALSE(save(*document).has_value());
    EXPECT_EQ(readFile(plain), QByteArray("abc\n\xC3\xA9"));
    // The bad E9 comes after 250 letters, past the detection's sample, and the file is refused all
    // the same: a good sample does not suffice to open it.
    EXPECT_FALSE(open(ascii));

    const QString utf16 = copyFixture(QStringLiteral("utf16be-bom.md"));
    document = open(utf16);
    ASSERT_TRUE(document);
    type(*document, QStringLiteral("ß"));
    EXPECT_FALSE(save(*document).has_value());
    const QByteArray written = readFile(utf16);
    EXPECT_TRUE(written.startsWith("\xFE\xFF"));
    // "ß" is U+00DF, so big-endian UTF-16 puts 00 before DF. The length is given because the first
    // byte is zero.
    EXPECT_TRUE(written.endsWith(QByteArray("\x00\xDF", 2)));
}

TEST_F(DocumentEncoding, AsciiDocumentGainingOtherCharactersSavesAsUtf8)
{
    const QString file = write(QStringLiteral("ascii.md"), QByteArray(210, 'x'));
    auto document = open(file);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->documentStringEncoding(), quint64(TextEncoding::UTF8)); // valid UTF-8 comes first
    const QString late = write(QStringLiteral("late.md"), QByteArray(210, 'x'));
    document = open(late);
    ASSERT_TRUE(document);
    type(*document, QStringLiteral("é"));
    save(*document);
    EXPECT_EQ(readFile(late), QByteArray(210, 'x') + "\xC3\xA9");
}

TEST_F(DocumentEncoding, AttachmentCharactersAndLoneSurrogatesNeverReachTheFile)
{
    const QString file = write(QStringLiteral("n.md"), "one\n");
    auto document = open(file);
    ASSERT_TRUE(document);
    // U+FFFC marks an embedded object in a text. Saving leaves it out without an error, so only
    // "ab" reaches the file.
    type(*document, QStringLiteral("a\uFFFCb"));
    EXPECT_FALSE(save(*document).has_value());
    EXPECT_EQ(readFile(file), QByteArray("one\nab"));

    // A high surrogate without its partner has no valid encoding, so the whole save fails rather
    // than dropping the character. The file keeps the bytes of the save before, and the document
    // stays edited.
    type(*document, QString(QChar(0xD800)));
    const std::optional<DocumentError> error = save(*document);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 259);
    EXPECT_EQ(error->localizedDescription, QStringLiteral("Can't save this file!"));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(readFile(file), QByteArray("one\nab"));
}

TEST_F(DocumentEncoding, ReadingReplacesTheTextInOneStepWithoutUndo)
{
    const QString file = write(QStringLiteral("r.md"), "first\n");
    auto document = open(file);
    ASSERT_TRUE(document);
    // Loading must not be an undo step: undoing it would take the text just read away again.
    EXPECT_FALSE(document->textStorage()->isUndoAvailable());
    type(*document, QStringLiteral("x"));
    EXPECT_TRUE(document->textStorage()->isUndoAvailable());
    EXPECT_TRUE(document->isEdited());
    EXPECT_TRUE(postedBy(*document).contains(kQMRDocumentNeedToHighlightNotification));
}
