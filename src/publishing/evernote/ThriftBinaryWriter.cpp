/*
 * Appends each value to one growing byte array in the layout ThriftBinaryReader reads back;
 * nothing checks that the calls form a complete message.
 */
#include "publishing/evernote/ThriftBinaryWriter.h"

#include <QtEndian>

#include <cstring>

void ThriftBinaryWriter::writeMessageBegin(const QString &name, MessageType type, qint32 sequenceId)
{
    // The type sits in the low byte of the version word, so a Call is written as 0x80010001.
    writeI32(qint32(0x80010000u | type));
    writeString(name);
    writeI32(sequenceId);
}

void ThriftBinaryWriter::writeFieldBegin(Type type, qint16 id)
{
    writeByte(qint8(type));
    writeI16(id);
}

void ThriftBinaryWriter::writeFieldStop()
{
    writeByte(Stop);
}

void ThriftBinaryWriter::writeListBegin(Type elementType, qint32 size)
{
    writeByte(qint8(elementType));
    // No end marker follows a list, so the caller must write exactly this many elements.
    writeI32(size);
}

void ThriftBinaryWriter::writeBool(bool value)
{
    writeByte(value ? 1 : 0);
}

void ThriftBinaryWriter::writeByte(qint8 value)
{
    m_bytes.append(char(value));
}

void ThriftBinaryWriter::writeI16(qint16 value)
{
    char buffer[2];
    qToBigEndian(value, buffer);
    m_bytes.append(buffer, 2);
}

void ThriftBinaryWriter::writeI32(qint32 value)
{
    char buffer[4];
    qToBigEndian(value, buffer);
    m_bytes.append(buffer, 4);
}

void ThriftBinaryWriter::writeI64(qint64 value)
{
    char buffer[8];
    qToBigEndian(value, buffer);
    m_bytes.append(buffer, 8);
}

void ThriftBinaryWriter::writeDouble(double value)
{
    qint64 bits = 0;
    // Copies the bit pattern unchanged, so the double travels as an eight-byte big-endian integer.
    std::memcpy(&bits, &value, sizeof bits);
    writeI64(bits);
}

void ThriftBinaryWriter::writeString(const QString &value)
{
    writeBinary(value.toUtf8());
}

void ThriftBinaryWriter::writeBinary(const QByteArray &value)
{
    // The length counts bytes, not characters: "é" from writeString() gets length 2.
    writeI32(qint32(value.size()));
    m_bytes += value;
}
