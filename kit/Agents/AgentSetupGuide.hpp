#pragma once
// A computer's step-by-step setup guide for one agent tool (install, log in, verify), with the
// commands the user runs by hand. Decoding is tolerant field by field.

#include "kit/Agents/AgentReadinessStatus.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

enum class AgentSetupStepKind { install, login, verify };

inline constexpr auto agentSetupStepKindWire = platform::makeWireTable<AgentSetupStepKind>(
    std::pair{AgentSetupStepKind::install, "install"}, std::pair{AgentSetupStepKind::login, "login"},
    std::pair{AgentSetupStepKind::verify, "verify"});

/// The localised title of a step that comes without one.
std::string fallbackTitle(AgentSetupStepKind kind);

struct AgentSetupStep {
    AgentSetupStepKind kind = AgentSetupStepKind::verify;
    std::string title;
    std::string command;
    std::optional<std::string> sourceUrl;
    std::string note;

    /// "kind|title|command".
    std::string id() const;
    /// The command has something besides white space.
    bool hasCommand() const;

    platform::OrderedJson encode() const;
    static AgentSetupStep decode(const platform::Json& json);
    friend bool operator==(const AgentSetupStep&, const AgentSetupStep&) = default;
};

struct AgentSetupGuide {
    std::string id;
    std::string name;
    bool ready = false;
    AgentReadinessStatus status = AgentReadinessStatus::unknown;
    std::string statusLabel;
    std::string summary;
    std::vector<AgentSetupStep> steps;
    std::vector<std::string> missing;
    std::vector<std::string> warnings;
    std::vector<std::string> sourceUrls;
    std::int64_t checkedAt = 0;

    platform::OrderedJson encode() const;
    /// Needs an object (throws platform::JsonError otherwise); every field falls back on its own.
    static AgentSetupGuide decode(const platform::Json& json);
    friend bool operator==(const AgentSetupGuide&, const AgentSetupGuide&) = default;
};

struct AgentSetupGuideSnapshot {
    std::int64_t version = 1;
    std::int64_t observedAt = 0;
    bool cached = false;
    std::int64_t ttlMs = 0;
    std::string notice;
    std::vector<AgentSetupGuide> agents;

    /// Builds a snapshot; an empty notice becomes the fallback notice.
    static AgentSetupGuideSnapshot make(std::int64_t version, std::int64_t observedAt, bool cached,
                                        std::int64_t ttlMs, std::string notice,
                                        std::vector<AgentSetupGuide> agents);
    /// The localised notice that the commands are run by hand.
    static std::string fallbackNotice();

    bool isUsable() const { return !agents.empty(); }
    /// The exact id first, then the first case-insensitive match.
    std::optional<AgentSetupGuide> guide(std::string_view id) const;

    platform::OrderedJson encode() const;
    static AgentSetupGuideSnapshot decode(const platform::Json& json);
    friend bool operator==(const AgentSetupGuideSnapshot&, const AgentSetupGuideSnapshot&) = default;
};

} // namespace zentrova::kit
