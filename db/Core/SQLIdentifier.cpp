/*
 * Builds pieces of SQL text from names and ready-made fragments.
 */
#include "db/Core/SQLIdentifier.hpp"

namespace zentrova::db {

std::string SQLIdentifier::quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    for (char c : name) {
        // Doubling keeps an inner quote from ending the identifier: a"b becomes "a""b".
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string SQLIdentifier::joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Separators go only between parts, so an empty list gives an empty string.
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace zentrova::db
