/*
 * Loads one inline picture and shows it in a click view for each text view, found by that view's
 * key in a registry common to all cells. A set-up method picks the source and hands it to
 * loadImageWithKey, which puts a placeholder or the picture into the view and records its size.
 * Each new size is reported through layoutChanged; layoutInTextView then computes the frame and
 * places the view. A text view has to be registered before its cells are laid out, as an unknown
 * one gets a computed layout but no picture view.
 */
#include "editor/media/QMRImageAttachmentCell.h"

#include "editor/media/EditorImageLoader.h"
#include "editor/media/QMRClickImageView.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "platform/Localization.h"

#include <QFileInfo>
#include <QPainter>
#include <QPlainTextEdit>

namespace {

QHash<QString, QMRImageAttachmentCell::TextViewEntry> &textViews()
{
    // One table for the whole process, made on first use and shared by every cell.
    static QHash<QString, QMRImageAttachmentCell::TextViewEntry> entries;
    return entries;
}

QImage drawnPlaceholder(const QString &text, const QColor &colour)
{
    QImage image(int(QMRImageAttachmentCell::kPlaceholderWidth), int(QMRImageAttachmentCell::kPlaceholderHeight),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    // The inset keeps the 2-pixel outline, which reaches one pixel to each side of its path,
    // inside the image.
    painter.drawRoundedRect(QRectF(image.rect()).adjusted(2, 2, -2, -2), 10, 10);
    QFont font = painter.font();
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

bool isWebAddress(const QString &path)
{
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

} // namespace

void QMRImageAttachmentCell::registerTextView(const QString &key, QPlainTextEdit *textView,
                                              std::function<void(const QVariantMap &)> clickAction)
{
    // A second registration under the same key replaces the first.
    textViews().insert(key, TextViewEntry{textView, std::move(clickAction)});
}

void QMRImageAttachmentCell::unregisterTextView(const QString &key)
{
    // Only the entry goes; picture views that cells made for this key stay in those cells.
    textViews().remove(key);
}

QString QMRImageAttachmentCell::keyOfTextView(const QPlainTextEdit *textView)
{
    if (!textView)
        return {};
    // The table is keyed the other way round, so this is a linear search. Null or an unregistered
    // view gives an empty key.
    for (auto it = textViews().constBegin(); it != textViews().constEnd(); ++it)
        if (it->textView == textView)
            return it.key();
    return {};
}

QImage QMRImageAttachmentCell::namedImage(const QString &name)
{
    static QHash<QString, QImage> images;
    const auto found = images.constFind(name);
    if (found != images.constEnd())
        return *found;
    QImage image;
    // The assets folder comes first, the copy under the resource folder second.
    const auto fromAssets = [](const QString &file) {
        QImage read(QMRDataPreviewAssets::assetsFolderPath() + QStringLiteral("/static/") + file);
        if (read.isNull())
            read = QImage(QMRData::resourceFolderPath() + QStringLiteral("/preview-assets/static/") + file);
        return read;
    };
    if (name == QLatin1String("loading"))
        image = fromAssets(QStringLiteral("loading@2x.png"));
    else if (name == QLatin1String("loading-error"))
        image = fromAssets(QStringLiteral("loading-error@2x.png"));
    // A name other than the two above has no file and arrives here directly, ending in the last
    // branch.
    if (image.isNull()) {
        if (name == QLatin1String("loading"))
            image = drawnPlaceholder(velto::platform::localizedString("Loading…"), QColor(0x88, 0x88, 0x88));
        else if (name == QLatin1String("loading-error"))
            image = drawnPlaceholder(velto::platform::localizedString("Image failed to load"), QColor(0xc0, 0x39, 0x2b));
        else
            image = drawnPlaceholder(velto::platform::localizedString("Image type not supported"), QColor(0x88, 0x88, 0x88));
    }
    images.insert(name, image);
    return image;
}

QMRImageAttachmentCell::QMRImageAttachmentCell() = default;

QMRImageAttachmentCell::~QMRImageAttachmentCell()
{
    // The views belong to their text views; a cell that goes does not remove them (the index
    // removes them before it drops a cell).
}

// ---- views ------------------------------------------------------------------------------------------

QMRClickImageView *QMRImageAttachmentCell::imgViewByKey(const QString &key) const
{
    // The map does not keep views alive: one deleted with its text view reads as null here, just
    // like a missing key.
    return dicImageViews.value(key).data();
}

QMRClickImageView *QMRImageAttachmentCell::imgViewByTextView(const QPlainTextEdit *textView) const
{
    if (!textView)
        return nullptr;
    return imgViewByKey(keyOfTextView(textView));
}

QMRClickImageView *QMRImageAttachmentCell::fetchImageViewWithKey(const QString &key)
{
    if (QMRClickImageView *view = imgViewByKey(key))
        return view;
    // An unregistered key gives an empty entry, and the view is made without a parent.
    // layoutInTextView gives it the right one later.
    const TextViewEntry entry = textViews().value(key);
    auto *view = new QMRClickImageView(entry.textView ? entry.textView->viewport() : nullptr);
    // Stays hidden until reCalImageSize shows it.
    view->hide();
    dicImageViews.insert(key, view);
    return view;
}

void QMRImageAttachmentCell::removeUIViewByTextView(const QPlainTextEdit *textView)
{
    if (!textView)
        return;
    // The key comes from the registry, so this must run before unregisterTextView; afterwards the
    // view can no longer be found by its text view.
    const QString key = keyOfTextView(textView);
    if (QPointer<QMRClickImageView> view = dicImageViews.take(key))
        delete view.data();
}

void QMRImageAttachmentCell::removeAllViews()
{
    // Deleting through the guarded pointers does no harm for views that went earlier with their
    // text view.
    for (const auto &view : std::as_const(dicImageViews))
        delete view.data();
    dicImageViews.clear();
}

// ---- set-up -----------------------------------------------------------------------------------------

QUrl QMRImageAttachmentCell::localFileURL(const QString &path, const QUrl &baseURL) const
{
    // Paths in the text are percent-encoded: /img/a%20b.png under /docs gives /docs/img/a b.png.
    // If decoding fails the result is the base folder itself, which loadImageWithKey turns down
    // because it is a directory.
    const QString decoded = qmr::string::stringByURLDecodedString(path).value_or(QString());
    QString base = baseURL.isLocalFile() ? baseURL.toLocalFile() : baseURL.path();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QString relative = decoded;
    // Leading slashes go, so a path that looks absolute is still taken relative to the base.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return QUrl::fromLocalFile(base + relative);
}

std::optional<QUrl> QMRImageAttachmentCell::checkIsICloudDriveImgWithPath(const QString &, const QUrl &) const
{
    // No cloud-drive placeholders or coordinated reads on this platform.
    return std::nullopt;
}

void QMRImageAttachmentCell::setupMediaWithURL(const QUrl &baseURL, const QString &path, const QString &textViewKey)
{
    m_mediaPath = path;
    // A path that is already loaded is not loaded again. reloadMediaWithMediaBaseURL gets past
    // this by clearing m_innerPath first.
    if (path.isEmpty() || path == m_innerPath)
        return;
    if (path.startsWith(QLatin1String("data:image/")) && path.contains(QLatin1String(";base64,"))) {
        // The marker ;base64, is 8 characters long, so the data starts 8 after its position. Such
        // a picture is decoded on the spot, without the loader, and its path is not stored in
        // m_innerPath, so the same text is decoded again on the next call.
        const QString encoded = path.mid(path.indexOf(QLatin1String(";base64,")) + 8);
        const QImage image = EditorImageLoader::decodeImage(QByteArray::fromBase64(encoded.toLatin1()));
        if (!image.isNull()) {
            QMRClickImageView *view = fetchImageViewWithKey(textViewKey);
            view->setImage(image);
            updateImageWithSize(image.size(), view, true);
        }
        return;
    }
    // On this platform the cloud-drive check never asks for a coordinated read.
    checkIsICloudDriveImgWithPath(path, baseURL);
    loadImageWithKey(textViewKey, std::nullopt, path, baseURL);
    m_innerPath = path;
    m_innerMediaURL = baseURL;
    innerKey = textViewKey;
}

void QMRImageAttachmentCell::setupMediaWithFileWrapper(const std::optional<QMRFileWrapper> &fileWrapper,
                                                       const QString &path, const QUrl &docURL,
                                                       const QString &textViewKey)
{
    m_mediaPath = path;
    if (path.isEmpty() || path == m_innerPath)
        return;
    const QUrl onDisk = localFileURL(path, docURL);
    // A file on disk wins over the wrapper, which serves only when the path is neither a web
    // address nor an existing file.
    if (!isWebAddress(path) && QFileInfo::exists(onDisk.toLocalFile())) {
        loadImageWithKey(textViewKey, std::nullopt, path, docURL);
        fwTextbundle.reset();
    } else if (isWebAddress(path)) {
        loadImageWithKey(textViewKey, std::nullopt, path, docURL);
        fwTextbundle.reset();
    } else {
        loadImageWithKey(textViewKey, fileWrapper, path, QUrl::fromLocalFile(QMRData::resourceFolderPath()));
        // Kept because a reload without any base URL needs the wrapper again; the other two
        // branches drop it.
        fwTextbundle = fileWrapper;
    }
    m_innerPath = path;
    innerKey = textViewKey;
}

void QMRImageAttachmentCell::reloadMediaWithMediaBaseURL(const QUrl &baseURL)
{
    if (!baseURL.isEmpty())
        m_innerMediaURL = baseURL;
    // No key means there is no text view to load for yet.
    if (innerKey.isEmpty())
        return;
    // Copied before m_innerPath is cleared below. Inline data never fills m_innerPath, so the path
    // last asked for steps in.
    const QString path = m_innerPath.isEmpty() ? m_mediaPath : m_innerPath;
    // A known base URL, given now or earlier, goes before the wrapper.
    if (!m_innerMediaURL.isEmpty()) {
        m_innerPath.clear();
        setupMediaWithURL(m_innerMediaURL, path, innerKey);
    } else if (fwTextbundle) {
        m_innerPath.clear();
        setupMediaWithFileWrapper(fwTextbundle, path, baseURL, innerKey);
    }
}

void QMRImageAttachmentCell::loadImageWithKey(const QString &key, const std::optional<QMRFileWrapper> &fileWrapper,
                                              const QString &path, const QUrl &baseURL)
{
    // The query is cut off first, so a.svg?x=1 still counts as svg.
    const bool isSVG = QFileInfo(path.section(QLatin1Char('?'), 0, 0)).suffix().toLower() == QLatin1String("svg");
    QMRClickImageView *view = fetchImageViewWithKey(key);
    const QSizeF placeholder(kPlaceholderWidth, kPlaceholderHeight);
    // Raised on every load, also on those that end without the loader, so that a late answer to an
    // earlier request is recognised and dropped.
    ++m_loadGeneration;
    if (fileWrapper) {
        // The bytes are already in memory, so the picture is ready before this returns and the
        // error picture takes its place if they cannot be decoded.
        QImage image = EditorImageLoader::decodeImage(fileWrapper->regularFileContents);
        if (image.isNull())
            image = namedImage(QStringLiteral("loading-error"));
        view->setImage(image);
        updateImageWithSize(image.size(), view, true);
        postAttachmentFinishNotification();
        return;
    }
    QUrl source;
    unsigned options = EditorImageLoader::DecodeFirstFrameOnly | EditorImageLoader::ScaleDownLargeImages;
    if (isWebAddress(path)) {
        source = QUrl(path);
    } else {
        m_isLocalImage = true;
        const QUrl file = fileWrapper ? QUrl() : localFileURL(path, baseURL);
        m_attachmentAssetURL = file;
        const bool existed = isLocalFileExist;
        const QFileInfo info(file.toLocalFile());
        isLocalFileExist = info.exists() && !info.isDir();
        if (!isLocalFileExist) {
            // The error picture is set when the view is still empty or the file was there last
            // time. Repeated loads of a file that stays missing thus change nothing and cause no
            // new layout.
            if (!view->hasImage() || existed) {
                view->setImage(namedImage(QStringLiteral("loading-error")));
                updateImageWithSize(placeholder, view, true);
            }
            return;
        }
        source = file;
        // A local file can change under the same address, so these two options are added for local
        // files only.
        options |= EditorImageLoader::RetryFailed | EditorImageLoader::RefreshCached;
    }
    m_attachmentAssetURL = source;
    // Not loaded at all; a text placeholder appears instead. This comes after the check above, so
    // a missing local svg shows the error picture.
    if (isSVG) {
        view->setImage(namedImage(QStringLiteral("loading-unsupport")));
        updateImageWithSize(placeholder, view, true);
        return;
    }
    // The size falls back to the placeholder's while loading, but a view that has a picture keeps
    // it until the new one arrives.
    updateImageWithSize(placeholder, view, true);
    if (!view->hasImage())
        view->setImage(namedImage(QStringLiteral("loading")));
    const quint64 generation = m_loadGeneration;
    // The answer may come after the cell or the view is gone, so neither is held strongly. The
    // cell must be owned by a shared_ptr, or the weak pointer is empty and the result is dropped.
    std::weak_ptr<QMRImageAttachmentCell> weak = weak_from_this();
    QPointer<QMRClickImageView> guardView(view);
    EditorImageLoader::shared().loadImageWithURL(
        source, options, view, [weak, guardView, generation, placeholder](const QImage &image, const QString &) {
            const auto cell = weak.lock();
            // Needs a living cell, a living view and no newer load started since.
            if (!cell || !guardView || generation != cell->m_loadGeneration)
                return;
            cell->isLoadImageError = false;
            QSizeF size = image.size();
            if (image.isNull()) {
                guardView->setImage(namedImage(QStringLiteral("loading-error")));
                size = placeholder;
                cell->isLoadImageError = true;
            } else {
                guardView->setImage(image);
            }
            // This already calls layoutChanged; the call after the notification is a second one,
            // so the callback has to cope with repeats.
            cell->updateImageWithSize(size, guardView, true);
            cell->postAttachmentFinishNotification();
            if (cell->layoutChanged)
                cell->layoutChanged();
        });
}

// ---- size and layout --------------------------------------------------------------------------------

void QMRImageAttachmentCell::updateImageWithSize(const QSizeF &size, QMRClickImageView *view, bool isRetina)
{
    // Two pixels count as one point: a picture of 800 x 600 is laid out as 400 x 300. The
    // placeholder sizes are halved the same way.
    imageSize = isRetina ? QSizeF(size.width() / 2.0, size.height() / 2.0) : size;
    if (view)
        view->resize(imageSize.toSize());
    if (layoutChanged)
        layoutChanged();
}

void QMRImageAttachmentCell::reCalImageSize()
{
    // Only the view of the key last set up is resized and shown, not those in other text views.
    QMRClickImageView *view = imgViewByKey(innerKey);
    if (!view)
        return;
    view->resize(imageSize.toSize());
    view->show();
    if (layoutChanged)
        layoutChanged();
}

QSizeF QMRImageAttachmentCell::scaleImageSizeToWidth(double width, const QSizeF &size)
{
    // Shrinks but never enlarges: 600 x 400 into a width of 300 gives 300 x 200, while 200 x 100
    // stays. A size without width is returned unchanged, which avoids dividing by zero.
    const double factor = width < size.width() && size.width() > 0 ? double(float(width / size.width())) : 1.0;
    return QSizeF(size.width() * factor, size.height() * factor);
}

double QMRImageAttachmentCell::imgLineHeightWithWidth(double width, double orgHeight) const
{
    // Once firstCalImageSize is set, the line height follows it and not the picture's present
    // size: 600 x 200 at a width of 300 gives 100, whatever orgHeight is.
    if (firstCalImageSize.width() > 1)
        return scaleImageSizeToWidth(width, firstCalImageSize).height();
    return orgHeight;
}

QMRImageAttachmentCell::Layout QMRImageAttachmentCell::cellFrameForLineWidth(double lineWidth, double padding,
                                                                             double lineY) const
{
    // For a line of 600, padding 5 and no indent, 590 is available. A set width of 300 lowers that
    // to 300, so an image size of 400 x 200 becomes 300 x 150 at x = 10, in a cell 584 wide. A set
    // width of 0 means no limit.
    double available = lineWidth - 2 * padding - headIndent;
    if (imageSetingWidth > 0 && available > double(imageSetingWidth))
        available = double(imageSetingWidth);
    const QSizeF fitted = scaleImageSizeToWidth(available, imageSize);
    Layout layout;
    layout.viewFrame = QRectF(QPointF(headIndent + padding + 5, lineY), fitted);
    layout.cellSize = QSizeF(lineWidth - 16, imgLineHeightWithWidth(available, fitted.height()));
    return layout;
}

QMRImageAttachmentCell::Layout QMRImageAttachmentCell::layoutInTextView(QPlainTextEdit *textView, double lineWidth,
                                                                        double padding, double lineY, quint64 charIndex)
{
    attachmentCharIndex = charIndex;
    const Layout layout = cellFrameForLineWidth(lineWidth, padding, lineY);
    const QString key = keyOfTextView(textView);
    if (key.isEmpty())
        return layout;
    QMRClickImageView *view = imgViewByKey(key);
    if (!view) {
        // First layout in this text view: the reload works on innerKey, so it is set first, and
        // loading makes the view. The layout above was computed before, so a size changed here
        // reaches the text through layoutChanged.
        innerKey = key;
        reloadMedia();
        view = imgViewByKey(key);
    }
    if (view) {
        // Only on a real change, because setParent hides the widget.
        if (view->parentWidget() != textView->viewport())
            view->setParent(textView->viewport());
        // Renewed on every layout, as edits earlier in the text move the picture's position and
        // clicks report it.
        view->setCharIndex(charIndex);
        // Set once for each view, so an action registered later under the same key does not reach
        // a view that already has one.
        if (!view->hasAction()) {
            const TextViewEntry entry = textViews().value(key);
            if (entry.clickAction)
                view->setAction(entry.clickAction);
        }
        view->setGeometry(layout.viewFrame.toRect());
    }
    return layout;
}
