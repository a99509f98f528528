#include "highlight/theme/ThemeNamedColors.h"

#include <array>

namespace velto::highlight {

namespace {

struct NamedColor
{
    const char *name;
    QRgb light;
    QRgb dark;
};

// Our own values: the light column matches the built-in "Yosemite" theme, the dark one a neutral
// dark grey scheme, so a theme that leaves these unset still reads well in either appearance.
constexpr std::array kNamedColors = {
    NamedColor{"theme-bgColor", 0xffffff, 0x1e1f22},
    NamedColor{"theme-color", 0x333333, 0xd6d6d6},
    NamedColor{"theme-iOSAppIconColor", 0x0a63c9, 0x5aa9ff},
    NamedColor{"theme-iOSAppGroupColor", 0x333333, 0xd6d6d6},
    NamedColor{"theme-iOSAppGroupBGColor", 0xf2f2f5, 0x26272b},
    NamedColor{"theme-iOSAppRowBGColor", 0xffffff, 0x1e1f22},
    NamedColor{"theme-iOSAppRowSelectedBGColor", 0xcfe2f8, 0x2f4a6b},
    NamedColor{"theme-iOSAppRowSeparatorColor", 0xe1e1e6, 0x3a3b40},
    NamedColor{"theme-iOSAppRowIconColor", 0x8a8a90, 0x8f9096},
    NamedColor{"theme-iOSAppRowTitleColor", 0x222222, 0xe8e8e8},
    NamedColor{"theme-iOSAppRowContentColor", 0x555555, 0xb4b4b8},
    NamedColor{"theme-iOSAppRowInfoColor", 0x8a8a90, 0x8f9096},
};

std::function<bool()> &darkAppearanceSource()
{
    static std::function<bool()> source;
    return source;
}

} // namespace

QColor ThemeNamedColors::color(const QString &name, bool darkAppearance)
{
    for (const NamedColor &entry : kNamedColors) {
        if (name == QLatin1String(entry.name))
            return QColor::fromRgb(darkAppearance ? entry.dark : entry.light);
    }
    return {};
}

QColor ThemeNamedColors::color(const QString &name)
{
    return color(name, isDarkAppearance());
}

bool ThemeNamedColors::isDarkAppearance()
{
    const auto &source = darkAppearanceSource();
    return source ? source() : false;
}

void ThemeNamedColors::setDarkAppearanceSource(std::function<bool()> source)
{
    darkAppearanceSource() = std::move(source);
}

} // namespace velto::highlight
