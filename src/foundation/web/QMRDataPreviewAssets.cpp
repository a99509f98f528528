/*
 * Builds the HTML fragments that load a preview page's styles, libraries and set-up scripts. Small
 * helpers turn a path into one element, either for a CDN with its integrity digest or for a local
 * copy; the methods for each library join these, and jsLinkContentIsOnline chooses among them from
 * the render result and fixes their order. Texts read from files are mostly held in function-local
 * statics, so a file changed on disk shows only after a restart. Hosts and servers come from the
 * settings on each call and must stay out of those statics.
 */
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"

#include "markdown/front/QMRMarkdownToHTMLInfo.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

using qmr::string::readUtf8File;
using velto::platform::UserDefaults;

namespace {

const QString kMermaidFileName = QStringLiteral("mermaid.min.js");
// Each path serves twice: as the end of the CDN address and as the key into integrity.json. A
// version changed here without its entry there leaves the element without an integrity attribute.
const QString kMermaidPath = QStringLiteral("/npm/mermaid@11.14.0/dist/mermaid.min.js");
const QString kFontAwesomePath = QStringLiteral("/npm/font-awesome@4.7.0/css/font-awesome.min.css");
const QString kEChartsPath = QStringLiteral("/npm/echarts@5.6.0/dist/echarts.min.js");
// Names only the major version, so the CDN may serve another file after a 3.x release; a fixed
// digest would then stop it from loading.
const QString kMathJaxPath = QStringLiteral("/npm/mathjax@3/es5/tex-chtml-full.js");
// A folder, not a file: assetsStringPrismJS appends the file names.
const QString kPrismPath = QStringLiteral("/npm/prismjs@1.29.0/");
// The paths from here on belong to the second CDN and go through libsURL, not npmURL.
const QString kRaphaelPath = QStringLiteral("/ajax/libs/raphael/2.2.7/raphael.min.js");
const QString kUnderscorePath = QStringLiteral("/ajax/libs/underscore.js/1.9.0/underscore-min.js");
const QString kSequencePath = QStringLiteral("/ajax/libs/js-sequence-diagrams/1.0.6/sequence-diagram-min.js");
const QString kFlowchartPath = QStringLiteral("/ajax/libs/flowchart/1.11.0/flowchart.min.js");
const QString kVizPath = QStringLiteral("/ajax/libs/viz.js/2.0.0/viz.js");
const QString kVizRenderPath = QStringLiteral("/ajax/libs/viz.js/2.0.0/full.render.js");

// A value of blanks only counts as not set and gives the fallback.
QString setting(const char *key, const char *fallback)
{
    const QString value = UserDefaults::standard().stringValue(QString::fromLatin1(key)).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QString npmURL(const QString &path)
{
    // The setting must be a bare host name: the scheme is added here and the path brings its own
    // leading slash.
    return QStringLiteral("https://") + setting(QMRDataPreviewAssets::kNpmCDNHostKey, "cdn.jsdelivr.net") + path;
}

QString libsURL(const QString &path)
{
    return QStringLiteral("https://") + setting(QMRDataPreviewAssets::kLibsCDNHostKey, "cdnjs.cloudflare.com") + path;
}

// The digests the build recorded in integrity.json (hex), as "sha384-<base64>" by URL path.
const QHash<QString, QString> &integrityByPath()
{
    // Read once, on first use. If the file is missing or is not a JSON object, the table stays
    // empty for the life of the process and online elements carry no integrity attribute.
    static const QHash<QString, QString> digests = [] {
        QHash<QString, QString> result;
        const auto text = readUtf8File(QMRDataPreviewAssets::assetsFolderPath() + QStringLiteral("/integrity.json"));
        const QJsonObject object = text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
        for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry) {
            const QByteArray digest = QByteArray::fromHex(entry.value().toString().toLatin1());
            // A SHA-384 digest is 48 bytes, so 96 hex digits in the file become 64 base64
            // characters. An entry of another length is left out, because a browser would refuse a
            // script whose digest cannot match.
            if (digest.size() == 48)
                result.insert(entry.key(), QStringLiteral("sha384-") + QString::fromLatin1(digest.toBase64()));
        }
        return result;
    }();
    return digests;
}

// The integrity and CORS attributes of a pinned CDN file (with a leading space), or "".
QString integrityAttributes(const QString &path)
{
    const QString digest = integrityByPath().value(path);
    if (digest.isEmpty())
        return {};
    // The two attributes belong together: a browser can check the digest of a file from another
    // host only when it is fetched with CORS.
    return QStringLiteral(" integrity=\"%1\" crossorigin=\"anonymous\"").arg(digest);
}

// The digest is looked up by path alone, so it still applies when the settings name another CDN
// host.
QString onlineScript(const QString &url, const QString &path)
{
    return QStringLiteral("<script src=\"%1\"%2></script>").arg(url, integrityAttributes(path));
}

// Pages reach the local libraries through the localfile scheme's assets host, never by file:
// address, so preview pages need no access to file: addresses at all.
QString assetURL(const QString &relativePath)
{
    return QMRWKURLSchemeHandler::assetURLString(relativePath);
}

QString localScript(const QString &relativePath)
{
    return QStringLiteral("<script src=\"%1\"></script>").arg(assetURL(relativePath));
}

QString inlineScript(const QString &text)
{
    // The text goes in unescaped, so it must not contain a closing script tag, which would end the
    // element early.
    return QStringLiteral("<script>%1</script>").arg(text);
}

QString resourceText(const QString &relativePath)
{
    // A file that cannot be read gives an empty text, so callers produce an empty element instead
    // of failing.
    return readUtf8File(QMRData::resourceFolderPath() + QLatin1Char('/') + relativePath).value_or(QString());
}

QString mathJaxLoader(bool isOnline)
{
    // MathJax reads window.MathJax when it starts, so the configuration element must stand before
    // this one.
    return isOnline ? onlineScript(npmURL(kMathJaxPath), kMathJaxPath) : localScript(QStringLiteral("mathjax/tex-chtml-full.js"));
}

} // namespace

