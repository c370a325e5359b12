#pragma once
// The reply sender as the sessions window model holds it: send a reply, ask which pending replies a
// transcript now shows, settle them. None of the operations fails.

#include "app/Sessions/AccountReplyTarget.hpp"
#include "app/SessionsWindow/AccountReplyResult.hpp"
#include "app/SessionsWindow/AccountTranscriptVersion.hpp"
#include "platform/runtime/Async.hpp"

#include <set>
#include <string>

namespace zentrova::app {

struct SessionWindowTranscript;

class AccountReplySending {
public:
    AccountReplySending() = default;
    AccountReplySending(const AccountReplySending&) = delete;
    AccountReplySending& operator=(const AccountReplySending&) = delete;
    virtual ~AccountReplySending() = default;

    virtual platform::Async<AccountReplyResult> send(std::string text, AccountReplyTarget target,
                                                     AccountTranscriptVersion displayed) = 0;
    virtual platform::Async<std::set<std::string>> confirmedIDs(SessionWindowTranscript transcript) = 0;
    virtual platform::Async<void> finish(std::set<std::string> ids, AccountTranscriptVersion version) = 0;
};

} // namespace zentrova::app
