#include "platform/Json.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zentrova::platform;
using zentrova::testing::LocalRelay;
using namespace std::chrono_literals;

namespace {

class HttpSessionIntegrationTest : public ::testing::Test {
protected:
    void TearDown() override { HttpSession::setRequestGuard(nullptr); }

    HttpRequest request(const std::string& path, const std::string& method = "GET") const {
        auto url = Url::parse(relay.baseURL() + path);
        EXPECT_TRUE(url.has_value());
        HttpRequest r(*url, method);
        r.headers.set("Authorization", "Bearer tok");
        return r;
    }

    HttpResponse send(HttpSession& session, HttpRequest r) {
        HttpResponse response;
        runToCompletion(queue, [&]() -> Async<void> { response = co_await session.data(std::move(r)); });
        return response;
    }

    /// The code of the URLError that sending `r` ends with, or nothing when it succeeds.
    std::optional<URLError::Code> failure(HttpSession& session, HttpRequest r) {
        return zentrova::testing::thrownCode<URLError>([&] { send(session, std::move(r)); });
    }

    /// Drains the queue until `condition` holds (it may depend on the relay, not only on queued work).
    bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
        return zentrova::testing::eventually(queue, condition, timeout);
    }

    Json journal() const { return json::parse(relay.journal())["requests"]; }

    LocalRelay relay;
    MainQueue queue;
};

} // namespace

TEST_F(HttpSessionIntegrationTest, ReusesOneConnectionAndSendsHeadersInOrder) {
    SystemHttpSession session;
    for (int i = 0; i < 3; ++i) {
        auto r = request("/v1/kv/a.key");
        r.headers.set("X-First", "1");
        r.headers.set("X-Second", "2");
        auto response = send(session, std::move(r));
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.headers.value("content-type"), "application/json");
        EXPECT_EQ(json::parse(response.body)["error"], "not found");
    }
    auto requests = journal();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["connection"], requests[2]["connection"]);
    std::vector<std::string> custom;
    for (const auto& field : requests[0]["headers"]) {
        std::string name = field[0];
        if (name == "Authorization" || name.starts_with("X-"))
            custom.push_back(name);
    }
    EXPECT_EQ(custom, (std::vector<std::string>{"Authorization", "X-First", "X-Second"}));
}

TEST_F(HttpSessionIntegrationTest, SendsMethodAndBody) {
    SystemHttpSession session;
    for (std::string method : {"POST", "PUT", "DELETE"}) {
        auto r = request("/v1/echo", method);
        r.body = R"({"name":"数据"})";
        r.headers.set("Content-Type", "application/json");
        EXPECT_EQ(send(session, std::move(r)).status, 404);
    }
    // A body or a bare POST without a declared type goes out without one, not as a form.
    auto untyped = request("/v1/echo", "PUT");
    untyped.body = "raw";
    EXPECT_EQ(send(session, std::move(untyped)).status, 404);
    EXPECT_EQ(send(session, request("/v1/echo", "POST")).status, 404);

    // One handle serves one transfer after another: nothing of a method carries over to the next.
    for (std::string method : {"HEAD", "POST", "GET", "HEAD", "DELETE", "GET"}) {
        auto r = request("/v1/echo", method);
        if (method == "POST")
            r.body = "again";
        EXPECT_EQ(send(session, std::move(r)).status, 404) << method;
    }

    auto requests = journal();
    ASSERT_EQ(requests.size(), 11u);
    std::vector<std::string> methods;
    for (std::size_t i = 5; i < requests.size(); ++i) {
        methods.push_back(requests[i]["method"]);
        EXPECT_EQ(requests[i]["body"], i == 6 ? "again" : "") << i;
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"HEAD", "POST", "GET", "HEAD", "DELETE", "GET"}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i]["method"], (std::vector<std::string>{"POST", "PUT", "DELETE"})[i]);
        EXPECT_EQ(requests[i]["body"], R"({"name":"数据"})");
    }
    const auto contentType = [](const Json& r) -> std::optional<std::string> {
        for (const auto& field : r["headers"])
            if (field[0].get<std::string>() == "content-type" ||
                field[0].get<std::string>() == "Content-Type")
                return field[1].get<std::string>();
        return std::nullopt;
    };
    EXPECT_EQ(contentType(requests[0]), "application/json");
    EXPECT_EQ(contentType(requests[3]), std::nullopt);
    EXPECT_EQ(contentType(requests[4]), std::nullopt);
}

