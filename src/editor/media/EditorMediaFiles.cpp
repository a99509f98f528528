/*
 * Stores pictures and files with the document and writes the Markdown that links to them. Pasting
 * goes from pasteTheObject through requestUserAllowURLCanWrite to markdownSyntaxByObj and
 * saveData, while dropped files go from doCopyFilesInLibrary to markdownSyntaxBySaveFile. For
 * documents that are not text bundles both paths meet in storeUnlessPresent, which picks a free
 * path inside the document's folder, links an identical file if one is there, and otherwise writes
 * or copies. Text bundles take the content into the document itself. A failed step gives an empty
 * optional and nothing is inserted for it.
 */
#include "editor/media/EditorMediaFiles.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/textview/EditingPrimitives.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Digest.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

namespace primitives = velto::editor::EditingPrimitives;
using velto::platform::Files;
using velto::platform::localizedString;

namespace {

// Whether `path` lies in `folder` (both absolute, cleaned), or is that folder.
bool isInsideFolder(const QString &path, const QString &folder)
{
    // The slash is added before comparing, so "/a/media2" does not count as lying in "/a/media". A
    // base that already ends in a slash, such as the root, gets no second one.
    const QString base = QDir::cleanPath(folder);
    const QString item = QDir::cleanPath(path);
    return item == base || item.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

// The deepest existing folder of a path, made canonical (links resolved), so a check made before
// a folder exists still sees where it will really be.
QString canonicalExistingPart(const QString &path)
{
    QString current = QDir::cleanPath(path);
    QString rest;
    // Moves missing components from the end of the path into rest until something exists. If
    // "/a/link" points to "/b" and "x/y" below it is missing, current ends as "/a/link", rest as
    // "/x/y", and the result is "/b/x/y".
    while (!current.isEmpty() && !QFileInfo::exists(current)) {
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        // Nothing was found below the root, or the path is relative with no folder left. The empty
        // result makes fetchMediaSavePathWithNoExtPath refuse the path.
        if (slash <= 0)
            return {};
        rest = current.mid(slash) + rest;
        current = current.left(slash);
    }
    const QString canonical = QFileInfo(current).canonicalFilePath();
    return canonical.isEmpty() ? QString() : canonical + rest;
}

} // namespace

EditorMediaFiles::EditorMediaFiles(QPlainTextEdit &textView, QObject *parent)
    : QObject(parent ? parent : &textView)
    , m_textView(&textView)
{
}

EditorMediaFiles::FolderChooser &EditorMediaFiles::folderChooser()
{
    // Returned by reference, so another chooser can be put in its place. Whatever stands here has
    // to call chosen with an empty address when the user cancels, as requestUserAllowURLCanWrite
    // waits for that answer.
    static FolderChooser chooser = [](QWidget *window, const QUrl &start, std::function<void(const QUrl &)> chosen) {
        auto *dialog = new QFileDialog(window);
        // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setDirectory(start.toLocalFile());
        dialog->setLabelText(QFileDialog::Accept, localizedString("Allow"));
        dialog->setWindowTitle(localizedString("Images/RequestAllowWriteToFolderNote"));
        // finished comes for accepting and for cancelling, so the caller gets an answer in both
        // cases.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) {
            const QStringList files = dialog->selectedFiles();
            chosen(result == QDialog::Accepted && !files.isEmpty() ? QUrl::fromLocalFile(files.first()) : QUrl());
        });
        dialog->open();
    };
    return chooser;
}

EditorMediaFiles::FailureReporter &EditorMediaFiles::failureReporter()
{
    static FailureReporter reporter = [](QWidget *window, const QString &title, const QString &message) {
        QMRCommon::showAlertWithTitle(title, message, window, QMRCommon::AlertCompletion());
    };
    return reporter;
}

// The signal goes out even when no reporter is set; the reporter adds the visible message. An
// empty reporter function is allowed and shows nothing.
void EditorMediaFiles::reportFailure(const QString &message)
{
    Q_EMIT mediaFailed(message);
    if (failureReporter())
        failureReporter()(m_textView ? m_textView->window() : nullptr, localizedString("Error:"), message);
}

// ---- write access ---------------------------------------------------------------------------------

