#pragma once
// V2 usage snapshots for the tests of the second usage format: JSON readers of single records, a full
// section and snapshots large enough to need every fitting step.

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "kit/tests/UsageSnapshotFixtures.hpp"
#include "platform/Json.hpp"

#include <exception>
#include <optional>
#include <string>

namespace zentrova::kit::testsupport {

/// The record of a JSON text, or the failure's message.
template <typename T>
struct Decoded {
    std::optional<T> value;
    std::string error;
};

template <typename T>
Decoded<T> decodeText(const std::string& text) {
    try {
        return {T::decode(platform::json::parse(text)), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
    }
}

/// The canonical text of a record's encoding.
template <typename T>
std::string encodedText(const T& value) {
    return UsageSnapshotCodec::writeCanonical(value.encode());
}

inline std::string dayText(int dayOfJanuary) {
    return std::string("2025-01-") + (dayOfJanuary < 10 ? "0" : "") + std::to_string(dayOfJanuary);
}

/// A section with every list filled: `sessions` sessions, `models` models, `days` day points and a
/// quota window. Each session's ref carries `padding` more characters (refs are kept whole by
/// normalisation, so they make a section as large as a test needs).
inline UsageAgentSection fullSection(std::string agent, std::size_t sessions = 50, std::size_t models = 20,
                                     int days = 14, std::size_t padding = 8) {
    UsageAgentSection s;
    s.agent = std::move(agent);
    s.status = UsageAgentStatus::ok;
    s.observedAt = snapshotTime();
    s.source = UsageSource{UsageSourceKind::localLog, std::string("zentrova-sqlite"), std::nullopt,
                           std::nullopt, std::nullopt};
    s.dailyQuality = UsageDailyQuality::exact;
    s.today = UsageTotalsV2{dayText(2), 10, 20, 30, 40, 0, 100, 3, 0.25, false};
    s.week = UsageTotalsV2{dayText(1), 100, 200, 300, 400, 0, 1000, 30, 2.5, false};
    for (int d = 1; d <= days; ++d)
        s.series.push_back({"day", dayText(d), 1000 + d, 500 + d, d});
    for (std::size_t m = 0; m < models; ++m)
        s.models.push_back(
            {"model-" + std::to_string(m), std::string("vendor"), 100, 1, 10, 20, 30, 40, 0.5});
    for (std::size_t i = 0; i < sessions; ++i)
        s.sessions.push_back({"ref" + std::to_string(i) + std::string(padding, 'r'),
                              std::string("0123456789ab"), "project " + std::to_string(i), snapshotTime(),
                              100 + static_cast<std::int64_t>(i), 2, true});
    UsageQuotaWindow w;
    w.id = s.agent + ".five-hour";
    w.usedPercent = 40;
    w.windowMinutes = 300;
    w.observedAt = snapshotTime();
    s.windows.push_back(w);
    return s;
}

inline UsageSnapshotV2 sampleSnapshotV2(std::string machineId, std::vector<UsageAgentSection> agents = {}) {
    UsageSnapshotV2 s;
    s.machineId = std::move(machineId);
    s.collectedAt = snapshotTime();
    s.timeZone = "Asia/Shanghai";
    s.collector = UsageSnapshotV2::Collector{std::string("ZentrovaMac"), std::nullopt};
    s.agents =
        agents.empty() ? std::vector<UsageAgentSection>{fullSection("claude", 3, 2, 3)} : std::move(agents);
    return s;
}

} // namespace zentrova::kit::testsupport
