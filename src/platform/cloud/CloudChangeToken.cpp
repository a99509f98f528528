#include "platform/cloud/CloudChangeToken.h"

#include <QDataStream>
#include <QIODevice>

namespace velto::platform::cloud {

namespace {

constexpr quint32 kTokenMagic = 0x56435454; // "VCTT"
constexpr quint16 kTokenVersion = 1;

} // namespace

CloudChangeToken::CloudChangeToken(QString storeID, QString zoneName, qint64 sequence)
    : m_storeID(std::move(storeID))
    , m_zoneName(std::move(zoneName))
    , m_sequence(sequence)
{
}

QByteArray CloudChangeToken::toData() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kTokenMagic << kTokenVersion << m_storeID << m_zoneName << m_sequence;
    return data;
}

std::optional<CloudChangeToken> CloudChangeToken::fromData(const QByteArray &data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    CloudChangeToken token;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kTokenMagic || version != kTokenVersion)
        return std::nullopt;
    in >> token.m_storeID >> token.m_zoneName >> token.m_sequence;
    if (in.status() != QDataStream::Ok || !in.atEnd() || !token.isValid() || token.m_sequence < 0)
        return std::nullopt;
    return token;
}

} // namespace velto::platform::cloud
