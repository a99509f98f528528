#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <type_traits>

class QMRDBBaseData;

// One persisted property of a record class: its key, its kind and how to read and write it by
// key. A record class lists its fields once, in key order; copying, archiving, the cloud field
// set and the database row mapping all walk that list.
struct QMRDBField
{
    enum class Kind {
        Int32,
        Int64,
        UInt64,
        Bool,
        Text,         // never nil: reads as the empty text when unset
        NullableText, // held as given; may be absent (a null QString)
    };

    QString key;
    Kind kind = Kind::Int64;
    std::function<QVariant(const QMRDBBaseData &)> get;
    std::function<void(QMRDBBaseData &, const QVariant &)> set;
    // The row mapping's setters, without a QVariant on the way: `setInteger` for numeric and
    // boolean fields (the value narrowed as a C cast would), `setText` for text fields (a null
    // text leaves the text absent, as `set` with an invalid value does).
    std::function<void(QMRDBBaseData &, qint64)> setInteger;
    std::function<void(QMRDBBaseData &, QString &&)> setText;

    bool isText() const { return kind == Kind::Text || kind == Kind::NullableText; }
    // Whether `value` is of a kind this field takes (numbers for numeric fields, texts for text
    // fields); archives and cloud records may hold anything.
    bool accepts(const QVariant &value) const;
};

using QMRDBFieldList = QList<QMRDBField>;

// The empty text that "never nil" text properties answer (not a null QString, so it binds as ''
// and never as NULL).
QString qmrEmptyText();

namespace qmrdb_detail {

QVariant numberValue(QMRDBField::Kind kind, const QVariant &value);

} // namespace qmrdb_detail

// A field for the data member `member` of the record class `Record`. Texts are "never nil"
// unless `nullable` is set.
template<class Record, class T>
QMRDBField qmrDBField(const char *key, T Record::*member, bool nullable = false)
{
    QMRDBField field;
    field.key = QString::fromLatin1(key);
    if constexpr (std::is_same_v<T, qint32>)
        field.kind = QMRDBField::Kind::Int32;
    else if constexpr (std::is_same_v<T, qint64>)
        field.kind = QMRDBField::Kind::Int64;
    else if constexpr (std::is_same_v<T, quint64>)
        field.kind = QMRDBField::Kind::UInt64;
    else if constexpr (std::is_same_v<T, bool>)
        field.kind = QMRDBField::Kind::Bool;
    else {
        static_assert(std::is_same_v<T, QString>, "record fields are integers, booleans or texts");
        field.kind = nullable ? QMRDBField::Kind::NullableText : QMRDBField::Kind::Text;
    }
    const QMRDBField::Kind kind = field.kind;
    field.get = [member, kind](const QMRDBBaseData &record) -> QVariant {
        const T &value = static_cast<const Record &>(record).*member;
        if constexpr (std::is_same_v<T, QString>) {
            if (kind == QMRDBField::Kind::Text && value.isNull())
                return qmrEmptyText();
        }
        return QVariant::fromValue(value);
    };
    field.set = [member, kind](QMRDBBaseData &record, const QVariant &value) {
        T &target = static_cast<Record &>(record).*member;
        if constexpr (std::is_same_v<T, QString>)
            target = value.isValid() ? value.toString() : QString();
        else
            target = qmrdb_detail::numberValue(kind, value).template value<T>();
    };
    if constexpr (std::is_same_v<T, QString>) {
        field.setText = [member](QMRDBBaseData &record, QString &&value) {
            static_cast<Record &>(record).*member = std::move(value);
        };
    } else {
        field.setInteger = [member](QMRDBBaseData &record, qint64 value) {
            static_cast<Record &>(record).*member = static_cast<T>(value);
        };
    }
    return field;
}