TEST_F(HttpSessionIntegrationTest, AReusedHandleSendsExactlyTheHeadersOfEachTransfer) {
    // One transfer at a time, so every one of them goes out on the same handle: a handle that sent
    // one set of headers (or one URL) must not carry it into a transfer with others, nor lose one
    // that comes back.
    struct Step {
        std::string target;
        std::string method;
        std::vector<HttpHeaders::Field> extra;
        bool body;
        std::vector<HttpHeaders::Field> expected; // the X- fields and the content type seen
    };
    const std::vector<Step> steps = {
        {"/v1/echo", "GET", {{"X-Extra", "1"}}, false, {{"X-Extra", "1"}}},
        {"/v1/echo", "GET", {{"X-Extra", "1"}}, false, {{"X-Extra", "1"}}},
        {"/v1/other", "GET", {}, false, {}},
        {"/v1/other?page=2", "PUT", {}, true, {}}, // same fields as before but a body: still no form type
        {"/v1/other?page=2",
         "POST",
         {{"Content-Type", "text/plain"}},
         true,
         {{"content-type", "text/plain"}}},
        {"/v1/echo", "GET", {{"X-Extra", "2"}}, false, {{"X-Extra", "2"}}},
        {"/v1/echo", "GET", {{"X-Extra", "1"}}, false, {{"X-Extra", "1"}}},
    };
    SystemHttpSession session;
    for (const auto& step : steps) {
        auto r = request(step.target, step.method);
        for (const auto& [name, value] : step.extra)
            r.headers.set(name, value);
        if (step.body)
            r.body = "raw";
        send(session, std::move(r));
    }
    auto requests = journal();
    ASSERT_EQ(requests.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::vector<HttpHeaders::Field> seen;
        for (const auto& field : requests[i]["headers"]) {
            std::string name = field[0];
            if (name.starts_with("X-") || HttpHeaders::sameName(name, "Content-Type"))
                seen.emplace_back(HttpHeaders::sameName(name, "Content-Type") ? "content-type" : name,
                                  field[1].get<std::string>());
        }
        EXPECT_EQ(seen, steps[i].expected) << i;
        EXPECT_EQ(requests[i]["url"], steps[i].target) << i;
        EXPECT_EQ(requests[i]["connection"], requests[0]["connection"]) << i;
    }
}

TEST_F(HttpSessionIntegrationTest, TransportFailuresCarryTheirURLErrorCodes) {
    relay.addFault(R"({"match":{"path":"/drop"},"drop":true})");
    relay.addFault(R"({"match":{"path":"/slow"},"delayMs":3000,"status":200})");
    SystemHttpSession session;

    auto refused = request("/");
    refused.url.port = 1;
    EXPECT_EQ(failure(session, refused), URLError::Code::cannotConnectToHost);
    EXPECT_EQ(failure(session, request("/drop")), URLError::Code::networkConnectionLost);

    auto slow = request("/slow");
    slow.timeoutInterval = 300ms;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(session, slow), URLError::Code::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);

    auto ftp = request("/");
    ftp.url.scheme = "ftp";
    EXPECT_EQ(failure(session, ftp), URLError::Code::unsupportedURL);
    EXPECT_EQ(journal().size(), 2u); // the drop and the slow request; nothing else reached the relay
}

TEST_F(HttpSessionIntegrationTest, ASocketClosedByThePeerLeavesNothingBehindForTheNextConnection) {
    // This server closes every connection after its answer (or without one), so each request opens a
    // socket that usually gets the number of the one closed before it; a host name that is not an
    // address also has curl's resolver wait on a descriptor of its own, which curl closes itself.
    zentrova::testing::LocalHttpServer server;
    server.route("/ok", {200, "fine"});
    server.route("/drop", {0, "", true});
    std::vector<std::string> hosts{"127.0.0.1"};
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name, nullptr, &hints, &found) == 0) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
            if ((ntohl(address->sin_addr.s_addr) >> 24) == 127)
                hosts.push_back(name); // loopback only, like every request of the tests
            ::freeaddrinfo(found);
        }
    }
    HttpSession::setRequestGuard([](const Url&) {});
    for (const auto& host : hosts) {
        for (const bool fromThePool : {false, true}) {
            SystemHttpSession session; // its own name cache: the name is resolved again
            auto at = [&](const std::string& path) {
                HttpRequest r(*Url::parse("http://" + host + ":" + std::to_string(server.port()) + path));
                r.timeoutInterval = 2s; // a socket nobody waits on ends in a time-out, not a hang
                return r;
            };
            auto get = [&](HttpRequest r) {
                if (!fromThePool)
                    return send(session, std::move(r));
                HttpResponse response;
                runToCompletion(queue, [&]() -> Async<void> {
                    co_await Runtime::runOn(Runtime::makeStrand(), [&]() -> Async<void> {
                        response = co_await session.data(std::move(r));
                    });
                });
                return response;
            };
            for (int i = 0; i < 8; ++i) {
                SCOPED_TRACE(host + (fromThePool ? " from the pool, " : " from the queue, ") +
                             std::to_string(i));
                if (i % 4 == 3) {
                    EXPECT_EQ(zentrova::testing::thrownCode<URLError>([&] { get(at("/drop")); }),
                              URLError::Code::networkConnectionLost);
                    continue;
                }
                auto response = get(at("/ok"));
                EXPECT_EQ(response.status, 200);
                EXPECT_EQ(response.body, "fine");
            }
        }
    }
    EXPECT_EQ(server.requests().size(), 16u * hosts.size());
}

