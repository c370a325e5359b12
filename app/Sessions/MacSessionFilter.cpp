#include "app/Sessions/MacSessionFilter.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

std::string_view rawValue(MacSessionFilter filter) {
    switch (filter) {
    case MacSessionFilter::all:
        return "all";
    case MacSessionFilter::running:
        return "running";
    case MacSessionFilter::waiting:
        return "waiting";
    }
    return "all";
}

std::optional<MacSessionFilter> macSessionFilter(std::string_view raw) {
    for (auto f : {MacSessionFilter::all, MacSessionFilter::running, MacSessionFilter::waiting})
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

std::string label(MacSessionFilter filter) {
    switch (filter) {
    case MacSessionFilter::all:
        return AppResources::tr("全部");
    case MacSessionFilter::running:
        return AppResources::tr("运行中");
    case MacSessionFilter::waiting:
        return AppResources::tr("等你");
    }
    return AppResources::tr("全部");
}

} // namespace zentrova::app
