#pragma once

#include <QString>

// An editor theme's highlight style, as far as the PDF export style choice needs it: the theme's
// name and the text of its theme file. The editor highlighting replaces this small stand-in with
// its full style (colours, fonts, style sheet) when it lands; the lookup of the theme file stays.
class QMRMarkdownHighlightStyle
{
public:
    static constexpr const char *kBuiltInLightThemeName = "Yosemite";

    QMRMarkdownHighlightStyle() = default;

    // Loads "<name>.veltotheme" from the application's dark and light theme folders, then the
    // user's dark and light theme folders, the first found; a missing or unusable file loads
    // the built-in light theme instead.
    void readStyleDataWithName(const QString &name);
    // Whether the text is a usable theme; when it is, the style holds it.
    bool readStyleDataWithThemeContent(const QString &content);

    QString name() const { return m_name; }
    QString themeContent() const { return m_themeContent; }
    // The file the style was loaded from; empty for the built-in theme when no file has it.
    QString themeFilePath() const { return m_themeFilePath; }

private:
    QString m_name;
    QString m_themeContent;
    QString m_themeFilePath;
};
