// One "tools/call" of a machine tool ("list_schedules" against an in-process schedule service)
// through the local MCP server: in process (the dispatcher alone), over loopback HTTP and over the unix
// socket, each beside an anchor in the same process that does the bare part of the same work: the
// JSON parse and write of the same request and answer (in process also that work on a strand of the
// pool, the hop each call makes), and a bare POSIX server thread answering the same bytes over the
// same kind of socket. Reports per-call wall-time medians and 99th percentiles of
// five rounds, the ratio to the anchor, and for the sockets the server's own time (ours minus the
// anchor's round trip). The burst cases open 200 connections at once, send every request and then
// read every answer, over HTTP and over the unix socket, and once more over HTTP with the connection
// ceiling set to 16 (the rest wait in the listen queue); each reports how many of the 200 were
// answered (all, or the case fails) and the burst's wall time beside the same burst to the bare
// server, which answers one connection after another. The slow-caller case times prompt callers
// while 300 slow callers trickle their requests and connect again when closed, beside the same calls
// to a server with no slow callers.

#include "app/MCP/McpConnectionSlots.hpp"
#include "app/MCP/McpEndpointStore.hpp"
#include "app/MCP/McpMessageDispatcher.hpp"
#include "app/MCP/McpScheduleServing.hpp"
#include "app/MCP/McpServerController.hpp"
#include "app/MCP/McpSocket.hpp"
#include "app/MCP/McpToolRouter.hpp"
#include "app/Push/MirrorPushLimiter.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zentrova;
using namespace zentrova::app::mcp;
using Clock = std::chrono::steady_clock;

namespace {

// Loopback only, files away from the user's: the benchmark runs as a test process.
const bool markedAsTestProcess = [] { return ::setenv("ZENTROVA_TEST_PROCESS", "1", 1) == 0; }();

constexpr int callsPerRound = 2000;
constexpr int rounds = 5;
const std::string requestBody =
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_schedules","arguments":{}}})";

class InProcessSchedules final : public McpScheduleServing {
public:
    platform::Async<JSONValue> create(McpScheduleCreateRequest) override { co_return JSONValue(); }
    platform::Async<std::vector<JSONValue>> list(std::string) override {
        co_return std::vector<JSONValue>{
            JSONValue(JSONValue::Object{{"id", "sch-1"}, {"prompt", "run the tests"}})};
    }
    platform::Async<void> setEnabled(std::string, bool, std::string) override { co_return; }
    platform::Async<void> remove(std::string, std::string) override { co_return; }
};

std::shared_ptr<McpToolRouter> makeRouter() {
    return std::make_shared<McpToolRouter>(std::make_shared<InProcessSchedules>(), nullptr, nullptr,
                                           McpToolRouter::makeNotifyLimiter(),
                                           McpToolRouter::makeCreateLimiter());
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
};

Figures percentiles(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

/// Five alternating rounds; the medians of each round's p50 and p99.
template <typename Ours, typename Anchor>
void measure(benchmark::State& state, Ours&& ours, Anchor&& anchor) {
    std::vector<double> p50, p99, a50, a99;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            auto o = percentiles(ours());
            auto a = percentiles(anchor());
            p50.push_back(o.p50);
            p99.push_back(o.p99);
            a50.push_back(a.p50);
            a99.push_back(a.p99);
        }
    }
    state.counters["p50_us"] = median(p50);
    state.counters["p99_us"] = median(p99);
    state.counters["anchor_p50_us"] = median(a50);
    state.counters["anchor_p99_us"] = median(a99);
    state.counters["ratio_p50"] = median(p50) / median(a50);
    state.counters["own_p50_us"] = median(p50) - median(a50);
    state.counters["own_p99_us"] = median(p99) - median(a99);
}

/// The bare JSON work of one call: parse the request, write an answer of the same shape.
void jsonWork() {
    auto request = platform::json::parse(requestBody);
    platform::Json answer = {{"jsonrpc", "2.0"},
                             {"id", request["id"]},
                             {"result",
                              {{"content", {{{"type", "text"}, {"text", R"([{"id":"sch-1"}])"}}}},
                               {"structuredContent", {{"schedules", {{{"id", "sch-1"}}}}}}}}};
    auto text = platform::json::writeCompact(answer);
    benchmark::DoNotOptimize(text);
}

