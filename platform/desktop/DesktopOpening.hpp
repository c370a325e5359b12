#pragma once
// Opening a file or a web address with the desktop's default application, and showing a file in the
// file manager.

#include <filesystem>
#include <string>

namespace zentrova::platform {

class DesktopOpening {
public:
    virtual ~DesktopOpening() = default;
    /// True when the opener was started.
    virtual bool open(const std::filesystem::path& file) = 0;
    /// Selects the file in a file-manager window; true when a file manager took the request.
    virtual bool reveal(const std::filesystem::path& file) = 0;
    /// Opens an http or https address with the desktop's default handler; true when the opener was
    /// started. Any other text is refused.
    virtual bool openURL(const std::string& address) = 0;
};

} // namespace zentrova::platform
