/*
 * Turns a tree of QVariant values into a framed byte archive and back. encode() runs the recursive
 * Encoder over the root, then wraps the payload in magic, version, length and digest; decode()
 * checks that whole frame before the Decoder reads its first tag. Each coder moves through a
 * single stream, so the Decoder must read fields in exactly the order the Encoder wrote them. A
 * failure unwinds the recursion as a false or empty result, while its text waits in the coder's
 * error().
 */
#include "platform/SecureArchive.h"

#include "platform/Files.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace velto::platform {

// Layout (all integers big-endian, as QDataStream writes them):
//   "VELTOARC"            8 bytes, the magic
//   version               quint32, kFormatVersion
//   payload length        quint32
//   payload               the root value, below
//   digest                20 bytes, SHA-1 of the payload: a torn or damaged file reads as nothing
// A value is a quint8 tag followed by its data:
//   0 null | 1 bool (quint8) | 2 int (qint64) | 3 unsigned int (quint64) | 4 double (IEEE 754)
//   5 text (quint32 byte count, UTF-8) | 6 bytes (quint32 count, bytes)
//   7 date (qint64 milliseconds since 1970 UTC)
//   8 list (quint32 count, values) | 9 map (quint32 count, then text key + value per entry)
//   10 record (text class name, then a map of its fields without the map tag)
// Readers of a future version refuse files of a higher version instead of misreading them.

namespace {

// The array also holds a terminating zero, so the size is given separately and leaves it out.
constexpr char kMagic[] = "VELTOARC";
constexpr int kMagicSize = 8;
constexpr int kDigestSize = 20;
// Deep enough for any state file; a crafted file cannot exhaust the stack.
constexpr int kMaxDepth = 256;

// These numbers are stored in files, so an existing one cannot change its meaning. A new kind
// needs a new number and a branch in both coders.
enum Tag : quint8 {
    TagNull = 0,
    TagBool = 1,
    TagInt = 2,
    TagUInt = 3,
    TagDouble = 4,
    TagText = 5,
    TagBytes = 6,
    TagDate = 7,
    TagList = 8,
    TagMap = 9,
    TagRecord = 10,
};

// Every stream here, for payload and frame, writing and reading, gets these settings, because the
// two sides must agree on the bytes. Fixing the stream version keeps the encoding the same when
// the Qt release changes.
void prepare(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_6_0);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

// Writes one value tree into a payload that must outlive the encoder. After a failure the payload
// holds part of a tree, so encode() discards it.
class Encoder
{
public:
    Encoder(QByteArray *payload, const ArchiveRegistry &registry)
        : m_stream(payload, QIODevice::WriteOnly), m_registry(registry)
    {
        prepare(m_stream);
    }

    // Writes the tag, then the data, and calls itself with depth + 1 for each nested item. The
    // root has depth 0, so depth 256 still passes and 257 fails. The Decoder counts the same way,
    // so nesting accepted here is accepted on reading.
    bool value(const QVariant &value, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("values nested too deeply"));
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            m_stream << quint8(TagNull);
            return true;
        case QMetaType::Bool:
            m_stream << quint8(TagBool) << quint8(value.toBool() ? 1 : 0);
            return true;
        // All of these fit into a qint64 and share one tag. The original width is lost: an int
        // comes back as a qint64.
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
            m_stream << quint8(TagInt) << qint64(value.toLongLong());
            return true;
        // These can be 64 bits wide, and a value above 2^63 - 1 would turn negative as a qint64.
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            m_stream << quint8(TagUInt) << quint64(value.toULongLong());
            return true;
        case QMetaType::Float:
        case QMetaType::Double:
            m_stream << quint8(TagDouble) << value.toDouble();
            return true;
        case QMetaType::QString:
            m_stream << quint8(TagText);
            text(value.toString());
            return true;
        case QMetaType::QByteArray:
            m_stream << quint8(TagBytes);
            bytes(value.toByteArray());
            return true;
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            // An invalid date has no moment to store and comes back as an invalid QVariant. A
            // valid one keeps its moment but not its time zone, since the Decoder returns UTC.
            if (!date.isValid())
                m_stream << quint8(TagNull);
            else
                m_stream << quint8(TagDate) << qint64(date.toMSecsSinceEpoch());
            return true;
        }
        // A string list is stored as a list of text values, so it comes back as a QVariantList.
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            m_stream << quint8(TagList) << quint32(list.size());
            for (const QVariant &item : list) {
                // The parameter hides the method of the same name, hence this->.
                if (!this->value(item, depth + 1))
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantMap:
            m_stream << quint8(TagMap);
            return map(value.toMap(), depth);
        default:
            // The type id of a custom type is assigned at run time, so it cannot be a case label.
            if (value.metaType() == QMetaType::fromType<ArchivableRecordPtr>())
                return record(value.value<ArchivableRecordPtr>(), depth);
            return fail(QStringLiteral("a value of type %1 cannot be archived").arg(value.metaType().name()));
        }
    }

    const QString &error() const { return m_error; }

