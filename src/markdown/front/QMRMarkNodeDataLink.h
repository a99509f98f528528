#pragma once

#include "platform/IcuRegex.h"

#include <QString>

// The link or image part of a node record; also the record of a link to a library document.
struct QMRMarkNodeDataLink {
    bool isImage = false;
    QString url;
    // The link title, or the link's text for library links.
    QString title;
    // The part of the text that the highlighter paints with the link-address style.
    velto::platform::TextRange darkColorRange{0, 0};
};
