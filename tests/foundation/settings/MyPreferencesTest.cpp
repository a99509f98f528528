/*
 * Exercises a preferences object over a key-value store: what a first launch writes, what later
 * launches keep or repair, how getters treat odd stored values, and what each write announces and
 * saves. Fixture tests have their own temporary store and notification centre, and building
 * another preferences object on them plays a restart of the program. Launching itself can write
 * and notify, so tests clear the recorded changes before the part they measure. To see what
 * reached the disk, they open a second store on the same file. The last test works on the
 * process-wide store and must replace it before the shared object is first used.
 */
#include "foundation/settings/MyPreferences.h"

#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSet>
#include <QThread>

#include <memory>
#include <thread>

using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::UserDefaults;

namespace {

const QString kFirstVersion = QStringLiteral("1.0");
const QString kSecondVersion = QStringLiteral("2.0");

// A temporary settings store with a private notification centre that records every settings
// change, so each test sees exactly the notifications of its own settings objects.
class MyPreferencesTest : public ::testing::Test
{
protected:
    // The null sender accepts changes from whichever preferences object posts them, as a test may
    // launch several. Registering here, before any launch, also catches the writes made while a
    // preferences object is being constructed.
    MyPreferencesTest()
    {
        m_center.addObserver(kQMRPreferencesDidChangeNotification, nullptr, [this](const Notification &n) {
            m_changes.append(n.userInfo.value(kQMRPreferencesChangedPropertyKey).toString());
            m_senders.append(n.sender);
            // Taken inside the callback, so it is the thread the notification was delivered on.
            m_threads.append(QThread::currentThread());
        });
    }

    // Each call builds a new object over the same store, so settings carry over between launches
    // while values held only in the object do not. The store is passed by reference: the returned
    // object must be gone before m_store is replaced.
    std::unique_ptr<MyPreferences> launch(const QString &version = kFirstVersion)
    {
        return std::make_unique<MyPreferences>(*m_store, version, m_center);
    }

    // The store as a later launch would find it, after a first launch has run.
    void seedLaterLaunch(const QVariantMap &values)
    {
        // The presence of this key marks the first launch as done. Without it the launch would
        // write all first-install defaults and hide the repairs under test.
        m_store->setString(QStringLiteral("firstVersionInstalled"), kFirstVersion);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_store->setValue(it.key(), it.value());
    }

    // The settings file as a fresh store reads it, to see what has been saved.
    QVariant savedValue(const QString &key) const
    {
        // A second store on the same path knows only the file, so a change still waiting in the
        // memory of m_store does not show here.
        UserDefaults reread(m_store->filePath());
        return reread.value(key);
    }

