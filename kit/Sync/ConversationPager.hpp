#pragma once
// Which member of a conversation chain to page next: the newest member is opened and drained of older
// pages before the member it continues is touched. Pure.

#include "domain/ConversationChain.hpp"

#include <map>
#include <set>
#include <string>

namespace zentrova::kit {

struct ConversationPager {
    /// What the caller knows of one member's history.
    struct MemberState {
        /// The member's newest page has been fetched.
        bool isLoaded = false;
        /// Older history of the member remains to be fetched.
        bool hasOlder = false;
        friend bool operator==(const MemberState&, const MemberState&) = default;
    };

    /// The next paging action: fetch a member's newest page, its next older page, or nothing.
    class Step {
    public:
        enum class Case { open, loadOlder, done };
        static Step open(std::string memberID) { return {Case::open, std::move(memberID)}; }
        static Step loadOlder(std::string memberID) { return {Case::loadOlder, std::move(memberID)}; }
        static Step done() { return {Case::done, {}}; }

        Case which() const { return case_; }
        /// Empty for `done`.
        const std::string& memberID() const { return memberID_; }
        friend bool operator==(const Step&, const Step&) = default;

    private:
        Step(Case which, std::string memberID)
            : case_(which)
            , memberID_(std::move(memberID)) {}
        Case case_;
        std::string memberID_;
    };

    static Step nextStep(const domain::ConversationChain& chain,
                         const std::map<std::string, MemberState>& state,
                         const std::set<std::string>& skipping);
};

} // namespace zentrova::kit
