#pragma once

#include "export/site/SiteTheme.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

class QMRDBCat;
class QMRMarkdownToHTMLInfo;
class MyPreferences;
class SiteDateFormats;

// The lists a build makes over all posts, handed to every template: each a list of entry
// dictionaries ("title", "url", "name", "count", … as the site builder makes them).
struct SiteLists {
    QVariantList recentPosts;
    QVariantList categoriesTree;
    QVariantList allCategories;
    QVariantList allTags;
};

// How the script tags of a page are made: the application's math preferences.
struct SiteScriptOptions {
    bool isEnableMath = true;
    bool isDollerSyntax = false;
    bool isAutoNumbering = false;
    bool isPhysicsPackage = false;

    static SiteScriptOptions fromPreferences(const MyPreferences &preferences);
};

// The variables every output of a site receives, and the script tags of pages with content.
class SiteVariables
{
public:
    // A fresh dictionary of the site-wide variables, made from a snapshot of the site record:
    // site URL and domain, names, menu, share code, last build date, empty script variables, the
    // site lists ("allCategories" and "allTags" only when the theme's switches ask for them)
    // and "ext_" + name for every stored site value.
    static QVariantMap baseSiteInfoDictionary(const QMRDBCat &site, const SiteLists &lists,
                                              const SiteTheme::Config &config, const QDateTime &lastBuildDate,
                                              const SiteDateFormats &dates);

    // The site URL with "/" added when missing; empty when none is set.
    static QString siteURLVariable(const QString &siteURL);
    // The site URL without "https://" or "http://" (compared with case) and one trailing "/".
    static QString siteDomainVariable(const QString &siteURL);

    // Sets "commonJSSupport" to the script and style tags of the online form for the render
    // information of the page's content.
    static void setupCommonJSSupportWithVars(QVariantMap &variables, const QMRMarkdownToHTMLInfo &info,
                                             const SiteScriptOptions &options);
};
