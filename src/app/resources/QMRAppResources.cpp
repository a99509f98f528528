/*
 * Hands out folder URLs, fixed colours and a page script, and passes a few calls on to other
 * helpers. The user's folders go through one static KeptFolders record: keptFolders() first
 * compares the current application-support folder with the recorded one, then the stored URL is
 * returned or the folder is made and its URL stored. The folders below "themes" ask for that
 * folder first, so the parent is made before the child. The bundled folders take a shorter path
 * through assetsFolder(), which neither makes nor keeps anything.
 */
#include "app/resources/QMRAppResources.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/web/QMRDataPreviewAssets.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// The user's folders, kept once made, for the application-support folder they were made in.
struct KeptFolders
{
    // Root the other members were made under; a different root makes them all stale.
    QUrl support;
    std::optional<QUrl> themes;
    std::optional<QUrl> editorThemes;
    std::optional<QUrl> previewCSS;
    std::optional<QUrl> siteThemes;
    std::optional<QUrl> siteOutput;
    std::optional<QUrl> logs;
};

// Every access to the record comes through here, so a changed root is noticed before a stored URL
// is used. The record is replaced in place, so references to it stay valid.
KeptFolders &keptFolders()
{
    static KeptFolders kept;
    const QUrl support = QMRData::applicationSupportDirURL();
    if (support != kept.support)
        kept = KeptFolders{support, {}, {}, {}, {}, {}, {}};
    return kept;
}

// The trailing slash marks a folder: QUrl::resolved() puts a relative name below "/a/themes/" but
// beside "/a/themes". cleanPath() strips a trailing slash except from the root, hence the test
// before appending.
QUrl folderURL(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    if (!clean.endsWith(QLatin1Char('/')))
        clean.append(QLatin1Char('/'));
    return QUrl::fromLocalFile(clean);
}

// Made with its parents when missing, then kept; an empty answer is asked again next time.
QUrl keptMadeFolder(std::optional<QUrl> &slot, const QUrl &parent, const QString &name)
{
    if (slot)
        return *slot;
    // An empty path would make QDir mean the current directory, and the folder would be made
    // there.
    if (parent.isEmpty())
        return {};
    const QString path = QDir(parent.toLocalFile()).filePath(name);
    // mkpath() also succeeds for a folder that already exists, so only a real failure leaves the
    // slot unset.
    if (!QDir().mkpath(path))
        return {};
    slot = folderURL(path);
    return *slot;
}

QUrl assetsFolder(const QString &name)
{
    return folderURL(QMRData::resourceFolderPath() + QStringLiteral("/assets/") + name);
}

// A folder below the user's themes folder (none while the themes folder cannot be had).
QUrl themesSubfolder(std::optional<QUrl> KeptFolders::*slot, const QString &name)
{
    // The member pointer picks the slot, so one function serves several folders. A filled slot
    // answers without asking for the themes folder.
    if ((keptFolders().*slot))
        return *(keptFolders().*slot);
    const QUrl themes = QMRAppResources::applicationThemesDirectory();
    return keptMadeFolder(keptFolders().*slot, themes, name);
}

} // namespace

QUrl QMRAppResources::applicationThemesDirectory()
{
    KeptFolders &kept = keptFolders();
    return keptMadeFolder(kept.themes, kept.support, QStringLiteral("themes"));
}

QUrl QMRAppResources::applicationThemesDirectoryEditorThemes()
{
    return themesSubfolder(&KeptFolders::editorThemes, QStringLiteral("EditorThemes"));
}

QUrl QMRAppResources::applicationThemesDirectoryPreviewCSS()
{
    return themesSubfolder(&KeptFolders::previewCSS, QStringLiteral("PreviewCSS"));
}

QUrl QMRAppResources::applicationThemesDirectorySiteThemes()
{
    return themesSubfolder(&KeptFolders::siteThemes, QStringLiteral("SiteThemes"));
}

QUrl QMRAppResources::applicationThemesDirectoryDefaultSiteOutput()
{
    return themesSubfolder(&KeptFolders::siteOutput, QStringLiteral("Site"));
}

QUrl QMRAppResources::applicationThemesDirectoryEditorThemesInBundle()
{
    return assetsFolder(QStringLiteral("EditorThemes"));
}

QUrl QMRAppResources::applicationThemesDirectorySiteThemesInBundle()
{
    return assetsFolder(QStringLiteral("SiteThemes"));
}

QUrl QMRAppResources::innerPreviewCSSFolderURL()
{
    return assetsFolder(QStringLiteral("previewCSS"));
}

QColor QMRAppResources::colorEditorUIPaneListDarkTitleColor()
{
    return QColor::fromRgbF(0.82f, 0.82f, 0.82f, 1.0f);
}

QColor QMRAppResources::colorEditorUIPaneListDarkDesColor()
{
    return QColor::fromRgbF(0.56f, 0.56f, 0.55f, 1.0f);
}

QColor QMRAppResources::colorEditorUIPaneListDarkBGColor()
{
    return QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f);
}

