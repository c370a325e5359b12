/*
 * Drives the general request path of the API client against a local relay: headers, errors,
 * retries, shared reads, deadlines and diagnostics. A test starts a request as a task on its own
 * queue, pumps that queue until the task is done, and compares the outcome with the relay's
 * journal. Relay faults stand for server trouble, and a manual sleeper replaces real waiting. The
 * counters, the diagnostics and the notification center are shared by the process, so the tests
 * compare differences, read the newest event or observe for a limited time.
 */
#include "kit/API/NetworkCounters.hpp"
#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/Credentials/AccountDeletionConfirmation.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Wire/PeltoTransferStats.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace zentrova::kit;
using namespace zentrova::platform;
using zentrova::testing::LocalRelay;
using namespace std::chrono_literals;

namespace {

/// An answer type with a value for an empty body.
struct Ack {
    std::optional<bool> success;
    static Ack empty() { return {}; }
};
void from_json(const Json& json, Ack& ack) {
    ack.success = json::optionalBool(json, "success");
}

// Shared by the task and the test. Read value and error once done is true; after a success error
// stays null, and after a failure value stays empty.
struct ApiOutcome {
    std::optional<Json> value;
    std::exception_ptr error;
    bool done = false;
    TaskHandle handle;

    // ASSERT macros work only in functions that return void, so a wrong outcome is recorded as a
    // failure and an error is returned all the same.
    PeltoAPIError apiError() const {
        if (!error) {
            ADD_FAILURE() << "the request succeeded";
            return PeltoAPIError(PeltoAPIError::Code::invalidResponse);
        }
        try {
            std::rethrow_exception(error);
        } catch (const PeltoAPIError& e) {
            return e;
        } catch (...) {
        }
        ADD_FAILURE() << "not a PeltoAPIError";
        return PeltoAPIError(PeltoAPIError::Code::invalidResponse);
    }
};

class PeltoAPIIntegrationTest : public ::testing::Test {
protected:
    // Gives a client with a fixed token and no session object. Its sleeper is replaced before the
    // first request, so retry waits and deadlines follow the manual clock.
    PeltoAPI api(std::string token) {
        PeltoAPI client(
            *Url::parse(relay.baseURL()), [token]() -> Async<std::string> { co_return token; },
            PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
        client.sleeper = zentrova::kit::testsupport::lent(sleeper);
        return client;
    }
    // Used where the test needs to see the session being invalidated by an answer.
    PeltoAPI api(std::shared_ptr<AuthSession> auth) {
        PeltoAPI client(std::move(auth), PeltoAPI::defaultSession(),
                        zentrova::kit::testsupport::systemSleeper());
        client.sleeper = zentrova::kit::testsupport::lent(sleeper);
        return client;
    }

    // Starts a request without waiting, so that several can overlap or be cancelled through the
    // handle. The arguments are captured by value and the outcome by shared pointer, because the
    // task goes on after this returns. Nothing reaches done until the queue is pumped.
    std::shared_ptr<ApiOutcome> start(PeltoAPI client, std::string method, std::string path,
                                      std::optional<std::string> body = std::nullopt,
                                      bool preEncoded = false) {
        auto outcome = std::make_shared<ApiOutcome>();
        outcome->handle = Runtime::spawn(
            queue.executor(),
            [outcome, client, method, path, body, preEncoded]() -> Async<void> {
                auto result =
                    co_await client.requestWithMeta<Json>(method, path, {}, body, preEncoded, false);
                outcome->value = std::move(result.value);
            },
            [outcome](std::exception_ptr e) {
                outcome->error = e;
                outcome->done = true;
            });
        return outcome;
    }

    // Waits up to 20 s of real time for the end. If that passes, the test fails here but still
    // receives the unfinished outcome.
    std::shared_ptr<ApiOutcome> run(PeltoAPI client, std::string method, std::string path,
                                    std::optional<std::string> body = std::nullopt, bool preEncoded = false) {
        auto outcome =
            start(std::move(client), std::move(method), std::move(path), std::move(body), preEncoded);
        EXPECT_TRUE(eventually([&] { return outcome->done; }, 20s));
        return outcome;
    }

    bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
        return zentrova::testing::eventually(queue, condition, timeout);
    }

