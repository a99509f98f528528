#pragma once

#include "platform/IcuRegex.h"

// Marks the text of a table; the highlighter stores it as the value of its table text attribute.
struct QMRMarkNodeDataTable {
    velto::platform::TextRange range{0, 0};
};
