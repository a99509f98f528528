/*
 * Sorts clipboard and drag data by kind and turns it into text edits or stored media in one plain
 * text editor. Paste and drop each test the kinds in a fixed order: text goes in through the
 * editing primitives, while pictures and files go to the shared EditorMediaFiles object, which
 * saves them and inserts their Markdown. Work that waits for folder access or a download finishes
 * in a callback, so those callbacks carry their own copies of the data and recheck their guarded
 * pointers before touching the editor.
 */
#include "editor/media/EditorPasteboard.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/media/EditorMediaFiles.h"
#include "editor/media/RemoteDataFetcher.h"
#include "editor/textview/EditingPrimitives.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Localization.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QJSEngine>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <memory>

namespace primitives = velto::editor::EditingPrimitives;
using velto::platform::localizedString;

namespace {

// The function-local static is handed out by reference, so the setter writes through it and the
// whole process shares one path. Empty selects the script in the resource folder.
QString &tableScriptPath()
{
    static QString path;
    return path;
}

// Order matters to readPicture(): the first listed format that decodes wins, so PNG is tried
// before JPEG.
const QStringList &pictureFormats()
{
    static const QStringList formats{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                     QStringLiteral("image/gif"), QStringLiteral("image/bmp"),
                                     QStringLiteral("image/webp"), QStringLiteral("image/tiff")};
    return formats;
}

// Looks only at the advertised formats and decodes nothing, so a yes here can still end in a null
// image from readPicture(). Callers that need pixels must check for that.
bool hasPicture(const QMimeData *source)
{
    if (source->hasImage())
        return true;
    for (const QString &format : pictureFormats())
        if (source->hasFormat(format))
            return true;
    return false;
}

// Prefers the image Qt already offers, then decodes the encoded formats one by one. A format that
// is present but does not decode is passed over, and a null image comes back when none works.
QImage readPicture(const QMimeData *source)
{
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull())
            return image;
    }
    for (const QString &format : pictureFormats()) {
        if (!source->hasFormat(format))
            continue;
        const QImage image = qmr::image::decodeImageData(source->data(format));
        if (!image.isNull())
            return image;
    }
    return {};
}

// The first URL of the data: text/uri-list, else the first line of text/x-moz-url.
QUrl firstURL(const QMimeData *source)
{
    if (source->hasUrls() && !source->urls().isEmpty())
        return source->urls().first();
    if (source->hasFormat(QLatin1String(EditorPasteboard::kMozURLType))) {
        // A zero second byte marks little-endian UTF-16, as "h" is stored as 68 00. The size is
        // halved because fromUtf16() counts 16-bit units: 8 bytes make 4 characters.
        const QByteArray raw = source->data(QLatin1String(EditorPasteboard::kMozURLType));
        // Firefox writes UTF-16.
        QString text = raw.size() >= 2 && raw.at(1) == 0
                           ? QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2)
                           : QString::fromUtf8(raw);
        // This type puts the address on the first line and the title on the second. Trimming also
        // removes a carriage return left before the line break.
        return QUrl(text.section(QLatin1Char('\n'), 0, 0).trimmed());
    }
    return {};
}

// Text of its own (QMimeData::hasText() also answers yes for a URL list).
bool hasPlainText(const QMimeData *source)
{
    // The prefix test accepts types with a parameter, such as "text/plain;charset=utf-8".
    for (const QString &format : source->formats())
        if (format == QLatin1String("text/plain") || format.startsWith(QLatin1String("text/plain;")))
            return true;
    return false;
}

bool hasURL(const QMimeData *source)
{
    return (source->hasUrls() && !source->urls().isEmpty()) || source->hasFormat(QLatin1String(EditorPasteboard::kMozURLType));
}

// Expects the suffix in lower case and without its dot. Zero means no known picture type, which
// makes paste() insert the address as text.
int pictureTypeForExtension(const QString &ext)
{
    if (ext == QLatin1String("gif"))
        return EditorMediaFiles::PictureGIF;
    if (ext == QLatin1String("png"))
        return EditorMediaFiles::PicturePNG;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return EditorMediaFiles::PictureJPEG;
    return 0;
}

