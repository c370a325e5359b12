/*
 * Supplies fixed inputs for the tests: a base time, a filled snapshot stamped with that time by
 * default, and one key pair derived from constant bytes. Nothing depends on the clock or on
 * chance, so expected texts and counts can be written out in the tests. The functions are inline,
 * so several test sources may include them.
 */
#pragma once
// Usage snapshots and a content key pair for the tests of the usage snapshot formats and their
// publication.

#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshot.hpp"

#include <chrono>
#include <string>

namespace zentrova::kit::testsupport {

/// 2025-01-02T03:04:05.678Z plus `offset`.
inline UsageSnapshot::Date snapshotTime(std::chrono::milliseconds offset = {}) {
    using namespace std::chrono;
    // 5678 ms stands for 5 s and 678 ms. The fraction shows whether milliseconds survive a
    // conversion.
    auto base = sys_days{year{2025} / 1 / 2} + hours(3) + minutes(4) + milliseconds(5678);
    return time_point_cast<system_clock::duration>(base) + duration_cast<system_clock::duration>(offset);
}

inline UsageSnapshot sampleSnapshot(std::string machineId, UsageSnapshot::Date collectedAt = snapshotTime()) {
    // The active block stays unset, so a test that needs one adds it. Today's totals must be
    // filled before the daily list, which copies them as its first entry.
    UsageSnapshot s;
    s.machineId = std::move(machineId);
    s.collectedAt = collectedAt;
    s.collector = {"ccusage", "15.2.0", "auto"};
    s.today = {"2025-01-02", 10, 20, 30, 40, 100, 0.25};
    s.week = {"2024-12-30", 100, 200, 300, 400, 1000, 2.5};
    s.daily = {s.today, {"2025-01-01", 1, 2, 3, 4, 10, 0.01}};
    s.unpricedModels = {"vendor/model-x"};
    s.recentSessions = {{"ref-1", "proj/a", "项目", collectedAt, 1000, 1.5, true},
                        {"ref-2", "proj/b", std::nullopt, collectedAt, 5, 0, std::nullopt}};
    return s;
}

inline const BoxKeyPair& contentKeys() {
    // The pair is made on the first call and kept, so what one call's public key seals, another
    // call's secret key opens.
    static const BoxKeyPair keys = Box::keyPair(platform::Bytes(32, 0x42));
    return keys;
}

} // namespace zentrova::kit::testsupport
