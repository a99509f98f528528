#pragma once

#include <QByteArray>
#include <QString>

// Thrift's binary protocol, writing side: the strict message header (version word, name,
// sequence id), fields by type and id, big-endian numbers, length-prefixed strings and binaries.
// The caller writes fields in the order it wants and ends each struct with writeFieldStop().
class ThriftBinaryWriter
{
public:
    enum Type : quint8 {
        Stop = 0, Void = 1, Bool = 2, Byte = 3, Double = 4, I16 = 6, I32 = 8, I64 = 10, String = 11,
        Struct = 12, Map = 13, Set = 14, List = 15
    };
    enum MessageType : quint8 { Call = 1, Reply = 2, Exception = 3, Oneway = 4 };

    void writeMessageBegin(const QString &name, MessageType type, qint32 sequenceId);
    void writeFieldBegin(Type type, qint16 id);
    void writeFieldStop();
    void writeListBegin(Type elementType, qint32 size);
    void writeBool(bool value);
    void writeByte(qint8 value);
    void writeI16(qint16 value);
    void writeI32(qint32 value);
    void writeI64(qint64 value);
    void writeDouble(double value);
    void writeString(const QString &value);
    void writeBinary(const QByteArray &value);
    // Bytes that already are encoded fields (kept from a read), written as they stand.
    void writeRaw(const QByteArray &bytes) { m_bytes += bytes; }

    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
