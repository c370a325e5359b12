// Case tables of the strict answers: identity documents, autonomy, models, sessions, search and
// activity, scheduled jobs and the two settings.
#include "ZentAnswerFixtures.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zent::fixtures;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

// Only JsonError counts as a refusal; another exception escapes and fails the test. Parsing
// happens inside the try as well, so a row expected to fail should hold well-formed JSON, or it
// says nothing about the type.
template <typename T>
bool reads(const char* text) {
    try {
        (void)T::decode(Json::parse(text));
        return true;
    } catch (const JsonError&) {
        return false;
    }
}

// Collects the top-level keys only. A field written as null would still show up here, which is how
// the tests tell an omitted field from a null one.
std::set<std::string> answerKeysOf(const Json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

struct Case {
    const char* text;
    bool reads;
};

// T can't be deduced from the rows and has to be named by the caller. The trace adds the row's
// text to a failure, and the remaining rows still run.
template <typename T>
void expectCases(std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reads<T>(c.text), c.reads);
    }
}

} // namespace

TEST(ZentAnswerValuesTest, IdentityDocumentsReadTheProfileKey) {
    ZentIdentityContent empty = ZentIdentityContent::decode(
        Json::parse(R"({"profile":"default","part":"soul","text":"","hash":"h","length":0,"limit":0})"));
    // The missing modifiedAt reads as no value, and the explicit null below has to give an equal
    // object.
    EXPECT_EQ(empty, (ZentIdentityContent{"default", ZentIdentityPart::soul, "", "h", 0, 0, std::nullopt}));
    EXPECT_EQ(
        ZentIdentityContent::decode(Json::parse(
            R"({"profile":"default","part":"soul","text":"","hash":"h","length":0,"limit":0,"modifiedAt":null})")),
        empty);
    // An absent modifiedAt is left out when written, not sent as null.
    EXPECT_EQ(answerKeysOf(empty.encode()),
              (std::set<std::string>{"profile", "part", "text", "hash", "length", "limit"}));
    // The profile is not accepted under another key, and part names must match exactly. Length is
    // not checked against limit, so 90 with a limit of 1 reads. A number written as 1.0 still
    // counts as an integer, but the string "1" does not.
    expectCases<ZentIdentityContent>({
        {R"({"assistant":"default","part":"soul","text":"","hash":"h","length":0,"limit":0})", false},
        {R"({"profile":"default","part":"Soul","text":"","hash":"h","length":0,"limit":0})", false},
        {R"({"profile":"default","part":"body","text":"","hash":"h","length":0,"limit":0})", false},
        {R"({"profile":"default","part":"user","text":"","hash":"h","length":90,"limit":1})", true},
        {R"({"profile":"default","part":"user","text":"","hash":"h","length":1.0,"limit":1})", true},
        {R"({"profile":"default","part":"user","text":"","hash":"h","length":"1","limit":1})", false},
    });
    // Both flags are required, even when the missing one could be taken as false.
    expectCases<ZentIdentityWrite>({
        {R"({"profile":"p","part":"memory","text":"t","hash":"h","length":1,"limit":2,"changed":false,"backupCreated":true})",
         true},
        {R"({"profile":"p","part":"memory","text":"t","hash":"h","length":1,"limit":2,"changed":false})",
         false},
        {R"({"profile":"p","part":"memory","text":"t","hash":"h","length":1,"limit":2,"backupCreated":true})",
         false},
    });
    EXPECT_EQ(zentIdentityPartNames.parse("memory"), ZentIdentityPart::memory);
    EXPECT_EQ(zentIdentityPartNames.parse("MEMORY"), std::nullopt);
    EXPECT_EQ(zentIdentityPartNames.parse(" memory"), std::nullopt);
}

