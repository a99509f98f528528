/*
 * Checks the service item that stores one publishing account, along with its keychain secret, its
 * icon and the view that shows it. The two helpers carry the field tests: roundTrip sends an item
 * through the archive, and expectSameFields compares the result more strictly than plain equality
 * would. The secret is not among the archived fields; it is looked up through serviceValue, so an
 * item and its copy reach the same entry. The icon and view tests walk through service type
 * numbers, including some that have no icon.
 */
#include "publishing/services/PublishingServiceIcons.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/services/QMRPublishingServiceItemView.h"

#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/SecureArchive.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <bit>
#include <limits>

using velto::platform::SecureArchive;

namespace {

// Wraps the item in a one-element list before encoding and decodes with the item's own list of
// permitted classes. An empty decoded list would give value(0) an invalid variant instead of
// reading out of range.
QMRPublishingServiceItemPtr roundTrip(const QMRPublishingServiceItemPtr &item)
{
    const auto bytes = SecureArchive::encode(QVariantList{velto::platform::archivedRecordValue(item)});
    EXPECT_TRUE(bytes);
    const auto root = SecureArchive::decode(*bytes, QMRPublishingServiceItem::secureCodingClassArr());
    EXPECT_TRUE(root);
    return velto::platform::archivedRecord<QMRPublishingServiceItem>(root->toList().value(0));
}

// Covers the thirteen names in mutableKeys: six numbers here and seven texts in the table below. A
// new field needs a line here too, or its loss in an archive or copy would go unnoticed.
void expectSameFields(const QMRPublishingServiceItem &a, const QMRPublishingServiceItem &b)
{
    EXPECT_EQ(a.serviceType(), b.serviceType());
    EXPECT_EQ(a.blogId(), b.blogId());
    EXPECT_EQ(a.exNum1(), b.exNum1());
    EXPECT_EQ(a.exNum2(), b.exNum2());
    // Comparing bits tells -0.0 from 0.0, which compare equal as doubles.
    EXPECT_EQ(std::bit_cast<quint64>(a.exFloat1()), std::bit_cast<quint64>(b.exFloat1()));
    EXPECT_EQ(std::bit_cast<quint64>(a.exFloat2()), std::bit_cast<quint64>(b.exFloat2()));
    const QString texts[][2] = {{a.serviceKey(), b.serviceKey()}, {a.serviceValue(), b.serviceValue()},
                                {a.name(), b.name()},             {a.url(), b.url()},
                                {a.xmlrpc(), b.xmlrpc()},         {a.exString1(), b.exString1()},
                                {a.exString2(), b.exString2()}};
    for (const auto &pair : texts) {
        EXPECT_EQ(pair[0], pair[1]);
        // Qt treats a null string and an empty one as equal, so the null state needs its own
        // check. The cases below use both "" and QString() for this.
        EXPECT_EQ(pair[0].isNull(), pair[1].isNull()) << pair[0].toStdString();
    }
}

} // namespace

