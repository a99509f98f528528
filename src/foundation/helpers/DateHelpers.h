#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Operations on dates: the date text "yyyy-MM-dd'T'HH:mm:ss.SSS" (no time zone in the text), in
// the user's current locale and time zone, that publishing and upload records store.
namespace qmr::date {

QString stringFormDate(const QDateTime &date);
// Nothing when the text does not match the date text.
std::optional<QDateTime> dateFormString(const QString &text);

} // namespace qmr::date
