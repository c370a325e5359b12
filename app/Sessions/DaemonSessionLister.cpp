#include "app/Sessions/DaemonSessionLister.hpp"

#include "app/Daemon/DaemonControlAuth.hpp"
#include "platform/Json.hpp"

namespace zentrova::app {

std::optional<std::vector<DaemonSessionChild>> DaemonSessionLister::decode(std::string_view body) {
    namespace json = platform::json;
    try {
        auto document = json::parse(body);
        if (!document.is_object())
            return std::nullopt;
        const auto& children = json::requiredMember(document, "children");
        if (!children.is_array())
            return std::nullopt;
        std::vector<DaemonSessionChild> out;
        for (const auto& entry : children) {
            if (!entry.is_object())
                return std::nullopt;
            DaemonSessionChild child;
            child.pid = json::requiredInt(entry, "pid");
            auto id = json::optionalString(entry, "peltoSessionId");
            child.agent = json::optionalString(entry, "agent");
            child.state = json::optionalString(entry, "state");
            child.waitingReason = json::optionalString(entry, "waitingReason");
            child.startedAt = json::optionalDouble(entry, "startedAt");
            child.cwd = json::optionalString(entry, "cwd");
            child.claudeSessionId = json::optionalString(entry, "claudeSessionId");
            child.nativeAgent = json::optionalString(entry, "nativeAgent");
            child.nativeInputMode = json::optionalString(entry, "nativeInputMode");
            child.nativeSessionId = json::optionalString(entry, "nativeSessionId");
            child.continuesSessionId = json::optionalString(entry, "continuesSessionId");
            child.startedBy = json::optionalString(entry, "startedBy");
            if (!id || id->empty())
                continue;
            child.peltoSessionId = std::move(*id);
            out.push_back(std::move(child));
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

platform::Async<std::optional<std::vector<DaemonSessionChild>>> DaemonSessionLister::list() const {
    DaemonControlTransport& via = transport ? *transport : DaemonControlAuth::sharedTransport();
    std::optional<DaemonControlReply> reply;
    try {
        reply = co_await DaemonControlAuth::send(stateFile, "/list", "POST", std::string("{}"), timeout, via);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!reply || reply->status != 200)
        co_return std::nullopt;
    co_return decode(reply->body);
}

} // namespace zentrova::app
