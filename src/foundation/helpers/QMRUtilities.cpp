/*
 * Turns outside text into answers the application can act on: query pairs, path containment,
 * stored document locations, a text-or-binary verdict, search excerpts, a line colour and outline
 * rows. The containment tests all end in one prefix comparison of canonical paths, and the check
 * on opening a file reads its content only when the name has no extension. Nothing is kept between
 * calls, but the path and file answers depend on the disk, and for relative paths on the current
 * directory, at that moment.
 */
#include "foundation/helpers/QMRUtilities.h"

#include "foundation/helpers/CurrentLineColor.h"
#include "foundation/helpers/PathExtension.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"

#include "platform/Base64.h"
#include "platform/RegularFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The absolute form of `path` with "." and ".." and symbolic links resolved wherever the part
// exists; parts that do not exist are taken by name. Going through the parts one at a time
// matters: "link/.." is the parent of the link's target, not the folder holding the link, and
// "missing/../link" still leads where the link points.
QString canonicalPath(const QString &path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    // Skipping empty parts makes "/a//b/" and "/a/b" the same list, so doubled and trailing
    // slashes cannot upset the later prefix comparison.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Without "." and ".." parts, an existing path resolves the same in one call: each step of the
    // loop below would resolve a prefix of it again.
    const bool hasDotParts = std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return part == QLatin1String(".") || part == QLatin1String("..");
    });
    if (!hasDotParts) {
        // The result is empty when the path does not exist; the loop below then resolves as much
        // of it as does.
        const QString canonical = QFileInfo(absolute).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    QString resolved = QStringLiteral("/");
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // The parent is taken from the already resolved folder, which is what makes "link/.."
            // follow the link. At "/" the parent is "/" again, so surplus ".." parts stay at the
            // root.
            resolved = QFileInfo(resolved).path();
            continue;
        }
        // The root already ends in a slash; adding another would give "//a", and a missing part is
        // kept exactly as spelled here.
        const QString candidate = resolved.endsWith(QLatin1Char('/')) ? resolved + part : resolved + u'/' + part;
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        resolved = canonical.isEmpty() ? candidate : canonical;
    }
    return resolved;
}

// How many bytes at the end of `head` start a UTF-8 sequence that the read cut off. A file's
// first 1,024 bytes often end inside a multi-byte character; judged as they are, a long Chinese
// text file would count as binary whenever the cut falls inside one.
qsizetype cutOffUtf8Tail(const QByteArray &head)
{
    // Three bytes back is enough: the longest sequence has four bytes, so one that was cut has at
    // most three of them present.
    for (qsizetype back = 1; back <= 3 && back <= head.size(); ++back) {
        const auto byte = static_cast<unsigned char>(head.at(head.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead byte
        // The lead byte tells the full length. For a tail E4 B8, B8 is passed over and E4 at back
        // = 2 announces three bytes, so 2 is returned; with E4 B8 AD the sequence is complete and
        // the answer is 0.
        const qsizetype sequenceLength = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return sequenceLength > back ? back : 0;
    }
    return 0;
}

bool isHeadingRow(const QVariantMap &row)
{
    // The presence of a key decides, not its value: a row with "isGroup" set to false is still no
    // heading.
    return !row.contains(QStringLiteral("isGroup")) && !row.contains(QStringLiteral("isLink"))
        && !row.contains(QStringLiteral("isBackLink"));
}

} // namespace

QMap<QString, QString> QMRUtilities::parametersFromQueryString(const QString &query)
{
    QMap<QString, QString> parameters;
    // Splitting comes before decoding, so an escaped "%26" or "%3D" inside a value is not taken
    // for a separator. "a=b=c" gives three parts and is dropped whole.
    const QStringList pieces = query.split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() != 2)
            continue;
        const std::optional<QString> key = qmr::string::stringByURLDecodedString(parts.at(0));
        const std::optional<QString> value = qmr::string::stringByURLDecodedString(parts.at(1));
        if (!key || !value)
            continue;
        parameters.insert(*key, *value);
    }
    return parameters;
}

bool QMRUtilities::isSubItemWithPath(const QString &path, const QString &parentPath)
{
    if (path.isEmpty() || parentPath.isEmpty())
        return false;
    return isSubItemOfCanonicalFolder(path, canonicalFolderPrefix(parentPath));
}

QString QMRUtilities::canonicalFolderPrefix(const QString &parentPath)
{
    if (parentPath.isEmpty())
        return {};
    QString parent = canonicalPath(parentPath);
    // The closing slash keeps "/a/bc" from counting as inside "/a/b", and keeps "/a/b" from
    // counting as inside itself. The root has its slash already.
    if (!parent.endsWith(QLatin1Char('/')))
        parent += QLatin1Char('/');
    return parent;
}

