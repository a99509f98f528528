#include "foundation/platform/AES128Data.h"

#include <gtest/gtest.h>

namespace {

// Expected ciphertexts were made with the OpenSSL command line, the key given as the hex of the
// key rule's 16 bytes:
//   printf '%s' "$plain" | openssl enc -aes-128-ecb -nosalt -K "$keyhex" | xxd -p
TEST(AES128Data, MatchesOpenSslForKeysShorterEqualAndLongerThan16Bytes)
{
    const struct
    {
        const char *key;
        const char *plain;
        const char *cipherHex;
    } cases[] = {
        {"VeltoExportDataKey1", "", "e27ed29ea9a41606cb8156e337a00320"},
        {"VeltoExportDataKey1", "0123456789ABCDEF", "8eb92904648a8fafd120a4a2ff19ba53e27ed29ea9a41606cb8156e337a00320"},
        {"VeltoExportDataKey1", "Settings export payload", "f9db32f53c17a461b4e07ca6199405d4f2d928b154cc8afde5c4b7d367ec16d4"},
        {"0123456789abcdef", "", "377222e061a924c591cd9c27ea163ed4"},
        {"0123456789abcdef", "Settings export payload", "e6fe3cb620b8e867b50c51b59c08534ffb38b8c94eb612eaa49d1f4eb2ecd512"},
        {"short", "0123456789ABCDEF", "5555bb98011e7f3829592864716d268845348aa55651bb35e74cfa18cb433873"},
    };
    for (const auto &row : cases) {
        const QByteArray plain(row.plain);
        const auto cipher = AES128EncryptedDataWithKey(plain, QString::fromUtf8(row.key));
        ASSERT_TRUE(cipher.has_value()) << row.key << " / " << row.plain;
        EXPECT_EQ(cipher->toHex(), QByteArray(row.cipherHex)) << row.key << " / " << row.plain;
        EXPECT_EQ(AES128DecryptedDataWithKey(*cipher, QString::fromUtf8(row.key)), plain) << row.key;
    }
}

TEST(AES128Data, PaddingAlwaysAddsABlockPart)
{
    for (const auto &[plainSize, cipherSize] : {std::pair{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {32, 48}}) {
        const auto cipher = AES128EncryptedDataWithKey(QByteArray(plainSize, 'x'), kQMRDefaultExportKeyString);
        ASSERT_TRUE(cipher.has_value());
        EXPECT_EQ(cipher->size(), cipherSize) << plainSize;
    }
}

TEST(AES128Data, KeyRuleTakesTheFirst16Utf8BytesZeroPadded)
{
    EXPECT_EQ(AES128KeyBytesWithKey("0123456789abcdef"), QByteArray("0123456789abcdef"));
    EXPECT_EQ(AES128KeyBytesWithKey("short"), QByteArray("short") + QByteArray(11, '\0'));
    EXPECT_EQ(AES128KeyBytesWithKey(QString()), QByteArray(16, '\0'));
    EXPECT_EQ(AES128KeyBytesWithKey("VeltoExportDataKey1"), QByteArray("VeltoExportDataK"));
    // Multi-byte characters count by their bytes; a character crossing byte 16 is cut.
    EXPECT_EQ(AES128KeyBytesWithKey(QString(9, QChar(0xE9))), QString(8, QChar(0xE9)).toUtf8());
    EXPECT_EQ(AES128KeyBytesWithKey(QString(15, 'a') + QChar(0xE9)), QByteArray(15, 'a') + QByteArray("\xC3"));
    // The three characters past the 16th byte do not change the key.
    EXPECT_EQ(AES128EncryptedDataWithKey("x", "VeltoExportDataKey1"), AES128EncryptedDataWithKey("x", "VeltoExportDataKzzz"));
}

TEST(AES128Data, WrongKeyOrDamagedDataDecryptsToNothing)
{
    const auto cipher = AES128EncryptedDataWithKey("0123456789ABCDEF", "right key");
    ASSERT_TRUE(cipher.has_value());
    EXPECT_FALSE(AES128DecryptedDataWithKey(*cipher, "wrong key").has_value());
    EXPECT_FALSE(AES128DecryptedDataWithKey(cipher->left(20), "right key").has_value());
    EXPECT_FALSE(AES128DecryptedDataWithKey(QByteArray(), "right key").has_value());
    // The IV is not used in ECB mode.
    EXPECT_EQ(AES128Operation("x", AES128Op::Encrypt, "k", QString("some iv")), AES128EncryptedDataWithKey("x", "k"));
}

} // namespace
