// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/ClaudeLimitHintProbe.hpp"

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

std::string ClaudeLimitHintProbe::projectsDirectory(const AdapterEnvironment& env) {
    if (auto configured = env.folderVariable("CLAUDE_CONFIG_DIR"))
        return (*configured == "/" ? std::string() : *configured) + "/projects";
    return env.home + "/.claude/projects";
}

std::optional<ClaudeLimitHintProbe::Date> ClaudeLimitHintProbe::date(const Json& value) {
    if (value.is_string())
        return kit::UsageSnapshotCodec::parseDate(value.get_ref<const std::string&>());
    if (value.is_number()) {
        double v = value.get<double>();
        if (!std::isfinite(v) || v <= 0)
            return std::nullopt;
        // Tells milliseconds from seconds by size: 1.7e12 is divided down to 1.7e9, while 1.7e9 is
        // kept as it is.
        double seconds = v > 1e11 ? v / 1000.0 : v;
        // Bounds the value before the cast to clock ticks. On a 64-bit nanosecond clock 9e9 s is
        // 9.0e18 ticks, just below the limit of about 9.22e18.
        if (seconds > 9e9)
            return std::nullopt;
        return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
    }
    return std::nullopt;
}

std::optional<ClaudeLimitHintProbe::Date> ClaudeLimitHintProbe::firstResetDate(const Json& value) {
    // An explicit stack: the line comes from the agent's files and may nest deeply.
    std::vector<const Json*> stack{&value};
    while (!stack.empty()) {
        const Json* current = stack.back();
        stack.pop_back();
        if (current->is_object()) {
            for (const char* key : {"resetsAt", "resets_at"}) {
                auto found = current->find(key);
                // A key whose value is no readable date does not end the search; the other key and
                // then the nested values still get their turn.
                if (found != current->end())
                    if (auto d = date(*found))
                        return d;
            }
            std::vector<const Json*> members;
            for (const auto& member : *current)
                members.push_back(&member);
            // Pushed in reverse so that the first member is popped first, which keeps the walk in
            // document order.
            stack.insert(stack.end(), members.rbegin(), members.rend());
        } else if (current->is_array()) {
            std::vector<const Json*> elements;
            for (const auto& element : *current)
                elements.push_back(&element);
            stack.insert(stack.end(), elements.rbegin(), elements.rend());
        }
    }
    return std::nullopt;
}

std::optional<ClaudeLimitHintProbe::Date> ClaudeLimitHintProbe::limitReset(std::string_view bytes, Date now) {
    std::optional<Date> latest;
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto end = bytes.find('\n', at);
        // A last line without a newline still counts: it runs to the end of the bytes, and the
        // next start then lies past them and ends the loop.
        if (end == std::string_view::npos)
            end = bytes.size();
        auto piece = bytes.substr(at, end - at);
        at = end + 1;
        // The plain text search spares parsing every other line. A line cut at the start of a tail
        // normally fails to parse below and is skipped.
        if (piece.empty() || piece.find("usage_limit_reached") == std::string_view::npos)
            continue;
        auto parsed = json::tryParse(platform::text::lossyUTF8(piece));
        if (!parsed)
            continue;
        auto reset = firstResetDate(*parsed);
        if (reset && *reset > now && (!latest || *reset > *latest))
            latest = reset;
    }
    return latest;
}

platform::Async<UsageQuotaObservation> ClaudeLimitHintProbe::observe(AdapterEnvironment env) const {
    const auto cutoff = env.now - std::chrono::seconds(18000);
    std::vector<UsageFileEntry> transcripts;
    for (const auto& project : env.fileSystem->list(projectsDirectory(env))) {
        if (!project.isDirectory)
            continue;
        for (auto& entry : env.fileSystem->list(project.path))
            if (!entry.isDirectory && entry.name.size() > 6 &&
                entry.name.compare(entry.name.size() - 6, 6, ".jsonl") == 0 && entry.modified >= cutoff)
                transcripts.push_back(std::move(entry));
    }
    // Newest first, so that the cap of four below drops the oldest files; files with equal times
    // keep their listing order.
    std::stable_sort(transcripts.begin(), transcripts.end(),
                     [](const auto& a, const auto& b) { return a.modified > b.modified; });
    std::optional<Date> found;
    // A file whose tail cannot be read still uses up one of the four places.
    for (std::size_t i = 0; i < transcripts.size() && i < 4; ++i) {
        auto tail = env.fileSystem->readTail(transcripts[i].path, 262144);
        if (!tail)
            continue;
        auto reset = limitReset(*tail, env.now);
        if (reset && (!found || *reset > *found))
            found = reset;
    }
    UsageQuotaObservation observation;
    observation.limitResetsAt = found;
    co_return observation;
}

} // namespace zentrova::app
