/*
 * Turns a change token into archive bytes and back. toData copies the token into a
 * ChangeTokenRecord, whose fields SecureArchive encodes; fromData decodes the bytes, takes the
 * token that the record rebuilt from its fields, and checks it. Restoring the fields returns no
 * result, so bad input is signalled by leaving a token that this check refuses. Both directions
 * register the archive class first.
 */
#include "platform/cloud/CloudChangeToken.h"

#include "platform/ArchivableRecord.h"
#include "platform/ArchiveRegistry.h"
#include "platform/SecureArchive.h"

#include <mutex>

namespace velto::platform::cloud {

namespace {

// The archived form of a token: its three parts as fields.
class ChangeTokenRecord : public ArchivableRecord
{
public:
    QString archiveClassName() const override { return CloudChangeToken::kArchiveClassName; }
    QVariantMap archiveFields() const override
    {
        QVariantMap fields{{QStringLiteral("storeID"), token.storeID()},
                           {QStringLiteral("zoneName"), token.zoneName()},
                           {QStringLiteral("sequence"), token.sequence()}};
        // A numeric token gets no position field at all; on reading, its absence is what tells the
        // two kinds apart.
        if (!token.position().isEmpty())
            fields.insert(QStringLiteral("position"), token.position());
        return fields;
    }
    void restoreArchiveFields(const QVariantMap &fields) override
    {
        const QVariant sequence = fields.value(QStringLiteral("sequence"));
        bool numeric = false;
        const qint64 value = sequence.toLongLong(&numeric);
        const QString storeID = fields.value(QStringLiteral("storeID")).toString();
        const QString zoneName = fields.value(QStringLiteral("zoneName")).toString();
        const QVariant position = fields.value(QStringLiteral("position"));
        // Without a position the sequence must be a number: "12" gives 12, while "abc" gives -1,
        // which fromData refuses.
        if (!position.isValid())
            token = CloudChangeToken(storeID, zoneName, numeric ? value : -1);
        else if (position.metaType().id() == QMetaType::QString && !position.toString().isEmpty() && numeric)
            token = CloudChangeToken(storeID, zoneName, position.toString());
        else
            token = CloudChangeToken(); // refused by fromData
    }

    CloudChangeToken token;
};

} // namespace

CloudChangeToken::CloudChangeToken(QString storeID, QString zoneName, qint64 sequence)
    : m_storeID(std::move(storeID))
    , m_zoneName(std::move(zoneName))
    , m_sequence(sequence)
{
}

CloudChangeToken::CloudChangeToken(QString storeID, QString zoneName, QString position)
    : m_storeID(std::move(storeID))
    , m_zoneName(std::move(zoneName))
    , m_position(std::move(position))
{
}

void CloudChangeToken::registerArchiveClass()
{
    // Registration runs once per process, even when several threads make the first call together.
    static std::once_flag registered;
    std::call_once(registered, [] { ArchiveRegistry::shared().registerClass<ChangeTokenRecord>(kArchiveClassName); });
}

QByteArray CloudChangeToken::toData() const
{
    registerArchiveClass();
    auto record = std::make_shared<ChangeTokenRecord>();
    record->token = *this;
    // An encoding that fails comes back as empty bytes, not as an error.
    return SecureArchive::encode(archivedRecordValue(record)).value_or(QByteArray());
}

std::optional<CloudChangeToken> CloudChangeToken::fromData(const QByteArray &data)
{
    registerArchiveClass();
    const std::optional<QVariant> root = SecureArchive::decode(data, {kArchiveClassName});
    if (!root)
        return std::nullopt;
    const std::shared_ptr<ChangeTokenRecord> record = archivedRecord<ChangeTokenRecord>(*root);
    // A token with a position passes the sequence check because its constructor leaves the
    // sequence at 0.
    if (!record || !record->token.isValid() || record->token.sequence() < 0)
        return std::nullopt;
    return record->token;
}

} // namespace velto::platform::cloud
