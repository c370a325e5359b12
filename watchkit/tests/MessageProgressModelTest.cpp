/*
 * Checks how a sent message's progress is worked out for display. A table of inputs (stage, age,
 * link states, pickup) goes through MessageProgressModel::derive, and each comes out as one
 * MessageProgress; separate tables cover expiry and the visible texts. The Chinese status text
 * doubles as its own lookup key, so the wording checks compare rendered text with trWatch of the
 * same string. The tests share no fixture and work on plain values, with age passed in as seconds
 * instead of read from a clock.
 */
#include "watchkit/MessageProgressModel.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zentrova::watch {
namespace {

using Stage = MessageStage::Kind;
using Prog = MessageProgress::Kind;
using Fail = MessageFailure::Kind;

// Neighbouring rows mostly differ in one or two inputs, which shows the rule order. For a local
// message an offline phone beats both pickup and timeout: age 500 against a deadline of 30 still
// gives queued. Rejected, expired and refused stages stay failures even when the agent has picked
// the message up.
TEST(MessageProgressModelTest, DeriveTable) {
    struct Row {
        MessageStage stage;
        bool viaTerminal;
        double age;
        PhoneLink phone;
        ComputerReachability computer;
        bool pickedUp;
        double deadline;
        MessageProgress expected;
    };
    // Ordered comparisons with NaN are false. The two rows using it expect sending, so an unusable
    // age or deadline must not turn into a timeout.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto S = MessageStage::of;
    const auto Q = MessageProgress::queued;
    const auto F = [](Fail kind, std::string reason = {}) {
        return MessageProgress::failed({kind, std::move(reason)});
    };
    const auto P = MessageProgress::of;
    using PL = PhoneLink;
    using CR = ComputerReachability;
    // The deadline is exclusive: at 30 of 30 seconds a local message is still sending, at 31 it
    // has timed out. An accepted message outside the terminal has no timeout even at 999 and
    // follows the computer's state instead; through the terminal it fails at 76 of 75 although the
    // computer is offline.
    const std::vector<Row> rows{
        {S(Stage::local), false, 500, PL::offline, CR::online, true, 30, Q(MessageQueueReason::phoneOffline)},
        {S(Stage::local), false, 31, PL::connected, CR::online, false, 30, F(Fail::timeout)},
        {S(Stage::local), false, 30, PL::reconnecting, CR::offline, false, 30, P(Prog::sending)},
        {S(Stage::local), false, nan, PL::connected, CR::online, false, 30, P(Prog::sending)},
        {S(Stage::local), false, 31, PL::connected, CR::online, false, nan, P(Prog::sending)},
        {S(Stage::accepted), false, 999, PL::connected, CR::offline, false, 30,
         Q(MessageQueueReason::computerOffline)},
        {S(Stage::accepted), false, 999, PL::connected, CR::reconnecting, false, 30, P(Prog::delivered)},
        {S(Stage::accepted), true, 76, PL::connected, CR::offline, false, 75, F(Fail::timeout)},
        {S(Stage::accepted), true, 75, PL::connected, CR::offline, false, 75, P(Prog::sending)},
        {S(Stage::accepted), true, 999, PL::connected, CR::online, true, 30, P(Prog::working)},
        {S(Stage::typed), true, 999, PL::offline, CR::offline, false, 30, P(Prog::delivered)},
        {S(Stage::typed), true, 1, PL::connected, CR::online, true, 30, P(Prog::working)},
        {S(Stage::heldByMac), true, 999, PL::connected, CR::online, false, 30,
         Q(MessageQueueReason::heldWhileBusy)},
        {S(Stage::heldByMac), true, 999, PL::connected, CR::online, true, 30, P(Prog::working)},
        {S(Stage::rejected), false, 0, PL::connected, CR::online, true, 30, F(Fail::rejected)},
        {S(Stage::expired), false, 0, PL::connected, CR::online, true, 30, F(Fail::expired)},
        {MessageStage::refused("no room"), false, 0, PL::connected, CR::online, true, 30,
         F(Fail::refused, "no room")},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        // Values go in by position. Age and deadline are both doubles and the two flags both
        // bools, so reordering the fields of MessageProgressInput could compile and still test the
        // wrong thing.
        const MessageProgressInput in{r.stage,    r.viaTerminal, r.age,     r.phone,
                                      r.computer, r.pickedUp,    r.deadline};
        EXPECT_EQ(MessageProgressModel::derive(in), r.expected) << "row " << i;
    }
}

// The limit is exclusive as well: 180 is alive, 180.001 has expired. Among these rows only a typed
// message that was not picked up expires; accepted and held messages stay alive at 999, and a NaN
// age does not expire.
TEST(MessageProgressModelTest, ExpiryAt180Seconds) {
    struct Row {
        MessageStage stage;
        double age;
        bool pickedUp;
        bool expired;
    };
    const std::vector<Row> rows{
        {MessageStage::of(Stage::typed), 180, false, false},
        {MessageStage::of(Stage::typed), 180.001, false, true},
        {MessageStage::of(Stage::typed), 180.001, true, false},
        {MessageStage::of(Stage::typed), std::numeric_limits<double>::quiet_NaN(), false, false},
        {MessageStage::of(Stage::accepted), 999, false, false},
        {MessageStage::of(Stage::heldByMac), 999, false, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        MessageProgressInput in;
        in.stage = rows[i].stage;
        in.ageSeconds = rows[i].age;
        in.agentPickedUp = rows[i].pickedUp;
        EXPECT_EQ(MessageProgressModel::isExpired(in), rows[i].expired) << "row " << i;
    }
    // The derive table writes these two deadlines as plain numbers, so changing a constant fails
    // here but leaves those rows passing.
    EXPECT_EQ(MessageProgressModel::attemptDeadlineSeconds, 30);
    EXPECT_EQ(MessageProgressModel::reopenDeadlineSeconds, 75);
}

TEST(MessageProgressModelTest, TextsAndFlags) {
    const domain::ZVLanguage en(domain::ZVLanguage::en);
    struct Row {
        MessageProgress progress;
        std::string key;
        // Terminal does not mean successful or closed to retry: a timeout is terminal and can
        // still be retried.
        bool terminal;
    };
    const std::vector<Row> rows{
        {MessageProgress::queued(MessageQueueReason::phoneOffline), "等待网络", false},
        {MessageProgress::queued(MessageQueueReason::computerOffline), "已发送 · 等待电脑上线", false},
        {MessageProgress::queued(MessageQueueReason::heldWhileBusy), "已排队 · 电脑空下来后自动发出", false},
        {MessageProgress::failed({Fail::timeout, {}}), "没有确认送达 · 点重试再发一次", true},
        {MessageProgress::failed({Fail::rejected, {}}), "服务器拒绝了这条消息", true},
        {MessageProgress::failed({Fail::expired, {}}), "已过期未发送", true},
        {MessageProgress::of(Prog::sending), "发送中", false},
        {MessageProgress::of(Prog::delivered), "已送达", true},
        {MessageProgress::of(Prog::working), "智能体已收到", true},
    };
    for (const auto& row : rows) {
        // statusText() takes no language, so it is compared with trWatch in the same current
        // language, not with a literal.
        EXPECT_EQ(row.progress.statusText(), trWatch(row.key));
        EXPECT_EQ(trWatch(domain::ZVLanguage::zhHans, row.key), row.key);
        // A lookup without an entry gives back the key, which is how a missing translation shows
        // up here.
        EXPECT_NE(trWatch(en, row.key), row.key) << "no English entry for " << row.key;
        EXPECT_EQ(row.progress.isTerminal(), row.terminal) << row.key;
        if (row.progress.kind == Prog::failed) {
            EXPECT_EQ(row.progress.failure.text(), row.progress.statusText());
            EXPECT_TRUE(row.progress.failure.canRetry());
        }
    }
    // A refusal shows the supplied reason word for word. An empty reason gives an empty status,
    // not a substitute text, and retry stays possible.
    EXPECT_EQ(MessageProgress::failed({Fail::refused, "Too big"}).statusText(), "Too big");
    EXPECT_EQ(MessageProgress::failed({Fail::refused, ""}).statusText(), "");
    EXPECT_TRUE((MessageFailure{Fail::refused, ""}.canRetry()));
    const auto note = MessageProgressModel::unwrappedNote();
    EXPECT_NE(trWatch(en, note), note);
}

} // namespace
} // namespace zentrova::watch