QString urlAsText(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// A copy of the drag's data that outlives the drag (the drop may wait for the user).
std::shared_ptr<QMimeData> copyOf(const QMimeData *source)
{
    auto copy = std::make_shared<QMimeData>();
    // The copy is made format by format because the original belongs to the drag and cannot be
    // read once the drop has ended.
    for (const QString &format : source->formats())
        copy->setData(format, source->data(format));
    // Qt carries a ready image as a QVariant rather than as encoded bytes, so copying the byte
    // formats alone could lose it.
    if (source->hasImage())
        copy->setImageData(source->imageData());
    return copy;
}

} // namespace

// Without a parent the text view becomes the owner, so this object is deleted along with it. The
// view and the media object are referenced, not owned.
EditorPasteboard::EditorPasteboard(QPlainTextEdit &textView, EditorMediaFiles &media, QObject *parent)
    : QObject(parent ? parent : &textView)
    , m_textView(&textView)
    , m_media(&media)
{
}

void EditorPasteboard::setTableScriptPath(const QString &path)
{
    tableScriptPath() = path;
}

// Runs the script's markdownTableWithStr function on the cell text. A missing file, a script error
// or a missing result each give an empty string, and paste() then inserts the raw cells instead.
QString EditorPasteboard::markdownTableFromString(const QString &text)
{
    const QString path = tableScriptPath().isEmpty() ? QMRData::resourceFolderPath() + QStringLiteral("/tbhelper.js")
                                                     : tableScriptPath();
    const auto script = qmr::string::readUtf8File(path);
    if (!script)
        return {};
    // A new engine for each call keeps script globals from carrying over between pastes. The
    // script must be evaluated before its function can be looked up on the global object.
    QJSEngine engine;
    const QJSValue loaded = engine.evaluate(*script, path);
    if (loaded.isError())
        return {};
    const QJSValue result = engine.globalObject().property(QStringLiteral("markdownTableWithStr")).call({text});
    // Calling something that is not a function yields undefined, so this also covers a script
    // without the function. Unchecked, toString() would paste the word "undefined" or "null".
    if (result.isError() || result.isUndefined() || result.isNull())
        return {};
    return result.toString();
}

