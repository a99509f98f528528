#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One Base16 colour scheme file among the application's resources: its file name (the pop-up
// title) and its background colour (base00), which decides whether it is a dark scheme.
class QMRColorSchemeDataItem
{
public:
    QString fileName;
    // Invalid when the file cannot be read or parsed or has no base00.
    QColor bgColor;
    bool isDark = false;

    // The 16 scheme keys base00 ... base0F.
    static QStringList fetchColorNamesArr();
    // The scalar members of the file's first YAML document; nothing when the file cannot be read
    // or its first document is not a mapping.
    static std::optional<QMap<QString, QString>> readSchemeFile(const QString &path);
    // The item of one file.
    static QMRColorSchemeDataItem itemWithPath(const QString &path);
    // Every entry of the folder, sorted by name, as items.
    static QList<QMRColorSchemeDataItem> fetchSchemesInFolder(const QString &folder);
    // Whether a colour is dark: red + green + blue below 1.5; no colour is light.
    static bool isDarkColor(const QColor &color);
};
