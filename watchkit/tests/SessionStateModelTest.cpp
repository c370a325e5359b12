/*
 * Checks the decisions SessionStateModel makes from one SessionStateInput: the route a message
 * takes, what the session appears to be doing, its presence and reachability, and the note for an
 * ended session. Two builders supply a working terminal session and a working phone-controlled
 * one, and table rows change a few fields from there to isolate one rule or the precedence between
 * two. Waiting time is an input in seconds, so no clock is involved. Further tests cover resuming
 * through the daemon, the flags of each route, the raw screen names and the wording in both
 * languages.
 */
#include "watchkit/SessionStateModel.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zentrova::watch {
namespace {

using Route = SendRoute::Kind;
using Why = CannotSendReason::Kind;
using Scr = TerminalScreenState;
using Doing = SessionDoing;
using Ctl = SessionControl::Kind;

/// An active terminal session on an online computer that can type into an idle terminal.
SessionStateInput sendStateTerminalInput() {
    // Fields not set here, such as machine, phone link, channel and turn, keep the defaults of
    // SessionStateInput. Many rows lean on those defaults, so changing one can shift a lot of
    // answers at once.
    SessionStateInput in;
    in.sessionActive = true;
    in.control = SessionControl::of(Ctl::wrappedTerminal);
    in.capability = CapabilitySignal::on;
    in.terminal = TerminalSignal::state(Scr::idle);
    return in;
}

// Base for a session controlled from the phone. It sets neither capability nor terminal state,
// because the direct route is reached without them.
SessionStateInput sendStateRemoteInput() {
    SessionStateInput in;
    in.sessionActive = true;
    in.control = SessionControl::of(Ctl::phoneRemote);
    return in;
}

// Route and activity are checked together but follow separate rules: a message can be refused
// while the agent counts as working, or be accepted while the activity is unknown. A change to one
// rule should therefore leave the other column alone.
TEST(SessionStateModelTest, DecisionTable) {
    struct Row {
        const char* name;
        // Holds a function and not a finished input, so every row is built from a fresh base when
        // the loop reaches it.
        std::function<SessionStateInput()> input;
        SendRoute send;
        Doing activity;
    };
    const auto q = SendRoute::queued;
    // The detail carries free text into the answer, such as the host app's name or the reason why
    // a resume is blocked.
    const auto no = [](Why why, std::string detail = {}) {
        return SendRoute::cannotSend(why, std::move(detail));
    };
    const auto go = SendRoute::of;
    const auto term = [](auto change) {
        // Captures the change by copy, because the returned function outlives the temporary lambda
        // that was passed in. The generic parameter accepts any callable that takes the input by
        // reference.
        return [change] {
            auto in = sendStateTerminalInput();
            change(in);
            return in;
        };
    };
    const auto remote = [](auto change) {
        return [change] {
            auto in = sendStateRemoteInput();
            // The change runs after the base is filled in, so a row can override any field, even
            // the control that the base has just set.
            change(in);
            return in;
        };
    };
    // Static storage lets the row lambdas use the value without capturing it.
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows that set two competing conditions fix which one wins; rows with a single condition fix
    // its plain answer. When adding a rule to the model, add a row that combines it with its
    // neighbour in the order.
    const std::vector<Row> rows{
        // deriveSend's order of rules
        {"machine unknown", remote([](auto& i) { i.machine = MachineSignal::unknown; }), no(Why::deleted),
         Doing::ended},
        {"deleted", term([](auto& i) {
             // Both blockers are set and deletion is the one reported. The activity becomes ended
             // although the session is still flagged active.
             i.deleted = true;
             i.undecryptable = true;
         }),
         no(Why::deleted), Doing::ended},
        {"undecryptable", term([](auto& i) {
             // Undecryptable outranks continued elsewhere. Unlike deletion, it leaves the activity
             // at idle.
             i.undecryptable = true;
             i.continuedElsewhere = true;
         }),
         no(Why::undecryptable), Doing::idle},
        {"continued", remote([](auto& i) { i.continuedElsewhere = true; }), no(Why::continuedInNewSession),
         Doing::idle},
        {"read-only mirror", term([](auto& i) { i.control = SessionControl::plainTerminalMirror(false); }),
         no(Why::agentReadOnly), Doing::idle},
        {"typing mirror", term([](auto& i) { i.control = SessionControl::plainTerminalMirror(true); }),
         go(Route::terminalInject), Doing::idle},
        {"host app", remote([](auto& i) { i.control = SessionControl::host("Studio"); }),
         no(Why::hostAppReadOnly, "Studio"), Doing::idle},
        {"ended blocked, phone offline", remote([](auto& i) {
             // The blocked resume is reported ahead of the offline phone, and its reason "gone" is
             // handed on unchanged.
             i.sessionActive = false;
             i.resume = ResumeSignal::blockedBy("gone");
             i.phoneLink = PhoneLink::offline;
         }),
         no(Why::endedCannotResume, "gone"), Doing::ended},
        {"ended possible", remote([](auto& i) { i.sessionActive = false; }), go(Route::reopen), Doing::ended},
        {"ended, computer offline", remote([](auto& i) {
             // Reopening is not queued for later: an ended session refuses while the computer is
             // offline, whereas the active session further down queues in the same situation.
             i.sessionActive = false;
             i.machine = MachineSignal::offline;
         }),
         no(Why::computerOffline), Doing::ended},
        {"history mirror", remote([](auto& i) { i.control = SessionControl::of(Ctl::historyMirror); }),
         go(Route::reopen), Doing::idle},
        {"history mirror, phone offline", remote([](auto& i) {
             // A history mirror takes the reopen route even while the session is active. As with
             // other reopening, an offline phone means refusal and not a queued message.
             i.control = SessionControl::of(Ctl::historyMirror);
             i.phoneLink = PhoneLink::offline;
         }),
         no(Why::phoneOffline), Doing::idle},
        {"remote", remote([](auto& i) { i.turn = TurnSignal::running; }), go(Route::direct), Doing::working},
        {"remote, monitor only", remote([](auto& i) { i.monitorOnly = true; }), go(Route::direct),
         Doing::idle},
        {"remote, phone offline", remote([](auto& i) { i.phoneLink = PhoneLink::offline; }),
         q(QueueReason::phoneOffline), Doing::idle},
        {"remote, computer offline", remote([](auto& i) {
             // The message can wait in the queue, but a running turn cannot be confirmed on an
             // offline computer, so the activity is unknown and not working. A computer that is
             // only reconnecting still gets the direct route.
             i.machine = MachineSignal::offline;
             i.turn = TurnSignal::running;
         }),
         q(QueueReason::computerOffline), Doing::unknown},
        {"remote, reconnecting", remote([](auto& i) { i.machine = MachineSignal::reconnecting; }),
         go(Route::direct), Doing::idle},
        // deriveTerminalSend
        {"monitor only before offline", term([](auto& i) {
             // Monitor-only is reported before the link state. The flag matters for terminal
             // sessions; the phone-controlled row above still sends directly with it.
             i.monitorOnly = true;
             i.phoneLink = PhoneLink::offline;
         }),
         no(Why::monitorOnly), Doing::idle},
        {"phone offline", term([](auto& i) { i.phoneLink = PhoneLink::offline; }), no(Why::phoneOffline),
         Doing::idle},
        {"computer offline", term([](auto& i) {
             // Terminal input is refused, not queued, when the computer is offline. The busy
             // screen does not count as working then, since the reading may be stale.
             i.machine = MachineSignal::offline;
             i.terminal = TerminalSignal::state(Scr::busy);
         }),
         no(Why::computerOffline), Doing::unknown},
        {"inactive resumes", term([](auto& i) {
             // Without a published channel an ended session reopens at once, although the
             // capability is on and the base screen is idle.
             i.sessionActive = false;
             i.channel = ChannelSignal::notPublished;
         }),
         go(Route::reopen), Doing::ended},
        {"inactive resume blocked", term([](auto& i) {
             i.sessionActive = false;
             i.channel = ChannelSignal::notPublished;
             i.resume = ResumeSignal::blockedBy("x");
         }),
         no(Why::endedCannotResume, "x"), Doing::ended},
        {"not read, 19.9 s", term([](auto& i) {
             i.capability = CapabilitySignal::notRead;
             // The wait limit is 20 seconds and inclusive: 19.9 is still connecting, while exactly
             // 20 queues the message as not answered.
             i.waitingForMacSeconds = 19.9;
         }),
         go(Route::connecting), Doing::idle},
        {"not read, 20 s", term([](auto& i) {
             i.capability = CapabilitySignal::notRead;
             i.waitingForMacSeconds = 20;
         }),
         q(QueueReason::macNotAnswering), Doing::idle},
        {"read failed, NaN", term([](auto& i) {
             i.capability = CapabilitySignal::readFailed;
             // A failed read is handled like one that has not happened yet. A NaN wait never
             // reaches the limit, so the route stays at connecting.
             i.waitingForMacSeconds = nan;
         }),
         go(Route::connecting), Doing::idle},
        {"inactive published, 19.9 s", term([](auto& i) {
             i.sessionActive = false;
             i.channel = ChannelSignal::published;
             i.capability = CapabilitySignal::notRead;
             // An ended session with a published channel waits for the same 20 seconds, but at the
             // limit it reopens where an active session would queue.
             i.waitingForMacSeconds = 19.9;
         }),
         go(Route::connecting), Doing::ended},
        {"inactive published, 20 s", term([](auto& i) {
             i.sessionActive = false;
             i.channel = ChannelSignal::published;
             i.capability = CapabilitySignal::notRead;
             i.waitingForMacSeconds = 20;
         }),
         go(Route::reopen), Doing::ended},
        {"setting off", term([](auto& i) { i.capability = CapabilitySignal::off; }), no(Why::settingOff),
         Doing::idle},
        {"too old", term([](auto& i) { i.capability = CapabilitySignal::absent; }), no(Why::macTooOld),
         Doing::idle},
        {"absent, direct supported", term([](auto& i) {
             i.capability = CapabilitySignal::absent;
             // An absent capability on its own means the Mac is too old. Direct support overrides
             // that, and the channel does so in the next two rows.
             i.directSupported = true;
         }),
         go(Route::terminalInject), Doing::idle},
        {"absent, published", term([](auto& i) {
             i.capability = CapabilitySignal::absent;
             // A published channel is enough to go on without a capability, and the screen then
             // picks the route: busy gives terminalQueued.
             i.channel = ChannelSignal::published;
             i.terminal = TerminalSignal::state(Scr::busy);
         }),
         go(Route::terminalQueued), Doing::working},
        {"absent, not published", term([](auto& i) {
             i.capability = CapabilitySignal::absent;
             // A channel that is not published yet reads as still connecting, not as too old.
             i.channel = ChannelSignal::notPublished;
         }),
         go(Route::connecting), Doing::idle},
        {"holding, unknown screen", term([](auto& i) {
             // Holding outranks the unclear screen; without it, the same screen queues with
             // screenUnclear as the reason.
             i.macHolding = true;
             i.terminal = TerminalSignal::state(Scr::unknown);
         }),
         q(QueueReason::macHolding), Doing::idle},
        {"holding, not read", term([](auto& i) {
             // Holding also comes before the missing capability reading, which would otherwise end
             // in connecting or macNotAnswering depending on the wait.
             i.macHolding = true;
             i.capability = CapabilitySignal::notRead;
         }),
         q(QueueReason::macHolding), Doing::idle},
        {"holding inactive published", term([](auto& i) {
             // Holding does not keep an ended session in the queue: reopening wins.
             i.macHolding = true;
             i.sessionActive = false;
             i.channel = ChannelSignal::published;
             i.terminal = TerminalSignal::state(Scr::unknown);
         }),
         go(Route::reopen), Doing::ended},
        {"unknown screen", term([](auto& i) {
             // The two answers draw on different signals here. The unclear screen queues the
             // message, while the activity comes from the turn, where awaitingInput means a
             // question is waiting.
             i.terminal = TerminalSignal::state(Scr::unknown);
             i.turn = TurnSignal::awaitingInput;
         }),
         q(QueueReason::screenUnclear), Doing::waitingQuestion},
        {"not attached", term([](auto& i) {
             // With no terminal attached the running turn is disregarded: the activity is idle and
             // sending reopens the session.
             i.terminal = TerminalSignal::state(Scr::notAttached);
             i.turn = TurnSignal::running;
         }),
         go(Route::reopen), Doing::idle},
        {"shell", term([](auto& i) { i.terminal = TerminalSignal::state(Scr::shell); }), go(Route::reopen),
         Doing::idle},
        {"reopening", term([](auto& i) {
             // The turn is disregarded during reopening too, so the session does not appear to be
             // working before its terminal is back.
             i.terminal = TerminalSignal::reopening();
             i.turn = TurnSignal::running;
         }),
         go(Route::reopening), Doing::idle},
        {"terminal unknown", term([](auto& i) {
             // With no screen reading at all, the activity still follows the turn and shows the
             // approval, but the route is connecting: refusing because of an approval takes a
             // current screen state.
             i.terminal = TerminalSignal::unknownScreen();
             i.turn = TurnSignal::waitingApproval;
         }),
         go(Route::connecting), Doing::waitingApproval},
        {"last known idle", term([](auto& i) { i.terminal = TerminalSignal::lastKnown(Scr::idle); }),
         go(Route::terminalInject), Doing::idle},
        {"last known busy", term([](auto& i) {
             // A last known busy screen still picks the queued terminal route, yet it does not
             // count as working. The two running subagents decide the activity, whereas a current
             // busy screen gives working.
             i.terminal = TerminalSignal::lastKnown(Scr::busy);
             i.subagentsRunning = 2;
         }),
         go(Route::terminalQueued), Doing::subagentsOnly},
        {"last known shell", term([](auto& i) { i.terminal = TerminalSignal::lastKnown(Scr::shell); }),
         go(Route::reopen), Doing::idle},
        {"last known approval",
         term([](auto& i) { i.terminal = TerminalSignal::lastKnown(Scr::waitingApproval); }),
         go(Route::connecting), Doing::idle},
        {"busy", term([](auto& i) { i.terminal = TerminalSignal::state(Scr::busy); }),
         go(Route::terminalQueued), Doing::working},
        {"approval", term([](auto& i) { i.terminal = TerminalSignal::state(Scr::waitingApproval); }),
         no(Why::waitingApproval), Doing::waitingApproval},
        {"dialog", term([](auto& i) { i.terminal = TerminalSignal::state(Scr::unsupportedDialog); }),
         no(Why::waitingChoice), Doing::waitingQuestion},
        {"draft", term([](auto& i) {
             // A draft blocks sending but says nothing about the agent being busy, so a single
             // running subagent is enough for subagentsOnly. Negative counts, as in a later row,
             // are treated as none.
             i.terminal = TerminalSignal::state(Scr::draft);
             i.subagentsRunning = 1;
         }),
         no(Why::terminalDraft), Doing::subagentsOnly},
        {"unsupported", term([](auto& i) {
             // The route is refused because of the terminal, while the activity still follows the
             // running turn.
             i.terminal = TerminalSignal::state(Scr::unsupported);
             i.turn = TurnSignal::running;
         }),
         no(Why::unsupportedTerminal), Doing::working},
        {"idle with subagents", term([](auto& i) { i.subagentsRunning = 3; }), go(Route::terminalInject),
         Doing::subagentsOnly},
        {"idle, negative subagents", term([](auto& i) { i.subagentsRunning = -1; }),
         go(Route::terminalInject), Doing::idle},
        {"inactive, on, state unknown, not applicable", term([](auto& i) {
             // An unclear screen queues the message in an active session; here the session has
             // ended, so sending is refused instead.
             i.sessionActive = false;
             i.terminal = TerminalSignal::state(Scr::unknown);
         }),
         no(Why::unknownScreen), Doing::ended},
    };
    for (const auto& row : rows) {
        const auto answer = SessionStateModel::derive(row.input());
        EXPECT_EQ(answer.send, row.send) << row.name;
        EXPECT_EQ(answer.activity, row.activity) << row.name;
    }
}

// An unknown machine counts as a deleted session with an offline computer, and it gets no ended
// note. Notes appear only when the presence is ended.
TEST(SessionStateModelTest, PresenceReachabilityAndEndedNotes) {
    auto in = sendStateRemoteInput();
    in.machine = MachineSignal::unknown;
    auto answer = SessionStateModel::derive(in);
    EXPECT_EQ(answer.presence, SessionPresence::deleted);
    EXPECT_EQ(answer.reachability, ComputerReachability::offline);
    EXPECT_EQ(answer.endedNote, std::nullopt);

    in = sendStateRemoteInput();
    in.sessionActive = false;
    // The phone link is passed through to the answer unchanged and does not affect the ended note.
    in.phoneLink = PhoneLink::reconnecting;
    answer = SessionStateModel::derive(in);
    EXPECT_EQ(answer.presence, SessionPresence::ended);
    EXPECT_EQ(answer.endedNote, EndedNote::finished);
    EXPECT_EQ(answer.phoneLink, PhoneLink::reconnecting);
    // From here the same input is changed step by step, so the conditions add up and the order of
    // lines matters. An offline machine replaces finished, continued elsewhere then outranks the
    // offline machine, and making the session active again removes the note.
    in.machine = MachineSignal::offline;
    EXPECT_EQ(SessionStateModel::derive(in).endedNote, EndedNote::computerOffline);
    in.continuedElsewhere = true;
    EXPECT_EQ(SessionStateModel::derive(in).endedNote, EndedNote::continuedElsewhere);
    in.sessionActive = true;
    EXPECT_EQ(SessionStateModel::derive(in).endedNote, std::nullopt);
}

// A resume through the daemon needs an ended session whose control can type into a terminal: the
// active session, the phone-controlled one and the read-only mirror all answer false.
TEST(SessionStateModelTest, ResumesViaDaemon) {
    struct Row {
        bool active;
        SessionControl control;
        ChannelSignal channel;
        TerminalSignal terminal;
        CapabilitySignal capability;
        bool expected;
    };
    const auto wrapped = SessionControl::of(Ctl::wrappedTerminal);
    const auto idle = TerminalSignal::state(Scr::idle);
    using Ch = ChannelSignal;
    using Cap = CapabilitySignal;
    // The channel decides next: published gives false, and notPublished gives true for the typing
    // mirror. With notApplicable the other signals decide: a current idle screen with the
    // capability on gives false, while an absent capability, a last known screen or an unknown
    // screen gives true. A terminal that is already reopening gives false.
    const std::vector<Row> rows{
        {true, wrapped, Ch::notPublished, idle, Cap::on, false},
        {false, SessionControl::of(Ctl::phoneRemote), Ch::notPublished, idle, Cap::on, false},
        {false, SessionControl::plainTerminalMirror(false), Ch::notPublished, idle, Cap::on, false},
        {false, SessionControl::plainTerminalMirror(true), Ch::notPublished, idle, Cap::on, true},
        {false, wrapped, Ch::published, idle, Cap::off, false},
        {false, wrapped, Ch::notApplicable, idle, Cap::on, false},
        {false, wrapped, Ch::notApplicable, idle, Cap::absent, true},
        {false, wrapped, Ch::notApplicable, TerminalSignal::lastKnown(Scr::busy), Cap::on, true},
        {false, wrapped, Ch::notApplicable, TerminalSignal::unknownScreen(), Cap::on, true},
        {false, wrapped, Ch::notApplicable, TerminalSignal::reopening(), Cap::notRead, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SessionStateInput in;
        in.sessionActive = rows[i].active;
        in.control = rows[i].control;
        in.channel = rows[i].channel;
        in.terminal = rows[i].terminal;
        in.capability = rows[i].capability;
        EXPECT_EQ(SessionStateModel::resumesViaDaemon(in), rows[i].expected) << "row " << i;
    }
}

// The two flags are independent. A queued route can send without being a terminal route, reopening
// is a terminal route that cannot send yet, and connecting is neither.
TEST(SessionStateModelTest, RouteFlagsAndRawValues) {
    struct Row {
        SendRoute route;
        bool canSend, isTerminal;
    };
    const std::vector<Row> rows{
        {SendRoute::queued(QueueReason::macHolding), true, false},
        {SendRoute::cannotSend(Why::deleted), false, false},
        {SendRoute::of(Route::direct), true, false},
        {SendRoute::of(Route::terminalInject), true, true},
        {SendRoute::of(Route::terminalQueued), true, true},
        {SendRoute::of(Route::reopen), true, false},
        {SendRoute::of(Route::reopening), false, true},
        {SendRoute::of(Route::connecting), false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.route.canSend(), row.canSend) << static_cast<int>(row.route.kind);
        EXPECT_EQ(row.route.isTerminal(), row.isTerminal) << static_cast<int>(row.route.kind);
    }
    // Reconnecting still counts as reachable, in line with the decision table, where a
    // reconnecting computer keeps the direct route.
    EXPECT_TRUE(ComputerReachabilities::isReachable(ComputerReachability::reconnecting));
    EXPECT_FALSE(ComputerReachabilities::isReachable(ComputerReachability::offline));
    EXPECT_EQ(terminalScreenStateWire.parse("not-attached"), Scr::notAttached);
    EXPECT_EQ(terminalScreenStateWire.parse("waiting-approval"), Scr::waitingApproval);
    // Raw names must match exactly: no case folding, no trimming and no underscore in place of the
    // hyphen.
    for (const char* raw : {"Idle", "not_attached", " idle", ""})
        EXPECT_EQ(terminalScreenStateWire.parse(raw), std::nullopt) << raw;
    // Going from name back to state fails when two states share a name, because one of them would
    // then parse as the other.
    for (auto s : terminalScreenStateWire.allCases())
        EXPECT_EQ(terminalScreenStateWire.parse(terminalScreenStateWire.name(s)), s);
}

TEST(SessionStateModelTest, WordingInBothLanguages) {
    // Every text is a key whose Chinese wording is the key itself; English entries stand beside them.
    const domain::ZVLanguage en(domain::ZVLanguage::en);
    // The list is kept by hand, so a new fixed text needs a line here. Texts with placeholders are
    // checked after the loop, since they need arguments.
    const std::vector<std::string> plainKeys{
        "在线",
        "重新连接中",
        "离线",
        "已结束，可恢复",
        "电脑离线 · 上线后可继续",
        "已在新会话继续",
        "手机没有网络 · 消息会先存着，联网后自动发出",
        "电脑离线 · 消息会先存着，电脑上线后自动送达",
        "电脑暂时没有回应 · 消息已存好，30 分钟内电脑恢复才会发送，过期请重发",
        "电脑终端画面暂时无法识别 · 消息已存好，30 分钟内能识别才会发送",
        "排队中，电脑空下来后自动发送",
        "电脑上运行中 · 现在发的消息会排队，回复完自动打进终端",
        "终端已关闭 · 发送时会在电脑后台重新打开并接着这个会话",
        "正在电脑上重新打开会话…",
        "正在连接电脑终端…",
        "会话已结束，没法从手机继续",
        "这个会话已从手机删除",
        "这个会话可能来自旧的配对，无法解密",
        "已在新会话继续 · 请到新会话里发送",
        "这台电脑设为仅监控，不能从手机发送",
        "手机没有网络，暂时不能发到电脑终端，联网后再试",
        "电脑离线，暂时不能发到电脑，上线后再试",
        "在电脑菜单栏 Zentrova 里打开「允许手机直接发到终端」后就能直接对话",
        "电脑端还没有报告直接发送能力，请更新或重启 Mac 版 Zentrova",
        "电脑没有回应 · 请确认电脑上的 Zentrova 正在运行",
        "终端在等待确认",
        "终端在等你选择 · 在对话里的卡片上点选即可",
        "终端输入框里有未发送的文字",
        "这个终端暂不支持从手机发送",
        "电脑终端画面暂时无法识别，请稍后重试",
        "这个助手暂不支持从手机直接打字到终端"};
    for (const auto& key : plainKeys) {
        EXPECT_NE(trWatch(en, key), key) << key;
        EXPECT_EQ(trWatch(domain::ZVLanguage::zhHans, key), key) << key;
    }
    // Compared with the filled-in Chinese sentence: a missing English entry would still have its
    // arguments inserted, so comparing with the raw key would not notice it.
    EXPECT_NE(trWatch(en, "这个会话由 %@ 管理，手机上只能查看", {"X"}), "这个会话由 X 管理，手机上只能查看");
    EXPECT_NE(trWatch(en, "%@（%@）· 请在电脑上处理", {"a", "b"}), "a（b）· 请在电脑上处理");

    // Chinese renderings (the interface language in tests is Chinese unless a test sets it).
    const domain::ZVLanguage zh(domain::ZVLanguage::zhHans);
    // Arguments fill the placeholders in order. The first is itself a translated text, so this
    // relies on the Chinese interface language as well as on the language passed in.
    EXPECT_EQ(trWatch(zh, "%@（%@）· 请在电脑上处理", {CannotSendReason::unsupportedTerminalText(), "iTerm"}),
              "这个终端暂不支持从手机发送（iTerm）· 请在电脑上处理");
    // An empty terminal name is treated like an absent one, which avoids a sentence with empty
    // brackets.
    EXPECT_EQ(CannotSendReason::unsupportedTerminalText(std::string()),
              CannotSendReason::unsupportedTerminalText());
    EXPECT_EQ(CannotSendReason::unsupportedTerminalText(std::nullopt),
              CannotSendReason::unsupportedTerminalText());
    EXPECT_NE(CannotSendReason::unsupportedTerminalText(std::string("Term")),
              CannotSendReason::unsupportedTerminalText());
    // A supplied detail replaces the standard sentence and is not translated; without a detail the
    // text comes from the string tables.
    EXPECT_EQ(SendRoute::cannotSend(Why::endedCannotResume, "Kept as is").statusText(), "Kept as is");
    EXPECT_EQ(SendRoute::cannotSend(Why::endedCannotResume).statusText(),
              trWatch("会话已结束，没法从手机继续"));
    // Routes that send straight away have no status line at all. Callers get no value here, not an
    // empty string, and must handle that.
    EXPECT_EQ(SendRoute::of(Route::direct).statusText(), std::nullopt);
    EXPECT_EQ(SendRoute::of(Route::terminalInject).statusText(), std::nullopt);
    EXPECT_EQ(SendRoute::of(Route::connecting).statusText(), trWatch("正在连接电脑终端…"));
    EXPECT_EQ(ComputerReachabilities::label(ComputerReachability::reconnecting), trWatch("重新连接中"));
    EXPECT_EQ(EndedNotes::text(EndedNote::computerOffline), trWatch("电脑离线 · 上线后可继续"));
}

} // namespace
} // namespace zentrova::watch
