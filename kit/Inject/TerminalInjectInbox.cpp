#include "kit/Inject/TerminalInjectInbox.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectJson.hpp"

namespace zentrova::kit {

namespace json = platform::json;

bool TerminalInjectInbox::isWatched(platform::Clock::WallTime now) const {
    auto age = TerminalInject::age(TerminalInject::nowMilliseconds(now), watchAt);
    return age && *age < TerminalInject::watchLifetime;
}

void to_json(platform::Json& j, const TerminalInjectInbox& v) {
    j = platform::Json{{"v", v.v}, {"watchAt", v.watchAt}, {"requests", v.requests}};
    inject_json::putOptional(j, "watchPaths", v.watchPaths);
}

void from_json(const platform::Json& j, TerminalInjectInbox& v) {
    json::requireObject(j, "terminal inject inbox");
    TerminalInjectInbox out;
    out.v = static_cast<int>(json::requiredInt(j, "v"));
    out.watchAt = json::requiredInt(j, "watchAt");
    out.requests = inject_json::decodeList<TerminalInjectRequest>(inject_json::requiredArray(j, "requests"));
    out.watchPaths = json::optionalStrings(j, "watchPaths");
    v = std::move(out);
}

} // namespace zentrova::kit
