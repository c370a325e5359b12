#pragma once
// The daemon's refusal to take over a native session that another writer holds, as it comes in the
// "errorDetails" of a refused spawn or resume.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct SessionWriterBusyInfo {
    static constexpr std::string_view code = "session-writer-busy";

    /// The daemon's own label of the holder.
    std::optional<std::string> holder;
    std::optional<std::int64_t> holderPid;
    /// The daemon could continue in a copy instead.
    bool forkSupported = false;

    /// Nothing unless `value` is an object whose "code" is "session-writer-busy". Numbers out of the
    /// 64-bit range count as absent.
    static std::optional<SessionWriterBusyInfo> decode(const platform::Json* value);

    friend bool operator==(const SessionWriterBusyInfo&, const SessionWriterBusyInfo&) = default;
};

} // namespace zentrova::kit
