#pragma once

#include <QPalette>

namespace velto::foundation {

// The palette of the application's windows in the dark or the light appearance (the style's
// standard palette for light).
QPalette appearancePalette(bool dark);

} // namespace velto::foundation
