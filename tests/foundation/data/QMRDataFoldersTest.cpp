/*
 * Checks the folder, theme-file and text functions of QMRData against real files in a temporary
 * folder. The fixture points QMRData at four roots below that folder before a test and clears them
 * afterwards, because the roots are static state that would otherwise leak into later tests. Tests
 * place files with touch() and compare the returned URLs with paths built by path(). One test also
 * redirects the trash through the environment, and the last one runs without the fixture and
 * clears the roots itself.
 */
#include "foundation/data/QMRData.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates the parent folders first, since QFile::open() does not make them. A failed ASSERT_TRUE
// returns only from this helper, so the calling test runs on with the failure recorded.
void touch(const QString &path, const QByteArray &content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every test gets its own application-support, caches, documents and resource folders.
class QMRDataFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Only paths are handed over; none of the folders exists yet, which lets the tests see
        // which calls create them.
        QMRData::setFolderRoots({path("support"), path("caches"), path("documents"), path("resources")});
    }
    void TearDown() override { QMRData::setFolderRoots({}); }

    QString path(const QString &relative) const { return m_root.path() + QLatin1Char('/') + relative; }

    QTemporaryDir m_root;
};

TEST_F(QMRDataFoldersTest, PerUserFoldersAreCreatedAndResourceFoldersAreNot)
{
    EXPECT_EQ(QMRData::applicationSupportDirURL(), QUrl::fromLocalFile(path("support/")));
    EXPECT_EQ(QMRData::applicationCacheDirURL(), QUrl::fromLocalFile(path("caches/")));
    EXPECT_EQ(QMRData::applicationDocumentsDirURL(), QUrl::fromLocalFile(path("documents/")));
    EXPECT_EQ(QMRData::applicationThemesDarkUserCustomURL(), QUrl::fromLocalFile(path("support/themes/dark/")));
    EXPECT_EQ(QMRData::applicationThemesLightUserCustomURL(), QUrl::fromLocalFile(path("support/themes/light/")));
    for (const char *created : {"support", "caches", "documents", "support/themes/dark", "support/themes/light"})
        EXPECT_TRUE(QFileInfo(path(QString::fromLatin1(created))).isDir()) << created;

    EXPECT_EQ(QMRData::applicationThemesDarkAppAssetURL(), QUrl::fromLocalFile(path("resources/assets/themes/dark/")));
    EXPECT_EQ(QMRData::applicationThemesLightAppAssetURL(), QUrl::fromLocalFile(path("resources/assets/themes/light/")));
    EXPECT_EQ(QMRData::applicationThemesBaseCSSFileAssetURL(), QUrl::fromLocalFile(path("resources/assets/themes/base.css")));
    // The three calls above only work out paths; had one created its folder, the resource root
    // would exist by now.
    EXPECT_FALSE(QFileInfo::exists(path("resources")));
}

TEST_F(QMRDataFoldersTest, DeletedUserThemeFolderIsNotCreatedAgainUntilTheAnswersAreReset)
{
    const QUrl dark = QMRData::applicationThemesDarkUserCustomURL();
    ASSERT_TRUE(QDir(dark.toLocalFile()).removeRecursively());
    // The answer is remembered, so the URL stays the same although its folder is gone.
    EXPECT_EQ(QMRData::applicationThemesDarkUserCustomURL(), dark);
    EXPECT_FALSE(QFileInfo::exists(dark.toLocalFile()));

    // A new launch determines the folders again.
    QMRData::setFolderRoots({path("support"), path("caches"), path("documents"), path("resources")});
    EXPECT_EQ(QMRData::applicationThemesDarkUserCustomURL(), dark);
    EXPECT_TRUE(QFileInfo(dark.toLocalFile()).isDir());
}

