/*
 * Exercises the path of a slash command from the typed draft to a settled send.
 * CommandDispatchPolicy::decide turns the draft, path, catalog and session state into a plain
 * message, a refusal or a command to run. CommandSendReducer then carries a record of the send
 * through acknowledgements, refusals, clock ticks and heartbeats, and the record's phase decides
 * whether a resend needs confirmation and whether the draft is cleared. The reducer takes a record
 * and returns the next one, so the tables can start from a chosen phase without replaying earlier
 * events.
 */
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Commands/CommandDispatchPolicy.hpp"
#include "kit/Commands/CommandSendReducer.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace std::chrono_literals;
using DispatchRejectKind = CommandRejectReason::Kind;

namespace {

// Serves the kinds that carry no data. An unknown command needs its name and a Mac refusal its
// code, so those are built with their own factories.
CommandDispatchDecision dispatchRefusal(DispatchRejectKind kind) {
    return CommandDispatchDecision::refuse(CommandRejectReason::of(kind));
}

// Args stay nullopt when the draft holds only a name: "/review" gives review with nullopt, "/x a"
// gives x with "a".
CommandDispatchDecision dispatchRun(const char* name, std::optional<std::string> args = std::nullopt) {
    return CommandDispatchDecision::run(SlashCommand{name, std::move(args)});
}

// One known command that takes no arguments. On the relay path this makes "/compact now" a badArgs
// refusal and "/review" an unknown command, while the terminal path runs both.
const CommandCatalog dispatchCompactOnly =
    CommandCatalog::verified({{.name = "compact", .acceptsArgs = false}});

} // namespace

TEST(CommandDispatchTest, CatalogFromSlashCatalogReadsArgumentKinds) {
    // A missing catalog and an empty one mean opposite things later: with an unverified catalog
    // the relay path runs "/review", with a verified empty one it refuses even "/compact".
    EXPECT_EQ(CommandCatalog::fromSlashCatalog(std::nullopt), CommandCatalog::unverified());
    EXPECT_EQ(CommandCatalog::fromSlashCatalog(SlashCatalog{}), CommandCatalog::verified({}));
    // Only the exact words "none" and "text" settle whether arguments are accepted. "None", "free"
    // and a missing kind leave it open, and such entries still count as known commands. Ids keep
    // their case and order.
    const auto catalog =
        CommandCatalog::fromSlashCatalog(SlashCatalog::decode(zentrova::platform::Json::parse(
            R"({"items":[{"id":"a","args":"none"},{"id":"b","args":"text"},{"id":"C","args":"None"},
                     {"id":"d","args":"free"},{"id":"e"}]})")));
    EXPECT_EQ(
        catalog,
        CommandCatalog::verified(
            {{"a", false}, {"b", true}, {"C", std::nullopt}, {"d", std::nullopt}, {"e", std::nullopt}}));
    // Guards the two expectations above: if these values compared equal, mixing up the two
    // catalogs would go unnoticed.
    EXPECT_NE(CommandCatalog::verified({}), CommandCatalog::unverified());
}

