// JSON text for `info --json` and `check --json` (shape version 2, every
// member described in the manual page).
#pragma once

#include <string>

#include "cli/outcome.h"
#include "cli/reader.h"

namespace cli {

// The version of the shape: a change of members or of their types changes it.
constexpr int kJsonSchema = 2;

// Appends `s` (UTF-8) as a JSON string literal.
void JsonString(std::string* out, const std::string& s);

// A property value for people: terminating zeros dropped (the raw value
// stays in "rawValue" and in `trace`).
std::string ShownValue(const std::string& value);

// One file's object: the open, every section (header and its words,
// palette size, compressed strips, lines, the reason of a refusal), the
// warnings, the error when the file could not be read, and with
// `properties` every document property with its tag, group and known name.
std::string DocumentJson(const Reading& r, const Outcome& outcome, bool properties);

}  // namespace cli
