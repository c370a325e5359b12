#pragma once
// The assistant client: every exchange with the assistant is one named remote call through an
// injected transport (machine id, call name, params JSON text in; answer bytes out) under one of three
// deadlines. An answer is one JSON object; "ok" true means the result's own keys stand beside it,
// anything else is a failure read from "code", "message" and "error". The client keeps no state.

#include "domain/Zent/ZentAutonomy.hpp"
#include "domain/Zent/ZentRPC.hpp"
#include "domain/Zent/ZentSession.hpp"
#include "platform/Error.hpp"
#include "platform/Json.hpp"
#include "zent/ZentAssistantInfo.hpp"
#include "zent/ZentCron.hpp"
#include "zent/ZentDeadline.hpp"
#include "zent/ZentDisplay.hpp"
#include "zent/ZentIdentity.hpp"
#include "zent/ZentModel.hpp"
#include "zent/ZentSettings.hpp"
#include "zent/ZentStatus.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::zent {

class ZentClientError : public Error {
public:
    enum class Kind {
        /// The call did not reach an answer: the transport failed, or the deadline passed first
        /// (reason "timeout").
        hostOffline,
        /// The computer answered with a failure object.
        rpc,
        /// The answer is not a JSON object, or a success answer does not decode into the result.
        malformedResponse,
    };

    static ZentClientError hostOffline(std::string reason);
    static ZentClientError rpc(domain::ZentRpcFailure failure);
    static ZentClientError malformedResponse();

    Kind kind;
    /// The failure of an `rpc` error; empty otherwise.
    domain::ZentRpcFailure failure;
    /// The reason of a `hostOffline` error; empty otherwise.
    std::string reason;

    /// What may be shown as the computer's own words: the message of a "request-failed" failure when
    /// it is not empty; nothing for every other error.
    std::optional<std::string> safeMessage() const;

    friend bool operator==(const ZentClientError& a, const ZentClientError& b) {
        return a.kind == b.kind && a.failure == b.failure && a.reason == b.reason;
    }

private:
    ZentClientError(Kind kind, domain::ZentRpcFailure failure, std::string reason, const std::string& text);
};

/// Sends one remote call to a computer and yields the answer's bytes; callable from any thread.
using ZentTransport = std::function<platform::Async<std::string>(std::string machineID, std::string method,
                                                                 std::string paramsJSON)>;

struct ZentClient {
    /// The standard deadlines, in seconds: every call, enabling the assistant, creating and deleting one.
    static constexpr double defaultTimeout = 12;
    static constexpr double defaultEnableTimeout = 75;
    static constexpr double defaultLifecycleTimeout = 190;

    ZentTransport transport;
    double timeout = defaultTimeout;
    double enableTimeout = defaultEnableTimeout;
    double lifecycleTimeout = defaultLifecycleTimeout;
    /// Where deadlines are measured and waited for; the boot-time clock and system timers by default.
    ZentTiming timing = ZentTiming::system();

    /// One remote call: the params written as text (`paramsText`), the transport run once under
    /// `deadline` (the client's `timeout` when none), the answer decoded as R. The caller's
    /// cancellation stays a CancellationError, a ZentClientError of the transport passes unchanged and
    /// any other transport failure becomes hostOffline with its description; decoding errors pass
    /// unchanged.
    template <typename R>
    platform::Async<R> call(std::string machineID, std::string method, platform::Json params,
                            std::optional<double> deadline = std::nullopt) const {
        auto bytes = co_await send(std::move(machineID), std::move(method), params, deadline);
        co_return decode<R>(bytes);
    }

    /// "zent-status" with no params under `timeout`; no fallback, retry or cache.
    platform::Async<ZentStatus> status(std::string machineID) const;

