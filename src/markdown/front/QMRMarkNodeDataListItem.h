#pragma once

#include "platform/IcuRegex.h"

#include <QtGlobal>

// The list-item part of a node record, filled by the highlighter.
struct QMRMarkNodeDataListItem {
    // The item begins with a task box.
    bool isTaskList = false;
    // The item's content offset in characters.
    qint64 padding = 0;
    // Indentation of the marker.
    qint64 markerOffset = 0;
    // The item's leading characters.
    velto::platform::TextRange offsetCharsRange{0, 0};
    // The three-character task box.
    velto::platform::TextRange taskCharsRange{0, 0};
};
