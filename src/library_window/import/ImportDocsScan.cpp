/*
 * Turns the files and folders a user chose into import records. The chosen paths are first
 * gathered into a list of jobs, with folders walked recursively and a TextBundle kept as one
 * document, and only then is each job read, so the progress total is known before the first read.
 * Reading decodes the text, takes what the front matter gives, and renders the Markdown to find
 * the media it refers to. A document that cannot be read still yields a record, carrying the
 * reason and not marked for import. The stop flag is polled between steps, and a stopped scan
 * returns the records made so far.
 */
#include "library_window/import/ImportDocsScan.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/platform/QMRPlatform.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/front/QMRYAMLHelper.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"
#include "platform/Localization.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <sys/xattr.h>

#include <algorithm>

using velto::platform::Files;
using velto::platform::RegularFiles;
using velto::platform::localizedString;

namespace {

// Holds the tags as one comma-separated value; fileTags and setFileTags must agree on that form.
const char *const kTagsAttribute = "user.xdg.tags";

bool isTextBundle(const QString &path)
{
    // Both tests are needed: a regular file that merely passes the first one is handled as an
    // ordinary document, since there is no folder to look into.
    return QMRCommon::chekcFileIsTextbundle(path) && QFileInfo(path).isDir();
}

bool hasSupportedExtension(const QFileInfo &info)
{
    // suffix() is the part after the last dot, so "A.textbundle.md" counts as "md". Lower-casing
    // lets "NOTE.MD" match, which requires the list itself to be in lower case.
    return QMRCommon::supportedDocumentExt().contains(info.suffix().toLower());
}

QString outsideMessage(const QString &path)
{
    return localizedString("“%1” is a link that leads outside the chosen folder and was skipped.")
        .arg(QFileInfo(path).fileName());
}

struct Job
{
    QString path;
    // The boundary for reading: the chosen folder, or the parent folder of a document chosen by
    // itself.
    QUrl root;
    QString skipReason; // set for an entry listed but never read
};

struct Walk
{
    QList<QString> taken;                    // largest file number first
    QList<QPair<QString, QString>> skipped;  // path and reason, in walk order
};

// The entries of a chosen folder to import. Pipes, devices and links are taken like files when
// their names say they are documents (reading them refuses them with the reason); a link to a
// folder outside the chosen one is named as skipped, one inside is passed over (its target is
// walked in its own place).
Walk walkedFolder(const QString &folder, const std::atomic_bool &stop)
{
    Walk walk;
    const QString rootPrefix = QMRUtilities::canonicalFolderPrefix(folder);
    QList<QString> bundles; // each with a trailing separator
    QList<QPair<quint64, QString>> taken;
    // System is what brings pipes, devices and dangling links into the listing. Without Hidden,
    // dot-names are neither listed nor entered, and without FollowSymlinks linked folders are not
    // entered, so a link back to a parent cannot make the walk endless.
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext() && !stop.load()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Only entries below a bundle already met belong to it: a sibling "A.textbundle.md" does not.
        if (std::any_of(bundles.cbegin(), bundles.cend(), [&](const QString &b) { return path.startsWith(b); }))
            continue;
        bool take = false;
        if (isTextBundle(path)) {
            // A folder is reported before its contents, so the prefix is in place when they come
            // up: after "/a/B.textbundle/" is noted, "/a/B.textbundle/text.md" is passed over and
            // not imported a second time.
            bundles.append(path + QLatin1Char('/'));
            take = true;
        } else if (info.isDir()) {
            if (info.isSymLink() && !QMRUtilities::isSubItemOfCanonicalFolder(path, rootPrefix))
                walk.skipped.append({path, outsideMessage(path)});
        } else {
            take = hasSupportedExtension(info) && info.exists(); // not a link that leads nowhere
        }
        if (take) {
            const auto attributes = Files::attributes(path);
            // An entry whose attributes cannot be read gets 0 and so sorts to the end; it is still
            // taken.
            taken.append({attributes ? attributes->inode : 0, path});
        }
    }
    // The stable sort keeps walk order among equal numbers, such as several entries that got 0.
    std::stable_sort(taken.begin(), taken.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &entry : taken)
        walk.taken.append(entry.second);
    return walk;
}

