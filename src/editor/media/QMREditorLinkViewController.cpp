/*
 * Renders the current record, a code block or an image link, as an HTML page in one web view that
 * all panels share. A setter stores the record; updateLinkData then moves the shared view into
 * this panel, builds the page and loads it. The page answers through the script bridge with a
 * calSize message, which shows and resizes the panel and posts the notification for placing it. As
 * the view, its scheme handler and its bridge are shared, each attach must point them at the panel
 * that now renders.
 */
#include "editor/media/QMREditorLinkViewController.h"

#include "foundation/data/QMRData.h"
#include "foundation/document/QMRZNDocumentBaseInfo.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRNoScrollWebView.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/ScriptMessageBridge.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlSchemes.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// The overlay's page: only the page the panel loads itself is let in.
class OverlayPage : public QWebEnginePage
{
public:
    OverlayPage(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
        // Whatever the page does once loaded, it cannot go elsewhere.
        connect(this, &QWebEnginePage::loadFinished, this, [this] { m_expectLoad = false; });
    }

    // The flag has to be raised before setHtml, because the navigation that setHtml starts is
    // judged by acceptNavigationRequest.
    void loadOverlayHTML(const QString &html, const QUrl &baseURL)
    {
        m_expectLoad = true;
        setHtml(html, baseURL);
    }

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool isMainFrame) override
    {
        // One raised flag admits one main-frame navigation. Sub-frames are refused even while the
        // overlay's own page loads.
        if (!isMainFrame || !m_expectLoad)
            return false;
        m_expectLoad = false;
        return true;
    }
    // With no page to hand back, a script or link that asks for a new window gets none.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    bool m_expectLoad = false;
};

// Plain pointers, owned through Qt parents: the profile, page and bridge hang on the view, the
// handler on the profile. Deleting the view therefore ends them all, and the struct must be
// emptied with it.
struct SharedOverlay
{
    QMRNoScrollWebView *view = nullptr;
    OverlayPage *page = nullptr;
    ScriptMessageBridge *bridge = nullptr;
    QMRWKURLSchemeHandler *handler = nullptr;
};

SharedOverlay &shared()
{
    static SharedOverlay overlay;
    // Built on the first call and again after the view was destroyed. While the destroyed handler
    // runs, the view pointer is still set, so its own call of shared() builds nothing and only
    // empties the struct.
    if (!overlay.view) {
        overlay.view = new QMRNoScrollWebView();
        overlay.view->resize(60, 40);
        auto *profile = new QWebEngineProfile(overlay.view); // off the record
        // The scripts go into the main world because the page's own script calls their functions,
        // and run at document creation so that these exist before any page script.
        const auto script = [](const QString &name, const QString &source) {
            QWebEngineScript s;
            s.setName(name);
            s.setSourceCode(source);
            s.setInjectionPoint(QWebEngineScript::DocumentCreation);
            s.setWorldId(QWebEngineScript::MainWorld);
            s.setRunsOnSubFrames(false);
            return s;
        };
        profile->scripts()->insert(script(QStringLiteral("veltoMessageHandlers"), ScriptMessageBridge::messageHandlersScriptSource()));
        profile->scripts()->insert(script(QStringLiteral("veltoOverlay"), QMREditorLinkViewController::overlayUserScriptSource()));
        profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        overlay.handler = new QMRWKURLSchemeHandler(profile);
        // Local pictures are addressed through this scheme, so the page needs no access to file
        // URLs.
        profile->installUrlSchemeHandler(velto::platform::kLocalFileScheme, overlay.handler);
        overlay.page = new OverlayPage(profile, overlay.view);
        overlay.bridge = new ScriptMessageBridge(overlay.view);
        auto *channel = new QWebChannel(overlay.page);
        channel->registerObject(QStringLiteral("veltoScriptMessages"), overlay.bridge);
        overlay.page->setWebChannel(channel);
        overlay.view->setPage(overlay.page);
        // The page goes before its profile.
        QObject::connect(overlay.view, &QObject::destroyed, [] { shared() = SharedOverlay(); });
    }
    return overlay;
}

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A JavaScript string literal of the text that no "</script>" inside can end early.
QString scriptStringLiteral(const QString &text)
{
    // A JSON document holds an array or object at its top, so the text goes into a one-element
    // array and the brackets are cut off again: ["a"] becomes "a".
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);
    // JavaScript reads \/ as a plain slash, so the string keeps its value while the HTML parser
    // sees no closing tag.
    json.replace(QLatin1String("</"), QLatin1String("<\\/"));
    // These two separators may stand raw in JSON, but older JavaScript engines take them as line
    // ends inside a string literal.
    json.replace(QChar(0x2028), QLatin1String("\\u2028"));
    json.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return json;
}

