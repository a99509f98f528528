#pragma once

#include <QString>

// The chart-drawing script of a built site's post pages (the post variable "chart_scripts"):
// our own page script with the shared PlantUML encoder, as one inline element.
class SiteChartScripts
{
public:
    // With the PlantUML server of the preview's setting.
    static QString chartScriptsString();
    // With a given server address (scheme and host, no trailing "/").
    static QString chartScriptsStringWithServer(const QString &plantUMLServer);
};
