/*
 * Runs the session and notification rule calls of the API client against the relay and checks the
 * returned values together with the recorded requests. Sessions reach the relay in three ways:
 * through the client, through seedSession, which writes into the relay's own state, or as canned
 * list pages queued by addPage. The canned pages allow cursor sequences that the relay's real
 * listing would not produce. The update-required test runs in a child process because it changes
 * state that lasts as long as the process.
 */
#include "kit/API/PeltoAPINotifyRules.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

namespace {

class PeltoAPISessionsIntegrationTest : public RelayEndpointFixture {
protected:
    /// Adds a session record to the account of `token` behind the client's back.
    void seedSession(const std::string& token, const std::string& id, std::int64_t activeAt = 0) {
        // activeAt is the only time that varies between seeded sessions, so it alone decides their
        // place when a listing is ordered by activity.
        Json session = {{"id", id},
                        {"seq", 1},
                        {"createdAt", 1},
                        {"updatedAt", 1},
                        {"active", true},
                        {"activeAt", activeAt},
                        {"metadata", "m"},
                        {"metadataVersion", 1},
                        {"agentStateVersion", 0}};
        // The token selects the account, so it must be the one the client was made with, or the
        // client will not see the session.
        Json control = {{"token", token}, {"session", session}};
        relay.request("POST", "/__relay/sessions", json::writeCompact(control));
    }
    void addPage(std::vector<std::string> ids, std::optional<std::string> next) {
        // These records leave out metadata, which a listed session may do without.
        Json sessions = Json::array();
        for (const auto& id : ids)
            sessions.push_back({{"id", id},
                                {"seq", 1},
                                {"createdAt", 1},
                                {"updatedAt", 1},
                                {"active", true},
                                {"activeAt", 1},
                                {"metadataVersion", 1},
                                {"agentStateVersion", 0}});
        // Without a next cursor the member is sent as null, which marks the last page.
        Json page = {{"sessions", sessions}, {"nextCursor", next ? Json(*next) : Json(nullptr)}};
        // Good for one request, so several pages are served in the order they were added.
        Json fault = {{"match", {{"method", "GET"}, {"path", "/v2/sessions"}}},
                      {"times", 1},
                      {"status", 200},
                      {"json", page}};
        relay.addFault(json::writeCompact(fault));
    }
    static std::vector<std::string> idsOf(const std::vector<Session>& sessions) {
        std::vector<std::string> ids;
        for (const auto& s : sessions)
            ids.push_back(s.id);
        return ids;
    }
    static std::string query(const Json& request) {
        std::string url = request["url"];
        auto mark = url.find('?');
        return mark == std::string::npos ? "" : url.substr(mark + 1);
    }
};

/// A notification rule document as the notification rules would define it.
struct Rules {
    std::int64_t v = 1;
    std::map<std::string, std::string> machines;
    // Lets a test compare a whole document with the one it sent.
    friend bool operator==(const Rules&, const Rules&) = default;
};
// The JSON library finds this function and the from_json overloads by argument-dependent lookup,
// so they have to stay in the same namespace as their types.
void to_json(Json& j, const Rules& r) {
    j = {{"v", r.v}, {"machines", r.machines}};
}
// at throws on a missing member, so an incomplete document is an error and does not turn into
// default values.
void from_json(const Json& j, Rules& r) {
    r.v = j.at("v").get<std::int64_t>();
    r.machines = j.at("machines").get<std::map<std::string, std::string>>();
}
// The shape in which the relay returns the rules, passed to the client as a template argument. It
// is only ever read, so it has no to_json.
struct RulesEnvelope {
    std::int64_t version = 0;
    Rules rules;
};
void from_json(const Json& j, RulesEnvelope& e) {
    e.version = json::requiredInt(j, "version");
    // get uses the from_json of Rules, so a malformed document inside makes reading the envelope
    // fail as well.
    e.rules = json::requiredMember(j, "rules").get<Rules>();
}

} // namespace

