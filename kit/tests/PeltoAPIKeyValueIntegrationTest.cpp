/*
 * Runs PeltoAPI's key-value calls against the relay from the fixture and checks two things: the
 * result handed back and the requests the relay journaled. An expected version of -1 stands for a
 * key that does not exist yet, and an accepted write or delete raises the version by one, so the
 * numbers in a test depend on the order of its calls. Answers the relay would not give by itself
 * are put in as faults, matched by path and, for writes, by method. The last test needs no relay
 * and feeds texts straight to the conflict parser.
 */
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;
using namespace std::chrono_literals;

namespace {

class PeltoAPIKeyValueIntegrationTest : public RelayEndpointFixture {
protected:
    // Switches how the relay words a refused write. The name is spliced into the JSON as it
    // stands, so it must need no escaping. A failed assertion leaves only this helper, and the
    // calling test carries on with the encoding the relay already had.
    void useConflictEncoding(const std::string& encoding) {
        auto answer =
            relay.request("POST", "/__kv/conflict-encoding", R"({"encoding":")" + encoding + R"("})");
        ASSERT_EQ(answer.status, 200) << answer.body;
    }
    // Sends one mutation with no resend, so a refusal comes back as a result and not as an
    // exception. An empty value deletes the key; expected is the version the key must have for the
    // write to go through.
    KeyValuePutResult mutate(PeltoAPI& client, const std::string& key, std::optional<std::string> value,
                             std::int64_t expected) {
        return run<KeyValuePutResult>([&] { return client.rawMutate(key, value, expected); });
    }
    // Holds refused and faulted writes as well as accepted ones, in the order they were sent,
    // which is why tests can index into it.
    std::vector<Json> writes() const { return requests("POST", "/v1/kv"); }
    // Goes by the outcome the relay journals and not by the HTTP status, so one expected count
    // fits both encodings.
    std::size_t conflicts() const {
        std::size_t n = 0;
        for (const auto& r : writes())
            if (r["outcome"] == "kv-conflict")
                ++n;
        return n;
    }
    // The answer is a run of JSON members without outer braces, such as
    // "status":409,"body":"conflict", because it is pasted into the fault object after times. That
    // number limits how many writes get the canned answer.
    void answerWritesWith(const std::string& answer, int times) {
        relay.addFault(R"({"match":{"method":"POST","path":"/v1/kv"},"times":)" + std::to_string(times) +
                       "," + answer + "}");
    }
    static const std::vector<std::string>& encodings() {
        static const std::vector<std::string> both = {"409", "success-false"};
        return both;
    }
};

} // namespace

TEST_F(PeltoAPIKeyValueIntegrationTest, ReadsAndListings) {
    auto client = api("t");
    using Read = std::optional<KeyValueResponse>;
    // A missing key and a body of JSON null both read as no value, while a record lacking its
    // version is a decoding error and a server failure keeps the relay's error text.
    EXPECT_EQ(run<Read>([&] { return client.getValue("missing"); }), std::nullopt);
    relay.addFault(R"({"match":{"path":"/v1/kv/null"},"status":200,"body":"null"})");
    EXPECT_EQ(run<Read>([&] { return client.getValue("null"); }), std::nullopt);
    relay.addFault(
        R"({"match":{"path":"/v1/kv/partial"},"status":200,"json":{"key":"partial","value":"v"}})");
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.getValue("partial"); }).code,
              PeltoAPIError::Code::decoding);
    relay.addFault(R"({"match":{"path":"/v1/kv/broken"},"status":500,"json":{"error":"boom"}})");
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.getValue("broken"); }),
              PeltoAPIError::http(500, "boom"));

    // The keys are written out of order on purpose: the listing must come back sorted. "ab" shares
    // the letter but not the dot, so the prefix "a." has to leave it out.
    for (auto key : {"b.1", "a.2", "a.1", "ab"})
        EXPECT_TRUE(mutate(client, key, std::string("v-") + key, -1).isWritten());
    EXPECT_EQ(run<Read>([&] { return client.getValue("a.1"); }), (KeyValueResponse{"a.1", "v-a.1", 1}));
    auto listed = run<std::vector<KeyValueEntry>>([&] { return client.rawList("a.", 10); });
    EXPECT_EQ(listed, (std::vector<KeyValueEntry>{{"a.1", "v-a.1", 1}, {"a.2", "v-a.2", 1}}));
    // Only the URL matters here: it shows that the limit reaches the relay as a query parameter.
    run<std::vector<KeyValueEntry>>([&] { return client.rawList("a.", 1); });
    EXPECT_EQ(journal().back()["url"], "/v1/kv?prefix=a.&limit=1");
}

