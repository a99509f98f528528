#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

// Small conveniences on colours, paths, views and controls that the windows share, and the
// checks some views make of the toolkit's age.
namespace qmr::view {

// False for an invalid colour; else whether red + green + blue (0 to 1 each) is below 1.5.
bool qmr_isDarkColor(const QColor &color);

// A rounded rectangle with the radius on both axes.
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, qreal cornerRadius);

void qmr_setTitle(QLabel *field, const QString &title);
void qmr_setTitle(QLineEdit *field, const QString &title);
void qmr_setTitle(QAbstractButton *button, const QString &title);
// Clicking the button runs `action` while `target` lives.
void qmr_setClickAction(QAbstractButton *button, QObject *target, std::function<void()> action);
// The family and style a person would read, "DejaVu Sans Bold".
QString qmr_displayName(const QFont &font);
void qmr_setNeedsDisplay(QWidget *view);

// Toolkit version tests. The application targets only current desktops, so the toolkit counts as
// the newest each check knows of; the checks on a given version number stay for the callers that
// branch on them and for their tests. Version numbers are rounded down before comparing.
constexpr double kCurrentAppKitVersion = 2487;
bool qmr_is_macos_10_10_or_later(double appKitVersion = kCurrentAppKitVersion);
bool qmr_is_macos_10_11_or_later(double appKitVersion = kCurrentAppKitVersion);
bool qmr_is_not_macos_10_12(double appKitVersion = kCurrentAppKitVersion);
bool qmr_is_macos_10_14_or_later(double appKitVersion = kCurrentAppKitVersion);

} // namespace qmr::view
