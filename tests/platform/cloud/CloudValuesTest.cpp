// The value types of the cloud database on their own: record values and the stored token.

#include "CloudTestSupport.h"

#include "platform/SecureArchive.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace velto::test::cloud;
using velto::platform::SecureArchive;

namespace {

TEST(CloudRecordTest, ValuesAreWidenedRefusedOrRemovedAndMarkedChanged)
{
    CloudRecord record(QStringLiteral("v1Cats"), rid(QStringLiteral("cat-1")));
    EXPECT_TRUE(record.setValue("flag", true));
    EXPECT_TRUE(record.setValue("small", 7));
    // 4000000000 is above 2147483647, the largest 32-bit signed value, so a detour through int
    // would turn it negative.
    EXPECT_TRUE(record.setValue("unsigned", 4000000000u));
    EXPECT_TRUE(record.setValue("ratio", 0.5f));
    EXPECT_EQ(record.value("flag").metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(record.value("small"), QVariant::fromValue(Q_INT64_C(7)));
    EXPECT_EQ(record.value("unsigned"), QVariant::fromValue(Q_INT64_C(4000000000)));
    EXPECT_EQ(record.value("ratio").metaType(), QMetaType::fromType<double>());

    // Kinds a record cannot hold are refused and change nothing.
    EXPECT_FALSE(record.setValue("when", QDateTime::currentDateTimeUtc()));
    EXPECT_FALSE(record.setValue("list", QVariantList{1, 2}));
    // An empty key is refused even though its value, an integer, is of a kind the record accepts.
    EXPECT_FALSE(record.setValue("", 1));
    EXPECT_FALSE(record.contains("when"));

    // An invalid QVariant removes the value, and that counts as a successful change.
    EXPECT_TRUE(record.setValue("small", QVariant()));
    EXPECT_FALSE(record.contains("small"));
    // The removed key stays listed, so a save can pass the removal on, while the refused keys do
    // not appear. The keys come sorted, not in the order they were set.
    EXPECT_EQ(record.changedKeys(), (QStringList{"flag", "ratio", "small", "unsigned"}));
}

TEST(CloudChangeTokenTest, TokensTravelAsSecureArchivesAndNothingElseReadsAsOne)
{
    // 1 << 40 is 1099511627776, so a number cut to 32 bits on its way through the archive would
    // fail the comparison.
    const CloudChangeToken token(QStringLiteral("store"), QStringLiteral("v1ZoneName"), Q_INT64_C(1) << 40);
    const QByteArray data = token.toData();
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(CloudChangeToken::fromData(data), token);

    // The archived text is a proper archive, so refusing it takes a check of what is inside and
    // not just of the bytes.
    const QList<std::pair<const char *, QByteArray>> refused{
        {"empty", QByteArray()},
        {"garbage", QByteArray("not an archive at all")},
        {"cut short", data.left(data.size() - 3)},
        {"an archive of a plain text", SecureArchive::encode(QStringLiteral("token")).value_or(QByteArray())},
        {"a token without a zone", CloudChangeToken(QStringLiteral("store"), QString(), 5).toData()},
    };
    for (const auto &[intent, bytes] : refused)
        EXPECT_FALSE(CloudChangeToken::fromData(bytes).has_value()) << intent;
}

} // namespace
