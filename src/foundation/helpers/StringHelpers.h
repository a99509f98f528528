#pragma once

#include "foundation/helpers/TextEncoding.h"

#include <QString>
#include <QVariant>

#include <optional>

// Operations on text that every subsystem uses. Each takes the text it works on as its first
// argument; those without one (makeUUIDString, readFileContentWithPath, ...) stand on their own.
namespace qmr::string {

// A new random UUID, upper-case hex with hyphens.
QString makeUUIDString();

// The text with every tag ("<", at least one other character, and the next ">") removed. The two
// names are the same operation.
QString stringByRemoveAllHTMLTags(const QString &text);
QString stringByStrippingHTML(const QString &text);

// Base64 of the UTF-8 bytes, one line.
QString stringByBase64EncodeString(const QString &text);
// The UTF-8 text of the decoded bytes; nothing when the text is not base64 or the bytes are not
// UTF-8.
std::optional<QString> stringByBase64DecodeString(const QString &text);

// HMAC-SHA1 of the text with the key, both taken as UTF-8 bytes (ASCII for the ASCII texts the
// callers pass), as base64.
QString hashHMACSHA1BySecretKey(const QString &text, const QString &key);
// MD5 of the UTF-8 bytes as 32 upper-case hex digits.
QString MD5Hash(const QString &text);

// The JSON value (an object as QVariantMap or an array as QVariantList) parsed from the text; an
// invalid QVariant on any error.
QVariant buildJsonObjectByString(const QString &text);

// The preferred MIME type for a file-name extension; nothing when none is known.
std::optional<QString> theMIMETypeByPathExtension(const QString &extension);

// A URL slug: transliterated to Latin without marks, only Latin letters, numbers and white space
// kept, white space turned into "-", cut to `maxLength` characters without a trailing "-",
// lower-cased.
QString stringByReturnURLStyleStringWithMaxLength(const QString &text, quint64 maxLength);

// A heading text without its leading "#" marks and one space after them.
QString documentTitleRemoveMark(const QString &text);

// Percent-encoding (UTF-8, upper-case hex) of everything but the characters a URL path allows
// unencoded (RFC 3986: unreserved, sub-delims, ":", "@" and "/").
QString stringByURLEncodedString(const QString &text);
// Percent-decoding; nothing when an escape is not "%" and two hex digits or the bytes are not
// UTF-8.
std::optional<QString> stringByURLDecodedString(const QString &text);
// Percent-encoding of everything but the unreserved and reserved characters of RFC 3986, so
// "#", "?", "/", ":", "@", "&", "=", "[" and "]" stay while spaces, quotes, "%", "<", ">" and
// non-ASCII characters are encoded.
QString stringByFullURLEncodeString(const QString &text);
// Decoded first, so text that is already encoded is not encoded twice; nothing when it does not
// decode.
std::optional<QString> stringByURLDecodeFirstAndEncodeIt(const QString &text);

// The text of a Markdown link or image ("[text]"): backslashes, brackets, backticks, "<", ">"
// and "&" escaped with a backslash and line breaks turned into spaces, so the text shows as it
// stands and cannot end the brackets, open a code span or bring in markup.
QString markdownLinkText(const QString &text);
// A URL as the destination of a Markdown link or image ("(url)"): white space, control
// characters, "<", ">", "\" and "`" percent-encoded and parentheses escaped with a backslash, so
// the destination ends where it should and reads back as the same address.
QString markdownLinkDestination(const QString &url);

QString stringByTrimmingEmptyCharacters(const QString &text);

// The first lines of a text file: up to `maxLine` lines (at least one), stopping once the text
// is longer than `lenth`; with `maxLine` 1 only the first line, without its terminator. Lines
// that are not UTF-8 are skipped. Nothing when the file does not exist.
std::optional<QString> readFileContentWithPath(const QString &path, quint64 maxLine, quint64 lenth);

// The whole file (a Qt resource path too) as UTF-8 text, bytes that are not UTF-8 becoming
// U+FFFD; nothing when the path is empty or the file cannot be opened.
std::optional<QString> readUtf8File(const QString &path);

// The number of words in the text by the word-break rules of the user's locale (a Chinese
// sentence counts its words, not its characters).
qint64 countWordByStringTokenizer(const QString &text);

// Appends the text in the encoding to the file, which is created when missing. false when the
// file cannot be opened or the text cannot be written in that encoding.
bool appendStringToFile(const QString &text, const QString &path, TextEncoding encoding);

// JSON text of an object (a map or a list at the top): compact when `compact` is true, indented
// otherwise. "" when the object cannot be written as JSON.
QString ext_jsonStringWithObject(const QVariant &object, bool compact);

// The natural-sort key: the first seven non-zero digit runs zero-padded to eight digits.
QString stringByWellToDigitSortString(const QString &text);

// Bytes that compare (byte by byte, a key that begins another first) as the text compares with
// `QString::compare(..., Qt::CaseInsensitive)`: each UTF-16 unit's case-folded value (a
// surrogate pair's low unit: the folded code point), each written as UTF-8 writes a value, which
// keeps the order of the values. For sorting many texts by bytes instead of comparing them again
// and again.
QByteArray caseInsensitiveSortKey(QStringView text);

// The text without U+FFFC, the character that marks attachments.
QString stringByRemoveAttachmentCharacter(const QString &text);

// The text with a space between Chinese/Japanese characters and adjacent Latin letters, digits,
// quotes, brackets, hash tags and listed symbols.
QString spacing(const QString &text);

} // namespace qmr::string
