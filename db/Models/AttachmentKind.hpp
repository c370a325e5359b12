#pragma once
// The kind column of the first schema's attachment table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class AttachmentKind { image, pdf, text, archive, other };

template <>
struct KXDBStringEnumTraits<AttachmentKind> {
    static constexpr std::string_view typeName = "AttachmentKind";
    static constexpr auto table = platform::makeWireTable<AttachmentKind>(
        std::pair{AttachmentKind::image, "image"}, std::pair{AttachmentKind::pdf, "pdf"},
        std::pair{AttachmentKind::text, "text"}, std::pair{AttachmentKind::archive, "archive"},
        std::pair{AttachmentKind::other, "other"});
};

} // namespace zentrova::db
