#pragma once
// What the Kimi adapter keeps of one wire log between runs: how far it has been parsed, the size and
// date seen then, its session, the records still inside the look-back window and what kind of
// content the consumed lines showed.

#include "app/Usage/KimiParsedRecord.hpp"
#include "app/Usage/KimiSession.hpp"

#include <chrono>
#include <cstdint>
#include <vector>

namespace zentrova::app {

struct KimiFileState {
    /// Absolute offset just past the last consumed line; the next read starts here.
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::chrono::system_clock::time_point modified{};
    /// Read once, when the state was built.
    KimiSession session;
    /// From "agent.message.appended" lines, in file order.
    std::vector<KimiParsedRecord> appended;
    /// From "usage.record" lines, in file order.
    std::vector<KimiParsedRecord> usage;
    bool sawKnownType = false;
    bool sawAssistant = false;
    bool sawUsageField = false;
    bool sawCounters = false;
    /// Consumed lines that were not JSON objects; for diagnosis only.
    std::int64_t badLines = 0;
    /// The last read of the file failed.
    bool unreadable = false;

    friend bool operator==(const KimiFileState&, const KimiFileState&) = default;
};

} // namespace zentrova::app
