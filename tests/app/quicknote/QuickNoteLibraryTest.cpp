// The quick note's document: the new-note rule, the heading and create-or-open on a real library.

#include "common/TestSupport.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Clock.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Time stands still until a test assigns a new value, so a heading or date computed twice in one
// test comes out the same.
class SetClock : public velto::platform::Clock
{
public:
    QDateTime now() const override { return value; }
    QDateTime value;
};

// The date and time are wall-clock values in the named zone. 10:00 in Europe/Berlin on 2 March
// 2026 is therefore the instant 09:00 UTC, while 10:00 in Asia/Tokyo is 01:00 UTC.
QDateTime at(const QString &zone, int y, int m, int d, int hh, int mm)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), QTimeZone(zone.toUtf8()));
}

class QuickNoteLibraryTest : public ::testing::Test
{
protected:
    // The order matters: the preferences are built on the temporary defaults, the folder and its
    // database exist before the library is pointed at them, and the clock has a value before the
    // library is given its address.
    void SetUp() override
    {
        defaults = velto::platform::UserDefaults::createTemporary(driver);
        prfs = std::make_unique<MyPreferences>(*defaults, QStringLiteral("4.0.0"), center);
        const QString folder = dir.filePath(QStringLiteral("library"));
        QDir().mkpath(folder + QStringLiteral("/docs"));
        ASSERT_TRUE(QMRLibraryHelper::createInitDBIfNotExistWithLibURL(folder));
        library = std::make_unique<QMRLibraryHelper>(*prfs);
        library->setMainLibraryURL(QUrl::fromLocalFile(folder));
        clock.value = at(QStringLiteral("Europe/Berlin"), 2026, 3, 2, 10, 0);
        // The counter is raised before it is returned, so the first identifier handed out is
        // 1700000000001. Tests that predict a file name rely on this.
        library->setQuickNoteEnvironment({&clock, QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"),
                                          [this] { return ++nextUUID; }});
    }

    QUrl docs() const { return library->mainLibraryDocsURL(); }
    QString docPath(const QString &name) const { return QDir(docs().toLocalFile()).filePath(name); }

    struct Result
    {
        QUrl url;
        std::optional<QMRLibraryError> error;
    };
    // The callback writes into local variables by reference, so it must run before the call
    // returns; the check on `called` guards that. By default the target is the library's own docs
    // folder and no document is currently shown.
    Result createOrOpen(bool isNew, const QUrl &current = {}, bool isLib = true)
    {
        Result result;
        bool called = false;
        library->quickNoteCeateOrOpenDailyQuickNoteWithDailyURL(docs(), isLib, isNew, current,
                                                                [&](const QUrl &url, const auto &error) {
                                                                    result = {url, error};
                                                                    called = true;
                                                                });
        EXPECT_TRUE(called) << "the completion runs before the call returns";
        return result;
    }

    // Members are destroyed in reverse order: the library goes first, then the preferences it
    // refers to, then the defaults, then the notification center and the timer driver. The
    // temporary folder goes last. Keep that order when adding members.
    QTemporaryDir dir;
    velto::platform::ManualTimerDriver driver;
    velto::platform::NotificationCenter center;
    std::unique_ptr<velto::platform::UserDefaults> defaults;
    std::unique_ptr<MyPreferences> prfs;
    std::unique_ptr<QMRLibraryHelper> library;
    SetClock clock;
    qint64 nextUUID = 1700000000000;
};