QString parentFolder(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

QString folderPrefix(const QString &root)
{
    // "/a/docs" becomes "/a/docs/", while the file system root stays "/" instead of turning into
    // "//".
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

bool startsWithNoCase(QStringView text, QLatin1String prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// The end marker of an HTML block that may hold blank lines, when `line` opens one.
QString multiLineHtmlEnd(QStringView line)
{
    if (!line.startsWith(QLatin1Char('<')))
        return {};
    for (const char *tag : {"script", "pre", "style", "textarea"}) {
        const QLatin1String name(tag);
        const QStringView rest = line.mid(1);
        if (startsWithNoCase(rest, name)) {
            const QStringView after = rest.mid(name.size());
            // The character after the name must end it, so "<pre>" and "<pre class=x>" open a
            // block but "<preface>" does not.
            if (after.isEmpty() || after.front() == QLatin1Char('>') || after.front().isSpace())
                return QStringLiteral("</%1>").arg(name);
        }
    }
    if (line.startsWith(QLatin1String("<!--")))
        return QStringLiteral("-->");
    if (line.startsWith(QLatin1String("<![CDATA[")))
        return QStringLiteral("]]>");
    if (line.startsWith(QLatin1String("<?")))
        return QStringLiteral("?>");
    // Covers declarations such as "<!DOCTYPE html>". The size test comes first because at(2) needs
    // a third character.
    if (line.size() > 2 && line.at(1) == QLatin1Char('!') && line.at(2).isLetter())
        return QStringLiteral(">");
    // Other HTML blocks, such as one opened by "<div>", end at a blank line in Markdown, so they
    // need no end marker here.
    return {};
}

} // namespace

ImportDocsScan::Result ImportDocsScan::fetchImportDocsDataWithURLs(const QList<QUrl> &urls,
                                                                   const std::atomic_bool &stop,
                                                                   const Progress &progress)
{
    Result result;
    QList<Job> jobs;
    QList<Job> skipped;
    for (const QUrl &url : urls) {
        if (stop.load())
            break;
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QFileInfo info(path);
        // A URL that is not a local file gives an empty path and is passed over without a record,
        // as is a path that no longer exists.
        if (path.isEmpty() || !info.exists())
            continue;
        if (!info.isDir() || isTextBundle(path)) {
            // With the parent folder as root, a document chosen by itself may still refer to files
            // beside it.
            jobs.append({path, QUrl::fromLocalFile(parentFolder(path)), {}});
            continue;
        }
        // Set by the first real folder only; files and bundles chosen before it leave the name
        // empty.
        if (result.firstTopFolderName.isEmpty())
            result.firstTopFolderName = info.fileName();
        const Walk walk = walkedFolder(path, stop);
        // Duplicates are not merged: a file chosen both by itself and through its folder gives two
        // jobs and two records.
        for (const QString &entry : walk.taken)
            jobs.append({entry, QUrl::fromLocalFile(path), {}});
        for (const auto &[entry, reason] : walk.skipped)
            skipped.append({entry, QUrl::fromLocalFile(path), reason});
    }
    // The skipped entries go last but count towards the total, so progress reaches it when nothing
    // stops the scan.
    jobs += skipped;
    const qint64 total = jobs.size();
    qint64 done = 0;
    for (const Job &job : jobs) {
        if (stop.load())
            break;
        QMRImportDocsDataItem::Ptr record;
        if (job.skipReason.isEmpty()) {
            record = createDocsDataItemWithFileURL(QUrl::fromLocalFile(job.path), job.root, stop);
        } else {
            record = std::make_shared<QMRImportDocsDataItem>();
            record->setLocation(job.path, job.root.toLocalFile());
            record->scanError = job.skipReason;
            record->isImport = false;
        }
        // The record is null only when the stop flag was set just before the document was begun.
        if (record)
            result.records.append(record);
        if (progress)
            progress(++done, total);
    }
    return result;
}

std::optional<QString> ImportDocsScan::readDocumentText(const QString &path, const QString &root, QString *error,
                                                        const std::atomic_bool *stop)
{
    const auto fail = [error](const QString &reason) -> std::optional<QString> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // What lies outside the chosen folder is never read, whatever the links inside say.
    if (!root.isEmpty() && !QMRUtilities::isSubItemWithPath(path, root))
        return fail(outsideMessage(path));
    QString textPath = path;
    if (isTextBundle(path)) {
        const std::optional<QUrl> textURL = QMRCommon::fetchTextbundleTextFileURLWithPath(path);
        if (!textURL)
            return fail(localizedString("The TextBundle holds no text file."));
        textPath = textURL->toLocalFile();
        // The text file inside a bundle may itself be a link, which the check on the bundle's own
        // path does not cover; this one is made against the bundle, not the chosen root.
        if (!QMRUtilities::isSubItemWithPath(textPath, path))
            return fail(localizedString("“%1” is a link that leads outside the TextBundle and was not read.")
                            .arg(QFileInfo(textPath).fileName()));
    }
    QString readError;
    std::optional<QByteArray> bytes = RegularFiles::read(textPath, &readError, RegularFiles::kMaxReadSize, stop);
    if (!bytes)
        return fail(readError);
    // Stateless: the whole file is one call, so bytes left over at its end are an error too.
    QStringDecoder decoder(QStringConverter::encodingForData(*bytes).value_or(QStringConverter::Utf8),
                           QStringConverter::Flag::Stateless);
    // Text takes two bytes per UTF-16 unit: 10 MB of ASCII becomes 20 MB, so 30 MB are held until
    // the bytes are released. Errors are known only after this call.
    QString text = decoder.decode(*bytes);
    bytes.reset(); // the bytes go before anything else is made from the text
    if (decoder.hasError())
        return fail(localizedString("The file is not text in UTF-8 or a marked Unicode encoding."));
    return text;
}

QString ImportDocsScan::mediaFolderOfDocument(const QString &path)
{
    // A TextBundle's references are relative to the bundle, which holds its text file.
    return isTextBundle(path) ? QDir::cleanPath(path) : parentFolder(path);
}

// Splits the text into consecutive pieces of at least `pieceLength` characters, the last one
// possibly shorter, cutting only where a new top-level block can begin. The pieces are views, so
// `text` must outlive them; joined, they give the whole text again. `definitions` may be null;
// otherwise it collects the link reference definitions found outside fenced code and HTML blocks.
QList<QStringView> ImportDocsScan::markdownPieces(QStringView text, qsizetype pieceLength, QString *definitions)
{
    static const QRegularExpression definitionLine(QStringLiteral("^ {0,3}\\[[^\\]]+\\]:"));
    QList<QStringView> pieces;
    qsizetype pieceStart = 0;
    QChar fenceChar;
    qsizetype fenceLength = 0;
    QString htmlEnd;
    bool previousBlank = false;
    for (qsizetype lineStart = 0; lineStart < text.size();) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = text.mid(lineStart, lineEnd - lineStart);
        const bool inBlock = fenceLength > 0 || !htmlEnd.isEmpty();
        // An indented line may continue a list item or code block, so no cut is made before it.
        // With a length of 10, "aaaa\n\nbbbb\n\ncccc" is not cut at "bbbb" (offset 6) but is at
        // "cccc" (offset 12).
        if (!inBlock && previousBlank && lineStart - pieceStart >= pieceLength && !line.isEmpty() && !line.front().isSpace()) {
            pieces.append(text.mid(pieceStart, lineStart - pieceStart));
            pieceStart = lineStart;
        }
        const QStringView trimmed = line.trimmed();
        if (fenceLength > 0) {
            qsizetype run = 0;
            while (run < trimmed.size() && trimmed.at(run) == fenceChar)
                ++run;
            // A closing fence is at least as long as the opening one and has nothing after it:
            // within a "````" block neither "```" nor "````cpp" ends it. A fence left open
            // prevents cuts down to the end of the text.
            if (run >= fenceLength && run == trimmed.size())
                fenceLength = 0;
        } else if (!htmlEnd.isEmpty()) {
            if (line.contains(htmlEnd, Qt::CaseInsensitive))
                htmlEnd.clear();
        } else if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            fenceChar = trimmed.front();
            // The length doubles as the sign of being inside a fence, so it has to be above 0 once
            // one opens; here it is at least 3.
            fenceLength = 0;
            while (fenceLength < trimmed.size() && trimmed.at(fenceLength) == fenceChar)
                ++fenceLength;
        } else {
            const QStringView unindented = line.size() - line.trimmed().size() <= 3 ? line.trimmed() : QStringView();
            htmlEnd = multiLineHtmlEnd(unindented);
            // A block closed on its opening line is no open block. The first two characters are
            // left out so the opener cannot serve as its own end: "<?>" stays open, while "<!-- x
            // -->" is closed.
            if (!htmlEnd.isEmpty() && unindented.mid(2).contains(htmlEnd, Qt::CaseInsensitive))
                htmlEnd.clear();
            if (definitions && trimmed.startsWith(QLatin1Char('[')) && definitionLine.match(line).hasMatch()) {
                definitions->append(line);
                definitions->append(QLatin1Char('\n'));
            }
        }
        previousBlank = trimmed.isEmpty();
        // For a last line without a line break this goes one past the size, which ends the loop.
        lineStart = lineEnd + 1;
    }
    // Empty text still gives one empty piece, so the list is never empty.
    if (pieceStart < text.size() || pieces.isEmpty())
        pieces.append(text.mid(pieceStart));
    return pieces;
}

