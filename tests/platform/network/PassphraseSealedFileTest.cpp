/*
 * Checks the sealed-file format from both sides: a separate Python implementation reads what
 * PassphraseSealedFile writes and writes what it reads, so an error shared by seal and open can't
 * hide. The bytes travel through temporary files, and runPython hands the paths and passphrases to
 * the short scripts below as arguments. The remaining tests start from one good sealed blob, alter
 * it, and expect open to return no plaintext. Byte offsets into the header are written out by hand
 * here and in the scripts, so a layout change has to be made in each of those places.
 */
#include "platform/Files.h"
#include "platform/PassphraseSealedFile.h"

#include <QProcess>
#include <QtEndian>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using velto::platform::Files;
using velto::platform::PassphraseSealedFile;

namespace {

// Few rounds keep the damage table quick; the interchange test uses the default.
constexpr quint32 kQuickRounds = 2000;

// The first Python that has the cryptography package (Debian's python3-cryptography lies beside
// the system's interpreter, which another python3 on the PATH may hide).
QString pythonWithCryptography()
{
    // The PATH's interpreter is tried first; the fixed path is the fallback when that one lacks
    // the package.
    for (const QString &candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        QProcess probe;
        probe.start(candidate, {"-c", "import cryptography.hazmat.primitives.ciphers.aead"});
        // waitForFinished is also false when the program could not start or ran past 30 seconds,
        // so a missing interpreter moves on to the next candidate.
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return candidate;
    }
    // An empty name tells runPython that neither candidate can import AESGCM.
    return {};
}

// Runs a Python program with arguments; its standard output, or nothing when it failed.
std::optional<QByteArray> runPython(const QString &program, const QStringList &arguments)
{
    // A function-local static runs the search once per process, and an empty result is kept as
    // well, so later calls don't wait for the probes again.
    static const QString interpreter = pythonWithCryptography();
    if (interpreter.isEmpty()) {
        // A missing package counts as a test failure, not a skip, so the interchange checks can't
        // drop out unnoticed.
        ADD_FAILURE() << "no python3 with the cryptography package (python3-cryptography)";
        return std::nullopt;
    }
    QProcess python;
    // With -c, sys.argv[0] is "-c" itself, so the first entry of arguments reaches the script as
    // sys.argv[1].
    python.start(interpreter, QStringList{"-c", program} + arguments);
    // The exit status and code mean something only after the process has ended, hence the wait
    // comes first. A failed assert or a tag mismatch in a script raises an exception, which gives
    // a non-zero exit code and lands here.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return python.readAllStandardOutput();
}

// PBKDF2 layout: magic in bytes 0-7, two bytes of 1, big-endian rounds in 10-13, salt in 14-29,
// nonce in 30-41, then ciphertext with its tag from 42. The 42 header bytes are passed as
// associated data, so changing one of them breaks the tag even where the key stays the same. The
// passphrase is put into NFC before it is encoded.
const char *kPythonOpen = R"(
import hashlib, sys, unicodedata
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'VELTOPUB' and data[8] == 1 and data[9] == 1
rounds = int.from_bytes(data[10:14], 'big')
salt, nonce = data[14:30], data[30:42]
key = hashlib.pbkdf2_hmac('sha256', unicodedata.normalize('NFC', sys.argv[2]).encode('utf-8'), salt, rounds, 32)
sys.stdout.buffer.write(AESGCM(key).decrypt(nonce, data[42:], data[:42]))
)";

// Builds the same 42-byte header as the reader above expects: 8 + 2 + 4 + 16 + 12. It skips the
// NFC step, so a passphrase given to it must already be in that form, as plain ASCII is.
const char *kPythonSeal = R"(
import hashlib, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
rounds, salt, nonce = 600000, os.urandom(16), os.urandom(12)
header = b'VELTOPUB' + bytes([1, 1]) + rounds.to_bytes(4, 'big') + salt + nonce
key = hashlib.pbkdf2_hmac('sha256', sys.argv[2].encode('utf-8'), salt, rounds, 32)
open(sys.argv[1], 'wb').write(header + AESGCM(key).encrypt(nonce, sys.argv[3].encode('utf-8'), header))
)";

