#pragma once
// The name under which a received file may be stored: no path, no control or format characters, a
// short lower-case ASCII extension, no reserved device or system name.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct ReceivedFileSaveName {
    /// Characters (extended grapheme clusters) of the longest result.
    static constexpr std::size_t maxLength = 120;
    static constexpr std::string_view fallback = "file";
    /// The 31 lower-case names that may not be used as they are.
    static const std::set<std::string, std::less<>>& reservedNames();

    /// Never empty.
    static std::string sanitize(std::string_view name);
    /// `sanitize` gives the name back unchanged (canonically equivalent counts as unchanged).
    static bool isSafe(std::string_view name);
    /// Holds "/", a backslash or NUL, or is exactly "." or "..".
    static bool containsPathTraversal(std::string_view name);

    static std::string sanitizeStem(std::string_view stem);
    static std::string sanitizeExtension(std::string_view extension);
};

} // namespace zentrova::kit