    // Fetches and parses the journal anew on each call, so the result is a snapshot that does not
    // grow with later requests.
    Json journal() const { return json::parse(relay.journal())["requests"]; }
    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : journal())
            if (r["path"] == path)
                ++n;
        return n;
    }

    LocalRelay relay;
    MainQueue queue;
    // The sleeper keeps a reference to the clock, so the clock must be declared first.
    ManualClock clock;
    ManualSleeper sleeper{clock, 5s}; // waits between attempts pass at once, deadlines wait for the clock
};

/// Counts the notices of device revocation and account deletion while alive.
struct Notices {
    // The handlers hold this, so the object must stay where it was built; its mutex already
    // prevents copying. The lock allows for notices posted from another thread. The tokens are
    // declared after the lists and are thus destroyed before them.
    Notices() {
        auto& center = NotificationCenter::defaultCenter();
        revokedToken =
            center.addObserver(std::string(DeviceRevocation::notification), [this](const Notification& n) {
                std::lock_guard lock(mutex);
                revoked.push_back(std::any_cast<DeviceRevocation>(n.payload));
            });
        deletedToken = center.addObserver(
            std::string(AccountDeletionConfirmation::notificationName), [this](const Notification& n) {
                std::lock_guard lock(mutex);
                deleted.push_back(std::any_cast<AccountDeletionConfirmation>(n.payload));
            });
    }
    std::mutex mutex;
    std::vector<DeviceRevocation> revoked;
    std::vector<AccountDeletionConfirmation> deleted;
    NotificationCenter::Token revokedToken;
    NotificationCenter::Token deletedToken;
};

} // namespace

TEST_F(PeltoAPIIntegrationTest, SendsTheRelayHeadersInOrder) {
    EXPECT_FALSE(run(api("tok-h"), "POST", "/v1/kx/ack", R"({"cursors":{}})")->error);
    EXPECT_FALSE(run(api("tok-h"), "GET", "/v2/sessions")->error);
    auto requests = journal();
    ASSERT_EQ(requests.size(), 2u);
    // The journal lists headers as name and value pairs in the order received, so the order can be
    // checked. The HTTP library adds headers of its own, which are skipped here.
    auto relayHeaders = [](const Json& request) {
        std::vector<std::string> seen;
        for (const auto& field : request["headers"]) {
            std::string name = field[0];
            if (name == "X-Pelto-Client" || name == "X-Zentrova-Epoch" || name == "Content-Type" ||
                name == "Authorization")
                seen.push_back(name + "=" + field[1].get<std::string>());
        }
        return seen;
    };
    EXPECT_EQ(relayHeaders(requests[0]),
              (std::vector<std::string>{"X-Pelto-Client=ios/1.0.0", "X-Zentrova-Epoch=2",
                                        "Content-Type=application/json", "Authorization=Bearer tok-h"}));
    // The read has no body and therefore no Content-Type; the other three headers keep their
    // order.
    EXPECT_EQ(relayHeaders(requests[1]),
              (std::vector<std::string>{"X-Pelto-Client=ios/1.0.0", "X-Zentrova-Epoch=2",
                                        "Authorization=Bearer tok-h"}));
    EXPECT_EQ(requests[0]["body"], R"({"cursors":{}})");
}

