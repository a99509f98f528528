/*
 * Archives values and records, reads them back, and gives the decoder damaged or disallowed input.
 * testRegistry knows the classes that can be rebuilt, encoded and decoded work in memory with that
 * registry, and archiveAround builds archives by hand for payloads that are deliberately broken.
 * The caller of a decode lists the classes it accepts, and one breach anywhere makes the whole
 * archive read as nothing.
 */
#include "QtPrinters.h"
#include "platform/SecureArchive.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velto::platform;

namespace {

// Two record classes under one abstract base, as the library records are laid out.
class TestArticle : public ArchivableRecord
{
public:
    // Must be the same name the class is registered under: the registry refuses a factory whose
    // record calls itself something else.
    QString archiveClassName() const override { return "TestArticle"; }
    QVariantMap archiveFields() const override
    {
        return {{"uuid", uuid}, {"docName", docName}, {"isTop", isTop}, {"related", related}};
    }
    // The keys must match those in archiveFields(). A missing key gives an invalid QVariant, which
    // turns into 0, an empty text or an empty list here.
    void restoreArchiveFields(const QVariantMap &fields) override
    {
        uuid = fields.value("uuid").toLongLong();
        docName = fields.value("docName").toString();
        isTop = fields.value("isTop").toInt();
        related = fields.value("related").toList();
    }

    qint64 uuid = 0;
    QString docName;
    int isTop = 0;
    QVariantList related; // may hold nested records
};

class TestTag : public ArchivableRecord
{
public:
    QString archiveClassName() const override { return "TestTag"; }
    QVariantMap archiveFields() const override { return {{"name", name}}; }
    void restoreArchiveFields(const QVariantMap &fields) override { name = fields.value("name").toString(); }

    QString name;
};

// Derives from a registered class but has a name of its own that testRegistry does not know, which
// shows that registration is not inherited.
class Unregistered : public TestTag
{
public:
    QString archiveClassName() const override { return "Unregistered"; }
};

ArchiveRegistry &testRegistry()
{
    static ArchiveRegistry registry;
    // Initialising a local static runs the registrations once, on the first call, however many
    // tests ask for the registry.
    static const bool registered = [] {
        registry.registerAbstractClass("TestBase");
        // The second name is the parent, so allowing TestBase admits both record classes.
        registry.registerClass<TestArticle>("TestArticle", "TestBase");
        registry.registerClass<TestTag>("TestTag", "TestBase");
        return true;
    }();
    Q_UNUSED(registered);
    return registry;
}

std::shared_ptr<TestArticle> article(qint64 uuid, const QString &name)
{
    auto record = std::make_shared<TestArticle>();
    record->uuid = uuid;
    record->docName = name;
    return record;
}

QByteArray encoded(const QVariant &root)
{
    // Dereferenced without a check, so this is only for values that can be archived; refusals are
    // tested through writeToFile.
    return *SecureArchive::encode(root, nullptr, testRegistry());
}

std::optional<QVariant> decoded(const QByteArray &data, const QStringList &allowed)
{
    return SecureArchive::decode(data, allowed, nullptr, testRegistry());
}

// An archive around a hand-made payload with a correct digest, to reach the payload checks.
QByteArray archiveAround(const QByteArray &payload)
{
    // The layout is an 8-byte mark, the version, the payload size, the payload and its SHA-1
    // digest. QDataStream writes numbers with the high byte first, so the version takes bytes 8 to
    // 11 and its low byte is number 11.
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.writeRawData("VELTOARC", 8);
    stream << quint32(1) << quint32(payload.size());
    stream.writeRawData(payload.constData(), int(payload.size()));
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    stream.writeRawData(digest.constData(), int(digest.size()));
    return data;
}

} // namespace

