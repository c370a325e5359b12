#include "kit/Realtime/RPCLanguage.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

std::string RPCLanguage::attach(std::string_view paramsJSON, domain::ZVLanguage language) {
    auto parsed = platform::json::tryParse(paramsJSON);
    if (!parsed || !parsed->is_object())
        return std::string(paramsJSON);
    platform::Json meta = platform::Json::object();
    if (auto it = parsed->find(metaKey); it != parsed->end() && it->is_object())
        meta = *it;
    meta[std::string(langKey)] = std::string(language.rawValue());
    (*parsed)[std::string(metaKey)] = std::move(meta);
    try {
        return platform::json::writeCompact(*parsed);
    } catch (const std::exception&) {
        return std::string(paramsJSON);
    }
}

} // namespace zentrova::kit
