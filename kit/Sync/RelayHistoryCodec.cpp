#include "kit/Sync/RelayHistoryCodec.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

std::string RelayHistoryCodec::pageRequest(const std::string& sessionRef,
                                           const std::optional<std::string>& beforeCursor, std::int64_t limit,
                                           std::int64_t maxBytes) {
    platform::Json params{{"sessionRef", sessionRef}, {"limit", limit}, {"maxBytes", maxBytes}};
    if (beforeCursor)
        params["beforeCursor"] = *beforeCursor;
    try {
        return platform::json::writeCompact(params);
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot be written.
        return "{}";
    }
}

RelayHistoryPage RelayHistoryCodec::decodePage(std::string_view reply) {
    auto parsed = platform::json::tryParse(reply);
    if (!parsed || !parsed->is_object())
        throw RelayHistoryFailure("bad-response", "history RPC answer is not JSON");
    const auto& answer = *parsed;
    if (auto page = answer.find("page"); page != answer.end() && page->is_object())
        return RelayHistoryPage::decode(*page);
    auto error = answer.find("error");
    auto code = answer.find("code");
    const bool hasError = error != answer.end() && error->is_string();
    if (hasError && code != answer.end() && code->is_string())
        throw RelayHistoryFailure(code->get<std::string>(), error->get<std::string>());
    if (hasError)
        throw RelayHistoryFailure("error", error->get<std::string>());
    throw RelayHistoryFailure("bad-response", "unexpected history RPC answer");
}

} // namespace zentrova::kit
