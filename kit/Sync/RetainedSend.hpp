#pragma once
// A message the device kept back after a send could not be completed, offered to the user to retry
// or discard.

#include "kit/Sync/ComputerResumeIssue.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct RetainedSend {
    /// The kept message's local id.
    std::string id;
    std::string text;
    std::vector<std::string> attachmentNames;
    /// The relay may already hold the message; sending again may duplicate it.
    bool mayHaveArrived = false;
    /// The send can be repeated from what the device kept.
    bool canRetry = false;
    /// Never present when `mayHaveArrived`.
    std::optional<ComputerResumeIssue> resumeIssue;

    /// Drops the resume issue when the message may have arrived.
    RetainedSend(std::string localId, std::string body, std::vector<std::string> names, bool mayArrive,
                 bool retryable, std::optional<ComputerResumeIssue> issue)
        : id(std::move(localId))
        , text(std::move(body))
        , attachmentNames(std::move(names))
        , mayHaveArrived(mayArrive)
        , canRetry(retryable)
        , resumeIssue(mayArrive ? std::nullopt : std::move(issue)) {}

    friend bool operator==(const RetainedSend&, const RetainedSend&) = default;
};

} // namespace zentrova::kit
