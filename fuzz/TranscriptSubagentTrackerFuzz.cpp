// Transcript lines (split at line feeds) fed to one sub-agent tracker: it never fails, every record is
// a compact session record of this tracker's turn with well-formed ids, a run is never open and closed
// at once, and draining closes every open run with one stop each.

#include "app/Mirror/Transcripts/TranscriptSubagentTracker.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"

#include <string>

using namespace zentrova;
using namespace zentrova::app;

namespace {

const std::string turn = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a6c";

void checkRecord(const std::string& record) {
    const auto json = platform::json::tryParse(record);
    FUZZ_CHECK(json.has_value() && json->is_object());
    FUZZ_CHECK(platform::json::writeCompact(*json) == record);
    FUZZ_CHECK(json->value("role", std::string()) == "session");
    const auto content = json->find("content");
    FUZZ_CHECK(content != json->end() && content->is_object());
    FUZZ_CHECK(content->value("turn", std::string()) == turn);
    const auto id = content->value("id", std::string());
    FUZZ_CHECK(id.size() == 30 && id.starts_with("kxsub-"));
    const auto subagent = content->value("subagent", std::string());
    FUZZ_CHECK(subagent.size() == 24 && subagent.starts_with("c"));
    const auto ev = content->find("ev");
    FUZZ_CHECK(ev != content->end() && ev->is_object());
    const auto kind = ev->value("t", std::string());
    FUZZ_CHECK(kind == "start" || kind == "stop");
}

void checkState(const TranscriptSubagentTracker& tracker) {
    for (const auto& [id, child] : tracker.open) {
        FUZZ_CHECK(!id.empty());
        FUZZ_CHECK(!tracker.closed.contains(id));
        FUZZ_CHECK(child.subagentId == TranscriptSubagentTracker::subagentId(id));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    TranscriptSubagentTracker tracker;
    tracker.turn = turn;
    std::size_t from = 0;
    while (from <= input.size()) {
        auto feed = input.find('\n', from);
        if (feed == std::string_view::npos) {
            feed = input.size();
        }
        for (const auto& record : tracker.observe(input.substr(from, feed - from))) {
            checkRecord(record);
        }
        checkState(tracker);
        from = feed + 1;
    }
    const auto open = tracker.open.size();
    const auto stops = tracker.drainStops(1741082400000);
    FUZZ_CHECK(stops.size() == open);
    for (const auto& record : stops) {
        checkRecord(record);
    }
    FUZZ_CHECK(tracker.open.empty());
    FUZZ_CHECK(tracker.drainStops(std::nullopt).empty());
    return 0;
}
