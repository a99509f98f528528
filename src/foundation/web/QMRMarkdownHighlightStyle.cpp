/*
 * Loads a highlight style by theme name and keeps the name, text and file path together, falling
 * back to the built-in light theme when the named one cannot be read.
 */
#include "foundation/web/QMRMarkdownHighlightStyle.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"

using qmr::string::readUtf8File;

bool QMRMarkdownHighlightStyle::readStyleDataWithThemeContent(const QString &content)
{
    if (content.trimmed().isEmpty())
        return false;
    m_themeContent = content;
    return true;
}

void QMRMarkdownHighlightStyle::readStyleDataWithName(const QString &name)
{
    m_name = name;
    // An empty name would find the theme named "Untitled": it names no theme here.
    const QString path = name.isEmpty() ? QString() : QMRData::checkThemeNameIsExisting(name).toLocalFile();
    if (const auto content = readUtf8File(path); content && readStyleDataWithThemeContent(*content)) {
        m_themeFilePath = path;
        return;
    }
    // The fallback replaces the name too, and clears text and path first: otherwise a theme loaded
    // earlier would stay under the new name if the built-in file cannot be read either.
    m_name = QString::fromLatin1(kBuiltInLightThemeName);
    m_themeContent.clear();
    m_themeFilePath.clear();
    const QString builtIn = QMRData::checkThemeNameIsExisting(m_name).toLocalFile();
    if (const auto content = readUtf8File(builtIn); content && readStyleDataWithThemeContent(*content))
        m_themeFilePath = builtIn;
}
