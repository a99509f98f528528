/*
 * Tests a typed key-value store that keeps its settings in one file. Several tests write through
 * one store object and verify by opening another on the same path, so the assertion sees the file
 * and not the first object's memory. Deferred saves are driven by a ManualTimerDriver that the
 * tests move forward themselves. Other tests put damaged files, a folder, a pipe and links where
 * the store expects its file, then check what is loaded, reported and kept. The store behind
 * standard() is shared by the process, so the test that replaces it ends by setting it to nullptr.
 */
#include "platform/ManualTimerDriver.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>

using velto::platform::ManualTimerDriver;
using velto::platform::UserDefaults;

namespace {

// An unreadable file and an empty one both give an empty array, so a caller that needs content has
// to check for it, as the damaged-files test does before it uses the valid bytes.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(UserDefaults, EveryKindRoundTripsThroughTheFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("config/defaults.json"); // the folder is made on save
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    // A double has 53 significant bits, so 4611686018427387905 would come back as
    // 4611686018427387904 if the store passed integers through one.
    const qint64 bigInteger = (qint64(1) << 62) + 1; // not exact as a double
    const QVariantMap fontInfo{{"name", "Menlo"}, {"size", 16.5}, {"tags", QVariantList{1, "a", QByteArray("\x01")}}};
    {
        UserDefaults defaults(path);
        defaults.setBool("isEnableMath", true);
        defaults.setInt("uuid", bigInteger);
        defaults.setInt("negative", -5);
        defaults.setDouble("width", 270.25);
        // JSON has no number for infinity, so this key would not survive being written as a plain
        // JSON number.
        defaults.setDouble("infinite", std::numeric_limits<double>::infinity());
        defaults.setString("theme", "Yosemite");
        defaults.setString("empty", "");
        defaults.setList("history", {"Menlo", "Courier"});
        defaults.setMap("editorFontInfo", fontInfo);
        defaults.setMap("emptyMap", {});
        // The length is given because the data starts with a NUL byte; without it the array would
        // be empty.
        defaults.setBytes("bookmark", QByteArray("\x00\xff\x10", 3));
        defaults.setDate("lastCreate", date);
        // setValue takes any supported QVariant and stores it as one of the store's own kinds: the
        // QStringList is read back below as a plain list, and the 32-bit int as a 64-bit integer.
        EXPECT_TRUE(defaults.setValue("stringList", QStringList{"x", "y"}));
        EXPECT_TRUE(defaults.setValue("int32", QVariant(int(7))));
    }
    UserDefaults reread(path);
    EXPECT_TRUE(reread.loadError().isEmpty());
    EXPECT_TRUE(reread.boolValue("isEnableMath"));
    EXPECT_EQ(reread.intValue("uuid"), bigInteger);
    EXPECT_EQ(reread.intValue("negative"), -5);
    EXPECT_EQ(reread.doubleValue("width"), 270.25);
    EXPECT_EQ(reread.doubleValue("infinite"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(reread.stringValue("theme"), "Yosemite");
    EXPECT_TRUE(reread.contains("empty")); // an empty string is present, not missing
    EXPECT_EQ(reread.listValue("history"), (QVariantList{"Menlo", "Courier"}));
    EXPECT_EQ(reread.mapValue("editorFontInfo"), fontInfo);
    EXPECT_TRUE(reread.contains("emptyMap"));
    EXPECT_EQ(reread.bytesValue("bookmark"), QByteArray("\x00\xff\x10", 3));
    EXPECT_EQ(reread.dateValue("lastCreate"), date);
    EXPECT_EQ(reread.listValue("stringList"), (QVariantList{"x", "y"}));
    EXPECT_EQ(reread.value("int32").typeId(), QMetaType::LongLong);
    // The fourteen writes above use fourteen different keys, so a lost or an extra entry shows
    // here.
    EXPECT_EQ(reread.keys().size(), 14);
}

// Reading a key as another kind is not an error: the getter answers with the empty value of the
// kind it was asked for. The conversions that do exist run one way, since text can be read as a
// number but a number is not turned into text.
TEST(UserDefaults, MissingKeysAndOtherKindsReadAsTheEmptyValue)
{
    auto defaults = UserDefaults::createTemporary();
    defaults->setString("text", "hello");
    defaults->setInt("number", 3);
    defaults->setMap("map", {{"a", 1}});
    defaults->setString("numericText", " 12 ");
    defaults->setString("yes", "YES");
    defaults->setDouble("fraction", 2.75);

    for (const QString key : {"missing", "number", "map"})
        EXPECT_TRUE(defaults->stringValue(key).isEmpty()) << key.toStdString();
    EXPECT_TRUE(defaults->listValue("map").isEmpty());
    EXPECT_TRUE(defaults->mapValue("text").isEmpty());
    EXPECT_TRUE(defaults->bytesValue("text").isEmpty());
    EXPECT_FALSE(defaults->dateValue("number").isValid());
    EXPECT_FALSE(defaults->boolValue("missing"));
    EXPECT_EQ(defaults->intValue("missing"), 0);
    EXPECT_EQ(defaults->doubleValue("missing"), 0.0);
    EXPECT_FALSE(defaults->contains("missing"));

    // Numbers convert among themselves, and text holding a number reads as that number.
    EXPECT_TRUE(defaults->boolValue("number"));
    // The fraction is cut off and not rounded: 2.75 reads as 2, not 3.
    EXPECT_EQ(defaults->intValue("fraction"), 2);
    EXPECT_EQ(defaults->doubleValue("number"), 3.0);
    // Spaces around the digits are ignored, so " 12 " reads as 12.
    EXPECT_EQ(defaults->intValue("numericText"), 12);
    EXPECT_TRUE(defaults->boolValue("yes"));
    EXPECT_FALSE(defaults->boolValue("text"));
    EXPECT_EQ(defaults->intValue("text"), 0);
    EXPECT_EQ(defaults->intValue("map"), 0);
}

// A refused value changes nothing: setValue returns false, an existing key keeps its old value and
// a new key is not made. An invalid QVariant is accepted and means removal.
TEST(UserDefaults, UnsupportedValuesAreRefusedAndInvalidRemoves)
{
    auto defaults = UserDefaults::createTemporary();
    defaults->setString("kept", "x");
    EXPECT_FALSE(defaults->setValue("kept", QVariant::fromValue(QSize(1, 2))));
    // The check reaches into containers; one unsupported element refuses the whole list.
    EXPECT_FALSE(defaults->setValue("nested", QVariantList{QVariant::fromValue(QSize(1, 2))}));
    // The largest quint64 is 2^64 - 1, beyond the 2^63 - 1 that a signed 64-bit integer can hold.
    EXPECT_FALSE(defaults->setValue("huge", QVariant(std::numeric_limits<quint64>::max())));
    EXPECT_EQ(defaults->stringValue("kept"), "x");
    EXPECT_FALSE(defaults->contains("nested"));
    EXPECT_TRUE(defaults->setValue("kept", QVariant()));
    EXPECT_FALSE(defaults->contains("kept"));
}

// Follows one store through its ways of saving: at once by default, deferred after
// setAutoSave(false), and explicitly through save(). Each check opens a new store on the same
// path, because the original would answer from memory even if nothing had been written.
TEST(UserDefaults, AutoSaveWritesAtOnceOtherwiseDeferredOrExplicit)
{
    ManualTimerDriver driver;
    auto defaults = UserDefaults::createTemporary(driver);
    const QString path = defaults->filePath();

    defaults->setInt("a", 1);
    EXPECT_EQ(UserDefaults(path).intValue("a"), 1); // saved before the setter returned

    defaults->setAutoSave(false);
    defaults->setInt("a", 2);
    defaults->setInt("b", 3);
    // The file still holds the old value while the store already has 2 in memory; the two agree
    // only after the timer runs.
    EXPECT_EQ(UserDefaults(path).intValue("a"), 1);
    EXPECT_EQ(driver.pendingCount(), 1); // one save for the burst
    driver.advance(1000);
    EXPECT_EQ(UserDefaults(path).intValue("a"), 2);
    EXPECT_EQ(UserDefaults(path).intValue("b"), 3);

    // This write schedules a deferred save again, and the explicit save() then overtakes it.
    defaults->setInt("a", 4);
    EXPECT_TRUE(defaults->save().ok());
    EXPECT_EQ(UserDefaults(path).intValue("a"), 4);
    driver.advance(1000); // the pending deferred save finds nothing to write
    EXPECT_EQ(UserDefaults(path).intValue("a"), 4);
}

TEST(UserDefaults, DestroyedStoreSavesAndItsDeferredSaveIsHarmless)
{
    // The driver is declared outside the inner scope and so outlives the store; advancing it
    // afterwards would run any callback the store had left behind.
    ManualTimerDriver driver;
    QTemporaryDir folder;
    const QString path = folder.filePath("defaults.json");
    {
        UserDefaults defaults(path, driver);
        defaults.setAutoSave(false);
        // With auto-save off the value is only in memory here, and the timer is not advanced
        // before the store is destroyed, so the destructor has to write it.
        defaults.setString("k", "v");
    }
    driver.advance(5000);
    EXPECT_EQ(UserDefaults(path).stringValue("k"), "v");
}

// Each damaged settings file: the store starts empty at once, says why, keeps what was there
// under another name (without reading past the size limit), and saves normally afterwards.
TEST(UserDefaults, DamagedFilesAreKeptAsideAndTheStoreStartsEmpty)
{
    // The valid bytes come from a store's own output, so the truncated, prefixed and oversized
    // cases start from the real format and differ from it in one way each.
    QByteArray valid;
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("defaults.json");
        {
            UserDefaults defaults(path);
            defaults.setString("theme", "Yosemite");
            defaults.setInt("width", 270);
        }
        valid = fileContents(path);
    }
    ASSERT_FALSE(valid.isEmpty());
    QByteArray random(4096, '\0');
    // A small generator with a fixed seed gives the same bytes on every run. The top byte is used
    // because the low bits of such a generator repeat after short periods.
    quint32 seed = 12345;
    for (char &byte : random) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 24);
    }
    // The brackets balance, so this is well-formed JSON and depth is what sets it apart: each of
    // the 2000 repeats opens an object and an array.
    const QByteArray nested =
        "{\"format\": 1, \"values\": {\"a\": " + QByteArray("{\"list\": [").repeated(2000) + QByteArray("]}").repeated(2000) + "}}";
    // Trailing spaces are legal after a JSON value, so size is the fault here: the valid bytes
    // plus kMaxFileBytes spaces must exceed the limit.
    QByteArray oversized = valid;
    oversized.append(QByteArray(UserDefaults::kMaxFileBytes, ' '));

    // The kind selects both how the path is prepared and how the kept copy is checked, so a new
    // kind needs a branch in both switches below.
    enum class Kind { Bytes, Folder, Fifo, DevZero };
    const struct
    {
        const char *name;
        Kind kind;
        QByteArray bytes;
    } cases[] = {
        {"truncated", Kind::Bytes, valid.left(valid.size() / 2)},
        {"empty", Kind::Bytes, QByteArray()},
        {"random", Kind::Bytes, random},
        {"a NUL byte", Kind::Bytes, QByteArray(1, '\0')},
        {"NUL bytes before the store", Kind::Bytes, QByteArray(3, '\0') + valid},
        {"nested 2000 deep", Kind::Bytes, nested},
        {"not a store", Kind::Bytes, QByteArray("[1, 2, 3]")},
        {"larger than the limit", Kind::Bytes, oversized},
        {"a folder", Kind::Folder, {}},
        {"a named pipe", Kind::Fifo, {}},
        {"a link to /dev/zero", Kind::DevZero, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath("defaults.json");
        switch (c.kind) {
        // The braces end the QFile's life here, which flushes and closes it before the store reads
        // the path.
        case Kind::Bytes: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
            break;
        }
        case Kind::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            // The file inside shows later that the folder was moved with its contents.
            ASSERT_TRUE(QFile(path + "/inside").open(QIODevice::WriteOnly));
            break;
        case Kind::Fifo:
            // A blocking open for reading waits on a pipe that has no writer, so the store must
            // not open it as an ordinary file.
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Kind::DevZero:
            // Reading /dev/zero has no end, so the size limit cannot rest on the size the file
            // system reports.
            ASSERT_TRUE(QFile::link("/dev/zero", path));
            break;
        }
        QElapsedTimer timer;
        timer.start();
        UserDefaults defaults(path);
        // Loading has to be quick even for the oversized and the deeply nested file.
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_TRUE(defaults.loadError().startsWith(path)) << defaults.loadError().toStdString();
        EXPECT_TRUE(defaults.keys().isEmpty());
        const QString kept = defaults.keptCopyPath();
        EXPECT_EQ(kept, path + ".unreadable");
        const QFileInfo keptInfo(kept);
        switch (c.kind) {
        case Kind::Bytes:
            EXPECT_EQ(fileContents(kept), c.bytes);
            break;
        case Kind::Folder:
            EXPECT_TRUE(QFileInfo::exists(kept + "/inside"));
            break;
        case Kind::Fifo:
            // It exists and is neither a file nor a folder, so the pipe itself was renamed and not
            // copied.
            EXPECT_TRUE(keptInfo.exists() && !keptInfo.isFile() && !keptInfo.isDir());
            break;
        case Kind::DevZero:
            // The link itself is moved aside and still points to the same target.
            EXPECT_EQ(keptInfo.symLinkTarget(), QStringLiteral("/dev/zero"));
            break;
        }
        // Auto-save is on by default, so this writes a new file at the name the damaged one has
        // given up, while the first store is still alive.
        defaults.setBool("b", true);
        UserDefaults reread(path);
        EXPECT_TRUE(reread.loadError().isEmpty());
        EXPECT_TRUE(reread.boolValue("b"));
    }
}

