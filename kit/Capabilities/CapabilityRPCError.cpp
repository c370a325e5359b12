#include "kit/Capabilities/CapabilityRPCError.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

CapabilityRPCError::CapabilityRPCError(Kind kind, std::string message)
    : Error(kind == Kind::remote ? "capability call: the computer answered with an error"
                                 : "capability call: the answer is not a JSON object")
    , kind_(kind)
    , message_(std::move(message)) {}

CapabilityRPCError CapabilityRPCError::remote(std::string message) {
    return CapabilityRPCError(Kind::remote, std::move(message));
}

CapabilityRPCError CapabilityRPCError::malformed() {
    return CapabilityRPCError(Kind::malformed, {});
}

std::string CapabilityRPCError::friendly(std::string_view message) {
    const std::string lower = platform::text::lowercased(message);
    for (std::string_view sign : {"method not found", "no handler", "unknown method"})
        if (lower.find(sign) != std::string::npos)
            return KitResources::tr("电脑上的 Zentrova 版本较旧，请先更新 Mac 应用");
    return std::string(message);
}

std::string CapabilityRPCError::errorDescription() const {
    if (kind_ == Kind::malformed)
        return KitResources::tr("电脑返回了无法识别的内容");
    return friendly(message_);
}

bool CapabilityRPCError::isUnsupportedByComputer() const {
    return kind_ == Kind::remote && friendly(message_) != message_;
}

} // namespace zentrova::kit
