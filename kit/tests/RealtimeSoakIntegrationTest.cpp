// One realtime connection kept for minutes under accelerated Engine.IO pings and liveness probes,
// carrying 10,000 acknowledged remote calls: the connection must stay the same, every call must be
// answered, and the heap must not grow. Prints the figures.

#include "RealtimeTestSupport.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/relay/RealtimeRelayControl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand with C linkage, because the symbol comes from the AddressSanitizer runtime.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace zentrova;
using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using namespace std::chrono_literals;

namespace {

/// Bytes currently allocated on the heap (the sanitizer's count in sanitized builds).
std::size_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer replaces malloc, so glibc's own statistics would miss the allocations made
    // here.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The second field of statm is the resident set in pages, hence the multiplication by the page
// size.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Takes the samples by value, so sorting leaves the caller's order alone. The rank is rounded down
// without interpolation: for 10,000 samples and p 0.99 it is 0.99 * 9999 = 9899.01, index 9899. At
// least one sample is needed, since size() - 1 wraps round on an empty vector.
double percentile(std::vector<double> sorted, double p) {
    std::sort(sorted.begin(), sorted.end());
    auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

} // namespace

TEST(RealtimeSoakIntegrationTest, OneConnectionCarriesTenThousandAcknowledgedCalls) {
    constexpr int calls = 10'000;
    constexpr int warmUp = 1'000;
    const auto duration = std::chrono::seconds(120);
    // The variables are set only while the relay is constructed and removed right after, so a
    // later relay in the same process does not inherit the fast pings.
    setenv("ZENTROVA_RELAY_PING_INTERVAL_MS", "200", 1);
    setenv("ZENTROVA_RELAY_PING_TIMEOUT_MS", "400", 1);
    zentrova::testing::LocalRelay relay;
    unsetenv("ZENTROVA_RELAY_PING_INTERVAL_MS");
    unsetenv("ZENTROVA_RELAY_PING_TIMEOUT_MS");
    TestDiagnostics diagnostics;
    MainQueue queue;

    PeltoRealtimeConfiguration config;
    config.endpoint = *Url::parse(relay.baseURL());
    config.token = "soak";
    config.peltoClient = "zentrova-mac-mirror/1.0";
    config.initialAppState = "active";
    config.rpcTimeout = 50s;
    config.diagnostics = &diagnostics.ring;
    // With one second between probes, the 120 s run spans about 120 probe intervals.
    config.livenessProbeInterval = 1s;
    config.livenessProbeTimeout = 2s;
    config.connectStallTimeout = 6s;
    auto client = zentrova::kit::testsupport::systemRealtime(config);
    runToCompletion(queue, [&]() -> Async<void> { co_await client->connect(); });
    // The state is polled up to 500 times, 20 ms apart, which gives the connection roughly 10 s to
    // come up before the calls start.
    for (int i = 0; i < 500; ++i) {
        RealtimeConnectionState state;
        runToCompletion(queue, [&]() -> Async<void> { state = co_await client->currentState(); });
        if (state.isConnected())
            break;
        std::this_thread::sleep_for(20ms);
    }
    // Read before the first call, so a connection replaced during the run shows as a different
    // number at the end.
    std::uint64_t generation = 0;
    runToCompletion(queue, [&]() -> Async<void> { generation = co_await client->currentGeneration(); });

    std::vector<double> latencies;
    // Reserving all 10,000 slots now keeps the vector from reallocating later, which would count
    // as heap growth after the baseline.
    latencies.reserve(calls);
    int answered = 0;
    std::size_t heapAfterWarmUp = 0, residentAfterWarmUp = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        // Due times hang on the fixed start, so a slow call does not push back the later ones.
        // They are counted in whole seconds, 120 * i / 10000 rounded down: calls 0 to 83 are due
        // at once, 84 to 166 at 1 s, and the last ones at 119 s.
        std::this_thread::sleep_until(start + duration * i / calls);
        std::string params = "call-" + std::to_string(i);
        std::string result;
        auto sent = std::chrono::steady_clock::now();
        runToCompletion(queue, [&]() -> Async<void> {
            result = co_await client->rpcCall("m1:readFile", params, 10s, true);
        });
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        // The parameters differ for each call, so an answer that belongs to another call is not
        // counted.
        answered += result == params ? 1 : 0;
        // The baseline is taken after call 1,000 (i = 999), which leaves allocations made once at
        // first use out of the growth.
        if (i + 1 == warmUp) {
            heapAfterWarmUp = liveHeapBytes();
            residentAfterWarmUp = residentBytes();
        }
    }
    // Half a second lets work trailing the last answer finish. Both memory figures are read before
    // disconnect(), so a live connection is compared with a live connection.
    std::this_thread::sleep_for(500ms);
    std::size_t heapAtEnd = liveHeapBytes();
    std::size_t residentAtEnd = residentBytes();
    std::uint64_t generationAtEnd = 0;
    runToCompletion(queue, [&]() -> Async<void> { generationAtEnd = co_await client->currentGeneration(); });
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runToCompletion(queue, [&]() -> Async<void> { co_await client->disconnect(); });

    // Both sizes are unsigned, so they are cast first: a heap that shrank gives a negative growth
    // instead of a huge number.
    auto heapGrowth = static_cast<long long>(heapAtEnd) - static_cast<long long>(heapAfterWarmUp);
    auto residentGrowth = static_cast<long long>(residentAtEnd) - static_cast<long long>(residentAfterWarmUp);
    std::printf("soak: %d calls over %.0f s on one connection (generation %llu -> %llu), %d answered\n",
                calls, elapsed, static_cast<unsigned long long>(generation),
                static_cast<unsigned long long>(generationAtEnd), answered);
    std::printf("soak: ack latency ms p50 %.2f p90 %.2f p99 %.2f max %.2f\n", percentile(latencies, 0.5),
                percentile(latencies, 0.9), percentile(latencies, 0.99), percentile(latencies, 1.0));
    std::printf("soak: live heap after %d calls %zu bytes, at the end %zu bytes (growth %lld); resident "
                "growth %lld\n",
                warmUp, heapAfterWarmUp, heapAtEnd, heapGrowth, residentGrowth);
    // The test's own disconnect() above is told apart by its reason and left out. A liveness
    // replacement is also a "realtime.disconnect" event, so it is part of this count and would
    // fail the check below.
    auto events = diagnostics.ring.events();
    auto disconnects = std::count_if(events.begin(), events.end(), [](const auto& e) {
        return e.kind == "realtime.disconnect" && e.rawReason != "disconnected by caller";
    });
    std::printf("soak: liveness replacements %d, disconnects %ld\n",
                diagnostics.count("disconnect", "liveness probe timed out"), static_cast<long>(disconnects));
    std::fflush(stdout);
    RecordProperty("ackLatencyP50ms", std::to_string(percentile(latencies, 0.5)));
    RecordProperty("ackLatencyP99ms", std::to_string(percentile(latencies, 0.99)));
    RecordProperty("heapGrowthBytes", std::to_string(heapGrowth));

    EXPECT_EQ(answered, calls);
    EXPECT_EQ(generationAtEnd, generation);
    EXPECT_EQ(disconnects, 0);
    // Nothing per call may stay behind; a few hundred kilobytes of noise (allocator caches, the
    // diagnostics ring) are allowed.
    EXPECT_LT(heapGrowth, 512 * 1024);
}