private:
    void text(const QString &text) { bytes(text.toUtf8()); }

    void bytes(const QByteArray &bytes)
    {
        // writeRawData() adds no count, so it is written first. Text is counted in UTF-8 bytes,
        // not characters: "é" has count 2.
        m_stream << quint32(bytes.size());
        m_stream.writeRawData(bytes.constData(), int(bytes.size()));
    }

    // Leaves the tag to the caller, because a record stores its fields in this form without one.
    // QVariantMap iterates in key order, so entries are written sorted.
    bool map(const QVariantMap &map, int depth)
    {
        m_stream << quint32(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text(it.key());
            if (!value(it.value(), depth + 1))
                return false;
        }
        return true;
    }

    bool record(const ArchivableRecordPtr &record, int depth)
    {
        // A null pointer reads back as an invalid QVariant, not as a null record.
        if (!record) {
            m_stream << quint8(TagNull);
            return true;
        }
        const QString className = record->archiveClassName();
        // Checked before the tag is written, so an unregistered class already fails on saving
        // instead of on the next load.
        if (!m_registry.isRegistered(className))
            return fail(QStringLiteral("the record class %1 is not registered for archiving").arg(className));
        m_stream << quint8(TagRecord);
        text(className);
        return map(record->archiveFields(), depth);
    }

    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    QDataStream m_stream;
    const ArchiveRegistry &m_registry;
    QString m_error;
};

// Mirrors the Encoder. It keeps references to the payload, the class list and the registry, so all
// three must outlive it.
class Decoder
{
public:
    Decoder(const QByteArray &payload, const QStringList &allowedClasses, const ArchiveRegistry &registry)
        : m_payload(payload), m_stream(payload), m_allowed(allowedClasses), m_registry(registry)
    {
        prepare(m_stream);
    }

    // The payload must end exactly where the root value ends; leftover bytes make the whole result
    // a failure.
    std::optional<QVariant> root()
    {
        auto result = value(0);
        if (result && !m_stream.atEnd())
            return fail(QStringLiteral("data after the root value"));
        return result;
    }

    const QString &error() const { return m_error; }

private:
    qint64 remaining() const { return m_payload.size() - m_stream.device()->pos(); }

    bool readOk() const { return m_stream.status() == QDataStream::Ok; }