// Several rows would fail more than one check, and the expected value names the check that comes
// first. An unsupported, busy session with attachments reports attachments; without them, an
// unsupported agent reports notSupported. "/review" in a busy session reports the unknown command,
// so the relay path consults the catalog before the session state.
TEST(CommandDispatchTest, DecidesInCheckOrder) {
    struct Case {
        const char* draft;
        CommandPath path;
        CommandCatalog catalog;
        bool supported;
        CommandSessionState state;
        bool attachments;
        CommandDispatchDecision expected;
    };
    const auto relay = CommandPath::relay;
    const auto terminal = CommandPath::terminal;
    const auto idle = CommandSessionState::idle;
    const auto busy = CommandSessionState::busy;
    const auto unverified = CommandCatalog::unverified();
    // Names match by exact case, so a catalog with "Compact" refuses "/compact". An entry with an
    // open argument kind lets "/x a" run, and so does x listed twice, first as true and then as
    // false. The terminal path ignores the catalog altogether, and an idle session is the only
    // state here in which a command runs.
    const Case cases[] = {
        {"hello", relay, dispatchCompactOnly, true, idle, true, CommandDispatchDecision::sendAsMessage()},
        {"/compact", relay, dispatchCompactOnly, false, busy, true,
         dispatchRefusal(DispatchRejectKind::attachments)},
        {"/compact", relay, dispatchCompactOnly, false, idle, false,
         dispatchRefusal(DispatchRejectKind::notSupported)},
        {"/compact", relay, dispatchCompactOnly, true, idle, false, dispatchRun("compact")},
        {"/compact now", relay, dispatchCompactOnly, true, idle, false,
         dispatchRefusal(DispatchRejectKind::badArgs)},
        {"/review", relay, dispatchCompactOnly, true, busy, false,
         CommandDispatchDecision::refuse(CommandRejectReason::unknownCommand("review"))},
        {"/compact", relay, CommandCatalog::verified({}), true, idle, false,
         CommandDispatchDecision::refuse(CommandRejectReason::unknownCommand("compact"))},
        {"/compact", relay, CommandCatalog::verified({{"Compact", std::nullopt}}), true, idle, false,
         CommandDispatchDecision::refuse(CommandRejectReason::unknownCommand("compact"))},
        {"/x a", relay, CommandCatalog::verified({{"x", std::nullopt}}), true, idle, false,
         dispatchRun("x", "a")},
        {"/x a", relay, CommandCatalog::verified({{"x", true}, {"x", false}}), true, idle, false,
         dispatchRun("x", "a")},
        {"/compact now", terminal, dispatchCompactOnly, true, idle, false, dispatchRun("compact", "now")},
        {"/review", terminal, dispatchCompactOnly, true, idle, false, dispatchRun("review")},
        {"/review", relay, unverified, true, idle, false, dispatchRun("review")},
        {"/compact", relay, dispatchCompactOnly, true, busy, false,
         dispatchRefusal(DispatchRejectKind::busy)},
        {"/compact", terminal, unverified, true, CommandSessionState::offline, false,
         dispatchRefusal(DispatchRejectKind::offline)},
        {"/compact", terminal, unverified, true, CommandSessionState::readOnly, false,
         dispatchRefusal(DispatchRejectKind::readOnly)},
        {"/compact", terminal, unverified, true, CommandSessionState::unavailable, false,
         dispatchRefusal(DispatchRejectKind::unavailable)},
    };
    // Many rows share the draft "/compact", so the path is printed as well to tell failures apart.
    for (const auto& c : cases)
        EXPECT_EQ(
            CommandDispatchPolicy::decide(c.draft, c.path, c.catalog, c.supported, c.state, c.attachments),
            c.expected)
            << c.draft << " path " << static_cast<int>(c.path);
}

TEST(CommandDispatchTest, UserTextsInsertNameAndAgent) {
    // The process's language decides which table answers; both wordings are checked here.
    const bool english = zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en;
    const auto text = [&](const char* chinese, const char* inEnglish) {
        return english ? inEnglish : chinese;
    };
    // The command name comes from the reason and the agent name from the argument, so both
    // insertions are checked in one sentence.
    EXPECT_EQ(
        CommandRejectReason::unknownCommand("review").userText("Aria"),
        text("“/review” 不是 Aria 的指令。要当作普通消息发送，请在前面加几个字。",
             "“/review” is not a command of Aria. To send it as a plain message, put a few words in front."));
    EXPECT_EQ(CommandRejectReason::of(DispatchRejectKind::notSupported).userText("Aria"),
              text("Aria 在手机上暂不支持指令。", "Aria does not take commands from the phone yet."));
    EXPECT_EQ(CommandRejectReason::of(DispatchRejectKind::busy).userText("Aria"),
              text("正在工作，这一轮结束后再试。", "Working now; try again when this turn ends."));
    EXPECT_EQ(CommandRejectReason::of(DispatchRejectKind::badArgs).userText("A"),
              text("这个指令不用带参数。", "This command takes no arguments."));
    EXPECT_EQ(CommandRejectReason::of(DispatchRejectKind::attachments).userText("A"),
              text("带附件时不能执行指令，草稿已保留。",
                   "Commands can’t run with attachments; the draft was kept."));
    // These reasons give no text at all, so a caller has to handle nullopt. A refusal by the Mac
    // is among them even though it carries a code.
    for (auto silent :
         {CommandRejectReason::macRefused("E1"), CommandRejectReason::of(DispatchRejectKind::offline),
          CommandRejectReason::of(DispatchRejectKind::readOnly),
          CommandRejectReason::of(DispatchRejectKind::unavailable),
          CommandRejectReason::of(DispatchRejectKind::expired)})
        EXPECT_EQ(silent.userText("A"), std::nullopt);
    EXPECT_EQ(CommandSendOutcome::unknownLineText(),
              text("不确定指令是否已执行，请先看看电脑上的情况。",
                   "Not sure whether the command ran; check the computer first."));
}

namespace {

// A fixed start keeps each deadline exact; the reducer gets its time from the events and reads no
// clock in these cases.
const CommandTime sendT0 = CommandTime{} + 1'700'000'000s;

// Goes through begin() so that ids, text and deadline are set as in a real send, and only then
// overwrites the phase. On the terminal path the deadline is sendT0 + 65 s; on the relay path
// there is none.
CommandSendRecord sendRecordIn(CommandSendPhase phase, CommandPath path = CommandPath::terminal) {
    auto record = CommandSendReducer::begin("s1", "r1", "/compact", path, sendT0, 5);
    record.phase = std::move(phase);
    return record;
}

CommandSendPhase settledAs(CommandSendOutcome::Kind kind) {
    return CommandSendPhase::settledWith(CommandSendOutcome::of(kind));
}

// A rejection needs its reason as well as its kind, so settledAs cannot build it.
CommandSendPhase rejectedFor(CommandRejectReason reason) {
    return CommandSendPhase::settledWith(CommandSendOutcome::rejected(std::move(reason)));
}

} // namespace

