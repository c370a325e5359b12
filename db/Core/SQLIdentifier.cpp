#include "db/Core/SQLIdentifier.hpp"

namespace zentrova::db {

std::string SQLIdentifier::quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    for (char c : name) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace zentrova::db
