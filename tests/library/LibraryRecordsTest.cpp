/*
 * Tests the library's record classes on plain objects, without opening a database. One broad test
 * walks the table from recordClasses(), fills each record through its own field list with
 * fillEveryField(), and takes the resulting cloud dictionary as the reference that a copy, a
 * decoded archive and a record read back must reproduce. The remaining tests build records by hand
 * for rules that such a walk can't show: record names, equality, date fallbacks, media lists,
 * paths and digests. Tests that encode or decode archives call registerArchiveClasses() first.
 */
#include "LibraryTestSupport.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBArticleMedia.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBMetaData.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"
#include "platform/Base64.h"
#include "platform/SecureArchive.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Ptr = QMRDBBaseData::Ptr;

// Every persisted property set to a value that differs from the default and from the other
// fields, so a key read into the wrong property shows.
void fillEveryField(QMRDBBaseData &record)
{
    int index = 0;
    for (const QMRDBField &field : record.fields()) {
        ++index;
        // There is no default case, so a field of a kind not listed here would keep its default
        // value; a new kind needs its own case.
        switch (field.kind) {
        case QMRDBField::Kind::Int32:
            field.set(record, 100 + index);
            break;
        case QMRDBField::Kind::Int64:
            // The base lies far above the 32-bit range, so a value cut to 32 bits on the way shows
            // up. The field at index 2 gets 1700000000002.
            field.set(record, QVariant::fromValue(qint64(1700000000000) + index));
            break;
        case QMRDBField::Kind::UInt64:
            field.set(record, QVariant::fromValue(quint64(6)));
            break;
        case QMRDBField::Kind::Bool:
            field.set(record, true);
            break;
        case QMRDBField::Kind::Text:
        case QMRDBField::Kind::NullableText:
            // The accent and both quote marks reveal text that is re-encoded or escaped wrongly.
            // The third field, for example, holds v3 é'".
            field.set(record, QStringLiteral("v%1 é'\"").arg(index));
            break;
        }
    }
}

struct RecordClass
{
    const char *name;
    // Makes a new default record on each call; the walk uses it once for the filled record and
    // again for the empty one that reads the cloud fields.
    std::function<Ptr()> make;
    // The order counts, because the list is compared as a whole with the record's own key lists.
    QStringList keys;
    // False where reading a cloud record doesn't simply take every field over: QMRDBArticleMedia
    // derives its digest from the asset, and QMRDBDeleteCKRecordID keeps the name it already has.
    bool readsCloudFieldsAsTheyStand;
};

// A record class is covered by the walk only if it has an entry here, and adding or moving a
// persisted field means changing its key list too.
std::vector<RecordClass> recordClasses()
{
    return {
        {"QMRDBArticle", [] { return std::make_shared<QMRDBArticle>(); },
         {"type", "uuid", "state", "isTop", "sort", "dateAdd", "dateModif", "dateArt", "docName", "otherMedia",
          "buildResource", "postExtValue"},
         true},
        {"QMRDBCat", [] { return std::make_shared<QMRDBCat>(); },
         {"pid", "uuid", "name", "docName", "catType", "sort", "sortType", "siteURL", "siteSkinName",
          "siteLastBuildDate", "siteBuildPath", "siteFavicon", "siteLogo", "siteDateFormat", "sitePageSize",
          "siteListTextNum", "siteName", "siteDes", "siteShareCode", "siteHeader", "siteOther", "siteMainMenuData",
          "siteExtDef", "siteExtValue", "sitePostExtDef", "isEnableLaTeX", "isEnableChart"},
         true},
        {"QMRDBTag", [] { return std::make_shared<QMRDBTag>(); }, {"uuid", "name"}, true},
        {"QMRDBCatArticle", [] { return std::make_shared<QMRDBCatArticle>(); }, {"rid", "aid"}, true},
        {"QMRDBTagArticle", [] { return std::make_shared<QMRDBTagArticle>(); }, {"rid", "aid"}, true},
        {"QMRDBArticleMedia", [] { return std::make_shared<QMRDBArticleMedia>(); }, {"aid", "fileSha1Hash", "path"},
         false},
        {"QMRDBArticleMediaNeedSync", [] { return std::make_shared<QMRDBArticleMediaNeedSync>(); }, {"aid"}, true},
        {"QMRDBMetaData", [] { return std::make_shared<QMRDBMetaData>(); }, {"fileName"}, true},
        {"QMRDBDeleteCKRecordID", [] { return std::make_shared<QMRDBDeleteCKRecordID>(); }, {"ckRecordIDName"},
         false},
    };
}

