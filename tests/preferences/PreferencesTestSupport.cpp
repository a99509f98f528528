/*
 * Gives each test its own application folders and settings. SetUp sets the folder roots first,
 * then stacks the store, the settings and the platform object, each built on the one before;
 * TearDown releases the platform object before the settings it refers to. The theme helpers need
 * those roots, so they work between the two calls.
 */
#include "preferences/PreferencesTestSupport.h"

#include "foundation/data/QMRData.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velto::test {

void PreferencesTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    QMRData::setFolderRoots({m_root.filePath("support"), m_root.filePath("caches"), m_root.filePath("documents"),
                             QStringLiteral(VELTO_SOURCE_DIR "/resources")});
    m_defaults = velto::platform::UserDefaults::createTemporary();
    m_prfs = std::make_unique<MyPreferences>(*m_defaults, QStringLiteral("1.0"));
    m_platform = std::make_unique<QMRPlatformBaseHelper>(*m_prfs);
}

void PreferencesTest::TearDown()
{
    m_platform.reset();
    m_prfs.reset();
    QMRData::setFolderRoots({});
}

QString PreferencesTest::userLightThemes() const
{
    return QMRData::applicationThemesLightUserCustomURL().toLocalFile();
}

QString PreferencesTest::userDarkThemes() const
{
    return QMRData::applicationThemesDarkUserCustomURL().toLocalFile();
}

QString PreferencesTest::writeUserTheme(const QString &name, bool dark, const QString &copyOf)
{
    QMRMarkdownHighlightStyle style;
    style.readStyleDataWithName(copyOf);
    const QString file = QDir(dark ? userDarkThemes() : userLightThemes()).filePath(name + ".veltotheme");
    // The user theme folder may not exist yet, and opening a file does not create it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // The file is flushed when `out` is destroyed on return, so the caller finds it complete.
    out.write(style.themeToStringContent().toUtf8());
    return file;
}

QString PreferencesTest::fixture(const QString &relative)
{
    return QStringLiteral(VELTO_FIXTURES_DIR "/preferences/") + relative;
}

PostCounter::PostCounter(velto::platform::NotificationCenter &center, const QString &name)
{
    m_observer = velto::platform::ScopedObserver(
        center, center.addObserver(name, nullptr, [this](const velto::platform::Notification &) { ++m_count; }));
}

} // namespace velto::test
