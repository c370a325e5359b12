#include "domain/ConversationChain.hpp"

#include <algorithm>

namespace zentrova::domain {

ConversationChain::ConversationChain(std::string primaryID, std::vector<std::string> memberIDs)
    : primaryID_(std::move(primaryID))
    , memberIDs_(std::move(memberIDs)) {
    if (std::find(memberIDs_.begin(), memberIDs_.end(), primaryID_) == memberIDs_.end())
        memberIDs_.insert(memberIDs_.begin(), primaryID_);
}

ConversationChain ConversationChain::standalone(const std::string& id) {
    return ConversationChain(id, {id});
}

const std::string& ConversationChain::newestID() const {
    return memberIDs_.empty() ? primaryID_ : memberIDs_.back();
}

const std::string& ConversationChain::oldestID() const {
    return memberIDs_.empty() ? primaryID_ : memberIDs_.front();
}

bool ConversationChain::contains(const std::string& id) const {
    return std::find(memberIDs_.begin(), memberIDs_.end(), id) != memberIDs_.end();
}

std::optional<std::string> ConversationChain::previous(const std::string& id) const {
    auto it = std::find(memberIDs_.begin(), memberIDs_.end(), id);
    if (it == memberIDs_.end() || it == memberIDs_.begin())
        return std::nullopt;
    return *std::prev(it);
}

std::optional<std::string> ConversationChain::next(const std::string& id) const {
    auto it = std::find(memberIDs_.begin(), memberIDs_.end(), id);
    if (it == memberIDs_.end() || std::next(it) == memberIDs_.end())
        return std::nullopt;
    return *std::next(it);
}

std::vector<std::string> ConversationChain::pagingOrder() const {
    return std::vector<std::string>(memberIDs_.rbegin(), memberIDs_.rend());
}

} // namespace zentrova::domain