// The scrypt header is 47 bytes: byte 9 is 2, byte 10 holds the exponent of N, r and p follow as
// four big-endian bytes each, and salt and nonce begin at 19 and 35. Scrypt needs about 128 * N *
// r bytes, which is 128 MiB for N = 2^17 and r = 8, so maxmem is raised to 256 MiB; hashlib's
// default limit would reject the call.
const char *kPythonOpenScrypt = R"(
import hashlib, sys, unicodedata
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'VELTOSET' and data[8] == 1 and data[9] == 2
log2n, r, p = data[10], int.from_bytes(data[11:15], 'big'), int.from_bytes(data[15:19], 'big')
salt, nonce = data[19:35], data[35:47]
password = unicodedata.normalize('NFC', sys.argv[2]).encode('utf-8')
key = hashlib.scrypt(password, salt=salt, n=2 ** log2n, r=r, p=p, maxmem=256 * 1024 * 1024, dklen=32)
sys.stdout.buffer.write(AESGCM(key).decrypt(nonce, data[47:], data[:47]))
)";

// Writes the parameters 17, 8 and 1 into the header and derives the key from the same values; the
// two must agree, because the reader takes them from the header. As in the PBKDF2 script, the
// passphrase is not normalised.
const char *kPythonSealScrypt = R"(
import hashlib, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
salt, nonce = os.urandom(16), os.urandom(12)
header = b'VELTOSET' + bytes([1, 2, 17]) + (8).to_bytes(4, 'big') + (1).to_bytes(4, 'big') + salt + nonce
key = hashlib.scrypt(sys.argv[2].encode('utf-8'), salt=salt, n=2 ** 17, r=8, p=1, maxmem=256 * 1024 * 1024, dklen=32)
open(sys.argv[1], 'wb').write(header + AESGCM(key).encrypt(nonce, sys.argv[3].encode('utf-8'), header))
)";

} // namespace

TEST(PassphraseSealedFile, PythonOpensOurFileAndWeOpenPythons)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath("ours.veltoPublishData");
    const QString passphrase = QStringLiteral("correct horse é");
    // The length is given because the const char * constructor would stop at the zero byte: 8
    // letters, the zero and 16 more make 25.
    const QByteArray plain = QByteArray("services\0with a zero byte", 25);
    const auto sealed = PassphraseSealedFile::seal(plain, passphrase);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->mid(10, 4), QByteArray::fromHex("000927c0")); // 600,000 rounds, stored
    ASSERT_TRUE(Files::writeAtomically(ours, *sealed));
    // Compares raw bytes, so the zero in the middle must survive sealing, the file and Python's
    // output.
    EXPECT_EQ(runPython(kPythonOpen, {ours, passphrase}), plain);

    const QString theirs = dir.filePath("theirs.veltoPublishData");
    // A failed run returns nullopt, which stops the test before it opens a file that was not
    // written.
    ASSERT_TRUE(runPython(kPythonSeal, {theirs, "pass phrase", "sealed by Python ✓"}));
    QFile file(theirs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto opened = PassphraseSealedFile::open(file.readAll(), "pass phrase");
    ASSERT_TRUE(opened.plain) << opened.error.toStdString();
    EXPECT_EQ(QString::fromUtf8(*opened.plain), QStringLiteral("sealed by Python ✓"));
}

