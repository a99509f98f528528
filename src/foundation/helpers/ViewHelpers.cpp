/*
 * Small stateless helpers that classify colours, build paths, update widgets, name fonts and
 * compare toolkit versions. The widget helpers do nothing when given a null pointer. The version
 * checks depend only on the number passed in.
 */
#include "foundation/helpers/ViewHelpers.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace qmr::view {

bool qmr_isDarkColor(const QColor &color)
{
    if (!color.isValid())
        return false;
    const QColor rgb = color.toRgb();
    // Alpha plays no part. Pure red sums to 1.0 and is dark; white sums to 3.0 and is not.
    return rgb.redF() + rgb.greenF() + rgb.blueF() < 1.5;
}

QPainterPath bezierPathWithRoundedRect(const QRectF &rect, qreal cornerRadius)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

void qmr_setTitle(QLabel *field, const QString &title)
{
    if (field)
        field->setText(title);
}

void qmr_setTitle(QLineEdit *field, const QString &title)
{
    if (field)
        field->setText(title);
}

void qmr_setTitle(QAbstractButton *button, const QString &title)
{
    if (button)
        button->setText(title);
}

void qmr_setClickAction(QAbstractButton *button, QObject *target, std::function<void()> action)
{
    if (!button || !target || !action)
        return;
    // `target` is the connection's context object, so destroying it disconnects the action.
    // Earlier connections stay: a second call makes one click run both actions.
    QObject::connect(button, &QAbstractButton::clicked, target, [action = std::move(action)] { action(); });
}

QString qmr_displayName(const QFont &font)
{
    // QFontInfo describes the font actually matched, so the family can differ from the one
    // requested.
    const QFontInfo info(font);
    const QString style = info.styleName();
    if (style.isEmpty() || style == QLatin1String("Regular") || style == QLatin1String("Book"))
        return info.family();
    return info.family() + QLatin1Char(' ') + style;
}

void qmr_setNeedsDisplay(QWidget *view)
{
    if (view)
        view->update();
}

bool qmr_is_macos_10_10_or_later(double appKitVersion)
{
    // Strictly greater, unlike the >= checks below: 1265.9 rounds down to 1265 and gives false,
    // 1266 gives true.
    return std::floor(appKitVersion) > 1265;
}

bool qmr_is_macos_10_11_or_later(double appKitVersion)
{
    return std::floor(appKitVersion) >= 1404;
}

bool qmr_is_not_macos_10_12(double appKitVersion)
{
    return std::floor(appKitVersion) != 1504;
}

bool qmr_is_macos_10_14_or_later(double appKitVersion)
{
    return std::floor(appKitVersion) >= 1671;
}

} // namespace qmr::view