// Remote addresses are left out, and a null source gives an empty list. Callers use emptiness to
// decide whether the data counts as files.
QStringList EditorPasteboard::localFilePaths(const QMimeData *source)
{
    QStringList paths;
    if (!source || !source->hasUrls())
        return paths;
    for (const QUrl &url : source->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

// The source must not be null. Without the LibreOffice type, plain text is required next to the
// HTML because paste() takes the cells from it; the HTML only proves that this is a table.
bool EditorPasteboard::isSpreadsheetTable(const QMimeData *source) const
{
    if (source->hasFormat(QLatin1String(kLibreOfficeTableType)))
        return true;
    if (!source->hasHtml() || !hasPlainText(source))
        return false;
    // Cells copied from a spreadsheet: one table and no other text around it.
    const QString html = source->html();
    // The second search starts 6 characters on, the length of "<table", so it cannot find the same
    // tag again. A nested table counts as a second one and rules the data out.
    const qsizetype first = html.indexOf(QLatin1String("<table"), 0, Qt::CaseInsensitive);
    if (first < 0 || html.indexOf(QLatin1String("<table"), first + 6, Qt::CaseInsensitive) >= 0)
        return false;
    const qsizetype end = html.lastIndexOf(QLatin1String("</table>"), -1, Qt::CaseInsensitive);
    // Skips the 8 characters of "</table>". For "<p>Hi</p><table>...</table>" this leaves
    // "<p>Hi</p>", which strips down to "Hi", so the data is not treated as a spreadsheet.
    const QString outside = html.left(first) + (end > first ? html.mid(end + 8) : QString());
    // The style, script and head alternative comes first so that those blocks go with their
    // content. If only their tags were removed, the CSS inside would look like text around the
    // table.
    static const QRegularExpression ignored(QStringLiteral("<(style|script|head)[^>]*>[\\s\\S]*?</\\1>|<[^>]*>|&nbsp;"),
                                            QRegularExpression::CaseInsensitiveOption);
    return QString(outside).remove(ignored).trimmed().isEmpty();
}

void EditorPasteboard::insertPlainInStyleFont(const QString &text)
{
    if (m_textView && !text.isEmpty())
        primitives::insertText(*m_textView, text);
}

QString EditorPasteboard::copyText() const
{
    if (!m_textView)
        return {};
    QString text = m_textView->textCursor().selectedText();
    // QTextCursor::selectedText() separates blocks with U+2029 and soft breaks with U+2028. Both
    // become "\n" so that other programs see ordinary lines.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return qmr::string::stringByRemoveAttachmentCharacter(text);
}

bool EditorPasteboard::canPaste(const QMimeData *source)
{
    return source && (hasPlainText(source) || source->hasHtml() || hasPicture(source) || hasURL(source));
}

bool EditorPasteboard::canPasteToPNG(const QMimeData *source)
{
    return source && hasPicture(source);
}

bool EditorPasteboard::canPasteToPainText(const QMimeData *source)
{
    return source && (hasPlainText(source) || source->hasHtml());
}

// Passes no index, so the picture goes to the selection's start. True means the picture was handed
// over, not that it was saved, since access to the folder may still have to be asked for.
bool EditorPasteboard::pasteToPNG(const QMimeData *source)
{
    if (!source || !m_media)
        return false;
    const QImage image = readPicture(source);
    if (image.isNull())
        return false;
    m_media->pasteTheObject(image, EditorMediaFiles::PicturePNG);
    m_media->postAddAttachmentNotification();
    return true;
}

// The data's own plain text wins over flattened HTML. A bare URL list gives false, because
// hasPlainText() does not count it as text.
bool EditorPasteboard::pasteToPainText(const QMimeData *source)
{
    if (!source)
        return false;
    QString text;
    if (hasPlainText(source))
        text = source->text();
    else if (source->hasHtml())
        text = QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    else
        return false;
    insertPlainInStyleFont(text);
    return true;
}

void EditorPasteboard::insertRemotePicture(const QUrl &url, int pictureType, qsizetype index, bool pathOnFailure)
{
    QPointer<EditorPasteboard> self(this);
    RemoteDataFetcher::fetch(url, this, [self, url, pictureType, index, pathOnFailure](const QByteArray &data,
                                                                                        const QString &error) {
        if (!self || !self->m_media || !self->m_textView)
            return;
        // The bytes must decode as a picture, so an error page delivered in place of the image is
        // reported as a failure.
        if (!data.isEmpty() && !qmr::image::decodeImageData(data).isNull()) {
            // The downloaded bytes are passed on rather than the decoded image, because bytes are
            // saved as they are and a GIF keeps its frames.
            self->m_media->pasteTheObject(data, pictureType, index);
            self->m_media->postAddAttachmentNotification();
            Q_EMIT self->remoteReadFinished(true);
            return;
        }
        self->m_media->reportFailure(localizedString("The picture at %1 could not be read: %2")
                                         .arg(url.toString(), error.isEmpty() ? localizedString("no picture") : error));
        if (pathOnFailure) {
            // The text may have become shorter during the download, so the index is clamped: 40 in
            // a text now 25 long becomes 25. The zero-length range replaces nothing.
            const qsizetype at = qBound<qsizetype>(0, index, primitives::textLength(*self->m_textView));
            primitives::changeText(*self->m_textView, {at, 0}, urlAsText(url));
        }
        Q_EMIT self->remoteReadFinished(false);
    });
}

// Splits the paths in two: existing files are copied into the document's media, while folders and
// paths that do not exist are inserted as text, one per line.
void EditorPasteboard::pasteFiles(const QStringList &paths)
{
    if (!m_media || !m_textView)
        return;
    const auto selection = primitives::selectedRange(*m_textView);
    QStringList files;
    QString text;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            files.append(path);
        else
            text += path + QLatin1Char('\n');
    }
    insertPlainInStyleFont(text);
    if (files.isEmpty())
        return;
    const auto doc = m_media->document();
    const qsizetype index = selection.location + selection.length;
    // The answer may come after the media object is gone, so the callback holds a guarded pointer.
    // A refusal skips the files but leaves the text already inserted.
    QPointer<EditorMediaFiles> media(m_media);
    m_media->requestUserAllowURLCanWrite(doc ? doc->assetSaveToURL() : QUrl(), [media, files, index](bool granted) {
        if (media && granted)
            media->doCopyFilesInLibrary(files, index, false);
    });
}

// The first matching kind wins: spreadsheet cells, local files, picture, plain text, HTML, then a
// bare address. True means the paste was dealt with, even if nothing was inserted; false is kept
// for a missing source, view or media object and for a read-only view.
bool EditorPasteboard::paste(const QMimeData *source)
{
    if (!source || !m_textView || !m_media || m_textView->isReadOnly())
        return false;
    // Cells of a spreadsheet.
    if (isSpreadsheetTable(source)) {
        // The LibreOffice bytes are used only when there is no plain text beside them.
        const QString cells = source->hasFormat(QLatin1String(kLibreOfficeTableType)) && !hasPlainText(source)
                                  ? QString::fromUtf8(source->data(QLatin1String(kLibreOfficeTableType)))
                                  : source->text();
        const QString table = markdownTableFromString(cells);
        insertPlainInStyleFont(table.isEmpty() ? cells : table);
        return true;
    }
    const bool picture = hasPicture(source);
    const bool text = hasPlainText(source);
    const bool rich = source->hasHtml();
    const bool url = hasURL(source);
    if (!picture && !text && !rich && !url)
        return true;
    // File names.
    const QStringList files = localFilePaths(source);
    // Files are tested before picture data, so a copied picture file that also offers image data
    // is stored as a file.
    if (!files.isEmpty()) {
        pasteFiles(files);
        return true;
    }
    const qsizetype index = primitives::selectedRange(*m_textView).location;
    if (picture) {
        // The GIF bytes go on undecoded, since a QImage holds a single frame and the animation
        // would be lost.
        if (source->hasFormat(QStringLiteral("image/gif"))) {
            m_media->pasteTheObject(source->data(QStringLiteral("image/gif")), EditorMediaFiles::PictureGIF, index);
            m_media->postAddAttachmentNotification();
            return true;
        }
        const QImage image = readPicture(source);
        // Only the path part of the address is examined, so "/a/pic.PNG?w=2" gives "png".
        const QString ext = url ? QFileInfo(firstURL(source).path()).suffix().toLower() : QString();
        if (ext == QLatin1String("gif")) {
            // The animated picture itself, read from where it lives.
            QPointer<EditorPasteboard> self(this);
            // The decoded clipboard image is captured as a fallback: if the download brings no
            // data, that still picture is stored as JPEG. The signal reports false only when both
            // are missing.
            RemoteDataFetcher::fetch(firstURL(source), this, [self, image, index](const QByteArray &data, const QString &) {
                if (!self || !self->m_media)
                    return;
                if (!data.isEmpty())
                    self->m_media->pasteTheObject(data, EditorMediaFiles::PictureGIF, index);
                else if (!image.isNull())
                    self->m_media->pasteTheObject(image, EditorMediaFiles::PictureJPEG, index);
                self->m_media->postAddAttachmentNotification();
                Q_EMIT self->remoteReadFinished(!data.isEmpty() || !image.isNull());
            });
            return true;
        }
        if (image.isNull()) {
            m_media->reportFailure(localizedString("The picture on the clipboard could not be read."));
            return true;
        }
        m_media->pasteTheObject(image, ext == QLatin1String("png") ? EditorMediaFiles::PicturePNG
                                                                   : EditorMediaFiles::PictureJPEG,
                                index);
        m_media->postAddAttachmentNotification();
        return true;
    }
    if (text) {
        primitives::insertText(*m_textView, source->text());
        return true;
    }
    if (rich) {
        insertPlainInStyleFont(QTextDocumentFragment::fromHtml(source->html()).toPlainText());
        return true;
    }
    const QUrl address = firstURL(source);
    const int type = pictureTypeForExtension(QFileInfo(address.path()).suffix().toLower());
    if (type != 0) {
        // The last argument makes a failed download insert the address as text, so the paste still
        // leaves something behind.
        insertRemotePicture(address, type, index, true);
        return true;
    }
    insertPlainInStyleFont(urlAsText(address));
    return true;
}

// ---- drop -------------------------------------------------------------------------------------------

qsizetype EditorPasteboard::characterIndexOfPoint(const QPoint &viewportPoint) const
{
    if (!m_textView)
        return 0;
    return m_textView->cursorForPosition(viewportPoint).position();
}

bool EditorPasteboard::draggingEntered(QDragEnterEvent *event) const
{
    const QMimeData *data = event->mimeData();
    if (!data || !m_textView || m_textView->isReadOnly())
        return false;
    // Qt may name either the view or its viewport as the drag source, so both are compared.
    const bool fromHere = event->source() == m_textView || event->source() == m_textView->viewport();
    // Media are only ever copied, so a source that does not allow copying is refused. Picture data
    // from this same view falls through to the text test below.
    if (!localFilePaths(data).isEmpty() || (hasPicture(data) && !fromHere)) {
        if (!(event->possibleActions() & Qt::CopyAction))
            return false;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    // Text dragged within the view is moved; text from elsewhere is copied, and refused if its
    // source does not allow that.
    if (hasPlainText(data)) {
        if (fromHere) {
            event->setDropAction(Qt::MoveAction);
        } else {
            if (!(event->possibleActions() & Qt::CopyAction))
                return false;
            event->setDropAction(Qt::CopyAction);
        }
        event->accept();
        return true;
    }
    return false;
}

// False leaves the drop to the view, as for text moved inside it. Plain text from elsewhere is
// inserted at once, while media wait for write access.
bool EditorPasteboard::performDragOperation(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !m_textView || !m_media)
        return false;
    const bool fromHere = event->source() == m_textView || event->source() == m_textView->viewport();
    const bool media = !localFilePaths(data).isEmpty() || hasPicture(data);
    // Text moved within the view is the view's own drop.
    if (fromHere && !media)
        return false;
    // The position is worked out now because the event no longer exists when the access answer
    // arrives later.
    const qsizetype index = characterIndexOfPoint(event->position().toPoint());
    event->setDropAction(fromHere ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    if (!media) {
        performDragWithDraggingInfo(data, index);
        return true;
    }
    const auto kept = copyOf(data);
    const auto doc = m_media->document();
    QPointer<EditorPasteboard> self(this);
    m_media->requestUserAllowURLCanWrite(doc ? doc->assetSaveToURL() : QUrl(), [self, kept, index](bool granted) {
        if (self && granted)
            self->performDragWithDraggingInfo(kept.get(), index);
    });
    return true;
}

// Unlike paste(), this tests a picture with an address before local files. Pictures and text use
// the index moved off a line start, while files pass the raw index and ask for that correction
// through the last argument.
bool EditorPasteboard::performDragWithDraggingInfo(const QMimeData *data, qsizetype index)
{
    if (!data || !m_textView || !m_media)
        return false;
    // A picture dragged from a web page.
    if (hasPicture(data) && hasURL(data)) {
        const qsizetype at = m_media->fixDragLocationCharacterIndex(index);
        const QUrl url = firstURL(data);
        QString format;
        // The formats in the data outrank the address: PNG data from a path ending in ".gif" is
        // treated as PNG. The suffix decides only when none of the three is offered.
        if (data->hasFormat(QStringLiteral("image/gif")))
            format = QStringLiteral("gif");
        else if (data->hasFormat(QStringLiteral("image/png")))
            format = QStringLiteral("png");
        else if (data->hasFormat(QStringLiteral("image/jpeg")))
            format = QStringLiteral("jpg");
        else
            format = QFileInfo(url.path()).suffix().toLower();
        if (format == QLatin1String("gif")) {
            if (data->hasFormat(QStringLiteral("image/gif"))) {
                m_media->pasteTheObject(data->data(QStringLiteral("image/gif")), EditorMediaFiles::PictureGIF, at);
                m_media->postAddAttachmentNotification();
            } else {
                // Here a failed download is only reported, and no address is inserted as text.
                insertRemotePicture(url, EditorMediaFiles::PictureGIF, at, false);
            }
            return true;
        }
        const QImage image = readPicture(data);
        if (image.isNull())
            return false;
        m_media->pasteTheObject(image, format == QLatin1String("png") ? EditorMediaFiles::PicturePNG
                                                                      : EditorMediaFiles::PictureJPEG,
                                at);
        m_media->postAddAttachmentNotification();
        return true;
    }
    const QStringList files = localFilePaths(data);
    if (!files.isEmpty())
        return m_media->doCopyFilesInLibrary(files, index, true);
    // A picture alone (another application's image data).
    if (hasPicture(data)) {
        const QImage image = readPicture(data);
        if (image.isNull())
            return false;
        m_media->pasteTheObject(image, EditorMediaFiles::PictureJPEG, m_media->fixDragLocationCharacterIndex(index));
        m_media->postAddAttachmentNotification();
        return true;
    }
    if (hasPlainText(data)) {
        const qsizetype at = m_media->fixDragLocationCharacterIndex(index);
        // The zero-length range inserts at the drop point without replacing any text.
        primitives::insertStringWithDefaultFontAttribute(*m_textView, data->text(), {at, 0});
        return true;
    }
    return false;
}
