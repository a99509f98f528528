#pragma once

#include <QString>

struct QMRMarkdownToHTMLInfo;

// The script text of the editor's live preview page: the page functions in its head, the calls
// that load libraries into the live page, and the width and padding rules of themes that want
// them. Every value put into script text is written as a JSON string or number literal.
namespace velto::editor::EditorPreviewPage {

// The head script: the position functions, render_and_sync_to_current_pos, update_html_ct,
// velto_need_to_goto_line (= gotoLine), the script and style loaders, velto_print_log, and the
// page events (resize drops the positions; scroll and content-loaded report the top line).
QString headScript(qint64 gotoLine);
// Content cut into blocks past this many characters of HTML goes to the page as its blocks, which
// the page builds only near the screen.
constexpr qsizetype kLazyPageHtmlLength = 2000000;

// A value as a script literal: a JSON string.
QString jsString(const QString &text);

// "velto_add_script_file_path(<asset URL>, <callback or function(){}>);" for a path relative to
// the application's resources ("assets/prism/prism.js").
QString fetchJSScriptFunWithPath(const QString &resourcePath, const QString &callback = QString());
QString fetchJSScriptForCSSFileWithPath(const QString &resourcePath);

struct MathSettings {
    bool isEnableMath = true;
    bool isMathUseCodeSyntaxOnly = true;
    bool isMathAutoNumbering = false;
    bool isMathPhysicsPackage = false;
};

// The library loading of the live page: for each library the document needs (`needed`) and the
// page lacks (`loaded`, updated here), the loading calls; then the finishing script `finish`
// with the typesetting and chart drawing it needs, run once the new scripts have loaded.
QString setupDocsJSSupportScript(const QMRMarkdownToHTMLInfo &needed, QMRMarkdownToHTMLInfo &loaded,
                                 const QString &finish, const MathSettings &math);

// The page width and padding for themes that generate their style sheet or are named "Writer":
// width = maxWidth (+300 for an export with a table of contents) + 2 insets + 8, padding =
// insets + 4; as a style element or as a script. Empty for other themes.
QString fetchThemePaddingCSSOrJS(bool asCSS, bool isExport, bool themeWantsPadding, qint64 insets, qint64 maxWidth,
                                 qint64 exportTOCType);

} // namespace velto::editor::EditorPreviewPage
