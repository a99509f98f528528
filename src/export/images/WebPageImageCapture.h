#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <memory>

class ExportPageLoader;
class QMRZNDocumentBaseInfo;
class QWebEngineView;

// Captures a whole rendered page as one picture. The web view offers no whole-page capture, so
// the page is loaded again into a hidden view of the given width, its body's height is asked,
// and the view is grabbed in one piece when that height fits 8,192 device pixels, else tile by
// tile while the page is scrolled (each tile after the page has drawn two animation frames);
// the tiles are stitched into one image at the given device pixel ratio. A one-pixel line below
// the tile, whose colour changes with each scroll, tells the new frame from a stale one, and an
// invisible change over the rows in view makes the engine show that frame only once all of them
// are drawn. Whether
// a frame has settled is seen from cheap looks (the line and a few one-pixel columns); the
// whole tile is grabbed once it has, so the time grows with the page's height.
//
// A page whose picture would pass what JPEG and memory allow (65,500 pixels a side, 100
// megapixels) is captured at the largest scale that fits, and the result says so.
//
// One capture at a time; a new one cancels the one in progress (which then reports nothing).
// Main thread only.
class WebPageImageCapture : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        QImage image;
        // Why there is no image ("" with an image).
        QString error;
        // The pixels per CSS pixel the image was made at, and whether that is below the ratio asked.
        qreal scale = 1;
        bool scaledDown = false;
    };
    using Completion = std::function<void(const Result &result)>;

    explicit WebPageImageCapture(QObject *parent = nullptr);
    ~WebPageImageCapture() override;

    // Loads `html` (relative references against `baseURL`) at `cssWidth` CSS pixels and captures
    // it at `devicePixelRatio`; `prepareScript`, when given, runs on the page before measuring.
    void capture(const QString &html, const QUrl &baseURL, int cssWidth, qreal devicePixelRatio,
                 const QString &prepareScript, Completion done);
    void cancel();
    bool isCapturing() const { return bool(m_done); }

    // The page the capture renders (tests).
    ExportPageLoader *loader() const { return m_loader; }
    void setDoc(const std::weak_ptr<QMRZNDocumentBaseInfo> &doc);

    // Device pixels of one grab at most.
    static constexpr int kMaxTileDevicePixels = 8192;
    // The scale that keeps a picture of cssSize within the output limits, at most `wanted`.
    static qreal fittingScale(const QSizeF &cssSize, qreal wanted);

private:
    void pageLoaded(bool ok);
    void measured(const QVariant &answer);
    void grabNextTile();
    void waitForFramesThenGrab(quint64 run, int polls);
    void scheduleGrab(quint64 run);
    void grabTile(quint64 run);
    // What a cheap look at the view shows: the frame marker's colour, and a few one-pixel
    // columns across the view.
    struct Look
    {
        QColor marker;
        QByteArray pixels;
    };
    Look look() const;
    void finish(Result result);

    ExportPageLoader *m_loader = nullptr;
    std::unique_ptr<QWebEngineView> m_view;
    Completion m_done;
    QString m_prepareScript;
    quint64 m_run = 0;
    int m_cssWidth = 0;
    qreal m_ratio = 1;
    qreal m_scale = 1;
    int m_pageHeight = 0;
    int m_tileHeight = 0;
    int m_nextTop = 0;
    QImage m_image;
    int m_grabs = 0;
    int m_sameGrabs = 0;
    int m_tileNumber = 0;
    std::optional<Look> m_previousLook;
};
