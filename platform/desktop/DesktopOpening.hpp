#pragma once
// Opening a file with the desktop's default application, and showing it in the file manager.

#include <filesystem>

namespace zentrova::platform {

class DesktopOpening {
public:
    virtual ~DesktopOpening() = default;
    /// True when the opener was started.
    virtual bool open(const std::filesystem::path& file) = 0;
    /// Selects the file in a file-manager window; true when a file manager took the request.
    virtual bool reveal(const std::filesystem::path& file) = 0;
};

} // namespace zentrova::platform
