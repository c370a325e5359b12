// Fitting a V2 usage snapshot to a size budget, and reading a first-format snapshot in V2 form.

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageSnapshot.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <limits>

namespace zentrova::kit {

namespace {

template <typename T>
void keepFirst(std::vector<T>& items, std::size_t count) {
    if (items.size() > count)
        items.resize(count);
}

template <typename T>
void keepLast(std::vector<T>& items, std::size_t count) {
    if (items.size() > count)
        items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(count));
}

/// Bytes of a section's canonical text; the largest integer when it has none.
std::int64_t sectionSize(const UsageAgentSection& section) {
    try {
        return static_cast<std::int64_t>(UsageSnapshotCodec::writeCanonical(section.encode()).size());
    } catch (const std::exception&) {
        return std::numeric_limits<std::int64_t>::max();
    }
}

/// What stands in for a section given up to fit the budget: its id, "partial", "truncated".
UsageAgentSection truncated(const UsageAgentSection& section) {
    UsageAgentSection out;
    out.agent = section.agent;
    out.status = UsageAgentStatus::partial;
    out.errorCode = "truncated";
    return out;
}

UsageTotalsV2 converted(const UsageSnapshot::Totals& t) {
    UsageTotalsV2 out;
    out.start = t.periodStart;
    out.inputTokens = t.inputTokens;
    out.outputTokens = t.outputTokens;
    out.cacheReadTokens = t.cacheReadTokens;
    out.cacheWriteTokens = t.cacheCreationTokens;
    out.totalTokens = t.totalTokens;
    return out;
}

/// Input + output + cache-creation tokens of another computer's day; nothing when the sum does not
/// fit 64 bits.
std::optional<std::int64_t> freshSum(const UsageSnapshot::Totals& t) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(t.inputTokens, t.outputTokens, &sum) ||
        __builtin_add_overflow(sum, t.cacheCreationTokens, &sum))
        return std::nullopt;
    return sum;
}

} // namespace

UsageSnapshotV2 UsageSnapshotV2::fitting(std::int64_t limit) const {
    auto fits = [limit](const UsageSnapshotV2& s) { return s.encodedSize() <= limit; };
    auto out = normalized();
    if (fits(out))
        return out;
    for (auto& s : out.agents)
        keepFirst(s.sessions, 10);
    if (fits(out))
        return out;
    for (auto& s : out.agents)
        keepFirst(s.models, 5);
    if (fits(out))
        return out;
    for (auto& s : out.agents)
        keepLast(s.series, 7);
    // Giving up sections from the back changes one section at a time, so the document is measured as
    // its frame plus each section's own text and the commas between them: the canonical text of a list
    // is exactly that, and only the replaced section needs encoding again.
    auto frame = out;
    frame.agents.clear();
    const auto frameSize = frame.encodedSize();
    std::vector<std::int64_t> sizes;
    for (const auto& s : out.agents)
        sizes.push_back(sectionSize(s));
    auto total = [&] {
        std::int64_t sum = frameSize;
        for (auto size : sizes)
            if (__builtin_add_overflow(sum, size, &sum))
                return std::numeric_limits<std::int64_t>::max();
        return sizes.empty() ? sum : sum + static_cast<std::int64_t>(sizes.size()) - 1;
    };
    for (std::size_t i = out.agents.size(); i-- > 0;) {
        if (total() <= limit)
            return out;
        out.agents[i] = truncated(out.agents[i]);
        sizes[i] = sectionSize(out.agents[i]);
    }
    return out;
}

UsageAgentSection UsageSnapshotV2::claudeSection(const UsageSnapshot& v1) {
    UsageAgentSection s;
    s.agent = std::string(UsageAgentID::claude);
    s.status = UsageAgentStatus::ok;
    s.observedAt = v1.collectedAt;
    s.source = UsageSource{UsageSourceKind::localLog, v1.collector.name, v1.collector.version, std::nullopt,
                           std::nullopt};
    s.dailyQuality = UsageDailyQuality::exact;
    s.today = converted(v1.today);
    s.week = converted(v1.week);
    for (const auto& day : v1.daily)
        s.series.push_back({"day", day.periodStart, day.totalTokens, freshSum(day), std::nullopt});
    for (const auto& session : v1.recentSessions)
        s.sessions.push_back({session.ref, session.projectRef, session.projectName, session.lastActivityAt,
                              session.totalTokens, std::nullopt, session.managedByPelto});
    if (v1.activeBlock) {
        const auto& b = *v1.activeBlock;
        s.activity = UsageActivityV2{b.startAt,         b.endAt,      b.lastActivityAt,
                                     b.totalTokens,     std::nullopt, b.remainingMinutes,
                                     b.tokensPerMinute, true,         std::nullopt};
    }
    return s;
}

UsageSnapshotV2 UsageSnapshotV2::fromV1(const UsageSnapshot& v1) {
    UsageSnapshotV2 out;
    out.schemaVersion = currentSchemaVersion;
    out.machineId = v1.machineId;
    out.collectedAt = v1.collectedAt;
    out.agents.push_back(claudeSection(v1));
    return out;
}

} // namespace zentrova::kit
