#include "kit/Sync/RelayHistoryContentKey.hpp"

#include "platform/crypto/Digest.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace {

bool isTrimmedSpace(char32_t c) {
    return platform::text::isWhiteSpace(c);
}

} // namespace

std::string RelayHistoryContentKey::digest(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto sum = platform::Digest::sha256(text);
    std::string out;
    out.reserve(24);
    for (std::size_t i = 0; i < 12; ++i) {
        out += hex[sum[i] >> 4];
        out += hex[sum[i] & 0x0f];
    }
    return out;
}

std::optional<std::string> RelayHistoryContentKey::key(const platform::Json& envelope) {
    if (!envelope.is_object())
        return std::nullopt;
    auto ev = envelope.find("ev");
    if (ev == envelope.end() || !ev->is_object())
        return std::nullopt;
    auto type = ev->find("t");
    if (type == ev->end() || !type->is_string())
        return std::nullopt;
    if (*type == "text") {
        auto text = ev->find("text");
        if (text == ev->end() || !text->is_string())
            return std::nullopt;
        const auto trimmed = platform::text::trim(text->get_ref<const std::string&>(), isTrimmedSpace);
        if (trimmed.empty())
            return std::nullopt;
        auto role = envelope.find("role");
        const bool user = role != envelope.end() && role->is_string() && *role == "user";
        auto thinking = ev->find("thinking");
        const bool reasoning = thinking != ev->end() && thinking->is_boolean() && thinking->get<bool>();
        return digest(std::string("t|") + (user ? "user" : "agent") + "|" + (reasoning ? "1" : "0") + "|" +
                      trimmed);
    }
    if (*type == "tool-call-start") {
        auto name = ev->find("name");
        auto args = ev->find("args");
        platform::Json wrapped = platform::Json::object();
        wrapped["a"] = args == ev->end() ? platform::Json::object() : *args;
        std::string text;
        try {
            // Sorted keys and integers kept as integers: equal arguments give one text.
            text = platform::json::writeCompact(wrapped);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        const std::string toolName = name != ev->end() && name->is_string() ? name->get<std::string>() : "";
        return digest("c|" + toolName + "|" + text);
    }
    return std::nullopt;
}

} // namespace zentrova::kit
