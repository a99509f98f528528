/*
 * Writes root values through QMRKeyedArchiver into a temporary folder and reads them back. The
 * tests cover the list of record classes a reader allows, the choice between a secure file and its
 * legacy sibling, and writes that must not touch an existing file. The fixture's helpers turn
 * short names into paths, and a missing result becomes a marker text that can be compared like any
 * other value.
 */
#include "foundation/document/QMRTextViewStateData.h"
#include "foundation/platform/QMRKeyedArchiver.h"

#include "platform/ArchiveRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A record class that no state file allows.
class ForeignRecord : public velto::platform::ArchivableRecord
{
public:
    QString archiveClassName() const override { return QStringLiteral("ForeignRecord"); }
    QVariantMap archiveFields() const override { return {}; }
    void restoreArchiveFields(const QVariantMap &) override {}
};

// Googletest builds a new fixture for each test, so each one starts with its own empty folder and
// file names can repeat between tests.
class QMRKeyedArchiverTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    void write(const QString &name, const QVariant &root) { QMRKeyedArchiver::qmr_archiveRootObject(root, path(name)); }

    // Puts bytes on disk without going through the archiver, which is how a damaged file is made.
    // A failed ASSERT here returns from this helper only, not from the calling test.
    void writeRaw(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QVariant read(const QString &name, const QStringList &allowed = {}) const
    {
        // An empty optional becomes "<nothing>", which keeps a refused or missing file distinct
        // from one that holds an empty value. No test may therefore store that text as real data.
        return QMRKeyedArchiver::qmr_unarchiveObjectWithFile(path(name), allowed).value_or(QVariant("<nothing>"));
    }

    QTemporaryDir m_dir;
};

TEST_F(QMRKeyedArchiverTest, RoundTripKeepsPlainValuesAndAllowedRecords)
{
    auto state = std::make_shared<QMRTextViewStateData>();
    state->setActiveNumber(42);
    const QVariantMap root{{"name", "notes"}, {"count", 3}, {"state", velto::platform::archivedRecordValue(state)}};
    write("x.sdata", root);

    const QVariant back = read("x.sdata", QMRTextViewStateData::secureCodingClassArr());
    const QVariantMap map = back.toMap();
    EXPECT_EQ(map.value("name").toString(), "notes");
    EXPECT_EQ(map.value("count").toInt(), 3);
    const auto restored = velto::platform::archivedRecord<QMRTextViewStateData>(map.value("state"));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->activeNumber(), 42);

    // Without the record class in the allowed list the whole file reads as nothing.
    EXPECT_EQ(read("x.sdata"), QVariant("<nothing>"));
}

TEST_F(QMRKeyedArchiverTest, RecordOfAClassTheReaderDoesNotAllowIsRefused)
{
    // The class is registered so that the refusal below comes from the reader's allowed list, not
    // from an unknown class name. The registry is a shared object, so the registration outlasts
    // this test.
    velto::platform::ArchiveRegistry::shared().registerClass<ForeignRecord>("ForeignRecord");
    // The record sits inside a list, so the class check has to look into containers and not just
    // at the root.
    write("foreign.sdata", QVariantList{velto::platform::archivedRecordValue(std::make_shared<ForeignRecord>())});
    ASSERT_TRUE(QFile::exists(path("foreign.sdata")));
    EXPECT_EQ(read("foreign.sdata", QMRTextViewStateData::secureCodingClassArr()), QVariant("<nothing>"));
    // The same file reads well once its class is allowed, which shows that the refusal above was
    // not caused by a failed write.
    EXPECT_EQ(read("foreign.sdata", {"ForeignRecord"}).toList().size(), 1);
}

// Existence decides, not readability: a corrupt secure file gives nothing even when a good legacy
// file lies beside it. The legacy file is consulted only when the secure one is missing.
TEST_F(QMRKeyedArchiverTest, SecureFileWinsOverTheLegacyOneWheneverItExists)
{
    const struct
    {
        const char *name;
        const char *secure;      // what x.<secure ext> holds: "ok", "corrupt" or nullptr (missing)
        const char *legacy;      // likewise for the legacy sibling
        const char *expected;
    } cases[] = {
        {"legacy only", nullptr, "ok", "legacy"},
        {"secure only", "ok", nullptr, "secure"},
        {"both", "ok", "ok", "secure"},
        {"secure corrupt, legacy fine", "corrupt", "ok", "<nothing>"},
        {"legacy corrupt", nullptr, "corrupt", "<nothing>"},
        {"neither", nullptr, nullptr, "<nothing>"},
    };
    const QStringList extensions[] = {{"sdata", "data"}, {"sxml", "xml"}, {"scache", "cache"}};
    int fileNumber = 0;
    for (const auto &row : cases) {
        for (const QStringList &pair : extensions) {
            // Six rows times three extension pairs give the names f1 to f18, so no combination
            // finds files left by an earlier one.
            const QString base = QStringLiteral("f%1").arg(++fileNumber);
            const QString secure = base + '.' + pair[0];
            const QString legacy = base + '.' + pair[1];
            // A null entry writes no file, which stands for the missing case.
            if (row.secure)
                qstrcmp(row.secure, "ok") == 0 ? write(secure, "secure") : writeRaw(secure, "garbage");
            if (row.legacy)
                qstrcmp(row.legacy, "ok") == 0 ? write(legacy, "legacy") : writeRaw(legacy, "garbage");
            EXPECT_EQ(read(secure).toString(), QString::fromLatin1(row.expected)) << row.name << " / " << pair[0].toStdString();
        }
    }
}

TEST_F(QMRKeyedArchiverTest, OtherExtensionsLookForTheDataSibling)
{
    // The three secure extensions map to their own legacy names; another extension, or none, falls
    // back to data.
    EXPECT_EQ(QMRKeyedArchiver::legacySiblingPath("/a/x.plist"), "/a/x.data");
    EXPECT_EQ(QMRKeyedArchiver::legacySiblingPath("/a/x.sxml"), "/a/x.xml");
    EXPECT_EQ(QMRKeyedArchiver::legacySiblingPath("/a/x.scache"), "/a/x.cache");
    EXPECT_EQ(QMRKeyedArchiver::legacySiblingPath("/a/x.sdata"), "/a/x.data");
    EXPECT_EQ(QMRKeyedArchiver::legacySiblingPath("/a/x"), "/a/x.data");

    write("x.data", "old");
    EXPECT_EQ(read("x.plist").toString(), "old");
    // A plist that exists is not read itself: only secure extensions are.
    write("x.plist", "new");
    EXPECT_EQ(read("x.plist").toString(), "old");
}

TEST_F(QMRKeyedArchiverTest, AbsentOrUnarchivableRootLeavesTheFileAlone)
{
    write("x.sdata", "kept");
    // Both writes target a file that already holds "kept". An invalid root, or a value type the
    // archive cannot hold, must be turned down before the file is opened for writing, or the old
    // content would be lost.
    write("x.sdata", QVariant());
    write("x.sdata", QVariant::fromValue(QUrl("file:///not/an/archive/value")));
    EXPECT_EQ(read("x.sdata").toString(), "kept");
}

} // namespace