void EditorMediaFiles::requestUserAllowURLCanWrite(const QUrl &folderURL, Completion completion)
{
    // The completion runs before this method returns whenever no question is needed, and later,
    // from the folder chooser, otherwise. Callers must cope with both.
    const auto doc = document();
    if (!doc) {
        completion(false);
        return;
    }
    // An empty address stands for the document's own asset folder. It is read before a new
    // document is turned into a text bundle below.
    QUrl url = folderURL.isEmpty() ? doc->assetSaveToURL() : folderURL;
    // A new document keeps its media in a package of its own.
    if (doc->fileURL().isEmpty())
        doc->makeTextBundleDocument();
    // A text bundle carries its media itself, so no folder has to be writable. This comes before
    // the check for an empty address because a document without a file has just been made into a
    // bundle.
    if (doc->isTextBundleDocument()) {
        completion(true);
        return;
    }
    if (url.isEmpty()) {
        reportFailure(localizedString("The document has no folder to save media in."));
        completion(false);
        return;
    }
    if (QMRCommon::checkURLIsWritable(url) || QMRData::shared().authCheckURLIsInAuthFolders(url)) {
        completion(true);
        return;
    }
    // The chooser answers while the editor keeps running, so this object may be gone by then. The
    // pointer turns null in that case and the answer is a refusal.
    QPointer<EditorMediaFiles> self(this);
    folderChooser()(m_textView ? m_textView->window() : nullptr, url, [self, url, completion](const QUrl &chosen) {
        if (!self || chosen.isEmpty()) {
            completion(false);
            return;
        }
        QMRData::shared().authAddAuthFoldersWithURL(chosen);
        // The folder that is needed is tested, not the one that was chosen: picking some other
        // writable folder does not count as permission for this one.
        if (QMRCommon::checkURLIsWritable(url)) {
            completion(true);
            return;
        }
        // Choosing a folder grants no rights here: one the system will not let us write stays refused.
        if (failureReporter())
            failureReporter()(self->m_textView ? self->m_textView->window() : nullptr,
                              localizedString("Images/RequestDocumentFolder"),
                              localizedString("Images/RequestDocumentFolderNote") + QStringLiteral("\n") + url.toLocalFile());
        completion(false);
    });
}

// ---- paths ------------------------------------------------------------------------------------------