// The type is a number of days, compared with the difference between the two calendar dates in the
// note's zone, not with elapsed hours. 23:59 to 00:00 is one day although a minute passed. With
// type 3, Monday to Wednesday gives 2 and keeps the note, Monday to Thursday gives 3 and asks for
// a new one. Type 0 does not expire by age.
TEST_F(QuickNoteLibraryTest, NewNoteRuleCountsLocalCalendarDays)
{
    struct Case
    {
        const char *name;
        const char *zone;
        qint64 type;
        QDateTime created;
        QDateTime now;
        bool expected;
    };
    const QString berlin = QStringLiteral("Europe/Berlin");
    const QString tokyo = QStringLiteral("Asia/Tokyo");
    const Case cases[] = {
        {"daily, 23:59 then 00:00", "Europe/Berlin", 1, at(berlin, 2026, 3, 2, 23, 59), at(berlin, 2026, 3, 3, 0, 0), true},
        {"daily, same day", "Europe/Berlin", 1, at(berlin, 2026, 3, 2, 0, 0), at(berlin, 2026, 3, 2, 23, 59), false},
        // 2026-03-02 is a Monday.
        {"3 days, Wednesday", "Europe/Berlin", 3, at(berlin, 2026, 3, 2, 9, 0), at(berlin, 2026, 3, 4, 23, 0), false},
        {"3 days, Thursday", "Europe/Berlin", 3, at(berlin, 2026, 3, 2, 23, 0), at(berlin, 2026, 3, 5, 0, 30), true},
        {"manual, a year later", "Europe/Berlin", 0, at(berlin, 2025, 3, 2, 9, 0), at(berlin, 2026, 3, 2, 9, 0), false},
        // Clocks go forward on 2026-03-29 in Berlin: a 23-hour day is still one day.
        {"daily across DST", "Europe/Berlin", 1, at(berlin, 2026, 3, 28, 23, 30), at(berlin, 2026, 3, 29, 0, 10), true},
        {"7 days across DST", "Europe/Berlin", 7, at(berlin, 2026, 3, 23, 0, 10), at(berlin, 2026, 3, 29, 23, 50), false},
        // 08:30 in Tokyo is still the previous day in UTC.
        {"Tokyo morning", "Asia/Tokyo", 1, at(tokyo, 2026, 3, 2, 23, 0), at(tokyo, 2026, 3, 3, 8, 30), true},
        {"Tokyo same local day", "Asia/Tokyo", 1, at(tokyo, 2026, 3, 3, 0, 30), at(tokyo, 2026, 3, 3, 10, 0), false},
        // Above 14 days the rule falls back to one day.
        {"30 counts as one", "Europe/Berlin", 30, at(berlin, 2026, 3, 2, 9, 0), at(berlin, 2026, 3, 3, 9, 0), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The zone differs between cases, so the environment is replaced for each one. The
        // identifier source stays empty because asking the rule creates no note.
        library->setQuickNoteEnvironment({&clock, QStringLiteral("en_US"), QString::fromLatin1(c.zone), {}});
        prfs->setDailyQuickNoteNewNoteType(c.type);
        prfs->setDailyQuickNoteLastCreateDate(c.created);
        clock.value = c.now;
        EXPECT_EQ(library->quickNoteCheckIsCreateNewNote(), c.expected);
    }
}

TEST_F(QuickNoteLibraryTest, NewNoteRuleStartsOverForTrashedOrUndatedNotes)
{
    // Type 0 keeps a note whatever its age, so a positive answer in this test comes from the
    // absent date or the trashed row, not from the calendar.
    prfs->setDailyQuickNoteNewNoteType(0);
    EXPECT_TRUE(library->quickNoteCheckIsCreateNewNote()) << "no creation date";

    const auto created = createOrOpen(true);
    ASSERT_FALSE(created.error);
    EXPECT_FALSE(library->quickNoteCheckIsCreateNewNote());

    // Cutting the three characters of ".md" turns "1700000000001.md" back into the row's
    // identifier. State 0 is the Trash; a fresh note has state 1.
    const qint64 uuid = prfs->dailyQuickNoteLastSaveFileName().chopped(3).toLongLong();
    ASSERT_TRUE(library->mainLibraryDBManager()->updateDBArticleWithState(uuid, 0));
    EXPECT_TRUE(library->quickNoteCheckIsCreateNewNote()) << "the note lies in the Trash";
}

TEST_F(QuickNoteLibraryTest, HeadingFollowsTheLocale)
{
    clock.value = at(QStringLiteral("Europe/Berlin"), 2026, 3, 2, 14, 5);
    EXPECT_EQ(library->quickNoteTitleWithNowDate(), QStringLiteral("# 2026-03-02 14:05:00 PM \n\n"));
    // Switching the language from English to German leaves the heading as it is; the time zone is
    // what changes it. 14:05 in Berlin is 13:05 UTC and so 22:05 in Tokyo. The hour runs to 24 and
    // the day-period marker is still added.
    library->setQuickNoteEnvironment({&clock, QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"), {}});
    EXPECT_EQ(library->quickNoteTitleWithNowDate(), QStringLiteral("# 2026-03-02 14:05:00 PM \n\n"));
    library->setQuickNoteEnvironment({&clock, QStringLiteral("de_DE"), QStringLiteral("Asia/Tokyo"), {}});
    EXPECT_EQ(library->quickNoteTitleWithNowDate(), QStringLiteral("# 2026-03-02 22:05:00 PM \n\n"));
}

TEST_F(QuickNoteLibraryTest, NewNoteGetsItsFileRowAndSettings)
{
    prfs->setDailyV4QuickNoteStoreCatUUID(0);
    // The extra 999 milliseconds show that dates are kept in whole seconds and cut off, not
    // rounded up: the settings and the three dates of the row must all hold 1772442000.
    clock.value = QDateTime::fromMSecsSinceEpoch(1772442000999); // 2026-03-02 09:00:00.999 UTC
    const auto created = createOrOpen(true);
    ASSERT_FALSE(created.error);
    EXPECT_EQ(created.url, QUrl::fromLocalFile(docPath(QStringLiteral("1700000000001.md"))));
    EXPECT_EQ(prfs->dailyQuickNoteLastSaveFileName(), QStringLiteral("1700000000001.md"));
    EXPECT_EQ(prfs->dailyQuickNoteLastCreateDate().toSecsSinceEpoch(), 1772442000);
    QFile file(created.url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), library->quickNoteTitleWithNowDate());

    // One identifier serves as the file's base name, the row's key and its sort value, so a new
    // note sorts by the moment its identifier stands for.
    const auto row = library->mainLibraryDBManager()->itemDBArticleWithUUID(1700000000001);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, 0);
    EXPECT_EQ(row->state, 1);
    EXPECT_EQ(row->sort, 1700000000001);
    EXPECT_EQ(row->dateAdd, 1772442000);
    EXPECT_EQ(row->dateModif, 1772442000);
    EXPECT_EQ(row->dateArt, 1772442000);
    EXPECT_TRUE(library->mainLibraryDBManager()->articleCatsIIDSByArticleUUID(1700000000001).isEmpty())
        << "category 0 leaves the note uncategorised";
}

TEST_F(QuickNoteLibraryTest, NewNoteIsFiledIntoTheChosenCategory)
{
    // With a category identifier other than 0 the note gets exactly one category link. The flag
    // set next turns the heading off, which leaves the new file with no bytes.
    prfs->setDailyV4QuickNoteStoreCatUUID(1500000000000);
    prfs->setIsDisableDailyQuickNoteAutoAddDate(true);
    const auto created = createOrOpen(true);
    ASSERT_FALSE(created.error);
    EXPECT_EQ(QFileInfo(created.url.toLocalFile()).size(), 0) << "no automatic date: an empty file";
    EXPECT_EQ(library->mainLibraryDBManager()->articleCatsIIDSByArticleUUID(1700000000001),
              QList<qint64>{1500000000000});
}

TEST_F(QuickNoteLibraryTest, OpenKeepsTheLastNoteAndReplacesAVanishedOne)
{
    const QUrl first = createOrOpen(true).url;
    const QDateTime firstDate = prfs->dailyQuickNoteLastCreateDate();
    // A day passes, yet opening without asking for a new note does not apply the day rule: the
    // last file is returned and its creation date stays as it was.
    clock.value = clock.value.addDays(1);

    EXPECT_EQ(createOrOpen(false).url, first) << "the last note is kept";
    EXPECT_EQ(createOrOpen(false, first).url, first);
    EXPECT_EQ(prfs->dailyQuickNoteLastCreateDate(), firstDate);

    QFile::remove(first.toLocalFile());
    const QUrl second = createOrOpen(false).url;
    EXPECT_NE(second, first) << "a deleted file is replaced by a new note";
    EXPECT_TRUE(QFile::exists(second.toLocalFile()));
    // The comparison is exact because the clock was set to a whole second; a value with
    // milliseconds would not match the stored date.
    EXPECT_EQ(prfs->dailyQuickNoteLastCreateDate(), clock.value);
}

TEST_F(QuickNoteLibraryTest, CurrentDocumentOrExistingFileIsNotWritten)
{
    // The identifier names the document currently shown: nothing is written over it.
    const QUrl current = QUrl::fromLocalFile(docPath(QStringLiteral("1700000000001.md")));
    // The first identifier will be 1700000000001, so the path chosen for the new note is the very
    // one passed as current. The call answers with that URL but writes no file and leaves the
    // last-note setting empty.
    const auto result = createOrOpen(true, current);
    EXPECT_EQ(result.url, current);
    EXPECT_FALSE(QFile::exists(current.toLocalFile()));
    EXPECT_TRUE(prfs->dailyQuickNoteLastSaveFileName().isEmpty());
}

TEST_F(QuickNoteLibraryTest, FailedRowInsertLeavesNoFileAndKeepsTheSettings)
{
    const QUrl first = createOrOpen(true).url;
    const QString lastName = prfs->dailyQuickNoteLastSaveFileName();
    const QDateTime lastDate = prfs->dailyQuickNoteLastCreateDate();
    // The next identifier is already taken by a row (whose file is gone): its insert fails.
    QFile::remove(first.toLocalFile());
    // Rewinding the counter makes the next identifier 1700000000001 again, whose row still exists.
    // With the file removed, writing succeeds and the insert is what fails. The clock moves on two
    // days so that a date saved in spite of the failure would show up in the last check.
    nextUUID = 1700000000000;
    clock.value = clock.value.addDays(2);

    const auto result = createOrOpen(true);
    EXPECT_TRUE(result.error);
    EXPECT_TRUE(result.url.isEmpty());
    EXPECT_FALSE(QFile::exists(first.toLocalFile())) << "the file just written is removed";
    EXPECT_EQ(prfs->dailyQuickNoteLastSaveFileName(), lastName);
    EXPECT_EQ(prfs->dailyQuickNoteLastCreateDate(), lastDate);
}

TEST_F(QuickNoteLibraryTest, UnwritableFolderEndsWithAnError)
{
    // The parent folders do not exist either, and the call is expected to report an error instead
    // of creating them.
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("no/such/folder")));
    std::optional<QMRLibraryError> error;
    library->quickNoteCeateOrOpenDailyQuickNoteWithDailyURL(missing, true, true, {},
                                                            [&](const QUrl &, const auto &e) { error = e; });
    EXPECT_TRUE(error);
    EXPECT_TRUE(prfs->dailyQuickNoteLastSaveFileName().isEmpty());
}