    std::unique_ptr<UserDefaults> m_store = UserDefaults::createTemporary();
    NotificationCenter m_center;
    QStringList m_changes;
    // Held for comparison by address only, never dereferenced.
    QList<const void *> m_senders;
    // Also compared by address only: the QThread belonging to a std::thread may no longer exist
    // once that thread was joined.
    QList<QThread *> m_threads;
};

QStringList firstInstallKeys()
{
    QStringList keys;
    for (const MyPreferences::StoredSetting &setting : MyPreferences::storedSettings()) {
        // Tests whether a default exists, not whether it is true: a default of false is valid and
        // counts, while an invalid variant means that a first launch writes nothing for the
        // setting.
        if (setting.firstInstall.isValid())
            keys.append(setting.key);
    }
    return keys;
}

TEST(MyPreferencesTable, KeysKindsAndFirstInstallDefaults)
{
    const auto &settings = MyPreferences::storedSettings();
    // The exact count makes adding or removing a stored setting a deliberate change here. The same
    // number for the set of keys below shows that no key appears twice.
    ASSERT_EQ(settings.size(), 145);
    QSet<QString> keys;
    for (const auto &setting : settings)
        keys.insert(setting.key);
    EXPECT_EQ(keys.size(), 145);
    // These settings live in the preferences object only. A row in the table for one of them would
    // contradict the tests that expect them to be empty again after a restart.
    for (const char *memoryOnly : {"isShowLocalPictrueInEditor", "isLocalPictrueAsTumbnail", "previewDarkCSSName",
                                   "isDisableEditorMathJaxPreview", "isSmartypants", "isHideEditorToolbar",
                                   "isDisableAutolink"})
        EXPECT_FALSE(keys.contains(memoryOnly)) << memoryOnly;

    // Tied to the notification count of a first launch, which is these 17 and the two version
    // records, 19 in all. Adding a default changes both numbers.
    EXPECT_EQ(firstInstallKeys().size(), 17);
    const QMap<QString, QVariant> expected = {
        {"editorV4ThemeName", "Yosemite"},
        {"editorV4DarkThemeName", "base16-default-dark"},
        {"editorTextInsets", qint64(20)},
        {"editorLineSpacing", qint64(2)},
        {"editorContentMaxWidth", qint64(3600)},
        {"themePreferenceType", qint64(1)},
        {"changeCurrentLineBGColor", true},
        {"isFormatTableOutput", true},
        {"isAutomaticTextReplacement", false},
        {"isTranslateNewlineToBRtags", true},
        {"isRenderTOC", true},
        {"isMathUseCodeSyntaxOnly", true},
        {"isEnableMath", true},
        {"isUndoRedoByEveryCharacter", true},
        {"updateFeedURL", "https://velto.app/updates/appcast.xml"},
        {"isAutoCheckForUpdates", false},
    };
    for (const auto &setting : settings) {
        if (expected.contains(setting.key)) {
            EXPECT_EQ(setting.firstInstall, expected.value(setting.key)) << QString(setting.key).toStdString();
        }
    }
    // The text of the key is what the settings file holds, so changing it would leave values that
    // users have already saved unread.
    EXPECT_EQ(MyPreferencesKey::isEnableMath, QLatin1String("isEnableMath"));
}

TEST_F(MyPreferencesTest, FirstLaunchWritesTheDefaultsOnce)
{
    auto preferences = launch();
    EXPECT_EQ(preferences->firstVersionInstalled(), kFirstVersion);
    EXPECT_EQ(preferences->lastVersionInstalled(), kFirstVersion);

    // The store must hold the defaults and the two version records and nothing else, so an
    // additional key written during launch fails as well as a missing one. Both lists are sorted
    // because the order of the keys does not matter.
    QStringList expectedKeys = firstInstallKeys();
    expectedKeys << "firstVersionInstalled" << "lastVersionInstalled";
    QStringList storedKeys = m_store->keys();
    expectedKeys.sort();
    storedKeys.sort();
    EXPECT_EQ(storedKeys, expectedKeys);
    for (const auto &setting : MyPreferences::storedSettings()) {
        if (setting.firstInstall.isValid()) {
            EXPECT_EQ(m_store->value(setting.key), setting.firstInstall) << QString(setting.key).toStdString();
        }
    }
    EXPECT_EQ(preferences->editorV4ThemeName(), "Yosemite");
    EXPECT_TRUE(preferences->isEnableMath());
    EXPECT_FALSE(preferences->isFirstLanchV4());
    // Settings without a first-install default read as the empty value of their kind: 0, an empty
    // string, an empty list or an invalid date.
    EXPECT_EQ(preferences->documentListDisplayType(), 0);
    EXPECT_TRUE(preferences->mainLibraryV4Path().isEmpty());
    EXPECT_TRUE(preferences->editorUserMutilFonts().isEmpty());
    EXPECT_FALSE(preferences->dailyQuickNoteLastCreateDate().isValid());

    // The desktop's fixed-width font at 16 points, also where its family is only a font-matching
    // alias such as "monospace" (then no installed family has that name).
    const QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(preferences->editorFontInfo().value("name").toString(), fixedFont.family());
    const QFont editorFont = preferences->editorFont();
    EXPECT_EQ(editorFont.pointSizeF(), 16);
    EXPECT_EQ(editorFont.family(), fixedFont.family());
    // Compared with what the system font resolves to, not with true, since on a machine without a
    // fixed-width font both would be false.
    EXPECT_EQ(QFontInfo(editorFont).fixedPitch(), QFontInfo(fixedFont).fixedPitch());

    // The first version, the seventeen defaults, the last version; the repairs found nothing to do.
    EXPECT_EQ(m_changes.size(), 19);
    EXPECT_EQ(m_changes.first(), "firstVersionInstalled");
    EXPECT_EQ(m_changes.last(), "lastVersionInstalled");
    // Written through to the file as they were made.
    EXPECT_EQ(savedValue("editorV4ThemeName"), "Yosemite");
    EXPECT_EQ(savedValue("lastVersionInstalled"), kFirstVersion);
}

TEST_F(MyPreferencesTest, LaterLaunchKeepsTheUsersValues)
{
    // The temporary object lives until the end of this statement, so this is a whole first launch
    // with one change made in it.
    launch()->setIsEnableMath(false);
    auto preferences = launch();
    preferences->setEditorV4ThemeName("Solarized");
    preferences.reset();
    // A default that has gone missing must stay missing: defaults are written on a first launch
    // only, and this setting is not one of those repaired later.
    m_store->remove("isRenderTOC");
    m_changes.clear();

    preferences = launch(kSecondVersion);
    EXPECT_EQ(preferences->firstVersionInstalled(), kFirstVersion);
    EXPECT_EQ(preferences->lastVersionInstalled(), kSecondVersion);
    EXPECT_FALSE(preferences->isEnableMath());
    EXPECT_EQ(preferences->editorV4ThemeName(), "Solarized");
    EXPECT_FALSE(m_store->contains("isRenderTOC"));
    // The single entry shows that the launch wrote neither defaults nor repairs, only the new
    // version.
    EXPECT_EQ(m_changes, QStringList{"lastVersionInstalled"});
}

// Each save replaces the settings file (a new file each time) and syncs it: a launch saves at most
// once, and a launch of the version already recorded, with nothing to repair, not at all.
TEST_F(MyPreferencesTest, ALaunchSavesTheSettingsFileAtMostOnce)
{
    const auto fileIdentity = [this] {
        // A save puts a new file in place of the old one, so a changed inode number reveals it
        // even when the contents are the same. A failed stat gives -1.
        struct stat info{};
        return ::stat(QFile::encodeName(m_store->filePath()).constData(), &info) == 0 ? qint64(info.st_ino) : qint64(-1);
    };
    // The object is destroyed at once, so anything written on its destruction would be part of the
    // measurement too.
    launch().reset();
    const qint64 afterFirst = fileIdentity();
    // Rules out -1; otherwise two failed stats would compare equal and pass as an untouched file.
    ASSERT_GE(afterFirst, 0);
    EXPECT_EQ(savedValue("lastVersionInstalled"), kFirstVersion);
    EXPECT_EQ(savedValue("isEnableMath"), true);

    m_changes.clear();
    // The recorded version already matches and nothing needs repair, so this launch has nothing to
    // write or announce.
    launch().reset();
    EXPECT_EQ(fileIdentity(), afterFirst) << "the same version's launch rewrote the settings file";
    EXPECT_TRUE(m_changes.isEmpty());

    launch(kSecondVersion).reset();
    EXPECT_NE(fileIdentity(), afterFirst);
    EXPECT_EQ(savedValue("lastVersionInstalled"), kSecondVersion);
}

TEST_F(MyPreferencesTest, EmptyFirstVersionCountsAsPresent)
{
    // Only the presence of the key counts, not its content. The empty string is enough to hold
    // back the first-install defaults, and the launch does not replace it with its own version.
    m_store->setString("firstVersionInstalled", "");
    auto preferences = launch(kSecondVersion);
    EXPECT_EQ(preferences->firstVersionInstalled(), "");
    EXPECT_FALSE(m_store->contains("isEnableMath"));
    // The repairs still bring back what the editor cannot do without.
    EXPECT_EQ(preferences->editorV4ThemeName(), "Yosemite");
    // Comes from the repair, not from the defaults, which were not written in this launch.
    EXPECT_EQ(preferences->editorContentMaxWidth(), 3600);
}

TEST_F(MyPreferencesTest, LaunchRepairs)
{
    // One key as it is before a later launch, and the value the store must hold for it afterwards.
    struct Case
    {
        const char *name;
        QString key;
        QVariant stored; // invalid: never written
        QVariant expected;
    };
    const QVariantMap defaultFont = {{"name", QFontDatabase::systemFont(QFontDatabase::FixedFont).family()},
                                     {"size", 16.0}};
    // The rules differ by setting. The width is replaced when missing or exactly 0, so -5 stays;
    // the insets are replaced at 0 and also at -3. Theme names and the font description are
    // replaced when missing or of another kind, so an empty string or an empty map counts as a
    // choice and stays.
    const Case cases[] = {
        {"maxWidthZero", "editorContentMaxWidth", qint64(0), qint64(3600)},
        {"maxWidthMissing", "editorContentMaxWidth", {}, qint64(3600)},
        {"maxWidthNegativeStays", "editorContentMaxWidth", qint64(-5), qint64(-5)},
        {"maxWidthKept", "editorContentMaxWidth", qint64(800), qint64(800)},
        {"insetsZero", "editorTextInsets", qint64(0), qint64(20)},
        {"insetsNegative", "editorTextInsets", qint64(-3), qint64(20)},
        {"insetsKept", "editorTextInsets", qint64(5), qint64(5)},
        {"themeMissing", "editorV4ThemeName", {}, "Yosemite"},
        {"themeOfAnotherKind", "editorV4ThemeName", qint64(3), "Yosemite"},
        {"themeEmptyStays", "editorV4ThemeName", "", ""},
        {"darkThemeMissing", "editorV4DarkThemeName", {}, "base16-default-dark"},
        {"darkThemeKept", "editorV4DarkThemeName", "Monokai", "Monokai"},
        {"fontMissing", "editorFontInfo", {}, defaultFont},
        {"fontOfAnotherKind", "editorFontInfo", "Menlo", defaultFont},
        {"fontEmptyStays", "editorFontInfo", QVariantMap(), QVariantMap()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps earlier values out. No preferences object still refers
        // to the old one, since each launch below ends with its own statement.
        m_store = UserDefaults::createTemporary();
        // An invalid value seeds nothing but the version record, which is how a missing setting is
        // played.
        seedLaterLaunch(c.stored.isValid() ? QVariantMap{{c.key, c.stored}} : QVariantMap{});
        // The result is dropped because the repairs run during construction and their outcome is
        // read from the store.
        launch(kSecondVersion);
        EXPECT_EQ(m_store->value(c.key), c.expected);
    }
}

TEST_F(MyPreferencesTest, EveryWriteNotifiesOnceWithItsKey)
{
    auto preferences = launch();
    m_changes.clear();
    m_senders.clear();

    // Writes are not compared with the current value, so both calls are announced and the key
    // appears twice in the list below.
    preferences->setIsEnableMath(true); // the value it already has
    preferences->setIsEnableMath(true);
    preferences->setEditorLineSpacing(4);
    preferences->setEditorFontNamesHistory({"A", "B"});
    preferences->setBookmarkForMainLibraryV4SaveURL("/home/user/Library");
    preferences->setDailyQuickNoteLastCreateDate(QDateTime::currentDateTimeUtc());
    preferences->setDocumentOutlineViewWidthVal(300);
    EXPECT_EQ(m_changes, (QStringList{"isEnableMath", "isEnableMath", "editorLineSpacing", "editorFontNamesHistory",
                                      "bookmarkForMainLibraryV4SaveURL", "dailyQuickNoteLastCreateDate",
                                      "documentOutlineViewWidthVal"}));
    // The sender is the preferences object itself, which lets an observer register for one
    // particular object.
    for (const void *sender : m_senders)
        EXPECT_EQ(sender, preferences.get());

    // Memory-only fields announce nothing and never reach the store.
    preferences->setIsSmartypants(true);
    preferences->setPreviewDarkCSSName("night");
    preferences->setIsHideEditorToolbar(true);
    // Still the seven stored writes from above; the three setters just called added none.
    EXPECT_EQ(m_changes.size(), 7);
    EXPECT_TRUE(preferences->isSmartypants());
    EXPECT_EQ(preferences->previewDarkCSSName(), "night");
    EXPECT_FALSE(m_store->contains("isSmartypants"));
    EXPECT_FALSE(m_store->contains("previewDarkCSSName"));
}

TEST_F(MyPreferencesTest, NotificationArrivesOnTheWritingThreadBeforeTheSetterReturns)
{
    auto preferences = launch();
    m_changes.clear();
    m_threads.clear();
    QThread *writer = nullptr;
    // Starts at -1 so that a thread body that never got this far cannot be taken for a count of 0.
    qsizetype seenWhenSetterReturned = -1;
    std::thread thread([&] {
        writer = QThread::currentThread();
        preferences->setEpubAuthor("Ada");
        // Read on the writing thread, straight after the setter. The main thread looks at the
        // lists only after the join, so they need no lock.
        seenWhenSetterReturned = m_changes.size();
    });
    thread.join();
    // One entry means the observer ran inside the setter call; a delivery queued for later would
    // leave 0 here.
    EXPECT_EQ(seenWhenSetterReturned, 1);
    EXPECT_EQ(m_changes, QStringList{"epubAuthor"});
    ASSERT_EQ(m_threads.size(), 1);
    EXPECT_EQ(m_threads.first(), writer);
    EXPECT_NE(writer, QThread::currentThread());
}

TEST_F(MyPreferencesTest, ObserversReadTheNewValueWhenNotified)
{
    auto preferences = launch();
    QString readInObserver;
    QVariant savedInObserver;
    // Declared after the two variables its callback writes to, and therefore destroyed before
    // them.
    velto::platform::ScopedObserver observer(
        m_center, m_center.addObserver(kQMRPreferencesDidChangeNotification, preferences.get(),
                                       [&](const Notification &) {
                                           // Both reads happen while the setter is still running,
                                           // so the new value must be in the store and in the file
                                           // before the notification is posted. Posting first
                                           // would hand observers the old value.
                                           readInObserver = preferences->exportPDFStyleName();
                                           savedInObserver = savedValue("exportPDFStyleName");
                                       }));
    preferences->setExportPDFStyleName("GitHub");
    EXPECT_EQ(readInObserver, "GitHub");
    EXPECT_EQ(savedInObserver, "GitHub");
}

TEST_F(MyPreferencesTest, MemoryOnlyFieldsStartEmptyAtEveryLaunch)
{
    auto preferences = launch();
    preferences->setIsSmartypants(true);
    preferences->setIsDisableAutolink(true);
    preferences->setPreviewDarkCSSName("night");
    preferences->setIsShowLocalPictrueInEditor(true);
    // The new object is built before the assignment destroys the old one, so for a moment both
    // work on the same store. Even then nothing held only in the old object may show up in the new
    // one.
    preferences = launch(kSecondVersion);
    EXPECT_FALSE(preferences->isSmartypants());
    EXPECT_FALSE(preferences->isDisableAutolink());
    EXPECT_TRUE(preferences->previewDarkCSSName().isEmpty());
    EXPECT_FALSE(preferences->isShowLocalPictrueInEditor());
}

TEST_F(MyPreferencesTest, StoredKindsReadEmptyForOtherKinds)
{
    auto preferences = launch();
    // Written straight to the store, past the typed setters, as a damaged or foreign settings file
    // could hold it. The text getter does not convert: the number 5 reads as an empty string, not
    // as "5".
    m_store->setValue("epubAuthor", qint64(5));
    m_store->setValue("editorUserMutilFonts", "not a list");
    m_store->setValue("libraryToolbarConfigDicData", QVariantList{1, 2});
    m_store->setValue("bookmarkForMainLibraryV4SaveURL", "text");
    EXPECT_TRUE(preferences->epubAuthor().isEmpty());
    EXPECT_TRUE(preferences->editorUserMutilFonts().isEmpty());
    EXPECT_TRUE(preferences->libraryToolbarConfigDicData().isEmpty());
    EXPECT_TRUE(preferences->bookmarkForMainLibraryV4SaveURL().isEmpty());
    // Numbers convert among their kinds.
    m_store->setValue("editorLineSpacing", 3.0);
    // A stored double of 3.0 still reads as the whole number 3, unlike the mismatched kinds above.
    EXPECT_EQ(preferences->editorLineSpacing(), 3);
}

TEST_F(MyPreferencesTest, EditorFontFromItsDescription)
{
    auto preferences = launch();
    const QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);

    // No font is saved as an empty map, and the key stays. That is why the next launch sees a
    // description and does not put the default font back.
    preferences->setEditorFont(std::nullopt);
    EXPECT_EQ(m_store->value("editorFontInfo"), QVariantMap());
    preferences = launch(kSecondVersion);
    EXPECT_EQ(preferences->editorFontInfo(), QVariantMap()); // the repair leaves an empty description
    // An empty description gives the general system font, whereas a missing one is repaired to the
    // fixed-width font.
    EXPECT_EQ(preferences->editorFont().family(), systemFont.family());
    EXPECT_EQ(preferences->editorFont().pointSizeF(), 16);

    struct Case
    {
        const char *name;
        QVariant size;
        qreal expected;
    };
    // A size counts only above 1: 1, 0.5 and a missing size all give 16, while 1.5 is used as it
    // is.
    const Case cases[] = {
        {"sizeOneMeansDefault", 1, 16}, {"sizeBelowOne", 0.5, 16}, {"missingSize", {}, 16},
        {"fractionalAboveOne", 1.5, 1.5}, {"ordinary", 13, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The family is not installed, so the system font's family is used in each case, but the
        // size still comes from the description.
        QVariantMap info{{"name", "No Such Font Family"}};
        if (c.size.isValid())
            info.insert("size", c.size);
        preferences->setEditorFontInfo(info);
        EXPECT_EQ(preferences->editorFont().pointSizeF(), c.expected);
        EXPECT_EQ(preferences->editorFont().family(), systemFont.family());
    }
}

TEST_F(MyPreferencesTest, FontSetFontsFollowTheEditorFont)
{
    QStringList families = QFontDatabase::families();
    // The system font is what an unknown family falls back to. Were it one of the chosen families,
    // a fallback could not be told from a correct result.
    families.removeAll(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    if (families.size() < 2)
        GTEST_SKIP() << "needs two installed font families besides the system font";
    auto preferences = launch();

    preferences->setEditorFont(QFont(families[0], 13));
    const QVariantMap info = preferences->editorFontInfo();
    EXPECT_EQ(info.value("name").toString(), families[0]);
    // Setting a font saves its size as a double even when it is whole, such as 13.
    EXPECT_EQ(info.value("size").typeId(), QMetaType::Double);
    EXPECT_EQ(info.value("size").toDouble(), 13);
    const QFont editorFont = preferences->editorFont();
    EXPECT_EQ(editorFont.family(), families[0]);
    EXPECT_EQ(editorFont.pointSizeF(), 13);

    // Same name as the editor font: the editor font itself, also at its size.
    preferences->setEditorTitleFontInfo({{"name", families[0]}, {"size", 40}});
    EXPECT_EQ(preferences->editorTitleFont(), editorFont);
    // Another installed family at the editor font's size; the stored size is not used.
    preferences->setEditorCodeFont(QFont(families[1], 30));
    EXPECT_EQ(preferences->editorCodeFont().family(), families[1]);
    EXPECT_EQ(preferences->editorCodeFont().pointSizeF(), 13);
    // An unknown name, or none at all: the editor font.
    preferences->setEditorCodeFontInfo({{"name", "No Such Font Family"}});
    // Title and code fonts fall back to the editor font, not to the system font that the editor
    // font itself falls back to.
    EXPECT_EQ(preferences->editorCodeFont(), editorFont);
    preferences->setEditorTitleFont(std::nullopt);
    EXPECT_EQ(preferences->editorTitleFontInfo(), QVariantMap());
    EXPECT_EQ(preferences->editorTitleFont(), editorFont);
}

TEST_F(MyPreferencesTest, ExportPDFFontsSizeIsClampedAndRepaired)
{
    auto preferences = launch();
    struct Case
    {
        const char *name;
        QVariant stored;
        qint64 expected;
        bool repaired;
    };
    // Sizes from 5 to 32 are kept, both ends included. Anything outside becomes the default of 12,
    // not the nearest limit: 33 gives 12 and not 32.
    const Case cases[] = {
        {"neverWritten", {}, 12, true}, {"belowFive", qint64(4), 12, true}, {"aboveThirtyTwo", qint64(33), 12, true},
        {"five", qint64(5), 5, false},  {"thirtyTwo", qint64(32), 32, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->setValue("exportPDFFontsSizeVal", c.stored);
        // Drops whatever was recorded before, so the list shows only what the read below causes.
        m_changes.clear();
        // This getter can write. A size out of range is replaced in the store and announced once,
        // so observers may be called during a plain read; a size in range is returned without a
        // write.
        EXPECT_EQ(preferences->exportPDFFontsSize(), c.expected);
        EXPECT_EQ(m_store->value("exportPDFFontsSizeVal"), c.repaired ? QVariant(qint64(12)) : c.stored);
        EXPECT_EQ(m_changes, c.repaired ? QStringList{"exportPDFFontsSizeVal"} : QStringList{});
    }
    preferences->setExportPDFFontsSize(99); // stored unchecked; the next read repairs it
    // This getter returns the stored number unchecked. It has to be read first, because the
    // checked read after it replaces 99 with 12.
    EXPECT_EQ(preferences->exportPDFFontsSizeVal(), 99);
    EXPECT_EQ(preferences->exportPDFFontsSize(), 12);
}

TEST_F(MyPreferencesTest, OutlineViewWidthIsClampedAndRepaired)
{
    auto preferences = launch();
    struct Case
    {
        const char *name;
        QVariant stored;
        double expected;
    };
    // The two ends behave differently: a width below 200, like a missing one, goes to the default
    // of 270, while one above 520 is held at 520. So 199 gives 270 and 521 gives 520.
    const Case cases[] = {
        {"neverWritten", {}, 270}, {"below", 199.0, 270}, {"lowest", 200.0, 200},
        {"highest", 520.0, 520},   {"above", 521.0, 520}, {"between", 333.5, 333.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->setValue("documentOutlineViewWidthVal", c.stored);
        EXPECT_EQ(preferences->documentOutlineViewWidth(), c.expected);
        // The corrected width is also written back by the read, so the store and the returned
        // value agree.
        EXPECT_EQ(m_store->doubleValue("documentOutlineViewWidthVal"), c.expected);
    }
    preferences->setDocumentOutlineViewWidth(300.9);
    // The fraction is dropped, not rounded: 300.9 gives 300 and not 301. A fraction put straight
    // into the store, as 333.5 above, does come back from the checked getter.
    EXPECT_EQ(preferences->documentOutlineViewWidthVal(), 300);
}

TEST_F(MyPreferencesTest, LaunchCounter)
{
    auto preferences = launch();
    MyPreferences::reviewAddUserOpenAppCount(*preferences);
    EXPECT_EQ(preferences->reviewProcessCountKey(), 1);
    MyPreferences::reviewAddUserOpenAppCount(*preferences);
    EXPECT_EQ(preferences->reviewProcessCountKey(), 2);
    // A negative count is not simply raised by one, which would give -3. A single call takes it to
    // 2, whereas a fresh counter goes to 1.
    preferences->setReviewProcessCountKey(-4);
    MyPreferences::reviewAddUserOpenAppCount(*preferences);
    EXPECT_EQ(preferences->reviewProcessCountKey(), 2);
}

TEST_F(MyPreferencesTest, AutomaticFlushSavesEachWrite)
{
    // With the store's own saving off, a value that appears in the file must have been flushed by
    // the preferences object.
    m_store->setAutoSave(false);
    auto preferences = launch();
    EXPECT_TRUE(preferences->isAutoFlush());
    preferences->setEpubAuthor("Ada");
    EXPECT_EQ(savedValue("epubAuthor"), "Ada");

    preferences->setAutoFlush(false);
    preferences->setEpubAuthor("Grace");
    EXPECT_EQ(savedValue("epubAuthor"), "Ada"); // left to the store's own schedule
    // The getter sees the new value at once although the file still holds the old one.
    EXPECT_EQ(preferences->epubAuthor(), "Grace");
    // An explicit save writes out what was left waiting in the store.
    ASSERT_TRUE(m_store->save());
    EXPECT_EQ(savedValue("epubAuthor"), "Grace");
}

TEST(MyPreferencesShared, OneObjectOverTheStandardStore)
{
    // Must come before the first use of the shared object, which sets itself up on the standard
    // store at that moment. It also keeps the test away from the real settings of whoever runs it.
    UserDefaults::setStandard(std::shared_ptr<UserDefaults>(UserDefaults::createTemporary()));
    // Read as the launching version when the shared object is created, so it too has to be set
    // first; the first-version record below shows it.
    QCoreApplication::setApplicationVersion("3.1");
    MyPreferences &preferences = MyPreferences::sharedInstance();
    EXPECT_EQ(&MyPreferences::sharedInstance(), &preferences);
    EXPECT_EQ(UserDefaults::standard().stringValue("firstVersionInstalled"), "3.1");
    EXPECT_TRUE(preferences.isEnableMath());
    // Without an argument the count goes to the shared object.
    MyPreferences::reviewAddUserOpenAppCount();
    EXPECT_EQ(preferences.reviewProcessCountKey(), 1);
}

} // namespace