TEST(ZentAnswerValuesTest, AutonomyIsStrictAndListsRoutinesInSlotOrder) {
    // Here needsRearm is a count, in a session's autonomy it is a boolean, and in the get answer
    // it is a list. The types don't convert: active refuses 0.
    expectCases<ZentAutonomySummary>({
        {R"({"active":false,"goal":0,"loop":0,"heartbeat":0,"needsRearm":0})", true},
        {R"({"active":false,"goal":0,"loop":0,"heartbeat":0})", false},
        {R"({"active":0,"goal":0,"loop":0,"heartbeat":0,"needsRearm":0})", false},
    });
    ZentSessionAutonomy none = ZentSessionAutonomy::decode(
        Json::parse(R"({"sessionId":"s","runtimeSessionId":"r","needsRearm":false})"));
    EXPECT_TRUE(none.entries().empty());
    EXPECT_FALSE(none.updatedAt);
    // The text names heartbeat before goal, yet entries() has to give goal first, so the order
    // comes from the type and not from the JSON. Goal is inactive and is listed all the same.
    ZentSessionAutonomy two = ZentSessionAutonomy::decode(Json::parse(
        R"({"sessionId":"s","runtimeSessionId":"r","needsRearm":true,"heartbeat":{"kind":"heartbeat","status":"on","active":true},
            "goal":{"kind":"goal","status":"on","active":false}})"));
    ASSERT_EQ(two.entries().size(), 2u);
    EXPECT_EQ(two.entries()[0].kind, ZentAutonomyKind::goal);
    EXPECT_EQ(two.entries()[1].kind, ZentAutonomyKind::heartbeat);

    const char* summary = R"("summary":{"active":false,"goal":0,"loop":0,"heartbeat":0,"needsRearm":0})";
    // The argument is either empty or starts with a comma, as it is pasted right after the
    // summary.
    auto get = [&](const char* rest) { return std::string("{") + summary + rest + "}"; };
    EXPECT_EQ(ZentAutonomyGetData::decode(Json::parse(get(R"(,"needsRearm":[])"))).session, std::nullopt);
    // The first three rows break the needsRearm list: missing, null, and an item without its other
    // fields. The rest keep that list valid, so that only the session's routine can fail: a
    // wrongly cased kind, no status, no active flag. One bad routine refuses the whole answer.
    for (
        const char* bad :
        {"", R"(,"needsRearm":null)", R"(,"needsRearm":[{"sessionId":"s"}])",
         R"(,"needsRearm":[],"session":{"sessionId":"s","runtimeSessionId":"r","needsRearm":false,"goal":{"kind":"Goal","status":"x","active":true}})",
         R"(,"needsRearm":[],"session":{"sessionId":"s","runtimeSessionId":"r","needsRearm":false,"loop":{"kind":"loop","active":true}})",
         R"(,"needsRearm":[],"session":{"sessionId":"s","runtimeSessionId":"r","needsRearm":false,"loop":{"kind":"loop","status":"x"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ZentAutonomyGetData::decode(Json::parse(get(bad))), JsonError);
    }
    ZentAutonomySetData set{none, std::nullopt, std::nullopt};
    // The empty output and warning are not written.
    EXPECT_EQ(answerKeysOf(set.encode()), (std::set<std::string>{"session"}));
    // The three empty optional fields vanish in the same way, leaving only the required keys.
    ZentAutonomyEntry routine{ZentAutonomyKind::loop, "idle",       false,
                              std::nullopt,           std::nullopt, std::nullopt};
    EXPECT_EQ(answerKeysOf(routine.encode()), (std::set<std::string>{"kind", "status", "active"}));
    EXPECT_EQ(zentAutonomyOpNames.parse("pause"), ZentAutonomyOp::pause);
    EXPECT_EQ(zentAutonomyOpNames.parse("Pause"), std::nullopt);
    EXPECT_EQ(zentAutonomyOpNames.parse("paused"), std::nullopt);
    ZentAutonomySummary a{true, 1, 2, 3, 4};
    ZentAutonomySummary b = a;
    // Changes a single field, the last one, to show that both equality and the hash take it into
    // account.
    b.needsRearm = 5;
    EXPECT_NE(a, b);
    EXPECT_NE(a.hash(), b.hash());
}

TEST(ZentAnswerValuesTest, ModelAnswersNeedEveryKey) {
    // An empty model list is valid, but null is not. Unknown keys inside a model, such as size,
    // are ignored, while a bare string in place of a model object refuses the list.
    expectCases<ZentModelList>({
        {R"({"profile":"p","provider":"x","models":[],"source":"s"})", true},
        {R"({"profile":"p","provider":"x","models":[{"id":"m","size":3}],"source":"s"})", true},
        {R"({"profile":"p","provider":"x","models":[],"source":null})", false},
        {R"({"profile":"p","provider":"x","models":[]})", false},
        {R"({"profile":"p","provider":"x","models":null,"source":"s"})", false},
        {R"({"profile":"p","provider":"x","models":["m"],"source":"s"})", false},
        {R"({"assistant":"p","provider":"x","models":[],"source":"s"})", false},
    });
    // The %s is filled with raw JSON, so a quoted value brings its own quotes.
    const char* set =
        R"({"profile":"p","model":"m","provider":"x","changed":true,"backupCreated":false,"appliesTo":"all",
        "activeSessionsUpdated":%s,"activeSessionsFailed":3})";
    for (const auto& [value, ok] :
         std::initializer_list<std::pair<const char*, bool>>{{"1", true}, {"\"1\"", false}, {"1.5", false}}) {
        // The text has to fit in 511 characters, since snprintf cuts off what is longer and the
        // row would then test broken JSON.
        char text[512];
        std::snprintf(text, sizeof text, set, value);
        SCOPED_TRACE(text);
        EXPECT_EQ(reads<ZentModelSetResult>(text), ok);
    }
    ZentModelInfo info{"p", "m", "x"};
    EXPECT_EQ(answerKeysOf(info.encode()), (std::set<std::string>{"profile", "model", "provider"}));
}