TEST_F(QuickNoteLibraryTest, ErrorsAreInterfaceTexts)
{
    // Texts that go through the interface lookup come out wrapped in [[ and ]] here, so a message
    // built from a bare literal would fail the comparisons.
    const velto::test::MarkedInterfaceTexts texts;
    using velto::test::MarkedInterfaceTexts;
    const auto errorFor = [&](const QUrl &folder) {
        std::optional<QMRLibraryError> error;
        library->quickNoteCeateOrOpenDailyQuickNoteWithDailyURL(folder, true, true, {},
                                                                [&](const QUrl &, const auto &e) { error = e; });
        return error ? error->localizedDescription : QString();
    };
    EXPECT_EQ(errorFor(QUrl(QStringLiteral("https://example.invalid/docs"))),
              MarkedInterfaceTexts::marked(QStringLiteral("The library has no docs folder.")));
    // The middle part holds the reason the write failed, which depends on the system, so the start
    // and the end are compared instead.
    const QString unwritten = errorFor(QUrl::fromLocalFile(dir.filePath(QStringLiteral("no/such/folder"))));
    EXPECT_TRUE(unwritten.startsWith(QStringLiteral("[[The document's text could not be written: ")) &&
                unwritten.endsWith(QStringLiteral("]]")))
        << unwritten.toStdString();

    // The row cannot be stored: its identifier is taken.
    const QUrl first = createOrOpen(true).url;
    QFile::remove(first.toLocalFile());
    // One less than the taken identifier, because the source adds one before answering. It is
    // worked out from the file name since the failing calls above may already have used up
    // identifiers.
    nextUUID = QFileInfo(first.toLocalFile()).baseName().toLongLong() - 1;
    const auto refused = createOrOpen(true);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->localizedDescription,
              MarkedInterfaceTexts::marked(QStringLiteral("The quick note's document could not be added to the library.")));
}

