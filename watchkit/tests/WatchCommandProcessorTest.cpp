/*
 * Runs approvals, dictations, recordings, default choices and stops through WatchCommandProcessor
 * and checks the ack, the calls that reach the port and the ledger. ScriptedWatchPort gives the
 * answers a test has set beforehand and writes down the calls it gets. ProcessorRig joins such a
 * port to a processor with a fixed clock and an empty ledger, spawns a command on its own queue
 * and pumps that queue until the ack lands. The two table tests build a fresh rig per row, while
 * the repeat and capacity tests send several commands through one rig, since they look at what the
 * ledger remembers.
 */
#include "watchkit/WatchCommandProcessor.hpp"

#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "watchkit/WatchKitResources.hpp"
#include "watchkit/WatchWireText.hpp"
#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <utility>

namespace zentrova::watch {
namespace {

using namespace std::chrono_literals;
using Decision = WatchCommand::Decision;

// The number fills the last two bytes, high byte first, so ids stay distinct up to 65535: n = 300
// gives 0x01 and 0x2c. The leading 0xab puts letters into the written id. The repeat test needs
// them, because an id made of digits alone would look the same in upper and lower case.
domain::UUID processorTestID(unsigned n) {
    domain::UUID id;
    id.bytes[0] = 0xab;
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

// A frozen clock at 2026-05-01T08:30:00Z. Commands are back-dated from it and the processor reads
// it as the present, so an age of 120 s or 121 s is exact however long a test takes to run.
const WatchTime processorNow = fixtures::at(1'777'624'200);

// A port whose answers the test sets, which counts its calls and can hold one call open.
class ScriptedWatchPort : public WatchCommandPort {
public:
    WatchApprovalLookup lookup = WatchApprovalLookup::pending(WatchItemKind::approval, WatchRisk::normal);
    // Left at its default, an answer means no refusal and the command goes through. A text put
    // here comes back as the message of a rejected ack.
    Refusal decideAnswer, sendRefusalAnswer, sendAnswer, newTaskAnswer, defaultAnswer, interruptAnswer;
    std::optional<WatchSendResult> deliverAnswer; // nothing: the port's default delivery
    std::optional<WatchTranscription> transcription;
    // False passes startNewTask, setWatchDefault and interrupt on to the base class, as if the
    // port had not implemented them. The call is still noted first, so the tables list it even
    // when the answer is that the feature is unsupported.
    bool overrideOptional = true;
    // Matches the "acct" that the commands carry. With nothing here the processor has no account
    // to compare with, and a command from another scope is let through.
    std::optional<std::string> scope = std::string("acct");
    // Counts by short call name. Reading a missing name with [] adds it with a count of 0, which
    // leaves total() unchanged.
    std::map<std::string, int> calls;
    // One "name argument" entry per call, in the order the calls came in, so a test can compare a
    // whole sequence at once.
    std::vector<std::string> arguments;
    // While this holds an event that is not yet set, decide stays suspended. That keeps a command
    // in progress for as long as a test needs.
    std::optional<platform::OneShotEvent> hold;
    bool throwOnce = false;

    platform::Async<WatchApprovalLookup> lookupApproval(std::string s, std::string a) override {
        note("lookup", s + "/" + a);
        co_return lookup;
    }
    // The call is noted before the wait, so a test can see that decide has been reached while its
    // answer is still held back. Noting it afterwards would leave the repeat test with nothing to
    // pump the queue towards.
    platform::Async<Refusal> decide(std::string s, std::string a, Decision d) override {
        note("decide", s + "/" + a + (d == Decision::approveOnce ? "/allow" : "/reject"));
        if (hold)
            co_await hold->wait();
        co_return decideAnswer;
    }
    platform::Async<Refusal> sendRefusal(std::string s) override {
        note("sendRefusal", s);
        co_return sendRefusalAnswer;
    }
    platform::Async<Refusal> send(std::string t, std::string s) override {
        note("send", s + ":" + t);
        co_return sendAnswer;
    }
    platform::Async<Refusal> startNewTask(std::string t) override {
        note("newTask", t);
        if (!overrideOptional)
            co_return co_await WatchCommandPort::startNewTask(t);
        co_return newTaskAnswer;
    }
    platform::Async<Refusal> setWatchDefault(WatchDefaultChoice c) override {
        note("default", c.sessionId);
        if (!overrideOptional)
            co_return co_await WatchCommandPort::setWatchDefault(c);
        co_return defaultAnswer;
    }
    platform::Async<Refusal> interrupt(std::string s) override {
        note("interrupt", s);
        // The exchange clears the flag as it reads it, so one call throws and the next one answers
        // normally. The call has been noted by then and counts even though it failed.
        if (std::exchange(throwOnce, false))
            throw std::runtime_error("port gone");
        if (!overrideOptional)
            co_return co_await WatchCommandPort::interrupt(s);
        co_return interruptAnswer;
    }
    // With no scripted answer the base class delivers, and it does so through send on this same
    // port. A plain dictation therefore leaves two entries, "deliver s1:hello" and then "send
    // s1:hello", while a scripted answer leaves just the first.
    platform::Async<WatchSendResult> deliver(std::string t, std::string s) override {
        note("deliver", s + ":" + t);
        if (!deliverAnswer)
            co_return co_await WatchCommandPort::deliver(t, s);
        co_return *deliverAnswer;
    }
    platform::Async<WatchTranscription> transcribe(std::filesystem::path audio) override {
        note("transcribe", audio.string());
        // Without a scripted transcription the base class answers, which the tests expect to end
        // as speechUnavailable.
        if (!transcription)
            co_return co_await WatchCommandPort::transcribe(audio);
        co_return *transcription;
    }
    // Makes no note, so an empty call list in a table does not rule out that the scope was read.
    std::optional<std::string> currentScope() const override { return scope; }

    int total() const {
        int n = 0;
        for (const auto& [name, count] : calls)
            n += count;
        return n;
    }

private:
    // The space after the name stays even when the argument is empty, which is why the tables
    // expect "default " and "interrupt " with a trailing blank.
    void note(const std::string& name, std::string argument) {
        ++calls[name];
        arguments.push_back(name + " " + std::move(argument));
    }
};

// Member order matters: the processor is built last, from the port and a callback that counts into
// ledgerChanges, and is destroyed first. The callback captures this, so a rig has to stay where it
// was built and must not be copied or moved.
struct ProcessorRig {
    platform::MainQueue queue;
    std::shared_ptr<ScriptedWatchPort> port = std::make_shared<ScriptedWatchPort>();
    int ledgerChanges = 0;
    WatchCommandProcessor processor{
        port, {}, [] { return processorNow; }, [this](const WatchCommandLedger&) { ++ledgerChanges; }};

    // Starts one command; the ack lands in `out` once the processor answers.
    void start(WatchCommand command, std::optional<std::filesystem::path> audio,
               std::shared_ptr<std::optional<WatchAck>> out) {
        // The command and audio path are captured by value, since the caller's copies may be gone
        // before the queue runs this. The slot for the ack is shared for the same reason.
        platform::Runtime::spawn(queue.executor(), [this, command, audio, out]() -> platform::Async<void> {
            *out = co_await processor.process(command, audio);
        });
    }
    // Pumps the queue on the calling thread until the ack is there. If it does not come, the
    // expectation fails without ending the test and a default ack is returned, so that the caller
    // does not read an empty optional.
    WatchAck run(WatchCommand command, std::optional<std::filesystem::path> audio = std::nullopt) {
        auto out = std::make_shared<std::optional<WatchAck>>();
        start(std::move(command), std::move(audio), out);
        EXPECT_TRUE(queue.runUntil([&] { return out->has_value(); }));
        return out->value_or(WatchAck{});
    }
};

// Targets session s1 and approval a1, which is why the port notes "s1/a1". The age is taken off
// the frozen clock: 121s gives a command issued at 08:27:59.
WatchCommand approvalCommand(unsigned n, Decision decision, bool held, std::chrono::seconds age,
                             std::string scope = "acct") {
    auto item = fixtures::approval("s1", "a1");
    return WatchCommand::approval(item, decision, held, std::move(scope), processorNow - age,
                                  processorTestID(n));
}

std::string wire(WatchWireText code) {
    return WatchWire::wire(code);
}

// Each row sends one approval and states whether it may reach decide. Rows with two faults fix the
// order of the checks, since the message tells which check answered first.
TEST(WatchCommandProcessorTest, ApprovalsCheckScopeFormAgeKindAndHold) {
    struct Row {
        const char* name;
        WatchCommand command;
        WatchApprovalLookup lookup;
        std::optional<std::string> scope;
        std::optional<std::string> message; // nothing: applied
        bool decided;
    };
    // Without its decision the command is incomplete, and at 500 s it is also far past the 120 s
    // limit. The expected answer is requestIncomplete, so form has to be checked before age.
    auto incomplete = approvalCommand(5, Decision::reject, false, 500s);
    incomplete.decision.reset();
    const auto pending = [](WatchItemKind kind, WatchRisk risk) {
        return WatchApprovalLookup::pending(kind, risk);
    };
    const auto normal = pending(WatchItemKind::approval, WatchRisk::normal);
    const auto danger = pending(WatchItemKind::approval, WatchRisk::danger);
    // Scope comes before age: the 500 s command from "old" is answered with accountChanged, not
    // approvalExpired. The age limit includes its last second, so 120 s passes and 121 s does not.
    // A question is sent to the phone whatever the decision, even when held. Holding matters for
    // one case here, allowing something of danger risk; rejecting it, or allowing at caution risk,
    // works without.
    const std::vector<Row> rows = {
        {"normal allow", approvalCommand(1, Decision::approveOnce, false, 10s), normal, "acct", std::nullopt,
         true},
        {"other scope before age", approvalCommand(2, Decision::approveOnce, false, 500s, "old"), normal,
         "acct", wire(WatchWireText::accountChanged), false},
        {"no scope known", approvalCommand(3, Decision::approveOnce, false, 10s, "old"), normal, std::nullopt,
         std::nullopt, true},
        {"120 s is not too old", approvalCommand(4, Decision::reject, false, 120s), normal, "acct",
         std::nullopt, true},
        {"incomplete before age", incomplete, normal, "acct", wire(WatchWireText::requestIncomplete), false},
        {"121 s", approvalCommand(6, Decision::reject, false, 121s), normal, "acct",
         wire(WatchWireText::approvalExpired), false},
        {"blocked", approvalCommand(7, Decision::reject, false, 1s), WatchApprovalLookup::blocked("not now"),
         "acct", std::string("not now"), false},
        {"missing", approvalCommand(8, Decision::reject, false, 1s), WatchApprovalLookup::missing(), "acct",
         trWatch("这条确认已失效或已处理"), false},
        {"question allow", approvalCommand(9, Decision::approveOnce, true, 1s),
         pending(WatchItemKind::question, WatchRisk::normal), "acct", wire(WatchWireText::handleOnPhone),
         false},
        {"question reject", approvalCommand(10, Decision::reject, false, 1s),
         pending(WatchItemKind::question, WatchRisk::normal), "acct", wire(WatchWireText::handleOnPhone),
         false},
        {"danger reject unheld", approvalCommand(11, Decision::reject, false, 1s), danger, "acct",
         std::nullopt, true},
        {"danger allow held", approvalCommand(12, Decision::approveOnce, true, 1s), danger, "acct",
         std::nullopt, true},
        {"danger allow unheld", approvalCommand(13, Decision::approveOnce, false, 1s), danger, "acct",
         wire(WatchWireText::holdToConfirm), false},
        {"caution allow unheld", approvalCommand(14, Decision::approveOnce, false, 1s),
         pending(WatchItemKind::approval, WatchRisk::caution), "acct", std::nullopt, true},
    };
    // A new rig per row keeps ledger entries, call counts and scripted answers from leaking into
    // the next row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProcessorRig rig;
        rig.port->lookup = row.lookup;
        rig.port->scope = row.scope;
        const auto ack = rig.run(row.command);
        EXPECT_EQ(ack.commandId, row.command.id);
        EXPECT_EQ(ack.status, row.message ? WatchAck::Status::rejected : WatchAck::Status::applied);
        EXPECT_EQ(ack.message, row.message);
        EXPECT_FALSE(ack.duplicate);
        EXPECT_EQ(rig.port->calls["decide"], row.decided ? 1 : 0);
        // A rejected command is recorded just like an applied one, so the ledger changes once in
        // both cases.
        EXPECT_EQ(rig.ledgerChanges, 1);
    }
    // A refusal from decide itself reaches the ack word for word. The last noted call is still
    // decide, so nothing else is asked of the port after it refuses.
    ProcessorRig refused;
    refused.port->decideAnswer = "the agent is gone";
    EXPECT_EQ(refused.run(approvalCommand(20, Decision::reject, false, 1s)).message, "the agent is gone");
    EXPECT_EQ(refused.port->arguments.back(), "decide s1/a1/reject");
}

// The rows follow the different routes. A dictation to a session asks sendRefusal and then
// delivers, while an empty session id starts a new task and skips both. A recording is transcribed
// first and then takes the same route, with the recognised words echoed in the ack.
TEST(WatchCommandProcessorTest, DictationsRecordingsDefaultsAndStops) {
    // The builder trims its text, so the command is built with a dummy word and the raw text is
    // put in afterwards. Otherwise " \n hello \n" would arrive already trimmed and the processor's
    // own trimming would go untested.
    const auto voice = [](unsigned n, std::string text, std::string session, std::chrono::seconds age) {
        auto command =
            WatchCommand::voice("x", std::move(session), "acct", processorNow - age, processorTestID(n));
        command.text = std::move(text);
        return command;
    };
    const auto recording = [](unsigned n, std::string session, std::chrono::seconds age) {
        return WatchCommand::voiceAudio(std::move(session), "acct", processorNow - age, processorTestID(n));
    };
    // The longest text that is accepted. Adding "é" makes 2001 characters, or 2002 bytes in UTF-8,
    // and is refused as too long.
    const std::string exact(2000, 'a');
    struct Row {
        const char* name;
        WatchCommand command;
        std::optional<std::filesystem::path> audio;
        // Changes the port's answers before the command starts; rows that need the defaults use
        // the empty function below.
        std::function<void(ScriptedWatchPort&)> script;
        WatchAck::Status status;
        std::optional<std::string> message;
        std::optional<std::string> transcript;
        std::optional<bool> queued;
        // The complete expected sequence. An empty list means the command was turned away before
        // any noted call.
        std::vector<std::string> calls;
    };
    const auto nothing = [](ScriptedWatchPort&) {};
    const auto applied = WatchAck::Status::applied;
    const auto rejected = WatchAck::Status::rejected;
    // Dictations and recordings differ in what is checked first. A blank or overlong dictation
    // that is 90000 s old is answered for its text, not its age, but an old recording without
    // audio is answered as expired. The limits include their last second: 86400 s for speech, 600
    // s for a default and 120 s for a stop, so 86401, 601 and 121 are refused. A queued delivery
    // counts as applied, carries its message and is not followed by send. Filler or bare
    // punctuation ends after transcription, before the session is asked.
    const std::vector<Row> rows = {
        {"dictation sent",
         voice(1, " \n hello \n", "s1", 10s),
         std::nullopt,
         nothing,
         applied,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"sendRefusal s1", "deliver s1:hello", "send s1:hello"}},
        {"white space only, old",
         voice(2, " \n\t ", "s1", 90000s),
         std::nullopt,
         nothing,
         rejected,
         wire(WatchWireText::noWords),
         std::nullopt,
         std::nullopt,
         {}},
        {"exactly 2000",
         voice(3, exact, "s1", 1s),
         std::nullopt,
         nothing,
         applied,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"sendRefusal s1", "deliver s1:" + exact, "send s1:" + exact}},
        {"2001 and old",
         voice(4, exact + "é", "s1", 90000s),
         std::nullopt,
         nothing,
         rejected,
         wire(WatchWireText::tooLong),
         std::nullopt,
         std::nullopt,
         {}},
        {"dictation old",
         voice(5, "hi", "s1", 86401s),
         std::nullopt,
         nothing,
         rejected,
         wire(WatchWireText::dictationExpired),
         std::nullopt,
         std::nullopt,
         {}},
        {"session refuses",
         voice(6, "hi", "s1", 1s),
         std::nullopt,
         [](ScriptedWatchPort& p) { p.sendRefusalAnswer = "offline"; },
         rejected,
         std::string("offline"),
         std::nullopt,
         std::nullopt,
         {"sendRefusal s1"}},
        {"send fails",
         voice(7, "hi", "s1", 1s),
         std::nullopt,
         [](ScriptedWatchPort& p) { p.sendAnswer = "lost"; },
         rejected,
         std::string("lost"),
         std::nullopt,
         std::nullopt,
         {"sendRefusal s1", "deliver s1:hi", "send s1:hi"}},
        {"queued",
         voice(8, "hi", "s1", 1s),
         std::nullopt,
         [](ScriptedWatchPort& p) { p.deliverAnswer = WatchSendResult::queued("later"); },
         applied,
         std::string("later"),
         std::nullopt,
         true,
         {"sendRefusal s1", "deliver s1:hi"}},
        {"new task",
         voice(9, "build it", "", 1s),
         std::nullopt,
         nothing,
         applied,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"newTask build it"}},
        {"new task unsupported",
         voice(10, "build it", "", 1s),
         std::nullopt,
         [](ScriptedWatchPort& p) { p.overrideOptional = false; },
         rejected,
         wire(WatchWireText::newTaskUnsupported),
         std::nullopt,
         std::nullopt,
         {"newTask build it"}},
        {"recording echoed",
         recording(11, "s1", 1s),
         std::filesystem::path("/tmp/a.m4a"),
         [](ScriptedWatchPort& p) { p.transcription = WatchTranscription::recognised("  run the tests\n"); },
         applied,
         std::nullopt,
         std::string("run the tests"),
         std::nullopt,
         {"transcribe /tmp/a.m4a", "sendRefusal s1", "deliver s1:run the tests", "send s1:run the tests"}},
        {"recording old without audio",
         recording(12, "s1", 86401s),
         std::nullopt,
         nothing,
         rejected,
         wire(WatchWireText::messageExpired),
         std::nullopt,
         std::nullopt,
         {}},
        {"no recording",
         recording(13, "s1", 1s),
         std::nullopt,
         nothing,
         rejected,
         wire(WatchWireText::noRecording),
         std::nullopt,
         std::nullopt,
         {}},
        {"filler word",
         recording(14, "s1", 1s),
         std::filesystem::path("/a"),
         [](ScriptedWatchPort& p) { p.transcription = WatchTranscription::recognised("嗯"); },
         rejected,
         wire(WatchWireText::notHeard),
         std::nullopt,
         std::nullopt,
         {"transcribe /a"}},
        {"punctuation only",
         recording(15, "s1", 1s),
         std::filesystem::path("/a"),
         [](ScriptedWatchPort& p) { p.transcription = WatchTranscription::recognised("。？！"); },
         rejected,
         wire(WatchWireText::notHeard),
         std::nullopt,
         std::nullopt,
         {"transcribe /a"}},
        {"speech unavailable",
         recording(16, "s1", 1s),
         std::filesystem::path("/a"),
         nothing,
         rejected,
         wire(WatchWireText::speechUnavailable),
         std::nullopt,
         std::nullopt,
         {"transcribe /a"}},
        {"recording to a new task",
         recording(17, "", 1s),
         std::filesystem::path("/a"),
         [](ScriptedWatchPort& p) { p.transcription = WatchTranscription::recognised("plan a trip"); },
         applied,
         std::nullopt,
         std::string("plan a trip"),
         std::nullopt,
         {"transcribe /a", "newTask plan a trip"}},
        {"default set",
         WatchCommand::watchDefault(WatchDefaultChoice::session("s9"), "acct", processorNow - 600s,
                                    processorTestID(18)),
         std::nullopt,
         nothing,
         applied,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"default s9"}},
        {"default old",
         WatchCommand::watchDefault(WatchDefaultChoice::session("s9"), "acct", processorNow - 601s,
                                    processorTestID(19)),
         std::nullopt,
         nothing,
         rejected,
         wire(WatchWireText::settingExpired),
         std::nullopt,
         std::nullopt,
         {}},
        {"default unsupported",
         WatchCommand::watchDefault(WatchDefaultChoice::of(WatchDefaultChoice::Kind::recent), "acct",
                                    processorNow, processorTestID(20)),
         std::nullopt,
         [](ScriptedWatchPort& p) { p.overrideOptional = false; },
         rejected,
         wire(WatchWireText::setDefaultUnsupported),
         std::nullopt,
         std::nullopt,
         {"default "}},
        {"stop with empty session",
         WatchCommand::stop("", "acct", processorNow - 120s, processorTestID(21)),
         std::nullopt,
         nothing,
         applied,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"interrupt "}},
        {"stop old",
         WatchCommand::stop("s1", "acct", processorNow - 121s, processorTestID(22)),
         std::nullopt,
         nothing,
         rejected,
         wire(WatchWireText::interruptExpired),
         std::nullopt,
         std::nullopt,
         {}},
        {"stop refused",
         WatchCommand::stop("s1", "acct", processorNow, processorTestID(23)),
         std::nullopt,
         [](ScriptedWatchPort& p) { p.interruptAnswer = "no turn"; },
         rejected,
         std::string("no turn"),
         std::nullopt,
         std::nullopt,
         {"interrupt s1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProcessorRig rig;
        row.script(*rig.port);
        const auto ack = rig.run(row.command, row.audio);
        EXPECT_EQ(ack.status, row.status);
        EXPECT_EQ(ack.message, row.message);
        EXPECT_EQ(ack.transcript, row.transcript);
        EXPECT_EQ(ack.queued, row.queued);
        // Comparing the whole list catches an extra, missing or reordered call, which separate
        // counts would let through.
        EXPECT_EQ(rig.port->arguments, row.calls);
    }
    // A default without text names no choice. At 700 s it is past its 600 s limit too, so
    // requestIncomplete shows that form is judged before age here as well.
    auto unreadable = WatchCommand::watchDefault(WatchDefaultChoice::session("s9"), "acct",
                                                 processorNow - 700s, processorTestID(30));
    unreadable.text.reset();
    ProcessorRig rig;
    EXPECT_EQ(rig.run(unreadable).message, wire(WatchWireText::requestIncomplete));
}

