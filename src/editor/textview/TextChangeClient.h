#pragma once

#include "platform/IcuRegex.h"

#include <QString>

namespace velto::editor {

using velto::platform::TextRange;

// What a text view adds to the one edit path of the editing primitives: a change check that may
// refuse (and records what it accepted) and a notice after the change. A plain QPlainTextEdit
// has neither; the editor text view implements both.
class TextChangeClient
{
public:
    virtual ~TextChangeClient() = default;

    // Whether the text in `range` may change. The view decides by the range (read-only state, the
    // pictures it holds), not by what replaces it, so a command rewriting many lines need not
    // spell out the whole rewritten text to ask.
    virtual bool shouldChangeTextInRange(TextRange range) = 0;
    // After an accepted change was made.
    virtual void didChangeText() = 0;
    // After the last change of a command (an UndoStep) was made.
    virtual void editGroupEnded() {}
};

} // namespace velto::editor
