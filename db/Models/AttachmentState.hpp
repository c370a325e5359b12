#pragma once
// The state column of the first schema's attachment table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class AttachmentState { uploading, uploaded, downloaded, expired, failed };

template <>
struct KXDBStringEnumTraits<AttachmentState> {
    static constexpr std::string_view typeName = "AttachmentState";
    static constexpr auto table = platform::makeWireTable<AttachmentState>(
        std::pair{AttachmentState::uploading, "uploading"}, std::pair{AttachmentState::uploaded, "uploaded"},
        std::pair{AttachmentState::downloaded, "downloaded"}, std::pair{AttachmentState::expired, "expired"},
        std::pair{AttachmentState::failed, "failed"});
};

} // namespace zentrova::db
