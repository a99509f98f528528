#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMRTextViewStateData;
class QWebEngineView;
namespace velto::platform {
class NetworkReachability;
}

// Platform services the rest of the application shares: the editor view-state store, the
// reachability monitor, image coder registration, opening URLs, link resolution, image-type
// detection and collecting the local media of rendered HTML.
class QMRPlatform
{
public:
    using TextViewStates = QHash<QUrl, std::shared_ptr<QMRTextViewStateData>>;

    // Tests make instances of their own; the application uses shared().
    QMRPlatform();
    ~QMRPlatform();
    QMRPlatform(const QMRPlatform &) = delete;
    QMRPlatform &operator=(const QMRPlatform &) = delete;

    static QMRPlatform &shared();

    // ------------------------------------------------------------------------------------------
    // Editor view-state store (main thread only)
    // ------------------------------------------------------------------------------------------

    void addTextViewStateData(const QUrl &documentURL, const std::shared_ptr<QMRTextViewStateData> &stateData);
    std::shared_ptr<QMRTextViewStateData> getTextViewStateByURL(const QUrl &documentURL) const;
    // Loads the store once the application has finished launching, ageing every state by one launch.
    void readTextViewStateDataFromDisk();
    void saveTextViewStateDataToDisk() const;
    const TextViewStates &textViewStateDataDic() const { return m_textViewStateDataDic; }

    // A state not stored again for this many launches is dropped at the next one.
    static constexpr qint64 kTextViewStateMaxLaunches = 365;

    // ------------------------------------------------------------------------------------------
    // Other services
    // ------------------------------------------------------------------------------------------

    // The internet reachability monitor, created on first access (main thread) and kept.
    velto::platform::NetworkReachability &netWorkReachability();

    QUrl currentVersionBrowerMediaURL() const { return m_currentVersionBrowerMediaURL; }
    void setCurrentVersionBrowerMediaURL(const QUrl &url) { m_currentVersionBrowerMediaURL = url; }

    // The WebP and HEIF coders live with the image helpers, which hand their registrations in
    // here; addSDImageEncoderSupport() runs them, WebP first, once at launch.
    using ImageCoderRegistration = std::function<void()>;
    static void setImageCoderRegistrations(ImageCoderRegistration webp, ImageCoderRegistration heif);
    static void addSDImageEncoderSupport();

    static void openURL(const QUrl &url);
    static QUrl fetchFullURLWithBaseURL(const QUrl &baseURL, const QString &linkAddress);
    static QString imageFileExtWithData(const QByteArray &data);
    // Dictionaries with "html", "path", "url" (QUrl), "filename", "filenameEncoded" and, for
    // links, "linkText"; images first, then links, each in document order. Only files inside the
    // folder a source is resolved against are collected, or, when `containmentURL` is a local
    // folder, files inside that folder (links resolved); `outsideCount`, when given, grows by one
    // for each existing file left out for lying outside, and `outsideSources` gets its source.
    static QList<QVariantMap> fetchImagesAttachmentsInfoWithHtml(const QString &html, const QUrl &mediaURL,
                                                                 const QUrl &rootURL, bool isGetAttachments,
                                                                 const QUrl &containmentURL = QUrl(),
                                                                 int *outsideCount = nullptr,
                                                                 QStringList *outsideSources = nullptr);
    static bool checkIsReadmeDocWithURL(const QUrl &url);

    // ------------------------------------------------------------------------------------------
    // Web-view pool (main thread only)
    // ------------------------------------------------------------------------------------------

    // The pool lives in velto_foundation_web, above this library, and installs its operations
    // here at start-up (QMRWebViewPool::installInPlatform). Without it fetching answers null.
    struct WebViewPool
    {
        std::function<QWebEngineView *(const QString &key)> fetch;
        std::function<void(const QString &key)> free;
    };
    void setWebViewPool(WebViewPool pool) { m_webViewPool = std::move(pool); }
    QWebEngineView *fetchWKWebViewWithUUID(const QString &key = QString()) const
    {
        return m_webViewPool.fetch ? m_webViewPool.fetch(key) : nullptr;
    }
    void freeWKWebViewByUUID(const QString &key) const
    {
        if (m_webViewPool.free)
            m_webViewPool.free(key);
    }

private:
    WebViewPool m_webViewPool;
    TextViewStates m_textViewStateDataDic;
    QUrl m_currentVersionBrowerMediaURL;
    std::unique_ptr<velto::platform::NetworkReachability> m_netWorkReachability;
};