// The places are the style, the rest of the head and the body, in that order.
const QString kPageFormat = QStringLiteral(
    "<!DOCTYPE html><html><head><meta charset='utf-8' /><meta name=\"viewport\" content=\"width=device-width, "
    "initial-scale=1\"><style>%1</style>\n%2</head><body><div>%3</div></body></html>");
// Charts get black on white in both colour schemes, while the math style below turns to white on
// black in the dark one.
const QString kChartStyle = QStringLiteral(
    "@media (prefers-color-scheme: dark) {body{background:#fff; color:#000;}} @media (prefers-color-scheme: light) "
    "{body{background:#fff;color:#000;}} body{margin:0 auto;padding:0;}");
const QString kMathStyle = QStringLiteral(
    "@media (prefers-color-scheme: dark) {body{background:#000; color:#fff;}} @media (prefers-color-scheme: light) "
    "{body{background:#fff;color:#000;}} body{margin:0 auto;padding:0;}");

} // namespace

QMREditorLinkViewController::QMREditorLinkViewController(MyPreferences *prfs, velto::platform::NotificationCenter *center,
                                                         QObject *parent)
    : QMREditorBaseEditViewController(prfs, center, parent)
{
}

QMREditorLinkViewController::~QMREditorLinkViewController()
{
    // The shared view outlives every panel: take it out before the panel's view goes.
    SharedOverlay &overlay = shared();
    // Another panel may have taken the view since; then the view and the calSize handler are that
    // panel's and must stay. Otherwise the handler goes too, because it captures this panel.
    if (overlay.view && isViewLoaded() && overlay.view->parentWidget() == view()) {
        overlay.view->hide();
        overlay.view->setParent(nullptr);
        overlay.bridge->removeScriptMessageHandlerForName(QString::fromLatin1(ScriptMessageBridge::kCalSize));
    }
}

QString QMREditorLinkViewController::overlayUserScriptSource()
{
    // cal_content_size measures the rendered formula and posts its width and height. show_the_view
    // posts a message without a size, which makes the panel visible but leaves its size alone.
    return QStringLiteral(
        "var cal_ele_iid='#main mjx-math';function cal_content_size(){var e=document.querySelector(cal_ele_iid);"
        "window.webkit.messageHandlers.calSize.postMessage({'w':e.clientWidth,'h':e.clientHeight});} function "
        "show_the_view(){window.webkit.messageHandlers.calSize.postMessage({'s':'y'})}");
}

QMRNoScrollWebView *QMREditorLinkViewController::sharedWKWebView()
{
    return shared().view;
}

void QMREditorLinkViewController::viewDidLoad()
{
    view()->setAttribute(Qt::WA_StyledBackground, true);
    view()->installEventFilter(this);
    // From here on the setters render at once; before, they only store the record.
    m_isViewLoaded = true;
    setupWKWebViewAndData();
}

bool QMREditorLinkViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The shared view is in no layout, so it is placed by hand on each resize or show. The event
    // itself still goes on to the base class.
    if (watched == view() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutWebView();
    return QMREditorBaseEditViewController::eventFilter(watched, event);
}

void QMREditorLinkViewController::setLinkData(const std::shared_ptr<QMRMarkNodeDataLink> &linkData)
{
    // Null only clears the record; the page already loaded stays.
    m_linkData = linkData;
    if (linkData && m_isViewLoaded)
        updateLinkData();
}

void QMREditorLinkViewController::setCodeData(const std::shared_ptr<QMRMarkNodeDataCodeBlock> &codeData)
{
    // A code record wins over a link record when the page is built, so it must be set to null
    // before a link's picture can show.
    m_codeData = codeData;
    if (codeData && m_isViewLoaded)
        updateLinkData();
}

