// Settings import through the application's quit: the imported values survive the full save.

#include "AppTestSupport.h"

#include "external/QMRExternalSourceItemManager.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/UserDefaults.h"
#include "preferences/transfer/SettingsTransfer.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using velto::platform::PassphraseSealedFile;
using velto::platform::UserDefaults;
using velto::test::ControllerFixture;

TEST(AppSettingsTransferTest, ImportedSettingsSurviveTheQuitsFullSaveAndAreInEffectAtTheNextStart)
{
    // An in-memory keychain for the whole process, so the test neither needs nor changes the
    // keychain of the user running it.
    velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
    QMRPublishingServiceItem::registerArchiveClass();
    const QString password = QStringLiteral("a long password");

    // The file, exported on another machine.
    QTemporaryDir other;
    // A store separate from the fixture's, so the values checked at the end can have come only
    // through the file.
    auto otherDefaults = UserDefaults::createTemporary();
    otherDefaults->setString("editorV4ThemeName", "Solarized");
    otherDefaults->setString("editorV4DarkThemeName", "Night");
    otherDefaults->setMap("editorFontInfo", {{"name", "DejaVu Serif"}, {"size", 19}});
    otherDefaults->setInt("editorAreaViewState", 2);
    otherDefaults->setInt("editorLineSpacing", 7);
    otherDefaults->setBool("isEnableMath", true);
    QMRPublishingServiceManager otherPublishing(other.filePath("support"));
    QMRExternalSourceItemManager otherExternals(other.filePath("support"));
    SettingsTransfer exporter({*otherDefaults, otherPublishing, nullptr, otherExternals,
                               PassphraseSealedFile::Kdf::scrypt(10, 8, 1)});
    const QString file = other.filePath("all.veltoSettingData");
    ASSERT_TRUE(exporter.exportAllSettingToFile(file, password).ok());
    const QVariantMap carried = exporter.fetchPreferencesAndLibraryURLsDicData().value("setting").toMap();
    // Exactly the six keys set above. The loop at the end runs over this map and would prove
    // nothing if it were empty.
    ASSERT_EQ(carried.size(), 6);

    // This machine: a document window is open while the import runs.
    ControllerFixture f;
    QMRExternalSourceItemManager externals(f.supportPath({}));
    // The transfer works on the fixture's own settings and publishing services, so the import
    // changes the same store that the quit saves.
    f.helper->setSettingsTransferFactory([&f, &externals] {
        return std::make_unique<SettingsTransfer>(
            SettingsTransfer::Environment{*f.defaults, *f.helper->publishingServiceManager(), nullptr, externals});
    });
    f.windows.add(true, f.addLibraryDocument(100001));
    const auto imported = f.helper->settingsTransfer()->importAllSettingFromFile(file, password);
    ASSERT_TRUE(imported.ok()) << imported.error.toStdString();

    // The quit's full save writes window state into the settings; the imported values come after.
    f.helper->hooks().saveExternalSources = [&f] {
        f.prfs->setEditorAreaViewState(0);
        f.prfs->setEditorLineSpacing(2);
    };
    f.helper->applicationWillTerminate();

    // The next start on the same profile.
    UserDefaults reread(f.defaults->filePath());
    for (auto it = carried.cbegin(); it != carried.cend(); ++it)
        EXPECT_EQ(reread.value(it.key()), it.value()) << it.key().toStdString();
    // Reads the values through the accessors the application uses: the point size 19, for example,
    // has to come out of the editorFontInfo map.
    MyPreferences prfs(reread, QStringLiteral("4.0.0"), f.center);
    EXPECT_EQ(prfs.editorV4ThemeName(), "Solarized");
    EXPECT_EQ(prfs.editorV4DarkThemeName(), "Night");
    EXPECT_EQ(prfs.editorFont().pointSize(), 19);
    EXPECT_EQ(prfs.editorAreaViewState(), 2);
    EXPECT_EQ(prfs.editorLineSpacing(), 7);
    EXPECT_TRUE(prfs.isEnableMath());
}