TEST_F(PeltoAPIKeyValueIntegrationTest, CompareAndSetInBothConflictEncodings) {
    for (const auto& encoding : encodings()) {
        // Empties the journal and the stored keys, so that the second encoding again starts with
        // no "doc" and the indexes 0 to 4 below fit.
        relay.reset();
        useConflictEncoding(encoding);
        auto client = api("t");
        // The version goes 1, 1, 2, 2, 3: creating gives 1, a second create is refused and reports
        // 1, a write expecting 1 gives 2, a delete expecting 1 is refused and reports 2, and a
        // delete expecting 2 gives 3. A delete therefore uses up a version too.
        EXPECT_EQ(mutate(client, "doc", "one", -1), KeyValuePutResult::written(1)) << encoding;
        EXPECT_EQ(mutate(client, "doc", "stale", -1), KeyValuePutResult::versionConflict(1)) << encoding;
        EXPECT_EQ(mutate(client, "doc", "two", 1), KeyValuePutResult::written(2)) << encoding;
        EXPECT_EQ(mutate(client, "doc", std::nullopt, 1), KeyValuePutResult::versionConflict(2)) << encoding;
        EXPECT_EQ(mutate(client, "doc", std::nullopt, 2), KeyValuePutResult::written(3)) << encoding;
        EXPECT_EQ(run<std::optional<KeyValueResponse>>([&] { return client.getValue("doc"); }), std::nullopt);
        auto sent = writes();
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_EQ(sent[0]["body"], R"({"mutations":[{"key":"doc","value":"one","version":-1}]})");
        EXPECT_EQ(sent[4]["body"], R"({"mutations":[{"key":"doc","value":null,"version":2}]})");
        EXPECT_EQ(conflicts(), 2u) << encoding;
    }

    // Answers that report no result are not taken for a write.
    auto client = api("t");
    // A result for another key is still accepted with its version 4, as the key is not compared. A
    // 409 is a conflict whatever its body, but one with an error member yields no version, even
    // though 7 stands in it. The resend test below has a 409 with just key and version, and there
    // the version is used.
    const std::vector<std::pair<std::string, std::optional<KeyValuePutResult>>> answers = {
        {R"("status":200,"json":{"success":true,"results":[]})", std::nullopt},
        {R"("status":200,"json":{"success":true,"results":[{"key":"other","version":4}]})",
         KeyValuePutResult::written(4)},
        {R"("status":200,"json":{"success":false})", std::nullopt},
        {R"("status":409,"body":"conflict")", KeyValuePutResult::versionConflict(std::nullopt)},
        {R"("status":409,"json":{"error":"version_conflict","version":7})",
         KeyValuePutResult::versionConflict(std::nullopt)},
    };
    for (const auto& [answer, expected] : answers) {
        // Queued for a single write, so each case uses up its own answer before the next one is
        // added.
        answerWritesWith(answer, 1);
        if (expected)
            EXPECT_EQ(mutate(client, "k", "v", 1), *expected) << answer;
        else
            EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.rawMutate("k", "v", 1); }),
                      PeltoAPIError(PeltoAPIError::Code::invalidResponse))
                << answer;
    }
}

