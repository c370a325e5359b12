#pragma once
// Identifier quoting for generated SQL: only names from the table schemas of our own code are
// written into statement text, always quoted; every value is bound to a "?" placeholder instead.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::db {

struct SQLIdentifier {
    /// The name in double quotes, each double quote inside it doubled; nothing else is changed.
    static std::string quoted(std::string_view name);
    /// Statement fragments joined by `separator` ("a, b", "x = ? AND y = ?").
    static std::string joined(const std::vector<std::string>& parts, std::string_view separator);
};

} // namespace zentrova::db
