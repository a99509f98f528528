#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>


class QWebEngineProfile;

// The one hidden page of the application that converts HTML to GitHub-flavoured Markdown with the
// converter scripts in the assets folder (turndown with its GFM plug-in: "#" headings, fenced
// code, "*" emphasis, pipe tables, strikethrough, task lists). The page has no view, its profile
// keeps nothing on disk and blocks every network request, so converting pasted HTML fetches
// nothing; no channel object is exposed to it.
//
// Main thread only. A conversion asked for before the page has loaded waits for it.
class HTMLToMarkdownPage : public QObject
{
    Q_OBJECT

public:
    // The result of one conversion: the Markdown, or the error text.
    struct Result
    {
        std::optional<QString> markdown;
        QString error;
    };
    using Completion = std::function<void(const Result &result)>;

    // Made on first use (main thread) and kept until the application object goes.
    static HTMLToMarkdownPage &shared();
    ~HTMLToMarkdownPage() override;

    // The folder the converter scripts are read from (the assets folder by default).
    static void setAssetsFolderOverride(const QString &folder);

    // (Re)loads the minimal page; the converter scripts run again at its creation.
    void loadPage();
    // Loads the page unless it is loaded or loading: a warm-up ahead of the first conversion.
    void preloadPage();
    bool isLoaded() const { return m_loaded; }
    // How many network requests the page's profile has refused.
    int blockedRequestCount() const;

    // Converts `html`; the completion runs on the main thread.
    void convert(const QString &html, Completion completion);

    QWebEnginePage *page() const { return m_page; }

private:
    HTMLToMarkdownPage();
    void installScripts();
    void run(const QString &html, Completion completion);

    QWebEngineProfile *m_profile = nullptr;
    QPointer<QWebEnginePage> m_page;
    class BlockingInterceptor *m_interceptor = nullptr;
    bool m_loaded = false;
    QString m_missingResource;
    std::vector<std::pair<QString, Completion>> m_waiting;
};
