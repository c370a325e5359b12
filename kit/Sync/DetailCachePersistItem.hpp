#pragma once
// One message of a page to store in the local message cache, body sealed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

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

    /// An item whose size, when not given, is the byte count of the body (0 without one).
    static DetailCachePersistItem
    make(std::string messageID, std::optional<std::int64_t> seq, std::string role, std::string kind,
         std::int64_t createdMs, std::optional<std::string> nativeRecordID,
         std::optional<std::string> originLocalID, std::optional<std::vector<std::uint8_t>> bodyEnc,
         std::optional<std::int64_t> sizeBytes, std::optional<std::string> plaintext) {
        const std::int64_t size =
            sizeBytes ? *sizeBytes : (bodyEnc ? static_cast<std::int64_t>(bodyEnc->size()) : 0);
        return {std::move(messageID),     std::move(seq),     std::move(role),
                std::move(kind),          createdMs,          std::move(nativeRecordID),
                std::move(originLocalID), std::move(bodyEnc), size,
                std::move(plaintext)};
    }

    friend bool operator==(const DetailCachePersistItem&, const DetailCachePersistItem&) = default;
};

} // namespace zentrova::kit
