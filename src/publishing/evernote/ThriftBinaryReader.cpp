/*
 * Decodes Thrift binary data by moving one offset forward through a byte array held in memory. The
 * fixed-size reads and readBinary() ask need() before they touch the bytes, and a refusal goes to
 * fail(), whose stored text turns later reads into zeros or empty values. Message, field and list
 * headers are built from those small reads, and skip() calls itself to step over values a decoder
 * does not want. One depth counter is shared by structs, lists, sets and maps, so each successful
 * enter needs its matching leave.
 */
#include "publishing/evernote/ThriftBinaryReader.h"

#include <QtEndian>

#include <cstring>

ThriftBinaryReader::ThriftBinaryReader(const QByteArray &bytes) : m_bytes(bytes)
{
}

void ThriftBinaryReader::fail(const QString &why)
{
    // The first reason wins, so follow-on failures cannot hide the cause.
    if (m_error.isEmpty())
        m_error = why;
}

bool ThriftBinaryReader::need(qint64 count)
{
    if (!ok())
        return false;
    // Comparing with the bytes left, instead of adding count to the position, cannot overflow for
    // a huge count.
    if (count < 0 || count > m_bytes.size() - m_position) {
        fail(QStringLiteral("The answer ends before its data (%1 bytes needed at offset %2 of %3).")
                 .arg(count)
                 .arg(m_position)
                 .arg(m_bytes.size()));
        return false;
    }
    return true;
}

// Gives the fewest bytes one value of the type can take, which bounds element counts before a loop
// starts. The answer -1 marks a type that no field or element may have, Stop and Void included.
int ThriftBinaryReader::minimumSize(quint8 type)
{
    switch (type) {
    case Type::Bool:
    case Type::Byte:
    case Type::Struct: // at least its stop byte
        return 1;
    case Type::I16:
        return 2;
    case Type::I32:
    case Type::String:
        return 4;
    case Type::I64:
    case Type::Double:
        return 8;
    case Type::List:
    case Type::Set:
        return 5;
    case Type::Map:
        // Two type bytes and a four-byte size make 6, even for an empty map.
        return 6;
    default:
        return -1;
    }
}

bool ThriftBinaryReader::readMessageBegin(QString *name, quint8 *messageType, qint32 *sequenceId)
{
    const quint32 version = quint32(readI32());
    if (!ok())
        return false;
    // The upper half must be 0x8001 and the low byte carries the message type: 0x80010002 passes
    // and yields 2, a Reply.
    if ((version & 0xffff0000u) != 0x80010000u) {
        fail(QStringLiteral("The answer is not a Thrift binary message."));
        return false;
    }
    *messageType = quint8(version & 0xff);
    *name = readString();
    *sequenceId = readI32();
    return ok();
}

bool ThriftBinaryReader::enterStruct()
{
    if (!ok())
        return false;
    // The level is counted before the test, so 64 nested levels pass and the 65th fails.
    if (++m_depth > kMaxDepth) {
        fail(QStringLiteral("The answer nests deeper than %1 levels.").arg(kMaxDepth));
        return false;
    }
    return true;
}

void ThriftBinaryReader::leaveStruct()
{
    --m_depth;
}

bool ThriftBinaryReader::readFieldBegin(quint8 *type, qint16 *id)
{
    *type = quint8(readByte());
    // A stop byte has no id after it; reading one would swallow the bytes of whatever follows the
    // struct.
    if (!ok() || *type == Type::Stop)
        return false;
    if (minimumSize(*type) < 0) {
        fail(QStringLiteral("The answer holds a field of unknown type %1.").arg(*type));
        return false;
    }
    *id = readI16();
    return ok();
}

bool ThriftBinaryReader::readListBegin(quint8 *elementType, qint32 *size)
{
    *elementType = quint8(readByte());
    *size = readI32();
    if (!ok())
        return false;
    const int each = minimumSize(*elementType);
    if (each < 0 || *size < 0) {
        fail(QStringLiteral("The answer holds a list of unknown type or negative size."));
        return false;
    }
    // The product is taken in 64 bits so a large size cannot wrap. A list claiming 1000 I64 values
    // needs 8000 bytes left, or it is refused here.
    if (!need(qint64(*size) * each))
        return false;
    if (++m_depth > kMaxDepth) {
        fail(QStringLiteral("The answer nests deeper than %1 levels.").arg(kMaxDepth));
        return false;
    }
    return true;
}