void QMREditorLinkViewController::setupWKWebViewAndData()
{
    SharedOverlay &overlay = shared();
    QWidget *panel = view();
    // Already in this panel: moving it again would only hide and show it, so just its place is
    // renewed.
    if (previewWebView() && previewWebView() == overlay.view && overlay.view->parentWidget() == panel) {
        layoutWebView();
        return;
    }
    setPreviewWebView(overlay.view);
    if (overlay.view->parentWidget())
        overlay.view->setParent(nullptr);
    const QString name = QString::fromLatin1(ScriptMessageBridge::kCalSize);
    // The bridge outlives the panel that used it last, so that panel's handler is removed first
    // and size messages reach the panel that renders now.
    overlay.bridge->removeScriptMessageHandlerForName(name);
    overlay.bridge->addScriptMessageHandler(name, this, [this](const QVariant &body) { handleCalSizeMessage(body); });
    const auto doc = wkURLSchemeHandler()->doc();
    overlay.handler->setDoc(doc);
    // viewDidLoad raises the flag before it calls this, so the document's preview base is used
    // only for an attach that comes earlier.
    overlay.handler->setBaseURL(m_isViewLoaded || !doc ? documentURL() : doc->previewMarkdownBaseURL());
    overlay.view->setParent(panel);
    layoutWebView();
    // Qt hides a widget when its parent changes, so it has to be shown again.
    overlay.view->show();
}

// Leaves 8 at the left, right and bottom and 22 at the top: a panel of 200 x 100 gives a web view
// of 184 x 70. Very small panels give zero, not a negative size. Nothing moves while the view sits
// in another panel.
void QMREditorLinkViewController::layoutWebView()
{
    QWidget *web = sharedWKWebView();
    QWidget *panel = view();
    // Inset in the panel, following its size.
    if (web && web->parentWidget() == panel)
        web->setGeometry(8, 22, qMax(0, panel->width() - 16), qMax(0, panel->height() - 30));
}