TEST_F(QMRDataFoldersTest, FolderThatCannotBeCreatedIsAbsentAndAskedForAgain)
{
    // A plain file where a parent folder is needed makes creating blocker/support fail.
    touch(path("blocker"));
    QMRData::setFolderRoots({path("blocker/support"), path("caches"), path("documents"), path("resources")});
    EXPECT_TRUE(QMRData::applicationSupportDirURL().isEmpty());
    EXPECT_TRUE(QMRData::applicationThemesDarkUserCustomURL().isEmpty());

    ASSERT_TRUE(QFile::remove(path("blocker")));
    // No new setFolderRoots() call is needed here: a failure is not remembered, unlike a folder
    // once found.
    EXPECT_EQ(QMRData::applicationSupportDirURL(), QUrl::fromLocalFile(path("blocker/support/")));
}

TEST_F(QMRDataFoldersTest, ThemeNamesKeepOnlyTheExactExtensionSortedByCharacterCode)
{
    const QString folder = path("themes");
    // Three names drop out: one has another extension, one has the extension in capitals, and one
    // has nothing before it. Capitals sort before small letters (W is 87, Z is 90, a is 97), so
    // Writer and Zed precede apple.
    for (const char *name : {"Zed.veltotheme", "a.VELTOTHEME", "notes.txt", "Writer.veltotheme", "apple.veltotheme", ".veltotheme"})
        touch(folder + QLatin1Char('/') + QString::fromLatin1(name));

    EXPECT_EQ(QMRData::applicationThemesFetchThemeNamesByURL(QUrl::fromLocalFile(folder)),
              (QStringList{"Writer", "Zed", "apple"}));
    EXPECT_TRUE(QMRData::applicationThemesFetchThemeNamesByURL(QUrl::fromLocalFile(path("missing"))).isEmpty());
    EXPECT_TRUE(QMRData::applicationThemesFetchThemeNamesByURL(QUrl()).isEmpty());
}

TEST_F(QMRDataFoldersTest, ThemeLookupTakesTheFirstFolderInSearchOrder)
{
    // The files are added from the latest searched folder to the earliest, so each new one must
    // take over from the one before: user dark, then resource light, then resource dark.
    touch(path("support/themes/dark/Monokai.veltotheme"));
    EXPECT_EQ(QMRData::checkThemeNameIsExisting("Monokai"),
              QUrl::fromLocalFile(path("support/themes/dark/Monokai.veltotheme")));

    touch(path("resources/assets/themes/light/Monokai.veltotheme"));
    EXPECT_EQ(QMRData::checkThemeNameIsExisting("Monokai"),
              QUrl::fromLocalFile(path("resources/assets/themes/light/Monokai.veltotheme")));

    touch(path("resources/assets/themes/dark/Monokai.veltotheme"));
    EXPECT_EQ(QMRData::checkThemeNameIsExisting("Monokai"),
              QUrl::fromLocalFile(path("resources/assets/themes/dark/Monokai.veltotheme")));

    EXPECT_TRUE(QMRData::checkThemeNameIsExisting("Nobody").isEmpty());

    // An empty name stands for the untitled theme.
    touch(path("support/themes/light/Untitled.veltotheme"));
    EXPECT_EQ(QMRData::checkThemeNameIsExisting(QString()),
              QUrl::fromLocalFile(path("support/themes/light/Untitled.veltotheme")));
}

TEST_F(QMRDataFoldersTest, UniqueThemeNameCountsUpPastExistingFiles)
{
    // A name counts as taken in whichever folder it is found: Mine is a user theme and Mine-1 a
    // resource theme, so the count reaches 2. A free name such as Fresh comes back without a
    // number.
    touch(path("support/themes/dark/Mine.veltotheme"));
    touch(path("resources/assets/themes/light/Mine-1.veltotheme"));
    EXPECT_EQ(QMRData::fetchThemeUniqueNameWithName("Mine"), "Mine-2");
    EXPECT_EQ(QMRData::fetchThemeUniqueNameWithName("Fresh"), "Fresh");
}

TEST_F(QMRDataFoldersTest, CreateURLIfNotExistMakesIntermediateFoldersAndLeavesFilesAlone)
{
    QMRData::createURLIfNotExist(QUrl::fromLocalFile(path("a/b/c")));
    EXPECT_TRUE(QFileInfo(path("a/b/c")).isDir());

    touch(path("file"), "keep");
    QMRData::createURLIfNotExist(QUrl::fromLocalFile(path("file")));
    EXPECT_TRUE(QFileInfo(path("file")).isFile());

    QMRData::createURLIfNotExist(QUrl());
}

