#pragma once
// What the phone does for the watch's commands: look up and decide approvals, send text to a
// session, start a task, set the voice default, interrupt an agent, transcribe a recording. The
// phone app implements it; every member runs on the main queue.

#include "platform/runtime/Async.hpp"
#include "watchkit/WatchCommand.hpp"
#include "watchkit/WatchItemEnums.hpp"
#include "watchkit/WatchSendResult.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::watch {

/// What the phone knows now about an approval the watch answered.
struct WatchApprovalLookup {
    enum class Kind { blocked, pending, missing };
    Kind kind = Kind::missing;
    /// blocked: the sentence to show.
    std::string sentence;
    /// pending: the item's kind and risk as the phone sees them now.
    WatchItemKind itemKind = WatchItemKind::approval;
    WatchRisk risk = WatchRisk::normal;

    static WatchApprovalLookup blocked(std::string sentence) {
        return {Kind::blocked, std::move(sentence), WatchItemKind::approval, WatchRisk::normal};
    }
    static WatchApprovalLookup pending(WatchItemKind kind, WatchRisk risk) {
        return {Kind::pending, {}, kind, risk};
    }
    static WatchApprovalLookup missing() { return {}; }
};

/// The result of speech recognition: the recognised text, or the message to show.
struct WatchTranscription {
    bool ok = false;
    std::string text;
    static WatchTranscription recognised(std::string text) { return {true, std::move(text)}; }
    static WatchTranscription failed(std::string message) { return {false, std::move(message)}; }
};

/// Members that give an optional text give nothing on success and the sentence to show otherwise.
class WatchCommandPort {
public:
    using Refusal = std::optional<std::string>;
    virtual ~WatchCommandPort() = default;

    virtual platform::Async<WatchApprovalLookup> lookupApproval(std::string sessionId,
                                                                std::string approvalId) = 0;
    virtual platform::Async<Refusal> decide(std::string sessionId, std::string approvalId,
                                            WatchCommand::Decision decision) = 0;
    /// Nothing when text may be sent to the session now.
    virtual platform::Async<Refusal> sendRefusal(std::string sessionId) = 0;
    virtual platform::Async<Refusal> send(std::string text, std::string sessionId) = 0;
    /// By default each refuses with its "unsupported" wire text.
    virtual platform::Async<Refusal> startNewTask(std::string text);
    virtual platform::Async<Refusal> setWatchDefault(WatchDefaultChoice choice);
    virtual platform::Async<Refusal> interrupt(std::string sessionId);
    /// By default `send`: nothing gives sent, a sentence gives failed with it.
    virtual platform::Async<WatchSendResult> deliver(std::string text, std::string sessionId);
    /// By default fails with the "speech unavailable" wire text.
    virtual platform::Async<WatchTranscription> transcribe(std::filesystem::path audio);
    /// The phone's current account scope, or nothing.
    virtual std::optional<std::string> currentScope() const = 0;
};

} // namespace zentrova::watch
