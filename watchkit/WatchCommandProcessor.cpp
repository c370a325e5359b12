/*
 * Takes a watch command from arrival to ack on the main queue. `process` looks for an earlier
 * answer in the ledger, marks the id as in flight and hands over to `evaluate`, which checks the
 * account scope and branches on the command's kind. Approvals, default changes and stops end in a
 * port call of their own, while dictated and recorded words meet in `deliver`. A refusal is an
 * ordinary rejected ack and is recorded just as a success is, whereas an exception leaves no
 * ledger entry. The default bodies of `WatchCommandPort` are here too.
 */
#include "watchkit/WatchCommandProcessor.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"
#include "watchkit/WatchSceneRules.hpp"
#include "watchkit/WatchWireText.hpp"

#include <boost/asio/this_coro.hpp>

namespace zentrova::watch {

namespace {

WatchAck refusal(const WatchCommand& command, std::string message) {
    return {command.id, WatchAck::Status::rejected, std::move(message), false, std::nullopt, std::nullopt};
}

WatchAck refusal(const WatchCommand& command, WatchWireText code) {
    return refusal(command, WatchWire::wire(code));
}

WatchAck success(const WatchCommand& command) {
    return {command.id, WatchAck::Status::applied, std::nullopt, false, std::nullopt, std::nullopt};
}

// The port reports the other way round from a success flag: an empty optional gives an applied
// ack, a sentence gives a rejected ack carrying it.
WatchAck fromRefusal(const WatchCommand& command, const WatchCommandPort::Refusal& sentence) {
    return sentence ? refusal(command, *sentence) : success(command);
}

std::string trimmedWords(std::string_view text) {
    return platform::text::trim(text, platform::text::isSpaceOrNewline);
}

} // namespace

// This default and the ones below let a port leave out a feature: the command then ends in a
// rejected ack with a wire text, not in an error.
platform::Async<WatchCommandPort::Refusal> WatchCommandPort::startNewTask(std::string) {
    co_return WatchWire::wire(WatchWireText::newTaskUnsupported);
}

platform::Async<WatchCommandPort::Refusal> WatchCommandPort::setWatchDefault(WatchDefaultChoice) {
    co_return WatchWire::wire(WatchWireText::setDefaultUnsupported);
}

platform::Async<WatchCommandPort::Refusal> WatchCommandPort::interrupt(std::string) {
    co_return WatchWire::wire(WatchWireText::interruptUnsupported);
}

platform::Async<WatchSendResult> WatchCommandPort::deliver(std::string text, std::string sessionId) {
    const auto sentence = co_await send(std::move(text), std::move(sessionId));
    co_return sentence ? WatchSendResult::failed(*sentence) : WatchSendResult::sent();
}

platform::Async<WatchTranscription> WatchCommandPort::transcribe(std::filesystem::path) {
    co_return WatchTranscription::failed(WatchWire::wire(WatchWireText::speechUnavailable));
}

// `ledger` may already hold answers, and those ids are answered from it without reaching the port.
// `now` is kept as a function because each age check reads the time afresh.
WatchCommandProcessor::WatchCommandProcessor(std::shared_ptr<WatchCommandPort> port,
                                             WatchCommandLedger ledger, std::function<WatchTime()> now,
                                             std::function<void(const WatchCommandLedger&)> onLedgerChange)
    : port_(std::move(port))
    , ledger_(std::move(ledger))
    , now_(std::move(now))
    , onLedgerChange_(std::move(onLedgerChange)) {}

platform::Async<WatchAck> WatchCommandProcessor::process(WatchCommand command,
                                                         std::optional<std::filesystem::path> audio) {
    // `ledger_` and `inFlight_` have no lock; running on the main queue alone is what keeps them
    // consistent.
    platform::MainQueue::assertCurrent(co_await boost::asio::this_coro::executor);
    // Looked up before the scope and age checks, so a repeat gets its first answer even if the
    // command has expired or the account has changed since.
    if (auto answered = ledger_.ack(command.id))
        co_return answered->replayed();
    // `insert` reports false when the id is already there, meaning the first arrival is suspended
    // in a port call. The busy ack is not recorded: the ledger keeps the first answer it gets, so
    // it would shut out the real one.
    if (!inFlight_.insert(command.id).second) {
        auto busy = refusal(command, WatchWireText::processing);
        busy.duplicate = true;
        co_return busy;
    }
    // The id leaves the in-flight set on every path, an evaluation that threw (a cancelled port call)
    // included, so a later arrival is evaluated afresh rather than turned away for ever.
    WatchAck ack;
    try {
        ack = co_await evaluate(command, audio);
    } catch (...) {
        inFlight_.erase(command.id);
        throw;
    }
    // Nothing suspends between recording the ack and erasing the id, so another arrival finds the
    // id in one place or the other. The callback runs last and sees the ledger with the new ack.
    ledger_.record(ack);
    inFlight_.erase(command.id);
    if (onLedgerChange_)
        onLedgerChange_(ledger_);
    co_return ack;
}

bool WatchCommandProcessor::tooOld(const WatchCommand& command) const {
    return command.isExpired(now_());
}

// The reference parameters stay valid across suspensions because `process` holds both values in
// its own coroutine frame while it awaits this.
platform::Async<WatchAck> WatchCommandProcessor::evaluate(const WatchCommand& command,
                                                          const std::optional<std::filesystem::path>& audio) {
    // Only a known scope that differs refuses the command; when the port reports no scope, the
    // comparison is skipped.
    if (const auto scope = port_->currentScope(); scope && *scope != command.scope)
        co_return refusal(command, WatchWireText::accountChanged);
    switch (command.kind) {
    case WatchCommand::Kind::approval:
        co_return co_await evaluateApproval(command);
    case WatchCommand::Kind::voice: {
        auto words = trimmedWords(command.text.value_or(""));
        // Text that is absent or nothing but spaces and newlines ends here; length and age are
        // checked in `deliver`.
        if (words.empty())
            co_return refusal(command, WatchWireText::noWords);
        co_return co_await deliver(command, std::move(words), false);
    }
    case WatchCommand::Kind::voiceAudio:
        co_return co_await evaluateRecording(command, audio);
    case WatchCommand::Kind::watchDefault:
        co_return co_await evaluateDefault(command);
    case WatchCommand::Kind::stop:
        co_return co_await evaluateStop(command);
    }
    // Each case above returns, so this answers a `kind` value outside the enumerators.
    co_return refusal(command, WatchWireText::requestIncomplete);
}

platform::Async<WatchAck> WatchCommandProcessor::evaluateApproval(const WatchCommand& command) {
    // Both optionals are dereferenced below, so this test has to come first.
    if (!command.approvalId || !command.decision)
        co_return refusal(command, WatchWireText::requestIncomplete);
    if (tooOld(command))
        co_return refusal(command, WatchWireText::approvalExpired);
    // The phone's current view decides, not what the watch displayed: the item may have been
    // handled or blocked since.
    const auto lookup = co_await port_->lookupApproval(command.sessionId, *command.approvalId);
    switch (lookup.kind) {
    case WatchApprovalLookup::Kind::blocked:
        co_return refusal(command, lookup.sentence);
    case WatchApprovalLookup::Kind::missing:
        co_return refusal(command, trWatch("这条确认已失效或已处理"));
    case WatchApprovalLookup::Kind::pending:
        break;
    }
    if (lookup.itemKind != WatchItemKind::approval)
        co_return refusal(command, WatchWireText::handleOnPhone);
    // The hold is demanded for `approveOnce` alone. Any other decision on the same risky item goes
    // through without it.
    if (requiresHold(lookup.risk) && *command.decision == WatchCommand::Decision::approveOnce &&
        !command.heldToConfirm)
        co_return refusal(command, WatchWireText::holdToConfirm);
    const auto sentence = co_await port_->decide(command.sessionId, *command.approvalId, *command.decision);
    co_return fromRefusal(command, sentence);
}

platform::Async<WatchAck>
WatchCommandProcessor::evaluateRecording(const WatchCommand& command,
                                         const std::optional<std::filesystem::path>& audio) {
    // Age is tested before the transcription and again in `deliver` after it. A recording that
    // expires while being transcribed is therefore refused with `dictationExpired`, not
    // `messageExpired`.
    if (tooOld(command))
        co_return refusal(command, WatchWireText::messageExpired);
    if (!audio)
        co_return refusal(command, WatchWireText::noRecording);
    const auto heard = co_await port_->transcribe(*audio);
    // On failure `text` holds the message to show, not recognised words.
    if (!heard.ok)
        co_return refusal(command, heard.text);
    auto words = trimmedWords(heard.text);
    if (!WatchTranscriptRule::isSendable(words))
        co_return refusal(command, WatchWireText::notHeard);
    co_return co_await deliver(command, std::move(words), true);
}

platform::Async<WatchAck> WatchCommandProcessor::evaluateDefault(const WatchCommand& command) {
    const auto choice = command.watchDefaultChoice();
    if (!choice)
        co_return refusal(command, WatchWireText::requestIncomplete);
    if (tooOld(command))
        co_return refusal(command, WatchWireText::settingExpired);
    const auto sentence = co_await port_->setWatchDefault(*choice);
    co_return fromRefusal(command, sentence);
}

platform::Async<WatchAck> WatchCommandProcessor::evaluateStop(const WatchCommand& command) {
    if (tooOld(command))
        co_return refusal(command, WatchWireText::interruptExpired);
    const auto sentence = co_await port_->interrupt(command.sessionId);
    co_return fromRefusal(command, sentence);
}

platform::Async<WatchAck> WatchCommandProcessor::deliver(const WatchCommand& command, std::string text,
                                                         bool echo) {
    // Counts characters of the trimmed text, not bytes; a text of exactly `maxVoiceLength` passes.
    if (platform::text::characterCount(text) > WatchCommand::maxVoiceLength)
        co_return refusal(command, WatchWireText::tooLong);
    if (tooOld(command))
        co_return refusal(command, WatchWireText::dictationExpired);
    WatchAck ack;
    // An empty session id means the words start a new task instead of going to a session.
    if (!command.sessionId.empty()) {
        if (const auto sentence = co_await port_->sendRefusal(command.sessionId))
            co_return refusal(command, *sentence);
        // `text` is passed as a copy, not moved, because the echo at the end still needs it.
        const auto result = co_await port_->deliver(text, command.sessionId);
        switch (result.kind) {
        case WatchSendResult::Kind::failed:
            co_return refusal(command, result.text);
        // Queued counts as applied: the ack keeps the success status and adds the flag and the
        // port's message.
        case WatchSendResult::Kind::queued:
            ack = success(command);
            ack.message = result.text;
            ack.queued = true;
            break;
        case WatchSendResult::Kind::sent:
            ack = success(command);
            break;
        }
    } else {
        const auto sentence = co_await port_->startNewTask(text);
        if (sentence)
            co_return refusal(command, *sentence);
        ack = success(command);
    }
    // Reached on success only, so a refused recording carries no transcript. Dictated text is not
    // echoed, as `evaluate` passes false for it.
    if (echo)
        ack.transcript = std::move(text);
    co_return ack;
}

} // namespace zentrova::watch
