#pragma once
// Why an attachment record breaks a rule; the raw value travels to the phone as an ack's reason.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TerminalAttachmentRejection {
    enum class Code { tooBig, unsupportedType, tooMany, empty };

    Code code;

    /// "attachment-too-big", "attachment-type", "attachment-too-many", "attachment-empty".
    std::string_view rawValue() const;
    /// Exactly the four raw values; nothing for any other text.
    static std::optional<TerminalAttachmentRejection> fromRawValue(std::string_view raw);
    /// The user-facing text in the interface language.
    std::string message() const;

    friend bool operator==(const TerminalAttachmentRejection&, const TerminalAttachmentRejection&) = default;
};

} // namespace zentrova::kit
