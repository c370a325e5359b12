#pragma once
// The slash commands that a session offers, as the computer publishes them in the session's metadata
// under "slashCatalog". Decoding keeps what it can: a bad version or source reads as absent and an
// item that does not decode is dropped. It includes nothing of the kit, so kit/Models can carry it in
// a session's metadata.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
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

        /// Strict: an object whose "id" is a string and whose other texts are strings or null; throws
        /// JsonError otherwise.
        static Item decode(const platform::Json& json);
        /// "id" always, the other texts only when present.
        platform::Json encode() const;
        std::size_t hash() const;
        friend bool operator==(const Item&, const Item&) = default;
    };

    /// One element of "items" as the catalog reads it: an item that does not decode is absent rather
    /// than an error, so the catalog can skip it.
    struct LenientItem {
        std::optional<Item> item;

        /// Never throws.
        static LenientItem decode(const platform::Json& json);
    };

    std::optional<std::int64_t> v;
    std::vector<Item> items;
    std::optional<std::string> src;

    /// Throws JsonError only when the value is not an object.
    static SlashCatalog decode(const platform::Json& json);
    /// "items" always, "v" and "src" only when present.
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const SlashCatalog&, const SlashCatalog&) = default;
};

void to_json(platform::Json& j, const SlashCatalog& v);
void from_json(const platform::Json& j, SlashCatalog& v);
void to_json(platform::Json& j, const SlashCatalog::Item& v);
void from_json(const platform::Json& j, SlashCatalog::Item& v);

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::SlashCatalog> {
    std::size_t operator()(const zentrova::kit::SlashCatalog& value) const { return value.hash(); }
};
template <>
struct std::hash<zentrova::kit::SlashCatalog::Item> {
    std::size_t operator()(const zentrova::kit::SlashCatalog::Item& value) const { return value.hash(); }
};
