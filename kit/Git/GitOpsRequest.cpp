#include "kit/Git/GitOpsRequest.hpp"

#include "kit/Git/GitOpsError.hpp"
#include "kit/Git/GitPathRules.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace {

using platform::Json;

/// The compact text of `object`; "{}" when it cannot be written (a text that is not UTF-8), so that a
/// call always carries an object.
std::string written(const Json& object) {
    try {
        return platform::json::writeCompact(object);
    } catch (const std::exception&) {
        return "{}";
    }
}

} // namespace

std::string GitOpsRequest::status() {
    return "{}";
}

std::string GitOpsRequest::diff(std::string_view path) {
    return written(Json{{"path", std::string(path)}});
}

std::string GitOpsRequest::commit(std::string_view message, const std::vector<std::string>& paths) {
    Json object = Json::object();
    object["message"] = std::string(message);
    if (auto safe = GitPathRules::safeRelativePaths(paths); !safe.empty())
        object["paths"] = std::move(safe);
    else if (!paths.empty())
        throw GitOpsError::unsafePaths();
    return written(object);
}

std::string GitOpsRequest::restore(const std::vector<std::string>& paths) {
    Json object = Json::object();
    auto safe = GitPathRules::safeRelativePaths(paths);
    if (safe.empty() && !paths.empty())
        throw GitOpsError::unsafePaths();
    object["paths"] = std::move(safe);
    return written(object);
}

} // namespace zentrova::kit
