/*
 * Redirects the folder roots of QMRData for as long as a ThemeFolders object lives, and offers
 * helpers that build theme paths and write theme files below them. The roots are static, so of two
 * overlapping objects the later one wins, and its end clears the roots for both.
 */
#include "highlight/theme/ThemeTestSupport.h"

#include "foundation/data/QMRData.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velto::test {

ThemeFolders::ThemeFolders(const QString &resourceRoot)
{
    QMRData::setFolderRoots({m_support.path(), m_support.path() + QStringLiteral("/caches"),
                             m_support.path() + QStringLiteral("/documents"), resourceRoot});
}

ThemeFolders::~ThemeFolders()
{
    QMRData::setFolderRoots({});
}

QString ThemeFolders::projectResources()
{
    return QStringLiteral(VELTO_SOURCE_DIR "/resources");
}

QString ThemeFolders::builtInThemePath(const QString &name)
{
    // The light folder is tried first; a name found in neither folder still answers the dark path.
    const QString light = projectResources() + QStringLiteral("/assets/themes/light/") + name + QStringLiteral(".veltotheme");
    return QFileInfo::exists(light) ? light
                                    : projectResources() + QStringLiteral("/assets/themes/dark/") + name
            + QStringLiteral(".veltotheme");
}

QString ThemeFolders::userThemePath(const QString &kind, const QString &name) const
{
    return m_support.path() + QStringLiteral("/themes/") + kind + QLatin1Char('/') + name + QStringLiteral(".veltotheme");
}

QString ThemeFolders::writeUserTheme(const QString &kind, const QString &name, const QByteArray &bytes) const
{
    const QString path = userThemePath(kind, name);
    // Opening a file for writing creates the file but not its folders, so these come first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    // The path is returned even if the file could not be opened.
    return path;
}

QMRMarkdownHighlightStyle styleNamed(const QString &name)
{
    QMRMarkdownHighlightStyle style;
    style.readStyleDataWithName(name);
    return style;
}

std::optional<QString> sha1Of(const QString &path)
{
    return velto::platform::Files::sha1Hex(path);
}

} // namespace velto::test