TEST(ZentAnswerValuesTest, SessionListsAndSearchesFailWhole) {
    // A missing mainSessionId and a null one both equal the default result, which in turn is
    // written without the key.
    EXPECT_EQ(ZentSessionListResult::decode(Json::parse(R"({"sessions":[]})")), ZentSessionListResult{});
    EXPECT_EQ(ZentSessionListResult::decode(Json::parse(R"({"mainSessionId":null,"sessions":[]})")),
              ZentSessionListResult{});
    EXPECT_EQ(ZentSessionListResult{}.encode(), Json::parse(R"({"sessions":[]})"));
    // One bad session fails the list; it is not skipped. Each row has a single flaw: the case of
    // kind, a fractional time, a missing title.
    expectCases<ZentSessionListResult>({
        {R"({"sessions":[{"sessionId":"s","title":"t","kind":"MAIN","lastActiveAt":1}]})", false},
        {R"({"sessions":[{"sessionId":"s","title":"t","kind":"main","lastActiveAt":1.5}]})", false},
        {R"({"sessions":[{"sessionId":"s","kind":"main","lastActiveAt":1}]})", false},
    });
    // A deletion answered with false is still a valid answer; only the number in place of a
    // boolean is refused.
    expectCases<ZentSessionDeleteResult>(
        {{R"({"sessionId":"s","deleted":1})", false}, {R"({"sessionId":"s","deleted":false})", true}});
    EXPECT_EQ(zentSessionKindNames.parse("side"), ZentSessionKind::side);
    EXPECT_EQ(zentSessionKindNames.parse("Side"), std::nullopt);
    EXPECT_EQ(zentSessionKindNames.parse(" side"), std::nullopt);

    const char* hit = R"({"sessionId":"s","title":"t","kind":"main","lastActiveAt":1,"snippet":""})";
    // The first hit in the last row is complete, but the second lacks its snippet, and that alone
    // refuses both.
    expectCases<ZentSearchResult>({
        {R"({"results":[]})", true},
        {R"({})", false},
        {R"({"results":null})", false},
        {R"({"results":[{"sessionId":"s","title":"t","kind":"main","lastActiveAt":1,"snippet":"a"},{"sessionId":"s","title":"t","kind":"main","lastActiveAt":1}]})",
         false},
    });
    // The same hit twice stays two entries with equal ids, so id() can't serve as a unique key
    // within this list. The empty snippet is kept as an empty text.
    ZentActivityListResult twice = ZentActivityListResult::decode(
        Json::parse(std::string(R"({"activities":[)") + hit + "," + hit + "]}"));
    ASSERT_EQ(twice.activities.size(), 2u);
    EXPECT_EQ(twice.activities[0].snippet, "");
    EXPECT_EQ(twice.activities[0].id(), twice.activities[1].id());
    EXPECT_EQ(ZentActivityListResult{}.encode(), Json::parse(R"({"activities":[]})"));
}

