#pragma once
// Why a session cannot be resumed from the phone. Stored inside session summaries as an object with
// one key, the case name, mapped to an empty object.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <string>

namespace zentrova::kit {

enum class ResumeUnavailableReason {
    missingMachineID,
    missingBackendID,
    machineOffline,
    machineUnsupported,
    agentNotResumable
};

inline constexpr auto resumeUnavailableReasonNames = platform::makeWireTable<ResumeUnavailableReason>(
    std::pair{ResumeUnavailableReason::missingMachineID, "missingMachineID"},
    std::pair{ResumeUnavailableReason::missingBackendID, "missingBackendID"},
    std::pair{ResumeUnavailableReason::machineOffline, "machineOffline"},
    std::pair{ResumeUnavailableReason::machineUnsupported, "machineUnsupported"},
    std::pair{ResumeUnavailableReason::agentNotResumable, "agentNotResumable"});

/// The reason as the user reads it, in the interface language.
std::string modelText(ResumeUnavailableReason reason);

struct ResumeUnavailableReasonCodec {
    /// The one-key object {"<case>": {}}.
    static platform::Json encode(ResumeUnavailableReason reason);
    /// Exactly one of the five case names must be present (other keys are ignored), mapped to an
    /// object whose content is ignored. Throws JsonError(wrongType): for a value that is not an
    /// object, for none or several case names ("Invalid number of keys found, expected one."), and for
    /// a case mapped to anything but an object.
    static ResumeUnavailableReason decode(const platform::Json& json);
};

} // namespace zentrova::kit