TEST(SecureArchive, NestedValuesAndRecordsRoundTripThroughAFile)
{
    auto root = article(1700000000123, "post");
    root->isTop = 1;
    auto tag = std::make_shared<TestTag>();
    tag->name = "日本語 😀";
    // The list mixes both record classes with an invalid value, which has to keep its place
    // between reading and writing.
    root->related = {archivedRecordValue(tag), archivedRecordValue(article(2, "child")), QVariant()};
    // The 999 milliseconds would be lost if dates were kept in whole seconds.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'600'000'000'999, Qt::UTC);
    // The numbers are chosen to break narrower types: -1 << 40 does not fit 32 bits, and
    // 18'000'000'000'000'000'000 lies above the largest qint64, about 9.2e18. The byte array is
    // given its length because it contains a zero byte.
    const QVariantMap state{
        {"article", archivedRecordValue(root)},
        {"numbers", QVariantList{true, qint64(-1) << 40, quint64(18'000'000'000'000'000'000ULL), 2.5, int(7)}},
        {"texts", QStringList{"a", ""}},
        {"bytes", QByteArray("\x00\x01", 2)},
        {"date", date},
        {"empty", QVariantMap()},
    };

    QTemporaryDir folder;
    const QString path = folder.filePath("textViewStateData.sdata");
    ASSERT_TRUE(SecureArchive::writeToFile(state, path, testRegistry()).ok());
    const auto read = SecureArchive::readFromFile(path, {"TestBase"}, testRegistry());
    ASSERT_TRUE(read.has_value());
    const QVariantMap map = read->toMap();

    const auto readArticle = archivedRecord<TestArticle>(map.value("article"));
    ASSERT_TRUE(readArticle);
    EXPECT_EQ(readArticle->uuid, 1700000000123);
    EXPECT_EQ(readArticle->docName, "post");
    EXPECT_EQ(readArticle->isTop, 1);
    // Stops the test before the indexing below if the list came back short.
    ASSERT_EQ(readArticle->related.size(), 3);
    EXPECT_EQ(archivedRecord<TestTag>(readArticle->related[0])->name, "日本語 😀");
    EXPECT_EQ(archivedRecord<TestArticle>(readArticle->related[1])->docName, "child");
    EXPECT_FALSE(readArticle->related[2].isValid());
    EXPECT_FALSE(archivedRecord<TestTag>(readArticle->related[1])); // wrong class asked for

    const QVariantList numbers = map.value("numbers").toList();
    EXPECT_EQ(numbers[0], QVariant(true));
    EXPECT_EQ(numbers[1].toLongLong(), qint64(-1) << 40);
    EXPECT_EQ(numbers[2].toULongLong(), 18'000'000'000'000'000'000ULL);
    EXPECT_EQ(numbers[3].toDouble(), 2.5);
    EXPECT_EQ(numbers[4].toLongLong(), 7);
    // Compared as a list of variants, so the test does not fix which list type comes back.
    EXPECT_EQ(map.value("texts").toList(), (QVariantList{"a", ""}));
    EXPECT_EQ(map.value("bytes").toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(map.value("date").toDateTime(), date);
    // The type is checked because toMap() would also give an empty map for an invalid value.
    EXPECT_EQ(map.value("empty").typeId(), QMetaType::QVariantMap);

    // A plain list of texts, as a document's list of other media files is archived.
    const auto texts = decoded(encoded(QStringList{"media/1/a.png"}), {});
    // Plain values need no allowed classes; the list only concerns records.
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(texts->toList(), (QVariantList{"media/1/a.png"}));
}

TEST(SecureArchive, RecordsOutsideTheAllowedClassesReadAsNothing)
{
    // The tag sits in an article that sits in a list, so the check on classes has to reach records
    // at every depth.
    auto tag = std::make_shared<TestTag>();
    auto root = article(1, "a");
    root->related = {archivedRecordValue(tag)};
    const QByteArray data = encoded(QVariantList{archivedRecordValue(root)});

    EXPECT_TRUE(decoded(data, {"TestBase"}).has_value());             // base allows derived classes
    EXPECT_TRUE(decoded(data, {"TestArticle", "TestTag"}).has_value());
    QString error;
    // The outer article is allowed and only the nested tag is not, yet nothing at all is returned,
    // and the error names the class at fault.
    EXPECT_FALSE(SecureArchive::decode(data, {"TestArticle"}, &error, testRegistry()).has_value()); // nested tag
    EXPECT_TRUE(error.contains("TestTag"));
    EXPECT_FALSE(decoded(data, {}).has_value());
    EXPECT_FALSE(decoded(data, {"Unknown"}).has_value());
    // The same archive read against a registry that does not know the class.
    EXPECT_FALSE(SecureArchive::decode(data, {"TestBase"}, nullptr, ArchiveRegistry()).has_value());
}

TEST(SecureArchive, DamagedArchivesReadAsNothing)
{
    const QByteArray good = encoded(QVariantMap{{"k", QStringList{"a", "b"}}});
    // The undamaged archive must decode first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(decoded(good, {}).has_value());

    QByteArray flipped = good;
    // Flips a single bit in the middle of the archive.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    QByteArray newerVersion = good;
    // Byte 11 is the low byte of the version, so 1 becomes 2 and the rest stays as it was.
    newerVersion[11] = 2;

    // The last four cases go through archiveAround, so their size and digest are right and only
    // the checks on the payload itself can refuse them.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"not an archive", QByteArray("bplist00 something else entirely")},
        {"flipped byte", flipped},
        {"truncated", good.left(good.size() - 1)},
        {"extra byte", good + 'x'},
        {"newer format", newerVersion},
        {"count beyond the data", archiveAround(QByteArray("\x08\xff\xff\xff\xff", 5))},
        {"text beyond the data", archiveAround(QByteArray("\x05\x00\x00\x00\x09" "abc", 8))},
        {"unknown tag", archiveAround(QByteArray("\x63", 1))},
        {"trailing value", archiveAround(QByteArray("\x00\x00", 2))},
    };
    for (const auto &[name, data] : cases)
        EXPECT_FALSE(decoded(data, {"TestBase"}).has_value()) << name;

    // Three hundred lists, each holding the next as its one item, around a single empty value.
    // Every count is right, so it is the depth that must be refused, before recursion can use up
    // the stack.
    QByteArray deep;
    for (int i = 0; i < 300; ++i)
        deep += QByteArray("\x08\x00\x00\x00\x01", 5);
    deep += QByteArray("\x00", 1);
    EXPECT_FALSE(decoded(archiveAround(deep), {}).has_value());

    QTemporaryDir folder;
    EXPECT_FALSE(SecureArchive::readFromFile(folder.filePath("missing.sdata"), {}).has_value());
}

