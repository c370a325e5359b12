/*
 * Turns the body of a failed resume call into a typed error. decode checks the body's shape step
 * by step, picks one code text out of it and hands that to fromRawValue, whose table lookup
 * decides whether the code is known; each failed check yields nothing.
 */
#include "kit/Sync/ComputerResumeIssue.hpp"

#include "platform/Json.hpp"

#include <string>

namespace zentrova::kit {

using platform::Json;

ComputerResumeIssue::ComputerResumeIssue(ComputerResumeIssueCase which)
    : Error(std::string(computerResumeIssueWire.name(which)))
    , issue(which) {}

std::optional<ComputerResumeIssue> ComputerResumeIssue::fromRawValue(std::string_view text) {
    if (auto which = computerResumeIssueWire.parse(text))
        return ComputerResumeIssue(*which);
    return std::nullopt;
}

std::optional<ComputerResumeIssue> ComputerResumeIssue::decode(std::span<const std::uint8_t> body) {
    auto parsed =
        platform::json::tryParse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& object = *parsed;
    // A missing type is accepted, but one that is present must be the string "error", so a null or
    // numeric type rejects the body.
    if (auto type = object.find("type"); type != object.end()) {
        if (!type->is_string() || type->get_ref<const std::string&>() != "error")
            return std::nullopt;
    }
    auto isText = [&](const char* key) {
        auto found = object.find(key);
        return found != object.end() && found->is_string();
    };
    if (!isText("error") && !isText("errorMessage"))
        return std::nullopt;
    std::optional<std::string> code;
    // A top-level code that is not a string does not end the search: with "code" 5 and
    // "resume-login-required" under "errorDetails", the result is still loginRequired.
    if (auto top = object.find("code"); top != object.end() && top->is_string()) {
        code = top->get<std::string>();
    } else if (auto details = object.find("errorDetails"); details != object.end() && details->is_object()) {
        auto nested = details->find("code");
        if (nested == details->end())
            return std::nullopt;
        if (nested->is_string())
            code = nested->get<std::string>();
    }
    if (!code)
        return std::nullopt;
    return fromRawValue(*code);
}

} // namespace zentrova::kit
