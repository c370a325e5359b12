#pragma once
// Kimi Code's usage from its own JSONL wire logs (one per agent of each session), read incrementally:
// a cache shared by every copy of the adapter remembers how far each log was parsed, each run reads
// only what was appended (4 MiB per file and 32 MiB in all at most), and the token counters of
// assistant messages (or, in sessions without them, of usage records) are priced through the record
// sections.

#include "app/Usage/KimiFileState.hpp"
#include "app/Usage/KimiLogCache.hpp"
#include "app/Usage/KimiParsedRecord.hpp"
#include "app/Usage/KimiSession.hpp"
#include "app/Usage/KimiWireFile.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageRecord.hpp"
#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zentrova::app {

class KimiUsageAdapter final : public UsageAdapter {
public:
    using Date = std::chrono::system_clock::time_point;
    using ParsedRecord = KimiParsedRecord;

    static constexpr std::chrono::seconds fileLookBack{1'728'000};
    static constexpr int recordLookBackDays = 20;
    static constexpr std::size_t maxFiles = 240;
    static constexpr std::int64_t runBudget = 33'554'432;
    static constexpr std::int64_t maxRead = 4'194'304;
    static constexpr std::int64_t stateFileLimit = 65'536;
    static constexpr const char* toolName = "zentrova-kimi-log";
    static constexpr const char* noTokenData = "no-token-data";
    static constexpr const char* truncatedCode = "truncated";

    /// The records to report and the content flags of every cached log.
    struct Collected {
        std::vector<UsageRecord> records;
        /// Every reported record took its time from its own event; true when none is reported.
        bool allEventTimed = true;
        bool sawKnownType = false;
        bool sawAssistant = false;
        bool sawUsageField = false;
        bool sawCounters = false;
    };

    /// One chunk of a log, parsed.
    struct ParsedChunk {
        /// Absolute offset just past the last consumed line; the base offset when none was.
        std::int64_t consumed = 0;
        std::vector<ParsedRecord> appended;
        std::vector<ParsedRecord> usage;
        bool sawKnownType = false;
        bool sawAssistant = false;
        bool sawUsageField = false;
        bool sawCounters = false;
        /// Lines ending in a line feed that were not JSON objects.
        std::int64_t badLines = 0;
    };

    /// One line, parsed: its object (absent when it is no JSON object), at most one record, and what
    /// kind of content it showed.
    struct LineResult {
        std::shared_ptr<const platform::Json> object;
        std::vector<ParsedRecord> appended;
        std::vector<ParsedRecord> usage;
        bool sawKnownType = false;
        bool sawAssistant = false;
        bool sawUsageField = false;
        bool sawCounters = false;
    };

    struct Counters {
        std::optional<std::int64_t> input;
        std::optional<std::int64_t> output;
        std::optional<std::int64_t> cacheRead;
        std::optional<std::int64_t> cacheWrite;
        friend bool operator==(const Counters&, const Counters&) = default;
    };

    explicit KimiUsageAdapter(std::string agentID = "kimi",
                              std::shared_ptr<KimiLogCache> cache = std::make_shared<KimiLogCache>())
        : agentID_(std::move(agentID))
        , cache_(std::move(cache)) {}

    std::string agentID() const override { return agentID_; }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override {
        return rootCandidates(env);
    }
    platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const override;
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const override;
    /// Throws AdapterError sourceLocked or parseIncompatible, or the cancellation error.
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override;

    const std::shared_ptr<KimiLogCache>& cache() const { return cache_; }

    /// A usable KIMI_CODE_HOME, then ~/.kimi-code and ~/.kimi, repeats dropped.
    static std::vector<std::string> rootCandidates(const AdapterEnvironment& env);
    /// root/sessions when it exists, else the root itself when it is named "sessions", else
    /// root/sessions anyway.
    static std::string sessionsDirectory(const std::string& root, const UsageFileSystem& fileSystem);
    /// The wire logs of the last 20 days, newest first (equal dates by path), at most 240.
    static std::vector<KimiWireFile> wireFiles(const AdapterEnvironment& env);
    /// The records of the states to report, by session; a session with assistant-message records
    /// never counts its usage records. Records before `cutoff` (a day key) and repeated ids are left
    /// out.
    static Collected records(const std::vector<KimiFileState>& states, const AdapterEnvironment& env,
                             const std::string& cutoff);
    /// Agent "kimi", status unsupported, "no-token-data", nothing else.
    static kit::UsageAgentSection unsupportedSection();

    /// The session of a "session_…" directory from its "state.json"; never fails.
    static KimiSession sessionInfo(const std::string& directory, const AdapterEnvironment& env);
    /// Cuts `data` (read at `baseOffset`) into lines and parses them. An unfinished last line that is
    /// no JSON object is left unconsumed; with `skipFirstLine` a broken first line is not counted bad.
    static ParsedChunk parse(std::string_view data, std::int64_t baseOffset, const KimiSession& session,
                             Date fileModified, bool skipFirstLine);
    static LineResult parseLine(std::string_view line, const KimiSession& session, Date fileModified,
                                std::int64_t lineOffset, const std::string& pathID);
    /// The four counters; nothing when none of them is readable.
    static std::optional<Counters> counters(const platform::Json& usage);
    /// A number that is not negative and below 2^63, truncated toward zero.
    static std::optional<std::int64_t> count(const platform::Json* value);
    /// meta's "model", as an object holding a string "model" or as a string.
    static std::optional<std::string> modelName(const platform::Json* meta);
    /// Seconds since 1970 (milliseconds above 1e11) or an ISO 8601 date-time with a zone.
    static std::optional<Date> date(const platform::Json* value);

private:
    struct Step {
        std::int64_t budget;
        bool unreadable;
    };
    Step update(const KimiWireFile& file, const AdapterEnvironment& env, std::int64_t budget,
                const std::string& cutoff) const;

    std::string agentID_;
    std::shared_ptr<KimiLogCache> cache_;
};

} // namespace zentrova::app