QString QMREditorLinkViewController::pageHTMLForCurrentRecord() const
{
    // A language other than the three below still gives a page, with an empty body, and not an
    // empty string.
    if (m_codeData) {
        const QString language = m_codeData->langName.toLower();
        const QString code = m_codeData->codeString;
        QString style = kChartStyle;
        QString head;
        QString body;
        // The indirect eval runs the text in the global scope, where it is expected to set option.
        // A width of 400 there makes the element 410px wide; without one it fills the page. Text
        // that throws or leaves option unset stops the script before show_the_view, so no message
        // is posted.
        if (language == QLatin1String("echarts")) {
            head = QMRDataPreviewAssets::assetsStringECharts(false);
            body = QStringLiteral(
                       "<div id=\"main\" style=\"width: 100%;height:340px;padding:12px;\"></div><script>var "
                       "ele=document.getElementById('main');var myChart = echarts.init(ele,null,{renderer: 'svg'});"
                       "var option;(0,eval)(%1); \noption.animation=!1; "
                       "option.width?ele.style.width=option.width+10+'px':ele.style.width='100%'; "
                       "option.height?ele.style.height=option.height+10+'px':ele.style.height='340px'; "
                       "myChart.setOption(option);show_the_view();</script>")
                       .arg(scriptStringLiteral(code));
        } else if (language == QLatin1String("mermaid")) {
            // The message carries no size, so the panel keeps the one it has and the drawing gets
            // a fixed height.
            head = QStringLiteral("%1<style>#main svg{height:330px;display:block;margin:0 auto;} </style><script>"
                                  "document.addEventListener('DOMContentLoaded', function(event) "
                                  "{mermaid.initialize({startOnLoad:true}); show_the_view();});</script>")
                       .arg(QMRDataPreviewAssets::assetsStringMermaid(false));
            // The browser undoes the escaping when it parses the page, so A--&gt;B is A-->B again
            // in the element's text.
            body = QStringLiteral("<div id='main' class=\"mermaid\">%1</div>").arg(htmlEscaped(code));
        } else if (language == QLatin1String("math")) {
            style = kMathStyle;
            head = QStringLiteral("<style>#main{font-size: 1.4em;}</style>%1")
                       .arg(QMRDataPreviewAssets::assetsStringMathJaxTex2SVG(false, !prfs().isMathUseCodeSyntaxOnly(),
                                                                              false, prfs().isMathPhysicsPackage()));
            // The hidden textarea carries the source, and its value gives the unescaped text back.
            // The formula is added to the page first and measured 10 ms later, since
            // cal_content_size looks it up inside #main.
            body = QStringLiteral(
                       "<textarea style='display:none;' id='MathInput'>%1</textarea><div id='main'></div><script>var "
                       "output=document.getElementById('main');"
                       // MathJax sets up its functions after its script has run: wait for its start-up.
                       "(window.MathJax && MathJax.startup ? MathJax.startup.promise "
                       ": Promise.reject(new Error('MathJax did not load'))).then(function () {"
                       "MathJax.texReset(); return MathJax.tex2chtmlPromise( "
                       "document.getElementById('MathInput').value.trim(), "
                       "MathJax.getMetricsFor(output,true)); }).then(function (node) "
                       "{output.appendChild(node);setTimeout(cal_content_size,10); }).catch(function (err) "
                       "{output.appendChild(document.createElement('pre')).appendChild(document.createTextNode(err."
                       "message));cal_content_size();});</script>")
                       .arg(htmlEscaped(code));
        }
        // Passing all three to one arg call fills the places in a single pass, so a %1 or %2
        // inside the user's code stays as written.
        return kPageFormat.arg(style, head, body);
    }
    if (m_linkData && m_linkData->isImage) {
        const QString url = m_linkData->url;
        // Web addresses are used as they are; any other url, such as img/a.png, becomes the query
        // of a local-file address, which the scheme handler answers.
        const QString source = url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))
                                   ? url
                                   : QStringLiteral("%1://path?%2").arg(QLatin1String(velto::platform::kLocalFileScheme), url);
        return QStringLiteral(
                   "<!DOCTYPE html><html><head><meta charset='utf-8' /><meta name=\"viewport\" "
                   "content=\"width=device-width, initial-scale=1\"><style>%1 </style><script>var "
                   "isLinkOverlay=true;</script>%2</head><body><div>%3<img id='img' src=\"%4\" /></div></body></html>")
            .arg(QStringLiteral("@media (prefers-color-scheme: dark) {body{background:#000;}} @media "
                                "(prefers-color-scheme: light) {body{background:#fff;}} #img {max-width: 250px;}"),
                 QMRDataPreviewAssets::assetsStringMediaPreviewJS(), QMRDataPreviewAssets::assetsStringMediaLoadOrErrorHTML(),
                 source.toHtmlEscaped());
    }
    // Neither a code block nor an image link: updateLinkData then loads nothing and the previous
    // page stays.
    return {};
}

void QMREditorLinkViewController::updateLinkData(const QVariant &)
{
    setupWKWebViewAndData();
    const QString html = pageHTMLForCurrentRecord();
    if (html.isEmpty())
        return;
    // The document or its folder may have changed since the view came here.
    shared().handler->setDoc(wkURLSchemeHandler()->doc());
    // The handler must know document and folder before the load starts, because the page asks it
    // for pictures while loading.
    shared().handler->setBaseURL(documentURL());
    static_cast<OverlayPage *>(shared().page)->loadOverlayHTML(html, QUrl(QStringLiteral("localfile://path/")));
}

void QMREditorLinkViewController::handleCalSizeMessage(const QVariant &body)
{
    QWidget *panel = view();
    // Every message shows the panel, also one without a size, but only a size leads to the
    // notification.
    panel->setVisible(true);
    const QVariantMap message = body.toMap();
    if (!message.contains(QStringLiteral("w")) || !message.contains(QStringLiteral("h")))
        return;
    const float w = message.value(QStringLiteral("w")).toFloat();
    const float h = message.value(QStringLiteral("h")).toFloat();
    const bool isImage = message.value(QStringLiteral("t")).toString() == QLatin1String("img");
    // The margins cover the web view's inset and the space around the content: a formula of 100 x
    // 40 gives a panel of 156 x 110, a picture of 250 x 100 one of 282 x 148.
    const QSizeF size = isImage ? QSizeF(w + 32.0f, h + 48.0f) : QSizeF(w + 56.0f, h + 70.0f);
    panel->resize(size.toSize());
    // Posted after the resize, so that an observer reads the new size from the panel.
    notificationCenter().post(kQMREditorOverlayViewFrameDidChangeNotification, this);
}