TEST_F(QuickNoteLibraryTest, LastFileNameMustBeAPlainName)
{
    const struct
    {
        const char *stored;
        const char *used;
    } cases[] = {{"1700.md", "1700.md"}, {"../mainlib.db", ""}, {"..", ""}, {"sub/x.md", ""}, {"", ""}};
    for (const auto &c : cases) {
        // A stored name is used only if it is a bare file name. Anything with a path separator,
        // and ".." itself, is read back as empty, as if no note had been saved.
        prfs->setDailyQuickNoteLastSaveFileName(QString::fromLatin1(c.stored));
        EXPECT_EQ(library->quickNoteLastSaveFileName(), QString::fromLatin1(c.used)) << c.stored;
    }
    // A note named outside docs is never opened: a new one is made instead.
    prfs->setDailyQuickNoteLastSaveFileName(QStringLiteral("../mainlib.db"));
    const auto result = createOrOpen(false);
    EXPECT_EQ(result.url, QUrl::fromLocalFile(docPath(QStringLiteral("1700000000001.md"))));
}

TEST_F(QuickNoteLibraryTest, FolderNotesAreNamedByDayWithoutRows)
{
    clock.value = at(QStringLiteral("Europe/Berlin"), 2026, 3, 2, 10, 0);
    // With the library flag off, a note is named after the local day, and a further one on the
    // same day gets -1, then -2. Opening returns the name saved last, here the -2 file, not the
    // day's first. No database row is made even though the files lie in the library's docs folder.
    const auto names = [&](bool isNew) { return createOrOpen(isNew, {}, false).url.fileName(); };
    EXPECT_EQ(names(false), QStringLiteral("daily-2026-03-02.md"));
    EXPECT_EQ(names(true), QStringLiteral("daily-2026-03-02-1.md"));
    EXPECT_EQ(names(true), QStringLiteral("daily-2026-03-02-2.md"));
    EXPECT_EQ(prfs->dailyQuickNoteLastSaveFileName(), QStringLiteral("daily-2026-03-02-2.md"));
    EXPECT_EQ(names(false), QStringLiteral("daily-2026-03-02-2.md"));
    EXPECT_TRUE(library->mainLibraryDBManager()->fetchAllItemsDBArticle().isEmpty());
}

} // namespace