// The first pass leaves its bytes under ".unreadable". The second finds that name taken and uses
// ".unreadable-2", so neither damaged file is lost.
TEST(UserDefaults, ASecondDamagedFileDoesNotReplaceTheFirstKeptCopy)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("defaults.json");
    for (const QByteArray &bytes : {QByteArray("{ first"), QByteArray("{ second")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // The bytes must be on disk before the store below opens the same path.
        file.close();
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.loadError().isEmpty());
    }
    EXPECT_EQ(fileContents(path + ".unreadable"), QByteArray("{ first"));
    EXPECT_EQ(fileContents(path + ".unreadable-2"), QByteArray("{ second"));
}

// A link is no reason for refusal in itself: one that leads to an ordinary store file is read,
// with no error and no copy set aside, unlike the link to /dev/zero above.
TEST(UserDefaults, ALinkToAStoreElsewhereIsReadThroughTheLink)
{
    QTemporaryDir folder;
    const QString target = folder.filePath("dotfiles/defaults.json");
    {
        UserDefaults defaults(target);
        defaults.setString("theme", "Yosemite");
    }
    const QString path = folder.filePath("config/defaults.json");
    ASSERT_TRUE(QDir().mkpath(folder.filePath("config")));
    ASSERT_TRUE(QFile::link(target, path));
    UserDefaults linked(path);
    EXPECT_TRUE(linked.loadError().isEmpty());
    EXPECT_TRUE(linked.keptCopyPath().isEmpty());
    EXPECT_EQ(linked.stringValue("theme"), "Yosemite");
}

