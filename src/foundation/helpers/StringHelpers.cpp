#include "foundation/helpers/StringHelpers.h"

#include "platform/Base64.h"
#include "platform/Digest.h"
#include "platform/RegularFiles.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

bool isSubDelimiter(char c)
{
    return QByteArrayView("!$&'()*+,;=").contains(c);
}

bool isPathCharacter(char c)
{
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
}

bool isUrlCharacter(char c)
{
    return isUnreserved(c) || isSubDelimiter(c) || QByteArrayView(":/?#[]@").contains(c);
}

QString percentEncoded(const QString &text, bool (*allowed)(char))
{
    static const char hexDigits[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray encoded;
    encoded.reserve(utf8.size());
    for (const char c : utf8) {
        if (allowed(c)) {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hexDigits[byte >> 4];
            encoded += hexDigits[byte & 0xF];
        }
    }
    return QString::fromLatin1(encoded);
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    if (!qmr_is_utf8_data(bytesOf(bytes), std::size_t(bytes.size())))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// The first paragraph of a text: up to the first line feed, carriage return or paragraph
// separator.
QString firstParagraph(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            return text.left(i);
    }
    return text;
}

} // namespace

namespace qmr::string {

QString makeUUIDString()
{
    return velto::platform::Uuid::randomString();
}

QString stringByRemoveAllHTMLTags(const QString &text)
{
    // Removing the first tag again and again until none is left gives the same text as removing
    // all of them in one pass: a match starts at the earliest "<" that a ">" follows, so a removal
    // never joins a "<" before it with a ">" after it into a new tag.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString stripped = text;
    stripped.remove(tag);
    return stripped;
}

QString stringByStrippingHTML(const QString &text)
{
    return stringByRemoveAllHTMLTags(text);
}

QString stringByBase64EncodeString(const QString &text)
{
    return QString::fromLatin1(velto::platform::Base64::encode(text.toUtf8()));
}

std::optional<QString> stringByBase64DecodeString(const QString &text)
{
    const std::optional<QByteArray> decoded =
        velto::platform::Base64::decode(text.toLatin1(), velto::platform::Base64::Decoding::Strict);
    if (!decoded)
        return std::nullopt;
    return utf8Text(*decoded);
}

QString hashHMACSHA1BySecretKey(const QString &text, const QString &key)
{
    const QByteArray digest = velto::platform::Digest::hmacSha1(key.toUtf8(), text.toUtf8());
    return QString::fromLatin1(velto::platform::Base64::encode(digest));
}

QString MD5Hash(const QString &text)
{
    return QString::fromLatin1(velto::platform::Digest::md5(text.toUtf8()).toHex().toUpper());
}

std::optional<QString> theMIMETypeByPathExtension(const QString &extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    if (types.isEmpty())
        return std::nullopt;
    return types.first().name();
}

QString documentTitleRemoveMark(const QString &text)
{
    if (text.isEmpty() || text.at(0) != u'#')
        return text.isNull() ? QString(QLatin1String("")) : text;
    qsizetype index = 0;
    while (index < text.size() && text.at(index) == u'#')
        ++index;
    if (index < text.size() && text.at(index) == u' ')
        ++index;
    return text.mid(index);
}

QString stringByURLEncodedString(const QString &text)
{
    return percentEncoded(text, isPathCharacter);
}

std::optional<QString> stringByURLDecodedString(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%') {
            // Runs without escapes are copied as UTF-8 in one go.
            qsizetype runEnd = text.indexOf(QLatin1Char('%'), i);
            if (runEnd < 0)
                runEnd = text.size();
            bytes += QStringView(text).mid(i, runEnd - i).toUtf8();
            i = runEnd - 1;
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text.at(i + 1).unicode());
        const int low = hexValue(text.at(i + 2).unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    return utf8Text(bytes);
}

QString stringByFullURLEncodeString(const QString &text)
{
    return percentEncoded(text, isUrlCharacter);
}

std::optional<QString> stringByURLDecodeFirstAndEncodeIt(const QString &text)
{
    const std::optional<QString> decoded = stringByURLDecodedString(text);
    if (!decoded)
        return std::nullopt;
    return stringByFullURLEncodeString(*decoded);
}

QString markdownLinkText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += QLatin1Char(' ');
            continue;
        }
        if (c == u'\\' || c == u'[' || c == u']' || c == u'`' || c == u'<' || c == u'>' || c == u'&')
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString markdownLinkDestination(const QString &url)
{
    QString out;
    out.reserve(url.size() + 8);
    for (const QChar c : url) {
        const ushort code = c.unicode();
        if (code <= 0x20 || code == 0x7f || c == u'<' || c == u'>' || c == u'\\' || c == u'`' || c.isSpace()) {
            for (const char byte : QString(c).toUtf8())
                out += QLatin1Char('%') + QString::number(uchar(byte), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else if (c == u'(' || c == u')') {
            out += QLatin1Char('\\');
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

QString stringByTrimmingEmptyCharacters(const QString &text)
{
    return text.trimmed();
}

std::optional<QString> readUtf8File(const QString &path)
{
    const std::optional<QByteArray> bytes = velto::platform::RegularFiles::read(path, nullptr);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::optional<QString> readFileContentWithPath(const QString &path, quint64 maxLine, quint64 lenth)
{
    // Lines are taken from the bytes read so far, more read only when a line has not ended yet.
    QString collected(QLatin1String(""));
    quint64 linesRead = 0;
    qsizetype scanned = 0; // the bytes before this hold no line feed of the line being taken
    auto takeLines = [&](const QByteArray &data, qsizetype &lineStart, bool atEnd) {
        for (;;) {
            const qsizetype feed = data.indexOf('\n', std::max(lineStart, scanned));
            scanned = feed < 0 ? data.size() : feed + 1;
            if (feed < 0 && !atEnd)
                return false; // the line goes on in bytes not read yet
            const qsizetype lineEnd = feed < 0 ? data.size() : feed + 1;
            if (lineEnd == lineStart)
                return true; // the end of the file
            const QByteArrayView line(data.constData() + lineStart, lineEnd - lineStart);
            lineStart = lineEnd;
            ++linesRead;
            // ASCII is a subset of UTF-8, so the UTF-8 test covers both readings.
            if (qmr_is_utf8_data(reinterpret_cast<const unsigned char *>(line.data()), std::size_t(line.size())))
                collected += QString::fromUtf8(line);
            if (quint64(collected.size()) > lenth || linesRead >= maxLine)
                return true;
        }
    };
    auto result = [&]() -> std::optional<QString> { return maxLine == 1 ? firstParagraph(collected) : collected; };

    if (path.startsWith(QLatin1String(":/"))) {
        // A resource built into the program: through Qt's resource system.
        QFile resource(path);
        if (!resource.exists())
            return std::nullopt;
        if (!resource.open(QIODevice::ReadOnly))
            return QString(QLatin1String(""));
        const QByteArray data = resource.readAll();
        qsizetype lineStart = 0;
        takeLines(data, lineStart, true);
        return result();
    }
    // Opened at once, then read in a few large reads: this runs for every row of a long list
    // sorted by title, where each call into the system costs more than the rest of the row. The
    // open neither waits for a pipe's writer nor makes a terminal the controlling one.
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A missing file has no text; one that is there but cannot be read reads as empty.
        if (::stat(native.constData(), &info) != 0)
            return std::nullopt;
        return QString(QLatin1String(""));
    }
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // A pipe has no end to wait for and a device such as /dev/zero has no line end: read as empty.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QString(QLatin1String(""));
    // The size the file reported, when it has one, tells the end without one more read.
    const qint64 size = qint64(info.st_size);
    // A first read of a page holds the lines of most files; a long line is read on in larger parts.
    constexpr qsizetype kFirstRead = 4096;
    constexpr qsizetype kLaterRead = 65536;
    QByteArray data;
    qsizetype lineStart = 0;
    qint64 readTotal = 0;
    bool atEnd = false;
    while (!takeLines(data, lineStart, atEnd)) {
        // Bytes already taken as lines are dropped once there is more than a page of them.
        if (lineStart > kFirstRead) {
            data.remove(0, lineStart);
            scanned -= lineStart;
            lineStart = 0;
        }
        const qsizetype filled = data.size();
        const qsizetype chunk = readTotal == 0 ? kFirstRead : kLaterRead;
        data.resize(filled + chunk);
        const ssize_t count = ::read(fd, data.data() + filled, size_t(chunk));
        if (count < 0 && errno == EINTR) {
            data.resize(filled);
            continue;
        }
        data.resize(filled + std::max<qsizetype>(0, qsizetype(count)));
        readTotal += std::max<qint64>(0, qint64(count));
        if (count <= 0 || (size > 0 && readTotal >= size))
            atEnd = true;
    }
    return result();
}

bool appendStringToFile(const QString &text, const QString &path, TextEncoding encoding)
{
    QByteArray bytes;
    switch (encoding) {
    case TextEncoding::UTF8:
        bytes = text.toUtf8();
        break;
    case TextEncoding::ASCII:
        bytes = text.toLatin1();
        if (!qmr_is_ascii_data(bytesOf(bytes), std::size_t(bytes.size())) || bytes.size() != text.size())
            return false;
        break;
    case TextEncoding::UTF16BigEndian:
    case TextEncoding::UTF16LittleEndian:
    case TextEncoding::UTF32BigEndian:
    case TextEncoding::UTF32LittleEndian: {
        const QStringConverter::Encoding target = encoding == TextEncoding::UTF16BigEndian ? QStringConverter::Utf16BE
            : encoding == TextEncoding::UTF16LittleEndian                                   ? QStringConverter::Utf16LE
            : encoding == TextEncoding::UTF32BigEndian                                      ? QStringConverter::Utf32BE
                                                                                            : QStringConverter::Utf32LE;
        QStringEncoder encoder(target);
        bytes = encoder.encode(text);
        break;
    }
    case TextEncoding::None:
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size();
}

QString stringByWellToDigitSortString(const QString &text)
{
    constexpr int kMaxReplacements = 7;
    constexpr qsizetype kPaddedWidth = 8;
    static const QRegularExpression digitRun(QStringLiteral("[0-9]+"));

    QString key;
    key.reserve(text.size() + 16);
    qsizetype copiedUpTo = 0;
    int replacements = 0;
    QRegularExpressionMatchIterator runs = digitRun.globalMatch(text);
    while (runs.hasNext() && replacements < kMaxReplacements) {
        const QRegularExpressionMatch run = runs.next();
        const QStringView digits = run.capturedView();
        qsizetype firstNonZero = 0;
        while (firstNonZero < digits.size() && digits.at(firstNonZero) == u'0')
            ++firstNonZero;
        if (firstNonZero == digits.size())
            continue; // a value of 0 stays as written and does not count
        // Padding the significant digits as text equals "%08ld" of the value, and numbers too big
        // for 64 bits keep their digits instead of saturating.
        const QStringView significant = digits.mid(firstNonZero);
        key += QStringView(text).mid(copiedUpTo, run.capturedStart() - copiedUpTo);
        key += QString(std::max<qsizetype>(0, kPaddedWidth - significant.size()), QLatin1Char('0'));
        key += significant;
        copiedUpTo = run.capturedEnd();
        ++replacements;
    }
    key += QStringView(text).mid(copiedUpTo);
    return key;
}

QByteArray caseInsensitiveSortKey(QStringView text)
{
    QByteArray key;
    key.reserve(text.size());
    char16_t previous = 0;
    for (const QChar unit : text) {
        char32_t value = unit.unicode();
        if (unit.isLowSurrogate() && QChar::isHighSurrogate(previous))
            value = QChar::surrogateToUcs4(previous, unit.unicode());
        previous = unit.unicode();
        value = QChar::toCaseFolded(value);
        // UTF-8's layout, surrogate values included: longer forms start with larger bytes, so
        // the bytes keep the values' order.
        if (value < 0x80) {
            key.append(char(value));
        } else if (value < 0x800) {
            key.append(char(0xC0 | (value >> 6)));
            key.append(char(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            key.append(char(0xE0 | (value >> 12)));
            key.append(char(0x80 | ((value >> 6) & 0x3F)));
            key.append(char(0x80 | (value & 0x3F)));
        } else {
            key.append(char(0xF0 | (value >> 18)));
            key.append(char(0x80 | ((value >> 12) & 0x3F)));
            key.append(char(0x80 | ((value >> 6) & 0x3F)));
            key.append(char(0x80 | (value & 0x3F)));
        }
    }
    return key;
}

QString stringByRemoveAttachmentCharacter(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(QChar::ObjectReplacementCharacter);
    return cleaned;
}

} // namespace qmr::string