std::vector<double> anchorJson() {
    std::vector<double> out;
    for (int i = 0; i < callsPerRound; ++i) {
        auto start = Clock::now();
        jsonWork();
        out.push_back(micros(Clock::now() - start));
    }
    return out;
}

/// Calls timed one by one from a task on `queue`, each awaiting `call()`.
template <typename Call>
std::vector<double> timedCalls(platform::MainQueue& queue, Call&& call) {
    std::vector<double> out;
    platform::runToCompletion(
        queue,
        [&]() -> platform::Async<void> {
            for (int i = 0; i < callsPerRound; ++i) {
                auto start = Clock::now();
                co_await call();
                out.push_back(micros(Clock::now() - start));
            }
        },
        std::chrono::minutes(5));
    return out;
}

struct InProcess {
    std::shared_ptr<McpMessageDispatcher> dispatcher =
        std::make_shared<McpMessageDispatcher>([] { return std::optional<std::string>("t"); }, makeRouter());
    McpRequestMetadata metadata = [] {
        McpRequestMetadata m;
        m.bearerToken = "t";
        m.host = "127.0.0.1:1";
        return m;
    }();
    platform::MainQueue queue;

    std::vector<double> calls() {
        return timedCalls(queue, [this]() -> platform::Async<void> {
            auto outcome = co_await dispatcher->handle(requestBody, metadata);
            benchmark::DoNotOptimize(outcome);
        });
    }
};

void BM_InProcessToolCall(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    InProcess server;
    measure(
        state, [&] { return server.calls(); }, anchorJson);
}

/// The same calls beside the same JSON work done where the dispatcher does its work: on a strand of
/// the runtime's pool, from a task on a main queue and back to it, the hop every call of the
/// dispatcher makes because it takes requests one at a time on its own strand.
void BM_InProcessToolCallBesideTheStrandHop(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    InProcess server;
    auto strand = platform::Runtime::makeStrand();
    auto anchor = [&] {
        return timedCalls(server.queue, [&]() -> platform::Async<void> {
            std::function<platform::Async<void>()> onStrand = []() -> platform::Async<void> {
                jsonWork();
                co_return;
            };
            co_await platform::Runtime::runOn(strand, std::move(onStrand));
        });
    };
    measure(
        state, [&] { return server.calls(); }, anchor);
}

int connectTcp(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect failed");
    return fd;
}

int connectUnix(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect failed");
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        done += static_cast<std::size_t>(n);
    }
}

