// Closing a block of the block parser: end position, then completion by kind.
#pragma once

#include "markdown/engine/parser.h"

// Closes the block and returns its parent (taken before a paragraph left empty is freed).
cmark_node *finalize(cmark_block_parser *parser, cmark_node *b);
// Moves the link reference definitions at the start of a paragraph into the reference map;
// true when something other than blanks remains.
bool take_reference_definitions(cmark_block_parser *parser, cmark_node *b);
