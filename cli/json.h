// JSON text for `info --json` and `check --json`.
#pragma once

#include <string>

#include "cli/outcome.h"
#include "cli/reader.h"

namespace cli {

// Appends `s` (UTF-8) as a JSON string literal.
void JsonString(std::string* out, const std::string& s);

// One file's object: the open, every section (header, palette size,
// compressed strips, lines), the warnings, the error when the file could
// not be read, and with `properties` every document property.
std::string DocumentJson(const Reading& r, const Outcome& outcome, bool properties);

}  // namespace cli
