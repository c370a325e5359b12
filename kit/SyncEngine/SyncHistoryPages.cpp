/*
 * Reads pages of a session's history through the caller's port and turns raw bytes, from a page
 * answer or a decrypted relay row, into parsed values without keeping state between calls.
 */
#include "kit/SyncEngine/SyncHistoryPages.hpp"

#include "kit/Sync/RelayHistoryCodec.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"

#include <string_view>

namespace zentrova::kit::sync_history {

platform::Async<RelayHistoryPage> fetchPage(SyncHistoryPageSource& source, std::string machineId,
                                            SessionCrypto machineCrypto, std::string sessionId,
                                            std::optional<std::string> beforeCursor) {
    auto params = RelayHistoryCodec::pageRequest(sessionId, beforeCursor, RelayHistoryCodec::pageLimit,
                                                 RelayHistoryCodec::pageMaxBytes);
    // The answer stays in a local because the view handed to the decoder below owns nothing and
    // needs these bytes alive until decoding returns.
    auto reply =
        co_await source.historyPage(std::move(machineId), std::move(params), std::move(machineCrypto));
    co_return RelayHistoryCodec::decodePage(
        std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
}

void collectToolResults(const RelayHistoryPage& page, std::map<std::string, platform::Json>& results) {
    // Since emplace never overwrites, the first result stored for an id wins, across pages too
    // when the same map is passed again.
    for (const auto& record : page.records)
        if (record.kind == "raw" && record.body.is_object())
            for (auto& [id, result] : RelayHistoryMaterializer::toolResults(record.body))
                results.emplace(id, std::move(result));
}

std::optional<platform::Json> decryptedJSON(const SessionMessage& row, const SessionCrypto& crypto) {
    // Any exception, not just a failed decryption, ends as an empty result.
    try {
        auto bytes = crypto.decryptMessage(row);
        return platform::json::tryParse(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace zentrova::kit::sync_history
