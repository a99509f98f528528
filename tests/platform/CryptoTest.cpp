/*
 * Compares digests, key derivation, AES, Base64 and UUIDs with published values, and adds round
 * trips and rejected input. Vectors are written as hex text: hex turns them into bytes for the
 * call, and toHex turns results back so that a mismatch is readable. Failure has two shapes:
 * ciphers and Base64 decoding return a result that tests false, while the PBKDF2 and scrypt
 * functions return an empty byte array. Tests that dereference a cipher result assert it first,
 * because reading an empty optional is undefined.
 */
#include "platform/AesCipher.h"
#include "platform/Base64.h"
#include "platform/Digest.h"
#include "platform/Uuid.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using velto::platform::AesCipher;
using velto::platform::Base64;
using velto::platform::Digest;
using velto::platform::Uuid;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped vector gives shorter
// or shifted bytes rather than an error.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// Gives lower-case digits without separators, so expected values have to be written the same way.
std::string toHex(const QByteArray &bytes)
{
    return bytes.toHex().toStdString();
}

struct DigestVector {
    const char *name;
    // A pointer to the function under test lets one loop serve all three digests. The name is the
    // only thing that identifies a failing row.
    QByteArray (*digest)(const QByteArray &);
    QByteArray input;
    const char *expected;
};

