// The daemon session lister: reading the list answer, the status and reply-target rules, failures
// through a scripted transport, and the stand-in daemon's answers.

#include "app/Sessions/DaemonSessionLister.hpp"

#include "app/Daemon/DaemonControlAuth.hpp"
#include "app/tests/SessionProvidersTestSupport.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using testsupport::waitFor;

// A child without a usable id is dropped quietly, while a child that has an id but a malformed
// field spoils the whole answer.
TEST(DaemonSessionListerTest, DecodesTheListAnswer) {
    // An empty list is a valid answer and must stay distinct from nullopt, which stands for no
    // answer.
    const auto empty = DaemonSessionLister::decode(R"({"children":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // Four children go in and two come out: the empty id and the absent id are skipped. The
    // unknown key "extra" is ignored, and a null cwd reads as absent.
    const auto children = DaemonSessionLister::decode(R"({"children":[
        {"peltoSessionId":"s-1","pid":10,"agent":"codex","state":"waiting","waitingReason":"input",
         "startedAt":1700000000000.5,"cwd":"/w","nativeSessionId":"t-1","startedBy":"daemon","extra":{"x":1}},
        {"peltoSessionId":"","pid":11},
        {"pid":12},
        {"peltoSessionId":"s-4","pid":13,"cwd":null}]})");
    ASSERT_TRUE(children);
    ASSERT_EQ(children->size(), 2u);
    EXPECT_EQ((*children)[0].peltoSessionId, "s-1");
    EXPECT_EQ((*children)[0].agent, "codex");
    EXPECT_EQ((*children)[0].startedAt, 1700000000000.5);
    EXPECT_EQ((*children)[0].nativeSessionId, "t-1");
    EXPECT_EQ((*children)[1].peltoSessionId, "s-4");
    EXPECT_EQ((*children)[1].cwd, std::nullopt);

    // Each of these must give nullopt, not a partial list. In the first one child "a" is fine, yet
    // the missing pid of "b" discards both.
    for (const char* bad : {R"({"children":[{"peltoSessionId":"a","pid":1},{"peltoSessionId":"b"}]})",
                            R"({"children":[{"peltoSessionId":"a","pid":1.5}]})",
                            R"({"children":[{"peltoSessionId":"a","pid":1,"state":3}]})",
                            R"({"children":{}})", R"({})", R"(not json)", R"([])"})
        EXPECT_EQ(DaemonSessionLister::decode(bad), std::nullopt) << bad;
}

// Status and reply target follow different rules, so each row states both. Waiting for input shows
// as idle and can take a reply. An idle child with a pending question also shows as idle but has
// no target, and neither has an exited one.
TEST(DaemonSessionListerTest, StatusAndReplyTargetTables) {
    struct Row {
        std::optional<std::string> state;
        std::optional<std::string> reason;
        SessionStatus status;
        bool target; // for a child the daemon started, with pid 5 and no input mode
    } rows[] = {
        {"running", std::nullopt, SessionStatus::running(), false},
        {"running", "input", SessionStatus::running(), false},
        {"waiting", std::nullopt, SessionStatus::waiting(), false},
        {"waiting", "input", SessionStatus::idle(), true},
        {"waiting", "question", SessionStatus::waiting("question"), false},
        {"waiting", "permission", SessionStatus::waiting("permission"), false},
        {"idle", std::nullopt, SessionStatus::idle(), true},
        {"idle", "input", SessionStatus::idle(), true},
        {"idle", "question", SessionStatus::idle(), false},
        {"exited", std::nullopt, SessionStatus::idle(), false},
        {std::nullopt, std::nullopt, SessionStatus::idle(), false},
    };
    for (const auto& r : rows) {
        DaemonSessionChild child;
        child.peltoSessionId = "s";
        child.pid = 5;
        // The start time is part of the reply target, which is compared as id "s", pid 5 and
        // 1000.0 below.
        child.startedAt = 1000;
        child.state = r.state;
        child.waitingReason = r.reason;
        child.startedBy = "daemon";
        const auto label = r.state.value_or("-") + "/" + r.reason.value_or("-");
        EXPECT_EQ(child.windowStatus(), r.status) << label;
        EXPECT_EQ(child.replyTarget().has_value(), r.target) << label;
        if (r.target) {
            EXPECT_EQ(*child.replyTarget(), (AccountReplyTarget{"s", 5, 1000.0}));
        }

        // Each copy changes one condition and must lose its target whatever the state. This tells
        // something new in the rows where the unchanged child has one: a pid of 0, an input mode
        // or another starter is enough to rule it out.
        auto pidZero = child;
        pidZero.pid = 0;
        EXPECT_FALSE(pidZero.replyTarget()) << label;
        auto withMode = child;
        withMode.nativeInputMode = "tmux";
        EXPECT_FALSE(withMode.replyTarget()) << label;
        auto byUser = child;
        byUser.startedBy = "terminal";
        EXPECT_FALSE(byUser.replyTarget()) << label;
    }
}

/// Answers from a script; on a 401 it can point the state file at another port first.
class ScriptedTransport final : public DaemonControlTransport {
public:
    // Must hold at least one reply unless fail is set, since with none the index wraps around and
    // at() throws.
    std::vector<DaemonControlReply> replies;
    // Runs during the first request, before its reply is handed back, so a state file changed here
    // is in place when the lister reacts to that reply.
    std::function<void()> beforeSecond;
    std::vector<std::string> urls;
    bool fail = false;

