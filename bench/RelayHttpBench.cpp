// Small GETs through the whole relay pipeline (profile, coalescer, attempt with its deadline,
// diagnostics, counters) over one kept-alive connection to the local relay, beside an anchor in the
// same process: a bare libcurl loop with one reused handle doing the same GETs with the same headers
// to the same relay. Reports the CPU time this process spends per GET for both (the relay runs in
// its own process and is not counted) and their ratio, each the median of five alternating rounds.
// A second anchor does the work the pipeline cannot leave out besides: the same loop reading each
// answer into the JSON document the pipeline's caller asks for.

#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/LocalRelay.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <time.h>
#include <vector>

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

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

constexpr int requestsPerRound = 1000;
constexpr int rounds = 5;
constexpr const char* token = "bench-token";
constexpr const char* keyPath = "/v1/kv/bench.key";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The anchor: what libcurl alone costs for the same GETs.
class BareCurlLoop {
public:
    explicit BareCurlLoop(const std::string& url) {
        easy_ = curl_easy_init();
        if (easy_ == nullptr)
            throw std::runtime_error("curl_easy_init failed");
        headers_ = curl_slist_append(headers_, "X-Pelto-Client: ios/1.0.0");
        headers_ = curl_slist_append(headers_, "X-Zentrova-Epoch: 2");
        headers_ = curl_slist_append(headers_, (std::string("Authorization: Bearer ") + token).c_str());
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &BareCurlLoop::onBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    BareCurlLoop(const BareCurlLoop&) = delete;
    BareCurlLoop& operator=(const BareCurlLoop&) = delete;
    ~BareCurlLoop() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(easy_);
    }

    void get() {
        body_.clear();
        if (curl_easy_perform(easy_) != CURLE_OK)
            throw std::runtime_error("anchor GET failed");
        benchmark::DoNotOptimize(body_.data());
    }
    /// The GET and the answer read as JSON, as the pipeline's caller gets it.
    void getDecoded() {
        get();
        auto document = platform::json::parse(body_);
        benchmark::DoNotOptimize(document);
    }

private:
    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

void BM_GetsAgainstBareCurl(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    testing::LocalRelay relay;
    platform::MainQueue queue;
    auto session = std::make_shared<platform::SystemHttpSession>(
        platform::HttpSessionConfiguration{std::chrono::seconds(20), true, 1});
    kit::PeltoAPI api(
        *platform::Url::parse(relay.baseURL()),
        []() -> platform::Async<std::string> { co_return std::string(token); }, session,
        zentrova::kit::testsupport::systemSleeper());
    api.failFastSession = session;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        std::optional<std::string> body =
            R"({"mutations":[{"key":"bench.key","value":"small","version":-1}]})";
        std::vector<kit::QueryItem> none;
        co_await api.requestWithMeta<platform::Json>("POST", "/v1/kv", none, body, false, false);
    });
    BareCurlLoop anchor(relay.baseURL() + keyPath);
    anchor.get(); // its connection is open before the first round, like the pipeline's

    std::vector<double> callerShare;
    auto projectRound = [&] {
        double before = processCPUSeconds();
        double callerBefore = threadCPUSeconds();
        platform::runToCompletion(
            queue,
            [&]() -> platform::Async<void> {
                std::vector<kit::QueryItem> none;
                for (int i = 0; i < requestsPerRound; ++i) {
                    auto answer = co_await api.requestWithMeta<platform::Json>("GET", keyPath, none,
                                                                               std::nullopt, false, false);
                    benchmark::DoNotOptimize(answer);
                }
            },
            std::chrono::minutes(5));
        const double spent = processCPUSeconds() - before;
        callerShare.push_back((threadCPUSeconds() - callerBefore) / spent);
        return spent / requestsPerRound * 1e6;
    };
    auto anchorRound = [&](bool decoded) {
        double before = processCPUSeconds();
        for (int i = 0; i < requestsPerRound; ++i)
            decoded ? anchor.getDecoded() : anchor.get();
        return (processCPUSeconds() - before) / requestsPerRound * 1e6;
    };

    std::vector<double> project;
    std::vector<double> bare;
    std::vector<double> bareDecoded;
    for (auto _ : state) {
        project.clear();
        bare.clear();
        bareDecoded.clear();
        for (int round = 0; round < rounds; ++round) {
            project.push_back(projectRound());
            bare.push_back(anchorRound(false));
            bareDecoded.push_back(anchorRound(true));
        }
    }
    const double projectMedian = median(project);
    const double anchorMedian = median(bare);
    const double decodedMedian = median(bareDecoded);
    state.counters["project_cpu_us_per_get"] = projectMedian;
    state.counters["anchor_cpu_us_per_get"] = anchorMedian;
    state.counters["ratio"] = projectMedian / anchorMedian;
    state.counters["anchor_json_cpu_us_per_get"] = decodedMedian;
    state.counters["ratio_to_anchor_json"] = projectMedian / decodedMedian;
    // The part of the pipeline's CPU spent on the calling thread (the rest is the pool's).
    state.counters["project_caller_share"] = median(callerShare);

    std::set<std::int64_t> connections;
    auto requests = platform::json::parse(relay.journal())["requests"];
    for (const auto& request : requests)
        if (request["method"] == "GET")
            connections.insert(request["connection"].get<std::int64_t>());
    state.counters["connections"] = static_cast<double>(connections.size());
    state.counters["gets_at_relay"] = static_cast<double>(requests.size());
}

BENCHMARK(BM_GetsAgainstBareCurl)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
