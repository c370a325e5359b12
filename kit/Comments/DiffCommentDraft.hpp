#pragma once
// A comment as the draft store keeps it: whether it is chosen for the next message to the agent, and
// the local id of the message that carried it once sent.

#include "kit/Comments/DiffComment.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct DiffCommentDraft {
    DiffComment comment;
    bool isSelected = false;
    /// Set when the message carrying the draft is sent; never cleared.
    std::optional<std::string> sentLocalId;

    const std::string& id() const { return comment.id; }
    bool isSent() const { return sentLocalId.has_value(); }

    /// "comment" and "isSelected" required; "sentLocalId" may be missing or null. Throws JsonError.
    static DiffCommentDraft decode(const platform::Json& json);
    /// Leaves "sentLocalId" out when absent.
    platform::Json encode() const;
    friend bool operator==(const DiffCommentDraft&, const DiffCommentDraft&) = default;
};

} // namespace zentrova::kit