// Follows one id through its stages: in progress, finished and then sent again. The port must be
// asked to decide once in the whole run.
TEST(WatchCommandProcessorTest, RepeatsAreAnsweredNotCarriedOutTwice) {
    ProcessorRig rig;
    // Has to be in place before the command starts, or decide would answer at once and there would
    // be no time in which the command is still in progress.
    rig.port->hold.emplace();
    const auto command = approvalCommand(1, Decision::reject, false, 1s);
    auto first = std::make_shared<std::optional<WatchAck>>();
    rig.start(command, std::nullopt, first);
    // Pumps just far enough for the first command to be waiting inside decide. The assertion below
    // makes sure it has not been answered yet.
    rig.queue.runUntil([&] { return rig.port->calls["decide"] == 1; });
    ASSERT_FALSE(first->has_value());

    // A second arrival while the first waits on the port is turned away at once and not recorded.
    const auto busy = rig.run(command);
    EXPECT_EQ(busy.status, WatchAck::Status::rejected);
    EXPECT_EQ(busy.message, wire(WatchWireText::processing));
    EXPECT_TRUE(busy.duplicate);
    // The busy answer must stay out of the ledger. If it were stored under this id, later repeats
    // would be told "processing" instead of getting the real result.
    EXPECT_EQ(rig.ledgerChanges, 0);
    EXPECT_TRUE(rig.processor.ledger().entries.empty());

    rig.port->hold->set();
    ASSERT_TRUE(rig.queue.runUntil([&] { return first->has_value(); }));
    EXPECT_TRUE((*first)->isSuccess());
    EXPECT_FALSE((*first)->duplicate);
    EXPECT_EQ(rig.ledgerChanges, 1);

    // Later arrivals, the same id written in lower case among them, come from the ledger.
    auto text = platform::json::writeCompact(command.encode());
    // The id as it is written on the wire, in upper case. It is looked up in the encoded text and
    // swapped for its lower-case form, so the resent command goes through decode like one that has
    // just arrived.
    const auto idText = WatchCommandID::write(command.id);
    auto lower = idText;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Guards the test itself: if lowering changed nothing, the steps below would prove nothing
    // about letter case.
    ASSERT_NE(lower, idText);
    text.replace(text.find(idText), idText.size(), lower);
    const auto resent = WatchCommand::decode(platform::json::parse(text));
    const auto again = rig.run(resent);
    EXPECT_TRUE(again.duplicate);
    // The repeat gets the stored ack with duplicate set and the rest unchanged, so the sender
    // still learns how the command ended.
    EXPECT_EQ(again, (*first)->replayed());
    EXPECT_EQ(rig.port->calls["decide"], 1);
    EXPECT_EQ(rig.ledgerChanges, 1);

    // Refusals are kept too: a command refused once is refused again as a repeat.
    const auto old = approvalCommand(2, Decision::reject, false, 500s);
    const auto refused = rig.run(old);
    const auto refusedAgain = rig.run(old);
    EXPECT_EQ(refusedAgain, refused.replayed());
    // One change for the decided command and one for the refusal; the two repeats added none.
    EXPECT_EQ(rig.ledgerChanges, 2);
}

