#pragma once

#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velto::test {

// A test with its own settings store (first-install values; the settings announce their changes
// on the default notification centre, as the application's do), application
// folders in a temporary directory (built-in themes from the project's resources) and a platform
// object over those settings.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString userLightThemes() const;
    QString userDarkThemes() const;
    // Writes a user theme: a copy of a built-in theme's file under a new name.
    QString writeUserTheme(const QString &name, bool dark, const QString &copyOf = QStringLiteral("Yosemite"));
    static QString fixture(const QString &relative);

    QTemporaryDir m_root;
    velto::platform::NotificationCenter &m_center = velto::platform::NotificationCenter::defaultCenter();
    std::unique_ptr<velto::platform::UserDefaults> m_defaults;
    std::unique_ptr<MyPreferences> m_prfs;
    std::unique_ptr<QMRPlatformBaseHelper> m_platform;
};

// Counts the posts of a notification on a centre while it lives.
class PostCounter
{
public:
    PostCounter(velto::platform::NotificationCenter &center, const QString &name);
    int count() const { return m_count; }

private:
    int m_count = 0;
    velto::platform::ScopedObserver m_observer;
};

} // namespace velto::test