std::string readToEnd(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string readLine(int fd, std::string& pending) {
    char buffer[65536];
    for (;;) {
        auto at = pending.find('\n');
        if (at != std::string::npos) {
            auto line = pending.substr(0, at);
            pending.erase(0, at + 1);
            return line;
        }
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            throw std::runtime_error("connection ended");
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

/// The anchor server: a thread that answers every request with fixed bytes, by connection (HTTP), by
/// line on one connection (unix socket) or by one line on each connection (a unix socket burst).
class BareServer {
public:
    enum class Mode { connections, lines, lineConnections };
    BareServer(int listener, std::string answer, bool lines)
        : BareServer(listener, std::move(answer), lines ? Mode::lines : Mode::connections) {}
    BareServer(int listener, std::string answer, Mode mode)
        : listener_(listener)
        , answer_(std::move(answer))
        , thread_([this, mode] {
            switch (mode) {
            case Mode::connections:
                return serveConnections();
            case Mode::lines:
                return serveLines();
            case Mode::lineConnections:
                return serveLineConnections();
            }
        }) {}
    ~BareServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }

private:
    void serveConnections() {
        while (!stopping_) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            std::string request;
            char buffer[65536];
            while (request.find("\r\n\r\n") == std::string::npos ||
                   request.size() < request.find("\r\n\r\n") + 4 + requestBody.size()) {
                auto n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            sendAll(fd, answer_);
            ::close(fd);
        }
    }
    void serveLineConnections() {
        while (!stopping_) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            std::string pending;
            try {
                readLine(fd, pending);
                sendAll(fd, answer_ + "\n");
            } catch (const std::exception&) {
            }
            ::close(fd);
        }
    }
    void serveLines() {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string pending;
        try {
            while (!stopping_) {
                readLine(fd, pending);
                sendAll(fd, answer_ + "\n");
            }
        } catch (const std::exception&) {
        }
        ::close(fd);
    }

    int listener_;
    std::string answer_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

McpServerController::Options withCeiling(std::size_t ceiling) {
    McpServerController::Options options;
    options.http.maxConnections = ceiling;
    options.socket.maxConnections = ceiling;
    return options;
}

struct ServerUnderTest {
    explicit ServerUnderTest(McpServerController::Options options = {}, const std::string& name = "")
        : directory(std::filesystem::temp_directory_path() /
                    ("zv-mcp-bench-" + std::to_string(::getpid()) + name))
        , store(std::make_shared<McpEndpointStore>(directory))
        , controller(store, makeRouter(), std::move(options)) {
        controller.start();
    }
    ~ServerUnderTest() {
        controller.stop();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::uint16_t port() const {
        auto url = *controller.currentEndpoint()->file.url;
        return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    }
    std::filesystem::path directory;
    std::shared_ptr<McpEndpointStore> store;
    McpServerController controller;
};

std::string httpRequest(std::uint16_t port, const std::string& token) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
           token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(requestBody.size()) +
           "\r\n\r\n" + requestBody;
}

void BM_LoopbackHttpToolCall(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    ServerUnderTest server;
    const auto request = httpRequest(server.port(), server.controller.currentEndpoint()->token);
    const int probe = connectTcp(server.port());
    sendAll(probe, request);
    const std::string answer = readToEnd(probe);
    ::close(probe);
    if (answer.find("sch-1") == std::string::npos)
        throw std::runtime_error("unexpected answer: " + answer);
    auto bound = McpSocket::bindTCP("127.0.0.1", 0);
    int flags = ::fcntl(bound.fd, F_GETFL, 0);
    ::fcntl(bound.fd, F_SETFL, flags & ~O_NONBLOCK);
    BareServer anchorServer(bound.fd, answer, false);
    auto round = [&](std::uint16_t port, const std::string& bytes) {
        std::vector<double> out;
        for (int i = 0; i < callsPerRound; ++i) {
            auto start = Clock::now();
            int fd = connectTcp(port);
            sendAll(fd, bytes);
            auto got = readToEnd(fd);
            ::close(fd);
            benchmark::DoNotOptimize(got);
            out.push_back(micros(Clock::now() - start));
        }
        return out;
    };
    measure(
        state, [&] { return round(server.port(), request); }, [&] { return round(bound.port, request); });
}

void BM_UnixSocketToolCall(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    ServerUnderTest server;
    const int fd = connectUnix(server.store->socketPath().string());
    std::string pending;
    sendAll(fd, requestBody + "\n");
    const std::string answer = readLine(fd, pending);
    auto anchorPath = server.directory / "anchor.sock";
    int listener = McpSocket::bindUnix(anchorPath.string());
    int flags = ::fcntl(listener, F_GETFL, 0);
    ::fcntl(listener, F_SETFL, flags & ~O_NONBLOCK);
    BareServer anchorServer(listener, answer, true);
    const int anchorFd = connectUnix(anchorPath.string());
    std::string anchorPending;
    auto round = [&](int socket, std::string& buffer) {
        std::vector<double> out;
        for (int i = 0; i < callsPerRound; ++i) {
            auto start = Clock::now();
            sendAll(socket, requestBody + "\n");
            auto got = readLine(socket, buffer);
            benchmark::DoNotOptimize(got);
            out.push_back(micros(Clock::now() - start));
        }
        return out;
    };
    measure(
        state, [&] { return round(fd, pending); }, [&] { return round(anchorFd, anchorPending); });
    ::close(anchorFd);
    ::close(fd);
}

constexpr int burstCallers = 200;

/// One burst: `burstCallers` connections made at once, every request sent, then every answer read.
/// The wall time in milliseconds and how many callers were answered as expected.
struct Burst {
    double millis = 0;
    int answered = 0;
};

template <typename Connect, typename Answered>
Burst burst(Connect&& connect, const std::string& request, Answered&& answered) {
    Burst out;
    auto start = Clock::now();
    std::vector<int> fds;
    fds.reserve(burstCallers);
    for (int i = 0; i < burstCallers; ++i)
        fds.push_back(connect());
    for (int fd : fds)
        sendAll(fd, request);
    for (int fd : fds) {
        out.answered += answered(fd) ? 1 : 0;
        ::close(fd);
    }
    out.millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return out;
}

/// Five alternating bursts; the medians of the wall times, their ratio, and the fewest answered.
template <typename Ours, typename Anchor>
void measureBursts(benchmark::State& state, Ours&& ours, Anchor&& anchor) {
    std::vector<double> mine, theirs;
    int fewest = burstCallers;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            auto o = ours();
            auto a = anchor();
            mine.push_back(o.millis);
            theirs.push_back(a.millis);
            fewest = std::min(fewest, o.answered);
        }
    }
    state.counters["callers"] = burstCallers;
    state.counters["answered_fewest"] = fewest;
    state.counters["burst_ms"] = median(mine);
    state.counters["anchor_burst_ms"] = median(theirs);
    state.counters["ratio"] = median(mine) / median(theirs);
    if (fewest != burstCallers)
        state.SkipWithError("a caller of a burst went unanswered");
}

