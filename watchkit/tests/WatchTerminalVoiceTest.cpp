/*
 * Drives the sending of a spoken text into a computer's terminal, from the first screen read to
 * the final result, and checks the routing and language rules next to it. A scripted channel plays
 * the terminal and records what was submitted, while a manual clock and sleeper replace real
 * waiting. The screen that is read decides the path: retry, submit at once, queue, reopen, or
 * refuse without submitting.
 */
#include "watchkit/WatchTerminalVoice.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "watchkit/WatchVoiceLanguage.hpp"
#include "watchkit/WatchWireText.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace zentrova::watch {
namespace {

using namespace std::chrono_literals;
using platform::Async;

// Screens are played in order and the last one repeats for as long as it is read, so a single
// entry means a terminal that never changes. At least one screen must be set before a read,
// because back() on an empty deque is undefined.
class ScriptedChannel : public WatchTerminalChannel {
public:
    std::deque<WatchTerminalScreen> screens;
    bool submitThrows = false;
    WatchTerminalAck ack{WatchTerminalAck::Kind::sent, {}};
    int reads = 0;
    // The tuple holds the text, the queued flag and the reopen flag, in the order in which submit
    // takes them.
    std::vector<std::tuple<std::string, bool, bool>> submits;
    std::vector<std::pair<std::string, bool>> acks;

