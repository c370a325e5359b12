#pragma once
// The machine-readable review envelope that travels beside a review message to the agent: the
// comments of the message as data, and how many were left out.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct DiffCommentsEnvelope {
    static constexpr std::int64_t schemaVersion = 1;
    static constexpr std::string_view kindName = "zentrova.review_comments";

    struct Item {
        std::string id;
        std::string path;
        /// "old" or "new".
        std::string side;
        std::int64_t startLine = 1;
        std::int64_t endLine = 1;
        /// The excerpt as the message text would show it.
        std::string snippet;
        std::string contentHash;
        std::string fileRevision;
        std::string text;
        bool stale = false;

        /// Every key required with its JSON type; throws JsonError.
        static Item decode(const platform::Json& json);
        platform::Json encode() const;
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::int64_t v = schemaVersion;
    std::string kind{kindName};
    std::int64_t omitted = 0;
    std::vector<Item> comments;

    /// Every key required; "v" and "kind" are not checked. Throws JsonError.
    static DiffCommentsEnvelope decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const DiffCommentsEnvelope&, const DiffCommentsEnvelope&) = default;
};

} // namespace zentrova::kit