// Finds the media of the text by rendering it to HTML, piece by piece when it is long, so that the
// HTML of the whole text is not held at once. A text that forms a single piece is rendered as it
// stands.
QList<QVariantMap> ImportDocsScan::collectMedia(const QString &text, const QUrl &mediaURL, const QString &rootPrefix,
                                                int *outside, QStringList *outsideSources, qsizetype pieceLength)
{
    const auto mediaOf = [&](const QString &markdown) {
        const QString html =
            QMRMarkdownParser::htmlStringByMarkdownString(markdown, false, true, false, true, false, false, false, false);
        return QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, mediaURL, QUrl::fromLocalFile(rootPrefix), true,
                                                               QUrl::fromLocalFile(rootPrefix), outside, outsideSources);
    };
    QString definitions;
    const QList<QStringView> pieces = markdownPieces(text, pieceLength, &definitions);
    if (pieces.size() == 1)
        return mediaOf(text);
    // Images first, then links, each in the order of the text, as for the whole text at once.
    QList<QVariantMap> images;
    QList<QVariantMap> links;
    // The definitions are added to every piece, so their cost grows with the number of pieces.
    // Past this limit they are left out, and a piece resolves only the references defined in its
    // own text.
    const bool withDefinitions = definitions.size() <= std::max(pieceLength, kRenderPieceLength);
    for (const QStringView piece : pieces) {
        QString markdown = piece.toString();
        // The blank line matters: a definition cannot interrupt a paragraph, so directly after one
        // it would be read as more of its text.
        if (withDefinitions && !definitions.isEmpty())
            markdown += QLatin1String("\n\n") + definitions;
        // Entries with "linkText" are links, the others images. Two pieces giving image 1, link 1
        // and image 2, link 2 end up as image 1, image 2, link 1, link 2.
        for (QVariantMap &entry : mediaOf(markdown))
            (entry.contains(QStringLiteral("linkText")) ? links : images).append(std::move(entry));
    }
    return images + links;
}