TEST(UserDefaults, FailedSaveIsReportedAndTheValueStandsInMemory)
{
    QTemporaryDir folder;
    // The store's folder is a file, so nothing can be written below it.
    const QString blocker = folder.filePath("blocker");
    QFile(blocker).open(QIODevice::WriteOnly);
    UserDefaults defaults(blocker + "/defaults.json");
    // Auto-save is turned off so that the explicit save() below is the call that meets the failure
    // and returns it.
    defaults.setAutoSave(false);
    defaults.setString("k", "v");
    const auto outcome = defaults.save();
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(outcome.error().isEmpty());
    EXPECT_EQ(defaults.stringValue("k"), "v");
}

TEST(UserDefaults, StandardCanBeReplaced)
{
    auto temporary = std::shared_ptr<UserDefaults>(UserDefaults::createTemporary());
    UserDefaults::setStandard(temporary);
    UserDefaults::standard().setString("k", "v");
    EXPECT_EQ(temporary->stringValue("k"), "v");
    // A reference standard() gave out stays valid when the store is replaced.
    UserDefaults &held = UserDefaults::standard();
    // The test gives up its own reference next, so a store that has not expired after the
    // replacement must be kept alive by UserDefaults itself.
    const std::weak_ptr<UserDefaults> watched = temporary;
    temporary.reset();
    UserDefaults::setStandard(std::shared_ptr<UserDefaults>(UserDefaults::createTemporary()));
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(held.stringValue("k"), "v");
    // Takes this test's store out of the shared place, so later tests do not find its "k".
    UserDefaults::setStandard(nullptr);
}
