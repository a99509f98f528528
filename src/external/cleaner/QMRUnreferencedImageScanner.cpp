/*
 * Finds the images below a folder whose file names appear in no document text. scan() walks the
 * folder for images and the wider source root for documents, brings names and texts into one
 * search form, and collects from the texts each piece that could be an image name. Images missing
 * from that set become the result. Matching is by name, not by resolved path, and leans towards
 * keeping an image: a longer name ending in the same characters counts as a mention, and one
 * unreadable document empties the result.
 */
#include "external/cleaner/QMRUnreferencedImageScanner.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <optional>

using velto::platform::Files;

namespace {

struct Entry
{
    // Built by joining names onto the walked folder, so it begins with that folder's path; scan()
    // relies on this prefix when it cuts out the relative name.
    QString path;
    bool isImage = false;
};

// Tested for subfolders only, not for the folder a walk starts from. The prefix test also covers
// names such as .Trashes and .Trash-1000.
bool isSkippedFolderName(const QString &name)
{
    return name == QLatin1String(".VeltoMetaData") || name == QLatin1String(".git")
        || name.startsWith(QLatin1String(".Trash"));
}

// Gives "gz" for "a.tar.GZ", and an empty string for a name without a dot or with a dot at its
// end.
QString lowerExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Walks a folder depth first in name order. Documents and images are collected; a TextBundle is
// one document (its insides are walked for images only).
void walk(const QString &folder, bool insideBundle, bool wantImages, bool wantDocuments, QList<Entry> &images,
          QStringList &documents)
{
    const auto names = Files::list(folder, true);
    if (!names)
        return;
    const QStringList &documentExts = QMRUnreferencedImageScanner::documentExtensions();
    const QStringList &imageExts = QMRUnreferencedImageScanner::imageExtensions();
    for (const QString &name : *names) {
        const QString path = folder + u'/' + name;
        const auto attributes = Files::attributes(path);
        // Links are not followed, so the walk cannot run in circles or leave the folder through
        // one.
        if (!attributes || attributes->isSymLink)
            continue;
        // A pipe, a device or a socket is neither a document nor an image, and reading one could
        // block the scan.
        if (!attributes->isFolder && !velto::platform::RegularFiles::check(path, -1))
            continue;
        const QString extension = lowerExtension(name);
        if (attributes->isFolder) {
            if (isSkippedFolderName(name))
                continue;
            // The flag is passed down to everything below the bundle, so neither its text file nor
            // a nested bundle is added as a document of its own; documentText() finds the text
            // from the bundle's path.
            const bool isBundle = extension == QLatin1String("textbundle");
            if (isBundle && wantDocuments && !insideBundle)
                documents.append(path);
            walk(path, insideBundle || isBundle, wantImages, wantDocuments, images, documents);
            continue;
        }
        // Tested before the image list, so an extension present in both would count as a document
        // and its files would not be listed for deletion.
        if (documentExts.contains(extension)) {
            if (wantDocuments && !insideBundle)
                documents.append(path);
        } else if (wantImages && imageExts.contains(extension)) {
            images.append({path, true});
        }
    }
}

// The text a document offers to the search: nothing when it cannot be read.
std::optional<QString> documentText(const QString &path)
{
    // A folder in the document list is a TextBundle, whose text file has to be looked up first.
    if (QFileInfo(path).isDir()) {
        const auto textURL = QMRCommon::fetchTextbundleTextFileURLWithPath(path);
        if (!textURL)
            return std::nullopt;
        return QMRData::readTextDetectingEncoding(textURL->toLocalFile());
    }
    return QMRData::readTextDetectingEncoding(path);
}

// Names and texts must both pass through here before they are compared. Composing makes "e" plus a
// combining accent equal to the single letter "é", and lower case lets "Photo.PNG" match
// "photo.png".
QString searchForm(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toLower();
}

} // namespace

const QStringList &QMRUnreferencedImageScanner::documentExtensions()
{
    // Built at the first call and kept for the whole run; entries in both source lists appear
    // once.
    static const QStringList extensions = [] {
        QStringList list = QMRCommon::supportedDocumentExt();
        for (const QString &extension : QMRCommon::externalSupportDocumentsExt())
            if (!list.contains(extension))
                list.append(extension);
        return list;
    }();
    return extensions;
}

const QStringList &QMRUnreferencedImageScanner::imageExtensions()
{
    // Keep these in lower case, as they are compared with lowered text. The search in scan() tries
    // lengths from 3 upwards, so a shorter extension would need that start changed.
    static const QStringList extensions = {QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                           QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("svg"),
                                           QStringLiteral("tiff")};
    return extensions;
}

