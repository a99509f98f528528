#include "foundation/web/QMRMarkdownHighlightStyle.h"

#include "foundation/data/QMRData.h"

#include <QFile>

namespace {

QString themeFilePathWithName(const QString &name)
{
    const QUrl folders[] = {QMRData::applicationThemesDarkAppAssetURL(), QMRData::applicationThemesLightAppAssetURL(),
                            QMRData::applicationThemesDarkUserCustomURL(),
                            QMRData::applicationThemesLightUserCustomURL()};
    for (const QUrl &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString path = folder.toLocalFile() + QLatin1Char('/') + name + QStringLiteral(".veltotheme");
        if (QFile::exists(path))
            return path;
    }
    return {};
}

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
    const QString path = name.isEmpty() ? QString() : themeFilePathWithName(name);
    if (const auto content = readUtf8(path); content && readStyleDataWithThemeContent(*content)) {
        m_themeFilePath = path;
        return;
    }
    m_name = QString::fromLatin1(kBuiltInLightThemeName);
    m_themeContent.clear();
    m_themeFilePath.clear();
    const QString builtIn = themeFilePathWithName(m_name);
    if (const auto content = readUtf8(builtIn); content && readStyleDataWithThemeContent(*content))
        m_themeFilePath = builtIn;
}