TEST(CommandDispatchTest, BeginSetsDeadlineOnlyOnTerminalPath) {
    const auto terminal = CommandSendReducer::begin("s", "r", "/x", CommandPath::terminal, sendT0, 5);
    // The deadline is the start plus 60 s plus the last argument in seconds: 60 + 5 = 65.
    EXPECT_EQ(terminal.deadline, sendT0 + 65s);
    EXPECT_EQ(terminal.phase, CommandSendPhase::sending());
    EXPECT_EQ(terminal.sentAt, sendT0);
    // The fraction has to survive: 60 + 0.25 s is 60250 ms, and rounding to whole seconds would
    // lose it.
    EXPECT_EQ(CommandSendReducer::begin("s", "r", "/x", CommandPath::terminal, sendT0, 0.25).deadline,
              sendT0 + 60250ms);
    EXPECT_EQ(CommandSendReducer::begin("s", "r", "/x", CommandPath::relay, sendT0, 5).deadline,
              std::nullopt);

    auto record = terminal;
    // The limit is inclusive: at 64.9 s the send is still open, at exactly 65 s it becomes
    // unknown.
    record = CommandSendReducer::reduce(record, "s", "r", CommandSendEvent::clock(sendT0 + 64900ms));
    EXPECT_EQ(record.phase, CommandSendPhase::sending());
    record = CommandSendReducer::reduce(record, "s", "r", CommandSendEvent::clock(sendT0 + 65s));
    EXPECT_EQ(record.phase, settledAs(CommandSendOutcome::Kind::unknown));
}

TEST(CommandDispatchTest, TransitionTable) {
    using O = CommandSendOutcome::Kind;
    using E = CommandSendEvent::Kind;
    // The records below have their deadline at 65 s, so 10 s and 70 s lie on either side of it.
    const auto before = CommandSendEvent::clock(sendT0 + 10s);
    const auto after = CommandSendEvent::clock(sendT0 + 70s);
    const auto beatBefore = CommandSendEvent::macHeartbeat(sendT0 + 10s);
    // Placed exactly on the deadline, to show that a heartbeat also counts from that instant on.
    const auto beatAfter = CommandSendEvent::macHeartbeat(sendT0 + 65s);
    const auto refused = CommandSendEvent::refused("E42");
    const auto expired = rejectedFor(CommandRejectReason::of(DispatchRejectKind::expired));
    const auto macRefused = rejectedFor(CommandRejectReason::macRefused("E42"));
    const auto sending = CommandSendPhase::sending();
    const auto unknown = settledAs(O::unknown);
    const auto accepted = settledAs(O::accepted);
    const auto completed = settledAs(O::completed);
    struct Case {
        CommandSendPhase from;
        CommandSendEvent event;
        CommandSendPhase to;
    };
    // Past the deadline, a clock tick only makes the outcome unknown, whereas a heartbeat from the
    // Mac settles it as expired. Unknown is not final: a late refusal, acknowledgement, expiry or
    // completion still replaces it, but a further tick does not. Accepted is firmer and moves only
    // to completed, so a refusal or expiry that arrives after it is ignored.
    const Case cases[] = {
        {sending, refused, macRefused},
        {sending, before, sending},
        {sending, after, unknown},
        {sending, beatBefore, sending},
        {sending, beatAfter, expired},
        {sending, CommandSendEvent::of(E::ackSent), accepted},
        {sending, CommandSendEvent::of(E::accepted), accepted},
        {sending, CommandSendEvent::of(E::expired), expired},
        {sending, CommandSendEvent::of(E::completed), completed},
        {unknown, refused, macRefused},
        {unknown, after, unknown},
        {unknown, beatBefore, unknown},
        {unknown, beatAfter, expired},
        {unknown, CommandSendEvent::of(E::ackSent), accepted},
        {unknown, CommandSendEvent::of(E::accepted), accepted},
        {unknown, CommandSendEvent::of(E::expired), expired},
        {unknown, CommandSendEvent::of(E::completed), completed},
        {accepted, refused, accepted},
        {accepted, after, accepted},
        {accepted, beatAfter, accepted},
        {accepted, CommandSendEvent::of(E::ackSent), accepted},
        {accepted, CommandSendEvent::of(E::expired), accepted},
        {accepted, CommandSendEvent::of(E::completed), completed},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A fresh record is built for each row, so no row depends on the one before it.
        const auto& c = cases[i];
        EXPECT_EQ(CommandSendReducer::reduce(sendRecordIn(c.from), "s1", "r1", c.event).phase, c.to)
            << "case " << i;
    }
    // Final phases ignore every event.
    const CommandSendEvent every[] = {refused,
                                      after,
                                      beatAfter,
                                      CommandSendEvent::of(E::ackSent),
                                      CommandSendEvent::of(E::accepted),
                                      CommandSendEvent::of(E::expired),
                                      CommandSendEvent::of(E::completed)};
    // Accepted is left out because completed can still follow it. The busy rejection shows that a
    // reason the reducer did not produce itself is just as final.
    for (const auto& final :
         {completed, expired, macRefused, rejectedFor(CommandRejectReason::of(DispatchRejectKind::busy))})
        for (const auto& event : every) {
            const auto record = sendRecordIn(final);
            // Compares the record and not just its phase, so a changed deadline or id counts as a
            // failure too.
            EXPECT_EQ(CommandSendReducer::reduce(record, "s1", "r1", event), record);
        }
    // The relay path has no deadline: time and heartbeats never move it.
    for (const auto& event : {after, beatAfter, CommandSendEvent::clock(sendT0 + 100000h)}) {
        // Even 100000 hours leave the phase at sending, because without a deadline there is
        // nothing to compare the time with.
        const auto record = sendRecordIn(sending, CommandPath::relay);
        EXPECT_EQ(CommandSendReducer::reduce(record, "s1", "r1", event), record);
    }
    // Events of another send leave the record alone.
    const auto record = sendRecordIn(sending);
    // Each call changes one of the two ids, which shows that both must match. With matching ids
    // this event would complete the send.
    EXPECT_EQ(CommandSendReducer::reduce(record, "s1", "r2", CommandSendEvent::of(E::completed)), record);
    EXPECT_EQ(CommandSendReducer::reduce(record, "s2", "r1", CommandSendEvent::of(E::completed)), record);
}

