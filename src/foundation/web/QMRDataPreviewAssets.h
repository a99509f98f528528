#pragma once

#include <QString>

struct QMRMarkdownToHTMLInfo;

// The style, link and script elements of preview pages (QMRData's preview-asset operations; they
// read the Markdown front end's render result, so they live above it): the script libraries of
// the code highlighter, TeX math, diagrams and charts, pointing either at the application's own
// copies below the assets folder (local pages) or at the public CDNs (online pages), and the page
// skeleton. Online elements of a pinned version carry the integrity digest of the same npm file.
//
// Threading: any thread; the results and library file texts kept per process are read and made
// once (the CDN hosts and the PlantUML server are settings, so what depends on them is made per
// call).
class QMRDataPreviewAssets
{
public:
    // The CDN hosts and the PlantUML server, settings of the user defaults under these keys.
    static constexpr const char *kNpmCDNHostKey = "previewNpmCDNHost";
    static constexpr const char *kLibsCDNHostKey = "previewLibsCDNHost";
    static constexpr const char *kPlantUMLServerKey = "previewPlantUMLServer";

    // The folder of the libraries ("assets" of the resource folder; in a build tree, the build's).
    static QString assetsFolderPath();

    // Every element the page of `info` needs, in the page's order.
    static QString jsLinkContentIsOnline(bool isOnline, bool isEnableMath, bool isDollerSyntax, bool isAutoNumbering,
                                         bool isLaTeXCallback, bool isPhysicsPackage, const QMRMarkdownToHTMLInfo &info);
    static QString fetchLaTeXConfigStringWithDollerSyntax(bool isDollerSyntax, bool isAutoNumbering,
                                                          bool isPhysicsPackage);
    static QString assetsStringCommonStyle();
    static QString assetsStringMediaPreviewJS();
    static QString assetsStringMediaLoadOrErrorHTML();
    static QString assetsStringPrismJS(bool isOnline);
    static QString assetStringMermaidFileName(bool isOnline);
    static QString assetsStringMermaid(bool isOnline);
    static QString assetsStringECharts(bool isOnline);
    static QString assetsStringMathJaxTex2SVG(bool isOnline, bool isDollerSyntax, bool isAutoNumbering,
                                              bool isPhysicsPackage);
    static QString assetsSeqAndFlowChartScriptString(bool isOnline);
    static QString assetsVizChartScriptString(bool isOnline);
    static QString assetsStringAllChartsInitJS();
    // The colour-scheme hint for a page head: dark for a dark theme, nothing for a light one.
    static QString colorSchemeString(bool isDark);
    static QString commonHTMLStringWithHead(const QString &head, const QString &title, const QString &body);

    // The MathJax page configuration with its ready flag (theVeltoMathJaxRenderIsReady).
    static QString mathJaxPageConfigWithTexConfig(const QString &texConfig);
    // The diagram script (PlantUML, flow, sequence, Graphviz) as one inline element.
    static QString diagramScriptString();
    // The PlantUML server of the setting (https when it names no scheme), fit for a
    // single-quoted script string.
    static QString plantUMLServerURL();
    // The script that defines window.veltoChartDrawers (PlantUML and ECharts drawing), shared by
    // the preview's chart scripts and the built site's.
    static QString chartDrawersScript();
};
