#pragma once
// The assistant's scheduled jobs: one job, a page of jobs and the answers of the job calls. The job's
// schedule, state and times are the assistant's own texts, carried exactly as sent.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::zent {

struct ZentCronJob {
    std::string id;
    std::string name;
    std::string prompt;
    std::string schedule;
    bool enabled = false;
    std::string state;
    std::optional<std::string> nextRunAt;
    std::optional<std::string> lastRunAt;
    std::optional<std::string> lastStatus;

    static ZentCronJob decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentCronJob&, const ZentCronJob&) = default;
};

/// One page of jobs; the counts are taken as sent.
struct ZentCronListResult {
    std::vector<ZentCronJob> jobs;
    std::int64_t total = 0;
    std::int64_t offset = 0;
    std::int64_t limit = 0;

    static ZentCronListResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentCronListResult&, const ZentCronListResult&) = default;
};

/// The answer of the calls that return one job, under "job".
struct ZentCronJobResult {
    ZentCronJob job;

    static ZentCronJobResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentCronJobResult&, const ZentCronJobResult&) = default;
};

struct ZentCronDeleteResult {
    std::string id;
    bool deleted = false;

    static ZentCronDeleteResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentCronDeleteResult&, const ZentCronDeleteResult&) = default;
};

} // namespace zentrova::zent
