// What a stop of the computer side in the middle of a delivery, or a state folder that takes no
// writes, leaves behind: a reply is typed at most once and answered once, whatever the moment.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/tests/TerminalInjectServiceTestSupport.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Ack = kit::TerminalInjectAck;
using State = kit::TerminalInjectState;
using Service = TerminalInjectService;

struct Stopped {};

const std::string key = "direct|s1";

/// Every final ack of the request in the session's status document, as "result[:reason]".
std::vector<std::string> answersOf(const ServiceHarness& h, const std::string& id) {
    std::vector<std::string> out;
    const auto status = h.status("s1", key);
    if (!status)
        return out;
    for (const auto& a : status->acks)
        if (a.id == id && !a.isHeld())
            out.push_back(std::string(kit::terminalInjectAckResultNames.name(a.result)) +
                          (a.reason ? ":" + *a.reason : ""));
    return out;
}

struct TerminalInjectServiceFaultTest : ::testing::Test {
    ServiceHarness h;
    Service::SessionMap sessions = h.oneSession();
    fs::path state = h.dir / "terminal-mirror";

    bool pass(const kit::TerminalInjectInbox& inbox) {
        return h.process(h.inboxEntry("s1", key, inbox), sessions);
    }
    std::vector<std::string> answers(const std::string& id) const { return answersOf(h, id); }
};

// What a crash leaves: the state folder, the relay's documents and the terminal as they were at the
// moment, and how many times the text had been typed by then.
struct Leftover {
    fs::path folder;
    std::map<std::string, kit::KeyValueEntry> relay;
    std::string box;
    std::vector<std::string> transcript;
    std::size_t typed = 0;
};

TEST(TerminalInjectServiceRecoveryTest, AStopAtAnyPointOfADeliveryNeverTypesTheReplyTwice) {
    struct Case {
        std::string point;
        bool waitForIdle;
        State screenAfter;
        std::size_t typed;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"before the record", false, State::idle, 1, "sent"},
        {"typing", false, State::idle, 0, "failed:interrupted"},
        {"typed", false, State::idle, 1, "failed:still-in-box"},
        {"submitted", false, State::idle, 1, "sent"},
        // The agent is busy with the copy that went in: the reply is not held for it.
        {"submitted", true, State::busy, 1, "sent"},
        {"marked", false, State::idle, 1, "sent"},
        {"marked, record kept", false, State::idle, 1, "sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point + (c.waitForIdle ? " (waits for idle)" : ""));
        ServiceHarness h;
        const auto sessions = h.oneSession();
        const auto folder = h.dir / "terminal-mirror";
        h.injector->screen.state = State::idle;
        auto request = h.send("r1", "run the migration");
        request.waitForIdle = c.waitForIdle;
        const auto inbox = h.watchedInbox({request});
        const auto entry = h.inboxEntry("s1", key, inbox);

        std::optional<Leftover> left;
        std::optional<std::string> inFlightAtSubmit;
        const auto crash = [&] {
            Leftover l;
            l.folder = h.dir / "crash";
            fs::remove_all(l.folder);
            if (fs::exists(folder))
                fs::copy(folder, l.folder, fs::copy_options::recursive);
            l.relay = h.kv->entries();
            l.box = h.injector->box;
            l.transcript = h.injector->transcript;
            l.typed = h.injector->texts.size();
            left = std::move(l);
        };
        if (c.point == "before the record") {
            crash();
        } else if (c.point.starts_with("marked")) {
            h.injector->onStage = [&](const std::string& stage) {
                if (stage == "submitted")
                    inFlightAtSubmit = platform::Files::read(folder / TerminalInjectInFlightStore::fileName);
            };
            h.onPut = [&](const std::string& put) {
                if (!left && put == kit::TerminalInject::statusKey("s1")) {
                    crash();
                    throw Stopped{};
                }
            };
            h.process(entry, sessions);
        } else {
            h.injector->onStage = [&](const std::string& stage) {
                if (stage == c.point) {
                    crash();
                    throw Stopped{};
                }
            };
            // The run ends where the stop came.
            EXPECT_THROW(h.process(entry, sessions), Stopped);
        }
        ASSERT_TRUE(left);

        // The restart: a new service over what the crash left.
        h.injector->onStage = nullptr;
        h.onPut = nullptr;
        h.service.reset();
        h.queue.drain();
        fs::remove_all(folder);
        if (fs::exists(left->folder))
            fs::copy(left->folder, folder, fs::copy_options::recursive);
        if (c.point == "marked, record kept") {
            ASSERT_TRUE(inFlightAtSubmit);
            platform::Files::writeAtomically(folder / TerminalInjectInFlightStore::fileName,
                                             *inFlightAtSubmit);
        }
        for (const auto& [stored, document] : h.kv->entries())
            h.kv->erase(stored);
        for (const auto& [stored, document] : left->relay)
            h.kv->set(stored, document.value, document.version);
        h.injector->box = left->box;
        h.injector->transcript = left->transcript;
        h.injector->screen.state = c.screenAfter;
        const auto typedBeforeRestart = h.injector->texts.size();
        h.make();

        EXPECT_TRUE(h.process(entry, sessions));
        EXPECT_EQ(left->typed + (h.injector->texts.size() - typedBeforeRestart), c.typed);
        EXPECT_EQ(answersOf(h, "r1"), std::vector<std::string>{c.answer});
        EXPECT_TRUE(h.state().inFlight.empty());
        // Later passes neither type nor answer it again.
        h.injector->screen.state = State::idle;
        h.process(entry, sessions);
        EXPECT_EQ(left->typed + (h.injector->texts.size() - typedBeforeRestart), c.typed);
        EXPECT_EQ(answersOf(h, "r1"), std::vector<std::string>{c.answer});
    }
}