TEST_F(PeltoAPIKeyValueIntegrationTest, ConflictBodiesOfAnyLengthAreReadSafely) {
    auto client = api("t");
    // Puts "doc" at version 1, so every later write expecting -1 is refused and brings back the
    // configured body.
    ASSERT_TRUE(mutate(client, "doc", "one", -1).isWritten());
    // The first body breaks off after 30,000 digits, far beyond 64 bits; the second has 30,000
    // blanks between the colon and the 4. Both must still end as a conflict, just without a
    // version. The short third body shows that the version is read when it can be.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> bodies = {
        {R"({"error":"conflict","version":)" + std::string(30'000, '9'), std::nullopt},
        {R"({"version":)" + std::string(30'000, ' ') + "4}", std::nullopt},
        {R"({"key":"doc","version":1})", 1},
    };
    for (const auto& [body, expected] : bodies) {
        // Built with the JSON writer because these bodies contain quotes that must be escaped
        // inside the request.
        auto answer = relay.request("POST", "/__kv/conflict-encoding",
                                    json::writeCompact(Json{{"encoding", "409"}, {"body", body}}));
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(mutate(client, "doc", "stale", -1), KeyValuePutResult::versionConflict(expected))
            << body.substr(0, 40);
    }
}

TEST_F(PeltoAPIKeyValueIntegrationTest, InboxMarksFailFastAndNothingElseDoes) {
    auto client = api("t");
    // Only the exact names ending in read.v1 and deleted.v1 are quick; another suffix or version
    // under the same "inbox." prefix is not.
    const std::vector<std::pair<std::string, bool>> keys = {{"inbox.read.v1", true},
                                                            {"inbox.deleted.v1", true},
                                                            {"inbox.s1", false},
                                                            {"inbox.read.v2", false},
                                                            {"usage.v1.m1", false}};
    for (const auto& [key, fast] : keys) {
        // The sleeper's record grows over the whole loop, so each key is judged by the waits it
        // added.
        auto before = sleeper.requested().size();
        mutate(client, key, "v", -1);
        auto waits = sleeper.requested();
        // A fail-fast write to "/v1/kv" races a 6 s deadline; a normal one waits for its answer.
        EXPECT_EQ(waits.size() - before, fast ? 1u : 0u) << key;
        // A failed EXPECT_EQ does not stop the test, so the size is checked again before back() is
        // used.
        if (fast && waits.size() > before) {
            EXPECT_EQ(waits.back(), 6s) << key;
        }
    }
}

TEST_F(PeltoAPIKeyValueIntegrationTest, BatchesAreAllOrNothingInBothConflictEncodings) {
    auto client = api("t");
    // One hundred is the largest batch accepted: it leaves as a single request, while 101
    // mutations or none fail before anything is sent, and the write count stays at 1.
    std::vector<KeyValueMutation> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back({"k" + std::to_string(i), "v", -1});
    run([&]() -> Async<void> { co_await client.putAtomically(hundred); });
    EXPECT_EQ(writes().size(), 1u);
    // The limit of 200 lies above the expected 100, so surplus keys would show up instead of being
    // cut off.
    EXPECT_EQ(run<std::vector<KeyValueEntry>>([&] { return client.rawList("k", 200); }).size(), 100u);

    auto tooMany = hundred;
    tooMany.push_back({"k100", "v", -1});
    const std::vector<KeyValueMutation> none;
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.putAtomically(tooMany); }),
              PeltoAPIError(PeltoAPIError::Code::invalidResponse));
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.putAtomically(none); }),
              PeltoAPIError(PeltoAPIError::Code::invalidResponse));
    EXPECT_EQ(writes().size(), 1u);

    // No reset is needed between the encodings, since a refused batch changes nothing and k0 is
    // still at version 1 for the second round.
    for (const auto& encoding : encodings()) {
        useConflictEncoding(encoding);
        // k0 stands at 1: the stale k1 refuses the whole batch, so k0 is not deleted.
        const std::vector<KeyValueMutation> batch = {{"k0", std::nullopt, 1}, {"k1", "new", -1}};
        // Unlike rawMutate, which returns a conflict as a result, the batch call throws. The
        // exception is captured first and rethrown to check its type.
        auto error = failure([&]() -> Async<void> { co_await client.putAtomically(batch); });
        EXPECT_THROW(std::rethrow_exception(error), UsagePublishError) << encoding;
        // In a batch a delete leaves the value member out, whereas a single rawMutate sends it as
        // null.
        EXPECT_EQ(writes().back()["body"],
                  R"({"mutations":[{"key":"k0","version":1},{"key":"k1","value":"new","version":-1}]})");
        EXPECT_TRUE(run<std::optional<KeyValueResponse>>([&] { return client.getValue("k0"); }).has_value());
    }
}