    // The URL is recorded before a failure is thrown, so failed requests count too. The position
    // in the script is the length of urls, which is why tests clear that list to start a script
    // over.
    platform::Async<DaemonControlReply> send(platform::HttpRequest request) override {
        urls.push_back(request.url.string());
        if (fail)
            throw std::runtime_error("refused");
        if (urls.size() == 1 && beforeSecond)
            beforeSecond();
        // The last reply repeats once the script runs out: with two replies, request 1 gets index
        // 0, and requests 2 and 3 both get index 1.
        auto reply = replies.at(std::min(urls.size(), replies.size()) - 1);
        co_return reply;
    }
};

// A server error, a thrown transport error and a missing state file all come back as nullopt
// instead of an exception. Only the 401 leads to a second try.
TEST(DaemonSessionListerTest, FailuresAnswerNothing) {
    testing::TempDir dir("lister");
    const auto state = dir.write("daemon.state.json", R"({"httpPort":4100,"controlToken":"t"})");
    auto transport = std::make_shared<ScriptedTransport>();
    DaemonSessionLister lister{state, transport};

    // The body alone would decode to an empty list, so nullopt here shows that the HTTP status is
    // checked as well.
    transport->replies = {{500, R"({"children":[]})"}};
    EXPECT_EQ(waitFor(lister.list()), std::nullopt);

    transport->urls.clear();
    transport->fail = true;
    EXPECT_EQ(waitFor(lister.list()), std::nullopt);
    transport->fail = false;

    EXPECT_EQ(waitFor(DaemonSessionLister{dir / "missing.json", transport}.list()), std::nullopt);

    // A 401, then the daemon is found on its new port with a new token.
    transport->urls.clear();
    // The 401 has to come first: it makes the lister read the state file again, and by then the
    // hook below has rewritten it.
    transport->replies = {{401, ""}, {200, R"({"children":[{"peltoSessionId":"s-1","pid":3}]})"}};
    transport->beforeSecond = [&] {
        dir.write("daemon.state.json", R"({"httpPort":4200,"controlToken":"u"})");
    };
    auto listed = waitFor(lister.list());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    ASSERT_EQ(transport->urls.size(), 2u);
    // The port change from 4100 to 4200 proves that the second request used the rewritten file and
    // not values kept from the first read.
    EXPECT_NE(transport->urls[0].find(":4100/list"), std::string::npos);
    EXPECT_NE(transport->urls[1].find(":4200/list"), std::string::npos);
}

// Goes through a real HTTP session to a separate daemon process, so the state file, the
// authorization and the time-out are exercised together.
TEST(DaemonSessionListerTest, AgainstTheStandInDaemon) {
    testing::TempDir dir("lister-daemon");
    auto transport = DaemonControlAuth::transport(std::make_shared<platform::SystemHttpSession>());
    const auto childrenFile = dir / "children.json";
    // The children file is named through the environment and need not exist yet. An empty scenario
    // passes no argument at all.
    const auto start = [&](const std::string& scenario) {
        testing::StandInDaemon::Options o;
        o.home = dir / "home";
        o.dataHome = dir / "data";
        o.environment = {{"ZENTROVA_DAEMON_CHILDREN_FILE", childrenFile.string()}};
        if (!scenario.empty())
            o.arguments = {"--scenario=" + scenario};
        return std::make_unique<testing::StandInDaemon>(o);
    };
    {
        // No children file has been written at this point, and the daemon still answers with an
        // empty list.
        auto daemon = start("");
        DaemonSessionLister lister{daemon->stateFile(), transport};
        auto none = waitFor(lister.list());
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty());

        // The file holds one JSON object per line. The temporary stream closes at the end of the
        // statement, so the content is on disk before the next request, and opening it again
        // replaces the old lines.
        std::ofstream(childrenFile) << R"({"peltoSessionId":"s-1","pid":41,"state":"running"})"
                                    << "\n"
                                    << R"({"peltoSessionId":"s-2"})"
                                    << "\n";
        EXPECT_EQ(waitFor(lister.list()), std::nullopt) << "a child without pid spoils the answer";

        std::ofstream(childrenFile) << R"({"peltoSessionId":"s-1","pid":41,"state":"running"})"
                                    << "\n";
        // The same daemon now answers with the new content, so the children file can change
        // without a restart.
        auto one = waitFor(lister.list());
        ASSERT_TRUE(one);
        ASSERT_EQ(one->size(), 1u);
        EXPECT_EQ((*one)[0].windowStatus(), SessionStatus::running());
        daemon->stop();
        EXPECT_EQ(waitFor(lister.list()), std::nullopt) << "daemon down";
    }
    {
        auto daemon = start("unauthorized");
        EXPECT_EQ(waitFor(DaemonSessionLister{daemon->stateFile(), transport}.list()), std::nullopt);
    }
    {
        auto daemon = start("silent");
        // Taken after the daemon has started, so its start-up time does not count towards the
        // measured wait.
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(waitFor(DaemonSessionLister{daemon->stateFile(), transport}.list()), std::nullopt);
        const auto took = std::chrono::steady_clock::now() - began;
        // The lower bound shows that the lister really waited for an answer instead of failing at
        // once. The upper bound is wide to allow for slow machines and only catches a wait without
        // end.
        EXPECT_GE(took, 2900ms);
        EXPECT_LT(took, 20s);
    }
}

} // namespace
} // namespace zentrova::app