bool ThriftBinaryReader::readBool()
{
    return readByte() != 0;
}

qint8 ThriftBinaryReader::readByte()
{
    if (!need(1))
        return 0;
    return qint8(m_bytes.at(m_position++));
}

qint16 ThriftBinaryReader::readI16()
{
    if (!need(2))
        return 0;
    const qint16 value = qFromBigEndian<qint16>(m_bytes.constData() + m_position);
    m_position += 2;
    return value;
}

qint32 ThriftBinaryReader::readI32()
{
    if (!need(4))
        return 0;
    const qint32 value = qFromBigEndian<qint32>(m_bytes.constData() + m_position);
    m_position += 4;
    return value;
}

qint64 ThriftBinaryReader::readI64()
{
    if (!need(8))
        return 0;
    const qint64 value = qFromBigEndian<qint64>(m_bytes.constData() + m_position);
    m_position += 8;
    return value;
}

double ThriftBinaryReader::readDouble()
{
    const qint64 bits = readI64();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QByteArray ThriftBinaryReader::readBinary()
{
    const qint32 size = readI32();
    if (!ok())
        return {};
    if (size < 0) {
        fail(QStringLiteral("The answer holds a negative length."));
        return {};
    }
    // Needed before mid(), which would quietly return a shorter array when the data runs out.
    if (!need(size))
        return {};
    const QByteArray value = m_bytes.mid(m_position, size);
    m_position += size;
    return value;
}

QString ThriftBinaryReader::readString()
{
    return QString::fromUtf8(readBinary());
}

bool ThriftBinaryReader::expect(quint8 type, quint8 expected)
{
    if (type == expected)
        return true;
    // Stepping over the value leaves the offset at the next field header, so the caller's field
    // loop can go on.
    skip(type);
    return false;
}

void ThriftBinaryReader::skip(quint8 type)
{
    if (!ok())
        return;
    switch (type) {
    case Type::Bool:
    case Type::Byte:
        readByte();
        break;
    case Type::I16:
        readI16();
        break;
    case Type::I32:
        readI32();
        break;
    case Type::I64:
    case Type::Double:
        readI64();
        break;
    case Type::String:
        readBinary();
        break;
    case Type::Struct: {
        if (!enterStruct())
            return;
        quint8 fieldType = 0;
        qint16 id = 0;
        // Ends at the stop byte and also on a fault, since readFieldBegin() answers false for
        // both.
        while (readFieldBegin(&fieldType, &id))
            skip(fieldType);
        leaveStruct();
        break;
    }
    case Type::List:
    case Type::Set: {
        quint8 elementType = 0;
        qint32 size = 0;
        if (!readListBegin(&elementType, &size))
            return;
        // Testing ok() ends the loop at the first fault instead of running through the remaining
        // count.
        for (qint32 i = 0; i < size && ok(); ++i)
            skip(elementType);
        leaveList();
        break;
    }
    case Type::Map: {
        const quint8 keyType = quint8(readByte());
        const quint8 valueType = quint8(readByte());
        const qint32 size = readI32();
        if (!ok())
            return;
        const int each = minimumSize(keyType) + minimumSize(valueType);
        // I32 keys with String values need at least 4 + 4 = 8 bytes an entry. When need() has
        // already failed, its message stays.
        if (minimumSize(keyType) < 0 || minimumSize(valueType) < 0 || size < 0 || !need(qint64(size) * each)) {
            fail(QStringLiteral("The answer holds a map of unknown type or size."));
            return;
        }
        if (++m_depth > kMaxDepth) {
            fail(QStringLiteral("The answer nests deeper than %1 levels.").arg(kMaxDepth));
            return;
        }
        for (qint32 i = 0; i < size && ok(); ++i) {
            skip(keyType);
            skip(valueType);
        }
        --m_depth;
        break;
    }
    default:
        fail(QStringLiteral("The answer holds a value of unknown type %1.").arg(type));
    }
}