TEST_F(HttpSessionIntegrationTest, FollowsRedirectsHopByHopThroughTheGuard) {
    std::mutex mutex;
    std::vector<std::string> checked;
    HttpSession::setRequestGuard([&](const Url& url) {
        std::lock_guard lock(mutex);
        checked.push_back(url.host + url.path);
    });
    std::string elsewhere = "http://localhost:" + std::to_string(relay.port()) + "/v1/kv/b";
    relay.addFault(R"({"match":{"path":"/hop"},"status":302,"headers":{"Location":"/v1/kv/a"}})");
    relay.addFault(R"({"match":{"path":"/cross"},"status":307,"headers":{"Location":")" + elsewhere +
                   R"("}})");
    relay.addFault(R"({"match":{"path":"/file"},"status":302,"headers":{"Location":"file:///etc/passwd"}})");
    SystemHttpSession session;

    auto answer = send(session, request("/hop"));
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.url.path, "/v1/kv/a");
    EXPECT_EQ(send(session, request("/cross", "POST")).status, 401); // the relay saw no token
    EXPECT_EQ(failure(session, request("/file")), URLError::Code::unsupportedURL);

    EXPECT_EQ(checked, (std::vector<std::string>{"127.0.0.1/hop", "127.0.0.1/v1/kv/a", "127.0.0.1/cross",
                                                 "localhost/v1/kv/b", "127.0.0.1/file"}));
    auto requests = journal();
    ASSERT_EQ(requests.size(), 5u);
    // A 307 keeps the method; the token stays with the origin it was meant for.
    EXPECT_EQ(requests[3]["method"], "POST");
    for (const auto& field : requests[3]["headers"])
        EXPECT_NE(field[0], "Authorization");
}

// A request that its sender keeps (for another attempt) is read in place: a redirect that turns the
// POST into a GET and a hop to another origin change the transfer's own copy, never the sender's,
// so sending it again takes the same hops with the same method, body and token.
TEST_F(HttpSessionIntegrationTest, AKeptRequestIsSentAsItIsAndLeftUnchanged) {
    std::string elsewhere = "http://localhost:" + std::to_string(relay.port()) + "/v1/kv/b";
    relay.addFault(R"({"match":{"path":"/see"},"status":303,"headers":{"Location":"/cross"}})");
    relay.addFault(R"({"match":{"path":"/cross"},"status":307,"headers":{"Location":")" + elsewhere +
                   R"("}})");
    relay.addFault(R"({"match":{"path":"/slow"},"delayMs":10000,"status":200})");
    SystemHttpSession session;
    auto kept = std::make_shared<HttpRequest>(request("/see", "POST"));
    kept->body = "payload";
    const HttpRequest before = *kept;

    std::vector<std::optional<HttpResponse>> answers;
    runToCompletion(queue, [&]() -> Async<void> {
        answers.push_back(co_await session.send(kept, std::nullopt, SystemSleeper::shared()));
        answers.push_back(co_await session.send(kept, 5s, SystemSleeper::shared()));
        answers.push_back(co_await session.send(std::make_shared<HttpRequest>(request("/slow")), 300ms,
                                                SystemSleeper::shared()));
    });
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(answers[i].has_value()) << i;
        EXPECT_EQ(answers[i]->status, 401) << i; // the last hop carried no token
        EXPECT_EQ(answers[i]->url.host, "localhost") << i;
    }
    EXPECT_FALSE(answers[2].has_value()) << "the deadline passed first";
    EXPECT_EQ(kept->method, before.method);
    EXPECT_EQ(kept->url, before.url);
    EXPECT_EQ(kept->body, before.body);
    EXPECT_EQ(kept->headers.fields(), before.headers.fields());

    auto requests = journal();
    ASSERT_GE(requests.size(), 6u);
    for (std::size_t i = 0; i < 6; i += 3) {
        EXPECT_EQ(requests[i]["method"], "POST") << i;
        EXPECT_EQ(requests[i]["body"], "payload") << i;
        EXPECT_EQ(requests[i + 1]["method"], "GET") << i;
        EXPECT_EQ(requests[i + 1]["body"], "") << i;
        EXPECT_EQ(requests[i + 2]["method"], "GET") << i;
        for (const auto& field : requests[i + 2]["headers"])
            EXPECT_NE(field[0], "Authorization") << i;
    }
}

