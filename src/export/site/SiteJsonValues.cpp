/*
 * Decides by the QVariant's type how a JSON value reads as a boolean; it keeps no state.
 */
#include "export/site/SiteJsonValues.h"

std::optional<bool> siteBooleanOfJsonValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("yes") || text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("no") || text == QLatin1String("false"))
            return false;
        return text.toDouble() != 0.0; // other text reads false
    }
    default:
        return std::nullopt;
    }
}
