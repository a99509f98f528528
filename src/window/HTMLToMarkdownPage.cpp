/*
 * Runs HTML through converter scripts inside a hidden web page and hands back Markdown or an error
 * through a callback. Loading installs the scripts and sets a small page; conversions asked for
 * earlier wait in a queue that the load-finished handler empties. A conversion is then one script
 * call with the HTML passed as JSON.
 */
#include "window/HTMLToMarkdownPage.h"

#include "foundation/web/QMRDataPreviewAssets.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>

namespace {

QString &assetsOverride()
{
    static QString folder;
    return folder;
}

} // namespace

// Refuses every request the page makes, except the page's own inline content.
class BlockingInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // QUrl gives the scheme in lower case, so plain comparisons do. A data: picture passes
        // uncounted; an https: or file: one is blocked and adds 1 to the count.
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("about"))
            return;
        info.block(true);
        blocked.fetchAndAddRelaxed(1);
    }

    QAtomicInt blocked = 0;
};

namespace {

HTMLToMarkdownPage *sharedPage = nullptr;

// The page goes before its profile, and both before the application's web engine ends.
void deleteSharedPage()
{
    delete sharedPage;
    sharedPage = nullptr;
}

} // namespace

HTMLToMarkdownPage &HTMLToMarkdownPage::shared()
{
    if (!sharedPage) {
        sharedPage = new HTMLToMarkdownPage();
        // Qt runs the routine while the application object is being destroyed. It is registered
        // only when a page is made.
        qAddPostRoutine(deleteSharedPage);
    }
    return *sharedPage;
}

HTMLToMarkdownPage::~HTMLToMarkdownPage()
{
    // The order is explicit because QObject would delete its children as they were added, the
    // profile first. The interceptor is the profile's child and goes with it.
    delete m_page;
    delete m_profile;
}

void HTMLToMarkdownPage::setAssetsFolderOverride(const QString &folder)
{
    assetsOverride() = folder;
}

HTMLToMarkdownPage::HTMLToMarkdownPage()
{
    // No storage name: off the record.
    m_profile = new QWebEngineProfile(this);
    m_interceptor = new BlockingInterceptor(m_profile);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    m_page = new QWebEnginePage(m_profile, this);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
        m_loaded = true;
        // The queue is moved out before the loop, with the page already marked as loaded: a
        // completion that calls convert() runs at once and cannot change the list being walked.
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (auto &entry : waiting)
            run(entry.first, std::move(entry.second));
    });
    installScripts();
}

int HTMLToMarkdownPage::blockedRequestCount() const
{
    return m_interceptor->blocked.loadRelaxed();
}

void HTMLToMarkdownPage::installScripts()
{
    const QString folder = assetsOverride().isEmpty() ? QMRDataPreviewAssets::assetsFolderPath() : assetsOverride();
    QWebEngineScriptCollection &scripts = m_page->scripts();
    // This runs in the constructor and again at each load, so the old copies must go first or the
    // scripts would pile up.
    scripts.clear();
    m_missingResource.clear();
    const QStringList files = {QStringLiteral("turndown/turndown.js"), QStringLiteral("turndown/turndown-plugin-gfm.js")};
    int index = 0;
    for (const QString &file : files) {
        QFile f(folder + QLatin1Char('/') + file);
        if (!f.open(QIODevice::ReadOnly)) {
            m_missingResource = file;
            continue;
        }
        QWebEngineScript script;
        script.setName(QStringLiteral("converter%1").arg(index++));
        script.setSourceCode(QString::fromUtf8(f.readAll()));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        scripts.insert(script);
    }
    QWebEngineScript wrapper;
    wrapper.setName(QStringLiteral("toGFMMarkdown"));
    wrapper.setSourceCode(QStringLiteral(
        "var turndownService = new TurndownService({'headingStyle':'atx','codeBlockStyle':'fenced','emDelimiter':'*'}); "
        "var gfm = turndownPluginGfm.gfm;turndownService.use(gfm); "
        "function toGFMMarkdown(obj){ return turndownService.turndown(obj.html); }"));
    wrapper.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is where the converter files put their globals and where runJavaScript()
    // looks by default, so all three scripts must share it.
    wrapper.setWorldId(QWebEngineScript::MainWorld);
    wrapper.setRunsOnSubFrames(false);
    scripts.insert(wrapper);
}

void HTMLToMarkdownPage::loadPage()
{
    // Cleared first, so that conversions asked for during a reload are queued. The scripts must be
    // in place before setHtml(), as they run when the document is created.
    m_loaded = false;
    installScripts();
    m_page->setHtml(QMRDataPreviewAssets::commonHTMLStringWithHead(QString(), QString(), QStringLiteral("<div></div>")));
}

void HTMLToMarkdownPage::preloadPage()
{
    if (!m_loaded && !m_page->url().isValid())
        loadPage();
}

void HTMLToMarkdownPage::convert(const QString &html, Completion completion)
{
    if (!m_loaded) {
        // A waiting entry or a valid URL is taken as a sign that a load has begun: three early
        // calls start one load and queue three entries.
        if (m_waiting.empty() && !m_page->url().isValid())
            loadPage();
        m_waiting.emplace_back(html, std::move(completion));
        return;
    }
    run(html, std::move(completion));
}

void HTMLToMarkdownPage::run(const QString &html, Completion completion)
{
    if (!m_missingResource.isEmpty()) {
        completion({std::nullopt, QStringLiteral("The HTML converter is missing (%1).").arg(m_missingResource)});
        return;
    }
    // JSON escapes quotes, backslashes and line breaks, so any HTML becomes one valid script
    // literal.
    QString json = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("html"), html}}).toJson(QJsonDocument::Compact));
    // Line and paragraph separators end a script line in older engines.
    json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    const QString script = QStringLiteral(
                               "(function(){try{var md = toGFMMarkdown(%1);"
                               "return {ok: true, md: String(md)};}catch(e){return {ok: false, error: String(e)};}})()")
                               .arg(json);
    QPointer<HTMLToMarkdownPage> self(this);
    m_page->runJavaScript(script, [completion](const QVariant &value) {
        // An answer that is not a map becomes an empty one and ends in the last branch. Empty
        // Markdown still counts as success, since "ok" is tested and not the text.
        const QVariantMap map = value.toMap();
        if (map.value(QStringLiteral("ok")).toBool())
            completion({map.value(QStringLiteral("md")).toString(), QString()});
        else if (map.contains(QStringLiteral("error")))
            completion({std::nullopt, map.value(QStringLiteral("error")).toString()});
        else
            completion({std::nullopt, QStringLiteral("The HTML could not be converted.")});
    });
}
