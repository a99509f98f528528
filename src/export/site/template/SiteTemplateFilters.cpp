/*
 * Implements what templates do with values: turning them into text, testing and comparing them,
 * and filtering them. All of it is done by free functions without shared state, which branch on
 * the type held in the QVariant. Text for comparisons and filters comes from a callback, so that
 * dates and numbers read the same there as in the output, and date formatting is passed in
 * likewise.
 */
#include "export/site/template/SiteTemplateFilters.h"

#include "platform/IcuStrings.h"

#include <QColor>
#include <QJsonDocument>

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace velto::site::filters {

namespace {

// Whether a value is built only of JSON values (texts, booleans, finite numbers, null, lists
// and dictionaries of them): a date, a colour or an invalid value inside has no JSON form.
bool hasJsonForm(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        // Recurses into each element. An empty list passes, since there is nothing in it to
        // refuse.
        return std::all_of(list.cbegin(), list.cend(), hasJsonForm);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.cbegin(), map.cend(), hasJsonForm);
    }
    default:
        // Booleans pass as numbers here. Infinity and NaN are refused because JSON cannot write
        // them, and an invalid value fails as it is no number.
        return isNumber(value) && std::isfinite(value.toDouble());
    }
}

QString titleCase(const QString &text)
{
    // ICU changes the string in place, so it works on a copy. The null iterator makes ICU find the
    // words itself, by the rules of the process's default locale.
    icu::UnicodeString unicode = velto::platform::icu_strings::copy(text);
    unicode.toTitle(nullptr, icu::Locale::getDefault());
    return velto::platform::icu_strings::toQString(unicode);
}

} // namespace

bool isNumber(const QVariant &value)
{
    // Booleans count: a template compares and tests them as 1 and 0.
    static constexpr int kNumberTypes[] = {QMetaType::Bool,     QMetaType::Int,   QMetaType::UInt,  QMetaType::Long,
                                           QMetaType::ULong,    QMetaType::LongLong, QMetaType::ULongLong,
                                           QMetaType::Short,    QMetaType::UShort, QMetaType::Double, QMetaType::Float};
    return std::find(std::begin(kNumberTypes), std::end(kNumberTypes), value.typeId()) != std::end(kNumberTypes);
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
        // Writes the fewest digits that read back as the same number, so 0.1 prints as "0.1".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        return formatDate(value.toDateTime(), datePattern);
    case QMetaType::QColor:
        return value.value<QColor>().name(QColor::HexRgb);
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // One unsuitable value at any depth turns the whole text into "[]", not just its own
        // place.
        if (!hasJsonForm(value))
            return QStringLiteral("[]");
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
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
    // Being present is enough: an empty text, the text "0" and an empty list all count as true.
    return true;
}

bool compare(const QVariant &left, const QString &op, const QVariant &right,
             const std::function<QString(const QVariant &)> &text)
{
    // The logical operators come before any conversion to text or number, as they need only the
    // truth of each side; an invalid value counts as false.
    if (op == QLatin1String("and") || op == QLatin1String("&&"))
        return isTrue(left) && isTrue(right);
    if (op == QLatin1String("or") || op == QLatin1String("||"))
        return isTrue(left) || isTrue(right);
    if (op == QLatin1String("equalsstring"))
        return text(left) == text(right);
    if (op == QLatin1String("notequalsstring"))
        return text(left) != text(right);

    // Both sides must be numbers to be compared as such. The number 10 is greater than 9, but the
    // text "10" sorts before the number 9, because then both are compared as text.
    const bool numeric = isNumber(left) && isNumber(right);
    if (op == QLatin1String("%")) {
        if (!numeric)
            return false;
        const double divisor = right.toDouble();
        // Asks whether the left side divides evenly: 6 % 3 holds, 7 % 3 leaves 1 and does not. A
        // zero divisor gives false.
        return divisor != 0.0 && std::fmod(left.toDouble(), divisor) == 0.0;
    }
    int order = 0;
    if (numeric) {
        const double a = left.toDouble();
        const double b = right.toDouble();
        order = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        // Case matters and the order follows character codes, not a language's sorting rules.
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
    // The apostrophe is replaced last; done earlier, the "&" of "&apos;" would itself be escaped.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;"));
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
        // The pattern was split into words when compiled; "dd", "MMM" and "yyyy" are joined again
        // to "dd MMM yyyy".
        return formatDate(value.toDateTime(), arguments.join(QLatin1Char(' ')));
    }
    if (name == QLatin1String("color_format")) {
        if (value.typeId() != QMetaType::QColor || arguments.value(0) != QLatin1String("hex"))
            return value;
        // The name starts with "#", which is cut off: pure red gives "ff0000".
        return value.value<QColor>().name(QColor::HexRgb).mid(1).toLower();
    }
    return value;
}

} // namespace velto::site::filters
