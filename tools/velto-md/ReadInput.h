#pragma once

#include <string>

namespace velto::tools {

// Reads all of standard input in large blocks (sized from the file when it is one). Answers
// false on a read error.
bool readInput(std::string *input);

// Writes the bytes to standard output in one call (repeated only for a partial write). Answers
// false on a write error.
bool writeOutput(const char *data, size_t size);

} // namespace velto::tools
