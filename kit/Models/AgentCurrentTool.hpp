#pragma once
// The tool that a session's agent runs right now, and when it started.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AgentCurrentTool {
    static constexpr std::size_t maxNameLength = 60;

    /// 1 to 60 characters once decoded, single spaces only, no white space at either end.
    std::string name;
    /// As the daemon reports it; finite and not negative when present.
    std::optional<double> startedAt;

    AgentCurrentTool() = default;
    /// Stores the cleaned name (which may be empty) and a usable start time only.
    AgentCurrentTool(const std::string& name, std::optional<double> startedAt);

    /// White space collapsed to single spaces, cut to 60 characters, trimmed.
    static std::string sanitize(const std::string& name);

    /// Accepts a plain string (the name) or an object with a string `name`; throws
    /// AgentStateDecodeError otherwise or when the cleaned name is empty ("empty tool name").
    static AgentCurrentTool decode(const platform::Json& json);
    /// Always the object form.
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const AgentCurrentTool&, const AgentCurrentTool&) = default;
};

} // namespace zentrova::kit