TEST(PassphraseSealedFile, RefusesWrongPassphraseAndDamagedOrForeignFiles)
{
    // Every row of the table must fail for its own change, so the unchanged blob is opened first
    // as a baseline.
    const QByteArray plain = "the service list";
    const QByteArray sealed = *PassphraseSealedFile::seal(plain, "secret", PassphraseSealedFile::kDefaultMagic,
                                                          kQuickRounds);
    ASSERT_EQ(PassphraseSealedFile::open(sealed, "secret").plain, plain);

    QByteArray random(400, Qt::Uninitialized);
    for (char &byte : random)
        byte = char(QRandomGenerator::global()->bounded(256));
    QByteArray lowRounds = sealed;
    // 2000 is 0x000007D0, so setting the low byte to 1 gives 0x00000701, or 1793 rounds.
    lowRounds[13] = 1; // rounds in the header changed: the tag no longer holds
    // Offset 20 lies in the salt, so that flip alters both the derived key and the associated
    // data. The cut file loses 5 bytes of its 16-byte tag. The other magic has the same length of
    // 8, so the rest of the header stays in place and only the name differs.
    struct Case
    {
        const char *what;
        QByteArray data;
        QString passphrase;
    } cases[] = {
        {"wrong passphrase", sealed, "Secret"},
        {"empty passphrase", sealed, ""},
        {"flipped last byte", QByteArray(sealed).replace(sealed.size() - 1, 1, QByteArray(1, char(sealed.back() ^ 1))),
         "secret"},
        {"flipped header byte", QByteArray(sealed).replace(20, 1, QByteArray(1, char(sealed.at(20) ^ 0x40))), "secret"},
        {"changed rounds", lowRounds, "secret"},
        {"cut file", sealed.first(sealed.size() - 5), "secret"},
        {"header only", sealed.first(PassphraseSealedFile::kHeaderSize), "secret"},
        {"random bytes", random, "secret"},
        {"empty file", QByteArray(), "secret"},
        {"other magic", QByteArray("VELTOSET") + sealed.mid(8), "secret"},
    };
    for (const Case &c : cases) {
        // No magic is passed, so open expects the default one, under which the blob was sealed.
        const auto opened = PassphraseSealedFile::open(c.data, c.passphrase);
        EXPECT_FALSE(opened.plain) << c.what;
        // A refusal must also carry text that can be shown, whatever the cause.
        EXPECT_FALSE(opened.error.isEmpty()) << c.what;
    }
    // Sealing has its own checks: an empty passphrase and a magic of five bytes instead of eight
    // give no result.
    EXPECT_FALSE(PassphraseSealedFile::seal(plain, ""));
    EXPECT_FALSE(PassphraseSealedFile::seal(plain, "x", "SHORT"));
}

