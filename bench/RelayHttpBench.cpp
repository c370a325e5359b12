// 1,000 small GETs through the whole relay pipeline (profile, coalescer, attempt, diagnostics,
// counters) over one kept-alive connection to the local relay. Reports requests per second and the
// CPU time this process spends per request (the relay runs in its own process and is not counted).

#include "kit/API/PeltoAPIRequest.hpp"
#include "platform/Json.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/LocalRelay.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sys/resource.h>

using namespace zentrova;

namespace {

// The benchmark talks to loopback only and keeps its files away from the user's: it runs as a test
// process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr int requestsPerRun = 1000;

void BM_ThousandKeptAliveGets(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    testing::LocalRelay relay;
    platform::MainQueue queue;
    auto session = std::make_shared<platform::SystemHttpSession>(
        platform::HttpSessionConfiguration{std::chrono::seconds(20), true, 1});
    kit::PeltoAPI api(
        *platform::Url::parse(relay.baseURL()),
        []() -> platform::Async<std::string> { co_return std::string("bench-token"); }, session);
    api.failFastSession = session;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        std::optional<std::string> body =
            R"({"mutations":[{"key":"bench.key","value":"small","version":-1}]})";
        std::vector<kit::QueryItem> none;
        co_await api.requestWithMeta<platform::Json>("POST", "/v1/kv", none, body, false, false);
    });

    double cpu = 0;
    for (auto _ : state) {
        double before = processCPUSeconds();
        platform::runToCompletion(
            queue,
            [&]() -> platform::Async<void> {
                std::vector<kit::QueryItem> none;
                for (int i = 0; i < requestsPerRun; ++i) {
                    auto answer = co_await api.requestWithMeta<platform::Json>(
                        "GET", "/v1/kv/bench.key", none, std::nullopt, false, false);
                    benchmark::DoNotOptimize(answer);
                }
            },
            std::chrono::minutes(5));
        cpu += processCPUSeconds() - before;
    }
    auto total = static_cast<double>(state.iterations()) * requestsPerRun;
    state.counters["requests_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_request"] = cpu / total * 1e6;

    std::set<std::int64_t> connections;
    auto requests = platform::json::parse(relay.journal())["requests"];
    for (const auto& request : requests)
        if (request["method"] == "GET")
            connections.insert(request["connection"].get<std::int64_t>());
    state.counters["connections"] = static_cast<double>(connections.size());
    state.counters["gets_at_relay"] = static_cast<double>(requests.size());
}

BENCHMARK(BM_ThousandKeptAliveGets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