TEST(LibraryRecords, EveryClassListsItsKeysOnceAndCopiesArchivesAndMapsThroughThem)
{
    QMRDBBaseData::registerArchiveClasses();
    for (const RecordClass &recordClass : recordClasses()) {
        SCOPED_TRACE(recordClass.name);
        Ptr record = recordClass.make();
        EXPECT_EQ(record->archiveClassName(), QString::fromLatin1(recordClass.name));
        EXPECT_EQ(record->mutableKeys(), recordClass.keys);
        EXPECT_EQ(record->codingAllKeys(), recordClass.keys);
        fillEveryField(*record);
        // Taken after filling, so the comparisons below work on set values and not on defaults
        // that would match anyway.
        const QVariantMap fields = record->ckConverToDictionaryData();
        // A map holds a key once, so a key listed twice, or one left out of the mapping, makes the
        // sizes differ.
        EXPECT_EQ(fields.size(), recordClass.keys.size());

        Ptr copy = record->copy();
        EXPECT_NE(copy.get(), record.get());
        EXPECT_EQ(copy->archiveClassName(), record->archiveClassName());
        EXPECT_EQ(copy->ckConverToDictionaryData(), fields);

        const auto archive = velto::platform::SecureArchive::encode(velto::platform::archivedRecordValue(record));
        ASSERT_TRUE(archive.has_value());
        const auto decoded = velto::platform::SecureArchive::decode(*archive, QMRDBBaseData::secureCodingClassArr());
        ASSERT_TRUE(decoded.has_value());
        // Asks for the base type, so that one line serves all classes; the class name check below
        // shows that the concrete type came back.
        const Ptr restored = velto::platform::archivedRecord<QMRDBBaseData>(*decoded);
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->archiveClassName(), record->archiveClassName());
        EXPECT_EQ(restored->ckConverToDictionaryData(), fields);
        EXPECT_TRUE(restored->isEqual(record.get()));

        if (recordClass.readsCloudFieldsAsTheyStand) {
            // Starts from an empty record, so a matching dictionary can only have come from the
            // fields just read.
            Ptr fromCloud = recordClass.make();
            fromCloud->ckSetupDataWithRecord(&fields);
            EXPECT_EQ(fromCloud->ckConverToDictionaryData(), fields);
        }
    }
}

TEST(LibraryRecords, ReadingFromACloudRecordTakesMissingFieldsAsZeroAndTextsAsAbsent)
{
    QMRDBCat cat;
    // Filled first, so that the zeros and absent texts below prove that reading resets fields
    // missing from the record.
    fillEveryField(cat);
    const QVariantMap partial{{"uuid", qint64(42)}, {"isEnableChart", true}, {"sitePageSize", "not a number"}};
    cat.ckSetupDataWithRecord(&partial);
    EXPECT_EQ(cat.uuid, 42);
    EXPECT_TRUE(cat.isEnableChart);
    EXPECT_FALSE(cat.isEnableLaTeX);
    EXPECT_EQ(cat.sitePageSize, 0);
    EXPECT_TRUE(cat.name.isNull());
    // Qt treats a null and an empty QString as equal, so this check alone can't tell them apart;
    // the next one shows that the null name is answered as an empty, non-null text.
    EXPECT_EQ(cat.valueForKey("name").toString(), QString());
    EXPECT_FALSE(cat.valueForKey("name").toString().isNull());

    cat.ckSetupDataWithRecord(nullptr); // changes nothing
    EXPECT_EQ(cat.uuid, 42);

    // The partial record has no ckRecordIDName, yet the name survives the read, unlike the missing
    // fields of the category above.
    QMRDBDeleteCKRecordID deletion(QStringLiteral("article-1"));
    deletion.ckSetupDataWithRecord(&partial);
    EXPECT_EQ(deletion.ckRecordUUID(), "article-1");
}