// When a port call throws, the id must be neither recorded nor left marked as in progress.
// Otherwise a retry would be answered as a repeat or as still processing and the stop would not be
// carried out.
TEST(WatchCommandProcessorTest, APortCallThatThrowsLeavesTheCommandFreeToBeEvaluatedAgain) {
    ProcessorRig rig;
    rig.port->throwOnce = true;
    const auto command = WatchCommand::stop("s1", "acct", processorNow, processorTestID(1));
    std::exception_ptr failure;
    // Spawned directly rather than through the rig's run, because no ack comes back. The third
    // argument receives the exception, and pumping until it is set keeps the captured locals alive
    // for long enough.
    platform::Runtime::spawn(
        rig.queue.executor(),
        [&]() -> platform::Async<void> { co_await rig.processor.process(command, std::nullopt); },
        [&](std::exception_ptr e) { failure = e; });
    ASSERT_TRUE(rig.queue.runUntil([&] { return failure != nullptr; }));
    EXPECT_EQ(rig.ledgerChanges, 0);
    const auto ack = rig.run(command);
    EXPECT_TRUE(ack.isSuccess());
    EXPECT_FALSE(ack.duplicate);
    // Two calls, the one that threw and the retry, prove that the second ack came from a new
    // attempt at the port.
    EXPECT_EQ(rig.port->calls["interrupt"], 2);
}