void httpBurst(benchmark::State& state, McpServerController::Options options) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    ServerUnderTest server(std::move(options));
    const auto request = httpRequest(server.port(), server.controller.currentEndpoint()->token);
    const int probe = connectTcp(server.port());
    sendAll(probe, request);
    const std::string answer = readToEnd(probe);
    ::close(probe);
    auto bound = McpSocket::bindTCP("127.0.0.1", 0);
    int flags = ::fcntl(bound.fd, F_GETFL, 0);
    ::fcntl(bound.fd, F_SETFL, flags & ~O_NONBLOCK);
    BareServer anchorServer(bound.fd, answer, BareServer::Mode::connections);
    auto answered = [&](int fd) { return readToEnd(fd) == answer; };
    measureBursts(
        state, [&] { return burst([&] { return connectTcp(server.port()); }, request, answered); },
        [&] { return burst([&] { return connectTcp(bound.port); }, request, answered); });
}

void BM_HttpBurst(benchmark::State& state) {
    httpBurst(state, McpServerController::Options{});
}

void BM_HttpBurstAtACeilingOf16(benchmark::State& state) {
    httpBurst(state, withCeiling(16));
}

void BM_UnixSocketBurst(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    ServerUnderTest server;
    const auto path = server.store->socketPath().string();
    const int probe = connectUnix(path);
    std::string pending;
    sendAll(probe, requestBody + "\n");
    const std::string answer = readLine(probe, pending);
    ::close(probe);
    auto anchorPath = (server.directory / "anchor.sock").string();
    int listener = McpSocket::bindUnix(anchorPath);
    int flags = ::fcntl(listener, F_GETFL, 0);
    ::fcntl(listener, F_SETFL, flags & ~O_NONBLOCK);
    BareServer anchorServer(listener, answer, BareServer::Mode::lineConnections);
    auto answered = [&](int fd) {
        std::string buffer;
        try {
            return readLine(fd, buffer) == answer;
        } catch (const std::exception&) {
            return false;
        }
    };
    measureBursts(
        state, [&] { return burst([&] { return connectUnix(path); }, requestBody + "\n", answered); },
        [&] { return burst([&] { return connectUnix(anchorPath); }, requestBody + "\n", answered); });
}

