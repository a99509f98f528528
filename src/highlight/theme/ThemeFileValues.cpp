/*
 * Converts theme-file values, with colours going both ways through QMRCommon and flags on reading
 * only.
 */
#include "highlight/theme/ThemeFileValues.h"

#include "foundation/helpers/QMRCommon.h"

#include <QRegularExpression>

namespace velto::highlight {

QString themeTextFromColor(const QColor &color)
{
    return QMRCommon::hexColorStringWithColor(color);
}

QColor colorFromThemeText(const QString &text, QStringList *warnings, const QString &member)
{
    if (text.isEmpty())
        return {};
    static const QRegularExpression sixHexDigits(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    // The pattern decides only on the warning: "fff" is reported, yet still goes on to the
    // scanner.
    if (warnings && !sixHexDigits.match(text).hasMatch())
        warnings->append(QStringLiteral("colour \"%1\" of \"%2\" is not six hexadecimal digits").arg(text, member));
    return QMRCommon::colorWithHexColorString(text).value_or(QColor());
}

bool flagFromThemeValue(const QJsonValue &value)
{
    // Numbers are tested apart because toBool() gives false for anything but a JSON boolean.
    return value.isDouble() ? value.toDouble() != 0.0 : value.toBool();
}

} // namespace velto::highlight
