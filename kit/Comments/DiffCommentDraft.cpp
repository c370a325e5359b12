/*
 * Maps a draft to and from its JSON object, with the nested comment handled by DiffComment's own
 * decode and encode.
 */
#include "kit/Comments/DiffCommentDraft.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

DiffCommentDraft DiffCommentDraft::decode(const platform::Json& j) {
    json::requireObject(j, "diff comment draft");
    return DiffCommentDraft{.comment = DiffComment::decode(json::requiredMember(j, "comment")),
                            .isSelected = json::requiredBool(j, "isSelected"),
                            .sentLocalId = json::optionalString(j, "sentLocalId")};
}

platform::Json DiffCommentDraft::encode() const {
    platform::Json j{{"comment", comment.encode()}, {"isSelected", isSelected}};
    // decode accepts a missing member, so an unsent draft needs no null here.
    if (sentLocalId)
        j["sentLocalId"] = *sentLocalId;
    return j;
}

} // namespace zentrova::kit
