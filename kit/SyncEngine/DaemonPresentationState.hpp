#pragma once
// The part of a computer's decrypted daemon state that the phone shows: the always-on assistant's
// state and the computer's local web-server shares. Other keys are ignored.

#include "domain/Zent/ZentMachineState.hpp"
#include "kit/LocalPreview/LocalShareSnapshot.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>

namespace zentrova::kit {

struct DaemonPresentationState {
    std::optional<domain::ZentMachineState> zent;
    std::optional<LocalShareSnapshot> localPreview;

    /// A missing key or null gives nothing; a value that does not decode, or a document that is not
    /// an object, throws.
    static DaemonPresentationState decode(const platform::Json& json);
};

} // namespace zentrova::kit
