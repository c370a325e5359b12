#include "kit/Capabilities/CapabilityJSON.hpp"

#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

platform::Json CapabilityJSON::object(std::string_view answer) {
    auto parsed = platform::json::tryParse(answer);
    if (!parsed || !parsed->is_object())
        throw CapabilityRPCError::malformed();
    if (auto error = parsed->find("error"); error != parsed->end() && error->is_string())
        throw CapabilityRPCError::remote(error->get<std::string>());
    return std::move(*parsed);
}

const platform::Json* CapabilityJSON::member(const platform::Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> CapabilityJSON::string(const platform::Json* value) {
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    if (platform::text::isBlank(text))
        return std::nullopt;
    return text;
}

std::optional<std::int64_t> CapabilityJSON::int64(const platform::Json* value) {
    if (value == nullptr)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    // A count of 1e19 from a computer is no count here rather than a value that cannot be held.
    if (value->is_number())
        return platform::json::truncatedNumber(*value);
    return std::nullopt;
}

std::optional<bool> CapabilityJSON::boolean(const platform::Json* value) {
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::vector<std::string> CapabilityJSON::strings(const platform::Json* value) {
    std::vector<std::string> out;
    if (value == nullptr || !value->is_array())
        return out;
    for (const auto& element : *value)
        if (element.is_string())
            out.push_back(element.get<std::string>());
    return out;
}

} // namespace zentrova::kit