QMRImportDocsDataItem::Ptr ImportDocsScan::createDocsDataItemWithFileURL(const QUrl &fileURL, const QUrl &rootURL,
                                                                       const std::atomic_bool &stop)
{
    if (stop.load())
        return nullptr;
    auto record = std::make_shared<QMRImportDocsDataItem>();
    const QString path = QDir::cleanPath(fileURL.toLocalFile());
    const QString root = QDir::cleanPath(rootURL.toLocalFile());
    record->setLocation(path, root);
    // Location and tags are set before the text is read, so a record that fails below still has
    // them.
    record->tags = fileTags(path);

    QString error;
    const std::optional<QString> text = readDocumentText(path, root, &error, &stop);
    if (!text) {
        record->scanError = error;
        record->isImport = false;
        return record;
    }

    // Front matter counts only at the very start of the text, so other documents skip the parser.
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

    const QString rootPrefix = folderPrefix(root);
    // The closing slash makes the folder itself the base: by the URL rules "img/a.png" against
    // "/docs/" is "/docs/img/a.png", but against "/docs" it is "/img/a.png".
    const QUrl mediaURL = QUrl::fromLocalFile(mediaFolderOfDocument(path) + QLatin1Char('/'));
    int outside = 0;
    QStringList outsideSources;
    const QList<QVariantMap> media = collectMedia(*text, mediaURL, rootPrefix, &outside, &outsideSources);
    for (const QString &source : std::as_const(outsideSources))
        record->skippedMedia.append(localizedString("“%1” lies outside the chosen folder and was not copied.").arg(source));
    // Only regular files are media: a folder, pipe or device named by a link is left out, named.
    QHash<QString, QString> refusals;
    for (const QVariantMap &entry : media) {
        const QString mediaPath = entry.value(QStringLiteral("path")).toString();
        auto refused = refusals.constFind(mediaPath);
        if (refused == refusals.cend()) {
            const velto::platform::Outcome checked = RegularFiles::check(mediaPath);
            refused = refusals.insert(mediaPath, checked ? QString() : checked.error());
        }
        if (!refused->isEmpty()) {
            // Several references to one refused file list its reason once.
            if (!record->skippedMedia.contains(*refused))
                record->skippedMedia.append(*refused);
            continue;
        }
        record->mediaDataArr.append(entry);
        if (entry.contains(QStringLiteral("linkText")))
            ++record->attachmentsNumber;
        else
            ++record->imagesNumber;
    }
    record->outsideReferencesNumber = outside;
    // Left-out media do not hold the document back; they are only reported through skippedMedia
    // and the outside count.
    record->isImport = true;
    return record;
}

QStringList ImportDocsScan::fileTags(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    char buffer[4096];
    const ssize_t size = ::getxattr(encoded.constData(), kTagsAttribute, buffer, sizeof buffer);
    // Covers a missing or empty attribute, a file system without them, and a value over 4096
    // bytes, for which the call fails instead of cutting it short. All read as no tags.
    if (size <= 0)
        return {};
    QStringList tags;
    // The value has no terminating zero, so its size is passed along. "a, b,,c" gives "a", "b" and
    // "c".
    for (const QString &tag : QString::fromUtf8(buffer, size).split(QLatin1Char(','))) {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty())
            tags.append(trimmed);
    }
    return tags;
}

// Replaces the file's whole tag list and returns false when the system refuses. Tags must hold no
// comma, since fileTags would split them there. An empty list stores an empty value, which reads
// back as no tags.
bool ImportDocsScan::setFileTags(const QString &path, const QStringList &tags)
{
    const QByteArray encoded = QFile::encodeName(path);
    const QByteArray value = tags.join(QLatin1Char(',')).toUtf8();
    return ::setxattr(encoded.constData(), kTagsAttribute, value.constData(), size_t(value.size()), 0) == 0;
}
