#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velto::platform::cloud {

// The point in a zone's history up to which a client has taken the zone's changes.
//
// Opaque to the engine: it keeps the token (as bytes, or in an archive) and hands it back.
// Inside, a token names the store it came from, the zone, and the store's change sequence (or,
// for a server whose sequences are not numbers, its opaque position in the zone's change feed);
// the store refuses a token of another store, or of a zone that was deleted and made again
// since, with ChangeTokenExpired.
class CloudChangeToken
{
public:
    CloudChangeToken() = default;
    CloudChangeToken(QString storeID, QString zoneName, qint64 sequence);
    CloudChangeToken(QString storeID, QString zoneName, QString position);

    bool isValid() const { return !m_storeID.isEmpty() && !m_zoneName.isEmpty(); }
    const QString &storeID() const { return m_storeID; }
    const QString &zoneName() const { return m_zoneName; }
    qint64 sequence() const { return m_sequence; }
    // The server's own position in the change feed; empty for a numeric sequence.
    const QString &position() const { return m_position; }

    // The token as a secure archive (SecureArchive bytes whose root is a record of the class
    // kArchiveClassName), to keep in the user defaults; reading anything else, or an archive of
    // any other class, gives none.
    static inline const QString kArchiveClassName = QStringLiteral("CloudChangeToken");
    QByteArray toData() const;
    static std::optional<CloudChangeToken> fromData(const QByteArray &data);
    // Registers the archive class with the shared registry (done by toData/fromData on first use).
    static void registerArchiveClass();

    friend bool operator==(const CloudChangeToken &, const CloudChangeToken &) = default;

private:
    QString m_storeID;
    QString m_zoneName;
    qint64 m_sequence = 0;
    QString m_position;
};

} // namespace velto::platform::cloud
