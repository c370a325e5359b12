#pragma once
// A conversation's composer draft as stored, and the new-task composer's draft with its form fields.

#include "store/Drafts/DraftAttachment.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::store {

struct ConversationDraft {
    std::string conversationID;
    std::string text;
    std::vector<DraftAttachment> attachments{};
    /// Attachments left out because their local file no longer exists.
    int droppedAttachmentCount = 0;
    std::int64_t rev = 0;
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;

    friend bool operator==(const ConversationDraft&, const ConversationDraft&) = default;
};

struct NewTaskDraftRecord {
    std::string text;
    std::map<std::string, std::string> fields{};
    std::vector<DraftAttachment> attachments{};
    int droppedAttachmentCount = 0;
    std::int64_t rev = 0;
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;

    friend bool operator==(const NewTaskDraftRecord&, const NewTaskDraftRecord&) = default;
};

} // namespace zentrova::store
