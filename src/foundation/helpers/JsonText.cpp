/*
 * Turns variants into JSON text and JSON text back into variants. On the way out, jsonValue and
 * the two container helpers call each other down the tree, and one value without a JSON form makes
 * the whole conversion answer nothing. The two text functions share that conversion and differ in
 * what they return on failure. The way back relies on Qt's parser and gives an invalid variant
 * when the text does not parse.
 */
#include "foundation/helpers/JsonText.h"

#include "foundation/helpers/DictionaryHelpers.h"
#include "foundation/helpers/StringHelpers.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace velto::helpers {
namespace {

// Declared ahead because jsonObject and jsonArray call it for their members, and it calls them for
// nested containers.
std::optional<QJsonValue> jsonValue(const QVariant &value);

// A template so that QVariantMap and QVariantHash share one body; both offer the key() and value()
// iterators used here.
template <typename Map>
std::optional<QJsonValue> jsonObject(const Map &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const std::optional<QJsonValue> member = jsonValue(it.value());
        if (!member)
            return std::nullopt;
        object.insert(it.key(), *member);
    }
    return object;
}

std::optional<QJsonValue> jsonArray(const QVariantList &list)
{
    QJsonArray array;
    for (const QVariant &item : list) {
        const std::optional<QJsonValue> element = jsonValue(item);
        if (!element)
            return std::nullopt;
        array.append(*element);
    }
    return array;
}

std::optional<QJsonValue> jsonValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        // A JSON null is a valid result, unlike std::nullopt, which means the value cannot be
        // expressed and stops the conversion.
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Past the signed range the number goes out as a double: 9223372036854775808 (2^63) keeps
        // its size but large values may lose their last digits, where toLongLong could not hold it
        // at all.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return QJsonValue(value.toDouble());
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // JSON has no NaN or infinity, so such a number fails the conversion and is not quietly
        // turned into null.
        if (!std::isfinite(number))
            return std::nullopt;
        return QJsonValue(number);
    }
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        // toList() turns a string list into a list of string variants, so both kinds take the same
        // path.
        return jsonArray(value.toList());
    case QMetaType::QVariantMap:
        return jsonObject(value.toMap());
    case QMetaType::QVariantHash:
        return jsonObject(value.toHash());
    case QMetaType::QJsonValue:
        return value.toJsonValue();
    case QMetaType::QJsonObject:
        return QJsonValue(value.toJsonObject());
    case QMetaType::QJsonArray:
        return QJsonValue(value.toJsonArray());
    default:
        // Dates, byte arrays and other types end here, as toString() would hide that they were not
        // JSON values.
        return std::nullopt;
    }
}

} // namespace

std::optional<QJsonDocument> jsonDocumentFromVariant(const QVariant &object)
{
    // Handled first because jsonValue has no case for a whole document and would refuse it.
    if (object.typeId() == QMetaType::QJsonDocument)
        return object.toJsonDocument();
    const std::optional<QJsonValue> value = jsonValue(object);
    if (!value)
        return std::nullopt;
    if (value->isObject())
        return QJsonDocument(value->toObject());
    if (value->isArray())
        return QJsonDocument(value->toArray());
    // A lone string, number, boolean or null has a JSON form but cannot be the top level of a
    // QJsonDocument.
    return std::nullopt;
}

} // namespace velto::helpers

QString qmr::string::ext_jsonStringWithObject(const QVariant &object, bool compact)
{
    const std::optional<QJsonDocument> document = velto::helpers::jsonDocumentFromVariant(object);
    if (!document)
        return QString(QLatin1String(""));
    return QString::fromUtf8(document->toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented));
}

QString qmr::dictionary::ext_jsonStringWithPrettyPrint(const QVariantMap &dictionary, bool prettyPrint)
{
    const std::optional<QJsonDocument> document = velto::helpers::jsonDocumentFromVariant(dictionary);
    // Falls back to an empty object, so the result still parses as JSON, whereas
    // ext_jsonStringWithObject falls back to an empty string.
    if (!document)
        return QStringLiteral("{}");
    return QString::fromUtf8(document->toJson(prettyPrint ? QJsonDocument::Indented : QJsonDocument::Compact));
}

QVariant qmr::string::buildJsonObjectByString(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return {};
    if (document.isObject())
        return document.object().toVariantMap();
    // A document that is neither null nor an object holds an array: "[1,2]" gives a list of two,
    // "{}" an empty map.
    return document.array().toVariantList();
}
