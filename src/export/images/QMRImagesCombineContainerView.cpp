/*
 * Collects dropped and added pictures and shows them combined by the current style. Adding a
 * picture only extends the list and raises the change count; buildImageStyleView must follow to
 * lay out, render and show the result, then announce it. The rendered picture is held by a child
 * view laid over the canvas, and outputImage reads it back from there, so the preview and the
 * output are the same image at full size.
 */
#include "export/images/QMRImagesCombineContainerView.h"

#include "editor/media/EditorImageLoader.h"
#include "export/images/ImageExportFiles.h"
#include "export/images/ImagesCombineInput.h"
#include "platform/Localization.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPen>
#include <QUrl>

using velto::platform::localizedString;

namespace {

// Shows the combined picture scaled to fit and centred; it takes no drops, so they reach the
// canvas under it.
class CombinedImageView : public QWidget
{
public:
    explicit CombinedImageView(QWidget *parent) : QWidget(parent)
    {
        setAcceptDrops(false);
        // The view covers the whole canvas, so without this it would take the mouse events meant
        // for the canvas.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const QImage &image() const { return m_image; }
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scales up as well as down: a 400 x 200 picture in a 200 x 200 view is drawn 200 x 100,
        // and 50 from the top.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) * 0.5, (height() - fitted.height()) * 0.5), fitted);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

QMRImagesCombineContainerView::QMRImagesCombineContainerView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
}

QMRImagesCombineContainerView::~QMRImagesCombineContainerView() = default;

void QMRImagesCombineContainerView::setStyleType(quint64 style)
{
    m_styleType = style;
    buildImageStyleView();
}

// Null images are dropped without raising the count. The canvas isn't rebuilt here, so that
// several pictures can be added for one rebuild by the caller.
void QMRImagesCombineContainerView::addInputImage(const QImage &image)
{
    if (image.isNull())
        return;
    QImage copy = image;
    // With a ratio of 1 the painter's source rectangles match the image's real pixels, which the
    // layout measures.
    copy.setDevicePixelRatio(1);
    m_inputImages.append(copy);
    incrementChangeCount();
}

// Takes the last n pictures off. More than there are empties the list; zero or less removes none,
// though the count still rises and the canvas is rebuilt.
void QMRImagesCombineContainerView::clearTheInputImagesWithNumber(qsizetype n)
{
    if (n > 0)
        m_inputImages.resize(std::max<qsizetype>(0, m_inputImages.size() - n));
    incrementChangeCount();
    buildImageStyleView();
}

void QMRImagesCombineContainerView::incrementChangeCount()
{
    ++m_inputImagesChangeCount;
    Q_EMIT inputImagesChangeCountChanged(m_inputImagesChangeCount);
}

ImagesCombineLayout::Input QMRImagesCombineContainerView::layoutInput() const
{
    ImagesCombineLayout::Input input;
    input.styleType = m_styleType;
    input.width = double(m_outputWidth);
    input.height = double(m_outputHeight);
    input.space = double(m_itemSpace);
    input.isCut = m_isCutImg;
    for (const QImage &image : m_inputImages)
        input.imageSizes.append(QSizeF(image.size()));
    return input;
}

// Checks the size before rendering, so a picture over the limits is never allocated. A null result
// with tooLarge false means the layout was empty or the image couldn't be created.
QImage QMRImagesCombineContainerView::buildOutputImage(bool *tooLarge) const
{
    const ImagesCombineLayout::Result layout = ImagesCombineLayout::buildLayout(layoutInput());
    const bool fits = ImagesCombineLayout::fitsOutputLimits(ImagesCombineLayout::pixelSize(layout.size));
    if (tooLarge)
        *tooLarge = !fits;
    return fits ? ImagesCombineLayout::renderLayout(layout, m_inputImages) : QImage();
}

// Makes the child view on first use, hidden. After that, whether the view is hidden tells
// outputImage if there is a result, so showing and hiding it must stay in step with its image.
void QMRImagesCombineContainerView::buildImageStyleView()
{
    if (!m_imageView) {
        m_imageView = new CombinedImageView(this);
        m_imageView->setGeometry(rect());
        m_imageView->hide();
    }
    auto *view = static_cast<CombinedImageView *>(m_imageView.data());
    // Cleared first because the branch without images doesn't set it, and an old message could
    // otherwise remain.
    m_outputTooLarge = false;
    if (m_inputImages.isEmpty()) {
        view->setImage({});
        view->hide();
    } else {
        view->setImage(buildOutputImage(&m_outputTooLarge));
        view->setVisible(!view->image().isNull());
    }
    update();
    Q_EMIT outputImageChanged();
}

QImage QMRImagesCombineContainerView::outputImage() const
{
    // isHidden reports an explicit hide, not whether the widget is on screen, so the output is
    // available even while the window isn't shown.
    if (!m_imageView || m_imageView->isHidden())
        return {};
    return static_cast<const CombinedImageView *>(m_imageView.data())->image();
}

void QMRImagesCombineContainerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Midlight));
    // The message can be seen because the child view is hidden when there is no rendered picture.
    if (m_outputTooLarge && !m_inputImages.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                         localizedString("The combined picture is too large: at most 65,500 pixels a side and "
                                         "100 megapixels. Choose a smaller width, height or layout."));
    }
    if (m_highlight)
        ImageExportFiles::strokeHighlightFrame(painter, *this);
}

void QMRImagesCombineContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The child isn't in a layout, so it has to follow the canvas size by hand.
    if (m_imageView)
        m_imageView->setGeometry(rect());
}

void QMRImagesCombineContainerView::setHighlight(bool highlight)
{
    m_highlight = highlight;
    update();
}

void QMRImagesCombineContainerView::dragEnterEvent(QDragEnterEvent *event)
{
    setHighlight(true);
    event->acceptProposedAction();
}

void QMRImagesCombineContainerView::dragMoveEvent(QDragMoveEvent *event)
{
    setHighlight(true);
    event->acceptProposedAction();
}

void QMRImagesCombineContainerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setHighlight(false);
    event->accept();
}

// The pictures are taken in first and the canvas is rebuilt once for the whole drop. Remote
// pictures that arrive later rebuild it themselves.
void QMRImagesCombineContainerView::dropEvent(QDropEvent *event)
{
    performDragOperation(event->mimeData());
    event->acceptProposedAction();
    setHighlight(false);
    buildImageStyleView();
}

// An image together with addresses wins over the addresses, so the same picture isn't added twice.
// Otherwise local files are read at once and http or https addresses are fetched; other schemes
// are ignored.
bool QMRImagesCombineContainerView::performDragOperation(const QMimeData *mime)
{
    if (mime->hasImage() && mime->hasUrls()) {
        // A picture dragged from a web page with its address: the picture itself, never a fetch.
        addInputImage(qvariant_cast<QImage>(mime->imageData()));
    } else if (mime->hasUrls()) {
        for (const QUrl &url : mime->urls()) {
            if (url.isLocalFile()) {
                addInputImage(ImagesCombineInput::imageWithContentsOfFile(url.toLocalFile()));
            } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
                fetchRemoteImage(url);
            }
        }
    } else if (mime->hasImage()) {
        addInputImage(qvariant_cast<QImage>(mime->imageData()));
    }
    // Raised once more for the drop itself, even if nothing loaded: two readable local files take
    // the count from 5 to 8.
    incrementChangeCount();
    return true;
}

void QMRImagesCombineContainerView::fetchRemoteImage(const QUrl &url)
{
    EditorImageLoader::shared().loadImageWithURL(url, EditorImageLoader::DecodeFirstFrameOnly, this,
                                                 [this](const QImage &image, const QString &) {
                                                     // A failed fetch leaves the pictures and the count
                                                     // as they were.
                                                     if (image.isNull())
                                                         return;
                                                     addInputImage(image);
                                                     // The drop's own rebuild may already be over when
                                                     // the picture arrives, so it needs one of its own to
                                                     // appear.
                                                     buildImageStyleView();
                                                 });
}
