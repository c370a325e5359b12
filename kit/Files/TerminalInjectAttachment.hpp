#pragma once
// An encrypted attachment sent with a terminal message: carried, stored and returned unchanged.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::kit {

struct TerminalInjectAttachment {
    std::string name;
    std::string mime;
    std::int64_t size = 0;
    /// The stored chunk references.
    std::vector<std::string> refs;

    friend bool operator==(const TerminalInjectAttachment&, const TerminalInjectAttachment&) = default;
};

void to_json(platform::Json& j, const TerminalInjectAttachment& v);
/// Strict: all four keys are required.
void from_json(const platform::Json& j, TerminalInjectAttachment& v);

} // namespace zentrova::kit
