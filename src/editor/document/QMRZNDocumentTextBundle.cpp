// The TextBundle package of a document: reading it, its members in memory, adding, finding and
// pruning assets, the preview copy of an unsaved package's assets, and the export of a Markdown
// file to a new package.

#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using velto::platform::Files;
using velto::platform::RegularFiles;

namespace {

// Used both as the folder name for packages that have none and as the prefix of the links written
// into the text.
const QString kAssets = QStringLiteral("assets");

} // namespace

// Prefers the text member name the document already uses, then the package's first text member. If
// neither exists, value() yields empty data for the decoder to judge. On false, the document's own
// package state is unchanged, though textData has been written.
bool QMRZNDocument::readPackage(const TextBundlePackage::Ptr &package, QByteArray *textData)
{
    QString textMember = m_bundleTxtFileName;
    if (!package->files.contains(textMember)) {
        if (const std::optional<QString> found = package->firstTextMemberName())
            textMember = *found;
    }
    *textData = package->files.value(textMember);
    // Nothing is taken over before the text is known to read: a failed reload keeps the package
    // in memory, with assets added since the last save.
    if (!DocumentTextCodec::decode(*textData))
        return false;
    m_bundleTxtFileName = textMember;
    m_fileWrapper = package;
    if (m_fileWrapper->assetsFolderName.isEmpty())
        m_fileWrapper->assetsFolderName = kAssets;
    // Assets present at load are remembered because removeTextBundleUnuseImages() must not drop
    // them, even if the text does not mention them.
    m_orgTextbundleAssetFiles = m_fileWrapper->assets.keys();
    m_prunedAssetNames.clear();
    return true;
}

// Only a document without a URL can change type here; one that already has a file keeps the type
// it was opened with.
void QMRZNDocument::makeTextBundleDocument()
{
    if (m_fileURL.isEmpty())
        m_fileType = QString::fromLatin1(kTextBundleTypeName);
}

TextBundlePackage::Ptr QMRZNDocument::makeTextBundleFileWrapper() const
{
    auto package = std::make_shared<TextBundlePackage>();
    package->files.insert(m_bundleTxtFileName, QByteArray());
    package->files.insert(QStringLiteral("info.json"), TextBundlePackage::infoJson());
    return package;
}

// Creates the empty template on first use, so callers never meet a null package. The reference
// belongs to the current m_fileWrapper and must not be kept across readPackage(), which replaces
// it.
TextBundlePackage &QMRZNDocument::fileWrapper()
{
    if (!m_fileWrapper)
        m_fileWrapper = makeTextBundleFileWrapper();
    if (m_fileWrapper->assetsFolderName.isEmpty())
        m_fileWrapper->assetsFolderName = kAssets;
    return *m_fileWrapper;
}

std::optional<QByteArray> QMRZNDocument::packageTextDataForWrite(DocumentError *error)
{
    // Pruning comes before the write so that dropped assets do not reach the saved package. An
    // unedited document is written with its assets as they are. The text member is written as
    // UTF-8.
    if (m_isEdited)
        removeTextBundleUnuseImages();
    return encodeString(documentPureString(), quint64(TextEncoding::UTF8), error);
}

// Takes the file's bytes into the package and returns the Markdown link to insert. An empty string
// means nothing was added, either because this is no TextBundle or because the file could not be
// read, and callers rely on that.
QString QMRZNDocument::addTextBundleFileWithURL(const QUrl &fileURL, const QString &name, const QString &des,
                                                QString *addedMemberName)
{
    if (!isTextBundleDocument())
        return {};
    // Only a regular file within the size cap is taken in: a pipe or a device is refused at once.
    const std::optional<QByteArray> read = RegularFiles::read(fileURL.toLocalFile(), nullptr);
    if (!read)
        return {};
    const QByteArray &data = *read;
    TextBundlePackage &package = fileWrapper();
    QString memberName = name;
    // An existing asset is not overwritten: a second a.png gets a generated name with the same
    // suffix, so links to the first one keep their picture.
    if (package.assets.contains(memberName))
        memberName = QStringLiteral("%1.%2").arg(QMRCommon::nowDateUUID()).arg(QFileInfo(name).suffix());
    package.assets.insert(memberName, QMRFileWrapper{memberName, data});
    // The name can differ from the requested one after a clash, so a caller that builds its own
    // link must use this one.
    if (addedMemberName)
        *addedMemberName = memberName;
    // The package stores the plain name while the link carries the encoded one, which is why
    // pruning looks for both forms in the text.
    const QString encoded = qmr::string::stringByURLEncodedString(memberName);
    if (QMRCommon::checkIsImageFileWithExtension(QFileInfo(name).suffix()))
        return QStringLiteral("![%1](%2/%3)\n").arg(des, kAssets, encoded);
    return QStringLiteral("[%1](%2/%3)").arg(des, kAssets, encoded);
}

