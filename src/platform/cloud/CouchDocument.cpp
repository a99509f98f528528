/*
 * Translates record values to and from the JSON stored in a record's document, checks documents
 * the server returns, and looks documents up in bulk. The functions share no state; what ties them
 * together is the stored format, so decodeValue has to accept what encodeValue writes. parse runs
 * each field through decodeValue and checks assets against attachmentName, giving either a
 * complete record or the first failure it meets. load works one level below: it sorts raw
 * documents into live and deleted, and leaves parsing them to its caller.
 */
#include "platform/cloud/CouchDocument.h"

#include "platform/cloud/CouchNames.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace velto::platform::cloud {

namespace {

// These keys are part of the stored format: changing one makes existing documents unreadable to
// decodeValue. CouchZoneBatch::savedDocument spells out "att" and "sha256" itself, so those two
// have to change in both places.
const QLatin1String kInteger("i");
const QLatin1String kDouble("d");
const QLatin1String kText("s");
const QLatin1String kBytes("b");
const QLatin1String kReference("ref");
const QLatin1String kDeleteSelf("del");
const QLatin1String kAttachment("att");
const QLatin1String kSha256("sha256");

CouchFailure notARecord(const QString &what)
{
    return CouchFailure::malformedAnswer(QStringLiteral("a record document %1").arg(what));
}

// A SHA-256 digest is 32 bytes, so 64 hex digits. Upper-case digits are refused, because
// QByteArray::toHex, which produces the stored digests, writes lower case.
bool isHexDigest(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

} // namespace

// Chooses the form by the exact meta type, so a plain int is not taken for a 64-bit integer. A
// type without a form gives a null JSON value, which decodeValue does not accept.
QJsonValue CouchDocument::encodeValue(const QVariant &value)
{
    if (holdsReference(value)) {
        const CloudReference reference = value.value<CloudReference>();
        return QJsonObject{{kReference, reference.recordID.recordName},
                           {kDeleteSelf, reference.action == CloudReferenceAction::DeleteSelf}};
    }
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
        // Sent as text because a JSON number is read as a double, which is exact only up to 2^53:
        // 9007199254740993 would come back as 9007199254740992.
        return QJsonObject{{kInteger, QString::number(value.toLongLong())}};
    case QMetaType::Double: {
        const double number = value.toDouble();
        // JSON has no infinities or NaN; their text form reads back through toDouble().
        if (!std::isfinite(number))
            return QJsonObject{{kDouble, QString::number(number)}};
        return QJsonObject{{kDouble, number}};
    }
    case QMetaType::QString:
        return QJsonObject{{kText, value.toString()}};
    case QMetaType::QByteArray:
        return QJsonObject{{kBytes, QString::fromLatin1(value.toByteArray().toBase64())}};
    default:
        return QJsonValue();
    }
}

// Each form requires its exact number of keys, so an object with an extra or unknown key matches
// none and gives no value. For that reason the order of the tests does not matter.
std::optional<QVariant> CouchDocument::decodeValue(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    if (object.size() == 1 && object.value(kInteger).isString()) {
        bool ok = false;
        // A number outside 64 bits, such as 9223372036854775808, clears ok and is refused instead
        // of being clamped.
        const qint64 number = object.value(kInteger).toString().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant::fromValue(number)) : std::nullopt;
    }
    if (object.size() == 1 && object.contains(kDouble)) {
        const QJsonValue number = object.value(kDouble);
        if (number.isDouble())
            return QVariant(number.toDouble());
        // Text is accepted for the three non-finite values alone. A finite number written as text,
        // such as "1.5", is refused, and so is any other JSON type, for which toString() gives an
        // empty text.
        const QString text = number.toString();
        if (text == QLatin1String("inf") || text == QLatin1String("-inf") || text == QLatin1String("nan"))
            return QVariant(text.toDouble());
        return std::nullopt;
    }
    if (object.size() == 1 && object.value(kText).isString())
        return QVariant(object.value(kText).toString());
    if (object.size() == 1 && object.value(kBytes).isString()) {
        const QByteArray text = object.value(kBytes).toString().toLatin1();
        // Without the abort option Qt skips invalid characters and returns altered bytes; with it,
        // damaged base64 makes the whole value fail.
        QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    if (object.size() == 2 && object.value(kReference).isString() && object.value(kDeleteSelf).isBool()
        && !object.value(kReference).toString().isEmpty()) {
        CloudReference reference;
        reference.recordID.recordName = object.value(kReference).toString();
        reference.action = object.value(kDeleteSelf).toBool() ? CloudReferenceAction::DeleteSelf
                                                               : CloudReferenceAction::None;
        return QVariant::fromValue(reference);
    }
    // The digest is checked for its form here but not returned, as CloudAsset carries just the
    // attachment name; parse reads it again from the raw JSON.
    if (object.size() == 2 && object.value(kAttachment).isString() && object.value(kSha256).isString()
        && isHexDigest(object.value(kSha256).toString()) && !object.value(kAttachment).toString().isEmpty())
        return QVariant::fromValue(CloudAsset{object.value(kAttachment).toString()});
    return std::nullopt;
}

// Distinct keys give distinct names because the escaping can be reversed: "photo" becomes "fphoto"
// and "Photo" becomes "f_50hoto".
QString CouchDocument::attachmentName(const QString &fieldKey)
{
    // Escaped to [a-z0-9_]: no '/' or leading '_', which the server reads as paths or reserves.
    return QLatin1Char('f') + CouchNames::escaped(fieldKey);
}

