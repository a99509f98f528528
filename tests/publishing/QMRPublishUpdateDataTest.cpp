/*
 * Checks how a publish record is written, read, archived and copied. Most tests fill a record,
 * pass it through a file, JSON object or archive, and compare the toJsonObject results. A value
 * that was never set must stay absent on the way, not turn into an empty one. The remaining tests
 * cover input from elsewhere: numeric post ids, unreadable content and text in another encoding.
 */
#include "publishing/records/QMRPublishUpdateData.h"

#include "platform/Files.h"
#include "platform/SecureArchive.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using velto::platform::Files;

namespace {

// Parses the file without going through the record class, so a test sees the keys that were really
// written. Content that does not parse gives an empty object.
QJsonObject fileObject(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(QMRPublishUpdateData, FileRoundTripLeavesAbsentFieldsOut)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("record.data");

    QMRPublishUpdateData full;
    full.stampLastPublishDate();
    full.setPublishedUUID("post-42");
    full.setMedias(QVariantMap{{"images/a%20b.png", "https://cdn.example/a.png"}, {"é.png", "https://cdn.example/e.png"}});
    full.setOthers(QVariantMap{{"imgUploadService", "ABC"}, {"isMarkdown", true}, {"repo_id", "12"}});
    ASSERT_TRUE(full.writeToFile(path));
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("\n    \"")); // indented
    const auto back = QMRPublishUpdateData::readFromFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJsonObject(), full.toJsonObject());
    // The flag must come back as a boolean, since others holds values of mixed types.
    EXPECT_EQ(back->othersValueByKey("isMarkdown"), QVariant(true));

    QMRPublishUpdateData sparse;
    sparse.setPublishedUUID("7");
    // Writing to the same path must replace the fuller record completely; a leftover medias or
    // others would show up in the key list below.
    ASSERT_TRUE(sparse.writeToFile(path));
    EXPECT_EQ(fileObject(path).keys(), QStringList({"publishedUUID"}));
    const auto sparseBack = QMRPublishUpdateData::readFromFile(path);
    ASSERT_TRUE(sparseBack);
    EXPECT_FALSE(sparseBack->others());
    EXPECT_FALSE(sparseBack->medias());
    EXPECT_FALSE(sparseBack->lastPublishDateString());
    EXPECT_FALSE(sparseBack->othersValueByKey("title").isValid());
    EXPECT_EQ(QMRPublishUpdateData::mutableKeys(),
              QStringList({"lastPublishDateString", "publishedUUID", "medias", "others"}));
}

TEST(QMRPublishUpdateData, NumericPostIdsReadAsTheirDecimalText)
{
    // JSON numbers may arrive as doubles. Six significant digits would turn 1234567 into
    // "1.23457e+06", and 98765432109876 is too large for 32 bits yet still exact in a double. Text
    // is kept as it stands, so "00123" keeps its zeros.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"publishedUUID": 1234567})", "1234567"},
        {R"({"publishedUUID": 1.234567e6})", "1234567"},
        {R"({"publishedUUID": 98765432109876})", "98765432109876"},
        {R"({"publishedUUID": "00123"})", "00123"},
        {R"({"publishedUUID": 12.5})", "12.5"},
    };
    for (const auto &[json, expected] : cases) {
        const auto record = QMRPublishUpdateData::fromJsonObject(QJsonDocument::fromJson(json).object());
        ASSERT_TRUE(record->publishedUUID()) << json;
        EXPECT_EQ(*record->publishedUUID(), QString::fromLatin1(expected)) << json;
    }
    // An explicit null counts as no id, not as an empty one.
    EXPECT_FALSE(QMRPublishUpdateData::fromJsonObject(QJsonObject{{"publishedUUID", QJsonValue::Null}})->publishedUUID());
}

TEST(QMRPublishUpdateData, PublishDateIsLocalTimeWithMillisecondsAndNoZone)
{
    // The 7 milliseconds must be padded to three digits, giving ".007"; written as ".7" they would
    // read back as 700.
    const QDateTime moment(QDate(2026, 3, 29), QTime(1, 30, 15, 7), Qt::LocalTime);
    QMRPublishUpdateData record;
    record.stampLastPublishDate(moment);
    EXPECT_EQ(*record.lastPublishDateString(), "2026-03-29T01:30:15.007");
    ASSERT_TRUE(record.lastPublishDate());
    EXPECT_EQ(*record.lastPublishDate(), moment);
    EXPECT_EQ(record.lastPublishDate()->timeSpec(), Qt::LocalTime);

    record.stampLastPublishDate();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)")
                    .match(*record.lastPublishDateString())
                    .hasMatch());
}

TEST(QMRPublishUpdateData, UnreadableFilesAreNoRecord)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("record.data");
    EXPECT_FALSE(QMRPublishUpdateData::readFromFile(path));
    // In turn: broken JSON, valid JSON whose top level is not an object, and a UTF-16 byte-order
    // mark followed by half a code unit.
    for (const QByteArray &content : {QByteArray("{not json"), QByteArray("[1, 2]"), QByteArray("\xff\xfe\xff")}) {
        ASSERT_TRUE(Files::writeAtomically(path, content));
        EXPECT_FALSE(QMRPublishUpdateData::readFromFile(path)) << content.toStdString();
    }
    // Another encoding, told by its byte-order mark, still reads.
    const QString text = R"({"publishedUUID": "ü-1"})";
    QByteArray utf16("\xff\xfe");
    // Each UTF-16 unit takes two bytes, hence size times two. utf16() gives host byte order, which
    // agrees with the mark FF FE on a little-endian machine.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    ASSERT_TRUE(Files::writeAtomically(path, utf16));
    const auto record = QMRPublishUpdateData::readFromFile(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record->publishedUUID(), "ü-1");
}

TEST(QMRPublishUpdateData, ArchiveFormAndCopyKeepTheFourValues)
{
    auto record = std::make_shared<QMRPublishUpdateData>();
    record->setPublishedUUID("9");
    record->setMedias(QVariantMap{{"a.png", "https://x/a.png"}});
    const auto bytes = velto::platform::SecureArchive::encode(velto::platform::archivedRecordValue(record));
    ASSERT_TRUE(bytes);
    // Decoding takes the class names it may accept, so the record's own archive name has to be
    // passed.
    const auto root = velto::platform::SecureArchive::decode(*bytes, {QMRPublishUpdateData::kArchiveClassName});
    ASSERT_TRUE(root);
    const auto back = velto::platform::archivedRecord<QMRPublishUpdateData>(*root);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJsonObject(), record->toJsonObject());
    // The unset value must still be absent after the archive, not come back as an empty map.
    EXPECT_FALSE(back->others());
    EXPECT_EQ(record->copy()->toJsonObject(), record->toJsonObject());
}
