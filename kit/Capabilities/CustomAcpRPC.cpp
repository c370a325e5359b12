#include "kit/Capabilities/CustomAcpRPC.hpp"

#include "kit/Capabilities/CapabilityJSON.hpp"
#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

std::vector<CustomAcpBackend> CustomAcpRPC::parseList(std::string_view answer) {
    const platform::Json object = CapabilityJSON::object(answer);
    const platform::Json* backends = CapabilityJSON::member(object, "backends");
    if (backends == nullptr || !backends->is_array())
        throw CapabilityRPCError::malformed();
    std::vector<CustomAcpBackend> out;
    for (const auto& element : *backends)
        if (element.is_object())
            if (auto backend = CustomAcpBackend::parse(element))
                out.push_back(std::move(*backend));
    return out;
}

CustomAcpBackend CustomAcpRPC::parseBackend(std::string_view answer) {
    auto backend = CustomAcpBackend::parse(CapabilityJSON::object(answer));
    if (!backend)
        throw CapabilityRPCError::malformed();
    return std::move(*backend);
}

CustomAcpVerification CustomAcpRPC::parseTest(std::string_view answer, std::optional<double> elapsedSeconds) {
    platform::Json object;
    try {
        object = CapabilityJSON::object(answer);
    } catch (const CapabilityRPCError& error) {
        if (error.kind() != CapabilityRPCError::Kind::remote)
            throw;
        return CustomAcpVerification::failure(error.message(), std::nullopt, elapsedSeconds);
    }
    if (CapabilityJSON::boolean(CapabilityJSON::member(object, "ok")) == true) {
        const platform::Json* capabilities = CapabilityJSON::member(object, "capabilities");
        return CustomAcpVerification::success(
            CapabilityChip::chips(capabilities != nullptr && capabilities->is_object()
                                      ? *capabilities
                                      : platform::Json::object()),
            elapsedSeconds);
    }
    return CustomAcpVerification::failure(KitResources::tr("验证失败"),
                                          CapabilityJSON::string(CapabilityJSON::member(object, "errorCode")),
                                          elapsedSeconds);
}

platform::Json CustomAcpRPC::testParams(std::string_view command, const std::vector<std::string>& args,
                                        const std::optional<std::string>& workingDirectory) {
    platform::Json params{{"command", text::trim(command, text::isSpaceOrNewline)}, {"args", args}};
    if (workingDirectory)
        if (auto cwd = text::trim(*workingDirectory, text::isSpaceOrNewline); !cwd.empty())
            params["cwd"] = std::move(cwd);
    return params;
}

std::vector<std::string> CustomAcpRPC::splitArguments(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    bool started = false;
    char quote = 0;
    const auto characters = text::characters(line);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& c = characters[i];
        if (quote == '\'') {
            if (c == "'")
                quote = 0;
            else
                current += c;
        } else if (quote == '"') {
            if (c == "\\") {
                if (i + 1 < characters.size())
                    current += characters[++i];
            } else if (c == "\"") {
                quote = 0;
            } else {
                current += c;
            }
        } else if (c == "\\") {
            if (i + 1 < characters.size()) {
                current += characters[++i];
                started = true;
            }
        } else if (c == "\"" || c == "'") {
            quote = c[0];
            started = true;
        } else if (text::isWhiteSpace(text::firstCodePoint(c))) {
            if (started) {
                out.push_back(std::move(current));
                current.clear();
                started = false;
            }
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        out.push_back(std::move(current));
    return out;
}

} // namespace zentrova::kit
