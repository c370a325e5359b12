/*
 * Builds, decodes, filters and encodes the record of one subagent run. JSON of any shape goes
 * through the decoder into the constructor, which bounds the step and result texts and the tool
 * count, so decoded and directly built runs obey the same limits. Lists of runs are then reduced
 * to usable ones with distinct ids. Other methods match a run to a tool call, recognise the tools
 * that launch subagents and work out the running time.
 */
#include "kit/Models/SubagentRun.hpp"

#include "kit/Models/AgentStateDecoding.hpp"
#include "kit/Models/HashMix.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <set>

namespace zentrova::kit {

namespace {

std::optional<std::string> clampOptional(const std::optional<std::string>& text, std::size_t limit) {
    if (!text)
        return std::nullopt;
    return SubagentRun::clamp(*text, limit);
}

// Blank steps are dropped before the count is checked, so they never take the place of a real one.
std::vector<std::string> cleanSteps(const std::vector<std::string>& steps) {
    std::vector<std::string> kept;
    for (const auto& step : steps)
        if (auto clamped = SubagentRun::clamp(step, SubagentRun::maxStepLength))
            kept.push_back(std::move(*clamped));
    // Cuts from the front, so the steps at the end of the list survive: with two too many, the
    // first two go.
    if (kept.size() > SubagentRun::maxRecentSteps)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(SubagentRun::maxRecentSteps));
    return kept;
}

// A missing key and a value of another type both read as absent; a number is not turned into text.
std::optional<std::string> text(const platform::Json& json, const char* key) {
    const auto* value = AgentStateDecoding::member(json, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> whole(const platform::Json& json, const char* key) {
    const auto* value = AgentStateDecoding::member(json, key);
    if (value == nullptr)
        return std::nullopt;
    return platform::json::truncatedNumber(*value);
}

// Fractions of a second are kept, to match the millisecond times it is compared with.
double secondsSince1970(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

} // namespace

// Only the tool count, the last step, the recent steps and the result summary are normalised here.
// A negative count becomes 0 and a blank text becomes absent; ids, description and times are
// stored as given.
SubagentRun::SubagentRun(std::string id_, std::optional<std::string> parentToolUseId_, SubagentSource source_,
                         std::optional<std::string> agentType_, std::optional<std::string> description_,
                         std::optional<std::string> model_, SubagentRunStatus status_,
                         std::int64_t startedAt_, std::optional<std::int64_t> endedAt_,
                         std::int64_t toolCount_, std::optional<std::string> lastStep_,
                         std::vector<std::string> recentSteps_, std::optional<std::string> resultSummary_,
                         bool background_)
    : id(std::move(id_))
    , parentToolUseId(std::move(parentToolUseId_))
    , source(source_)
    , agentType(std::move(agentType_))
    , description(std::move(description_))
    , model(std::move(model_))
    , status(status_)
    , startedAt(startedAt_)
    , endedAt(endedAt_)
    , toolCount(std::max<std::int64_t>(toolCount_, 0))
    , lastStep(clampOptional(lastStep_, maxStepLength))
    , recentSteps(cleanSteps(recentSteps_))
    , resultSummary(clampOptional(resultSummary_, maxResultLength))
    , background(background_) {}

// White space is collapsed before the cut, so runs of blanks and line breaks do not use up the
// limit. Text with nothing but white space gives no value, which is how the callers drop blank
// steps and summaries.
std::optional<std::string> SubagentRun::clamp(std::string_view text, std::size_t limit) {
    std::string line = platform::text::collapse(text, platform::text::isSpaceOrNewline);
    if (line.empty())
        return std::nullopt;
    return platform::text::cutWithEllipsis(line, limit);
}

std::optional<std::chrono::duration<double>>
SubagentRun::elapsed(std::chrono::system_clock::time_point now) const {
    // Decoding stores 0 for a missing start, so anything below 1 means the start is unknown;
    // without this check the time would be counted from 1970.
    if (startedAt < 1)
        return std::nullopt;
    // The run's times are stored as milliseconds since 1970.
    double end = isFinished() && endedAt ? static_cast<double>(*endedAt) / 1000.0 : secondsSince1970(now);
    // A finished run from 10000 to 12500 gives 2.5 seconds. An end time on an unfinished run is
    // ignored, and a finished run without one is measured up to now. An end before the start, as
    // with clocks that disagree, gives 0 rather than a negative time.
    return std::chrono::duration<double>(std::max(0.0, end - static_cast<double>(startedAt) / 1000.0));
}

bool SubagentRun::matches(std::string_view callID) const {
    // A run decoded without an id has an empty one, so an empty call id would otherwise match it.
    if (callID.empty())
        return false;
    if (parentToolUseId && *parentToolUseId == callID)
        return true;
    return id == callID;
}

// Entries must be in lower case, because the lookup lowercases the name it is given and compares
// exactly; an entry with a capital would never match.
const std::vector<std::string>& SubagentRun::launchToolNames() {
    static const std::vector<std::string> names{"task",
                                                "agent",
                                                "subagent",
                                                "sub_agent",
                                                "sub-agent",
                                                "spawn_agent",
                                                "spawnagent",
                                                "delegate",
                                                "delegate_task",
                                                "dispatch_agent",
                                                "new_task",
                                                "run_subagent",
                                                "codexsubagent",
                                                "subagent_fork",
                                                "sessions_spawn",
                                                "codebase_investigator",
                                                "generalist_agent"};
    return names;
}

bool SubagentRun::isLaunchTool(std::string_view name) {
    // Built from the list on the first call and kept for later ones, so the list stays the single
    // place to add a name.
    static const std::set<std::string, std::less<>> lookup(launchToolNames().begin(),
                                                           launchToolNames().end());
    // " Task" becomes "task" and matches. The whole name must be equal, so "task_list" does not.
    std::string key = platform::text::lowercased(platform::text::trim(name, platform::text::isSpaceOrTab));
    return lookup.find(key) != lookup.end();
}

// Keeps the order of the input; absent runs give an empty list.
std::vector<SubagentRun> SubagentRun::clean(const std::optional<std::vector<SubagentRun>>& runs) {
    std::vector<SubagentRun> kept;
    if (!runs)
        return kept;
    std::set<std::string, std::less<>> seen;
    // Usability is tested first, so an unusable run does not claim its id and a later usable run
    // with the same id is still kept. Among usable runs the first wins: ids a, b, a give the first
    // a, then b.
    for (const auto& run : *runs)
        if (run.isUsable() && seen.insert(run.id).second)
            kept.push_back(run);
    return kept;
}

// Wrong types fall back field by field instead of failing the run. A value that is not an object
// gives a run with an empty id, generic source, unknown status and zero start and tool count, so
// callers need to filter the result.
SubagentRun SubagentRun::decode(const platform::Json& json) {
    // Static, so the reference below can bind to it without copying the input or outliving a
    // temporary.
    static const platform::Json empty = platform::Json::object();
    const platform::Json& o = json.is_object() ? json : empty;
    std::vector<std::string> steps;
    // Elements that are not strings are skipped and the others keep their order; the constructor
    // then trims the list.
    if (const auto* value = AgentStateDecoding::member(o, "recentSteps");
        value != nullptr && value->is_array())
        for (const auto& element : *value)
            if (element.is_string())
                steps.push_back(element.get<std::string>());
    const auto* source = AgentStateDecoding::member(o, "source");
    const auto* status = AgentStateDecoding::member(o, "status");
    // Only a JSON true sets the flag below; 1, "true" or a missing key read as false.
    const auto* background = AgentStateDecoding::member(o, "background");
    return SubagentRun(
        text(o, "id").value_or(""), text(o, "parentToolUseId"),
        source != nullptr && source->is_string() ? subagentSource(source->get<std::string>())
                                                 : SubagentSource::generic,
        text(o, "agentType"), text(o, "description"), text(o, "model"),
        status != nullptr && status->is_string() ? subagentRunStatus(status->get<std::string>())
                                                 : SubagentRunStatus::unknown,
        whole(o, "startedAt").value_or(0), whole(o, "endedAt"), whole(o, "toolCount").value_or(0),
        text(o, "lastStep"), std::move(steps), text(o, "resultSummary"),
        background != nullptr && background->is_boolean() && background->get<bool>());
}

// Uses the same keys as decoding. Start, tool count, steps and flag are written even when zero,
// empty or false, so an unknown start goes out as 0 and reads back as unknown.
platform::Json SubagentRun::encode() const {
    platform::Json out = platform::Json::object();
    out["id"] = id;
    AgentStateDecoding::put(out, "parentToolUseId", parentToolUseId);
    out["source"] = std::string(subagentSourceNames.name(source));
    AgentStateDecoding::put(out, "agentType", agentType);
    AgentStateDecoding::put(out, "description", description);
    AgentStateDecoding::put(out, "model", model);
    out["status"] = std::string(subagentRunStatusNames.name(status));
    out["startedAt"] = startedAt;
    AgentStateDecoding::put(out, "endedAt", endedAt);
    out["toolCount"] = toolCount;
    AgentStateDecoding::put(out, "lastStep", lastStep);
    out["recentSteps"] = recentSteps;
    AgentStateDecoding::put(out, "resultSummary", resultSummary);
    out["background"] = background;
    return out;
}

// Mixes in the same fourteen fields that the constructor sets, with the enums as their integer
// values. A field that equality ignores must not be added here, or equal runs could hash
// differently.
std::size_t SubagentRun::hash() const {
    return records::hashFields(id, parentToolUseId, static_cast<int>(source), agentType, description, model,
                               static_cast<int>(status), startedAt, endedAt, toolCount, lastStep, recentSteps,
                               resultSummary, background);
}

} // namespace zentrova::kit
