#pragma once

#include <QColor>

namespace velto::helpers {

// The current-line background shared by the editor and the quick note: components that are
// exactly 0 read as `zeroReadsAs`; the step is `amount`, negated when red is above 0.5; results
// below 0 become 0 and then results above 1 become 0.97. An invalid colour reads as black.
QColor shiftedLineBackground(const QColor &color, double amount, double zeroReadsAs);

} // namespace velto::helpers