// A session that implements only `data` is sent a copy of a kept request, raced against the
// deadline when one is given.
TEST_F(HttpSessionIntegrationTest, ASessionWithOnlyDataIsSentACopyOfAKeptRequest) {
    class Recording final : public HttpSession {
    public:
        Async<HttpResponse> data(HttpRequest request) override {
            seen.push_back(request);
            HttpResponse answer;
            answer.status = 204;
            answer.url = request.url;
            co_return answer;
        }
        const HttpSessionConfiguration& configuration() const override { return configuration_; }
        std::vector<HttpRequest> seen;

    private:
        HttpSessionConfiguration configuration_;
    };
    Recording session;
    auto kept = std::make_shared<HttpRequest>(request("/v1/kv/a"));
    std::vector<std::optional<HttpResponse>> answers;
    runToCompletion(queue, [&]() -> Async<void> {
        answers.push_back(co_await session.send(kept, std::nullopt, SystemSleeper::shared()));
        answers.push_back(co_await session.send(kept, 5s, SystemSleeper::shared()));
    });
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_EQ(session.seen.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(answers[i].has_value()) << i;
        EXPECT_EQ(answers[i]->status, 204) << i;
        EXPECT_EQ(session.seen[i].url, kept->url) << i;
        EXPECT_EQ(session.seen[i].headers.fields(), kept->headers.fields()) << i;
    }
}

TEST_F(HttpSessionIntegrationTest, CancellingTheTaskStopsTheTransfer) {
    relay.addFault(R"({"match":{"path":"/slow"},"delayMs":10000,"status":200})");
    SystemHttpSession session;
    std::exception_ptr outcome;
    bool finished = false;
    auto handle = Runtime::spawn(
        queue.executor(), [&]() -> Async<void> { co_await session.data(request("/slow")); },
        [&](std::exception_ptr e) {
            outcome = e;
            finished = true;
        });
    ASSERT_TRUE(eventually([&] { return journal().size() == 1; }));
    auto started = std::chrono::steady_clock::now();
    handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return finished; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
    EXPECT_TRUE(eventually([&] { return journal()[0]["aborted"] == true; }));
}

TEST_F(HttpSessionIntegrationTest, ADeadlineEndsTheTransferOnTheSystemClockOrOnTheSleepersOwn) {
    relay.addFault(R"({"match":{"path":"/slow"},"delayMs":10000,"status":200})");
    SystemHttpSession session;
    auto within = [&](HttpRequest r, std::chrono::nanoseconds timeout, Sleeper& sleeper) {
        std::optional<HttpResponse> answer;
        runToCompletion(queue, [&]() -> Async<void> {
            answer = co_await session.dataWithin(std::move(r), timeout, sleeper);
        });
        return answer;
    };

    // The engine keeps a deadline on the system clock; an answer before it is the answer.
    auto answered = within(request("/v1/kv/absent"), 5s, SystemSleeper::shared());
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->status, 404);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(within(request("/slow"), 300ms, SystemSleeper::shared()).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_TRUE(eventually([&] { return journal()[1]["aborted"] == true; }));

    // Any other sleeper keeps its own time: the transfer ends when that clock passes the deadline.
    ManualClock clock;
    ManualSleeper manual(clock);
    std::optional<std::optional<HttpResponse>> outcome;
    auto handle = Runtime::spawn(
        queue.executor(),
        [&]() -> Async<void> { outcome = co_await session.dataWithin(request("/slow"), 1s, manual); },
        [](std::exception_ptr) {});
    ASSERT_TRUE(eventually([&] { return manual.sleeperCount() == 1 && journal().size() == 3; }));
    EXPECT_FALSE(outcome.has_value());
    manual.advance(1s);
    ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(eventually([&] { return journal()[2]["aborted"] == true; }));
}

TEST_F(HttpSessionIntegrationTest, AQueueThatEndsWhileATransferIsInFlightIsNeverPostedToAgain) {
    relay.addFault(R"({"match":{"path":"/slow"},"delayMs":300,"status":200})");
    SystemHttpSession session;
    auto ending = std::make_unique<MainQueue>();
    bool finished = false;
    auto slow = request("/slow");
    slow.timeoutInterval = 1s; // a transfer left running would end here, after its queue
    Runtime::spawn(
        ending->executor(), [&]() -> Async<void> { co_await session.data(slow); },
        [&](std::exception_ptr) { finished = true; });
    ASSERT_TRUE(zentrova::testing::eventually(*ending, [&] { return journal().size() == 1; }));
    ending.reset();
    EXPECT_FALSE(finished); // the task went with its queue

    // The transfer nobody awaits is stopped, and the session serves the next task as before.
    EXPECT_TRUE(eventually([&] { return journal()[0]["aborted"] == true; }));
    std::this_thread::sleep_for(1500ms); // past the answer and the idle time-out
    EXPECT_EQ(send(session, request("/v1/kv/a.key")).status, 404);
    EXPECT_FALSE(finished);
}
