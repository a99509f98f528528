/*
 * Builds the inline script element that draws charts on a page: the shared drawers script, then
 * the page script with the PlantUML address filled in.
 */
#include "export/site/SiteChartScripts.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/web/QMRDataPreviewAssets.h"

QString SiteChartScripts::chartScriptsString()
{
    return chartScriptsStringWithServer(QMRDataPreviewAssets::plantUMLServerURL());
}

QString SiteChartScripts::chartScriptsStringWithServer(const QString &plantUMLServer)
{
    // Read once per process, so a file that can't be read leaves this empty from then on.
    static const QString source =
        qmr::string::readUtf8File(QMRData::resourceFolderPath() + QStringLiteral("/site/chart-scripts.js"))
            .value_or(QString());
    QString server = plantUMLServer;
    // The address goes into a single-quoted script string inside a <script> element.
    server.remove(QLatin1Char('\'')).remove(QLatin1Char('\\')).remove(QLatin1Char('<'));
    QString script = source;
    script.replace(QStringLiteral("%PLANTUML_SERVER%"), server);
    // One arg() call takes both texts, so a "%1" or "%2" inside either script stays as it is.
    return QStringLiteral("<script>%1%2</script>").arg(QMRDataPreviewAssets::chartDrawersScript(), script);
}