/// Callers that each open a connection, send the first bytes of a request and then one more byte
/// every `interval`, as a caller that means to hold places would; a caller whose connection the
/// server ends connects again at once. Runs on a thread of its own until destroyed.
class SlowCallers {
public:
    SlowCallers(std::uint16_t port, std::string request, int callers, std::chrono::milliseconds interval)
        : port_(port)
        , request_(std::move(request))
        , interval_(interval)
        , thread_([this, callers] { run(callers); }) {}
    ~SlowCallers() {
        stopping_ = true;
        thread_.join();
    }
    /// Connections the server has ended so far.
    int ended() const { return ended_.load(); }

private:
    struct Caller {
        int fd = -1;
        std::size_t sent = 0;
        Clock::time_point next;
    };
    void open(Caller& caller) {
        caller.fd = connectTcp(port_);
        caller.sent = 8;
        ::send(caller.fd, request_.data(), caller.sent, MSG_NOSIGNAL);
        caller.next = Clock::now() + interval_;
    }
    void run(int count) {
        std::vector<Caller> callers(static_cast<std::size_t>(count));
        for (auto& caller : callers)
            open(caller);
        std::vector<pollfd> ready(callers.size());
        while (!stopping_) {
            for (std::size_t i = 0; i < callers.size(); ++i)
                ready[i] = pollfd{callers[i].fd, POLLIN, 0};
            ::poll(ready.data(), ready.size(), 20);
            const auto now = Clock::now();
            for (std::size_t i = 0; i < callers.size(); ++i) {
                auto& caller = callers[i];
                if ((ready[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    ::close(caller.fd);
                    ++ended_;
                    open(caller);
                } else if (now >= caller.next && caller.sent < request_.size()) {
                    ::send(caller.fd, request_.data() + caller.sent, 1, MSG_NOSIGNAL);
                    ++caller.sent;
                    caller.next = now + interval_;
                }
            }
        }
        for (auto& caller : callers)
            ::close(caller.fd);
    }

    std::uint16_t port_;
    std::string request_;
    std::chrono::milliseconds interval_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> ended_{0};
    std::thread thread_;
};

/// Prompt callers, one after another, each sending its whole request at once, against a server whose
/// places are those of a 1024-descriptor limit while 300 slow callers trickle a byte every 4 s and
/// connect again whenever they are closed; the anchor is the same calls to a server of the same
/// places with no slow callers, run beside it in alternating rounds. Reports the prompt calls' median
/// and longest wall time in each, the ratio of the medians, and how many of each were answered (all,
/// or the case fails).
void BM_HttpPromptCallersBesideSlowOnes(benchmark::State& state) {
    benchmark::DoNotOptimize(markedAsTestProcess);
    constexpr int slowCallers = 300;
    constexpr int promptPerRound = 16;
    constexpr int promptRounds = 3;
    auto options = withCeiling(McpConnectionSlots::ceilingFor(1024));
    ServerUnderTest besieged(options, "-slow");
    ServerUnderTest quiet(options, "-quiet");
    const auto besiegedRequest = httpRequest(besieged.port(), besieged.controller.currentEndpoint()->token);
    const auto quietRequest = httpRequest(quiet.port(), quiet.controller.currentEndpoint()->token);
    std::optional<SlowCallers> slow;
    slow.emplace(besieged.port(), besiegedRequest, slowCallers, std::chrono::seconds(4));
    // Let the slow callers take every reading place and fill the listen queue behind them.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Each server's calls are counted on their own: the prompt callers' answers beside the slow ones
    // are the figure, the anchor's only show that its calls were answered too.
    struct Calls {
        std::vector<double> millis;
        int answered = 0;
    };
    auto round = [&](std::uint16_t port, const std::string& request, Calls& out) {
        for (int i = 0; i < promptPerRound; ++i) {
            auto start = Clock::now();
            int fd = connectTcp(port);
            sendAll(fd, request);
            auto got = readToEnd(fd);
            ::close(fd);
            out.millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            out.answered += got.find("sch-1") != std::string::npos ? 1 : 0;
        }
    };
    Calls mine, theirs;
    for (auto _ : state) {
        for (int r = 0; r < promptRounds; ++r) {
            round(besieged.port(), besiegedRequest, mine);
            round(quiet.port(), quietRequest, theirs);
        }
    }
    const int ended = slow->ended();
    slow.reset();
    state.counters["slow_callers"] = slowCallers;
    state.counters["slow_ended"] = ended;
    state.counters["prompt_calls"] = static_cast<double>(mine.millis.size());
    state.counters["prompt_answered"] = mine.answered;
    state.counters["anchor_answered"] = theirs.answered;
    state.counters["prompt_p50_ms"] = median(mine.millis);
    state.counters["prompt_max_ms"] = *std::max_element(mine.millis.begin(), mine.millis.end());
    state.counters["anchor_p50_ms"] = median(theirs.millis);
    state.counters["anchor_max_ms"] = *std::max_element(theirs.millis.begin(), theirs.millis.end());
    state.counters["ratio_p50"] = median(mine.millis) / median(theirs.millis);
    if (mine.answered != static_cast<int>(mine.millis.size()) ||
        theirs.answered != static_cast<int>(theirs.millis.size()))
        state.SkipWithError("a prompt caller went unanswered");
}

BENCHMARK(BM_InProcessToolCall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_InProcessToolCallBesideTheStrandHop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_LoopbackHttpToolCall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UnixSocketToolCall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HttpBurst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HttpBurstAtACeilingOf16)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UnixSocketBurst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HttpPromptCallersBesideSlowOnes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
