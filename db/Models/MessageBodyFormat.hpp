/*
 * Pairs each body encoding with its stored name. These texts use hyphens, as in kx-box-v1, not the
 * underscores of the other enums, and have to match existing rows exactly.
 */
#pragma once
// How a message body is encoded (message.body_format).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class MessageBodyFormat { kxBoxV1, aesGcmV1, plain };

template <>
struct KXDBStringEnumTraits<MessageBodyFormat> {
    static constexpr std::string_view typeName = "MessageBodyFormat";
    static constexpr auto table = platform::makeWireTable<MessageBodyFormat>(
        std::pair{MessageBodyFormat::kxBoxV1, "kx-box-v1"},
        std::pair{MessageBodyFormat::aesGcmV1, "aes-gcm-v1"}, std::pair{MessageBodyFormat::plain, "plain"});
};

} // namespace zentrova::db