TEST(LibraryRecords, APlainArticleAnswersEmptyTextsAndTwelveNonNullFields)
{
    const QMRDBArticle article;
    for (const char *key : {"docName", "otherMedia", "buildResource", "postExtValue"}) {
        const QString value = article.valueForKey(key).toString();
        EXPECT_TRUE(value.isEmpty()) << key;
        EXPECT_FALSE(value.isNull()) << key;
    }
    const QVariantMap fields = article.ckConverToDictionaryData();
    // Twelve is the length of the QMRDBArticle key list in recordClasses(); both change together
    // when a field is added.
    EXPECT_EQ(fields.size(), 12);
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        EXPECT_TRUE(it->isValid() && !it->isNull()) << qPrintable(it.key());
}

TEST(LibraryRecords, RecordNamesFollowTheirPatterns)
{
    QMRDBArticle article;
    article.uuid = 1700000000123;
    QMRDBCat cat;
    // A negative uuid keeps its sign next to the separator, which gives the double dash in cat--5.
    cat.uuid = -5;
    QMRDBArticleMedia media;
    media.aid = 7;
    media.fileSha1Hash = "abc";
    const std::vector<std::pair<QString, QString>> cases = {
        {article.ckRecordUUID(), "article-1700000000123"},
        {cat.ckRecordUUID(), "cat--5"},
        {QMRDBTag(12, "x").ckRecordUUID(), "tag-12"},
        {QMRDBCatArticle(1, 2).ckRecordUUID(), "cat_art-1-2"},
        {QMRDBTagArticle(3, 4).ckRecordUUID(), "tag_art-3-4"},
        {media.ckRecordUUID(), "media-7-abc"},
        {QMRDBArticleMediaNeedSync(9).ckRecordUUID(), "docs_media_need_sync-9"},
        {QMRDBMetaData("a b.json").ckRecordUUID(), "metadata-a b.json"},
        {QMRDBDeleteCKRecordID("tag-5").ckRecordUUID(), "tag-5"},
    };
    for (const auto &[actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(LibraryRecords, EqualityAndHashFollowTheRecordNameAlone)
{
    const QMRDBCatArticle first(10, 20);
    const QMRDBCatArticle second(10, 20);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(qHash(first), qHash(second));
    EXPECT_FALSE(first == QMRDBCatArticle(10, 21));

    QMRDBCat cat;
    cat.uuid = 5;
    cat.name = "one";
    QMRDBCat renamed = cat;
    renamed.name = "two";
    EXPECT_TRUE(cat == renamed);

    QMRDBArticle article;
    article.uuid = 5;
    // Both have uuid 5, but the names cat-5 and article-5 differ by their prefix.
    EXPECT_FALSE(cat == article);
    EXPECT_FALSE(cat.isEqual(nullptr));

    // Tags and tag links with the same numbers never collide either.
    EXPECT_FALSE(QMRDBTag(1, "") == QMRDBTagArticle(1, 0));
    EXPECT_TRUE(qmrSameRecord(std::make_shared<QMRDBTag>(1, "a"), std::make_shared<QMRDBTag>(1, "b")));
}

TEST(LibraryRecords, ArticleDatesFallBackWhenUnknown)
{
    const velto::test::FixedClock clock(1800000000);
    QMRDBArticle article;
    article.dateAdd = 1700000000;
    // A dateModif of 0 counts as unknown and gives way to dateAdd, here 1700000000, before the
    // clock is considered.
    article.dateModif = 0;
    EXPECT_EQ(article.dateModifNSDate(clock).toSecsSinceEpoch(), 1700000000);
    article.dateModif = 1750000000;
    EXPECT_EQ(article.dateModifNSDate(clock).toSecsSinceEpoch(), 1750000000);
    article.dateAdd = 1000;
    EXPECT_EQ(article.dateAddNSDate(clock).toSecsSinceEpoch(), 1800000000);
    // Now dateModif and dateAdd are both unknown, so the clock's 1800000000 is the last resort.
    article.dateModif = 1000;
    EXPECT_EQ(article.dateModifNSDate(clock).toSecsSinceEpoch(), 1800000000);
    // Marks the boundary: 1000 was still taken as unknown above, while 1001 is used as a real
    // date.
    article.dateArt = 1001;
    EXPECT_EQ(article.dateArtNSDate(clock).toSecsSinceEpoch(), 1001);
    article.dateArt = 0;
    EXPECT_EQ(article.dateArtNSDate(clock).toSecsSinceEpoch(), 1800000000);
}

TEST(LibraryRecords, OtherMediaIsAPlainListOfTextsAndNothingElse)
{
    QMRDBBaseData::registerArchiveClasses();
    QMRDBArticle article;
    const QStringList paths{"images/a.png", "media/123/b c.jpg", "notes/ü.pdf"};
    article.otherMedia = QMRDBArticle::encodeOtherMediaArr(paths);
    EXPECT_TRUE(article.otherMedia.contains("\r\n")) << "lines of 64 characters";
    for (const QString &line : article.otherMedia.split("\r\n"))
        EXPECT_LE(line.size(), 64);
    EXPECT_EQ(article.fetchOtherMediaArr(), paths);

    // Builds text that is valid Base64 around a valid archive, so these cases get as far as the
    // check on the root's shape. The root must be encodable, as the result is dereferenced
    // directly.
    auto encodeRoot = [](const QVariant &root) {
        return QString::fromLatin1(velto::platform::Base64::encode(*velto::platform::SecureArchive::encode(root)));
    };
    const std::vector<std::pair<const char *, QString>> unreadable = {
        {"empty", ""},
        {"not Base64", "%%% not base64 %%%"},
        {"Base64 of no archive", "aGVsbG8gd29ybGQ="},
        {"a text root", encodeRoot(QStringLiteral("images/a.png"))},
        {"a list holding a number", encodeRoot(QVariantList{QStringLiteral("a.png"), 5})},
        {"a list holding a record",
         encodeRoot(QVariantList{velto::platform::archivedRecordValue(std::make_shared<QMRDBTag>(1, "t"))})},
    };
    // One wrong element empties the whole answer: the list with a.png and 5 gives no paths, not
    // just a.png.
    for (const auto &[name, text] : unreadable) {
        article.otherMedia = text;
        EXPECT_TRUE(article.fetchOtherMediaArr().isEmpty()) << name;
    }
    EXPECT_EQ(QMRDBArticle::encodeOtherMediaArr({}), QString());
}

TEST(LibraryRecords, OtherMediaPathsAreUsedOnlyInsideTheDocsFolder)
{
    const QString docs = "/lib/docs";
    // The path is resolved before it is judged: media/1/../2/b.png stays inside and becomes
    // media/2/b.png, while images/../../secret.txt climbs out and gives nullopt. The docs folder
    // itself, reached by a dot or an empty text, is refused as well.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"images/a.png", QString("/lib/docs/images/a.png")},
        {"media/1/../2/b.png", QString("/lib/docs/media/2/b.png")},
        {"./a.png", QString("/lib/docs/a.png")},
        {"../secret.txt", std::nullopt},
        {"images/../../secret.txt", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[relative, expected] : cases)
        EXPECT_EQ(QMRDBArticle::otherMediaPathInDocs(docs, relative), expected) << qPrintable(relative);
}

TEST(LibraryRecords, MediaRecordsAreNamedByTheirContentDigest)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.png");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("abc");
    // Closing flushes the buffered bytes; without it the digest could be computed over an empty
    // file.
    out.close();
    const QString digestOfAbc = "a9993e364706816aba3e25717850c26c9cd0d89d";

    const QMRDBArticleMedia media(1700000000123, file);
    // Only the file's own name is kept from the temporary path; the folder part is built from the
    // article id.
    EXPECT_EQ(media.path, "media/1700000000123/a.png");
    EXPECT_EQ(media.fileSha1Hash, digestOfAbc);
    EXPECT_EQ(media.ckRecordUUID(), "media-1700000000123-" + digestOfAbc);

    const QMRDBArticleMedia missing(1, dir.filePath("gone.png"));
    EXPECT_TRUE(missing.fileSha1Hash.isNull());

    QMRDBArticleMedia fromCloud;
    // The digest sent with the record is not adopted: without an asset the field ends up empty but
    // not null, whereas the unreadable file above left it null.
    const QVariantMap withoutAsset{{"aid", qint64(5)}, {"path", "media/5/x.png"}, {"fileSha1Hash", "ignored"}};
    fromCloud.ckSetupDataWithRecord(&withoutAsset);
    EXPECT_EQ(fromCloud.aid, 5);
    EXPECT_EQ(fromCloud.path, "media/5/x.png");
    EXPECT_TRUE(fromCloud.fileSha1Hash.isEmpty());
    EXPECT_FALSE(fromCloud.fileSha1Hash.isNull());

    QVariantMap withAsset = withoutAsset;
    // The asset is a local file path under the key file, and its content decides the digest, again
    // overriding the one in the record.
    withAsset.insert("file", file);
    fromCloud.ckSetupDataWithRecord(&withAsset);
    EXPECT_EQ(fromCloud.fileSha1Hash, digestOfAbc);
}

TEST(LibraryRecords, CategoryOrderMenus)
{
    EXPECT_EQ(QMRDBCat::listOrderTypesSorted(), (QList<qint64>{0, 1, 4, 3, 5, 6, 2}));
    const QMap<qint64, QString> titles = QMRDBCat::dicListOrderTypeTagNameMaps();
    // Seven distinct whole-number keys from 0 to 6 must be exactly 0 to 6, the same values the
    // sorted list above holds.
    EXPECT_EQ(titles.size(), 7);
    EXPECT_EQ(titles.firstKey(), 0);
    EXPECT_EQ(titles.lastKey(), 6);
    for (const QString &title : titles)
        EXPECT_FALSE(title.isEmpty());
}

TEST(LibraryRecords, ArchivesAllowOnlyLibraryRecords)
{
    QMRDBBaseData::registerArchiveClasses();
    const QMRDBTag tag(77, "name");
    const auto archive = velto::platform::SecureArchive::encode(
        velto::platform::archivedRecordValue(std::make_shared<QMRDBTag>(tag)));
    ASSERT_TRUE(archive.has_value());
    // Decoding fails as a whole when the archived class is not among the allowed names, even
    // though it is registered.
    EXPECT_FALSE(velto::platform::SecureArchive::decode(*archive, {"SomeOtherClass"}).has_value());
    const auto decoded = velto::platform::SecureArchive::decode(*archive, QMRDBBaseData::secureCodingClassArr());
    ASSERT_TRUE(decoded.has_value());
    const auto restored = velto::platform::archivedRecord<QMRDBTag>(*decoded);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(*restored == tag);
    // Checked separately because equality looks only at the record name, tag-77, and would hold
    // with a lost tag name.
    EXPECT_EQ(restored->name, "name");
}

} // namespace