// Stops at the first part that fails, so a caller never sees a half-filled Parsed.
std::variant<CouchDocument::Parsed, CouchFailure> CouchDocument::parse(const QJsonObject &document)
{
    Parsed parsed;
    // A missing or non-text "_id" reads as an empty text, which recordName refuses along with
    // identifiers that lack the record prefix.
    const std::optional<QString> name = CouchNames::recordName(document.value(QLatin1String("_id")).toString());
    if (!name)
        return notARecord(QStringLiteral("has no record identifier"));
    parsed.recordName = *name;
    const QJsonValue rev = document.value(QLatin1String("_rev"));
    if (!rev.isString() || rev.toString().isEmpty())
        return notARecord(QStringLiteral("has no revision"));
    parsed.changeTag = rev.toString();
    const QJsonValue type = document.value(QLatin1String("type"));
    if (!type.isString() || type.toString().isEmpty())
        return notARecord(QStringLiteral("has no type"));
    parsed.recordType = type.toString();
    const QJsonValue modified = document.value(QLatin1String("modified"));
    if (!modified.isDouble())
        return notARecord(QStringLiteral("has no modification date"));
    parsed.modifiedMs = static_cast<qint64>(modified.toDouble());
    const QJsonValue fields = document.value(QLatin1String("fields"));
    // A record without assets has no "_attachments" at all, so undefined is accepted and becomes
    // an empty object; any other non-object is an error.
    const QJsonValue attachments = document.value(QLatin1String("_attachments"));
    if (!fields.isObject() || !(attachments.isUndefined() || attachments.isObject()))
        return notARecord(QStringLiteral("has fields of the wrong type"));
    parsed.attachments = attachments.toObject();
    const QJsonObject fieldObject = fields.toObject();
    for (auto it = fieldObject.constBegin(); it != fieldObject.constEnd(); ++it) {
        const std::optional<QVariant> value = decodeValue(it.value());
        if (!value || it.key().isEmpty())
            return notARecord(QStringLiteral("has a field of an unknown form"));
        if (holdsAsset(*value)) {
            // An asset may point only at the attachment derived from its own key, and the document
            // must list it. A field "photo" naming "ficon" is refused even if "ficon" exists.
            const QString attachment = value->value<CloudAsset>().filePath;
            if (attachment != attachmentName(it.key()) || !parsed.attachments.value(attachment).isObject())
                return notARecord(QStringLiteral("names an attachment it does not have"));
            parsed.sha256.insert(attachment, it.value().toObject().value(kSha256).toString());
        }
        parsed.values.insert(it.key(), *value);
    }
    return parsed;
}

QString CouchDocument::sequenceText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Goes through an integer because QString::number on a double keeps six significant digits:
    // 12345678 would become "1.23457e+07", which is no longer the server's sequence.
    if (value.isDouble())
        return QString::number(static_cast<qint64>(value.toDouble()));
    return QString();
}

// An identifier found in neither map is one the server listed as unknown. Check failure first:
// when it is set, the maps may be empty or only partly filled.
CouchLoadedDocuments CouchDocument::load(const CouchConnection &couch, const QString &database, const QStringList &ids)
{
    CouchLoadedDocuments loaded;
    if (ids.isEmpty()) {
        // Still tell a missing zone apart.
        const CouchResult info = couch.request("GET", {database}, {}, std::nullopt, CouchFailure::Subject::Database);
        loaded.failure = info.failure;
        return loaded;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("include_docs"), QStringLiteral("true"));
    const CouchResult result = couch.request("POST", {database, QStringLiteral("_all_docs")}, query,
                                             QJsonDocument(QJsonObject{{"keys", QJsonArray::fromStringList(ids)}}),
                                             CouchFailure::Subject::Database);
    if (result.failure) {
        loaded.failure = result.failure;
        return loaded;
    }
    const QJsonValue rows = result.json.object().value(QLatin1String("rows"));
    if (!rows.isArray()) {
        loaded.failure = CouchFailure::malformedAnswer(QStringLiteral("a document list has no rows"));
        return loaded;
    }
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    for (const QJsonValue &rowValue : rows.toArray()) {
        const QJsonObject row = rowValue.toObject();
        // An error row stands for an identifier the server does not know. It is not a failure of
        // the request, since a record about to be created looks just like this.
        if (row.contains(QLatin1String("error")))
            continue;
        const QString id = row.value(QLatin1String("id")).toString();
        const QJsonObject value = row.value(QLatin1String("value")).toObject();
        if (!wanted.contains(id)) {
            loaded.failure = CouchFailure::malformedAnswer(QStringLiteral("a document list names another document"));
            return loaded;
        }
        // Has to come before the check of "doc", which is null for a deleted document. The
        // revision is kept because the tombstone can be read later only by naming it.
        if (value.value(QLatin1String("deleted")).toBool()) {
            loaded.deletedRevs.insert(id, value.value(QLatin1String("rev")).toString());
            continue;
        }
        const QJsonValue document = row.value(QLatin1String("doc"));
        // Skipping such a row would make an existing document look missing, and a save would then
        // treat its record as new.
        if (!document.isObject() || document.toObject().value(QLatin1String("_id")).toString() != id) {
            loaded.failure = CouchFailure::malformedAnswer(QStringLiteral("a listed document is missing"));
            return loaded;
        }
        loaded.live.insert(id, document.toObject());
    }
    return loaded;
}

// Recognises references by their keys, without decoding the values. Two DeleteSelf references to
// the same record give one target, and a reference whose "del" is false gives none.
QJsonArray CouchDocument::deleteSelfTargets(const QJsonObject &fields)
{
    QJsonArray targets;
    for (const QJsonValue &value : fields) {
        const QJsonObject object = value.toObject();
        if (object.value(kReference).isString() && object.value(kDeleteSelf).toBool()
            && !targets.contains(object.value(kReference)))
            targets.append(object.value(kReference));
    }
    return targets;
}

} // namespace velto::platform::cloud
