#pragma once
// One file attached to a composer draft, as described in the draft's attachments JSON.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct DraftAttachment {
    std::string id;
    std::string name;
    std::optional<std::string> mime{};
    std::optional<std::int64_t> size{};
    /// A file on this computer; an attachment whose file is gone is dropped when the draft is read.
    std::optional<std::string> localPath{};
    std::optional<std::string> kind{};

    friend bool operator==(const DraftAttachment&, const DraftAttachment&) = default;
};

} // namespace zentrova::store
