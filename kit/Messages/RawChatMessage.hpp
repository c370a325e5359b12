#pragma once
// One decrypted relay message as the transcript normaliser reads it, with the roles the sync engine
// gives to messages that could not be decrypted, to holes in the relay history and to messages of a
// format it does not know.

#include "kit/Messages/MessageJSONValue.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct RawChatMessage {
    static constexpr std::string_view unsupportedFormatRole = "zentrova.unsupported-format";
    static constexpr std::string_view undecryptableRole = "undecryptable";
    static constexpr std::string_view historyGapRole = "kx-history-gap";

    std::string id;
    std::int64_t seq = 0;
    std::optional<std::string> localId;
    std::int64_t createdAt = 0;
    std::string role;
    std::optional<MessageJSONValue> content;
    /// The message came from the relay itself ("meta"."src" is "relay"); never written to JSON.
    bool isRelay = false;

    /// Strict: "id", "seq", "createdAt" and "role" are required with their kinds (the integers as JSON
    /// integers), "localId" and "content" may be missing; throws JsonError otherwise. `isRelay` is false.
    static RawChatMessage decode(const platform::Json& json);
    /// "localId" and "content" only when present; `isRelay` is not written.
    platform::Json encode() const;

    friend bool operator==(const RawChatMessage&, const RawChatMessage&) = default;
};

} // namespace zentrova::kit
