#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

// The resources the application controller hands out to several subsystems: the theme folders
// (built-in ones in the resources' "assets" folder, the user's own below "themes" in the
// application-support folder), the page script that prepares a rendered page for the Evernote
// note format, the chart library's script tag, the list colours of the dark appearance, the
// document-extension test, the publish-script log folder and small file helpers.
//
// The user's folders are made on first use and kept for the life of the process (a folder
// deleted later is not made again); when one cannot be made the answer is empty and the next call
// tries again. They follow QMRData's folder roots: new roots start afresh.
//
// Threading: main thread only.
class QMRAppResources
{
public:
    static QUrl applicationThemesDirectory();
    static QUrl applicationThemesDirectoryEditorThemes();
    static QUrl applicationThemesDirectoryPreviewCSS();
    static QUrl applicationThemesDirectorySiteThemes();
    static QUrl applicationThemesDirectoryDefaultSiteOutput();
    static QUrl applicationThemesDirectoryEditorThemesInBundle();
    static QUrl applicationThemesDirectorySiteThemesInBundle();
    static QUrl innerPreviewCSSFolderURL();

    static QColor colorEditorUIPaneListDarkTitleColor();
    static QColor colorEditorUIPaneListDarkDesColor();
    static QColor colorEditorUIPaneListDarkBGColor();

    // A script element and a style element for the document's Evernote page. The page must load
    // the html2enml converter before it; pages with math need MathJax's startup promise too.
    // The page then answers theVeltoToEvernoteHtmlString(): "" until the conversion ran.
    static QString evernoteHTML2ENMLScriptString();
    // The chart library's script element: the bundled copy, or (online) the pinned published
    // version with its integrity digest.
    static QString echartsChartScriptString(bool isOnline);

    static bool checkIsSupportedDocumentWithPath(const QString &path);

    // "site_publish_logs" in the application-support folder: made on the first call (when
    // nothing is at its path) and the same answer on every later call, even when making failed.
    static QUrl applicationShellExecuteLogsDir();
    // Makes the folder with its parents when nothing exists at its path; errors are ignored.
    static void createURLIfNotExist(const QUrl &folderURL);
    // Moves the file or folder to the Trash in the background, without a report.
    static void moveFileOrDirToTrashWithPath(const QString &path);
};
