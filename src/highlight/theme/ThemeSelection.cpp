/*
 * Turns the theme settings into the one editor theme name in use, and loads a style for PDF export
 * either by that name or by the name the helper gives.
 */
#include "highlight/theme/ThemeSelection.h"

#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"

namespace velto::highlight {

QString currentEditorThemeName(const MyPreferences &prfs)
{
    const QString dark = prfs.editorV4DarkThemeName();
    return prfs.isDarkThemes() && !dark.isEmpty() ? dark : prfs.editorV4ThemeName();
}

QMRMarkdownHighlightStyle fetchPdfExportStyle(const QMRPlatformBaseHelper &helper, const MyPreferences &prfs)
{
    QString name = helper.fetchPdfExportStypeName();
    // The constant is a placeholder, not a theme to load, so it is swapped for the real name
    // before the style is read.
    if (name == QLatin1String(QMRPlatformBaseHelper::kCurrentPreviewStyleName))
        name = currentEditorThemeName(prfs);
    QMRMarkdownHighlightStyle style;
    style.readStyleDataWithName(name);
    return style;
}

} // namespace velto::highlight