// Returns one constant page fragment. Its script waits 200 ms after MathJax's startup promise when
// the page has math blocks and that promise exists, otherwise 400 ms, and then runs the converter
// steps. Math images are looked up by class before clearAllClass() runs, and SVG widths are read
// while the elements are still in the page. Node lists are copied with slice() because
// getElementsByTagName() is live and would skip elements during removal. The ready flag is set
// last, so a caller has to ask again while theVeltoToEvernoteHtmlString() returns an empty string.
QString QMRAppResources::evernoteHTML2ENMLScriptString()
{
    // Plain DOM: the converter object (html2enml) does the style and structure work; this script
    // orders the steps, replaces SVG by data-URI images and flags the page as ready.
    static const QString script = QStringLiteral(R"VELTO(<script>
function veltoEvernoteMathCanvasSVGToImg() {
  h2e.transCanvas2Background();
  h2e.transCssByAllStyle();
  document.querySelectorAll('.veltolatextohtml img').forEach(function (img) { img.removeAttribute('style'); });
  h2e.clearAllClass();
  h2e.transId2Name();
  h2e.transCheck2Todo();
  Array.prototype.slice.call(document.getElementsByTagName('svg')).forEach(function (svg) {
    var img = document.createElement('img');
    img.setAttribute('src', 'data:image/svg+xml;charset=utf8,' + encodeURIComponent(new XMLSerializer().serializeToString(svg)));
    img.setAttribute('width', String(svg.getBoundingClientRect().width));
    svg.parentNode.insertBefore(img, svg.nextSibling);
    if (svg.parentNode.removeAttribute) { svg.parentNode.removeAttribute('data-processed'); }
    svg.parentNode.removeChild(svg);
  });
  document.querySelectorAll('div').forEach(function (div) { div.removeAttribute('_echarts_instance_'); });
  if (document.body) {
    Array.prototype.slice.call(document.body.getElementsByTagName('script')).forEach(function (s) { s.parentNode.removeChild(s); });
  }
  isVeltoToEvernoteHtmlReady = true;
}
var isVeltoToEvernoteHtmlReady = false;
var h2e = new html2enml();
function veltoEvernoteStart() {
  if (document.querySelectorAll('.veltolatextohtml').length > 0 && window.MathJax && MathJax.startup && MathJax.startup.promise) {
    MathJax.startup.promise.then(function () {
      setTimeout(function () { h2e.transHtml2Canvas('.veltolatextohtml', veltoEvernoteMathCanvasSVGToImg); }, 200);
    });
  } else {
    setTimeout(veltoEvernoteMathCanvasSVGToImg, 400);
  }
}
if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', veltoEvernoteStart);
} else {
  veltoEvernoteStart();
}
function theVeltoToEvernoteHtmlString(withKey) {
  if (!isVeltoToEvernoteHtmlReady) { return ''; }
  var wrap = document.createElement('div');
  wrap.setAttribute('style', document.body.getAttribute('style') || '');
  wrap.innerHTML = document.body.innerHTML;
  var doc = new DOMParser().parseFromString(wrap.outerHTML, 'text/html');
  return new XMLSerializer().serializeToString(doc);
}
</script><style>.markdown-body { margin: 0; padding: 0; }</style>)VELTO");
    return script;
}

QString QMRAppResources::echartsChartScriptString(bool isOnline)
{
    return QMRDataPreviewAssets::assetsStringECharts(isOnline);
}

bool QMRAppResources::checkIsSupportedDocumentWithPath(const QString &path)
{
    // The extension counts lower-cased ("Notes.MD" is a document).
    const QString suffix = QFileInfo(path).suffix();
    // Only the last suffix is replaced: "Old.Docs/a.TAR.GZ" has the suffix "GZ", so the last 2
    // characters are cut and "gz" is appended, giving "Old.Docs/a.TAR.gz". Without a suffix the
    // path goes through unchanged.
    return QMRCommon::isSupportedDocumentExtWithPath(path.left(path.size() - suffix.size()) + suffix.toLower());
}

QUrl QMRAppResources::applicationShellExecuteLogsDir()
{
    KeptFolders &kept = keptFolders();
    if (!kept.logs) {
        // Nothing is stored in this case, so a later call can still succeed once there is a
        // support folder.
        if (kept.support.isEmpty())
            return {};
        const QString path = QDir(kept.support.toLocalFile()).filePath(QStringLiteral("site_publish_logs"));
        if (!QFileInfo::exists(path))
            QDir().mkpath(path);
        // Stored whatever mkpath() answered, unlike in keptMadeFolder().
        kept.logs = folderURL(path);
    }
    return *kept.logs;
}

void QMRAppResources::createURLIfNotExist(const QUrl &folderURL)
{
    QMRData::createURLIfNotExist(folderURL);
}

void QMRAppResources::moveFileOrDirToTrashWithPath(const QString &path)
{
    // An empty path is dropped before it becomes a URL.
    if (!path.isEmpty())
        QMRData::moveFileOrDirToTrashWithURL(QUrl::fromLocalFile(path));
}