    // One operation per remote call of the assistant: the call's name, its params (with "assistant"
    // for the calls that address one assistant, optional arguments left out when absent) and its
    // deadline. Failures as `call`.
    platform::Async<ZentEnableResult> enable(std::string machineID) const;
    platform::Async<ZentDisableResult> disable(std::string machineID) const;
    platform::Async<ZentModelInfo> modelGet(std::string machineID, std::string assistant) const;
    platform::Async<ZentModelList> modelList(std::string machineID, std::string assistant) const;
    platform::Async<ZentModelSetResult> modelSet(std::string machineID, std::string assistant,
                                                 std::string model) const;
    platform::Async<domain::ZentSessionListResult> sessionList(std::string machineID,
                                                               std::string assistant) const;
    platform::Async<domain::ZentSessionCreateResult> sessionCreate(std::string machineID,
                                                                   std::string assistant) const;
    platform::Async<domain::ZentSessionRenameResult> sessionRename(std::string machineID,
                                                                   std::string assistant,
                                                                   std::string sessionID,
                                                                   std::string title) const;
    platform::Async<domain::ZentSessionDeleteResult>
    sessionDelete(std::string machineID, std::string assistant, std::string sessionID) const;
    platform::Async<domain::ZentSearchResult> search(std::string machineID, std::string assistant,
                                                     std::string query) const;
    platform::Async<domain::ZentActivityListResult> activityList(std::string machineID, std::string assistant,
                                                                 std::int64_t limit) const;
    platform::Async<ZentCronListResult> cronList(std::string machineID, std::string assistant,
                                                 std::int64_t offset, std::int64_t limit) const;
    platform::Async<ZentCronJob> cronCreate(std::string machineID, std::string assistant, std::string prompt,
                                            std::string schedule, std::optional<std::string> name) const;
    platform::Async<ZentCronJob> cronUpdate(std::string machineID, std::string assistant, std::string id,
                                            std::optional<std::string> prompt,
                                            std::optional<std::string> schedule,
                                            std::optional<std::string> name) const;
    platform::Async<ZentCronJob> cronPause(std::string machineID, std::string assistant,
                                           std::string id) const;
    platform::Async<ZentCronJob> cronResume(std::string machineID, std::string assistant,
                                            std::string id) const;
    platform::Async<ZentCronJob> cronTrigger(std::string machineID, std::string assistant,
                                             std::string id) const;
    platform::Async<ZentCronDeleteResult> cronDelete(std::string machineID, std::string assistant,
                                                     std::string id) const;
    platform::Async<ZentDisplayStatus> displayStatus(std::string machineID, std::string assistant) const;
    platform::Async<ZentDisplayThumbnail> displayThumbnail(std::string machineID,
                                                           std::string assistant) const;
    platform::Async<domain::ZentSessionOpenResult>
    sessionOpen(std::string machineID, std::string assistant,
                std::optional<std::string> storedSessionID) const;
    platform::Async<domain::ZentAutonomyGetData>
    autonomyGet(std::string machineID, std::string assistant,
                std::optional<std::string> storedSessionID) const;
    platform::Async<domain::ZentAutonomySetData> autonomySet(std::string machineID, std::string assistant,
                                                             std::string storedSessionID,
                                                             domain::ZentAutonomyKind kind,
                                                             domain::ZentAutonomyOp op,
                                                             std::optional<std::string> arg) const;
    platform::Async<ZentNotifyState> notifyGet(std::string machineID, std::string assistant) const;
    platform::Async<ZentNotifyState> notifySet(std::string machineID, std::string assistant,
                                               bool enabled) const;
    platform::Async<ZentApprovalsInfo> approvalsGet(std::string machineID, std::string assistant) const;
    platform::Async<ZentApprovalsInfo> approvalsSet(std::string machineID, std::string assistant,
                                                    ZentApprovalsMode mode) const;
    platform::Async<ZentIdentityContent> identityGet(std::string machineID, std::string assistant,
                                                     ZentIdentityPart part) const;
    platform::Async<ZentIdentityWrite> identitySet(std::string machineID, std::string assistant,
                                                   ZentIdentityPart part, std::string text,
                                                   std::string hash) const;
    platform::Async<ZentAssistantListResult> assistantList(std::string machineID) const;
    platform::Async<ZentAssistantInfo> assistantCreate(std::string machineID, std::string name,
                                                       std::string avatar, std::string lang) const;
    platform::Async<ZentAssistantInfo> assistantUpdate(std::string machineID, std::string id,
                                                       std::optional<std::string> name,
                                                       std::optional<std::string> avatar,
                                                       std::optional<std::int64_t> order) const;
    platform::Async<ZentAssistantDeleteResult> assistantDelete(std::string machineID, std::string id,
                                                               std::string confirmName) const;

    /// The answer bytes of one call, with the failures of `call` (before decoding).
    platform::Async<std::string> send(std::string machineID, std::string method, const platform::Json& params,
                                      std::optional<double> deadline) const;

    /// The compact text of a params object, keys sorted; "{}" when the value cannot be written as JSON
    /// (a number that is not finite, text that is not UTF-8).
    static std::string paramsText(const platform::Json& params);
    /// The params with "assistant" set to `assistant`, replacing what was there.
    static platform::Json scoped(const std::string& assistant, platform::Json params);

    /// Runs the transport call under a deadline of `seconds` (not finite: no deadline; zero or less:
    /// none to wait). An expired deadline fails with hostOffline "timeout"; the operation's own errors
    /// and the caller's cancellation pass through unchanged.
    static platform::Async<std::string> withTimeout(ZentTiming timing, double seconds,
                                                    std::function<platform::Async<std::string>()> operation);

    /// The object of an answer, or throws malformedResponse for anything else.
    static platform::Json answerObject(std::string_view bytes);
    /// The failure that a non-success answer object stands for.
    static domain::ZentRpcFailure failure(const platform::Json& answer);
    /// True when the answer's "ok" is JSON true.
    static bool isSuccess(const platform::Json& answer);

    /// The result of one answer: T decoded from the whole object when "ok" is true; otherwise throws
    /// rpc with the answer's failure, and malformedResponse when the answer is no object or does not
    /// decode.
    template <typename T>
    static T decode(std::string_view bytes) {
        platform::Json answer = answerObject(bytes);
        if (!isSuccess(answer))
            throw ZentClientError::rpc(failure(answer));
        try {
            return T::decode(answer);
        } catch (const platform::JsonError&) {
            throw ZentClientError::malformedResponse();
        }
    }
};

} // namespace zentrova::zent
