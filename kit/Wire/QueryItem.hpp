#pragma once
// One item of a URL query: a name and an optional value ("name=value", or "name=" without one).

#include <optional>
#include <string>

namespace zentrova::kit {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const QueryItem&, const QueryItem&) = default;
};

} // namespace zentrova::kit