TEST(Digest, PublishedVectors)
{
    const QByteArray eighty("12345678901234567890123456789012345678901234567890123456789012345678901234567890");
    // These 56 characters need two 64-byte blocks: with the padding byte and the 8-byte length
    // they come to 65. The eighty digits cross the block boundary with data alone.
    const QByteArray twoBlocks("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const DigestVector vectors[] = {
        // RFC 1321, appendix A.5
        {"md5 empty", &Digest::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5 abc", &Digest::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5 message digest", &Digest::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5 eighty digits", &Digest::md5, eighty, "57edf4a22be3c955ac49da2e2107b67a"},
        // FIPS 180 examples
        {"sha1 abc", &Digest::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1 two blocks", &Digest::sha1, twoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha256 abc", &Digest::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256 two blocks", &Digest::sha256, twoBlocks,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const DigestVector &vector : vectors)
        EXPECT_EQ(toHex(vector.digest(vector.input)), vector.expected) << vector.name;
}

struct HmacVector {
    const char *name;
    // Key first, then data. Both are byte arrays, so swapped arguments would compile and give a
    // different code.
    QByteArray (*hmac)(const QByteArray &, const QByteArray &);
    QByteArray key;
    QByteArray data;
    const char *expected;
};

TEST(Digest, HmacPublishedVectors)
{
    // HMAC hashes a key longer than the digest's block before using it. SHA-1 and SHA-256 both
    // have 64-byte blocks, so the keys of 80 and 131 bytes take that branch and the 20-byte ones
    // do not.
    const QByteArray bigKeyData("Test Using Larger Than Block-Size Key - Hash Key First");
    const HmacVector vectors[] = {
        // RFC 2202, test cases 1, 2 and 6
        {"sha1 case 1", &Digest::hmacSha1, QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha1 case 2", &Digest::hmacSha1, "Jefe", "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"sha1 key longer than a block", &Digest::hmacSha1, QByteArray(80, '\xaa'), bigKeyData,
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        // RFC 4231, test cases 1, 2 and 6
        {"sha256 case 1", &Digest::hmacSha256, QByteArray(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha256 case 2", &Digest::hmacSha256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha256 key longer than a block", &Digest::hmacSha256, QByteArray(131, '\xaa'), bigKeyData,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const HmacVector &vector : vectors)
        EXPECT_EQ(toHex(vector.hmac(vector.key, vector.data)), vector.expected) << vector.name;

    // An empty key is a valid key, not an error.
    EXPECT_EQ(Digest::hmacSha256({}, {}).size(), 32);
}

// SP 800-38A, F.1.1 (ECB-AES128) and F.2.1 (CBC-AES128): four blocks under one key.
const QByteArray kSpKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
// Four 16-byte blocks, 64 bytes in all. The adjacent literals join into one string.
const QByteArray kSpPlain = hex("6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710");

TEST(AesCipher, EcbMatchesPublishedVectorsWithPkcs7PaddingBlock)
{
    // FIPS-197 appendix C.1.
    const std::optional<QByteArray> fips = AesCipher::encryptEcb(hex("00112233445566778899aabbccddeeff"),
                                                                 hex("000102030405060708090a0b0c0d0e0f"));
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(fips);
    ASSERT_EQ(fips->size(), 32); // a whole block of padding follows a whole block of data
    EXPECT_EQ(toHex(fips->left(16)), "69c4e0d86a7b0430d8cdb78070b4c55a");

    const std::optional<QByteArray> sp = AesCipher::encryptEcb(kSpPlain, kSpKey);
    ASSERT_TRUE(sp);
    // The published ciphertext has no padding, while encryptEcb adds a whole block after these 64
    // bytes and returns 80. Only the first 64 can be compared.
    EXPECT_EQ(toHex(sp->left(64)), "3ad77bb40d7a3660a89ecaf32466ef97" "f5d3d58503b9699de785895a96fdbaaf"
                                   "43b1cd7f598ece23881b00e3ed030688" "7b0c785e27e8ad3f8223207104725dd4");
    // Decrypts all 80 bytes, so the padding must be removed again to match. An empty optional is
    // unequal to any value, which makes a failed decryption fail here too.
    EXPECT_EQ(AesCipher::decryptEcb(*sp, kSpKey), kSpPlain);
}

TEST(AesCipher, CbcMatchesPublishedVectors)
{
    // The initialisation vector is one AES block, 16 bytes.
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const std::optional<QByteArray> cipher = AesCipher::encryptCbc(kSpPlain, kSpKey, iv);
    ASSERT_TRUE(cipher);
    // Each CBC block depends on the one before it, so these four also check the chaining. The
    // padding block comes last and cannot alter them.
    EXPECT_EQ(toHex(cipher->left(64)), "7649abac8119b246cee98e9b12e9197d" "5086cb9b507219ee95db113a917678b2"
                                       "73bed6b8e3c1743b7116e69e22229516" "3ff1caa1681fac09120eca307586e1a7");
    EXPECT_EQ(AesCipher::decryptCbc(*cipher, kSpKey, iv), kSpPlain);
}

TEST(AesCipher, PaddingRoundTripsAndBadInputYieldsNothing)
{
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
    // Lengths on both sides of a block boundary, plus no data at all.
    for (const int length : {0, 1, 15, 16, 17, 100}) {
        const QByteArray plain(length, 'x');
        const std::optional<QByteArray> cipher = AesCipher::encryptEcb(plain, key);
        ASSERT_TRUE(cipher);
        // PKCS#7 adds from 1 to 16 bytes, never none: 15 bytes give 16, but 16 give 32, 17 give 32
        // and 100 give 112.
        EXPECT_EQ(cipher->size(), (length / 16 + 1) * 16) << length;
        EXPECT_EQ(AesCipher::decryptEcb(*cipher, key), plain) << length;
    }
    // The text is 15 bytes, so it fills one block with a single padding byte. A wrong key shows
    // only through malformed padding, which another key or text could by chance produce in valid
    // form; check the rejection below again after changing either.
    const QByteArray cipher = *AesCipher::encryptEcb("secret settings", key);
    EXPECT_FALSE(AesCipher::decryptEcb(cipher, hex("ffeeddccbbaa99887766554433221100"))); // wrong key
    EXPECT_FALSE(AesCipher::decryptEcb(cipher.left(15), key));                              // not whole blocks
    EXPECT_FALSE(AesCipher::encryptEcb("x", "short key"));
    EXPECT_FALSE(AesCipher::encryptCbc("x", key, "short iv"));
}

TEST(Base64, Rfc4648VectorsRoundTrip)
{
    // Covers each remainder of the length divided by three: one byte left over gives two padding
    // signs, two give one, and none gives no padding.
    const std::pair<QByteArray, QByteArray> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto &[plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(plain), encoded);
        EXPECT_EQ(Base64::decode(encoded, Base64::Decoding::Strict), plain) << encoded.constData();
    }
}

TEST(Base64, SixtyFourCharacterLinesAndTheirDecoding)
{
    const QByteArray data(100, '\x5a'); // 136 characters encoded
    // 100 bytes make 34 groups of four characters, 136 in all, so the lines hold 64, 64 and 8.
    const QByteArray lines = Base64::encode(data, Base64::Lines::SixtyFourCharacters);
    // Splitting at LF leaves the CR on the lines before the last. The last line has neither,
    // because breaks are written only between lines.
    const QList<QByteArray> parts = lines.split('\n');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].size(), 65); // 64 characters and the CR
    EXPECT_TRUE(parts[0].endsWith('\r'));
    EXPECT_EQ(parts[2].size(), 136 - 128);
    EXPECT_FALSE(lines.endsWith('\n'));
    // 48 bytes encode to exactly 64 characters, the edge where a break after a full line would
    // show up as extra length.
    EXPECT_EQ(Base64::encode(QByteArray(48, 'a'), Base64::Lines::SixtyFourCharacters).size(), 64); // one full line

    // The default decoding accepts line breaks, whether CR LF or LF alone, and also one at the
    // end. Strict decoding refuses them.
    EXPECT_EQ(Base64::decode(lines), data);
    EXPECT_FALSE(Base64::decode(lines, Base64::Decoding::Strict));
    EXPECT_EQ(Base64::decode("Zm9v\nYmFy\n"), QByteArray("foobar"));
}

TEST(Base64, MalformedTextYieldsNothing)
{
    // In order: an incomplete group, a character outside the alphabet, data after padding, too
    // much padding, a space inside the text, and padding at the start. The space shows that the
    // default mode forgives line breaks but not other white space.
    const char *malformed[] = {"Zm9", "Zm9v!", "Zg=a", "Z===", "Zm 9v", "=Zm9"};
    for (const char *text : malformed)
        EXPECT_FALSE(Base64::decode(text)) << text;
    // Only the lenient mode skips characters outside the alphabet.
    EXPECT_EQ(Base64::decode("Zm 9v*", Base64::Decoding::IgnoreUnknownCharacters), QByteArray("foo"));
}

TEST(Uuid, RandomStringsAreVersion4UpperCaseAndDistinct)
{
    // The fixed 4 is the version digit, and the digit limited to 8, 9, A or B holds the variant
    // bits. Lower-case letters do not match.
    const QRegularExpression shape(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString uuid = Uuid::randomString();
        EXPECT_TRUE(shape.match(uuid).hasMatch()) << uuid.toStdString();
        seen.insert(uuid);
    }
    // A version 4 UUID has 122 random bits, so a repeat among 200 would point to the generator and
    // not to chance.
    EXPECT_EQ(seen.size(), 200);
}

} // namespace

TEST(Digest, Pbkdf2HmacSha256MatchesRfc7914Vectors)
{
    // The last two arguments are the iteration count and the output length. 64 bytes take two
    // SHA-256 outputs of 32, so the second derived block is checked as well.
    EXPECT_EQ(toHex(Digest::pbkdf2HmacSha256("passwd", "salt", 1, 64)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(toHex(Digest::pbkdf2HmacSha256("Password", "NaCl", 80000, 64)),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    // An iteration count of zero is refused with an empty array, so callers must check the result
    // before using it as a key.
    EXPECT_TRUE(Digest::pbkdf2HmacSha256("p", "s", 0, 32).isEmpty());
}

TEST(Digest, ScryptMatchesRfc7914Vectors)
{
    // The first three vectors of RFC 7914 section 12 (the fourth needs 1 GiB).
    EXPECT_EQ(toHex(Digest::scrypt("", "", 4, 1, 1, 64, 64 << 20)),
              "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
              "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
    // The third argument is the base-2 logarithm of scrypt's cost: 10 stands for 1024, and 4 and
    // 14 in the other vectors for 16 and 16384. Block size, parallelism, output length and the
    // memory limit in bytes follow.
    EXPECT_EQ(toHex(Digest::scrypt("password", "NaCl", 10, 8, 16, 64, 64 << 20)),
              "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
              "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
    // Needs about 128 * 16384 * 8 bytes, or 16 MiB, which fits the limit of 64 MiB (64 << 20). The
    // same cost is refused below, where the limit is 1 MiB.
    EXPECT_EQ(toHex(Digest::scrypt("pleaseletmein", "SodiumChloride", 14, 8, 1, 64, 64 << 20)),
              "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
              "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887");
    // More memory than allowed, and invalid parameters, give nothing.
    EXPECT_TRUE(Digest::scrypt("p", "s", 14, 8, 1, 32, 1 << 20).isEmpty());
    // The cost and the limit are fine here; the block size of zero is what makes the parameters
    // invalid.
    EXPECT_TRUE(Digest::scrypt("p", "s", 4, 0, 1, 32, 64 << 20).isEmpty());
}

TEST(AesCipher, GcmMatchesTheSpecificationsAes256Vectors)
{
    struct Vector {
        // Hex text throughout. The sealed value is the ciphertext followed by a 16-byte tag, so
        // the 60 bytes of plain text in the last vector give 76.
        const char *key, *nonce, *plain, *associated, *sealed;
    } vectors[] = {
        // Test cases 13, 14 and 16 of the GCM specification (AES-256).
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const Vector &v : vectors) {
        // Decryption needs the same key, nonce and associated data. The associated data is
        // authenticated but not included in the sealed bytes, so the caller has to supply it
        // again.
        const auto sealed = AesCipher::encryptGcm(hex(v.plain), hex(v.key), hex(v.nonce), hex(v.associated));
        ASSERT_TRUE(sealed);
        EXPECT_EQ(toHex(*sealed), v.sealed);
        EXPECT_EQ(AesCipher::decryptGcm(*sealed, hex(v.key), hex(v.nonce), hex(v.associated)), hex(v.plain));

        QByteArray damaged = *sealed;
        // Flips one bit, enough for the tag check to refuse the whole message. The cast is needed
        // because ^ works on int.
        damaged[0] = char(damaged[0] ^ 1);
        EXPECT_FALSE(AesCipher::decryptGcm(damaged, hex(v.key), hex(v.nonce), hex(v.associated)));
        // The sealed bytes are intact here and only the associated data differs, which must be
        // refused as well.
        EXPECT_FALSE(AesCipher::decryptGcm(*sealed, hex(v.key), hex(v.nonce), "other"));
    }
    // A 16-byte key is a valid AES size, yet this function refuses it: the vectors above use 32
    // bytes.
    EXPECT_FALSE(AesCipher::encryptGcm("x", QByteArray(16, 0), QByteArray(12, 0)));
    // Five bytes cannot even hold the 16-byte tag, so the length has to be checked before the tag
    // is split off.
    EXPECT_FALSE(AesCipher::decryptGcm("short", QByteArray(32, 0), QByteArray(12, 0)));
}