// Undoes percent encoding first and entities second, so "a%26amp;b" becomes "a&amp;b" and then
// "a&b". The entity pass runs once over the text: "&amp;lt;" gives "&lt;", not "<".
QString QMRUnreferencedImageScanner::decodedText(const QString &text)
{
    QString decoded = text.contains(u'%') ? QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8())) : text;
    if (!decoded.contains(u'&'))
        return decoded;
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QString(QChar(0xA0))},
    };
    QString out;
    out.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded.at(i);
        const qsizetype semicolon = c == u'&' ? decoded.indexOf(u';', i + 1) : -1;
        // An entity may have at most 9 characters between "&" and ";". Without a close semicolon
        // the "&" is ordinary text.
        if (semicolon < 0 || semicolon - i > 10) {
            out.append(c);
            continue;
        }
        const QString entity = decoded.mid(i + 1, semicolon - i - 1);
        QString replacement;
        if (entity.startsWith(u'#')) {
            bool ok = false;
            const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? entity.mid(2).toUInt(&ok, 16)
                                                                                           : entity.mid(1).toUInt(&ok, 10);
            // Both "&#233;" and "&#xE9;" give code 233, "é". Zero and values beyond the Unicode
            // range leave the replacement empty.
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t ch = code;
                replacement = QString::fromUcs4(&ch, 1);
            }
        } else {
            replacement = named.value(entity);
        }
        // An unknown or invalid entity stays as written: the "&" is copied here and the following
        // characters by the next rounds.
        if (replacement.isEmpty()) {
            out.append(c);
            continue;
        }
        out.append(replacement);
        // Continues after the semicolon, so the replaced text is not decoded again.
        i = semicolon;
    }
    return out;
}

QMRUnreferencedImageScanner::Result QMRUnreferencedImageScanner::scan(const QString &folderPath,
                                                                      const QString &sourceRootPath,
                                                                      const QStringList &extraTexts)
{
    Result result;
    const QString folder = QDir::cleanPath(folderPath);
    // Documents outside the folder may use its images, hence the wider root. It must be the folder
    // or a parent of it, otherwise the folder itself is used; the slash keeps /n/ab from passing
    // as a parent of /n/abc.
    QString root = sourceRootPath.isEmpty() ? folder : QDir::cleanPath(sourceRootPath);
    if (folder != root && !folder.startsWith(root + u'/'))
        root = folder;

    QList<Entry> images;
    QStringList documents;
    walk(folder, false, true, false, images, documents);
    walk(root, false, false, true, images, documents);
    result.imageCount = int(images.size());
    // Open documents count too, so an unsaved text alone is enough for the count to be above 0.
    result.documentCount = int(documents.size() + extraTexts.size());
    if (images.isEmpty())
        return result;

    // Image names in search form, and the lengths to try at each extension match.
    QList<QString> names;
    QList<QString> encodedNames;
    QSet<qsizetype> lengths;
    for (const Entry &image : images) {
        const QString name = searchForm(QFileInfo(image.path).fileName());
        names.append(name);
        const QString encoded = searchForm(qmr::string::stringByURLEncodedString(QFileInfo(image.path).fileName()));
        // Both name lists run parallel to images. An empty entry means that encoding changed
        // nothing and no second lookup is needed.
        encodedNames.append(encoded == name ? QString() : encoded);
        lengths.insert(name.size());
        lengths.insert(encoded.size());
    }

    // Every substring of a text that ends with an image extension and is as long as some image
    // name; an image is named when its name is among them. This finds exactly the substring
    // matches without testing every pair of image and document.
    QSet<QString> mentioned;
    bool refersToAll = false;
    qsizetype longestExtension = 0;
    for (const QString &extension : imageExtensions())
        longestExtension = std::max(longestExtension, extension.size());
    const auto collect = [&](const QString &text) {
        const QString lower = searchForm(text);
        // In "see img/cat.png" the dot is at 11 and "png" fits, so end is 15. For a name length of
        // 7 this stores the piece from 8, "cat.png"; a length of 11 would store "img/cat.png".
        for (qsizetype at = lower.indexOf(u'.'); at >= 0; at = lower.indexOf(u'.', at + 1)) {
            for (qsizetype length = 3; length <= longestExtension && at + length < lower.size() + 1; ++length) {
                if (!imageExtensions().contains(QStringView(lower).mid(at + 1, length)))
                    continue;
                const qsizetype end = at + 1 + length;
                for (const qsizetype nameLength : std::as_const(lengths))
                    if (nameLength <= end)
                        mentioned.insert(lower.mid(end - nameLength, nameLength));
            }
        }
    };
    // The raw text is searched as well as the decoded one, so a name that really contains "%" or
    // "&" is still found.
    const auto addText = [&](const QString &text) {
        collect(text);
        if (text.contains(u'%') || text.contains(u'&'))
            collect(decodedText(text));
    };
    for (const QString &text : extraTexts)
        addText(text);
    for (const QString &document : std::as_const(documents)) {
        const auto text = documentText(document);
        // An unreadable document might mention any of the images, so none is reported and the
        // remaining documents need not be read.
        if (!text) {
            refersToAll = true;
            break;
        }
        addText(*text);
    }
    if (refersToAll)
        return result;

    // With no documents at all, every image is listed.
    for (qsizetype i = 0; i < images.size(); ++i) {
        if (result.documentCount > 0
            && (mentioned.contains(names.at(i))
                || (!encodedNames.at(i).isEmpty() && mentioned.contains(encodedNames.at(i)))))
            continue;
        QMRLibraryMediaItem item(images.at(i).path);
        // Path relative to the scanned folder: /n/a/img/cat.png in /n/a becomes "img/cat.png",
        // which tells files of the same name apart in the list.
        item.fileName = images.at(i).path.mid(folder.size() + 1);
        result.items.append(item);
    }
    return result;
}