TEST(CommandDispatchTest, ResendConfirmationAndDraftClearing) {
    using O = CommandSendOutcome::Kind;
    // Only an unknown outcome calls for confirmation, since the command may already have run and a
    // resend could run it twice.
    const auto unknown = sendRecordIn(settledAs(O::unknown));
    // Both texts are compared without surrounding white space, so "/compact " and "\n /compact\t"
    // count as the same command, while "/compact now" is a different one.
    EXPECT_TRUE(CommandSendReducer::needsResendConfirmation(unknown, "s1", "/compact "));
    EXPECT_TRUE(CommandSendReducer::needsResendConfirmation(unknown, "s1", "\n /compact\t"));
    EXPECT_FALSE(CommandSendReducer::needsResendConfirmation(unknown, "s1", "/compact now"));
    EXPECT_FALSE(CommandSendReducer::needsResendConfirmation(unknown, "s1", "hello"));
    EXPECT_FALSE(CommandSendReducer::needsResendConfirmation(unknown, "s2", "/compact"));
    // With no earlier send there is nothing that could be repeated.
    EXPECT_FALSE(CommandSendReducer::needsResendConfirmation(std::nullopt, "s1", "/compact"));
    EXPECT_FALSE(
        CommandSendReducer::needsResendConfirmation(sendRecordIn(settledAs(O::accepted)), "s1", "/compact"));
    EXPECT_FALSE(CommandSendReducer::needsResendConfirmation(
        sendRecordIn(rejectedFor(CommandRejectReason::of(DispatchRejectKind::expired))), "s1", "/compact"));

    // A draft is cleared once the command was accepted; completion is not required.
    EXPECT_TRUE(CommandDraftRule::shouldClearDraft("/compact", "s1", sendRecordIn(settledAs(O::accepted))));
    EXPECT_TRUE(CommandDraftRule::shouldClearDraft("/compact", "s1", sendRecordIn(settledAs(O::completed))));
    // Unlike the resend check, this comparison is exact: one added space means the draft was
    // edited after sending, so it is kept.
    EXPECT_FALSE(
        CommandDraftRule::shouldClearDraft("/compact ", "s1", sendRecordIn(settledAs(O::completed))));
    EXPECT_FALSE(CommandDraftRule::shouldClearDraft("/compact", "s2", sendRecordIn(settledAs(O::completed))));
    // In these phases the command was not confirmed as taken, so the text stays for another try.
    for (const auto& phase : {CommandSendPhase::sending(), settledAs(O::unknown),
                              rejectedFor(CommandRejectReason::of(DispatchRejectKind::expired)),
                              rejectedFor(CommandRejectReason::macRefused("x"))})
        EXPECT_FALSE(CommandDraftRule::shouldClearDraft("/compact", "s1", sendRecordIn(phase)));
}