QString QMRDataPreviewAssets::assetsFolderPath()
{
    // Compared below as directories, not as strings, so a trailing slash makes no difference.
    const QString resources = QMRData::resourceFolderPath();
#if defined(VELTO_BUILD_ASSETS_DIR) && defined(VELTO_BUILD_RESOURCE_DIR)
    // A build that is not installed keeps the libraries in its own assets folder.
    if (QDir(resources) == QDir(QStringLiteral(VELTO_BUILD_RESOURCE_DIR)))
        return QStringLiteral(VELTO_BUILD_ASSETS_DIR);
#endif
    return resources + QStringLiteral("/assets");
}

QString QMRDataPreviewAssets::fetchLaTeXConfigStringWithDollerSyntax(bool isDollerSyntax, bool isAutoNumbering,
                                                                     bool isPhysicsPackage)
{
    // Four backslashes here are two in the page's script and one in the delimiter itself. With the
    // dollar syntax, $...$ and \(...\) mark inline math. Without it, only the display delimiters
    // are set, to \[...\], and inline math keeps MathJax's default, \(...\).
    QString tex = isDollerSyntax ? QStringLiteral("tags: 'ams', inlineMath: [ ['$','$'], ['\\\\(','\\\\)'] ]")
                                 : QStringLiteral("tags: 'ams', displayMath: [ ['\\\\[', '\\\\]'] ]");
    // Both texts above must keep exactly this beginning, or the replacement finds nothing. 'ams'
    // numbers only the environments that ask for it, 'all' numbers every displayed equation.
    if (isAutoNumbering)
        tex.replace(QStringLiteral("tags: 'ams',"), QStringLiteral("tags: 'all',"));
    // The '[+]' key adds physics to the default packages; a plain list would replace them. The
    // loader entry is needed as well, since naming a package does not fetch it.
    if (isPhysicsPackage)
        return QStringLiteral("tex: { packages: {'[+]': ['physics']}, %1 },loader: { load: ['[tex]/physics'] }").arg(tex);
    return QStringLiteral("tex: { %1 }").arg(tex);
}

// The ready flag starts as an empty string when the script runs and becomes 'yes' once MathJax's
// first typesetting has finished. A caller can poll theVeltoMathJaxRenderIsReady, or the page can
// define velto_mathjax_ready to be called. The TeX configuration must not end in a comma, as one
// follows it here.
QString QMRDataPreviewAssets::mathJaxPageConfigWithTexConfig(const QString &texConfig)
{
    // The code blocks are left to the highlighter's own automatic run: highlighting them here on
    // DOMContentLoaded as well did all of that work a second time (a quarter of a long export
    // page's load), and a highlighter that a fallback host brings in after DOMContentLoaded still
    // runs by itself.
    return QStringLiteral(
               "window.MathJax = {     %1 ,     startup: {     pageReady() {       return "
               "MathJax.startup.defaultPageReady().then(function () {          window.velto_mathjax_ready_val = 'yes';   "
               "       if(window.velto_mathjax_ready !== undefined){ velto_mathjax_ready(); }       });     }   "
               "}};window.velto_mathjax_ready_val = '';function "
               "theVeltoMathJaxRenderIsReady(key){ return window.velto_mathjax_ready_val; }")
        .arg(texConfig);
}

