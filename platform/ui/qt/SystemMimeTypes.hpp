#pragma once
// The desktop's shared MIME database, looked up by file name only (the file itself is never opened).

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::ui::qt {

struct SystemMimeTypes {
    /// The preferred MIME type that the database records for files with this extension (without the
    /// dot, any letter case); nothing when the database knows none.
    static std::optional<std::string> forExtension(std::string_view extension);
};

} // namespace zentrova::ui::qt