TEST(ZentAnswerValuesTest, ScheduledJobsCarryTheirTextsAsSent) {
    ZentCronJob job = ZentCronJob::decode(Json::parse(
        R"({"id":"j","name":"n","prompt":"p","schedule":"s","enabled":true,"state":"paused","lastStatus":null})"));
    // Covers both ways to be empty: the two run times are missing and lastStatus is null.
    EXPECT_FALSE(job.nextRunAt || job.lastRunAt || job.lastStatus);
    // The state is kept as plain text and is not reconciled with enabled, which is true here
    // although the job says paused.
    EXPECT_EQ(job.state, "paused");
    EXPECT_EQ(answerKeysOf(job.encode()),
              (std::set<std::string>{"id", "name", "prompt", "schedule", "enabled", "state"}));
    // Total is not compared with the jobs, so one job with a total of 0 reads. An optional field
    // may be missing but not of another type: nextRunAt refuses 5.
    expectCases<ZentCronListResult>({
        {R"({"jobs":[],"total":0,"offset":0,"limit":0})", true},
        {R"({"jobs":[],"total":0,"offset":0})", false},
        {R"({"jobs":[],"total":"0","offset":0,"limit":0})", false},
        {R"({"jobs":[{"id":"j","name":"n","prompt":"p","schedule":"s","enabled":true,"state":"x"}],"total":0,"offset":0,"limit":0})",
         true},
        {R"({"jobs":[{"id":"j","name":"n","schedule":"s","enabled":true,"state":"x"}],"total":1,"offset":0,"limit":1})",
         false},
        {R"({"jobs":[{"id":"j","name":"n","prompt":"p","schedule":"s","enabled":true,"state":null}],"total":1,"offset":0,"limit":1})",
         false},
        {R"({"jobs":[{"id":"j","name":"n","prompt":"p","schedule":"s","enabled":true,"state":"x","nextRunAt":5}],"total":1,"offset":0,"limit":1})",
         false},
    });
    // The job has to sit under its own key; null there, or a job's fields at the top level, are
    // refused.
    expectCases<ZentCronJobResult>({
        {R"({"job":null})", false},
        {R"({"id":"j","name":"n","prompt":"p","schedule":"s","enabled":true,"state":"x"})", false},
    });
    expectCases<ZentCronDeleteResult>(
        {{R"({"id":"j","deleted":"true"})", false}, {R"({"id":"j","deleted":false})", true}});
}

TEST(ZentAnswerValuesTest, NotificationAndApprovalSettings) {
    // The two optional fields may be missing, and a null for changed gives the same value as
    // leaving it out.
    ZentNotifyState plain = ZentNotifyState::decode(Json::parse(R"({"profile":"p","enabled":true})"));
    EXPECT_EQ(plain, (ZentNotifyState{"p", true, std::nullopt, std::nullopt}));
    EXPECT_EQ(ZentNotifyState::decode(Json::parse(R"({"profile":"p","enabled":true,"changed":null})")),
              plain);
    // Being optional does not make a field lenient: a present value of the wrong type refuses the
    // answer.
    expectCases<ZentNotifyState>({
        {R"({"assistant":"p","enabled":true})", false},
        {R"({"profile":"p","enabled":true,"changed":"yes"})", false},
        {R"({"profile":"p","enabled":true,"appliesTo":1})", false},
    });
    // The list of allowed modes may be empty or lack the current mode, as the two are not
    // compared. One unknown or wrongly cased entry fails the whole answer.
    expectCases<ZentApprovalsInfo>({
        {R"({"mode":"manual","allowed":["smart","manual","off"]})", true},
        {R"({"mode":"manual","allowed":[]})", true},
        {R"({"mode":"manual","allowed":["smart","auto"]})", false},
        {R"({"mode":"manual","allowed":["Smart"]})", false},
        {R"({"mode":"manual","allowed":[1]})", false},
        {R"({"mode":"OFF","allowed":[]})", false},
    });
    auto all = zentApprovalsModeNames.allCases();
    // Pins the order as well as the members, so reordering the name table fails here.
    EXPECT_EQ(std::vector(all.begin(), all.end()),
              (std::vector{ZentApprovalsMode::smart, ZentApprovalsMode::manual, ZentApprovalsMode::off}));
    EXPECT_EQ(zentApprovalsModeNames.parse("OFF"), std::nullopt);
}