    // An empty optional means failure, with the reason in m_error. A stored null is a filled
    // optional holding an invalid QVariant, so callers must test the optional and not the variant.
    std::optional<QVariant> value(int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("values nested too deeply"));
        quint8 tag = 0;
        m_stream >> tag;
        // After a failed read the tag is 0, which equals TagNull, so without this check truncated
        // data would pass as a null value.
        if (!readOk())
            return fail(QStringLiteral("truncated data"));
        switch (tag) {
        case TagNull:
            return QVariant();
        case TagBool: {
            quint8 flag = 0;
            m_stream >> flag;
            return checked(QVariant(flag != 0));
        }
        case TagInt: {
            qint64 number = 0;
            m_stream >> number;
            return checked(QVariant(number));
        }
        case TagUInt: {
            quint64 number = 0;
            m_stream >> number;
            return checked(QVariant(number));
        }
        case TagDouble: {
            double number = 0;
            m_stream >> number;
            return checked(QVariant(number));
        }
        case TagText: {
            const auto decoded = text();
            return decoded ? std::optional<QVariant>(*decoded) : std::nullopt;
        }
        case TagBytes: {
            const auto decoded = bytes();
            return decoded ? std::optional<QVariant>(*decoded) : std::nullopt;
        }
        case TagDate: {
            qint64 milliseconds = 0;
            m_stream >> milliseconds;
            return checked(QVariant(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)));
        }
        case TagList: {
            const auto count = itemCount();
            if (!count)
                return std::nullopt;
            QVariantList list;
            list.reserve(qsizetype(*count));
            for (quint32 i = 0; i < *count; ++i) {
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                list.append(*item);
            }
            return QVariant(list);
        }
        case TagMap: {
            const auto decoded = map(depth);
            return decoded ? std::optional<QVariant>(*decoded) : std::nullopt;
        }
        case TagRecord:
            return record(depth);
        default:
            return fail(QStringLiteral("unknown value tag %1").arg(tag));
        }
    }

    // The stream operators only record a failed read in the stream's status. Testing it here keeps
    // the zero left by a short read from passing as a real value.
    std::optional<QVariant> checked(const QVariant &value)
    {
        if (!readOk())
            return fail(QStringLiteral("truncated data"));
        return value;
    }

    // A count can never exceed the bytes left (every item takes at least one), so a damaged
    // count fails here instead of reserving gigabytes.
    std::optional<quint32> itemCount()
    {
        quint32 count = 0;
        m_stream >> count;
        // The bytes left are measured after the count itself has been read: with 10 left, a count
        // of 10 passes and 11 fails.
        if (!readOk() || qint64(count) > remaining())
            return failCount();
        return count;
    }

    std::optional<quint32> failCount()
    {
        fail(QStringLiteral("truncated data"));
        return std::nullopt;
    }

    std::optional<QByteArray> bytes()
    {
        const auto count = itemCount();
        if (!count)
            return std::nullopt;
        // Zero-filling is skipped because the read below either fills the array completely or the
        // array is discarded.
        QByteArray data(qsizetype(*count), Qt::Uninitialized);
        if (m_stream.readRawData(data.data(), int(*count)) != int(*count)) {
            fail(QStringLiteral("truncated data"));
            return std::nullopt;
        }
        return data;
    }

    // Malformed UTF-8 does not fail here: QString::fromUtf8() puts replacement characters in its
    // place.
    std::optional<QString> text()
    {
        const auto data = bytes();
        return data ? std::optional<QString>(QString::fromUtf8(*data)) : std::nullopt;
    }

    std::optional<QVariantMap> map(int depth)
    {
        const auto count = itemCount();
        if (!count)
            return std::nullopt;
        QVariantMap map;
        for (quint32 i = 0; i < *count; ++i) {
            const auto key = text();
            if (!key)
                return std::nullopt;
            auto item = value(depth + 1);
            if (!item)
                return std::nullopt;
            // When a key occurs twice, the later entry replaces the earlier one.
            map.insert(*key, *item);
        }
        return map;
    }

    // The order matters: the class is checked against the allowed list before make() creates an
    // object, and all fields are decoded before the record sees them, so it is never restored from
    // a partial map. Records nested in the fields come through value() and meet the same list.
    std::optional<QVariant> record(int depth)
    {
        const auto className = text();
        if (!className)
            return std::nullopt;
        // An empty list allows no record at all, as any_of over an empty range is false.
        const bool allowed = std::any_of(m_allowed.cbegin(), m_allowed.cend(), [&](const QString &allowedClass) {
            return m_registry.isKindOf(*className, allowedClass);
        });
        if (!allowed)
            return fail(QStringLiteral("the archive holds a record of the class %1, which is not allowed here")
                            .arg(*className));
        ArchivableRecordPtr record = m_registry.make(*className);
        if (!record)
            return fail(QStringLiteral("the record class %1 cannot be made").arg(*className));
        const auto fields = map(depth);
        if (!fields)
            return std::nullopt;
        record->restoreArchiveFields(*fields);
        return archivedRecordValue(record);
    }

    // Keeps the first message, which names the place where decoding stopped. The nullopt_t it
    // returns converts to any optional type, so callers can return the call directly.
    std::nullopt_t fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
        return std::nullopt;
    }

    const QByteArray &m_payload;
    QDataStream m_stream;
    const QStringList &m_allowed;
    const ArchiveRegistry &m_registry;
    QString m_error;
};

