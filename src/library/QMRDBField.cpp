#include "library/QMRDBField.h"

QString qmrEmptyText()
{
    static const QString empty = QStringLiteral("");
    return empty;
}

bool QMRDBField::accepts(const QVariant &value) const
{
    if (!value.isValid())
        return true;
    if (isText())
        return value.metaType().id() == QMetaType::QString;
    switch (value.metaType().id()) {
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
        return true;
    default:
        return false;
    }
}

namespace qmrdb_detail {

// A missing number reads as 0; each kind takes the value through its own width, as the cloud
// reader does (32-bit fields through their 32-bit value, sortType through its unsigned value).
QVariant numberValue(QMRDBField::Kind kind, const QVariant &value)
{
    switch (kind) {
    case QMRDBField::Kind::Int32:
        return QVariant::fromValue(static_cast<qint32>(value.toLongLong()));
    case QMRDBField::Kind::Int64:
        return QVariant::fromValue(value.toLongLong());
    case QMRDBField::Kind::UInt64:
        return QVariant::fromValue(value.toULongLong());
    case QMRDBField::Kind::Bool:
        return QVariant::fromValue(value.toBool());
    default:
        return value;
    }
}

} // namespace qmrdb_detail
