#include "export/images/WebPageImageCapture.h"

#include "export/images/ImagesCombineLayout.h"
#include "foundation/web/ExportPageLoader.h"
#include "platform/Localization.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

using velto::platform::localizedString;

namespace {

// Polls for the page's two animation frames: every 10 ms, for at most 5 s.
constexpr int kFramePollInterval = 10;
constexpr int kMaxFramePolls = 500;
// Looks at one tile: 15 ms apart, at most 350 (some 5 s); equal looks after the first that
// settle it.
constexpr int kSettleInterval = 15;
constexpr int kMaxGrabsPerTile = 350;
constexpr int kEqualGrabsToSettle = 2;
// How many one-pixel columns across the view a look takes: closer together than the web
// engine's raster tiles (256 pixels), so a part of the frame still being drawn shows in one.
constexpr int kLookColumns = 8;

// A one-pixel line fixed at the bottom of the view, below the captured rows, whose colour the
// page changes together with each scroll: a grab that shows the tile's colour shows its frame.
//
// That frame may still lack parts of the page: the engine shows a new frame once the raster
// tiles that changed in it are drawn, and tiles that only came into view (when the view grew to
// the tile's height, or ahead of a scroll) may not be drawn yet; when its raster threads wait for
// a core, such a frame stays on screen long enough to look settled. So a second element, behind
// the page's content, covers the visible rows and draws a fully transparent gradient, whose angle
// changes with each tile: every tile in view changes in the frame that shows the marker, and the
// engine shows that frame only once all of them are drawn. The gradient leaves every pixel as it
// is.
const char *kMarkerScript =
    "(function(){var m=document.getElementById('velto_capture_frame_marker');"
    "if(!m){m=document.createElement('div');m.id='velto_capture_frame_marker';"
    "m.style.cssText='position:fixed;left:0;right:0;bottom:0;height:1px;z-index:2147483647;pointer-events:none;';"
    "document.documentElement.appendChild(m);"
    // Absolute, not fixed: a fixed element may be drawn as a layer of its own, apart from the
    // page's tiles.
    "var r=document.createElement('div');r.id='velto_capture_redraw';"
    "r.style.cssText='position:absolute;left:0;top:0;width:100%;height:0;z-index:-2147483647;pointer-events:none;';"
    "document.documentElement.appendChild(r);"
    // Room to scroll the last tile up to the page's end above the line.
    "document.documentElement.style.paddingBottom='2px';}return true;})()";

QColor markerColour(int tile)
{
    return QColor((tile * 67 + 30) % 256, (tile * 131 + 200) % 256, (tile * 29 + 90) % 256);
}

bool nearColour(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6
        && std::abs(a.blue() - b.blue()) <= 6;
}

const char *kMeasureScript =
    "(function(){var b=document.body?document.body.getBoundingClientRect().height:0;"
    "var d=document.documentElement?document.documentElement.scrollHeight:0;return JSON.stringify([b,d]);})()";

} // namespace

WebPageImageCapture::WebPageImageCapture(QObject *parent)
    : QObject(parent)
    , m_loader(new ExportPageLoader(this))
{
    connect(m_loader, &ExportPageLoader::loaded, this, &WebPageImageCapture::pageLoaded);
    // Scroll bars would take their width from the page and show in the picture.
    m_loader->page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
}

WebPageImageCapture::~WebPageImageCapture()
{
    // The view shows the loader's page: it goes first.
    m_view.reset();
}

void WebPageImageCapture::setDoc(const std::weak_ptr<QMRZNDocumentBaseInfo> &doc)
{
    m_loader->setDoc(doc);
}

qreal WebPageImageCapture::fittingScale(const QSizeF &cssSize, qreal wanted)
{
    qreal scale = wanted;
    const qreal longest = std::max(cssSize.width(), cssSize.height());
    if (longest > 0)
        scale = std::min(scale, qreal(ImagesCombineLayout::kMaxSide) / longest);
    const qreal area = cssSize.width() * cssSize.height();
    if (area > 0)
        scale = std::min(scale, std::sqrt(qreal(ImagesCombineLayout::kMaxPixels) / area));
    // Whole pixels must stay within the limits after rounding up.
    return scale < wanted ? scale * 0.9999 : scale;
}