TEST_F(PeltoAPIIntegrationTest, UnauthorizedAnswersHaveTheirSideEffects) {
    relay.setTokenState("t-revoked", "revoked");
    relay.setTokenState("t-deleted", "deleted");
    relay.addFault(R"({"match":{"path":"/v1/other"},"status":401,"json":{"error":"nope"}})");
    relay.addFault(R"({"match":{"path":"/v1/tokenless"},"status":401,"json":{"error":"device_revoked"}})");
    auto server = *Url::parse(relay.baseURL());
    auto session = [&](const std::string& token) {
        return std::make_shared<AuthSession>(
            Credentials{token, "secret", server, std::nullopt, std::nullopt});
    };
    {
        // The observers must be in place before the request, or its notice would be missed. Each
        // block has its own, so notices of one case do not count in the next.
        Notices notices;
        auto auth = session("t-revoked");
        auto outcome = run(api(auth), "GET", "/v1/kv/a");
        EXPECT_EQ(outcome->apiError(), PeltoAPIError::http(401, std::string("device_revoked")));
        EXPECT_TRUE(auth->isInvalidated());
        ASSERT_EQ(notices.revoked.size(), 1u);
        EXPECT_EQ(notices.revoked[0].token, "t-revoked");
        EXPECT_EQ(notices.revoked[0].serverURL, server);
        EXPECT_TRUE(notices.deleted.empty());

        // Nothing more is sent through an invalidated session, not even a fail-fast read.
        auto before = journal().size();
        // The session already knows that it is invalid, so the error is made locally: it is plain
        // unauthorized, without the server's text, and the journal does not grow.
        EXPECT_EQ(run(api(auth), "GET", "/v1/kv/a")->apiError(),
                  PeltoAPIError(PeltoAPIError::Code::unauthorized));
        EXPECT_EQ(journal().size(), before);
    }
    {
        Notices notices;
        auto auth = session("t-deleted");
        // An account that was deleted is announced by its own notice. That notice carries the
        // SHA-256 digest of the token, whereas the revocation notice carries the token itself.
        EXPECT_EQ(run(api(auth), "POST", "/v1/kx/ack", "{}")->apiError(),
                  PeltoAPIError::http(401, std::string("Account deleted")));
        EXPECT_TRUE(auth->isInvalidated());
        ASSERT_EQ(notices.deleted.size(), 1u);
        EXPECT_EQ(notices.deleted[0].tokenDigest, Digest::sha256(std::string_view("t-deleted")));
        EXPECT_EQ(notices.deleted[0].serverURL, server);
        EXPECT_TRUE(notices.revoked.empty());
    }
    {
        Notices notices;
        auto auth = session("t-other");
        // A 401 with some other text loses that text and becomes unauthorized. It still
        // invalidates the session and posts the revocation notice.
        EXPECT_EQ(run(api(auth), "GET", "/v1/other")->apiError(),
                  PeltoAPIError(PeltoAPIError::Code::unauthorized));
        EXPECT_TRUE(auth->isInvalidated());
        ASSERT_EQ(notices.revoked.size(), 1u);
        EXPECT_EQ(notices.revoked[0].token, "t-other");
    }
    {
        // "device_revoked" for a request without a bearer token is an ordinary 401 and names no token.
        Notices notices;
        EXPECT_EQ(run(api(""), "GET", "/v1/tokenless")->apiError(),
                  PeltoAPIError(PeltoAPIError::Code::unauthorized));
        EXPECT_TRUE(notices.revoked.empty());
        EXPECT_TRUE(notices.deleted.empty());
    }
}