QString QMRDataPreviewAssets::assetsStringCommonStyle()
{
    static const QString element = QStringLiteral("<style>%1</style>").arg(resourceText(QStringLiteral("common.css")));
    return element;
}

QString QMRDataPreviewAssets::assetsStringMediaPreviewJS()
{
    static const QString element = inlineScript(resourceText(QStringLiteral("media-preview.js")));
    return element;
}

QString QMRDataPreviewAssets::assetsStringMediaLoadOrErrorHTML()
{
    // Both pictures are in the page from the start, with the error one hidden, so a script can
    // switch between them by id.
    static const QString markup =
        QStringLiteral("<span id='loading'><img src='%1' width='140' /></span><span style='display:none;' "
                       "id='error'><img src='%2' width='140' /></span>")
            .arg(assetURL(QStringLiteral("static/loading@2x.png")), assetURL(QStringLiteral("static/loading-error@2x.png")));
    return markup;
}

QString QMRDataPreviewAssets::assetsStringPrismJS(bool isOnline)
{
    // The toolbar's copy button sits in the block's corner only with the toolbar's stylesheet; the
    // toolbar-item rule keeps the button light on any theme.
    static const QString toolbarItemStyle = QStringLiteral(
        "<style>div.code-toolbar > .toolbar > .toolbar-item > a, div.code-toolbar > .toolbar > .toolbar-item > "
        "button, div.code-toolbar > .toolbar > .toolbar-item > span {padding: 4px .5em; background: #f5f2f0; "
        "background: rgba(224, 224, 224, 0.4);}</style>");
    if (!isOnline) {
        // prism/prism.js bundles the core with the plug-ins the online page loads one by one.
        return localScript(QStringLiteral("prism/prism.js"))
            + QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">")
                  .arg(assetURL(QStringLiteral("prism/prism-toolbar.min.css")))
            + toolbarItemStyle;
    }
    // Returns the path without the host, because each file needs it for the address and again for
    // its digest.
    const auto plugin = [](const QString &file) { return kPrismPath + QStringLiteral("plugins/") + file; };
    // The core comes first: the plug-ins register themselves with the Prism object it defines.
    QString text = onlineScript(npmURL(kPrismPath + QStringLiteral("prism.min.js")), kPrismPath + QStringLiteral("prism.min.js"));
    text += onlineScript(npmURL(plugin(QStringLiteral("line-numbers/prism-line-numbers.min.js"))),
                         plugin(QStringLiteral("line-numbers/prism-line-numbers.min.js")));
    // The toolbar plug-in goes inline (the copy button's plug-in needs it before it loads).
    static const QString toolbar =
        readUtf8File(assetsFolderPath() + QStringLiteral("/prism/prism-toolbar.min.js")).value_or(QString());
    text += inlineScript(toolbar);
    const QString css = plugin(QStringLiteral("toolbar/prism-toolbar.min.css"));
    text += QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"%2>").arg(npmURL(css), integrityAttributes(css));
    text += onlineScript(npmURL(plugin(QStringLiteral("copy-to-clipboard/prism-copy-to-clipboard.min.js"))),
                         plugin(QStringLiteral("copy-to-clipboard/prism-copy-to-clipboard.min.js")));
    // The autoloader fetches the grammar of each language when a block needs it, and works out
    // where from its own script address. It must therefore stay an external script and cannot go
    // inline like the toolbar.
    text += onlineScript(npmURL(plugin(QStringLiteral("autoloader/prism-autoloader.min.js"))),
                         plugin(QStringLiteral("autoloader/prism-autoloader.min.js")));
    text += toolbarItemStyle;
    return text;
}

// The two results differ in kind: online it is a complete address, offline a bare file name to
// which assetsStringMermaid adds the folder.
QString QMRDataPreviewAssets::assetStringMermaidFileName(bool isOnline)
{
    return isOnline ? npmURL(kMermaidPath) : kMermaidFileName;
}

QString QMRDataPreviewAssets::assetsStringMermaid(bool isOnline)
{
    if (isOnline) {
        // Mermaid labels can name Font Awesome icons, which show only with this stylesheet.
        return QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"%2 />")
                   .arg(npmURL(kFontAwesomePath), integrityAttributes(kFontAwesomePath))
            + onlineScript(assetStringMermaidFileName(true), kMermaidPath);
    }
    return QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\" /><script src=\"%2\"></script>")
        .arg(assetURL(QStringLiteral("font-awesome/css/font-awesome.min.css")),
             assetURL(QStringLiteral("mermaid/") + assetStringMermaidFileName(false)));
}

