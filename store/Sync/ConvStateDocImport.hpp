#pragma once
// Reads the conversation state in either the current document form or the earlier local form (a
// version and one flags object per conversation), which the legacy import and the first relay
// exchange after it meet.

#include "platform/crypto/Bytes.hpp"
#include "store/Sync/ConvStateDoc.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace zentrova::store {

struct ConvStateDocImport {
    /// The earlier local form.
    struct ArchivedValue {
        std::int64_t v = 1;
        std::map<std::string, ConversationFlags> states{};
    };

    /// Throws the JSON reader's errors and UsageSnapshotCodecError unsupportedSchema for a version
    /// other than 1 in either form.
    static ConvStateDoc convert(const platform::Bytes& stored);
    static ConvStateDoc convert(std::string_view stored);
};

} // namespace zentrova::store
