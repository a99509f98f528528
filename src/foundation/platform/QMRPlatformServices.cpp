// The stateless services of QMRPlatform: link resolution, image-type detection, the media
// collector, the start documents, opening URLs and image coder registration.

#include "foundation/platform/QMRPlatform.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <optional>

namespace {

// Joins with one slash at the seam, dropping a single leading slash of the item: "/notes" and
// "/a.png" give "/notes/a.png". Parts such as ".." are left in place, so a caller that needs a
// normal form has to clean the result.
QString joinedPath(const QString &folder, const QString &item)
{
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path + (item.startsWith(QLatin1Char('/')) ? item.mid(1) : item);
}

// The collector's results feed uploads, so a source such as "../../etc/passwd" or a symbolic
// link must not reach a file outside the folder the source is resolved against. A document can
// list thousands of sources under the same one or two folders, often the same file many times:
// each folder and each path is resolved once.
class FolderChecks
{
public:
    // Answers from two caches: the folder's canonical prefix, worked out once for each folder, and
    // the verdict for each pair of path and folder. Both live as long as this object, so changes
    // on disk in the meantime are not noticed.
    bool isInside(const QString &path, const QString &folder)
    {
        auto found = m_prefixes.constFind(folder);
        if (found == m_prefixes.cend())
            found = m_prefixes.insert(folder, QMRUtilities::canonicalFolderPrefix(folder));
        // The zero character keeps the pair unambiguous: without it, "/a/b" with "/c" and "/a"
        // with "/b/c" would share one key.
        const QString key = path + QChar(0) + folder;
        auto known = m_inside.constFind(key);
        if (known == m_inside.cend())
            known = m_inside.insert(key, QMRUtilities::isSubItemOfCanonicalFolder(path, *found));
        return *known;
    }
    bool exists(const QString &path)
    {
        auto known = m_exists.constFind(path);
        if (known == m_exists.cend())
            known = m_exists.insert(path, QFileInfo::exists(path));
        return *known;
    }

private:
    QHash<QString, QString> m_prefixes;
    QHash<QString, bool> m_inside;
    QHash<QString, bool> m_exists;
};

bool isRemoteAddress(const QString &source)
{
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

// The mutex guards both functions, which may be set and run from different threads.
struct ImageCoderRegistrations
{
    QMutex mutex;
    QMRPlatform::ImageCoderRegistration webp;
    QMRPlatform::ImageCoderRegistration heif;
};

ImageCoderRegistrations &imageCoderRegistrations()
{
    // Created on first use, so a registration made during static initialisation of another source
    // file still finds it constructed.
    static ImageCoderRegistrations registrations;
    return registrations;
}

enum class SourceKind { Image, Link };

// Resolves one element's source and, when it names an existing local file inside its folder (or
// inside `containment` when given), records it. An existing file outside is counted in `outside`
// and its source, as written, added to `outsideSources`.
std::optional<QVariantMap> collectedSource(const QString &element, const QString &source, const QUrl &mediaURL,
                                           const QUrl &rootURL, SourceKind kind, const QString &containment,
                                           int *outside, QStringList *outsideSources, FolderChecks &folders)
{
    if (source.isEmpty() || isRemoteAddress(source))
        return std::nullopt;
    const std::optional<QString> decoded = qmr::string::stringByURLDecodedString(source);
    if (!decoded || decoded->isEmpty())
        return std::nullopt;
    // A leading slash means "from the root folder", but only when that root is a local folder.
    // With the root "/site", "/img/a.png" becomes "/site/img/a.png".
    const bool fromRoot = decoded->startsWith(QLatin1Char('/')) && rootURL.isLocalFile();
    // Without a local root, a link with a leading slash is dropped, while an image goes on and is
    // looked up below the media folder: with "/notes" as that folder, "/img/a.png" becomes
    // "/notes/img/a.png".
    if (kind == SourceKind::Link && decoded->startsWith(QLatin1Char('/')) && !fromRoot)
        return std::nullopt;
    const QUrl baseURL = fromRoot ? rootURL : mediaURL;
    if (!baseURL.isLocalFile())
        return std::nullopt;
    const QString baseFolder = baseURL.toLocalFile();
    // The containment folder changes only what is allowed; relative sources are still resolved
    // against the base folder. A source such as "../shared/a.png" can therefore be accepted when
    // the containment folder covers both places.
    const QString allowedFolder = containment.isEmpty() ? baseFolder : containment;
    const QString decodedPath = QDir::cleanPath(joinedPath(baseFolder, *decoded));
    // An image may be stored under its name as written: "a%20b.png" is looked for as "a b.png" and
    // also as "a%20b.png". cleanPath folds ".." parts by text alone; symbolic links are left to
    // the check in FolderChecks.
    const QString rawPath = QDir::cleanPath(joinedPath(baseFolder, source));
    const bool decodedExists = folders.exists(decodedPath);
    // When decoding changed nothing, both paths are equal and the first answer is reused. Links
    // are tried under the decoded name only.
    const bool rawExists = kind == SourceKind::Image && (rawPath == decodedPath ? decodedExists : folders.exists(rawPath));
    // The decoded path is what callers upload, so it must stay inside even when only the file
    // under the source's written name exists.
    if (!folders.isInside(decodedPath, allowedFolder) ||
        (!decodedExists && rawExists && !folders.isInside(rawPath, allowedFolder))) {
        // A source that points outside but names no existing file is dropped without being
        // counted, so the count covers only files that were really left out.
        if (decodedExists || rawExists) {
            if (outside)
                ++*outside;
            if (outsideSources)
                outsideSources->append(source);
        }
        return std::nullopt;
    }
    if (!decodedExists && !rawExists)
        return std::nullopt;
    // "filename" is the whole decoded source, with any folders in it, not just the last part of
    // the path; "filenameEncoded" is the source exactly as it stands in the HTML.
    return QVariantMap{
        {QStringLiteral("html"), element},
        {QStringLiteral("path"), decodedPath},
        {QStringLiteral("url"), QUrl::fromLocalFile(decodedPath)},
        {QStringLiteral("filename"), *decoded},
        {QStringLiteral("filenameEncoded"), source},
    };
}

} // namespace

void QMRPlatform::setImageCoderRegistrations(ImageCoderRegistration webp, ImageCoderRegistration heif)
{
    auto &registrations = imageCoderRegistrations();
    QMutexLocker lock(&registrations.mutex);
    registrations.webp = std::move(webp);
    registrations.heif = std::move(heif);
}

void QMRPlatform::addSDImageEncoderSupport()
{
    auto &registrations = imageCoderRegistrations();
    // The lock is held while the registrations run. A registration must not call
    // setImageCoderRegistrations() or this method again, because the mutex is not recursive and
    // the thread would wait for itself.
    QMutexLocker lock(&registrations.mutex);
    if (registrations.webp)
        registrations.webp();
    if (registrations.heif)
        registrations.heif();
}

void QMRPlatform::openURL(const QUrl &url)
{
    if (url.isValid())
        velto::platform::Desktop::openUrl(url);
}

// Builds a local file URL for a link. The result is empty when the link cannot be decoded or the
// base is not local; otherwise a URL comes back even if no such file exists.
QUrl QMRPlatform::fetchFullURLWithBaseURL(const QUrl &baseURL, const QString &linkAddress)
{
    const std::optional<QString> decoded = qmr::string::stringByURLDecodedString(linkAddress);
    if (!decoded || !baseURL.isLocalFile())
        return {};
    const QString basePath = baseURL.toLocalFile();
    const QString fullPath = joinedPath(basePath, *decoded);
    // The whole name is tried before "#" is taken as the start of a fragment, so a file really
    // called "notes#1.md" can be opened.
    if (QFileInfo::exists(fullPath))
        return QUrl::fromLocalFile(fullPath);
    // When no such file exists, "guide.md#setup" is cut at its first "#" and gives "guide.md". A
    // link that is only "#setup" leaves nothing to append and gives the base folder.
    const qsizetype hash = decoded->indexOf(QLatin1Char('#'));
    if (hash >= 0)
        return QUrl::fromLocalFile(joinedPath(basePath, decoded->first(hash)));
    return QUrl::fromLocalFile(fullPath);
}

QString QMRPlatform::imageFileExtWithData(const QByteArray &data)
{
    if (data.isEmpty())
        return QStringLiteral("jpg");
    // Plain char may be signed, and the byte 0x89 would then be negative and never match the case
    // for PNG.
    const auto lead = static_cast<unsigned char>(data.at(0));
    const auto bytesAt = [&data](qsizetype from, qsizetype length) { return data.mid(from, length); };
    switch (lead) {
    case 0x89:
        return QStringLiteral("png");
    case 'G':
        return QStringLiteral("gif");
    case 'I':
    case 'M':
        return QStringLiteral("tiff");
    case 'R':
        // RIFF is a general container, so the first four bytes are not enough: bytes 8 to 11 must
        // read "WEBP", which takes at least 12 bytes of data.
        if (data.size() >= 12 && data.startsWith("RIFF") && bytesAt(8, 4) == "WEBP")
            return QStringLiteral("webP");
        return QStringLiteral("jpg");
    case 0x00:
        if (data.size() >= 12) {
            // Bytes 4 to 11 hold the box type "ftyp" followed by the four-letter major brand, so
            // one comparison checks both.
            const QByteArray brand = bytesAt(4, 8);
            if (brand == "ftypheic" || brand == "ftypheix" || brand == "ftyphevc" || brand == "ftyphevx")
                return QStringLiteral("heic");
            if (brand == "ftypmif1" || brand == "ftypmsf1")
                return QStringLiteral("heif");
        }
        return QStringLiteral("jpg");
    case '%':
        if (data.size() >= 4 && bytesAt(1, 3) == "PDF")
            return QStringLiteral("pdf");
        // Data that starts with "%" but is not a PDF still gets the SVG test below.
        [[fallthrough]];
    case '<':
        // Only the last 100 bytes are searched for the closing tag, so the cost does not grow with
        // the file; SVG data with a longer tail after the tag counts as "jpg".
        if (data.right(100).contains("</svg>"))
            return QStringLiteral("svg");
        return QStringLiteral("jpg");
    default:
        return QStringLiteral("jpg");
    }
}

QList<QVariantMap> QMRPlatform::fetchImagesAttachmentsInfoWithHtml(const QString &html, const QUrl &mediaURL,
                                                                  const QUrl &rootURL, bool isGetAttachments,
                                                                  const QUrl &containmentURL, int *outsideCount,
                                                                  QStringList *outsideSources)
{
    // A containment URL that is not a local folder is treated as not given, and each source then
    // has to stay inside the folder it is resolved against.
    const QString containment = containmentURL.isLocalFile() ? containmentURL.toLocalFile() : QString();
    // The attribute is looked for within the element's own tag (quoted values skipped whole): an
    // element without it, such as an anchor "<a name=…></a>", must not reach into a later
    // element's attributes and make one "html" item of both.
    static const QRegularExpression imagePattern(
        QStringLiteral("(<img\\s(?:[^>\"']|\"[^\"]*\"|'[^']*')*?src\\s*?=\\s*?['\"](.*?)['\"][\\s\\S]*?>)+?"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression linkPattern(
        QStringLiteral("(<a\\s(?:[^>\"']|\"[^\"]*\"|'[^']*')*?href\\s*?=\\s*?['\"](.*?)['\"][\\s\\S]*?>(.*?)</a>)+?"),
        QRegularExpression::CaseInsensitiveOption);

    QList<QVariantMap> collected;
    // One object serves both passes, so a file that is shown as an image and also linked is
    // checked on disk only once for each path.
    FolderChecks folders;
    for (const QRegularExpressionMatch &match : imagePattern.globalMatch(html)) {
        if (auto item = collectedSource(match.captured(1), match.captured(2), mediaURL, rootURL, SourceKind::Image,
                                         containment, outsideCount, outsideSources, folders))
            collected.append(*item);
    }
    // Links are collected only on request; without it the outside count and list cover images
    // alone.
    if (!isGetAttachments)
        return collected;
    for (const QRegularExpressionMatch &match : linkPattern.globalMatch(html)) {
        if (auto item = collectedSource(match.captured(1), match.captured(2), mediaURL, rootURL, SourceKind::Link,
                                         containment, outsideCount, outsideSources, folders)) {
            // For <a href="plan.pdf">Plan</a>, group 1 is the whole element, group 2 is "plan.pdf"
            // and group 3 is "Plan". Markup inside the anchor stays in the link text as it is.
            item->insert(QStringLiteral("linkText"), match.captured(3));
            collected.append(*item);
        }
    }
    return collected;
}

bool QMRPlatform::checkIsReadmeDocWithURL(const QUrl &url)
{
    const QUrl support = QMRData::applicationSupportDirURL();
    if (!url.isLocalFile() || support.isEmpty())
        return false;
    // Both sides are cleaned before comparing, so doubled slashes or "." parts do not hide a
    // match. The comparison is textual and does not need the file to exist.
    const QString path = QDir::cleanPath(url.toLocalFile());
    for (const QString &name : {QStringLiteral("default-blank.md"), QStringLiteral("1493685817444.md")}) {
        if (path == QDir::cleanPath(support.toLocalFile() + name))
            return true;
    }
    return false;
}
