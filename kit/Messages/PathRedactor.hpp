#pragma once
// Replaces the file-system paths in an exported text by their last component, so that an export
// does not show the folders of the user's computer. Web addresses are left alone.

#include <string>
#include <string_view>

namespace zentrova::platform::text {
class Pattern;
}

namespace zentrova::kit {

struct PathRedactor {
    /// The path pattern, compiled once for the process.
    static const platform::text::Pattern& regex();
    /// Every "/…" or "~/…" path that does not follow a word character, ":" or "/" replaced by its
    /// last component; a text without "/" comes back as it is.
    static std::string redact(std::string_view text);
    /// The last component of one path: trailing "/" dropped (not the last character), the part after
    /// the last "/", or the text itself when that part is empty or there is no "/".
    static std::string fileName(std::string_view path);
};

} // namespace zentrova::kit
