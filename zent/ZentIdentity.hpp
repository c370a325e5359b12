#pragma once
// The assistant's three identity documents (soul, memory, user): reading one and replacing its text.
// The hash, length and limit are the assistant's own figures, carried as sent.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::zent {

enum class ZentIdentityPart { soul, memory, user };

inline constexpr auto zentIdentityPartNames = platform::makeWireTable<ZentIdentityPart>(
    std::pair{ZentIdentityPart::soul, "soul"}, std::pair{ZentIdentityPart::memory, "memory"},
    std::pair{ZentIdentityPart::user, "user"});

/// The answer of "zent-identity-get"; the assistant travels under "profile".
struct ZentIdentityContent {
    std::string assistant;
    ZentIdentityPart part = ZentIdentityPart::soul;
    std::string text;
    std::string hash;
    std::int64_t length = 0;
    std::int64_t limit = 0;
    std::optional<std::int64_t> modifiedAt;

    static ZentIdentityContent decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentIdentityContent&, const ZentIdentityContent&) = default;
};

/// The answer of "zent-identity-set"; all eight keys are required.
struct ZentIdentityWrite {
    std::string assistant;
    ZentIdentityPart part = ZentIdentityPart::soul;
    std::string text;
    std::string hash;
    std::int64_t length = 0;
    std::int64_t limit = 0;
    bool changed = false;
    bool backupCreated = false;

    static ZentIdentityWrite decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentIdentityWrite&, const ZentIdentityWrite&) = default;
};

} // namespace zentrova::zent
