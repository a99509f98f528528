#pragma once

#include "platform/cloud/CloudRecord.h"
#include "platform/cloud/CouchConnection.h"
#include "platform/cloud/CouchFailure.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <variant>

namespace velto::platform::cloud {

// Documents of one zone looked up by identifier: the live ones, and the revisions of deleted ones.
struct CouchLoadedDocuments
{
    std::optional<CouchFailure> failure;
    QHash<QString, QJsonObject> live;
    QHash<QString, QString> deletedRevs;
};

// A record's document on a server speaking the CouchDB API:
//
//   {"_id": "r:<record name>", "_rev": <change tag>, "type": <record type>, "modified": <ms>,
//    "by": <writing client>, "fields": {<key>: <value>}, "dels": [<DeleteSelf targets>],
//    "_attachments": {<attachment>: …}}
//
// Values carry their type, so integers keep all 64 bits and texts never pass for numbers:
// {"i": "<decimal>"}, {"d": <number>}, {"s": <text>}, {"b": <base64>},
// {"ref": <record name>, "del": <bool>} and {"att": <attachment name>, "sha256": <hex>}. An
// asset's bytes are the document's attachment, whose name comes from the field's key alone.
// Deletions are written as tombstones that keep "type" and "by", so the change feed can say
// what kind of record went and who deleted it. A tombstone with "undone": true is no deletion:
// a refused batch took back a record it had just made, so the record never was.
class CouchDocument
{
public:
    // The field naming the client that wrote a document.
    static inline const QString kWriterKey = QStringLiteral("by");
    // The field marking the tombstone of a record a refused batch made and took back.
    static inline const QString kUndoneKey = QStringLiteral("undone");

    // The documents of `database` with these identifiers (in one request).
    static CouchLoadedDocuments load(const CouchConnection &couch, const QString &database, const QStringList &ids);

    static QJsonValue encodeValue(const QVariant &value); // not for assets
    // A stored value; an asset comes back as CloudAsset whose filePath is the attachment name.
    static std::optional<QVariant> decodeValue(const QJsonValue &value);
    static QString attachmentName(const QString &fieldKey);

    // The parts of a record document, checked: none when the document is not one (a missing or
    // non-text "_rev", a field of an unknown form…).
    struct Parsed
    {
        QString recordName;
        QString recordType;
        QString changeTag;
        qint64 modifiedMs = 0;
        QVariantMap values;           // assets as CloudAsset{attachment name}
        QHash<QString, QString> sha256; // by attachment name, as the field recorded it
        QJsonObject attachments;      // the stubs, by attachment name
    };
    static std::variant<Parsed, CouchFailure> parse(const QJsonObject &document);

    // A change feed's sequence as the server gave it (a number on some servers, an opaque text on
    // others), to be sent back as it was; empty for anything else.
    static QString sequenceText(const QJsonValue &value);

    // The DeleteSelf targets among encoded fields, for the "dels" index.
    static QJsonArray deleteSelfTargets(const QJsonObject &fields);
};

} // namespace velto::platform::cloud
