#pragma once

#include <QString>

// The code or math part of a node record.
struct QMRMarkNodeDataCodeBlock {
    // A span inside a line rather than a block.
    bool isInline = false;
    // The fence language; "math" for math.
    QString langName;
    // The code or the TeX text.
    QString codeString;
};
