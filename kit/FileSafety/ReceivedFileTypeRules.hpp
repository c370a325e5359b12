#pragma once
// The kind a received file declares: by its name's extension, else by its MIME type.

#include "kit/FileSafety/ReceivedFileKind.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct ReceivedFileTypeRules {
    using Extensions = std::set<std::string, std::less<>>;

    static const Extensions& imageExtensions();
    static const Extensions& documentExtensions();
    static const Extensions& mediaExtensions();
    static const Extensions& archiveExtensions();
    static const Extensions& htmlExtensions();
    static const Extensions& scriptExtensions();
    static const Extensions& executableExtensions();
    static const Extensions& textExtensions();

    /// The lower-cased extension of the last component (backslashes count as "/"); a component
    /// that starts with its only dot gives the rest (".gitignore" → "gitignore"); else "".
    static std::string fileExtension(std::string_view name);
    static ReceivedFileKind kind(std::string_view extension);
    static ReceivedFileKind kindForName(std::string_view name);
    /// No kind for an absent, empty, generic or unrecognised type.
    static std::optional<ReceivedFileKind> kindForMimeType(const std::optional<std::string>& mimeType);
};

} // namespace zentrova::kit
