#pragma once
// Sends replies typed here into account sessions, encrypted as the phone would send them, and
// confirms them by the relay's receipt or by reading the session back. Every check that can refuse a
// reply runs before anything is written; from the receipt file on, the reply text survives any
// failure. Operations run one at a time on the actor's strand; while one waits for the relay another
// may start, and `inFlight` keeps two sends from one session apart.

#include "app/Sessions/DaemonSessionChild.hpp"
#include "app/SessionsWindow/AccountReplyReceipts.hpp"
#include "app/SessionsWindow/AccountReplySending.hpp"
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "platform/runtime/Actor.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace zentrova::app {

class SelectedAccountReply final : public platform::Actor, public AccountReplySending {
public:
    /// The daemon's running sessions; nothing when the daemon could not be asked.
    using Children = std::function<platform::Async<std::optional<std::vector<DaemonSessionChild>>>()>;

    static constexpr int readBackLimit = 100;
    static constexpr std::int64_t readBackBytes = 262144;

    SelectedAccountReply(SelectedAccountTranscript channel, std::filesystem::path folder, Children children);
    SelectedAccountReply(SelectedAccountTranscript channel, std::filesystem::path folder, Children children,
                         const platform::Executor& executor);

    platform::Async<AccountReplyResult> send(std::string text, AccountReplyTarget target,
                                             AccountTranscriptVersion displayed) override;
    platform::Async<std::set<std::string>> confirmedIDs(SessionWindowTranscript transcript) override;
    platform::Async<void> finish(std::set<std::string> ids, AccountTranscriptVersion version) override;

    /// Trimmed of white space and line breaks at both ends.
    static std::string trimmed(std::string_view text);

private:
    platform::Async<AccountReplyResult> sendOnStrand(std::string text, AccountReplyTarget target,
                                                     AccountTranscriptVersion displayed);
    platform::Async<AccountReplyResult> sendChecked(std::string reply, AccountReplyTarget target,
                                                    AccountTranscriptVersion displayed);

    /// The daemon's account identity is still `account`.
    bool sameAccount(const UsageAccountContext& account) const;

    SelectedAccountTranscript channel_;
    AccountReplyReceipts receipts_;
    Children children_;
    std::set<std::string> inFlight_;
};

} // namespace zentrova::app
