/*
 * Converts extension values between stored JSON text and a map. Reading and writing both pass each
 * value through textValue(), so the map and the JSON hold only strings. Merging and filling
 * template variables build on the same reader.
 */
#include "export/site/SiteExtensionValues.h"

#include "foundation/helpers/StringHelpers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// True becomes "1" and false "0"; numbers take their shortest form, so 2.0 gives "2" and 0.5 gives
// "0.5". Null, arrays and objects fall to the default case.
QString textValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return QString(QLatin1String(""));
    }
}

} // namespace

QVariantMap SiteExtensionValues::valuesWithJsonText(const QString &text)
{
    QVariantMap values;
    const QVariant json = qmr::string::buildJsonObjectByString(text);
    if (json.typeId() != QMetaType::QVariantMap)
        return values;
    const QVariantMap object = json.toMap();
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        values.insert(it.key(), textValue(it.value()));
    return values;
}

QString SiteExtensionValues::jsonTextWithValues(const QVariantMap &values)
{
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object.insert(it.key(), textValue(it.value()));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Stored {"a":"1","b":"2"} with input b = "3" gives {"a":"1","b":"3"}. Stored text that isn't a
// JSON object adds nothing, so the result then holds the inputs alone.
QString SiteExtensionValues::postExtValueByMerging(const QString &storedText, const QVariantMap &inputs)
{
    QVariantMap values = valuesWithJsonText(storedText);
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it)
        values.insert(it.key(), textValue(it.value()));
    return jsonTextWithValues(values);
}

void SiteExtensionValues::insertTemplateVariables(QVariantMap &variables, const QString &storedText)
{
    const QVariantMap values = valuesWithJsonText(storedText);
    // A stored "color" becomes "ext_color" and replaces a variable already under that name.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        variables.insert(QStringLiteral("ext_") + it.key(), it.value());
}