TEST_F(PeltoAPIKeyValueIntegrationTest, LastWriterWinsResendsABoundedNumberOfTimes) {
    auto client = api("t");
    for (const auto& encoding : encodings()) {
        relay.reset();
        useConflictEncoding(encoding);
        // Two writes bring "doc" to version 2. The mutation below expects -1, is refused, and goes
        // out again with the reported 2, which makes four sends in all.
        mutate(client, "doc", "first", -1);
        mutate(client, "doc", "second", 1);
        const KeyValueMutation mine{"doc", "mine", -1};
        run([&]() -> Async<void> { co_await client.mutateValue(mine); });
        auto sent = writes();
        ASSERT_EQ(sent.size(), 4u) << encoding;
        EXPECT_EQ(sent[3]["body"], R"({"mutations":[{"key":"doc","value":"mine","version":2}]})") << encoding;
        EXPECT_EQ(run<std::optional<KeyValueResponse>>([&] { return client.getValue("doc"); })->value,
                  "mine");
    }

    struct Case {
        std::string name;
        std::string answer;
        int maxAttempts;
        std::size_t expectedSends;
        // True when the final error must be a UsagePublishError, false when it must be a
        // PeltoAPIError.
        bool versionConflict;
    };
    // A resend needs a version from the refusal, so a 409 naming none stops after one send
    // although five are allowed. Zero attempts still means one send. A refusal without errors is
    // no conflict and is not repeated.
    const std::vector<Case> cases = {
        {"refused every time", R"("status":200,"json":{"success":false,"errors":[{"version":9}]})", 3, 3,
         true},
        {"409 every time", R"("status":409,"json":{"key":"doc","version":9})", 2, 2, true},
        {"409 naming no version", R"("status":409,"body":"conflict")", 5, 1, true},
        {"no attempts asked for", R"("status":200,"json":{"success":false,"errors":[{"version":9}]})", 0, 1,
         true},
        {"refused without errors", R"("status":200,"json":{"success":false})", 3, 1, false},
    };
    for (const auto& c : cases) {
        relay.reset();
        // Ten is more than the highest attempt limit of 5, so no send can slip past the canned
        // answer to the relay's own logic.
        answerWritesWith(c.answer, 10);
        const KeyValueMutation mutation{"doc", "v", 1};
        auto error = failure([&]() -> Async<void> { co_await client.mutateValue(mutation, c.maxAttempts); });
        if (c.versionConflict)
            EXPECT_THROW(std::rethrow_exception(error), UsagePublishError) << c.name;
        else
            EXPECT_THROW(std::rethrow_exception(error), PeltoAPIError) << c.name;
        auto sent = writes();
        EXPECT_EQ(sent.size(), c.expectedSends) << c.name;
        // The first send carries version 1; the second must carry the 9 taken from the refusal.
        if (sent.size() > 1) {
            EXPECT_EQ(sent[1]["body"], R"({"mutations":[{"key":"doc","value":"v","version":9}]})") << c.name;
        }
    }
}

