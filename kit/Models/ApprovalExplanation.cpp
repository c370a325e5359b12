/*
 * Produces altered copies of an explanation while the original stays as it was, and pins the size
 * of the code table at build time.
 */
#include "kit/Models/ApprovalExplanation.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::kit {

// A row added to or dropped from codeNames stops the build until this number follows.
static_assert(ApprovalExplanation::codeNames.entries.size() == 48);

ApprovalExplanation ApprovalExplanation::withText(const std::optional<std::string>& newText) const {
    if (!newText)
        return *this;
    std::string trimmed = platform::text::trim(*newText, platform::text::isSpaceOrNewline);
    if (trimmed.empty())
        return *this;
    ApprovalExplanation copy = *this;
    copy.text = std::move(trimmed);
    return copy;
}

ApprovalExplanation ApprovalExplanation::with(Risk newRisk) const {
    ApprovalExplanation copy = *this;
    copy.risk = newRisk;
    return copy;
}

} // namespace zentrova::kit
