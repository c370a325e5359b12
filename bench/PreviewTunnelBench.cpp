// The preview tunnel's throughput and latency beside an anchor in the same binary. The anchor reads a
// 64 MiB body from the local test server directly over loopback with platform/http; the tunnel reads
// the same body with a request and collectBody over the realtime channel, the local relay and its
// rpc-call daemon's computer side, which relays to that server. Reported: both rates for
// incompressible bytes and their ratio, the tunnel's rate for a compressible body, this process's CPU
// per MiB for both reads (the test server's sending thread is in both), and the median of 1 KiB GETs
// through the tunnel. Each figure is the median of alternating rounds.

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/LocalPreview/LocalTunnelClient.hpp"
#include "kit/LocalPreview/MachineRPCTunnelTransport.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

using namespace zentrova;
using namespace std::chrono_literals;

namespace {

// The benchmark talks to loopback only and keeps its files away from the user's: it runs as a test
// process.
const bool tunnelBenchIsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

// This one size fills both large routes, is the exact count that measured demands, and sets the
// read limits through bodyBytes + 1, so a change here carries through all three.
constexpr std::uint64_t bodyBytes = 64ull * 1024 * 1024;
constexpr double mebibyte = 1024.0 * 1024.0;
constexpr int rounds = 3;
constexpr int smallGets = 200;

// RUSAGE_SELF adds up every thread of the process, so work done on pool threads counts too, and
// user and system time are summed.
double tunnelBenchCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty. An
// even count gives the upper middle value: 200 samples return index 100, the 101st smallest.
double tunnelBenchMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes the high four bits first and keeps leading zeros, so a byte of 5 becomes "05" and a
// 32-byte key becomes 64 characters.
std::string tunnelBenchHex(const platform::Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The two fields use different units: the rate counts millions of bytes, the CPU cost counts units
// of 1,048,576 bytes.
struct Reading {
    double megabytesPerSecond = 0;
    double cpuMillisecondsPerMebibyte = 0;
};

// Runs one blocking read that returns its byte count. A full body of 67,108,864 bytes in 0.5 s
// gives 134.2 MB/s, and 0.64 s of CPU gives 640 / 64 = 10 ms per MiB.
template <typename Read>
Reading measured(const Read& read) {
    const auto cpu = tunnelBenchCPUSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto bytes = read();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A body of any other length would distort both figures, so it ends the benchmark instead of
    // becoming a sample.
    if (bytes != bodyBytes)
        throw std::runtime_error("short body: " + std::to_string(bytes));
    const double mib = static_cast<double>(bytes) / mebibyte;
    return {static_cast<double>(bytes) / 1e6 / seconds, (tunnelBenchCPUSeconds() - cpu) * 1000 / mib};
}

void BM_PreviewTunnelAgainstDirectLoopback(benchmark::State& state) {
    benchmark::DoNotOptimize(tunnelBenchIsTestProcess);
    zentrova::testing::LocalRelay relay;
    zentrova::testing::LocalHttpServer server;
    server.route("/noise", {200, "", false, {}, bodyBytes, 262144});
    // Same length as the noise route, so measured accepts either; the two trailing arguments are
    // the whole difference.
    server.route("/text", {200, "", false, {}, bodyBytes, 262144, 0ms, true});
    server.route("/small", {200, std::string(1024, 's')});
    platform::MainQueue queue;
    zentrova::testing::TempDir diagnosticsDir{"tunnel-bench"};
    kit::PeltoDiagnostics diagnostics(diagnosticsDir / "diagnostics.json");

    // The relay gets this key in hex under "m1", and the encryptor and transport below use the
    // same key and id. Change them together, or the two ends no longer match.
    const platform::Bytes key(32, 5);
    const auto keys = platform::Json{{"id", "m1"}, {"dataKey", tunnelBenchHex(key)}}.dump();
    if (relay.request("POST", "/__rpc/keys", keys).status != 200)
        throw std::runtime_error("the relay has no rpc-call daemon");
    kit::PeltoRealtimeConfiguration c;
    c.endpoint = *platform::Url::parse(relay.baseURL());
    c.token = "bench-token";
    c.peltoClient = "zentrova-phone/1.0";
    c.initialAppState = "foreground";
    c.rpcTimeout = 30s;
    // A plain pointer is handed over, so diagnostics is declared before the realtime handle and is
    // destroyed after it.
    c.diagnostics = &diagnostics;
    auto realtime = zentrova::kit::testsupport::systemRealtime(c);
    // The coroutine lambdas in this function capture locals by reference, which relies on
    // runToCompletion returning only when the coroutine has ended.
    platform::runToCompletion(queue, [&]() -> platform::Async<void> { co_await realtime->connect(); });
    std::shared_ptr<const kit::SessionEncryptor> crypto =
        std::make_shared<const kit::DataKeySessionEncryptor>(key);
    auto transport = std::make_shared<kit::MachineRPCTunnelTransport>(
        kit::SyncRealtimeTransport::forRealtime(realtime), "m1", crypto);
    auto client = kit::LocalTunnelClient::make(
        transport, kit::LocalTunnelGate::make(8, platform::Runtime::pool()), platform::Runtime::pool());
    std::string shareId;
    platform::runToCompletion(
        queue,
        [&]() -> platform::Async<void> {
            // Stops at the first share id. A LocalTunnelError leaves shareId empty and leads to
            // the next attempt, up to 100; any other exception leaves the loop at once.
            for (int attempt = 0; attempt < 100 && shareId.empty(); ++attempt) {
                try {
                    shareId = (co_await client->share(server.port(), std::string("bench"))).share.shareId;
                } catch (const kit::LocalTunnelError&) {
                    // The channel may still be connecting.
                }
            }
        },
        60s);
    if (shareId.empty())
        throw std::runtime_error("no share");

    auto session =
        std::make_shared<platform::SystemHttpSession>(platform::HttpSessionConfiguration{20s, true, 1});
    auto direct = [&]() -> std::uint64_t {
        std::uint64_t size = 0;
        platform::runToCompletion(
            queue,
            [&]() -> platform::Async<void> {
                platform::HttpRequest request(*platform::Url::parse(server.baseURL() + "/noise"));
                // One byte above the expected size, so the exact body stays below the limit;
                // measured then checks the precise length.
                request.maxResponseBytes = bodyBytes + 1;
                auto response = co_await session->data(std::move(request));
                size = response.body.size();
            },
            5min);
        return size;
    };
    auto tunnelled = [&](const std::string& path) {
        // The path is copied because the argument may be a temporary string, as in the calls
        // below, and the returned closure must not depend on its lifetime.
        return [&, path]() -> std::uint64_t {
            std::uint64_t size = 0;
            platform::runToCompletion(
                queue,
                [&]() -> platform::Async<void> {
                    auto response = co_await client->request(shareId, "GET", path, {});
                    // The response is moved into collectBody, so only the collected body may be
                    // used afterwards.
                    auto body = co_await client->collectBody(std::move(response),
                                                             static_cast<std::int64_t>(bodyBytes + 1));
                    size = body.size();
                },
                5min);
            return size;
        };
    };

    std::vector<double> anchorRates, anchorCPU, tunnelRates, tunnelCPU, textRates, smallTimes;
    for (auto _ : state) {
        // Direct, noise and text reads take turns within a round, so a slow spell on the machine
        // is less likely to fall on one side alone.
        for (int round = 0; round < rounds; ++round) {
            const auto anchor = measured(direct);
            anchorRates.push_back(anchor.megabytesPerSecond);
            anchorCPU.push_back(anchor.cpuMillisecondsPerMebibyte);
            const auto noise = measured(tunnelled("/noise"));
            tunnelRates.push_back(noise.megabytesPerSecond);
            tunnelCPU.push_back(noise.cpuMillisecondsPerMebibyte);
            // Only the rate is kept here; the CPU figures for the tunnel come from the noise body.
            textRates.push_back(measured(tunnelled("/text")).megabytesPerSecond);
        }
        platform::runToCompletion(
            queue,
            [&]() -> platform::Async<void> {
                // The requests run one after another inside a single coroutine, so each sample is
                // one full round trip without queueing behind the others or the cost of starting
                // runToCompletion.
                for (int i = 0; i < smallGets; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    auto response = co_await client->request(shareId, "GET", "/small", {});
                    // The small answer is expected whole in the response itself, without
                    // collectBody, and its length must match the 1024 characters set on the route.
                    if (response.body.size() != 1024)
                        throw std::runtime_error("short small answer");
                    smallTimes.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                            .count());
                }
            },
            5min);
    }
    const double anchorRate = tunnelBenchMedian(anchorRates);
    const double tunnelRate = tunnelBenchMedian(tunnelRates);
    state.counters["anchor_direct_MBps"] = anchorRate;
    state.counters["tunnel_noise_MBps"] = tunnelRate;
    // This divides the two medians rather than taking a median of per-round ratios: 50 MB/s
    // against 200 MB/s gives 0.25.
    state.counters["ratio"] = tunnelRate / anchorRate;
    state.counters["tunnel_text_MBps"] = tunnelBenchMedian(textRates);
    state.counters["anchor_cpu_ms_per_MiB"] = tunnelBenchMedian(anchorCPU);
    state.counters["tunnel_cpu_ms_per_MiB"] = tunnelBenchMedian(tunnelCPU);
    state.counters["get_1KiB_p50_ms"] = tunnelBenchMedian(smallTimes);
    // Disconnects while the queue and the relay still exist, since both are destroyed when the
    // function returns.
    platform::runToCompletion(queue, [&]() -> platform::Async<void> { co_await realtime->disconnect(); });
}

// One iteration is enough because the body repeats its own rounds. The reported time spans all of
// them together, so the results to read are the counters.
BENCHMARK(BM_PreviewTunnelAgainstDirectLoopback)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
