#pragma once
// The shared kit's localised texts: every kit text is looked up by its Simplified Chinese wording in
// the kit's string tables for the process's interface language; a missing entry shows the key.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrova::kit {

/// One value inserted into a localised format: a text for "%@", a whole number for "%lld".
using TextArgument = std::variant<std::string, std::int64_t>;

struct KitResources {
    /// The text of `key` in the interface language, unformatted (a "%" in it stays as written).
    static std::string tr(std::string_view key);
    /// The text of `key` used as a format with `arguments` ("%@" and "%lld", in order).
    static std::string tr(std::string_view key, const std::vector<TextArgument>& arguments);
};

} // namespace zentrova::kit
