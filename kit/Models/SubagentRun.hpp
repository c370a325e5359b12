#pragma once
// One run of a sub-agent that a session's agent launched: who launched it, what it is doing, its last
// steps and how it ended. Decoding never fails; every shown text is kept short and on one line.

#include "kit/Models/SubagentRunStatus.hpp"
#include "kit/Models/SubagentSource.hpp"
#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct SubagentRun {
    static constexpr std::size_t maxStepLength = 80;
    static constexpr std::size_t maxResultLength = 240;
    static constexpr std::size_t maxRecentSteps = 6;

    std::string id;
    /// The id of the tool call that launched the run.
    std::optional<std::string> parentToolUseId;
    SubagentSource source = SubagentSource::generic;
    std::optional<std::string> agentType;
    std::optional<std::string> description;
    std::optional<std::string> model;
    SubagentRunStatus status = SubagentRunStatus::unknown;
    /// Milliseconds since 1970.
    std::int64_t startedAt = 0;
    std::optional<std::int64_t> endedAt;
    /// Never negative.
    std::int64_t toolCount = 0;
    /// One line, at most 80 characters.
    std::optional<std::string> lastStep;
    /// At most 6 steps of one line and at most 80 characters each, oldest first.
    std::vector<std::string> recentSteps;
    /// One line, at most 240 characters.
    std::optional<std::string> resultSummary;
    bool background = false;

    SubagentRun() = default;
    /// Applies the same normalisation as decoding: texts clamped, steps cleaned, count not negative.
    SubagentRun(std::string id, std::optional<std::string> parentToolUseId, SubagentSource source,
                std::optional<std::string> agentType, std::optional<std::string> description,
                std::optional<std::string> model, SubagentRunStatus status, std::int64_t startedAt,
                std::optional<std::int64_t> endedAt, std::int64_t toolCount,
                std::optional<std::string> lastStep, std::vector<std::string> recentSteps,
                std::optional<std::string> resultSummary, bool background);

    bool isUsable() const { return !id.empty(); }
    bool isFinished() const { return kit::isFinished(status); }
    /// The run's duration, measured to `now` unless it finished with an end time; nothing without a
    /// start time.
    std::optional<std::chrono::duration<double>> elapsed(std::chrono::system_clock::time_point now) const;
    /// Whether the tool call `callID` is this run (its launching call or its own id).
    bool matches(std::string_view callID) const;

    /// Whether a tool of that name launches sub-agents.
    static bool isLaunchTool(std::string_view name);
    /// The usable runs of `runs` in order, the first run of each id only.
    static std::vector<SubagentRun> clean(const std::optional<std::vector<SubagentRun>>& runs);
    /// The text on one line (white space collapsed), cut to `limit` characters with "…"; nothing when
    /// no text is left.
    static std::optional<std::string> clamp(std::string_view text, std::size_t limit);
    /// The lower-case names by which agents launch sub-agents.
    static const std::vector<std::string>& launchToolNames();

    /// Never fails: a missing or unusable value gives the field's default.
    static SubagentRun decode(const platform::Json& json);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const SubagentRun&, const SubagentRun&) = default;
};

} // namespace zentrova::kit
