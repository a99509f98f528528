#pragma once

#include <QColor>
#include <QString>

#include <functional>

namespace velto::highlight {

// The application's named theme colours: the values a style reads for its background, text and
// phone-edition chrome colours while its theme leaves them unset. Each name has a light and a
// dark value; which one applies is the application's appearance, which follows the isDarkThemes
// setting (not the desktop's). The names are "theme-bgColor", "theme-color" and "theme-" followed
// by a chrome field's name ("theme-iOSAppRowTitleColor").
class ThemeNamedColors
{
public:
    ThemeNamedColors() = delete;

    // The value of `name` in the given appearance; invalid for a name the table does not hold.
    static QColor color(const QString &name, bool darkAppearance);
    // The value of `name` in the application's current appearance.
    static QColor color(const QString &name);

    // The appearance the named colours follow. Light until the application registers its source
    // at start-up (a function reading MyPreferences::isDarkThemes); call it before styles are read.
    static bool isDarkAppearance();
    static void setDarkAppearanceSource(std::function<bool()> source);
};

} // namespace velto::highlight
