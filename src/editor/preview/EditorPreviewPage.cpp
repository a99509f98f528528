#include "editor/preview/EditorPreviewPage.h"

#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velto::editor::EditorPreviewPage {

namespace {

// The page functions. The scroll-synchronisation ones read the "data-sourcepos" attributes the
// renderer writes on block elements ("<line>:<column>-...").
const char *const kPageFunctions = R"JS(
var velto_eleLinesPosArr = undefined;
function velto_getNodeDataWithEle(ele) {
  if (!ele || typeof ele.offsetTop === 'undefined' || !ele.getAttribute) { return undefined; }
  var pos = ele.getAttribute('data-sourcepos');
  if (!pos) { return undefined; }
  var line = parseInt(pos.split(':')[0], 10);
  if (isNaN(line)) { return undefined; }
  var top = ele.getBoundingClientRect().top + window.scrollY;
  return { line: line, top: top, ele: ele };
}
function velto_calAllNodePos() {
  var root = document.getElementById('markdown_content');
  if (!root) { velto_eleLinesPosArr = undefined; return; }
  var list = [];
  var lastTop = 0;
  var add = function (data) {
    if (data.top > lastTop) { list.push(data); lastTop = data.top; }
  };
  var children = root.childNodes;
  for (var i = 0; i < children.length; i++) {
    var data = velto_getNodeDataWithEle(children[i]);
    if (!data) { continue; }
    add(data);
    var inner = children[i].childNodes;
    for (var j = 0; j < inner.length; j++) {
      var innerData = velto_getNodeDataWithEle(inner[j]);
      if (innerData) { add(innerData); }
    }
  }
  velto_eleLinesPosArr = list;
}
function velto_syncToPositionByLine(line) {
  if (velto_eleLinesPosArr === undefined) { velto_calAllNodePos(); }
  var list = velto_eleLinesPosArr || [];
  var top = -1;
  for (var i = 0; i < list.length; i++) {
    if (list[i].line <= line) { top = list[i].top; } else { break; }
  }
  window.scrollTo(0, top < 0 ? 0 : top);
}
function velto_fetchPositionByLine(e) {
  if (velto_eleLinesPosArr === undefined) { velto_calAllNodePos(); }
  var list = velto_eleLinesPosArr;
  if (!list) { return {}; }
  var to1 = 0, line1 = 0, to2 = -1, line2 = 0;
  for (var i = 0; i < list.length; i++) {
    if (list[i].line <= e) { to1 = list[i].top; line1 = list[i].line; }
    else { to2 = list[i].top; line2 = list[i].line; break; }
  }
  if (line2 === 0) { to2 = document.body.scrollHeight; }
  return { to1: to1, line1: line1, to2: to2, line2: line2 };
}
function velto_isElementInViewport(ele) {
  var r = ele.getBoundingClientRect();
  return r.top >= 0 && r.left >= 0
    && r.bottom <= (window.innerHeight || document.documentElement.clientHeight)
    && r.right <= (window.innerWidth || document.documentElement.clientWidth);
}
function velto_findViewportFirstElement() {
  if (velto_eleLinesPosArr === undefined) { velto_calAllNodePos(); }
  var list = velto_eleLinesPosArr || [];
  for (var i = 0; i < list.length; i++) {
    if (velto_isElementInViewport(list[i].ele)) { return list[i].line; }
  }
  return -1;
}
function velto_postLinePositionToEditor() {
  if (velto_eleLinesPosArr === undefined) { velto_calAllNodePos(); }
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.objcAPI) {
    window.webkit.messageHandlers.objcAPI.postMessage({ linePos: velto_findViewportFirstElement() });
  }
}
function render_and_sync_to_current_pos(isNotFirst) {
  velto_eleLinesPosArr = undefined;
  if (velto_need_to_goto_line > 0) {
    velto_syncToPositionByLine(velto_need_to_goto_line);
    velto_need_to_goto_line = -1;
    velto_eleLinesPosArr = undefined;
  }
}
function update_html_ct(data) {
  var ct = document.getElementById('markdown_content');
  if (ct) { ct.innerHTML = data.html; }
  velto_need_to_goto_line = data.line;
  if (typeof Prism !== 'undefined' && Prism.highlightAll) { Prism.highlightAll(); }
  render_and_sync_to_current_pos(true);
}
)JS";

const char *const kLoaderFunctions = R"JS(
function velto_add_css_file_path(src) {
  var link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = src;
  document.head.appendChild(link);
}
var velto_add_script_file_load_num = 0;
var velto_add_script_file_finish_fun = function () {};
function velto_script_file_load(count, callback) {
  velto_add_script_file_load_num = count;
  velto_add_script_file_finish_fun = callback;
  if (count === 0) { setTimeout(function () { velto_add_script_file_finish_fun(); }, 10); }
}
function velto_add_script_file_path(src, callback) {
  var script = document.createElement('script');
  var done = false;
  script.onload = function () {
    if (done) { return; }
    done = true;
    setTimeout(function () {
      if (callback) { callback(); }
      velto_add_script_file_load_num -= 1;
      if (velto_add_script_file_load_num <= 0) { velto_add_script_file_finish_fun(); }
    }, 10);
  };
  script.src = src;
  document.head.appendChild(script);
}
function velto_print_log(text) {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.objcAPI) {
    window.webkit.messageHandlers.objcAPI.postMessage({ log: String(text) });
  }
}
window.addEventListener('resize', function () { velto_eleLinesPosArr = undefined; });
window.addEventListener('scroll', function () { velto_postLinePositionToEditor(); });
document.addEventListener('DOMContentLoaded', function () { velto_postLinePositionToEditor(); });
)JS";

