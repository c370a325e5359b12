// The prompt de-duplication keeps at most 512 keys: checking a new key against a full map (which
// drops the oldest one) stays cheap enough for every incoming notification.

#include "watchkit/PushPromptDedupe.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using zentrova::watch::PushPromptDedupe;

void fullMapNewKey(benchmark::State& state) {
    std::map<std::string, double> seen;
    for (std::size_t i = 0; i < PushPromptDedupe::maxEntries; ++i)
        seen["prompt:" + std::to_string(i)] = 1000.0 + static_cast<double>(i);
    double now = 1500;
    std::size_t next = PushPromptDedupe::maxEntries;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            PushPromptDedupe::isDuplicate("prompt:" + std::to_string(next++), seen, now));
        now += 0.001;
    }
    state.counters["entries"] = static_cast<double>(seen.size());
}
BENCHMARK(fullMapNewKey);

} // namespace
