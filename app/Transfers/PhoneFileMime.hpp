#pragma once
// The MIME type under which a file travels to the phone, told by its name alone.

#include <string>
#include <string_view>

namespace zentrova::app {

struct PhoneFileMime {
    static constexpr std::string_view fallback = "application/octet-stream";
    /// The desktop's type for the name's extension; the fallback without an extension or for one the
    /// MIME database does not know.
    static std::string mimeType(std::string_view fileName);
};

} // namespace zentrova::app
