#pragma once
// The assistant block of a session's metadata, under "zent": the block's version, whether the session
// is the assistant's main or a side conversation, the owning profile, the runtime's stored session id
// and the autonomy entries. Decoding is strict: one value of the wrong kind fails the block.

#include "domain/Zent/ZentSession.hpp"
#include "domain/Zent/ZentSessionAutonomyMetadata.hpp"
#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::domain {

struct ZentSessionMetadata {
    std::optional<std::int64_t> v;
    /// "main" or "side"; any other text is kept as it came.
    std::optional<std::string> kind;
    std::optional<std::string> profile;
    std::optional<std::string> hermesStoredSessionId;
    std::optional<ZentSessionAutonomyMetadata> autonomy;

    /// Throws JsonError for a value that is not an object or a present, non-null field of the wrong kind.
    static ZentSessionMetadata decode(const platform::Json& j);
    /// The present fields only.
    platform::Json encode() const;
    /// Exactly "main" or "side" (case-sensitive); nothing for any other kind or none.
    std::optional<ZentSessionKind> chatKind() const;
    /// The owning assistant: `profile` when it is a valid assistant identifier, else "default".
    std::string assistantID() const;
    std::size_t hash() const;
    friend bool operator==(const ZentSessionMetadata&, const ZentSessionMetadata&) = default;
};

void to_json(platform::Json& j, const ZentSessionMetadata& v);
void from_json(const platform::Json& j, ZentSessionMetadata& v);

} // namespace zentrova::domain

template <>
struct std::hash<zentrova::domain::ZentSessionMetadata> {
    std::size_t operator()(const zentrova::domain::ZentSessionMetadata& v) const noexcept { return v.hash(); }
};