bool QMRUtilities::isSubItemOfCanonicalFolder(const QString &path, const QString &folderPrefix)
{
    if (path.isEmpty() || folderPrefix.isEmpty())
        return false;
    // A plain, case-sensitive text comparison, so `folderPrefix` has to come from
    // canonicalFolderPrefix(); a raw path with a link or without the final slash would give other
    // answers.
    return canonicalPath(path).startsWith(folderPrefix);
}

bool QMRUtilities::isSubItemWithURL(const QUrl &url, const QUrl &parentURL)
{
    if (url.isEmpty() || parentURL.isEmpty())
        return false;
    // toLocalFile() is meant for file URLs; one without a scheme, such as "/a/b", still takes part
    // through its path.
    const auto pathOf = [](const QUrl &u) { return u.isLocalFile() ? u.toLocalFile() : u.path(); };
    return isSubItemWithPath(pathOf(url), pathOf(parentURL));
}

std::optional<QUrl> QMRUtilities::fileURLWithBase64DocPath(const QString &storedPath)
{
    // Only a null text means no path. An empty one goes on and yields an empty URL, not nothing.
    if (storedPath.isNull())
        return std::nullopt;
    const QLatin1String prefix("base64:");
    // A plain path is answered without looking at the disk, whereas a bookmark must lead to
    // something that exists.
    if (!storedPath.startsWith(prefix))
        return QUrl::fromLocalFile(storedPath);
    const std::optional<QByteArray> bookmark =
        velto::platform::Base64::decode(storedPath.mid(prefix.size()).toLatin1(), velto::platform::Base64::Decoding::Strict);
    if (!bookmark || bookmark->isEmpty())
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(bookmark->constData());
    // Checked before converting because fromUtf8() replaces bad bytes with a substitute character,
    // which would turn a broken bookmark into a different path.
    if (!qmr_is_utf8_data(bytes, std::size_t(bookmark->size())))
        return std::nullopt;
    // A bookmark here is the file's path; it resolves when the file is still there.
    const QString bookmarkedPath = QString::fromUtf8(*bookmark);
    if (!QFileInfo::exists(bookmarkedPath))
        return std::nullopt;
    return QUrl::fromLocalFile(bookmarkedPath);
}

QStringList QMRUtilities::supportedDocumentExt()
{
    return QMRCommon::supportedDocumentExt();
}

bool QMRUtilities::checkIsCanOpenFileWithPath(const QString &path)
{
    if (path.isNull())
        return false;
    const QString extension = velto::helpers::pathExtension(path).toLower();
    // A known extension is enough and the file is not opened, so this can be true for a path that
    // does not exist.
    if (QMRCommon::supportedDocumentExt().contains(extension) || QMRCommon::externalSupportDocumentsExt().contains(extension))
        return true;
    // Names such as "Makefile" are judged by content; an unknown extension is refused without
    // reading.
    if (extension.isEmpty())
        return theFileIsPlainTextFileWithPath(path);
    return false;
}

bool QMRUtilities::theFileIsPlainTextFileWithPath(const QString &path, TextEncoding *encoding)
{
    TextEncoding found = TextEncoding::None;
    QFile file(path);
    // Only a regular file is opened: a pipe would wait for a writer.
    if (velto::platform::RegularFiles::check(path, -1) && file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(1024);
        const auto *bytes = reinterpret_cast<const unsigned char *>(head.constData());
        const auto count = std::size_t(head.size());
        // A cut-off tail is forgiven only when the file goes on: 1,024 bytes ending in E4 B8 are
        // judged on the first 1,022. At the end of the file an incomplete character really is an
        // error and stays in the test.
        const auto utf8Count = file.atEnd() ? count : count - std::size_t(cutOffUtf8Tail(head));
        // An empty file leaves `found` at None and so does not count as text, just like one that
        // could not be opened.
        if (count > 0) {
            if (qmr_is_utf8_data(bytes, utf8Count)) {
                found = TextEncoding::UTF8;
            } else {
                // Reached only when the head is not valid UTF-8, as with UTF-16 text, whose mark
                // contains FE and FF, bytes UTF-8 never uses.
                switch (qmr_bom_type_of_data(bytes, count)) {
                case QMRBomUTF8:
                    found = TextEncoding::UTF8;
                    break;
                case QMRBomUTF32LittleEndian:
                    found = TextEncoding::UTF32LittleEndian;
                    break;
                case QMRBomUTF32BigEndian:
                    found = TextEncoding::UTF32BigEndian;
                    break;
                case QMRBomUTF16LittleEndian:
                    found = TextEncoding::UTF16LittleEndian;
                    break;
                case QMRBomUTF16BigEndian:
                    found = TextEncoding::UTF16BigEndian;
                    break;
                default:
                    found = qmr_is_ascii_data(bytes, count) ? TextEncoding::ASCII : TextEncoding::None;
                    break;
                }
            }
        }
    }
    // Written on failure too, so a caller never keeps a stale encoding from an earlier call.
    if (encoding)
        *encoding = found;
    return found != TextEncoding::None;
}

