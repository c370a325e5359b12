#pragma once
// One numbered option of an approval prompt, as the status document lists it and a choose request
// answers it.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct TerminalInjectOption {
    /// The key the option is chosen with (for example the number shown before it).
    std::string digit;
    std::string label;

    friend bool operator==(const TerminalInjectOption&, const TerminalInjectOption&) = default;
};

void to_json(platform::Json& j, const TerminalInjectOption& v);
/// Strict: both keys are required.
void from_json(const platform::Json& j, TerminalInjectOption& v);

} // namespace zentrova::kit