TEST(PassphraseSealedFile, ScryptFilesInterchangeWithPythonAndAreWrittenForTheOwnerOnly)
{
    QTemporaryDir dir;
    const QByteArray magic = "VELTOSET";
    const QString ours = dir.filePath("ours.veltoSettingData");
    const QString passphrase = QStringLiteral("cafe\u0301 au lait"); // decomposed: NFC makes it "café"
    // 8 letters, a zero byte and 11 more characters make 20.
    const QByteArray plain = QByteArray("settings\0and secrets", 20);
    const auto sealed = PassphraseSealedFile::seal(plain, passphrase, magic, PassphraseSealedFile::Kdf::scrypt());
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->mid(8, 11), QByteArray::fromHex("0102110000000800000001")); // scrypt, 2^17, 8, 1
    // Replacing a file that others could read leaves one only the owner can.
    ASSERT_TRUE(Files::writeAtomically(ours, "old", QFileDevice::Permissions(0x6666)));
    // The old file has 0x6666, read and write for everybody, so this shows that writeFile does not
    // carry over the permissions of the file it replaces.
    ASSERT_TRUE(PassphraseSealedFile::writeFile(ours, *sealed));
    // The mask leaves out the 0x0700 digit, Qt's rights of the current user, which depend on who
    // runs the test. Owner, group and others are compared, and 0x6000 must remain.
    EXPECT_EQ(QFile::permissions(ours) & QFileDevice::Permissions(0x7077), QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Python gets the composed spelling while the file was sealed with the decomposed one; both
    // give the same key only if seal normalises too.
    EXPECT_EQ(runPython(kPythonOpenScrypt, {ours, QStringLiteral("café au lait")}), plain);

    const QString theirs = dir.filePath("theirs.veltoSettingData");
    ASSERT_TRUE(runPython(kPythonSealScrypt, {theirs, "pass phrase", "sealed by Python ✓"}));
    QFile file(theirs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto opened = PassphraseSealedFile::open(file.readAll(), "pass phrase", magic);
    ASSERT_TRUE(opened.plain) << opened.error.toStdString();
    EXPECT_EQ(QString::fromUtf8(*opened.plain), QStringLiteral("sealed by Python ✓"));
}

TEST(PassphraseSealedFile, ParametersOutsideTheCapsAreRefusedAsForeignBeforeAnyWork)
{
    const QByteArray magic = "VELTOSET";
    // N = 2^10 with r = 8 takes about 1 MiB, which keeps the derivation quick.
    const QByteArray sealed = *PassphraseSealedFile::seal("x", "secret", magic, PassphraseSealedFile::Kdf::scrypt(10, 8, 1));
    ASSERT_TRUE(PassphraseSealedFile::open(sealed, "secret", magic).plain);
    // Rewrites bytes 10 to 18 of a copy and leaves salt, nonce and ciphertext alone, so a row
    // differs from the good blob in its parameters only.
    auto withParameters = [&](quint8 log2N, quint32 r, quint32 p) {
        QByteArray changed = sealed;
        changed[10] = char(log2N);
        qToBigEndian(r, changed.data() + 11);
        qToBigEndian(p, changed.data() + 15);
        return changed;
    };
    // Failure tells where open stopped: Foreign for parameters it won't use, Refused once the tag
    // was checked. The memory limit depends on N and r together: 128 * 2^20 * 8 is 1 GiB. The last
    // row, 2^11, is allowed, so it gets as far as the tag and fails there because key and header
    // changed.
    struct Case
    {
        const char *what;
        QByteArray data;
        PassphraseSealedFile::Failure failure;
    } cases[] = {
        {"N 2^40", withParameters(40, 8, 1), PassphraseSealedFile::Failure::Foreign},
        {"N 2^21", withParameters(21, 8, 1), PassphraseSealedFile::Failure::Foreign},
        {"N 2^20 at r 8: 1 GiB", withParameters(20, 8, 1), PassphraseSealedFile::Failure::Foreign},
        {"r 2^31", withParameters(10, 0x80000000u, 1), PassphraseSealedFile::Failure::Foreign},
        {"p 2^31", withParameters(10, 8, 0x80000000u), PassphraseSealedFile::Failure::Foreign},
        {"r 0", withParameters(10, 0, 1), PassphraseSealedFile::Failure::Foreign},
        {"N 2^9", withParameters(9, 8, 1), PassphraseSealedFile::Failure::Foreign},
        {"unknown KDF", QByteArray(sealed).replace(9, 1, "\x07"), PassphraseSealedFile::Failure::Foreign},
        {"N 2^11, within the caps: the tag", withParameters(11, 8, 1), PassphraseSealedFile::Failure::Refused},
    };
    for (const Case &c : cases) {
        const auto opened = PassphraseSealedFile::open(c.data, "secret", magic);
        EXPECT_FALSE(opened.plain) << c.what;
        EXPECT_EQ(opened.failure, c.failure) << c.what;
    }
    // Sealing with them is refused as well.
    EXPECT_FALSE(PassphraseSealedFile::seal("x", "secret", magic, PassphraseSealedFile::Kdf::scrypt(21)));
    // The services file keeps its PBKDF2 layout and still opens.
    const QByteArray services = *PassphraseSealedFile::seal("list", "secret", PassphraseSealedFile::kDefaultMagic, 2000);
    EXPECT_EQ(PassphraseSealedFile::open(services, "secret").plain, QByteArray("list"));
}