    Async<WatchTerminalScreen> readScreen() override {
        ++reads;
        const auto screen = screens.size() > 1 ? screens.front() : screens.back();
        if (screens.size() > 1)
            screens.pop_front();
        co_return screen;
    }
    Async<std::string> submit(std::string text, bool queued, bool reopen) override {
        // The throw comes before the recording, so a failed write leaves submits empty.
        if (submitThrows)
            throw std::runtime_error("inbox write failed");
        submits.emplace_back(text, queued, reopen);
        co_return "req-1";
    }
    Async<WatchTerminalAck> awaitAck(std::string requestID, bool reopen) override {
        acks.emplace_back(requestID, reopen);
        co_return ack;
    }
};

class WatchTerminalVoiceTest : public ::testing::Test {
protected:
    // Runs the coroutine to its end on the test's own thread: drain the queue, then move the clock
    // 800 ms if something sleeps. Ten rounds bound the loop, so a send that never finishes fails
    // the expectation instead of hanging.
    WatchSendResult send(ScriptedChannel& channel) {
        std::optional<WatchSendResult> result;
        platform::Runtime::spawn(queue.executor(), [&]() -> Async<void> {
            result = co_await WatchTerminalVoice::send("hello", channel, sleeper);
        });
        for (int i = 0; i < 10 && !result; ++i) {
            queue.drain();
            if (sleeper.sleeperCount() > 0)
                sleeper.advance(800ms);
        }
        // The last round may have woken the sleeper without running what follows it, so the queue
        // is drained once more before the result is read.
        queue.drain();
        EXPECT_TRUE(result);
        return result.value_or(WatchSendResult::failed("no result"));
    }

    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
};

TEST_F(WatchTerminalVoiceTest, ConnectingIsReadFourTimesAtMostThenFails) {
    ScriptedChannel stuck;
    stuck.screens = {WatchTerminalScreen::connecting};
    const auto start = clock.monotonicNow();
    // Four reads have three pauses of 800 ms between them, hence 2400 ms; there is no pause after
    // the last read. Nothing may be submitted while the terminal is still connecting.
    EXPECT_EQ(send(stuck), WatchSendResult::failed("正在连接电脑终端…"));
    EXPECT_EQ(stuck.reads, 4);
    EXPECT_EQ(clock.monotonicNow() - start, 2400ms);
    EXPECT_TRUE(stuck.submits.empty());

    ScriptedChannel recovers;
    recovers.screens = {WatchTerminalScreen::connecting, WatchTerminalScreen::idle};
    EXPECT_EQ(send(recovers), WatchSendResult::sent());
    EXPECT_EQ(recovers.reads, 2);
}

TEST_F(WatchTerminalVoiceTest, ScreensDecideQueuedReopenedAndBlockedSends) {
    // A busy terminal gets the text with the queued flag set, and the result is reported without
    // waiting for an acknowledgement.
    ScriptedChannel busy;
    busy.screens = {WatchTerminalScreen::busy};
    EXPECT_EQ(send(busy), WatchSendResult::queued("回复完自动发进终端"));
    EXPECT_EQ(busy.submits, (std::vector<std::tuple<std::string, bool, bool>>{{"hello", true, false}}));
    EXPECT_TRUE(busy.acks.empty());

    // A closed terminal is reopened, and the reopen flag must reach both the submit and the wait.
    // A timeout counts as queued, not failed, because the text has already gone out.
    ScriptedChannel closed;
    closed.screens = {WatchTerminalScreen::closed};
    closed.ack = {WatchTerminalAck::Kind::timeout, {}};
    EXPECT_EQ(send(closed), WatchSendResult::queued("已发出，电脑还没确认 · 请在 iPhone 上查看"));
    EXPECT_EQ(closed.submits, (std::vector<std::tuple<std::string, bool, bool>>{{"hello", false, true}}));
    EXPECT_EQ(closed.acks, (std::vector<std::pair<std::string, bool>>{{"req-1", true}}));

    // These screens are waiting for something else, so text typed into them could answer the wrong
    // prompt; the send must fail before anything is submitted.
    for (auto screen :
         {WatchTerminalScreen::approval, WatchTerminalScreen::choice, WatchTerminalScreen::draft}) {
        ScriptedChannel blocked;
        blocked.screens = {screen};
        EXPECT_EQ(send(blocked).kind, WatchSendResult::Kind::failed);
        EXPECT_TRUE(blocked.submits.empty());
    }

    ScriptedChannel failing;
    failing.screens = {WatchTerminalScreen::idle};
    failing.submitThrows = true;
    const auto failed = send(failing);
    EXPECT_EQ(failed.kind, WatchSendResult::Kind::failed);
    // An exception from submit becomes a failed result with a wire code, whereas a refusal from
    // the computer below passes its own words through unchanged.
    EXPECT_TRUE(failed.text.starts_with("\xEE\x80\x80wc:sendFailed"));

    ScriptedChannel refused;
    refused.screens = {WatchTerminalScreen::idle};
    refused.ack = {WatchTerminalAck::Kind::failed, "busy elsewhere"};
    EXPECT_EQ(send(refused), WatchSendResult::failed("busy elsewhere"));
}

TEST_F(WatchTerminalVoiceTest, RoutesPathAndLanguageRules) {
    EXPECT_EQ(WatchTerminalVoice::blockedReason(WatchTerminalScreen::macOffline),
              "电脑离线，暂时不能发到电脑，上线后再试");
    for (auto open : {WatchTerminalScreen::idle, WatchTerminalScreen::busy, WatchTerminalScreen::closed})
        EXPECT_FALSE(WatchTerminalVoice::blockedReason(open));
    // The first flag picks which of the others count. When it is true the second decides, even
    // against the last two; when it is false the second has no say in these cases and the last one
    // tips the result.
    EXPECT_TRUE(WatchTerminalVoice::usesTerminal(true, true, false, false));
    EXPECT_FALSE(WatchTerminalVoice::usesTerminal(true, false, true, true));
    EXPECT_TRUE(WatchTerminalVoice::usesTerminal(false, false, true, true));
    EXPECT_FALSE(WatchTerminalVoice::usesTerminal(false, true, true, false));

    platform::InMemoryDefaultsStore defaults;
    // A missing value and an unknown word both fall back to Chinese. The match is exact, so
    // "English" with a capital is not recognised.
    EXPECT_EQ(WatchVoiceLanguages::stored(defaults), WatchVoiceLanguage::chinese);
    defaults.set(WatchVoiceLanguages::defaultsKey, "English");
    EXPECT_EQ(WatchVoiceLanguages::stored(defaults), WatchVoiceLanguage::chinese);
    defaults.set(WatchVoiceLanguages::defaultsKey, "system");
    EXPECT_EQ(WatchVoiceLanguages::stored(defaults), WatchVoiceLanguage::system);

    const auto sys = WatchVoiceLanguage::system;
    // Just the first preferred language counts: en-GB gives en-US although zh-CN follows. Chinese
    // and English variants map to one locale each, ja-JP passes through, and an empty list gives
    // zh-CN. An explicit choice ignores the list.
    EXPECT_EQ(WatchVoiceLanguages::localeIdentifier(sys, {"zh-Hant-TW"}), "zh-CN");
    EXPECT_EQ(WatchVoiceLanguages::localeIdentifier(sys, {"en-GB", "zh-CN"}), "en-US");
    EXPECT_EQ(WatchVoiceLanguages::localeIdentifier(sys, {"ja-JP"}), "ja-JP");
    EXPECT_EQ(WatchVoiceLanguages::localeIdentifier(sys, {}), "zh-CN");
    EXPECT_EQ(WatchVoiceLanguages::localeIdentifier(WatchVoiceLanguage::english, {"zh-CN"}), "en-US");
}

} // namespace
} // namespace zentrova::watch