TEST_F(PeltoAPISessionsIntegrationTest, CreatesLooksUpArchivesAndDeletesSessions) {
    auto client = api("t");
    // The members are given by position: tag, metadata, agentState, dataEncryptionKey, projectId.
    // The bodies checked below show that the empty ones are left out and not sent as null.
    auto a = run<Session>([&] {
        return client.createSession({"tag-a", "meta/a", std::nullopt, "dek", std::nullopt});
    });
    auto b = run<Session>([&] {
        return client.createSession({"tag-b", "meta-b", "state", std::nullopt, "p1"});
    });
    auto creations = requests("POST", "/v1/sessions");
    ASSERT_EQ(creations.size(), 2u);
    EXPECT_EQ(creations[0]["body"], R"({"tag":"tag-a","metadata":"meta/a","dataEncryptionKey":"dek"})");
    EXPECT_EQ(creations[1]["body"],
              R"({"tag":"tag-b","metadata":"meta-b","agentState":"state","projectId":"p1"})");
    EXPECT_EQ(a.metadata, "meta/a");
    EXPECT_EQ(b.projectId, "p1");

    // One lookup mixes a known id with an unknown one. The unknown id is reported in absent and
    // does not make the call fail.
    auto lookup = run<PeltoAPI::SessionLookup>([&] {
        return client.sessions(std::vector<std::string>{a.id, "gone"});
    });
    EXPECT_EQ(idsOf(lookup.sessions), std::vector<std::string>{a.id});
    EXPECT_EQ(lookup.absent, std::vector<std::string>{"gone"});

    auto archived = run<SuccessResponse>([&] { return client.archiveSession(a.id); });
    EXPECT_EQ(archived.success, true);
    auto archive = requests("POST", "/v1/sessions/" + a.id + "/archive");
    ASSERT_EQ(archive.size(), 1u);
    // Archiving has nothing to say, yet it sends the JSON value null with a JSON content type and
    // not an empty body.
    EXPECT_EQ(archive[0]["body"], "null");
    EXPECT_EQ(header(archive[0], "Content-Type"), "application/json");
    auto active = run<std::vector<Session>>([&] { return client.activeSessions(std::nullopt); });
    // Session a was archived just before, so b is the only active one left.
    EXPECT_EQ(idsOf(active), std::vector<std::string>{b.id});
    EXPECT_EQ(query(requests("GET", "/v2/sessions/active").back()), "");
    run<std::vector<Session>>([&] { return client.activeSessions(25); });
    EXPECT_EQ(query(requests("GET", "/v2/sessions/active").back()), "limit=25");

    auto pushed = run<SessionPushEventResponse>([&] {
        return client.sendSessionPushEvent(b.id, {"turn", "Codex", "完成了", std::nullopt});
    });
    // No push token is registered in this test, so the call succeeds with a status that says so
    // and with zero counts.
    EXPECT_EQ(pushed, (SessionPushEventResponse{"no-tokens", 0, 0, std::nullopt}));
    // The Chinese text travels as UTF-8 and not as escape sequences, and the unset fourth member
    // is left out.
    EXPECT_EQ(requests("POST", "/v1/sessions/" + b.id + "/push-event")[0]["body"],
              R"({"kind":"turn","title":"Codex","body":"完成了"})");

    EXPECT_EQ(run<SuccessResponse>([&] { return client.deleteSession(b.id); }).success, true);
    auto left = run<PeltoAPI::SessionsPage>([&] { return client.sessionsPage(SessionPageQuery{}); });
    // Archiving took a out of the active listing only. The full listing still has it, while the
    // deleted b is gone.
    EXPECT_EQ(idsOf(left.page.sessions), std::vector<std::string>{a.id});
    ASSERT_TRUE(left.serverDate.has_value()); // the relay's clock, from its Date header
    // The header counts whole seconds and some time passes before the check, so the two clocks can
    // only be compared with a tolerance.
    EXPECT_LT(std::chrono::abs(*left.serverDate - std::chrono::system_clock::now()), std::chrono::minutes(1));
    // An id is one path segment, whatever it holds.
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.deleteSession("x/archive"); }),
              PeltoAPIError::http(404, "Session not found"));
    // The slash arrives as %2F, so the relay looked for a session with that odd id and did not
    // take the request for an archive call.
    EXPECT_EQ(requests("DELETE", "/v1/sessions/x%2Farchive").size(), 1u);
}

TEST_F(PeltoAPISessionsIntegrationTest, RefusedQueriesSendNothing) {
    auto client = api("t");
    // 101 ids are more than one lookup accepts.
    std::vector<std::string> tooMany(101, "id");
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.sessions(tooMany); }),
              PeltoAPIError(PeltoAPIError::Code::conflictingQuery));
    // This form of cursor belongs to the activity order, as the paging test below shows, but the
    // query leaves the order at its default.
    SessionPageQuery mismatched{.cursor = "cursor_v2_1"};
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.sessions(mismatched); }),
              PeltoAPIError(PeltoAPIError::Code::conflictingQuery));
    // Both refusals came from the client itself: no request reached the relay.
    EXPECT_TRUE(journal().empty());
}

