#include "foundation/helpers/CurrentLineColor.h"

namespace velto::helpers {

QColor shiftedLineBackground(const QColor &color, double amount, double zeroReadsAs)
{
    double components[3] = {0.0, 0.0, 0.0};
    if (color.isValid()) {
        const QColor rgb = color.toRgb();
        components[0] = rgb.redF();
        components[1] = rgb.greenF();
        components[2] = rgb.blueF();
    }
    for (double &component : components) {
        if (component == 0.0)
            component = zeroReadsAs;
    }
    // QColor keeps 16 bits per channel, so a red of exactly 0.5 arrives as 32768/65535; half a
    // step of tolerance keeps it "not greater than 0.5", as the rule means.
    const double step = components[0] > 0.5 + 0.5 / 65535.0 ? -amount : amount;
    for (double &component : components) {
        component += step;
        if (component < 0.0)
            component = 0.0;
        if (component > 1.0)
            component = 0.97;
    }
    return QColor::fromRgbF(float(components[0]), float(components[1]), float(components[2]), 1.0f);
}

} // namespace velto::helpers
