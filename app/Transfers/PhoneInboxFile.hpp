#pragma once
// One file that the phone sent into an inbox folder on this computer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct PhoneInboxFile {
    enum class Location { project, fallback };

    /// The folder path + "/" + the entry name; the file's identity.
    std::string path;
    std::string fileName;
    /// The name without its receive stamp.
    std::string displayName;
    std::int64_t size = 0;
    std::chrono::system_clock::time_point receivedAt;
    /// The normalised project root, for files of a project inbox.
    std::optional<std::string> projectPath;
    /// The session folder holding the file, when it is not directly in the inbox folder.
    std::optional<std::string> sessionTag;
    Location location = Location::project;
    /// Filled by the inbox controller, never by the scanner.
    std::optional<std::string> agentName;

    const std::string& id() const { return path; }
    friend bool operator==(const PhoneInboxFile&, const PhoneInboxFile&) = default;
};

} // namespace zentrova::app