QString QMRZNDocument::addTextBundleData(const QByteArray &data, const QString &name)
{
    if (!isTextBundleDocument())
        return {};
    // Unlike addTextBundleFileWithURL(), a member of the same name is replaced, and the name
    // enters the link without encoding. The caller must pass a name that is unique and can stand
    // in a link as it is.
    fileWrapper().assets.insert(name, QMRFileWrapper{name, data});
    return QStringLiteral("![](%1/%2)\n").arg(kAssets, name);
}

std::optional<QMRFileWrapper> QMRZNDocument::textBundleFileWrapperByFileName(const QString &fileName) const
{
    // A lookup does not create the package, so a document that has none simply finds nothing.
    if (!m_fileWrapper)
        return std::nullopt;
    return assetFileWrapper(m_fileWrapper->assets, fileName);
}

void QMRZNDocument::removeTextBundleUnuseImages()
{
    if (!isTextBundleDocument())
        return;
    const QString text = documentPureString();
    TextBundlePackage &package = fileWrapper();
    bool removed = false;
    // keys() returns a separate list, so removing from the map does not disturb the loop.
    for (const QString &name : package.assets.keys()) {
        // Kept are assets whose plain or encoded name occurs anywhere in the text, and those
        // present at load. The match is by substring, so a mention of data.png also keeps a.png: a
        // doubtful asset stays.
        if (text.contains(name) || text.contains(qmr::string::stringByURLEncodedString(name)) || m_orgTextbundleAssetFiles.contains(name))
            continue;
        package.assets.remove(name);
        m_prunedAssetNames.append(name);
        removed = true;
    }
    // However many assets went, the document is marked as changed once.
    if (removed)
        updateChangeCount(ChangeKind::Done);
}

QUrl QMRZNDocument::createTextBundlePreviewAssetsURL()
{
    if (!isTextBundleDocument())
        return {};
    const QString root = QDir(QMRData::applicationCacheDirURL().toLocalFile()).filePath(QStringLiteral("tmp_assets"));
    const QString assets = QDir(root).filePath(kAssets);
    QMRData::createURLIfNotExist(QUrl::fromLocalFile(assets));
    for (const QMRFileWrapper &member : fileWrapper().assets) {
        // Files of the same name are overwritten with the members' current bytes. One that can't
        // be opened is skipped, and the rest are still written.
        QFile file(QDir(assets).filePath(member.filename));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(member.regularFileContents);
    }
    // The parent folder is returned, not the assets folder itself, because links in the text
    // already begin with assets/.
    return QUrl::fromLocalFile(root);
}