QString QMRDataPreviewAssets::assetsStringECharts(bool isOnline)
{
    return isOnline ? onlineScript(npmURL(kEChartsPath), kEChartsPath) : localScript(QStringLiteral("echarts/echarts.min.js"));
}

QString QMRDataPreviewAssets::assetsStringMathJaxTex2SVG(bool isOnline, bool isDollerSyntax, bool isAutoNumbering,
                                                         bool isPhysicsPackage)
{
    // This configuration has no ready flag. It must not be combined with
    // mathJaxPageConfigWithTexConfig on one page, since both assign window.MathJax and the later
    // one wins.
    return QStringLiteral("<script>window.MathJax = { %1 }; </script>")
               .arg(fetchLaTeXConfigStringWithDollerSyntax(isDollerSyntax, isAutoNumbering, isPhysicsPackage))
        + mathJaxLoader(isOnline);
}

QString QMRDataPreviewAssets::assetsSeqAndFlowChartScriptString(bool isOnline)
{
    if (!isOnline) {
        // The order matters: the flowchart library draws with Raphael, and the sequence library
        // needs both Raphael and Underscore. Plain script elements run in document order, so the
        // dependencies come first here and in the online list.
        return localScript(QStringLiteral("flowseq/raphael.min.js")) + localScript(QStringLiteral("flowseq/underscore-min.js"))
            + localScript(QStringLiteral("flowseq/flowchart.min.js"))
            + localScript(QStringLiteral("flowseq/sequence-diagram-min.js"));
    }
    return onlineScript(libsURL(kRaphaelPath), kRaphaelPath) + onlineScript(libsURL(kUnderscorePath), kUnderscorePath)
        + onlineScript(libsURL(kSequencePath), kSequencePath) + onlineScript(libsURL(kFlowchartPath), kFlowchartPath);
}

QString QMRDataPreviewAssets::assetsVizChartScriptString(bool isOnline)
{
    // The second file adds its rendering engine to the Viz object that the first defines, so the
    // pair must not be swapped.
    if (!isOnline)
        return localScript(QStringLiteral("viz/viz.js")) + localScript(QStringLiteral("viz/full.render.js"));
    return onlineScript(libsURL(kVizPath), kVizPath) + onlineScript(libsURL(kVizRenderPath), kVizRenderPath);
}

QString QMRDataPreviewAssets::assetsStringAllChartsInitJS()
{
    // The drawers go before the chart script that shares them. A page with both diagrams and
    // charts gets the drawers from diagramScriptString too, so that source must tolerate running
    // twice.
    static const QString element = inlineScript(chartDrawersScript() + resourceText(QStringLiteral("preview/charts.js")));
    return element;
}

QString QMRDataPreviewAssets::plantUMLServerURL()
{
    QString server = setting(kPlantUMLServerKey, "www.plantuml.com");
    // A bare host name gets https, while a value that already names a scheme, http included, keeps
    // it.
    if (!server.contains(QStringLiteral("://")))
        server.prepend(QStringLiteral("https://"));
    // The server goes into a single-quoted script string.
    server.remove(QLatin1Char('\'')).remove(QLatin1Char('\\'));
    return server;
}

QString QMRDataPreviewAssets::chartDrawersScript()
{
    static const QString source = resourceText(QStringLiteral("preview/chart-drawers.js"));
    return source;
}

QString QMRDataPreviewAssets::diagramScriptString()
{
    static const QString source = resourceText(QStringLiteral("preview/diagrams.js"));
    // The replacement works on a copy; the static source keeps its placeholder, so a changed
    // server setting applies from the next call.
    QString script = source;
    script.replace(QStringLiteral("%PLANTUML_SERVER%"), plantUMLServerURL());
    return inlineScript(chartDrawersScript() + script);
}

QString QMRDataPreviewAssets::colorSchemeString(bool isDark)
{
    // Tells the engine to draw its own parts (scroll bars, form controls) dark beside a dark page.
    return isDark ? QStringLiteral("<meta name=\"color-scheme\" content=\"dark\">") : QString();
}

QString QMRDataPreviewAssets::commonHTMLStringWithHead(const QString &head, const QString &title, const QString &body)
{
    // The three-argument arg() fills all places in one pass, so a "%1" or "%3" within the title,
    // head or body stays as written; chained calls would replace it. Nothing is escaped here, so
    // the title must already be valid HTML text.
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"referrer\" "
                          "content=\"strict-origin-when-cross-origin\"><meta name=\"viewport\" "
                          "content=\"width=device-width, initial-scale=1\"><title>%1</title>%2</head><body>%3</body></html>")
        .arg(title, head, body);
}

