#pragma once
// One message of a page to store in the local message cache, body sealed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::store {

struct DetailCachePersistItem {
    std::string messageID{};
    std::optional<std::int64_t> seq{};
    std::string role{};
    std::string kind{};
    std::int64_t createdMs = 0;
    std::optional<std::string> nativeRecordID{};
    std::optional<std::string> originLocalID{};
    std::optional<std::vector<std::uint8_t>> bodyEnc{};
    std::int64_t sizeBytes = 0;
    /// For the search index; never stored here.
    std::optional<std::string> plaintext{};
};

} // namespace zentrova::store