void WebPageImageCapture::capture(const QString &html, const QUrl &baseURL, int cssWidth, qreal devicePixelRatio,
                                  const QString &prepareScript, Completion done)
{
    cancel();
    m_done = std::move(done);
    m_prepareScript = prepareScript;
    m_cssWidth = std::max(1, cssWidth);
    m_ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    m_image = QImage();
    if (!m_view) {
        m_view = std::make_unique<QWebEngineView>();
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->setAttribute(Qt::WA_ShowWithoutActivating);
        m_loader->attachView(m_view.get());
    }
    m_view->resize(m_cssWidth, 600);
    m_view->show();
    m_loader->load(html, baseURL);
}

void WebPageImageCapture::cancel()
{
    ++m_run;
    m_done = nullptr;
    m_image = QImage();
}

void WebPageImageCapture::pageLoaded(bool ok)
{
    if (!m_done)
        return;
    if (!ok) {
        finish({QImage(), localizedString("The page could not be rendered for the picture."), 1, false});
        return;
    }
    const quint64 run = m_run;
    if (!m_prepareScript.isEmpty())
        m_loader->page()->runJavaScript(m_prepareScript);
    m_loader->page()->runJavaScript(QLatin1String(kMeasureScript), [this, run, guard = QPointer(this)](const QVariant &answer) {
        if (guard && run == m_run)
            measured(answer);
    });
}

void WebPageImageCapture::measured(const QVariant &answer)
{
    const QJsonArray heights = QJsonDocument::fromJson(answer.toString().toUtf8()).array();
    const double body = heights.at(0).toDouble();
    const double document = heights.at(1).toDouble();
    // The body's height unless the document is shorter: no empty area below a short page.
    const double height = (body > 0 && (document <= 0 || body < document)) ? body : document;
    m_pageHeight = int(std::ceil(height - 0.01));
    if (m_pageHeight <= 0) {
        finish({QImage(), localizedString("The page has nothing to capture."), 1, false});
        return;
    }
    m_scale = fittingScale(QSizeF(m_cssWidth, m_pageHeight), m_ratio);
    const QSize pixels(int(std::ceil(m_cssWidth * m_scale - 0.001)), int(std::ceil(m_pageHeight * m_scale - 0.001)));
    m_image = QImage(pixels, QImage::Format_RGB32);
    if (m_image.isNull()) {
        finish({QImage(), localizedString("There is not enough memory for a picture of this page."), 1, false});
        return;
    }
    m_image.fill(Qt::white);
    // One CSS pixel below the tile for the frame marker.
    m_tileHeight = std::min(m_pageHeight, std::max(1, int(std::floor(kMaxTileDevicePixels / m_ratio)) - 1));
    m_view->resize(m_cssWidth, m_tileHeight + 1);
    m_nextTop = 0;
    m_tileNumber = 0;
    m_loader->page()->runJavaScript(QLatin1String(kMarkerScript));
    grabNextTile();
}

void WebPageImageCapture::grabNextTile()
{
    if (m_nextTop >= m_pageHeight) {
        Result result;
        result.image = m_image;
        result.scale = m_scale;
        result.scaledDown = m_scale < m_ratio * 0.999;
        m_image = QImage();
        finish(result);
        return;
    }
    const int scrollTop = std::min(m_nextTop, m_pageHeight - m_tileHeight);
    const quint64 run = m_run;
    ++m_tileNumber;
    const QColor marker = markerColour(m_tileNumber);
    m_loader->page()->runJavaScript(
        QStringLiteral("window.scrollTo(0,%1);"
                       "var m=document.getElementById('velto_capture_frame_marker');if(m){m.style.background='%2';}"
                       // The redraw element over the rows in view, wherever its containing block is.
                       "var r=document.getElementById('velto_capture_redraw');if(r){"
                       "r.style.top=(parseFloat(r.style.top||'0')-r.getBoundingClientRect().top)+'px';"
                       "r.style.height=window.innerHeight+'px';"
                       "r.style.backgroundImage='linear-gradient(%3deg,rgba(0,0,0,0),rgba(0,0,0,0))';}"
                       "window.__veltoCaptureFrames=false;"
                       "requestAnimationFrame(function(){requestAnimationFrame(function(){"
                       "window.__veltoCaptureFrames=true;});});true")
            .arg(scrollTop)
            .arg(marker.name())
            .arg(m_tileNumber % 2 ? 0 : 90),
        [this, run, guard = QPointer(this)](const QVariant &) {
            if (guard && run == m_run)
                waitForFramesThenGrab(run, 0);
        });
}