TEST_F(PeltoAPIIntegrationTest, ErrorAnswersCarryTheServersText) {
    std::string chinese;
    // Seven characters of three bytes make 21 bytes a round, so the loop stops at 34 rounds or 714
    // bytes, well above the length at which the client cuts.
    while (chinese.size() < 700)
        chinese += "服务器内部错误";
    relay.addFault(R"({"match":{"path":"/v1/plain"},"status":500,"body":"upstream exploded"})");
    relay.addFault(R"({"match":{"path":"/v1/binary"},"status":500,"bodyBase64":"//79"})");
    relay.addFault(R"({"match":{"path":"/v1/chinese"},"status":500,"body":")" + chinese + R"("})");
    // No fault is set for this path: the relay's own JSON answer supplies "not found", taken from
    // its error member. The next two show the raw body as text, and a fixed phrase when the bytes
    // are not UTF-8.
    EXPECT_EQ(run(api("t"), "GET", "/v1/kv/missing")->apiError(),
              PeltoAPIError::http(404, std::string("not found")));
    EXPECT_EQ(run(api("t"), "GET", "/v1/plain")->apiError(),
              PeltoAPIError::http(500, std::string("upstream exploded")));
    EXPECT_EQ(run(api("t"), "GET", "/v1/binary")->apiError(),
              PeltoAPIError::http(500, std::string("<non-utf8 body>")));
    auto cut = run(api("t"), "GET", "/v1/chinese")->apiError();
    // The cut falls between characters: 498 bytes are 166 whole characters of three bytes, and 499
    // or 500 would split the next one.
    EXPECT_EQ(cut.text, chinese.substr(0, 498));
}

TEST_F(PeltoAPIIntegrationTest, RetriesOnlyTheRetryableSet) {
    // The four faults separate what is retried from what is not: a read answered with 503 and a
    // read whose connection drops are repeated, while a read answered with 500 and a POST answered
    // with 503 are not.
    relay.addFault(R"({"match":{"path":"/v2/sessions"},"times":2,"status":503,"json":{"error":"busy"}})");
    relay.addFault(R"({"match":{"path":"/v1/kv/dropped"},"times":1,"drop":true})");
    relay.addFault(R"({"match":{"path":"/v1/machines"},"status":500,"json":{"error":"broken"}})");
    relay.addFault(R"({"match":{"path":"/v1/kx/ack"},"status":503,"json":{"error":"busy"}})");
    auto retriesBefore = PeltoTransferStats::shared().snapshot().retries;

    auto listed = run(api("t"), "GET", "/v2/sessions");
    ASSERT_FALSE(listed->error);
    EXPECT_TRUE((*listed->value)["sessions"].is_array());
    // Two 503 answers and the success that follows make three requests.
    EXPECT_EQ(requestsTo("/v2/sessions"), 3u);
    auto waits = sleeper.requested();
    std::vector<std::chrono::nanoseconds> backOff;
    // The sleeper also records the deadline of each attempt, which is at least 5 s, so what
    // remains below that is the waiting between attempts.
    for (auto w : waits)
        if (w < 5s)
            backOff.push_back(w);
    ASSERT_EQ(backOff.size(), 2u);
    // The waits vary between 80 and 100 percent of 500 ms and then of 1500 ms, hence ranges
    // instead of exact values.
    EXPECT_GE(backOff[0], 400ms);
    EXPECT_LE(backOff[0], 500ms);
    EXPECT_GE(backOff[1], 1200ms);
    EXPECT_LE(backOff[1], 1500ms);
    EXPECT_EQ(PeltoTransferStats::shared().snapshot().retries - retriesBefore, 2);

    EXPECT_EQ(run(api("t"), "GET", "/v1/kv/dropped")->apiError(),
              PeltoAPIError::http(404, std::string("not found")));
    // The dropped connection is repeated once; the 404 that the second attempt receives is final.
    EXPECT_EQ(requestsTo("/v1/kv/dropped"), 2u);
    EXPECT_EQ(run(api("t"), "GET", "/v1/machines")->apiError(),
              PeltoAPIError::http(500, std::string("broken")));
    EXPECT_EQ(requestsTo("/v1/machines"), 1u);
    EXPECT_EQ(run(api("t"), "POST", "/v1/kx/ack", "{}")->apiError(),
              PeltoAPIError::http(503, std::string("busy")));
    EXPECT_EQ(requestsTo("/v1/kx/ack"), 1u);
}

TEST_F(PeltoAPIIntegrationTest, IdenticalConcurrentReadsShareOneRequest) {
    // The delays keep the reads open long enough to overlap; a read that had already finished
    // could not be joined.
    relay.addFault(R"({"match":{"path":"/v2/sessions"},"delayMs":300})");
    relay.addFault(R"({"match":{"pathPrefix":"/v3/sessions/"},"delayMs":300})");
    auto hitsBefore = PeltoTransferStats::shared().snapshot().coalescedHits;
    auto a = start(api("t1"), "GET", "/v2/sessions");
    auto b = start(api("t1"), "GET", "/v2/sessions");
    auto c = start(api("t2"), "GET", "/v2/sessions");
    auto m1 = start(api("t1"), "GET", "/v3/sessions/s1/messages");
    auto m2 = start(api("t1"), "GET", "/v3/sessions/s1/messages");
    ASSERT_TRUE(eventually([&] { return a->done && b->done && c->done && m1->done && m2->done; }));
    for (const auto& o : {a, b, c, m1, m2})
        EXPECT_FALSE(o->error);
    EXPECT_EQ(*a->value, *b->value);
    EXPECT_EQ(requestsTo("/v2/sessions"), 2u); // one per token
    // Reads of messages are not shared, even with the same token and path, so the single hit
    // counted below belongs to the session list.
    EXPECT_EQ(requestsTo("/v3/sessions/s1/messages"), 2u);
    EXPECT_EQ(PeltoTransferStats::shared().snapshot().coalescedHits - hitsBefore, 1);
}

TEST_F(PeltoAPIIntegrationTest, AWriteEmptiesTheTableOfReadsInFlight) {
    // The late "old" answer is given once, so the second read gets what the relay really stores.
    relay.addFault(
        R"({"match":{"path":"/v1/kv/doc"},"times":1,"delayMs":500,"status":200,"json":{"value":"old"}})");
    auto first = start(api("t"), "GET", "/v1/kv/doc");
    // The first read must have reached the relay before the write starts, or it might not count as
    // in flight.
    ASSERT_TRUE(eventually([&] { return requestsTo("/v1/kv/doc") == 1; }));
    EXPECT_FALSE(
        run(api("t"), "POST", "/v1/kv", R"({"mutations":[{"key":"doc","value":"v","version":-1}]})")->error);
    // The first read is still waiting here. Without the write this identical read would join it
    // and return "old"; because the write emptied the table, it sends its own request and sees
    // "v".
    auto second = run(api("t"), "GET", "/v1/kv/doc");
    ASSERT_TRUE(eventually([&] { return first->done; }));
    ASSERT_FALSE(first->error);
    EXPECT_EQ((*first->value)["value"], "old"); // the fetch that began before the write
    ASSERT_FALSE(second->error);
    EXPECT_EQ((*second->value)["value"], "v");
    EXPECT_EQ(requestsTo("/v1/kv/doc"), 2u);
}

TEST_F(PeltoAPIIntegrationTest, ACancelledWaiterReturnsAtOnceWhileTheFetchGoesOn) {
    relay.addFault(R"({"match":{"path":"/v2/sessions/active"},"delayMs":800})");
    auto kept = start(api("t"), "GET", "/v2/sessions/active");
    auto cancelled = start(api("t"), "GET", "/v2/sessions/active");
    // One request for two tasks shows that both wait for the same fetch, which is the case that
    // matters for the cancellation.
    ASSERT_TRUE(eventually([&] { return requestsTo("/v2/sessions/active") == 1; }));
    auto at = std::chrono::steady_clock::now();
    cancelled->handle.cancel();
    ASSERT_TRUE(eventually([&] { return cancelled->done; }));
    // The answer takes 800 ms, so an end within 400 ms means that the cancelled task did not wait
    // for it.
    EXPECT_LT(std::chrono::steady_clock::now() - at, 400ms);
    EXPECT_FALSE(kept->done);
    EXPECT_THROW(std::rethrow_exception(cancelled->error), CancellationError);
    ASSERT_TRUE(eventually([&] { return kept->done; }));
    EXPECT_FALSE(kept->error);
    // The relay saw the connection through to the end, so the cancellation did not reach the
    // shared fetch.
    EXPECT_EQ(journal()[0]["aborted"], false);
}

TEST_F(PeltoAPIIntegrationTest, DeadlinesEndSlowRequests) {
    relay.addFault(R"({"match":{"path":"/v1/kv/inbox.s1"},"delayMs":5000,"status":200,"json":{}})");
    auto at = std::chrono::steady_clock::now();
    auto outcome = start(api("t"), "GET", "/v1/kv/inbox.s1");
    // The 6 s deadline of an inbox read passes 200 ms after it is armed.
    ASSERT_TRUE(eventually([&] { return sleeper.sleeperCount() == 1; }));
    std::this_thread::sleep_for(200ms);
    sleeper.advance(6s);
    ASSERT_TRUE(eventually([&] { return outcome->done; }, 20s));
    // The relay would answer after 5 s, so ending within 3 s shows that the manual clock ended the
    // request.
    EXPECT_LT(std::chrono::steady_clock::now() - at, 3s);
    EXPECT_EQ(outcome->apiError(), PeltoAPIError::network(static_cast<int>(URLError::Code::timedOut)));
    auto waits = sleeper.requested();
    ASSERT_EQ(waits.size(), 1u); // one attempt, no retry
    EXPECT_EQ(waits[0], 6s);
    // The relay notices the closed connection a little later than the client gives up, so this is
    // polled.
    EXPECT_TRUE(eventually([&] { return journal()[0]["aborted"] == true; }));
}

TEST_F(PeltoAPIIntegrationTest, RecordsEveryExchangeAndKeepsIdsInOneSegment) {
    // Counting has to be on before the request. It is switched off again below because the
    // counters are shared with other tests.
    NetworkCounters::shared().setEnabled(true);
    std::string id = "0123456789abcdef01";
    EXPECT_FALSE(run(api("t"), "GET", "/v3/sessions/" + id + "/messages")->error);
    auto events = PeltoDiagnostics::shared().events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "http");
    EXPECT_EQ(events.back().method, "GET");
    // The diagnostics show a placeholder for the session id, while the counter below is still kept
    // per real id.
    EXPECT_EQ(events.back().path, "/v3/sessions/<id>/messages");
    EXPECT_EQ(events.back().statusCode, 200);
    EXPECT_EQ(NetworkCounters::shared().count(NetworkCounters::Route::messages, id), 1);
    NetworkCounters::shared().setEnabled(false);

    auto segment = PeltoAPI::encodedPathSegment("../kx/account");
    // The segment is already encoded, and the last argument says so; otherwise its percent signs
    // would be encoded a second time.
    EXPECT_FALSE(run(api("t"), "GET", "/v3/sessions/" + segment + "/messages", std::nullopt, true)->error);
    // The slashes stay encoded as %2F, so the id cannot climb out of its place in the path. A path
    // with a bare ".." segment, as below, is refused as an invalid URL.
    EXPECT_EQ(journal().back()["path"], "/v3/sessions/..%2Fkx%2Faccount/messages");
    EXPECT_EQ(run(api("t"), "GET", "/v1/kv/../kx/account")->apiError(),
              PeltoAPIError(PeltoAPIError::Code::invalidURL));
}