TEST(QMRPublishingServiceItem, ThirteenFieldsRoundTripBitForBit)
{
    EXPECT_EQ(QMRPublishingServiceItem::mutableKeys(),
              QStringList({"serviceType", "blogId", "serviceKey", "serviceValue", "name", "url", "xmlrpc", "exNum1",
                           "exNum2", "exFloat1", "exFloat2", "exString1", "exString2"}));
    // The values sit at the edges of their types. The largest quint64 does not fit a signed 64-bit
    // integer, 0.1 has no exact binary form, and denorm_min would become zero if subnormal numbers
    // were flushed.
    struct Case
    {
        quint64 type;
        qint64 blogId, exNum1, exNum2;
        double exFloat1, exFloat2;
        QString text;
    } cases[] = {
        {std::numeric_limits<quint64>::max(), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
         -1, 0.1, -0.0, "Blog ✓ \"quoted\"\nline"},
        {0, 0, 0, 0, 1e308, std::numeric_limits<double>::denorm_min(), ""},
        {24, 11, 1, std::numeric_limits<qint64>::min(), -1e-308, std::numeric_limits<double>::infinity(), QString()},
    };
    for (const Case &c : cases) {
        auto item = std::make_shared<QMRPublishingServiceItem>();
        item->setServiceType(c.type);
        item->setBlogId(c.blogId);
        item->setExNum1(c.exNum1);
        item->setExNum2(c.exNum2);
        item->setExFloat1(c.exFloat1);
        item->setExFloat2(c.exFloat2);
        item->setServiceKey(c.text);
        // Only the case with null text leaves serviceValue null; the case with empty text still
        // gets an identifier.
        item->setServiceValue(c.text.isNull() ? QString() : "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
        item->setName(c.text);
        item->setUrl(c.text);
        item->setXmlrpc(c.text);
        item->setExString1(c.text);
        item->setExString2(c.text);
        const auto back = roundTrip(item);
        ASSERT_TRUE(back);
        expectSameFields(*item, *back);
    }
}

TEST(QMRPublishingServiceItem, MissingOrMistypedKeysKeepDefaultsAndACopyKeepsTheKeychainAccount)
{
    QMRPublishingServiceItem item;
    // Two entries have the wrong type. A plain conversion would turn the number 5 into the name
    // "5", so the type has to be checked before the value is taken; blogId likewise stays 0 when
    // given "x".
    item.restoreArchiveFields({{"serviceType", 18}, {"name", 5}, {"blogId", "x"}, {"url", "https://m.example"}});
    EXPECT_EQ(item.serviceType(), 18u);
    EXPECT_TRUE(item.name().isNull());
    EXPECT_EQ(item.blogId(), 0);
    EXPECT_EQ(item.url(), "https://m.example");
    EXPECT_TRUE(item.serviceValue().isNull());

    item.setServiceValue("1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    // Negative zero makes the copy check depend on the sign bit, which expectSameFields compares.
    item.setExFloat2(-0.0);
    const auto copy = item.copy();
    EXPECT_NE(copy.get(), &item);
    expectSameFields(item, *copy);
}

TEST(QMRPublishingServiceItem, SecretsLieInTheKeychainUnderServiceValue)
{
    // The backend is process-wide; a new in-memory one keeps this test away from the system
    // keychain and from entries stored by earlier tests.
    velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
    QMRPublishingServiceItem medium;
    medium.setServiceValue("1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    ASSERT_TRUE(medium.setSecret("token"));
    // Reads past the item, straight from the keychain, to pin the service name and the account.
    // Changing either would leave stored secrets out of reach.
    EXPECT_EQ(velto::platform::Keychain::password("VeltoPublishingService", medium.serviceValue()).secret, "token");
    EXPECT_EQ(medium.copy()->secret().secret, "token"); // a copy reaches the same item

    // Services without serviceValue (run script, WizNote, note services) keep nothing there.
    QMRPublishingServiceItem script;
    script.setServiceType(QMRPublishingServiceItem::RunScript);
    // With no serviceValue there is no account to store under, so saving must report failure, and
    // reading gives NotFound.
    EXPECT_FALSE(script.setSecret("x"));
    EXPECT_EQ(script.secret().error, velto::platform::KeychainResult::Error::NotFound);
    ASSERT_TRUE(medium.deleteSecret());
    EXPECT_EQ(medium.secret().error, velto::platform::KeychainResult::Error::NotFound);
}

TEST(QMRPublishingServiceItem, IconTableCoversEveryTypeThatHasOne)
{
    // Some types share an icon, such as 15 and 16. An empty name means there is none, and the
    // image must then be null; the last row holds types outside the mapped range.
    const std::pair<quint64, const char *> table[] = {
        {10, "publish-wordpress-org"}, {11, "publish-wordpress-com"}, {12, "publish-metaweblogAPI"},
        {13, "publish-tumblr"},        {14, ""},                      {15, "publish-evernote"},
        {16, "publish-evernote"},      {17, "publish-blogger"},       {18, "publish-medium"},
        {19, "publish-wizNote"},       {20, "publish-tumblr"},        {21, "publish-sspai"},
        {22, "publish-cmd"},           {23, "publish-yuque"},         {24, "publish-ghost"},
        {0, ""},                       {25, ""},                      {202, ""},
    };
    for (const auto &[type, name] : table) {
        EXPECT_EQ(QMRPublishingServiceItem::displayImageNameForType(type), QString::fromLatin1(name)) << type;
        QMRPublishingServiceItem item;
        item.setServiceType(type);
        EXPECT_EQ(item.displayImage().isNull(), QString::fromLatin1(name).isEmpty()) << type;
    }
    EXPECT_EQ(PublishingServiceIcons::symbolNameForImageName("publish-cmd"), "terminal");
    EXPECT_EQ(PublishingServiceIcons::symbolNameForImageName("publish-wizNote"), "mail");
    // Brands the brand set has are drawn from it once it is installed; the others always come from
    // the symbol set.
    if (!PublishingServiceIcons::brandFolder().isEmpty()) {
        EXPECT_EQ(PublishingServiceIcons::brandSlugForImageName("publish-medium"), "medium");
        EXPECT_EQ(PublishingServiceIcons::brandSlugForImageName("publish-wordpress-com"), "wordpress");
    }
    EXPECT_EQ(PublishingServiceIcons::brandSlugForImageName("publish-cmd"), "");
    const QImage medium = PublishingServiceIcons::imageNamed("publish-medium");
    // Counts the pixels that are not fully transparent. A null image has no rows and leaves the
    // count at 0, so both a missing and a blank icon fail.
    int inked = 0;
    for (int y = 0; y < medium.height(); ++y)
        for (int x = 0; x < medium.width(); ++x)
            inked += qAlpha(medium.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(inked, 20);
    // Type 13, which no flow creates, draws the same icon as Tumblr.
    QMRPublishingServiceItem legacy, tumblr;
    legacy.setServiceType(13);
    tumblr.setServiceType(20);
    EXPECT_EQ(legacy.displayImage(), tumblr.displayImage());
}

TEST(QMRPublishingServiceItemView, ShowsTheServiceAndEnablesEditingForTypesWithADialog)
{
    // One cell is filled again for each type, so every fill must replace what the previous one
    // left. Type 22 follows 21 and has no URL: the address shown for 21 has to disappear.
    QMRPublishingServiceItemView cell;
    for (quint64 type : {10, 11, 12, 15, 17, 18, 19, 20, 21, 22, 23, 24}) {
        QMRPublishingServiceItem item;
        item.setServiceType(type);
        item.setName("My blog");
        if (type != 22)
            item.setUrl("https://blog.example");
        cell.fillWithServiceItem(item);
        EXPECT_EQ(cell.lbServiceName->text(), "My blog");
        EXPECT_EQ(cell.lbServiceURL->text(), type == 22 ? "" : "https://blog.example");
        // Of the types tried here, only 10, 12, 19 and 22 may enable the button; the others must
        // disable it again after one that enabled it.
        EXPECT_EQ(cell.editServiceButton->isEnabled(), type == 10 || type == 12 || type == 19 || type == 22) << type;
    }
}
