#pragma once
// Reads an account session of the relay with the daemon's account identity: checks the request,
// derives the account keys, fetches and decrypts the session record and decides whether this computer
// may type into the session. Every failure of an account read becomes one AccountTranscriptIssue
// through `rethrowMapped`. A plain value; nothing is cached.

#include "app/Sessions/UsageAccountContext.hpp"
#include "app/SessionsWindow/AccountTranscriptIssue.hpp"
#include "app/SessionsWindow/AccountTranscriptReading.hpp"
#include "app/SessionsWindow/AccountTranscriptTransport.hpp"
#include "app/SessionsWindow/AccountTranscriptVersion.hpp"
#include "app/SessionsWindow/DisplayedReplyReporting.hpp"
#include "app/SessionsWindow/SelectedAccountAccess.hpp"
#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "platform/runtime/Async.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {
class HttpSession;
class Sleeper;
} // namespace zentrova::platform
namespace zentrova::kit {
class AccountKeys;
class ChatItem;
} // namespace zentrova::kit

namespace zentrova::app {

class AccountSecretStoring;

struct SelectedAccountTranscript : DisplayedReplyReporting, AccountTranscriptReading {
    // The relay pages of one read.
    static constexpr int pageLimit = 100;
    static constexpr std::int64_t pageBytes = 262144;
    static constexpr int olderPagesPerRead = 3;
    static constexpr int olderPagesPerEarlierRead = 4;

    /// The daemon's current account identity, loaded afresh at every call; may run on any thread.
    using ContextSource = std::function<std::optional<UsageAccountContext>()>;
    using TransportFactory =
        std::function<std::shared_ptr<AccountTranscriptTransport>(const UsageAccountContext&)>;

    ContextSource context;
    /// Asked first for the account secret; the context's own secret otherwise.
    std::shared_ptr<AccountSecretStoring> secretStore;
    /// Required: reaches the relay for the context.
    TransportFactory transport;

    /// The relay client for the context's server and token on `session`, its retries waiting on
    /// `sleeper`, logging nothing.
    static TransportFactory relayTransport(std::shared_ptr<platform::HttpSession> session,
                                           std::shared_ptr<platform::Sleeper> sleeper);

    /// True for 1 to 256 bytes of ASCII letters, digits, "_" and "-".
    static bool isValidSessionID(std::string_view id);

    /// Selects the session. Throws AccountTranscriptIssue or CancellationError; `prior`, the version an
    /// earlier read of the same transcript saw, must belong to the same server, account, computer and
    /// session.
    platform::Async<SelectedAccountAccess> select(std::string sessionID,
                                                  std::optional<AccountTranscriptVersion> prior) const;
    /// The account's keys; throws AccountTranscriptIssue notSignedIn when no usable 32-byte secret
    /// derives keys that own the context's content public key.
    kit::AccountKeys contentKeys(const UsageAccountContext& account) const;

    /// Throws what an account read fails with for `failure`, seen while `inUse` was the account:
    /// issues unchanged, crypto version and tombstone failures as newerVersion and removed, a transport
    /// failure as offline (or notSignedIn when the account changed meanwhile), cancellation unchanged,
    /// and everything else, relay error statuses included, as unavailable.
    [[noreturn]] void rethrowMapped(std::exception_ptr failure,
                                    const std::optional<UsageAccountContext>& inUse) const;
    /// Marks the reply read in the account's read marks, after selecting its session anew: throws the
    /// selection's issue, unavailable when the session, its key or the account moved on since the
    /// reply was shown (nothing is written then), the key derivation's issue, the sync's failure or
    /// CancellationError.
    platform::Async<void> reportDisplayed(DisplayedAccountReply reply) const override;

    /// Reads the session's newest messages backwards into a window transcript: reuses `previous` when
    /// nothing changed, keeps its window while the data key is the same, and loads older pages while
    /// the rendered rows lack a prompt or a reply, the previous window reached further back, or (for
    /// `earlier`) nothing new became visible; at most 4 pages per read.
    platform::Async<SessionWindowTranscript> read(std::string sessionID,
                                                  std::optional<SessionWindowTranscript> previous,
                                                  AccountTranscriptRequest request) const override;
    /// The window rows of chat items: prompts, the last reply of each turn, and notices for messages
    /// that cannot be shown; no account field is set.
    static SessionWindowTranscript render(const std::vector<kit::ChatItem>& items, bool truncated);

    /// True when `failure` is a failure of the HTTP transfer itself (no answer from the relay).
    static bool isTransportFailure(const std::exception_ptr& failure);
};

} // namespace zentrova::app
