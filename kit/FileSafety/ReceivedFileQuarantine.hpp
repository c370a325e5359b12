#pragma once
// Files that may run code when opened: saving them comes with a warning.

#include "kit/FileSafety/ReceivedFileKind.hpp"

#include <string>

namespace zentrova::kit {

struct ReceivedFileQuarantine {
    /// Either kind is runnable (a script or an executable).
    static bool applies(ReceivedFileKind declared, ReceivedFileKind detected) {
        return declared.isRunnable() || detected.isRunnable();
    }
    static std::string warning();
};

} // namespace zentrova::kit