// Given text goes before the file at docURL, which then serves only for the media base and the
// package name. The completion runs exactly once on each path, with either a package URL or an
// error.
void QMRZNDocument::markdownToTextbundleWithDocURL(const QUrl &docURL, const QUrl &mediaURL, const QString &name,
                                                   const ExportCompletion &completion, const std::optional<QString> &text)
{
    QString markdown;
    if (text) {
        markdown = *text;
    } else {
        if (!docURL.isLocalFile() || !QFileInfo(docURL.toLocalFile()).isFile()) {
            completion({}, DocumentError{QStringLiteral("FileNotExist"), 404, QStringLiteral("Markdown document not exist!")});
            return;
        }
        QString reason;
        const std::optional<QByteArray> bytes = RegularFiles::read(docURL.toLocalFile(), &reason);
        if (!bytes) {
            completion({}, DocumentError::cocoa(DocumentError::kFileReadCorruptFileError, reason));
            return;
        }
        const std::optional<DecodedDocumentText> decoded = DocumentTextCodec::decode(*bytes);
        if (!decoded) {
            completion({}, DocumentError::cannotOpen());
            return;
        }
        markdown = decoded->text;
    }
    // The new package starts from the empty template in memory: its text member and description.
    auto document = std::make_shared<QMRZNDocument>();
    // The type must be set before assets are added, since addTextBundleFileWithURL() refuses a
    // document that is not a TextBundle.
    document->setFileType(QString::fromLatin1(kTextBundleTypeName));
    if (!markdown.isEmpty()) {
        QUrl mediaBase = mediaURL;
        if (mediaBase.isEmpty() && docURL.isLocalFile())
            mediaBase = QUrl::fromLocalFile(QFileInfo(docURL.toLocalFile()).absolutePath());
        // This HTML serves only to find the images and attachments; the package receives the
        // Markdown.
        const QString html =
            QMRMarkdownParser::htmlStringByMarkdownString(markdown, false, true, false, true, false, false, false, false);
        QString rewritten = markdown;
        for (const QVariantMap &item : QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, mediaBase, mediaURL, true)) {
            const QString path = item.value(QStringLiteral("path")).toString();
            QString memberName;
            // The returned link only tells whether the file was added. The target below is built
            // from memberName, which differs from the file's name after a clash.
            const QString link =
                document->addTextBundleFileWithURL(QUrl::fromLocalFile(path), QFileInfo(path).fileName(), QString(), &memberName);
            // A file that could not be added keeps its link as written: a link into "assets"
            // would point at nothing.
            if (link.isEmpty())
                continue;
            const QString target = kAssets + QLatin1Char('/') + qmr::string::stringByURLEncodedString(memberName);
            const QString filename = item.value(QStringLiteral("filename")).toString();
            const QString filenameEncoded = item.value(QStringLiteral("filenameEncoded")).toString();
            // All occurrences are replaced, in plain and encoded spelling, so a file linked
            // several times points to its single copy in the package.
            if (!filename.isEmpty())
                rewritten.replace(filename, target);
            if (!filenameEncoded.isEmpty())
                rewritten.replace(filenameEncoded, target);
        }
        DecodedDocumentText plain;
        plain.text = rewritten;
        document->setupText(plain);
    }
    const QString cache = QDir(QMRData::applicationCacheDirURL().toLocalFile()).filePath(QStringLiteral("tmp_textbundles"));
    // The folder is emptied on each export, so the package from an earlier one is gone. Whoever
    // receives the URL must copy or move the package before the next export.
    if (Files::exists(cache))
        Files::remove(cache);
    Files::createFolder(cache);
    // The name falls back from the given one to the source file's base name and then to
    // "untitled", for instance when text is exported without a file.
    QString packageName = name;
    if (packageName.isEmpty())
        packageName = QFileInfo(docURL.toLocalFile()).completeBaseName();
    if (packageName.isEmpty())
        packageName = QStringLiteral("untitled");
    const QUrl packageURL = QUrl::fromLocalFile(QDir(cache).filePath(QStringLiteral("%1.textbundle").arg(packageName)));
    // The export hands over a finished package: wait for the write.
    std::optional<DocumentError> saveError;
    document->saveToURL(packageURL, QString::fromLatin1(kTextBundleTypeName), SaveOperation::SaveAs,
                        [&saveError](const std::optional<DocumentError> &error) { saveError = error; });
    // The callback writes to saveError on this stack frame, so the wait must stay before the
    // result is read and before the function returns.
    document->waitForPendingWrites();
    if (saveError)
        completion({}, saveError);
    else
        completion(packageURL, std::nullopt);
}
