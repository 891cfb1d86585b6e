// A small JSON text builder for `info --json`.
#pragma once

#include <string>

namespace cli {

// Appends `s` (UTF-8) as a JSON string literal.
void JsonString(std::string* out, const std::string& s);

}  // namespace cli
