/*
 * Looks interface texts up through Qt's translations, which give the key back when none matches.
 */
#include "platform/Localization.h"

#include <QCoreApplication>

namespace velto::platform {

QString localizedString(const char *key)
{
    return QCoreApplication::translate("Velto", key);
}

QString localizedString(const QString &key)
{
    return localizedString(key.toUtf8().constData());
}

} // namespace velto::platform
