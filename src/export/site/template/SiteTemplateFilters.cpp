#include "export/site/template/SiteTemplateFilters.h"

#include "platform/IcuStrings.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/locid.h>

#include <cmath>
#include <optional>

namespace velto::site::filters {

namespace {

// The JSON form of a value built only of JSON values; nothing when anything in it has none
// (a date, a colour, an invalid value, a number that is not finite).
std::optional<QJsonValue> jsonOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return QJsonValue(number);
    }
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant &element : value.toList()) {
            const std::optional<QJsonValue> json = jsonOf(element);
            if (!json)
                return std::nullopt;
            array.append(*json);
        }
        return QJsonValue(array);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const std::optional<QJsonValue> json = jsonOf(it.value());
            if (!json)
                return std::nullopt;
            object.insert(it.key(), *json);
        }
        return QJsonValue(object);
    }
    default:
        return std::nullopt;
    }
}

QString titleCase(const QString &text)
{
    icu::UnicodeString unicode = velto::platform::icu_strings::copy(text);
    unicode.toTitle(nullptr, icu::Locale::getDefault());
    return velto::platform::icu_strings::toQString(unicode);
}

} // namespace

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString textOf(const QVariant &value, const DateFormatting &formatDate, const QString &datePattern)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QString();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        return formatDate(value.toDateTime(), datePattern);
    case QMetaType::QColor:
        return value.value<QColor>().name(QColor::HexRgb);
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const std::optional<QJsonValue> json = jsonOf(value);
        if (!json)
            return QStringLiteral("[]");
        const QJsonDocument document =
            json->isArray() ? QJsonDocument(json->toArray()) : QJsonDocument(json->toObject());
        return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    }
    default:
        if (isNumber(value))
            return QString::number(value.toLongLong());
        return value.toString();
    }
}

bool isTrue(const QVariant &value)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return false;
    if (isNumber(value))
        return value.toDouble() != 0.0;
    return true;
}

bool compare(const QVariant &left, const QString &op, const QVariant &right,
             const std::function<QString(const QVariant &)> &text)
{
    if (op == QLatin1String("and") || op == QLatin1String("&&"))
        return isTrue(left) && isTrue(right);
    if (op == QLatin1String("or") || op == QLatin1String("||"))
        return isTrue(left) || isTrue(right);
    if (op == QLatin1String("equalsstring"))
        return text(left) == text(right);
    if (op == QLatin1String("notequalsstring"))
        return text(left) != text(right);

    const bool numeric = isNumber(left) && isNumber(right);
    if (op == QLatin1String("%")) {
        if (!numeric)
            return false;
        const double divisor = right.toDouble();
        return divisor != 0.0 && std::fmod(left.toDouble(), divisor) == 0.0;
    }
    int order = 0;
    if (numeric) {
        const double a = left.toDouble();
        const double b = right.toDouble();
        order = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        order = text(left).compare(text(right));
    }
    if (op == QLatin1String("=") || op == QLatin1String("=="))
        return order == 0;
    if (op == QLatin1String("!=") || op == QLatin1String("<>"))
        return order != 0;
    if (op == QLatin1String(">"))
        return order > 0;
    if (op == QLatin1String("<"))
        return order < 0;
    if (op == QLatin1String(">="))
        return order >= 0;
    if (op == QLatin1String("<="))
        return order <= 0;
    return false;
}

QString escapeXml(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&apos;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QVariant apply(const QString &name, const QStringList &arguments, const QVariant &value,
               const std::function<QString(const QVariant &)> &text, const DateFormatting &formatDate)
{
    if (name == QLatin1String("uppercase"))
        return text(value).toUpper();
    if (name == QLatin1String("lowercase"))
        return text(value).toLower();
    if (name == QLatin1String("capitalized"))
        return titleCase(text(value));
    if (name == QLatin1String("escape"))
        return escapeXml(text(value));
    if (name == QLatin1String("date_format")) {
        // Text (the builder hands dates already formatted) stays as it is.
        if (value.typeId() != QMetaType::QDateTime || arguments.isEmpty())
            return value;
        return formatDate(value.toDateTime(), arguments.join(QLatin1Char(' ')));
    }
    if (name == QLatin1String("color_format")) {
        if (value.typeId() != QMetaType::QColor || arguments.value(0) != QLatin1String("hex"))
            return value;
        return value.value<QColor>().name(QColor::HexRgb).mid(1).toLower();
    }
    return value;
}

} // namespace velto::site::filters
