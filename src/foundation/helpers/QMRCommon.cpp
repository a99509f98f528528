#include "foundation/helpers/QMRCommon.h"

#include "foundation/helpers/CurrentLineColor.h"
#include "foundation/helpers/IdentifierGenerator.h"
#include "foundation/helpers/PathExtension.h"

#include <QDir>
#include <QFileInfo>
#include <QRgba64>

#include <limits>

namespace {

IdentifierGenerator &libraryIdentifiers()
{
    static IdentifierGenerator generator;
    return generator;
}

// Hex digits scanned as an unsigned 32-bit number: leading white space skipped, an optional
// "0x", digits up to the first character that is not one. Too many digits saturate at the
// largest value; nothing scannable is 0.
quint32 scanHexNumber(const QString &text)
{
    qsizetype index = 0;
    while (index < text.size() && text.at(index).isSpace())
        ++index;
    // A lone "0x" scans as the 0 before the "x", which is the same value as skipping it.
    if (text.mid(index, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
        index += 2;
    quint64 value = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text.at(index).unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            break;
        value = value * 16 + quint64(digit);
        if (value > std::numeric_limits<quint32>::max())
            value = std::numeric_limits<quint32>::max() + quint64(1); // keeps saturating
    }
    return value > std::numeric_limits<quint32>::max() ? std::numeric_limits<quint32>::max() : quint32(value);
}

// A 16-bit colour component × 255 / 65535, truncated: the component as a fraction × 255.0,
// computed in integers so that colours read from hex text give back the same digits.
int componentByte(quint16 component)
{
    return int(quint32(component) * 255u / 65535u);
}

} // namespace

qint64 QMRCommon::nowDateUUID()
{
    return libraryIdentifiers().next();
}

QStringList QMRCommon::supportedDocumentExt()
{
    // Built once: folder listings ask for every file. Copies share the one list.
    static const QStringList extensions = {
        QStringLiteral("md"),        QStringLiteral("markdown"), QStringLiteral("txt"),   QStringLiteral("tex"),
        QStringLiteral("text"),      QStringLiteral("mdown"),    QStringLiteral("mkd"),   QStringLiteral("rmd"),
        QStringLiteral("qmd"),       QStringLiteral("mkdn"),     QStringLiteral("mdwn"),  QStringLiteral("mdtxt"),
        QStringLiteral("mdtext"),    QStringLiteral("taskpaper"), QStringLiteral("fountain"), QStringLiteral("rst"),
        QStringLiteral("wiki"),      QStringLiteral("textbundle")};
    return extensions;
}

QStringList QMRCommon::externalSupportDocumentsExt()
{
    static const QStringList extensions = {
        QStringLiteral("log"),  QStringLiteral("veltotheme"), QStringLiteral("css"),  QStringLiteral("js"),
        QStringLiteral("html"), QStringLiteral("json"),       QStringLiteral("yaml"), QStringLiteral("csv"),
        QStringLiteral("conf"), QStringLiteral("tex"),        QStringLiteral("bib"),  QStringLiteral("csl"),
        QStringLiteral("sh")};
    return extensions;
}

bool QMRCommon::isSupportedDocumentExtWithPath(const QString &path)
{
    const QString extension = velto::helpers::pathExtension(path);
    if (extension.isEmpty())
        return false;
    return supportedDocumentExt().contains(extension) || externalSupportDocumentsExt().contains(extension);
}

bool QMRCommon::checkIsImageFileWithExtension(const QString &extension)
{
    static const QStringList imageExtensions = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("gif"),
        QStringLiteral("svg"),  QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("eps")};
    return imageExtensions.contains(extension.toLower());
}

bool QMRCommon::chekcFileIsTextbundle(const QString &path)
{
    return velto::helpers::pathExtension(path).toLower() == QLatin1String("textbundle");
}

std::optional<QUrl> QMRCommon::fetchTextbundleTextFileURLWithPath(const QString &path)
{
    if (!chekcFileIsTextbundle(path))
        return std::nullopt;
    const QDir folder(path);
    if (!folder.exists() || !folder.isReadable())
        return std::nullopt;
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.toLower().startsWith(QLatin1String("text.")))
            return QUrl::fromLocalFile(folder.filePath(entry));
    }
    return std::nullopt;
}

QString QMRCommon::hexColorStringWithColor(const QColor &color)
{
    if (!color.isValid() || color == QColor(Qt::transparent))
        return QString(QLatin1String(""));
    const QRgba64 rgb = color.toRgb().rgba64();
    return QString::asprintf("%02x%02x%02x", componentByte(rgb.red()), componentByte(rgb.green()),
                             componentByte(rgb.blue()));
}

std::optional<QColor> QMRCommon::colorWithHexColorString(const QString &hex)
{
    if (hex.isEmpty())
        return std::nullopt;
    const quint32 value = scanHexNumber(hex);
    return QColor::fromRgbF(float(((value >> 16) & 0xFF) / 255.0), float(((value >> 8) & 0xFF) / 255.0),
                            float((value & 0xFF) / 255.0), 1.0f);
}

QFont QMRCommon::fontWithNewSize(double pointSize, const QFont &font)
{
    QFont resized(font);
    resized.setPointSizeF(pointSize);
    return resized;
}

QFont QMRCommon::fontWithSymbolicTraits(unsigned traitMask, const QFont &font)
{
    QFont converted(font);
    if (traitMask & FontTraitItalic)
        converted.setItalic(true);
    if (traitMask & FontTraitUnitalic)
        converted.setItalic(false);
    if (traitMask & FontTraitBold)
        converted.setBold(true);
    if (traitMask & FontTraitUnbold)
        converted.setBold(false);
    return converted;
}

bool QMRCommon::checkURLIsWritable(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    return QFileInfo(url.toLocalFile()).isWritable();
}

bool QMRCommon::isCanReadFileImmediateWithURL(const QUrl &url)
{
    // Only cloud-drive placeholders can be unreadable "now"; every file here is a local one.
    return !url.isEmpty();
}

bool QMRCommon::isCanReadFileImmediateWithPath(const QString &path)
{
    // What the URL of the path would answer, without making one (a title sort asks for every row):
    // a local path's URL is empty only when the path is.
    return !path.isEmpty();
}

QColor QMRCommon::currentLineBackgroundColorByColor(const QColor &color, double amount)
{
    return velto::helpers::shiftedLineBackground(color, amount, 0.06);
}