TEST_F(PeltoAPISessionsIntegrationTest, AllSessionsFollowsCursorsUntilTheyEndOrRepeat) {
    auto client = api("t");
    // The higher the number, the more recent the activity, so the activity order is the reverse of
    // the id order.
    for (int i = 0; i < 5; ++i)
        seedSession("t", "s" + std::to_string(i), i);
    auto all = run<std::vector<Session>>([&] { return client.allSessions(2, std::nullopt); });
    EXPECT_EQ(idsOf(all), (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4"}));
    auto pages = requests("GET", "/v2/sessions");
    // Five sessions in pages of two take three requests, of 2, 2 and 1.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(query(pages[0]), "limit=2");
    EXPECT_EQ(query(pages[1]), "cursor=c_2&limit=2");
    auto byActivity =
        run<std::vector<Session>>([&] { return client.allSessions(4, SessionOrder::activity); });
    EXPECT_EQ(idsOf(byActivity), (std::vector<std::string>{"s4", "s3", "s2", "s1", "s0"}));
    // Each order has its own cursor form: c_2 above, cursor_v2_4 here. The first page of four left
    // s0 for this second request.
    EXPECT_EQ(query(requests("GET", "/v2/sessions").back()), "order=activity&cursor=cursor_v2_4&limit=4");

    // Pages A (next 1), B (next 2), C (next 1 again): C repeats a cursor and is left out.
    relay.reset();
    addPage({"a"}, "1");
    addPage({"b"}, "2");
    addPage({"c"}, "1");
    EXPECT_EQ(idsOf(run<std::vector<Session>>([&] { return client.allSessions(1, std::nullopt); })),
              (std::vector<std::string>{"a", "b"}));
    // The third request has to be made, since only its answer shows that cursor 1 comes round
    // again. The listing then stops with a and b and without an error.
    EXPECT_EQ(requests("GET", "/v2/sessions").size(), 3u);

    relay.reset();
    addPage({}, std::nullopt);
    EXPECT_TRUE(run<std::vector<Session>>([&] { return client.allSessions(1, std::nullopt); }).empty());

    // An activity listing whose relay hands out a cursor of the default order fails on the next page.
    relay.reset();
    addPage({"a"}, "c_1");
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.allSessions(1, SessionOrder::activity); }),
              PeltoAPIError(PeltoAPIError::Code::conflictingQuery));
    // The first page was fetched. The mismatch was noticed before a second request went out, and
    // the call fails as a whole without handing over a.
    EXPECT_EQ(requests("GET", "/v2/sessions").size(), 1u);
}

TEST_F(PeltoAPISessionsIntegrationTest, AnUpdateRequiredAnswerStopsSessionCreationForTheProcess) {
    // The latch lives as long as the process: the checks run in a process of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An expectation that fails in the child process would not reach the parent. The checks
    // therefore collect their mismatches in a string and report them through the error stream and
    // the exit code.
    auto checks = [&] {
        // The fault covers one request only. If a second creation were sent, the relay would
        // accept it, so a second 426 can only come from the client.
        relay.addFault(R"({"match":{"method":"POST","path":"/v1/sessions"},"times":1,"status":426,)"
                       R"("json":{"error":"please update"}})");
        auto client = api("t");
        std::string mismatches;
        auto expect = [&](bool ok, const char* what) {
            if (!ok)
                mismatches += std::string(what) + "; ";
        };
        CreateSessionRequest request{"tag", "meta", std::nullopt, std::nullopt, std::nullopt};
        expect(apiError([&]() -> Async<void> { co_await client.createSession(request); }) ==
                   PeltoAPIError::http(426, "please update"),
               "first creation carries the server's text");
        expect(apiError([&]() -> Async<void> { co_await client.createSession(request); }) ==
                   PeltoAPIError::http(426),
               "later creation fails locally without text");
        expect(requests("POST", "/v1/sessions").size() == 1, "one creation request");
        // Creation is blocked by now, so the session has to be put straight into the relay.
        seedSession("t", "s1");
        expect(run<SuccessResponse>([&] { return client.archiveSession("s1"); }).success == true,
               "archiving still goes out");
        expect(run<SessionPage>([&] { return client.sessions(SessionPageQuery{}); }).sessions.size() == 1,
               "listing still goes out");
        std::fprintf(stderr, "%s", mismatches.c_str());
        // The child must leave through exit, because the death test also fails when its statement
        // returns normally.
        std::exit(mismatches.empty() ? 0 : 1);
    };
    EXPECT_EXIT(checks(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PeltoAPISessionsIntegrationTest, NotificationRulesAreReadAndReplacedWhole) {
    auto client = api("t");
    Rules rules{1, {{"m1", "mute"}}};
    auto stored = run<RulesEnvelope>([&] { return client.putNotifyRules<RulesEnvelope>(rules); });
    EXPECT_EQ(stored.version, 1);
    EXPECT_EQ(stored.rules, rules);
    auto put = requests("PUT", "/v1/kx/notify-rules");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(header(put[0], "Content-Type"), "application/json");
    // The members are in key order, machines before v, although to_json names v first.
    EXPECT_EQ(put[0]["body"], R"({"rules":{"machines":{"m1":"mute"},"v":1}})");
    auto read = run<RulesEnvelope>([&] { return client.notifyRules<RulesEnvelope>(); });
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.rules, rules);
}
