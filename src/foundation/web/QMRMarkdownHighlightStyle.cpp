#include "foundation/web/QMRMarkdownHighlightStyle.h"

#include "foundation/data/QMRData.h"

#include <QFile>

namespace {

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace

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
    if (const auto content = readUtf8(path); content && readStyleDataWithThemeContent(*content)) {
        m_themeFilePath = path;
        return;
    }
    m_name = QString::fromLatin1(kBuiltInLightThemeName);
    m_themeContent.clear();
    m_themeFilePath.clear();
    const QString builtIn = QMRData::checkThemeNameIsExisting(m_name).toLocalFile();
    if (const auto content = readUtf8(builtIn); content && readStyleDataWithThemeContent(*content))
        m_themeFilePath = builtIn;
}
