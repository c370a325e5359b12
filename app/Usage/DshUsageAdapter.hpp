#pragma once
// dsh's usage from its session logs: the log reading script (through `DshLogReading`) picks the newest
// log of every session under the session roots, decompresses and parses it, and the answers' token
// counts it prints become usage records and the agent's section.

#include "app/Usage/DshLogReading.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageFileEntry.hpp"
#include "app/Usage/UsageRecord.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class DshUsageAdapter final : public UsageAdapter {
public:
    struct Parsed {
        std::vector<UsageRecord> records;
        /// Session logs the script could not read or decompress.
        std::int64_t unreadable = 0;
        friend bool operator==(const Parsed&, const Parsed&) = default;
    };

    static constexpr int lookBackDays = 16;
    static constexpr const char* toolName = "zentrova-dsh-log";

    explicit DshUsageAdapter(std::shared_ptr<const DshLogReading> reader, std::string agentID = "dsh")
        : agentID_(std::move(agentID))
        , reader_(std::move(reader)) {}

    std::string agentID() const override { return agentID_; }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override { return sessionRoots(env); }
    /// Available as soon as one session root exists.
    platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const override;
    /// Count, newest modification and bytes of the recent logs, the day and the zone.
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const override;
    /// Throws the reader's errors, a cancellation, or AdapterError parseIncompatible for output that is
    /// not the script's document and for logs of which none could be read.
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override;

    /// ~/.dsh/sessions, the daemon home's "zentrova-dsh/sessions" (ZENTROVA_HOME_DIR, else
    /// ~/.zentrova) and DSH_HOME's "sessions"; repeats dropped.
    static std::vector<std::string> sessionRoots(const AdapterEnvironment& env);
    /// Root / project / session / "session.v*.jsonl*" files modified within 16 × 24 h, in listing
    /// order.
    static std::vector<UsageFileEntry> recentLogs(const AdapterEnvironment& env);
    static std::string fingerprintOf(const AdapterEnvironment& env);
    /// Throws AdapterError parseIncompatible unless the bytes are an object with "events" and
    /// "sessions" arrays.
    static Parsed parse(std::string_view data);

private:
    std::string agentID_;
    std::shared_ptr<const DshLogReading> reader_;
};

} // namespace zentrova::app