TEST(WatchCommandProcessorTest, TheLedgerForgetsPastItsCapacityAndStartsFromAStoredOne) {
    ProcessorRig rig;
    const auto first = WatchCommand::stop("s1", "acct", processorNow, processorTestID(0));
    rig.run(first);
    // Together with id 0 this makes capacity + 1 commands, one more than the ledger keeps, so the
    // earliest has to go.
    for (unsigned n = 1; n <= WatchCommandLedger::capacity; ++n)
        rig.run(WatchCommand::stop("s1", "acct", processorNow, processorTestID(n)));
    EXPECT_EQ(rig.processor.ledger().entries.size(), WatchCommandLedger::capacity);
    const auto before = rig.port->calls["interrupt"];
    // The forgotten command counts as new and is carried out again, which is the price of a
    // bounded ledger. The call count is read beforehand to show that the port is asked once more.
    EXPECT_FALSE(rig.run(first).duplicate);
    EXPECT_EQ(rig.port->calls["interrupt"], before + 1);

    platform::MainQueue queue;
    auto port = std::make_shared<ScriptedWatchPort>();
    // Starts from the first processor's ledger with its own port and queue, as after a restart.
    // The change callback is left empty.
    WatchCommandProcessor restored(port, rig.processor.ledger(), [] { return processorNow; }, {});
    std::optional<WatchAck> ack;
    platform::Runtime::spawn(queue.executor(), [&]() -> platform::Async<void> {
        ack = co_await restored.process(WatchCommand::stop("s1", "acct", processorNow, processorTestID(7)),
                                        std::nullopt);
    });
    ASSERT_TRUE(queue.runUntil([&] { return ack.has_value(); }));
    EXPECT_TRUE(ack->duplicate);
    // Id 7 is still in the ledger, so the answer comes from there and the new port gets no call.
    EXPECT_EQ(port->total(), 0);
}

} // namespace
} // namespace zentrova::watch
