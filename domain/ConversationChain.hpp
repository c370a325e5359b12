#pragma once
// One conversation as the surfaces use it: the primary member that stands for it in lists and all
// member sessions, oldest first.

#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

class ConversationChain {
public:
    /// Puts the primary in front of `memberIDs` when the list does not hold it.
    ConversationChain(std::string primaryID, std::vector<std::string> memberIDs);
    /// The chain of a single session.
    static ConversationChain standalone(const std::string& id);

    const std::string& primaryID() const { return primaryID_; }
    /// Oldest member first, newest last; always holds the primary.
    const std::vector<std::string>& memberIDs() const { return memberIDs_; }

    bool isStandalone() const { return memberIDs_.size() == 1; }
    const std::string& newestID() const;
    const std::string& oldestID() const;
    bool contains(const std::string& id) const;
    /// The member before the first occurrence of `id`; nothing for the first member or a non-member.
    std::optional<std::string> previous(const std::string& id) const;
    /// The member after the first occurrence of `id`; nothing for the last member or a non-member.
    std::optional<std::string> next(const std::string& id) const;
    /// Newest first: the order in which history is paged.
    std::vector<std::string> pagingOrder() const;

    friend bool operator==(const ConversationChain&, const ConversationChain&) = default;

private:
    std::string primaryID_;
    std::vector<std::string> memberIDs_;
};

} // namespace zentrova::domain
