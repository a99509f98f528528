#pragma once

#include <QWebEngineUrlRequestInterceptor>

// The request policy of export pages. A document's raw HTML runs with its scripts in the export
// page, so the page may reach: its own scheme (the page and its files, checked by the scheme
// handler), the localfile scheme (the page libraries and checked files), data:, blob: and
// about: addresses, and, from the network, images and fonts only. file: addresses and every
// other remote request (scripts, frames, XHR, style sheets, navigations) are blocked.
class ExportRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit ExportRequestInterceptor(QObject *parent = nullptr);

    static bool isRequestAllowed(const QUrl &url, QWebEngineUrlRequestInfo::ResourceType type);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};
