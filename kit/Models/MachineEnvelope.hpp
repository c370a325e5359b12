#pragma once
// The relay's answer that carries one machine.

#include "kit/Models/Machine.hpp"
#include "platform/JsonFwd.hpp"

namespace zentrova::kit {

struct MachineEnvelope {
    Machine machine;

    friend bool operator==(const MachineEnvelope&, const MachineEnvelope&) = default;
};

void to_json(platform::Json& j, const MachineEnvelope& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, MachineEnvelope& v);

} // namespace zentrova::kit
