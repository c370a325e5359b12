#pragma once
// One computer's share list as the sync engine hands it to the preview screens.

#include "kit/LocalPreview/LocalShareSnapshot.hpp"

#include <string>

namespace zentrova::kit {

struct LocalPreviewMachineSnapshot {
    std::string machineID;
    LocalShareSnapshot state;
    friend bool operator==(const LocalPreviewMachineSnapshot&, const LocalPreviewMachineSnapshot&) = default;
};

} // namespace zentrova::kit
