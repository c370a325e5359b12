#include "app/Usage/ProjectNameResolver.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::app {

std::string ProjectNameResolver::encode(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char32_t c : platform::text::codePoints(path)) {
        bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
        if (keep)
            out.push_back(static_cast<char>(c));
        else
            out.append(c > 0xFFFF ? "--" : "-");
    }
    return out;
}

} // namespace zentrova::app
