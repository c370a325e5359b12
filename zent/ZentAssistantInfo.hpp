#pragma once
// The answers of the assistant management calls (list, create, update, delete). Strict: a missing,
// null or ill-typed required key, or an ill-typed optional one, fails the whole answer.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::zent {

struct ZentAssistantInfo {
    std::string id;
    std::optional<std::string> name;
    std::string avatar;
    bool isDefault = false;
    std::int64_t order = 0;
    /// The host's creation time, carried as sent.
    std::int64_t createdAt = 0;
    std::optional<std::int64_t> diskBytes;
    std::optional<std::int64_t> chatCount;
    std::optional<std::int64_t> cronCount;
    bool autonomyActive = false;
    bool missing = false;

    static ZentAssistantInfo decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentAssistantInfo&, const ZentAssistantInfo&) = default;
};

struct ZentAssistantListResult {
    std::vector<ZentAssistantInfo> assistants;
    std::int64_t max = 0;

    static ZentAssistantListResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentAssistantListResult&, const ZentAssistantListResult&) = default;
};

struct ZentAssistantResult {
    ZentAssistantInfo assistant;

    static ZentAssistantResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentAssistantResult&, const ZentAssistantResult&) = default;
};

struct ZentAssistantDeleteResult {
    std::string id;
    bool deleted = false;
    bool purged = false;

    static ZentAssistantDeleteResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentAssistantDeleteResult&, const ZentAssistantDeleteResult&) = default;
};

} // namespace zentrova::zent