void WebPageImageCapture::waitForFramesThenGrab(quint64 run, int polls)
{
    // The frames count only once the page has taken the view's new height.
    m_loader->page()->runJavaScript(
        QStringLiteral("window.__veltoCaptureFrames===true&&window.innerHeight===%1").arg(m_tileHeight + 1),
        [this, run, polls, guard = QPointer(this)](const QVariant &answer) {
            if (!guard || run != m_run)
                return;
            if (answer.toBool() || polls >= kMaxFramePolls) {
                m_grabs = 0;
                m_sameGrabs = 0;
                m_previousLook.reset();
                scheduleGrab(run);
                return;
            }
            QTimer::singleShot(kFramePollInterval, this, [this, run, polls] {
                if (run == m_run)
                    waitForFramesThenGrab(run, polls + 1);
            });
        });
}

void WebPageImageCapture::scheduleGrab(quint64 run)
{
    QTimer::singleShot(kSettleInterval, this, [this, run] {
        if (run == m_run)
            grabTile(run);
    });
}

WebPageImageCapture::Look WebPageImageCapture::look() const
{
    // A grab costs as much as the pixels it takes: a whole tile is some 50 MB, a column or the
    // marker's line a few kilobytes.
    Look result;
    const int width = m_view->width();
    const int height = m_view->height();
    const QImage marker = m_view->grab(QRect(0, height - 1, width, 1)).toImage();
    if (!marker.isNull())
        result.marker = marker.pixelColor(marker.width() / 2, marker.height() - 1);
    for (int i = 0; i < kLookColumns; ++i) {
        const int x = (width * (2 * i + 1)) / (2 * kLookColumns);
        const QImage column = m_view->grab(QRect(x, 0, 1, height)).toImage().convertToFormat(QImage::Format_RGB32);
        result.pixels.append(reinterpret_cast<const char *>(column.constBits()), column.sizeInBytes());
    }
    return result;
}

void WebPageImageCapture::grabTile(quint64 run)
{
    if (run != m_run)
        return;
    // The page's frames reach the view a little after the page has drawn them: the tile counts
    // once the view shows the frame marker in this tile's colour. Parts of a large frame may
    // still be rasterising when it is shown: the tile also waits until looks in a row agree.
    // Only then is the whole view grabbed, once, and kept when the view did not change meanwhile.
    ++m_grabs;
    const Look now = look();
    const bool current = nearColour(now.marker, markerColour(m_tileNumber));
    m_sameGrabs = (current && m_previousLook && now.pixels == m_previousLook->pixels) ? m_sameGrabs + 1 : 0;
    if (current)
        m_previousLook = now;
    else
        m_previousLook.reset();
    if (m_sameGrabs < kEqualGrabsToSettle) {
        if (m_grabs < kMaxGrabsPerTile) {
            scheduleGrab(run);
            return;
        }
        finish({QImage(), localizedString("The page did not draw in time for the picture."), 1, false});
        return;
    }
    QImage tile = m_view->grab().toImage();
    tile.setDevicePixelRatio(1);
    if (tile.isNull()) {
        finish({QImage(), localizedString("The page could not be drawn into a picture."), 1, false});
        return;
    }
    const Look after = look();
    if (after.pixels != now.pixels
        || !nearColour(tile.pixelColor(tile.width() / 2, tile.height() - 1), markerColour(m_tileNumber))) {
        // The frame changed while it was grabbed: look again.
        m_sameGrabs = 0;
        m_previousLook = after;
        if (m_grabs < kMaxGrabsPerTile) {
            scheduleGrab(run);
            return;
        }
        finish({QImage(), localizedString("The page did not draw in time for the picture."), 1, false});
        return;
    }
    m_previousLook.reset();
    const int scrollTop = std::min(m_nextTop, m_pageHeight - m_tileHeight);
    const int bottom = std::min(m_nextTop + m_tileHeight, m_pageHeight);
    // The tile's own pixels per CSS pixel (the view's screen), whatever the output scale.
    const qreal tileRatio = qreal(tile.height()) / qreal(m_tileHeight + 1);
    const QRectF source(0, (m_nextTop - scrollTop) * tileRatio, tile.width(), (bottom - m_nextTop) * tileRatio);
    const QRectF target(0, m_nextTop * m_scale, m_image.width(), (bottom - m_nextTop) * m_scale);
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, tile, source);
    painter.end();
    m_nextTop = bottom;
    grabNextTile();
}

void WebPageImageCapture::finish(Result result)
{
    Completion done = std::move(m_done);
    m_done = nullptr;
    ++m_run;
    if (m_view)
        m_view->hide();
    if (done)
        done(result);
}