std::optional<QString> EditorMediaFiles::realExternalMediaFolderWithCodeFolderName(const QString &folderTemplate,
                                                                                  const QString &fileName,
                                                                                  const QDate &today)
{
    // An invalid date gives an empty string, which splits into one part instead of three; the
    // fixed values then stand in.
    QStringList parts = today.toString(QStringLiteral("yyyy-MM-dd")).split(QLatin1Char('-'));
    if (parts.size() != 3)
        parts = {QStringLiteral("2019"), QStringLiteral("01"), QStringLiteral("01")};
    // The template "/img/{mon}/{filename}/" with the file name "notes" in March becomes
    // "img/03/notes". An empty file name leaves {filename} standing as text.
    QString folder = folderTemplate;
    folder.replace(QLatin1String("{year}"), parts[0]);
    folder.replace(QLatin1String("{mon}"), parts[1]);
    folder.replace(QLatin1String("{day}"), parts[2]);
    if (!fileName.isEmpty())
        folder.replace(QLatin1String("{filename}"), fileName);
    // Only one slash is taken from each end. "//img" still starts with a slash afterwards and is
    // refused by the check below.
    if (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // The folder comes from a settings file inside the folder: it must stay under the base.
    if (folder.isEmpty() || QDir::isAbsolutePath(folder) || folder.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Runs after the placeholders are filled, so the file name is checked along with the template.
    // Both kinds of slash split, and only a component that is exactly ".." is refused; "a..b"
    // passes.
    for (const QString &component : folder.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
        if (component == QLatin1String(".."))
            return std::nullopt;
    return folder;
}

// Makes the folder that holds the path, not the path itself: "/a/b/c.png" creates "/a/b".
bool EditorMediaFiles::createDirIfNotExistWithFilePath(const QString &filePath)
{
    if (filePath.isEmpty())
        return false;
    return Files::createFolder(QFileInfo(filePath).absolutePath()).ok();
}

std::optional<QString> EditorMediaFiles::fetchMediaSavePathWithNoExtPath(const QString &name, const QString &fileExt,
                                                                         QString *linkPath, QString *error)
{
    // Every failure leaves through this helper, so the error text is set whenever the result is
    // empty, provided the caller gave a place for it.
    const auto fail = [error](const QString &message) -> std::optional<QString> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const auto doc = document();
    if (!doc)
        return fail(localizedString("The document has no folder to save media in."));
    QString folderTemplate;
    qint64 folderType = 0;
    // Gives the base folder and also fills in the template and the type that decide the subfolder
    // and the form of the link.
    const QUrl base = doc->mediaSaveURL(&folderTemplate, &folderType);
    if (base.isEmpty() || !base.isLocalFile())
        return fail(localizedString("The document has no folder to save media in."));
    const QString basePath = base.toLocalFile();
    QString folder = QStringLiteral("assets");
    // A library document uses its own numbered folder even if a template is set. The template
    // comes second, and "assets" remains when neither applies.
    if (doc->isLibraryDocument()) {
        folder = QStringLiteral("media/%1").arg(doc->libraryDocumentUUID());
    } else if (!folderTemplate.isEmpty()) {
        // completeBaseName drops only the last extension, so "my.notes.md" fills the placeholder
        // with "my.notes".
        const auto filled = realExternalMediaFolderWithCodeFolderName(
            folderTemplate, QFileInfo(doc->fileURL().toLocalFile()).completeBaseName());
        if (!filled)
            return fail(localizedString("The media folder \"%1\" of this folder's settings lies outside the folder.")
                            .arg(folderTemplate));
        folder = *filled;
    }
    // The slash goes only in front of the link for this type; the path on disk is built without
    // it.
    const QString prefix = folderType == 11 ? QStringLiteral("/") : QString();
    const QString extPart = fileExt.isEmpty() ? QString() : QStringLiteral(".") + fileExt;
    QString relative = QStringLiteral("%1/%2%3").arg(folder, name, extPart);
    // If "assets/cat.png" exists, "assets/cat-1.png" is tried, then "assets/cat-2.png", until a
    // name is free. The file itself is not created here.
    for (qint64 n = 1; QFileInfo::exists(basePath + QLatin1Char('/') + relative); ++n)
        relative = QStringLiteral("%1/%2-%3%4").arg(folder, name).arg(n).arg(extPart);
    const QString full = QDir::cleanPath(basePath + QLatin1Char('/') + relative);
    // Compares the places after links are resolved. If "assets" in "/doc" is a link to "/other",
    // the target resolves to "/other" and is refused. This has to come before createFolder, or
    // folders could be made outside the document's folder.
    const QString canonicalBase = canonicalExistingPart(basePath);
    const QString canonicalTarget = canonicalExistingPart(QFileInfo(full).absolutePath());
    if (canonicalBase.isEmpty() || canonicalTarget.isEmpty() || !isInsideFolder(canonicalTarget, canonicalBase))
        return fail(localizedString("The media folder \"%1\" lies outside the document's folder.").arg(folder));
    const auto made = Files::createFolder(QFileInfo(full).absolutePath());
    if (!made.ok())
        return fail(localizedString("The media folder could not be made: %1").arg(made.error()));
    // Set only on success. The link is relative to the base folder, while the return value is the
    // absolute path.
    if (linkPath)
        *linkPath = prefix + relative;
    return full;
}

// Looks for a file with the same content in the folder where saveToPath would go. The result is
// that file's bare name, and the planned name itself plays no part beyond its folder and
// extension.
std::optional<QString> EditorMediaFiles::checkIsMediaAlreadyAddWithObj(const std::variant<QByteArray, QString> &dataOrPath,
                                                                       const QString &saveToPath)
{
    if (saveToPath.isEmpty())
        return std::nullopt;
    std::optional<QString> digest;
    if (const auto *data = std::get_if<QByteArray>(&dataOrPath)) {
        // Null data means there is nothing to compare; data that is empty but not null still gets
        // a digest.
        if (data->isNull())
            return std::nullopt;
        digest = QString::fromLatin1(velto::platform::Digest::sha1(*data).toHex());
    } else {
        const QString &source = std::get<QString>(dataOrPath);
        if (source.isEmpty() || !QFileInfo(source).isFile())
            return std::nullopt;
        digest = Files::sha1Hex(source);
    }
    if (!digest)
        return std::nullopt;
    const QFileInfo planned(saveToPath);
    const QString ext = planned.suffix();
    const auto entries = Files::list(planned.absolutePath(), true);
    if (!entries)
        return std::nullopt;
    for (const QString &entry : *entries) {
        const QFileInfo info(planned.absolutePath() + QLatin1Char('/') + entry);
        // Only files with the same extension are hashed, which keeps the number of reads down. The
        // comparison respects case, so "JPG" and "jpg" do not match.
        if (info.suffix() != ext || !info.isFile())
            continue;
        // digest holds a value by now, so an entry that gives none cannot match.
        if (Files::sha1Hex(info.filePath()) == digest)
            return entry;
    }
    return std::nullopt;
}

QString EditorMediaFiles::cleanedFileName(const QString &baseName)
{
    // Round brackets mark the end of a Markdown link target, so they may not come from the file
    // name: "cat (1)" becomes "cat -1-". The cleaned name is used both for the stored file and for
    // the link text.
    QString cleaned = baseName;
    cleaned.replace(QLatin1Char('('), QLatin1Char('-'));
    cleaned.replace(QLatin1Char(')'), QLatin1Char('-'));
    cleaned.replace(QLatin1Char('&'), QLatin1Char('-'));
    return cleaned;
}

// Types other than JPEG and GIF fall back to "png".
QString EditorMediaFiles::extensionWithPictureType(int pictureType)
{
    switch (pictureType) {
    case PictureJPEG:
        return QStringLiteral("jpg");
    case PictureGIF:
        return QStringLiteral("gif");
    default:
        return QStringLiteral("png");
    }
}

// ---- Markdown ---------------------------------------------------------------------------------------

std::optional<QString> EditorMediaFiles::saveData(const QByteArray &data, const QString &identifierName,
                                                  const QString &ext, QString *path)
{
    const auto doc = document();
    if (!doc)
        return std::nullopt;
    // The document builds the Markdown for a text bundle itself; only the path below the bundle
    // has to be given here.
    if (doc->isTextBundleDocument()) {
        const QString name = QStringLiteral("%1.%2").arg(identifierName, ext);
        const QString markdown = doc->addTextBundleData(data, name);
        if (path)
            *path = QStringLiteral("assets/%1").arg(name);
        return markdown;
    }
    const auto linkPath = storeUnlessPresent(data, identifierName, ext);
    if (!linkPath)
        return std::nullopt;
    // The caller gets the link path as it is on disk; only the copy in the Markdown is
    // URL-encoded.
    if (path)
        *path = *linkPath;
    return QStringLiteral("![](%1)\n").arg(qmr::string::stringByURLEncodedString(*linkPath));
}

// fetchMediaSavePathWithNoExtPath offers a fresh name even when the content is already stored.
// With "cat.png" present it gives "assets/cat-1.png"; if the content is the same, the last part is
// replaced and the link becomes "assets/cat.png". Failures are reported here, so callers only pass
// the empty result on.
std::optional<QString> EditorMediaFiles::storeUnlessPresent(const std::variant<QByteArray, QString> &content,
                                                            const QString &name, const QString &ext)
{
    QString linkPath;
    QString error;
    const auto full = fetchMediaSavePathWithNoExtPath(name, ext, &linkPath, &error);
    if (!full) {
        reportFailure(error);
        return std::nullopt;
    }
    // An identical file already there is linked instead of a second copy.
    if (const auto found = checkIsMediaAlreadyAddWithObj(content, *full))
        return linkPath.left(linkPath.lastIndexOf(QLatin1Char('/')) + 1) + *found;
    if (const auto *data = std::get_if<QByteArray>(&content)) {
        const auto written = Files::writeAtomically(*full, *data);
        if (!written.ok()) {
            reportFailure(localizedString("The picture could not be saved: %1").arg(written.error()));
            return std::nullopt;
        }
    } else {
        // The path was free when it was picked. If a file has appeared there since, the copy fails
        // rather than replacing it.
        const auto copied = Files::copy(std::get<QString>(content), *full, Files::ExistingTarget::Fail);
        if (!copied.ok()) {
            reportFailure(localizedString("The file could not be copied: %1").arg(copied.error()));
            return std::nullopt;
        }
    }
    return linkPath;
}

std::optional<QString> EditorMediaFiles::markdownSyntaxByObj(const MediaObject &object, const QString &fileExt,
                                                             QString *path)
{
    QString ext = fileExt;
    QByteArray data;
    if (const auto *image = std::get_if<QImage>(&object)) {
        // A decoded image is encoded as PNG only when that is asked for. Any other extension,
        // "gif" included, gives JPEG data, so the extension is changed to match. Raw bytes are
        // stored as they come, under the given extension.
        if (ext == QLatin1String("png")) {
            data = qmr::image::convertImageToPngImageData(*image);
        } else {
            data = qmr::image::convertImageToJpegImageData(*image);
            ext = QStringLiteral("jpg");
        }
    } else {
        data = std::get<QByteArray>(object);
    }
    // Catches an image that could not be encoded as well as empty input, so no empty file is
    // written.
    if (data.isEmpty()) {
        reportFailure(localizedString("The picture holds no data to save."));
        return std::nullopt;
    }
    return saveData(data, QString::number(QMRCommon::nowDateUUID()), ext, path);
}

std::optional<QString> EditorMediaFiles::markdownSyntaxByObj(const MediaObject &object, int pictureType)
{
    return markdownSyntaxByObj(object, extensionWithPictureType(pictureType));
}

std::optional<QString> EditorMediaFiles::markdownSyntaxBySaveFile(const QString &sourcePath)
{
    const auto doc = document();
    if (!doc)
        return std::nullopt;
    const QFileInfo source(sourcePath);
    // "a.b.png" splits into the name "a.b" and the extension "png".
    const QString name = cleanedFileName(source.completeBaseName());
    const QString ext = source.suffix();
    if (doc->isTextBundleDocument()) {
        const QString markdown = doc->addTextBundleFileWithURL(
            QUrl::fromLocalFile(sourcePath), ext.isEmpty() ? name : QStringLiteral("%1.%2").arg(name, ext), name);
        // An empty answer from the document is taken as a file that could not be read.
        if (markdown.isEmpty()) {
            reportFailure(localizedString("The file could not be read: %1").arg(sourcePath));
            return std::nullopt;
        }
        return markdown;
    }
    const auto linkPath = storeUnlessPresent(sourcePath, name, ext);
    if (!linkPath)
        return std::nullopt;
    // The link text keeps the source's name although the stored file may be numbered: "report.pdf"
    // saved as "report-1.pdf" gives "[report.pdf](assets/report-1.pdf)". Pictures get the
    // exclamation mark and no extension in the text.
    const QString encoded = qmr::string::stringByURLEncodedString(*linkPath);
    if (QMRCommon::checkIsImageFileWithExtension(ext))
        return QStringLiteral("![%1](%2)\n").arg(name, encoded);
    return QStringLiteral("[%1%2](%3)\n").arg(name, ext.isEmpty() ? QString() : QStringLiteral(".") + ext, encoded);
}

// ---- inserting --------------------------------------------------------------------------------------

void EditorMediaFiles::pasteTheObject(const MediaObject &object, int pictureType, qsizetype characterIndex)
{
    if (!m_textView)
        return;
    // A negative index means the start of the selection. It is read now, because the selection may
    // move while the user is asked for a folder.
    const qsizetype index = characterIndex < 0 ? primitives::selectedRange(*m_textView).location : characterIndex;
    const auto doc = document();
    if (!doc)
        return;
    QPointer<EditorMediaFiles> self(this);
    // The object is captured by value, since the answer may come long after the caller's copy is
    // gone.
    requestUserAllowURLCanWrite(doc->assetSaveToURL(), [self, object, pictureType, index](bool granted) {
        if (!self || !granted || !self->m_textView)
            return;
        const auto markdown = self->markdownSyntaxByObj(object, pictureType);
        if (!markdown || markdown->isEmpty())
            return;
        // The text may have become shorter in the meantime: index 120 in a text of 100 characters
        // inserts at 100. The range has length 0, so no text is replaced.
        const qsizetype at = qBound<qsizetype>(0, index, primitives::textLength(*self->m_textView));
        primitives::insertStringWithDefaultFontAttribute(*self->m_textView, *markdown, {at, 0});
        Q_EMIT self->mediaInserted(at, *markdown);
    });
}

qsizetype EditorMediaFiles::fixDragLocationCharacterIndex(qsizetype index) const
{
    if (index <= 0 || !m_textView)
        return 0;
    // Steps back over the line break when the index is at the start of a line. In "abc" followed
    // by a break and "def", index 4 becomes 3, the end of the first line.
    if (primitives::characterAt(*m_textView, index - 1) == QLatin1Char('\n'))
        return index - 1;
    return index;
}

bool EditorMediaFiles::doCopyFilesInLibrary(const QStringList &paths, qsizetype characterIndex, bool isFixDrag)
{
    const auto doc = document();
    if (!doc || !m_textView)
        return false;
    const qsizetype length = primitives::textLength(*m_textView);
    qsizetype index = qBound<qsizetype>(0, characterIndex, length);
    bool inserted = false;
    // With a place to save media, the files are stored and linked. Without one, the paths
    // themselves go into the text.
    if (doc->isTextBundleDocument() || !doc->assetSaveToURL().path().isEmpty()) {
        if (isFixDrag)
            index = fixDragLocationCharacterIndex(index);
        QString markdown;
        for (const QString &path : paths) {
            if (QFileInfo(path).isDir())
                continue;
            // A file that fails is left out and the others still go in. The links are collected
            // first and inserted together at one index.
            if (const auto link = markdownSyntaxBySaveFile(path))
                markdown += *link;
        }
        if (!markdown.isEmpty()) {
            primitives::insertStringWithDefaultFontAttribute(*m_textView, markdown, {index, 0});
            inserted = true;
            QTextCursor cursor(m_textView->document());
            cursor.setPosition(int(qMin<qsizetype>(index, primitives::textLength(*m_textView))));
            const QRect caret = m_textView->cursorRect(cursor);
            // The scroll bar of a QPlainTextEdit counts lines, not pixels, so the block's first
            // line number can be set directly. Nothing moves if the caret's centre is already in
            // view.
            if (!m_textView->viewport()->rect().contains(caret.center()))
                m_textView->verticalScrollBar()->setValue(cursor.block().firstLineNumber());
            Q_EMIT mediaInserted(index, markdown);
        }
    } else {
        for (const QString &path : paths) {
            index = fixDragLocationCharacterIndex(index);
            const QString line = QStringLiteral("%1\n").arg(path);
            if (primitives::changeText(*m_textView, {index, 0}, line)) {
                inserted = true;
                index += line.size();
            }
        }
    }
    // Posted once for the whole batch, and not at all when nothing went into the text.
    if (inserted)
        postAddAttachmentNotification();
    return inserted;
}

// ---- announcing -------------------------------------------------------------------------------------

void EditorMediaFiles::postAddAttachmentNotificationWithUserInfo(const std::optional<QVariantMap> &userInfo)
{
    const auto doc = document();
    if (!doc)
        return;
    auto *center = &doc->environment().notifications();
    if (!doc->fileURL().isEmpty()) {
        // docURL is set last, so it replaces an entry of that name passed in by the caller.
        QVariantMap info = userInfo.value_or(QVariantMap());
        info.insert(QStringLiteral("docURL"), doc->fileURL());
        // Posted later through the main queue. The document is held weakly, so a waiting
        // notification does not keep a closed document alive.
        velto::platform::Dispatch::mainAsync([weak = std::weak_ptr<QMRZNDocument>(doc), info] {
            if (const auto alive = weak.lock())
                alive->environment().notifications().post(kQMRMDTextViewDidChangedAttachmentNotification, nullptr, info);
        });
    }
    // The sync notice goes out only when the caller gave no details, and only for library
    // documents stored in iCloud. It is posted at once, unlike the one above.
    if (!userInfo && doc->isLibraryDocument() && doc->environment().preferences().isLibraryStoreIniCloud()) {
        center->post(kQMRLibrarySyncItemAddNotification, nullptr,
                     {{QStringLiteral("op"), QStringLiteral("changed")},
                      {QStringLiteral("data"), QVariantMap{{QStringLiteral("aid"), qint64(doc->libraryDocumentUUID())}}},
                      {QStringLiteral("type"), QStringLiteral("media")}});
    }
    // Only the visible part is repainted, which also brings the picture views back into place
    // through updateRequest.
    if (m_textView)
        m_textView->viewport()->update(primitives::qmr_visibleRect(*m_textView));
}
