/*
 * Carries a spoken reply into a computer's terminal and turns the outcome into one send result.
 * send() reads the screen, waits briefly if the terminal is still connecting, and lets
 * blockedReason() stop the reply before anything is submitted. After that, a busy terminal ends
 * the send at once as queued, while an idle or closed one is followed up to its acknowledgement.
 */
#include "watchkit/WatchTerminalVoice.hpp"

#include "watchkit/WatchKitResources.hpp"
#include "watchkit/WatchWireText.hpp"

namespace zentrova::watch {

// Has no default branch, so a compiler that checks enum switches can point out a newly added
// screen. A value that matches no returning case ends as unknownScreen, which cannot send.
SendRoute WatchTerminalVoice::route(WatchTerminalScreen screen) {
    using R = CannotSendReason::Kind;
    switch (screen) {
    case WatchTerminalScreen::idle:
        return SendRoute::of(SendRoute::Kind::terminalInject);
    case WatchTerminalScreen::busy:
        return SendRoute::of(SendRoute::Kind::terminalQueued);
    case WatchTerminalScreen::closed:
        return SendRoute::of(SendRoute::Kind::reopen);
    case WatchTerminalScreen::settingOff:
        return SendRoute::cannotSend(R::settingOff);
    case WatchTerminalScreen::macTooOld:
        return SendRoute::cannotSend(R::macTooOld);
    case WatchTerminalScreen::connecting:
        return SendRoute::of(SendRoute::Kind::connecting);
    case WatchTerminalScreen::macOffline:
        return SendRoute::cannotSend(R::computerOffline);
    case WatchTerminalScreen::reopening:
        return SendRoute::of(SendRoute::Kind::reopening);
    case WatchTerminalScreen::noResponse:
        return SendRoute::cannotSend(R::macNoResponse);
    case WatchTerminalScreen::approval:
        return SendRoute::cannotSend(R::waitingApproval);
    case WatchTerminalScreen::choice:
        return SendRoute::cannotSend(R::waitingChoice);
    case WatchTerminalScreen::draft:
        return SendRoute::cannotSend(R::terminalDraft);
    case WatchTerminalScreen::unsupported:
        return SendRoute::cannotSend(R::unsupportedTerminal);
    case WatchTerminalScreen::unknownScreen:
        break;
    }
    return SendRoute::cannotSend(R::unknownScreen);
}

// Connecting and reopening have routes that are not cannotSend, yet they still block here. Whether
// a reply may go out is therefore decided by this function, not by the kind of route.
std::optional<std::string> WatchTerminalVoice::blockedReason(WatchTerminalScreen screen) {
    if (screen == WatchTerminalScreen::idle || screen == WatchTerminalScreen::busy ||
        screen == WatchTerminalScreen::closed)
        return std::nullopt;
    return route(screen).statusText();
}

std::string WatchTerminalVoice::queuedLine() {
    return trWatch("回复完自动发进终端");
}

std::string WatchTerminalVoice::unconfirmedLine() {
    return trWatch("已发出，电脑还没确认 · 请在 iPhone 上查看");
}

// The coroutine owns the text but holds channel and sleeper by reference, so both must outlive the
// returned operation.
platform::Async<WatchSendResult> WatchTerminalVoice::send(std::string text, WatchTerminalChannel& channel,
                                                          platform::Sleeper& sleeper) {
    WatchTerminalScreen screen = co_await channel.readScreen();
    // At most three waits of 800 ms, about 2.4 s, and four screen reads in total. Any other screen
    // ends the loop early.
    for (int wait = 0; wait < connectingRetries && screen == WatchTerminalScreen::connecting; ++wait) {
        try {
            co_await sleeper.sleep(connectingWait);
        } catch (const platform::CancellationError&) {
            // A cancelled wait still counts and is followed by the read.
        }
        screen = co_await channel.readScreen();
    }
    // A terminal still connecting after the last read fails here with its status text, and nothing
    // has been submitted.
    if (auto reason = blockedReason(screen))
        co_return WatchSendResult::failed(std::move(*reason));

    const bool busy = screen == WatchTerminalScreen::busy;
    const bool reopen = screen == WatchTerminalScreen::closed;
    std::string requestID;
    bool submitted = true;
    try {
        requestID = co_await channel.submit(std::move(text), busy, reopen);
    } catch (const std::exception&) {
        submitted = false;
    }
    if (!submitted)
        co_return WatchSendResult::failed(WatchWire::wire(WatchWireText::sendFailed));
    // A queued reply goes out only once the agent has finished, so the acknowledgement is not
    // awaited.
    if (busy)
        co_return WatchSendResult::queued(queuedLine());

    const WatchTerminalAck ack = co_await channel.awaitAck(std::move(requestID), reopen);
    switch (ack.kind) {
    case WatchTerminalAck::Kind::sent:
        co_return WatchSendResult::sent();
    // The text was already submitted, so a timeout leaves its fate open and is reported as queued
    // with the unconfirmed line, not as a failure.
    case WatchTerminalAck::Kind::timeout:
        co_return WatchSendResult::queued(unconfirmedLine());
    case WatchTerminalAck::Kind::failed:
        break;
    }
    co_return WatchSendResult::failed(ack.reason);
}

// For a mirror its own ability to inject decides alone: if it cannot, the answer is false even
// when the other two flags are true.
bool WatchTerminalVoice::usesTerminal(bool isTerminalMirror, bool mirrorCanInject,
                                      bool isControlledByTerminal, bool flavorIsClaude) {
    if (isTerminalMirror)
        return mirrorCanInject;
    return isControlledByTerminal && flavorIsClaude;
}

} // namespace zentrova::watch
