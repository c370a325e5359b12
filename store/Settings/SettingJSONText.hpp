#pragma once
// The JSON writing rules that setting values share (cpp-only): how a real is written and the one
// compact sorted writer, so the setting table, the earlier storage and the account document agree.

#include "platform/Json.hpp"

#include <optional>
#include <string>

namespace zentrova::store::detail {

/// A real as the setting table writes it: a whole number below 2^53 as an integer, any other finite
/// number as itself; nothing for an infinity or a NaN.
std::optional<platform::Json> writableReal(double value);
/// Compact text, members sorted, "/" escaped on request; nothing when the writer fails.
std::optional<std::string> writeJSON(const platform::Json& value, bool escapeSlashes);
/// Canonical equivalence of two UTF-8 texts.
bool sameText(const std::string& a, const std::string& b);

} // namespace zentrova::store::detail
