#pragma once

#include "publishing/evernote/ThriftBinaryWriter.h"

#include <QByteArray>
#include <QString>

// Thrift's binary protocol, reading side, for answers that come from the network: only the strict
// message header is accepted, every length is checked against the bytes left before anything is
// taken, unknown fields are skipped by their type, and structs, lists, sets and maps nest at most
// kMaxDepth deep. The first fault makes the reader fail for good (ok() false, error() says why);
// every later read answers false or an empty value, so a decoder may check once at the end.
class ThriftBinaryReader
{
public:
    using Type = ThriftBinaryWriter::Type;
    static constexpr int kMaxDepth = 64;

    explicit ThriftBinaryReader(const QByteArray &bytes);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    bool atEnd() const { return m_position >= m_bytes.size(); }

    bool readMessageBegin(QString *name, quint8 *messageType, qint32 *sequenceId);
    // Enters a struct (counts its depth); leaveStruct() after its stop field.
    bool enterStruct();
    void leaveStruct();
    // The next field's type and id; false at the stop field or on a fault.
    bool readFieldBegin(quint8 *type, qint16 *id);
    // A list's (or set's) element type and size; the size is checked against the bytes left.
    bool readListBegin(quint8 *elementType, qint32 *size);
    void leaveList() { --m_depth; }

    bool readBool();
    qint8 readByte();
    qint16 readI16();
    qint32 readI32();
    qint64 readI64();
    double readDouble();
    QByteArray readBinary();
    QString readString();
    // Skips one value of the type, nested values included.
    void skip(quint8 type);
    // Reads a value of the field type only when it matches `expected`; otherwise skips it. False
    // when it was skipped (a field of an unexpected type is ignored like an unknown one).
    bool expect(quint8 type, quint8 expected);

    // Starts recording the bytes read from here on (to keep unknown fields of a struct).
    qsizetype position() const { return m_position; }
    QByteArray bytesFrom(qsizetype start) const { return m_bytes.mid(start, m_position - start); }

    void fail(const QString &why);

private:
    bool need(qint64 count);
    static int minimumSize(quint8 type);

    const QByteArray m_bytes;
    qsizetype m_position = 0;
    int m_depth = 0;
    QString m_error;
};