TEST_F(QMRDataFoldersTest, TitleIsTheFirstLineWithoutHeadingMarks)
{
    const QMRData data;
    // Marks are removed only at the start and need no space after them, so ###Title gives Title
    // while Title # keeps its mark. Only the first line counts: with a leading line break it is
    // empty, and the result is Untitled even though text follows.
    const struct
    {
        const char *content;
        const char *title;
    } cases[] = {
        {"## Notes\nbody", "Notes"},
        {"###Title", "Title"},
        {"Plain first line\r\nsecond", "Plain first line"},
        {"#", "Untitled"},
        {"", "Untitled"},
        {"\nsecond line", "Untitled"},
        {"Title #", "Title #"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(data.fetchTitleWithContent(QString::fromUtf8(row.content)), QString::fromUtf8(row.title)) << row.content;
}

TEST_F(QMRDataFoldersTest, WelcomeTextComesFromTheResourceFolderWithAFallback)
{
    const QMRData data;
    // The resource folder does not exist yet, so the built-in text is returned.
    EXPECT_EQ(data.fetchWelcomeContent(), "# Welcome to Velto!");

    // UTF-16 with a byte-order mark is detected.
    QByteArray utf16("\xFF\xFE", 2);
    // Each character is written low byte first to match the mark FF FE; ü is U+00FC and becomes FC
    // 00.
    for (const QChar c : QStringLiteral("# Hello ü"))
        utf16.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    touch(path("resources/welcome-en.md"), utf16);
    EXPECT_EQ(data.fetchWelcomeContent(), QStringLiteral("# Hello ü"));
}

TEST_F(QMRDataFoldersTest, BuiltInListsAndEditionText)
{
    EXPECT_EQ(QMRData::defaultFontNameLists().size(), 5);
    EXPECT_EQ(QMRData::defaultThemeLightLists().size(), 11);
    EXPECT_EQ(QMRData::defaultThemeDarkLists().size(), 21);
    EXPECT_EQ(QMRData::defaultThemeLightLists().at(1), "Yosemite");
    EXPECT_EQ(QMRData::defaultThemeDarkLists().last(), "rose-pine");
    EXPECT_EQ(QMRData().tranVeltoStringToVeltoProString("Velto and Velto"), "Velto Pro and Velto Pro");
}

} // namespace

namespace {

TEST_F(QMRDataFoldersTest, MoveToTrashReturnsAtOnceAndTheItemReachesTheTrash)
{
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // On Linux the user's trash lies below XDG_DATA_HOME, so this keeps the test out of the real
    // one. It has to be set before the move starts.
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("home/.local/share")));
    touch(path("home/old theme.veltotheme"), "theme");

    QMRData::moveFileOrDirToTrashWithURL(QUrl::fromLocalFile(path("home/old theme.veltotheme")));
    QMRData::moveFileOrDirToTrashWithURL(QUrl());
    // The move may still be running when the call returns, so the variable is put back only after
    // the wait.
    const bool moved = velto::test::waitFor([this] { return !QFileInfo::exists(path("home/old theme.veltotheme")); });
    qputenv("XDG_DATA_HOME", savedDataHome);

    EXPECT_TRUE(moved);
    EXPECT_TRUE(QFileInfo::exists(path("home/.local/share/Trash/files/old theme.veltotheme")));
}

} // namespace

namespace {

TEST(QMRDataResources, BuildTreeWelcomeDocumentIsFoundWithoutConfiguration)
{
    if (qEnvironmentVariableIsSet("VELTO_RESOURCE_DIR"))
        GTEST_SKIP() << "VELTO_RESOURCE_DIR chooses another resource folder";
    QMRData::setFolderRoots({});
    // The fallback text ends after the heading, so matching the sentence below it proves that the
    // document itself was read.
    EXPECT_TRUE(QMRData().fetchWelcomeContent().startsWith("# Welcome to Velto!\n\nVelto is a place"));
}

} // namespace
