#pragma once
// Why a computer refused to resume a conversation, read from the error body of a failed resume call
// and kept with a retained send; also an error that sends raise.

#include "platform/Error.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zentrova::kit {

enum class ComputerResumeIssueCase {
    /// The computer needs the user to log in again first.
    loginRequired,
    /// The computer cannot resume this conversation.
    conversationUnavailable
};

inline constexpr auto computerResumeIssueWire = platform::makeWireTable<ComputerResumeIssueCase>(
    std::pair{ComputerResumeIssueCase::loginRequired, "resume-login-required"},
    std::pair{ComputerResumeIssueCase::conversationUnavailable, "resume-key-unavailable"});

class ComputerResumeIssue : public Error {
public:
    explicit ComputerResumeIssue(ComputerResumeIssueCase issue);

    /// The issue whose text value is exactly `text`; nothing otherwise.
    static std::optional<ComputerResumeIssue> fromRawValue(std::string_view text);
    std::string_view rawValue() const { return computerResumeIssueWire.name(issue); }

    /// Reads a failed resume call's error body: a JSON object whose "type", when present, is
    /// "error", with a string "error" or "errorMessage", and a code under "code" or, failing that,
    /// under "errorDetails"."code". Nothing for any other body or code.
    static std::optional<ComputerResumeIssue> decode(std::span<const std::uint8_t> body);

    bool operator==(const ComputerResumeIssue& other) const { return issue == other.issue; }

    ComputerResumeIssueCase issue;
};

} // namespace zentrova::kit