// The target may be null: readFromFile() passes none.
void setError(QString *target, const QString &error)
{
    if (target)
        *target = error;
}

} // namespace

// The payload is built completely first, because its length is written before it and its digest
// after it. A null root gives a payload of 1 byte and an archive of 8 + 4 + 4 + 1 + 20 = 37 bytes.
std::optional<QByteArray> SecureArchive::encode(const QVariant &root, QString *error, const ArchiveRegistry &registry)
{
    QByteArray payload;
    Encoder encoder(&payload, registry);
    if (!encoder.value(root, 0)) {
        setError(error, encoder.error());
        return std::nullopt;
    }
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    prepare(stream);
    stream.writeRawData(kMagic, kMagicSize);
    stream << kFormatVersion << quint32(payload.size());
    stream.writeRawData(payload.constData(), int(payload.size()));
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    stream.writeRawData(digest.constData(), int(digest.size()));
    return data;
}

std::optional<QVariant> SecureArchive::decode(const QByteArray &data, const QStringList &allowedClasses,
                                              QString *error, const ArchiveRegistry &registry)
{
    constexpr qsizetype kHeaderSize = kMagicSize + 4 + 4;
    // The header takes 16 bytes and the digest 20, so anything under 36 bytes is refused. This
    // makes the header reads below certain to find their bytes.
    if (data.size() < kHeaderSize + kDigestSize || !data.startsWith(QByteArray::fromRawData(kMagic, kMagicSize))) {
        setError(error, QStringLiteral("not an archive"));
        return std::nullopt;
    }
    QDataStream header(data);
    prepare(header);
    header.skipRawData(kMagicSize);
    quint32 version = 0;
    quint32 payloadSize = 0;
    header >> version >> payloadSize;
    // Lower versions are refused as well as higher ones, so raising kFormatVersion makes existing
    // files unreadable unless a branch for them is added here.
    if (version != kFormatVersion) {
        setError(error, QStringLiteral("archive format %1 is not supported").arg(version));
        return std::nullopt;
    }
    // The length must match exactly, so surplus bytes are refused like missing ones: a file of 100
    // bytes must state 64.
    if (qsizetype(payloadSize) != data.size() - kHeaderSize - kDigestSize) {
        setError(error, QStringLiteral("the archive is truncated or damaged"));
        return std::nullopt;
    }
    const QByteArray payload = data.mid(kHeaderSize, payloadSize);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != data.right(kDigestSize)) {
        setError(error, QStringLiteral("the archive is damaged"));
        return std::nullopt;
    }
    Decoder decoder(payload, allowedClasses, registry);
    auto root = decoder.root();
    if (!root)
        setError(error, decoder.error());
    return root;
}

Outcome SecureArchive::writeToFile(const QVariant &root, const QString &path, const ArchiveRegistry &registry)
{
    // encode() would accept an invalid root and store it as null; refusing it here keeps an
    // existing file from being replaced by an empty one.
    if (!root.isValid())
        return Outcome::failure(QStringLiteral("nothing to archive to %1").arg(path));
    QString error;
    const auto data = encode(root, &error, registry);
    if (!data)
        return Outcome::failure(QStringLiteral("cannot archive to %1: %2").arg(path, error));
    // Encoding is complete by now, so a value that cannot be archived fails without touching the
    // file.
    return Files::writeAtomically(path, *data);
}

// A missing, unreadable, damaged or disallowed file gives the same empty result; a caller that
// needs the reason has to use decode() with an error string.
std::optional<QVariant> SecureArchive::readFromFile(const QString &path, const QStringList &allowedClasses,
                                                    const ArchiveRegistry &registry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll(), allowedClasses, nullptr, registry);
}

} // namespace velto::platform