TEST_F(PeltoAPIIntegrationTest, EmptyAnswersDecodeOnlyForTypesThatAllowThem) {
    relay.addFault(R"({"match":{"path":"/v1/empty"},"status":204})");
    std::vector<std::string> lines;
    std::mutex mutex;
    auto client = api("t");
    // Log lines may come from another thread, hence the lock. The callback refers to locals of
    // this test, so the client must not log after it ends.
    client.logger.callback = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    std::optional<Ack> ack;
    std::exception_ptr failure;
    runToCompletion(queue, [&]() -> Async<void> {
        std::vector<QueryItem> none;
        // The 204 has no body. Ack offers empty() and yields a value from it, while Json has no
        // such function and the same answer becomes a decoding error.
        ack = (co_await client.requestWithMeta<Ack>("GET", "/v1/empty", none, std::nullopt, false, false))
                  .value;
        // The failure is caught inside the task so that the task itself ends normally, and the
        // exception is kept for the checks after it.
        try {
            co_await client.requestWithMeta<Json>("GET", "/v1/empty", none, std::nullopt, false, false);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->success, std::nullopt);
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), PeltoAPIError);
    // One line for two requests: the empty answer that Ack accepted is not logged as a failure.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("PeltoAPI decoding failed for GET /v1/empty: ")) << lines[0];
}
