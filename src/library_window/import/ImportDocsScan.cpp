#include "library_window/import/ImportDocsScan.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/platform/QMRPlatform.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/front/QMRYAMLHelper.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

#include <algorithm>

using velto::platform::Files;
using velto::platform::localizedString;

namespace {

const char *const kTagsAttribute = "user.xdg.tags";

bool isTextBundle(const QString &path)
{
    return QMRCommon::chekcFileIsTextbundle(path) && QFileInfo(path).isDir();
}

bool isSupportedFile(const QFileInfo &info)
{
    return info.isFile() && QMRCommon::supportedDocumentExt().contains(info.suffix().toLower());
}

struct Job
{
    QString path;
    QUrl root;
};

// The entries of a chosen folder to import, largest file number first.
QList<QString> walkedFolder(const QString &folder, const std::atomic_bool &stop)
{
    QList<QString> bundles; // each with a trailing separator
    QList<QPair<quint64, QString>> taken;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext() && !stop.load()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Only entries below a bundle already met belong to it: a sibling "A.textbundle.md" does not.
        if (std::any_of(bundles.cbegin(), bundles.cend(), [&](const QString &b) { return path.startsWith(b); }))
            continue;
        bool take = false;
        if (isTextBundle(path)) {
            bundles.append(path + QLatin1Char('/'));
            take = true;
        } else {
            take = isSupportedFile(info);
        }
        if (take) {
            const auto attributes = Files::attributes(path);
            taken.append({attributes ? attributes->inode : 0, path});
        }
    }
    std::stable_sort(taken.begin(), taken.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QString> paths;
    for (const auto &entry : taken)
        paths.append(entry.second);
    return paths;
}

QString parentFolder(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

ImportDocsScan::Result ImportDocsScan::fetchImportDocsDataWithURLs(const QList<QUrl> &urls,
                                                                   const std::atomic_bool &stop,
                                                                   const Progress &progress)
{
    Result result;
    QList<Job> jobs;
    for (const QUrl &url : urls) {
        if (stop.load())
            break;
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists())
            continue;
        if (!info.isDir() || isTextBundle(path)) {
            jobs.append({path, QUrl::fromLocalFile(parentFolder(path))});
            continue;
        }
        if (result.firstTopFolderName.isEmpty())
            result.firstTopFolderName = info.fileName();
        for (const QString &entry : walkedFolder(path, stop))
            jobs.append({entry, QUrl::fromLocalFile(path)});
    }
    const qint64 total = jobs.size();
    qint64 done = 0;
    for (const Job &job : jobs) {
        if (stop.load())
            break;
        if (auto record = createDocsDataItemWithFileURL(QUrl::fromLocalFile(job.path), job.root, stop))
            result.records.append(record);
        if (progress)
            progress(++done, total);
    }
    return result;
}

std::optional<QString> ImportDocsScan::readDocumentText(const QString &path, QString *error)
{
    QString textPath = path;
    if (isTextBundle(path)) {
        const std::optional<QUrl> textURL = QMRCommon::fetchTextbundleTextFileURLWithPath(path);
        if (!textURL) {
            if (error)
                *error = localizedString("The TextBundle holds no text file.");
            return std::nullopt;
        }
        textPath = textURL->toLocalFile();
    }
    if (std::optional<QString> text = QMRData::readTextDetectingEncoding(textPath))
        return text;
    if (error) {
        QFile file(textPath);
        *error = !file.open(QIODevice::ReadOnly)
                     ? localizedString("The file could not be read: %1").arg(file.errorString())
                     : localizedString("The file is not text in UTF-8 or a marked Unicode encoding.");
    }
    return std::nullopt;
}

QString ImportDocsScan::mediaFolderOfDocument(const QString &path)
{
    // A TextBundle's references are relative to the bundle, which holds its text file.
    return isTextBundle(path) ? QDir::cleanPath(path) : parentFolder(path);
}

QMRImportDocsDataItem::Ptr ImportDocsScan::createDocsDataItemWithFileURL(const QUrl &fileURL, const QUrl &rootURL,
                                                                       const std::atomic_bool &stop)
{
    if (stop.load())
        return nullptr;
    auto record = std::make_shared<QMRImportDocsDataItem>();
    const QString path = QDir::cleanPath(fileURL.toLocalFile());
    const QString root = QDir::cleanPath(rootURL.toLocalFile());
    record->fileURL = QUrl::fromLocalFile(path);
    record->rootURL = QUrl::fromLocalFile(root);
    const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    record->fileName = path.length() > rootPrefix.length() && path.startsWith(rootPrefix)
                           ? path.mid(rootPrefix.length())
                           : QFileInfo(path).fileName();
    QStringList components = record->fileName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.size() > 1) {
        components.removeLast();
        record->folders = components;
    }
    record->tags = fileTags(path);

    QString error;
    const std::optional<QString> text = readDocumentText(path, &error);
    if (!text) {
        record->scanError = error;
        record->isImport = false;
        return record;
    }

    if (text->startsWith(QLatin1String("---"))) {
        quint64 length = 0;
        if (const auto front = QMRYAMLHelper::fetchFrontMatter(&length, *text); front && length > 0) {
            record->yamlCategories = front->categories.value_or(QStringList());
            record->yamlTags = front->tags.value_or(QStringList());
            record->yamlContentOffset = qint64(length);
            record->yamlDescription = front->yamlDescription;
            record->yamlSlug = front->yamlSlug;
            record->yamlDate = front->date;
            record->yamlImageLink = front->yamlImageLink;
            record->yamlTitle = front->title;
        }
    }

    const QString html =
        QMRMarkdownParser::htmlStringByMarkdownString(*text, false, true, false, true, false, false, false, false);
    const QUrl mediaURL = QUrl::fromLocalFile(mediaFolderOfDocument(path) + QLatin1Char('/'));
    int outside = 0;
    record->mediaDataArr =
        QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, mediaURL, QUrl::fromLocalFile(rootPrefix), true,
                                                        QUrl::fromLocalFile(rootPrefix), &outside);
    record->outsideReferencesNumber = outside;
    for (const QVariantMap &entry : record->mediaDataArr) {
        if (entry.contains(QStringLiteral("linkText")))
            ++record->attachmentsNumber;
        else
            ++record->imagesNumber;
    }
    record->isImport = true;
    return record;
}

QStringList ImportDocsScan::fileTags(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    char buffer[4096];
    const ssize_t size = ::getxattr(encoded.constData(), kTagsAttribute, buffer, sizeof buffer);
    if (size <= 0)
        return {};
    QStringList tags;
    for (const QString &tag : QString::fromUtf8(buffer, size).split(QLatin1Char(','))) {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty())
            tags.append(trimmed);
    }
    return tags;
}

bool ImportDocsScan::setFileTags(const QString &path, const QStringList &tags)
{
    const QByteArray encoded = QFile::encodeName(path);
    const QByteArray value = tags.join(QLatin1Char(',')).toUtf8();
    return ::setxattr(encoded.constData(), kTagsAttribute, value.constData(), size_t(value.size()), 0) == 0;
}
