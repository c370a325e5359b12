#pragma once
// The slash commands that a session offers, as the computer publishes them in the session's metadata
// under "slashCatalog". Decoding keeps what it can: a bad version or source reads as absent and an
// item that does not decode is dropped.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct SlashCatalog {
    struct Item {
        /// The command's name as typed after the slash.
        std::string id;
        std::optional<std::string> desc;
        std::optional<std::string> args;
        std::optional<std::string> hint;
        std::optional<std::string> when;
        std::optional<std::string> pick;

        friend bool operator==(const Item&, const Item&) = default;
    };

    std::optional<std::int64_t> v;
    std::vector<Item> items;
    std::optional<std::string> src;

    friend bool operator==(const SlashCatalog&, const SlashCatalog&) = default;
};

/// Writes "items" always, "v" and "src" only when present.
void to_json(platform::Json& j, const SlashCatalog& v);
/// Throws JsonError only when the value is not an object.
void from_json(const platform::Json& j, SlashCatalog& v);
void to_json(platform::Json& j, const SlashCatalog::Item& v);
/// Strict: "id" must be a string, the optional texts strings or null.
void from_json(const platform::Json& j, SlashCatalog::Item& v);

} // namespace zentrova::kit