QString QMRDataPreviewAssets::jsLinkContentIsOnline(bool isOnline, bool isEnableMath, bool isDollerSyntax,
                                                    bool isAutoNumbering, bool isLaTeXCallback, bool isPhysicsPackage,
                                                    const QMRMarkdownToHTMLInfo &info)
{
    // The library is loaded only when math is switched on and the document really contains some.
    const bool isMath = isEnableMath && info.isHaveLaTeX;
    const QString texConfig = fetchLaTeXConfigStringWithDollerSyntax(isDollerSyntax, isAutoNumbering, isPhysicsPackage);
    QString text = assetsStringCommonStyle();
    bool isDiagramLibrary = false;
    if (info.isChartOldFlowSeq) {
        text += assetsSeqAndFlowChartScriptString(isOnline);
        isDiagramLibrary = true;
    }
    if (info.isChartVIZ) {
        text += assetsVizChartScriptString(isOnline);
        isDiagramLibrary = true;
    }
    // PlantUML loads no library here, so it does not set the flag but still needs the diagram
    // script. The drawing call waits for DOMContentLoaded because these elements may stand before
    // the blocks they draw.
    if (isDiagramLibrary || info.isChartPlantUML) {
        text += diagramScriptString();
        text += QStringLiteral(
            "<script>document.addEventListener('DOMContentLoaded', function(event) {velto3_render_all_charts();});</script>");
    }
    if (info.isHaveCodeBlock)
        text += assetsStringPrismJS(isOnline);
    // Also written for a page without math when the call-back is wanted, since it defines the
    // function the caller polls. It has to come before the MathJax loader further down.
    if (isLaTeXCallback || isMath)
        text += inlineScript(mathJaxPageConfigWithTexConfig(texConfig));
    // Separate from isDiagramLibrary: Mermaid and ECharts are started by the chart script, not by
    // the diagram script.
    bool isChartLibrary = false;
    if (info.isChartMermaid) {
        text += assetsStringMermaid(isOnline);
        isChartLibrary = true;
    }
    if (info.isChartECharts) {
        text += assetsStringECharts(isOnline);
        isChartLibrary = true;
    }
    if (isMath) {
        // The page configuration above already holds the TeX settings and the ready call-back;
        // a second window.MathJax here would replace it and the ready flag would never be set.
        text += mathJaxLoader(isOnline);
    } else if (isLaTeXCallback) {
        // No MathJax runs on this page, so nothing else would set the flag and a caller waiting
        // for 'yes' would never get it. For example, math enabled, no formula in the document and
        // the call-back wanted: the configuration is written, the loader is not, and this listener
        // reports ready.
        text += inlineScript(QStringLiteral(
            "document.addEventListener('DOMContentLoaded', function(event) {window.velto_mathjax_ready_val = 'yes';})"));
    }
    // Added after both libraries, so they are already defined when the chart script runs.
    if (isChartLibrary)
        text += assetsStringAllChartsInitJS();
    // Only libraries from the npm host count here; a page whose only libraries are the flow,
    // sequence or Graphviz ones gets no fallback script.
    if (isOnline && (isChartLibrary || info.isHaveCodeBlock || isMath)) {
        static const std::optional<QString> fallbackSource =
            readUtf8File(assetsFolderPath() + QStringLiteral("/other/jsdelivr-auto-fallback.min.js"));
        // Copied because the placeholder is replaced below and the static text must keep it for
        // the next call. Without the file the page simply goes without a fallback.
        if (std::optional<QString> fallback = fallbackSource) {
            const QString host = setting(kNpmCDNHostKey, "cdn.jsdelivr.net");
            // The configured host comes first and is not repeated. The default host gives three
            // entries; a setting that names one of the mirrors gives two.
            QStringList hosts{host};
            for (const QString &mirror : {QStringLiteral("fastly.jsdelivr.net"), QStringLiteral("gcore.jsdelivr.net")}) {
                if (!hosts.contains(mirror))
                    hosts.append(mirror);
            }
            fallback->replace(QStringLiteral("%NPM_CDN_HOSTS%"),
                              QStringLiteral("['%1']").arg(hosts.join(QStringLiteral("','"))));
            // Put in front of everything collected so far, so that it is running before the first
            // library element can fail to load.
            text.prepend(QStringLiteral("<script>%1</script>\n").arg(*fallback));
        }
    }
    return text;
}
