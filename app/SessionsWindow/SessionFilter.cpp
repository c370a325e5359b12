#include "app/SessionsWindow/SessionFilter.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

std::string_view rawValue(SessionFilter filter) {
    switch (filter) {
    case SessionFilter::all:
        return "all";
    case SessionFilter::running:
        return "running";
    case SessionFilter::waiting:
        return "waiting";
    }
    return "all";
}

std::optional<SessionFilter> macSessionFilter(std::string_view raw) {
    for (auto f : {SessionFilter::all, SessionFilter::running, SessionFilter::waiting})
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

std::string label(SessionFilter filter) {
    switch (filter) {
    case SessionFilter::all:
        return AppResources::tr("全部");
    case SessionFilter::running:
        return AppResources::tr("运行中");
    case SessionFilter::waiting:
        return AppResources::tr("等你");
    }
    return AppResources::tr("全部");
}

} // namespace zentrova::app