TEST_F(TerminalInjectServiceFaultTest, ChoicesAndInterruptsCutShortAreReportedNotRepeated) {
    h.injector->screen.state = State::idle;
    auto choice = h.request("c1", kit::TerminalInjectRequest::Kind::choose);
    choice.digit = "1";
    auto stop = h.request("i1", kit::TerminalInjectRequest::Kind::interrupt);
    // As a run that stopped while answering them left it.
    TerminalInjectInFlightStore(state / TerminalInjectInFlightStore::fileName)
        .save({{"c1", {"s1", h.clock.now()}}, {"i1", {"s1", h.clock.now()}}});
    h.make();
    pass(h.watchedInbox({choice, stop}));
    EXPECT_TRUE(h.injector->calls.empty());
    EXPECT_EQ(answers("c1"), std::vector<std::string>{"failed:interrupted"});
    EXPECT_EQ(answers("i1"), std::vector<std::string>{"failed:interrupted"});
}

std::size_t linesWith(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.find(text) != std::string::npos;
    return count;
}

TEST_F(TerminalInjectServiceFaultTest, AFolderThatTakesNoWritesIsShownOnceAndTypesNothingUntilItDoes) {
    h.injector->screen.state = State::idle;
    const auto log = h.dir / "service.log";
    platform::Log::addFileSink(log, platform::LogLevel::error);
    // The service's files cannot be replaced, as on a full disk: a folder with something in it
    // stands where each would go (reads of the folder still work).
    const auto block = [&](const std::string& name) { fs::create_directories(state / name / "in-the-way"); };
    block("inject-in-flight.json");
    block("inject-handled.json");

    auto r1 = h.send("r1", "first");
    auto r2 = h.send("r2", "second");
    pass(h.watchedInbox({r1}));
    pass(h.watchedInbox({r1, r2}));
    EXPECT_TRUE(h.injector->texts.empty());
    // Unmarked, yet answered, and answered once.
    EXPECT_EQ(answers("r1"), std::vector<std::string>{"failed:state-unwritable"});
    EXPECT_EQ(answers("r2"), std::vector<std::string>{"failed:state-unwritable"});
    const auto problem = h.service->writeProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("could not be written"), std::string::npos);
    EXPECT_EQ(h.service->lastError(), problem);
    // Once per file, with its path, however many writes fail.
    EXPECT_EQ(linesWith(log, "state file not written: " + (state / "inject-in-flight.json").string()), 1u);
    EXPECT_EQ(linesWith(log, "state file not written: " + (state / "inject-handled.json").string()), 1u);
    EXPECT_EQ(linesWith(log, "state file not written"), 2u);
    // What the application shows changed twice: the first file that failed, then the first by name.
    ASSERT_EQ(h.writeProblemsTold.size(), 2u);
    EXPECT_EQ(h.writeProblemsTold[0]->file, state / "inject-in-flight.json");
    EXPECT_EQ(h.writeProblemsTold[1]->file, state / "inject-handled.json");

    // The folder takes writes again: the problem goes with the first good write of each file.
    fs::remove_all(state / "inject-in-flight.json");
    fs::remove_all(state / "inject-handled.json");
    auto r3 = h.send("r3", "third");
    pass(h.watchedInbox({r1, r2, r3}));
    EXPECT_EQ(h.injector->texts, std::vector<std::string>{"third"});
    EXPECT_EQ(answers("r3"), std::vector<std::string>{"sent"});
    EXPECT_EQ(answers("r1"), std::vector<std::string>{"failed:state-unwritable"});
    EXPECT_FALSE(h.service->writeProblem());
    EXPECT_FALSE(h.service->lastError());
    ASSERT_EQ(h.writeProblemsTold.size(), 3u);
    EXPECT_FALSE(h.writeProblemsTold[2]);
    platform::Log::removeAllFileSinks();
}

TEST_F(TerminalInjectServiceFaultTest, AnswersAlreadyGivenSurviveLostMarksAndAStatusThatCannotBeRead) {
    h.injector->screen.state = State::idle;
    auto r1 = h.send("r1", "first");
    auto r2 = h.send("r2", "second");
    pass(h.watchedInbox({r1, r2}));
    ASSERT_EQ(answers("r1"), std::vector<std::string>{"sent"});
    // A restart after the marks never reached the disk.
    h.service.reset();
    h.queue.drain();
    fs::remove(state / "inject-handled.json");
    fs::remove(state / TerminalInjectInFlightStore::fileName);
    h.make();

    auto r3 = h.send("r3", "third");
    const auto inbox = h.watchedInbox({r1, r2, r3});
    // While the stored document cannot be read, nothing is answered (or typed).
    h.failGets = 1;
    const auto putsBefore = h.kv->count("put");
    EXPECT_FALSE(pass(inbox));
    EXPECT_EQ(h.kv->count("put"), putsBefore);
    EXPECT_EQ(h.injector->texts.size(), 2u);
    // Then the new request is typed once, and the document keeps the answers it held.
    pass(inbox);
    EXPECT_EQ(h.injector->texts, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(answers("r1"), std::vector<std::string>{"sent"});
    EXPECT_EQ(answers("r2"), std::vector<std::string>{"sent"});
    EXPECT_EQ(answers("r3"), std::vector<std::string>{"sent"});
}

} // namespace
} // namespace zentrova::app