TEST_F(PeltoAPIKeyValueIntegrationTest, EarlierKeyNamesAreReadUnderTheCurrentOnesAndRetiredOnWrite) {
    auto client = api("t");
    // The expected versions are -1, 1 and 2, which leaves the earlier key at version 3 with the
    // value "old-2". Version 3 comes back below when the key is retired.
    for (int i = 0; i < 3; ++i)
        mutate(client, "brightkeel.convstate.v1", "old-" + std::to_string(i), i == 0 ? -1 : i);
    mutate(client, "brightkeel.purge.m1", "old-m1", -1);
    mutate(client, "brightkeel.purge.m2", "old-m2", -1);
    // m1 now exists under both names and m2 only under the earlier one, which sets up the merge in
    // the listing.
    mutate(client, "zentrova.purge.m1", "new-m1", -1);
    auto reads = [&](const std::string& key) { return requests("GET", "/v1/kv/" + key).size(); };

    using Entry = std::optional<KeyValueEntry>;
    // The earlier value is returned under the current name with version -1, because the current
    // key does not exist yet. A caller can pass that -1 straight to put.
    EXPECT_EQ(run<Entry>([&] { return client.get("zentrova.convstate.v1"); }),
              (KeyValueEntry{"zentrova.convstate.v1", "old-2", -1}));
    EXPECT_EQ(reads("zentrova.convstate.v1"), 1u);
    EXPECT_EQ(reads("brightkeel.convstate.v1"), 1u);
    // Neither key has an earlier name to fall back on, so a miss costs one read.
    for (auto key : {"usage.v1.m1", "zentrova.purgedSessions.v1"}) {
        EXPECT_EQ(run<Entry>([&] { return client.get(key); }), std::nullopt);
        EXPECT_EQ(reads(key), 1u) << key;
    }
    EXPECT_EQ(requests("GET", "/v1/kv/brightkeel.purgedSessions.v1").size(), 0u);

    // Both prefixes are listed and merged: the current m1 wins over the earlier one, and m2 is
    // renamed and given -1. A prefix without an earlier form, as in the third listing below, costs
    // a single request.
    auto purges = run<std::vector<KeyValueEntry>>([&] { return client.list("zentrova.purge.", 50); });
    EXPECT_EQ(purges, (std::vector<KeyValueEntry>{{"zentrova.purge.m1", "new-m1", 1},
                                                  {"zentrova.purge.m2", "old-m2", -1}}));
    auto listings = requests("GET", "/v1/kv");
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[1]["url"], "/v1/kv?prefix=brightkeel.purge.&limit=50");
    run<std::vector<KeyValueEntry>>([&] { return client.list("zentrova.visibility", 50); });
    EXPECT_EQ(requests("GET", "/v1/kv").size(), 3u);

    // A conflict leaves the earlier key alone; a write retires it with its own version.
    EXPECT_EQ(run<KeyValuePutResult>([&] { return client.put("zentrova.convstate.v1", "x", 5); }),
              KeyValuePutResult::versionConflict(-1));
    EXPECT_EQ(reads("brightkeel.convstate.v1"), 1u);
    EXPECT_EQ(run<KeyValuePutResult>([&] { return client.put("zentrova.convstate.v1", "new", -1); }),
              KeyValuePutResult::written(1));
    EXPECT_EQ(writes().back()["body"],
              R"({"mutations":[{"key":"brightkeel.convstate.v1","value":null,"version":3}]})");
    EXPECT_EQ(run<Entry>([&] { return client.get("zentrova.convstate.v1"); }),
              (KeyValueEntry{"zentrova.convstate.v1", "new", 1}));
    EXPECT_EQ(
        run<std::optional<KeyValueResponse>>([&] { return client.getValue("brightkeel.convstate.v1"); }),
        std::nullopt);

    // Retiring is best effort: a failing read of the earlier key leaves the write's own result.
    relay.addFault(R"({"match":{"path":"/v1/kv/brightkeel.purge.m2"},"status":500,"json":{"error":"down"}})");
    EXPECT_EQ(run<KeyValuePutResult>([&] { return client.put("zentrova.purge.m2", "new-m2", -1); }),
              KeyValuePutResult::written(1));
    // Removing a key must delete the earlier one as well, or the next get would fall back to it
    // and bring the removed entry back.
    EXPECT_EQ(run<KeyValuePutResult>([&] { return client.remove("zentrova.purge.m1", 1); }),
              KeyValuePutResult::written(2));
    EXPECT_EQ(run<std::optional<KeyValueResponse>>([&] { return client.getValue("brightkeel.purge.m1"); }),
              std::nullopt);
}

TEST(PeltoAPIKeyValueTest, ConflictVersionsAreReadFromTheAnswersText) {
    // The text is searched, not parsed as JSON: a "version": without a number is passed over, so
    // the malformed {"version":,"version":5} gives 5. The first usable number wins, the quoted
    // name must match in full, and a number in quotes or beyond 64 bits gives nothing. A long
    // stretch of text before the member does no harm.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {R"({"version":7})", 7},
        {R"({"key":"k","version":   -3})", -3},
        {"{\"version\":\n12}", 12},
        {R"({"version":1,"other":{"version":2}})", 1},
        {R"({"version":"7"})", std::nullopt},
        {R"({"currentVersion":7})", std::nullopt},
        {R"({"version":99999999999999999999})", std::nullopt},
        {"version: 7", std::nullopt},
        {R"({"version":,"version":5})", 5},
        {R"({"version":-})", std::nullopt},
        {R"({"error":"conflict","version":)" + std::string(30'000, '7') + "}", std::nullopt},
        {R"({"note":")" + std::string(100'000, ' ') + R"(","version":8})", 8},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PeltoAPI::conflictVersion(text), expected) << text.value_or("<none>");
}
