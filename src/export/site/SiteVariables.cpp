/*
 * Builds the variable map that templates are filled from. baseSiteInfoDictionary() makes a new map
 * from the site record, the build's lists and the theme's switches, leaving the script variables
 * empty. setupCommonJSSupportWithVars() then fills one of them in such a map, once the render
 * information of the content is known, using options taken from the preferences. No state is kept
 * between calls.
 */
#include "export/site/SiteVariables.h"

#include "export/site/SiteDateFormats.h"
#include "export/site/SiteExtensionValues.h"
#include "export/site/SiteMenuData.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "library/QMRDBCat.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

SiteScriptOptions SiteScriptOptions::fromPreferences(const MyPreferences &preferences)
{
    SiteScriptOptions options;
    options.isEnableMath = preferences.isEnableMath();
    // The preference means the opposite of the option: true there makes isDollerSyntax false.
    options.isDollerSyntax = !preferences.isMathUseCodeSyntaxOnly();
    options.isAutoNumbering = preferences.isMathAutoNumbering();
    options.isPhysicsPackage = preferences.isMathPhysicsPackage();
    return options;
}

QString SiteVariables::siteURLVariable(const QString &siteURL)
{
    // An empty URL stays empty: adding "/" would turn relative links into links from the server's
    // root.
    if (siteURL.isEmpty())
        return QString(QLatin1String(""));
    return siteURL.endsWith(QLatin1Char('/')) ? siteURL : siteURL + QLatin1Char('/');
}

QString SiteVariables::siteDomainVariable(const QString &siteURL)
{
    QString domain = siteURL;
    // The counts are the prefix lengths, 8 and 7. A path is kept, so "host/blog/" left by this
    // step ends as "host/blog".
    if (domain.startsWith(QLatin1String("https://")))
        domain.remove(0, 8);
    else if (domain.startsWith(QLatin1String("http://")))
        domain.remove(0, 7);
    if (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    return domain.isNull() ? QString(QLatin1String("")) : domain;
}

QVariantMap SiteVariables::baseSiteInfoDictionary(const QMRDBCat &site, const SiteLists &lists,
                                                  const SiteTheme::Config &config, const QDateTime &lastBuildDate,
                                                  const SiteDateFormats &dates)
{
    const auto orEmpty = [](const QString &text) { return text.isNull() ? QString(QLatin1String("")) : text; };
    // pageTitle starts out as the site name. The script variables are present but empty, so a
    // template finds the keys even when no scripts are set up.
    QVariantMap variables{
        {QStringLiteral("siteURL"), siteURLVariable(site.siteURL)},
        {QStringLiteral("siteDomain"), siteDomainVariable(site.siteURL)},
        {QStringLiteral("siteName"), orEmpty(site.siteName)},
        {QStringLiteral("pageTitle"), orEmpty(site.siteName)},
        {QStringLiteral("siteDes"), orEmpty(site.siteDes)},
        {QStringLiteral("siteMenu"), SiteMenuData::siteMenuVariable(site.siteMainMenuData)},
        {QStringLiteral("commentAndShareCode"), orEmpty(site.siteShareCode)},
        {QStringLiteral("siteOther"), orEmpty(site.siteOther)},
        {QStringLiteral("lastBuildDate"), dates.machine(lastBuildDate)},
        {QStringLiteral("commonJSSupport"), QString(QLatin1String(""))},
        {QStringLiteral("mathJaxSupport"), QString(QLatin1String(""))},
        {QStringLiteral("seqAndFlowChartSupport"), QString(QLatin1String(""))},
        {QStringLiteral("recentPosts"), lists.recentPosts},
        {QStringLiteral("categoriesTree"), lists.categoriesTree},
    };
    // With the switch off the key is absent, not an empty list; recentPosts and categoriesTree go
    // in whatever the switches say.
    if (config.isCreateCategoriesPages)
        variables.insert(QStringLiteral("allCategories"), lists.allCategories);
    if (config.isCreateTagsPages)
        variables.insert(QStringLiteral("allTags"), lists.allTags);
    // Runs on the filled map, after the variables above are in place.
    SiteExtensionValues::insertTemplateVariables(variables, site.siteExtValue);
    return variables;
}

void SiteVariables::setupCommonJSSupportWithVars(QVariantMap &variables, const QMRMarkdownToHTMLInfo &info,
                                                 const SiteScriptOptions &options)
{
    // insert() replaces the empty value set by baseSiteInfoDictionary(), so call this on a map
    // already made there; the other keys stay untouched.
    variables.insert(QStringLiteral("commonJSSupport"),
                     QMRDataPreviewAssets::jsLinkContentIsOnline(/*isOnline*/ true, options.isEnableMath,
                                                                 options.isDollerSyntax, options.isAutoNumbering,
                                                                 /*isLaTeXCallback*/ false, options.isPhysicsPackage,
                                                                 info));
}