std::optional<QString> QMRUtilities::searchContentWithString(const QString &text, const QString &searchString,
                                                             qint64 maxReturnLenght)
{
    if (searchString.isEmpty())
        return std::nullopt;

    const qsizetype textLength = text.size();
    QString result;
    qsizetype excerptEnd = 0;
    bool appended = false;

    // Metacharacters are ignored so that what the user typed is matched literally: "a.b" does not
    // find "axb".
    const velto::platform::IcuRegex expression(searchString, velto::platform::IcuRegex::IgnoreMetacharacters
                                                                 | velto::platform::IcuRegex::CaseInsensitive
                                                                 | velto::platform::IcuRegex::DotMatchesLineSeparators);
    if (expression.isValid()) {
        const QList<velto::platform::IcuRegexMatch> matches = expression.matches(text);
        for (const velto::platform::IcuRegexMatch &match : matches) {
            // The limit is tested before an excerpt is added, not after, so the last one may carry
            // the result past the maximum.
            if (result.size() >= maxReturnLenght)
                break;
            const qsizetype location = match.range().location;
            const qsizetype matchLength = match.range().length;
            // With at most five characters before the match they are all shown; from six on, five
            // are kept and "..." stands for the rest.
            const bool elided = location >= 6;
            const qsizetype start = elided ? location - 5 : 0;
            qsizetype end = textLength;
            // In a text of 100, a match of 3 at 20 gives start 15 and end 28: five characters
            // either side. A match ending at 90 or later takes everything to the end of the text.
            // Excerpts of close matches are not merged and may repeat text.
            if (location + matchLength < textLength - 10 && textLength >= 11)
                end = start + matchLength + 10;
            if (elided)
                result += QLatin1String("...");
            result += QStringView(text).mid(start, end - start);
            excerptEnd = end;
            appended = true;
        }
    }
    // Without a match the beginning of the text stands in, up to 300 characters even when the
    // maximum is smaller.
    if (!appended) {
        result = text.left(300);
        excerptEnd = result.size();
    }
    if (result.size() < maxReturnLenght && excerptEnd < textLength) {
        // Filling resumes where the last excerpt stopped: the 16 characters from the example
        // above, with a maximum of 50, are followed by 34 more from offset 28.
        const qsizetype missing = qsizetype(maxReturnLenght) - result.size();
        result += QStringView(text).mid(excerptEnd, std::min(missing, textLength - excerptEnd));
    }
    // Done last and one for one, so the lengths and offsets used above stay true to the text.
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QColor QMRUtilities::currentLineBackgroundColorByColor(const QColor &color, double amount)
{
    if (!color.isValid())
        return QColor(Qt::white);
    return velto::helpers::shiftedLineBackground(color, amount, 0.09);
}

QList<qsizetype> QMRUtilities::fetchIndexSetByOutlineDataArr(const QVariantList &rows, velto::platform::TextRange range)
{
    QList<qsizetype> indexes;
    const qsizetype rangeEnd = range.end();
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const QVariant rangeValue = rows.at(index).toMap().value(QStringLiteral("range"));
        // A row without a range counts as an empty range at 0.
        const velto::platform::TextRange rowRange =
            rangeValue.isValid() ? rangeValue.value<velto::platform::TextRange>() : velto::platform::TextRange{0, 0};
        // The end is exclusive, so an empty range, a bare caret, matches no row here and is left
        // to the heading search below.
        if (rowRange.location >= range.location && rowRange.location < rangeEnd)
            indexes.append(index);
        // Stopping relies on rows being in text order. For a range 10 to 30, a row at 25 of length
        // 20 is still added, then ends the loop because it reaches 45.
        if (rowRange.end() > rangeEnd)
            break;
    }
    if (!indexes.isEmpty())
        return indexes;

    // This number counts headings only, unlike the row indexes above: with a group row first, then
    // headings starting at 0 and 40, a caret at 20 gives 0, although that heading is row 1.
    qsizetype headingNumber = 0;
    qsizetype lastBeforeCaret = -1;
    for (const QVariant &rowValue : rows) {
        const QVariantMap row = rowValue.toMap();
        if (!isHeadingRow(row))
            continue;
        // Also depends on ascending order: the first heading past the caret ends the search.
        if (row.value(QStringLiteral("start")).toLongLong() > range.location)
            break;
        lastBeforeCaret = headingNumber++;
    }
    // Still -1 when no heading starts at or before the caret; the answer is then an empty list.
    if (lastBeforeCaret >= 0)
        indexes.append(lastBeforeCaret);
    return indexes;
}