TEST(SecureArchive, WhatCannotBeArchivedWritesNothing)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("state.sdata");
    // Puts a readable archive in place first, so that the refused writes have something they could
    // spoil.
    ASSERT_TRUE(SecureArchive::writeToFile(QVariantList{"old"}, path, testRegistry()).ok());
    // Read in a scope of its own, so the file is closed again before the writes below try to
    // replace it.
    const QByteArray before = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    // An invalid value is refused as the root, although the round trip above keeps one inside a
    // list.
    EXPECT_FALSE(SecureArchive::writeToFile(QVariant(), path, testRegistry()).ok());
    const auto unregistered = SecureArchive::writeToFile(
        QVariantList{archivedRecordValue(std::make_shared<Unregistered>())}, path, testRegistry());
    EXPECT_FALSE(unregistered.ok());
    EXPECT_TRUE(unregistered.error().contains("Unregistered"));
    // QVariant can hold a QSize, but the archive has no form for it.
    EXPECT_FALSE(SecureArchive::writeToFile(QVariantMap{{"size", QSize(1, 2)}}, path, testRegistry()).ok());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte the same: a refused write must neither truncate nor replace the file.
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(SecureArchive::readFromFile(path, {}, testRegistry())->toList(), (QVariantList{"old"}));
}

TEST(ArchiveRegistry, FactoryMakingAnotherClassIsRefused)
{
    // A registry of its own keeps these odd entries out of the one the other tests share.
    ArchiveRegistry registry;
    // The factory makes a record that calls itself TestTag, so the name asked for and the name
    // received differ.
    registry.registerClass("Pretender", [] { return std::make_shared<TestTag>(); });
    registry.registerAbstractClass("Abstract");
    EXPECT_FALSE(registry.make("Pretender"));
    // An abstract class has a name to derive from but no factory.
    EXPECT_FALSE(registry.make("Abstract"));
    EXPECT_FALSE(registry.make("Missing"));
    EXPECT_TRUE(registry.isKindOf("Abstract", "Abstract"));
    // A class counts as its own kind only once it is registered.
    EXPECT_FALSE(registry.isKindOf("Missing", "Missing"));
}