QString assetURL(const QString &resourcePath)
{
    QString path = resourcePath;
    if (path.startsWith(QLatin1String("assets/")))
        path = path.mid(7);
    return QMRWKURLSchemeHandler::assetURLString(path);
}

} // namespace

QString jsString(const QString &text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[...]" without the brackets; U+2028/U+2029 are escaped so the literal is valid script.
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

QString headScript(qint64 gotoLine)
{
    return QString::fromLatin1(kPageFunctions) + QStringLiteral("var velto_need_to_goto_line = %1;\n").arg(gotoLine)
        + QString::fromLatin1(kLoaderFunctions);
}

QString fetchJSScriptFunWithPath(const QString &resourcePath, const QString &callback)
{
    return QStringLiteral("velto_add_script_file_path(%1,%2);")
        .arg(jsString(assetURL(resourcePath)), callback.isEmpty() ? QStringLiteral("function(){}") : callback);
}

QString fetchJSScriptForCSSFileWithPath(const QString &resourcePath)
{
    return QStringLiteral("velto_add_css_file_path(%1);").arg(jsString(assetURL(resourcePath)));
}

QString setupDocsJSSupportScript(const QMRMarkdownToHTMLInfo &needed, QMRMarkdownToHTMLInfo &loaded,
                                 const QString &finish, const MathSettings &math)
{
    QString r = finish;
    QString p;
    qint64 n = 0;
    bool loadedTeXNow = false;
    if (needed.isHaveCodeBlock && !loaded.isHaveCodeBlock) {
        loaded.isHaveCodeBlock = true;
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/prism/prism.js"));
        n += 1;
        r += QStringLiteral("Prism.highlightAll();");
    }
    if (needed.isChartOldFlowSeq && !loaded.isChartOldFlowSeq) {
        loaded.isChartOldFlowSeq = true;
        for (const char *file : {"assets/flowseq/raphael.min.js", "assets/flowseq/underscore-min.js",
                                 "assets/flowseq/flowchart.min.js", "assets/flowseq/sequence-diagram-min.js"})
            p += fetchJSScriptFunWithPath(QString::fromLatin1(file));
        n += 4;
    }
    if (needed.isChartVIZ && !loaded.isChartVIZ) {
        loaded.isChartVIZ = true;
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/viz/viz.js"));
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/viz/full.render.js"));
        n += 2;
    }
    if (needed.isChartPlantUML && !loaded.isChartPlantUML)
        loaded.isChartPlantUML = true;
    if (needed.isChartMermaid && !loaded.isChartMermaid) {
        loaded.isChartMermaid = true;
        p += fetchJSScriptForCSSFileWithPath(QStringLiteral("assets/font-awesome/css/font-awesome.min.css"));
        p += fetchJSScriptFunWithPath(
            QStringLiteral("assets/mermaid/%1").arg(QMRDataPreviewAssets::assetStringMermaidFileName(false)),
            QStringLiteral("function(){ mermaid.initialize({startOnLoad:true});}"));
        n += 1;
    }
    if (needed.isChartECharts && !loaded.isChartECharts) {
        loaded.isChartECharts = true;
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/echarts/echarts.min.js"), QStringLiteral("function(){ }"));
        n += 1;
    }
    if (math.isEnableMath && needed.isHaveLaTeX && !loaded.isHaveLaTeX) {
        loaded.isHaveLaTeX = true;
        loadedTeXNow = true;
        p += QStringLiteral("window.MathJax = {  %1 };")
                 .arg(QMRDataPreviewAssets::fetchLaTeXConfigStringWithDollerSyntax(
                     !math.isMathUseCodeSyntaxOnly, math.isMathAutoNumbering, math.isMathPhysicsPackage));
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/mathjax/tex-chtml-full.js"));
        n += 1;
    }
    if (math.isEnableMath && loaded.isHaveLaTeX && !loadedTeXNow)
        r += QStringLiteral("MathJax.texReset(); MathJax.typesetPromise();");
    if (loaded.isChartMermaid || loaded.isChartECharts)
        r += QStringLiteral("velto_render_all_charts();");
    if (loaded.isChartVIZ || loaded.isChartPlantUML || loaded.isChartOldFlowSeq)
        r += QStringLiteral("velto3_render_all_charts();");
    p += QStringLiteral("velto_script_file_load(%1, function(){ %2 });").arg(n).arg(r);
    return p;
}

QString fetchThemePaddingCSSOrJS(bool asCSS, bool isExport, bool themeWantsPadding, qint64 insets, qint64 maxWidth,
                                 qint64 exportTOCType)
{
    if (!themeWantsPadding)
        return QString();
    qint64 w = maxWidth;
    if (isExport && exportTOCType > 0)
        w += 300;
    const qint64 width = w + 2 * insets + 8;
    const qint64 padding = insets + 4;
    if (asCSS)
        return QStringLiteral("<style>body{max-width:%1px; padding:%2px;}</style>").arg(width).arg(padding);
    return QStringLiteral("document.body.style.maxWidth='%1px';document.body.style.padding='%2px';")
        .arg(width)
        .arg(padding);
}

} // namespace velto::editor::EditorPreviewPage
