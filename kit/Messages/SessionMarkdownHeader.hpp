#pragma once
// What a Markdown export writes above the transcript: the title and a few facts of the session.

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::kit {

struct SessionMarkdownHeader {
    std::string title;
    std::optional<std::string> agentName;
    /// Name of the computer the session runs on.
    std::optional<std::string> computer;
    std::optional<std::string> project;
    std::optional<std::chrono::system_clock::time_point> startedAt;
    /// IANA identifier of the zone in which `startedAt` is written.
    std::string timeZone = "UTC";

    friend bool operator==(const SessionMarkdownHeader&, const SessionMarkdownHeader&) = default;
};

} // namespace zentrova::kit
