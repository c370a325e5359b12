#include "kit/Endpoints/ServerEndpoints.hpp"

#include "domain/TestNetworkIsolation.hpp"

#include <cstdlib>

namespace zentrova::kit {

namespace {

platform::Url appending(platform::Url base, std::string_view relative) {
    if (base.path.empty() || base.path.back() != '/')
        base.path += '/';
    base.path += relative;
    base.query.clear();
    base.fragment.clear();
    return base;
}

} // namespace

const platform::Url& ServerEndpoints::productionURL() {
    static const platform::Url url = *platform::Url::parse(productionURLString);
    return url;
}

platform::Url ServerEndpoints::effectiveURL() {
    std::optional<std::string> override;
    if (const char* value = std::getenv("ZENTROVA_SERVER"); value != nullptr)
        override = value;
    if (domain::TestNetworkIsolation::isTestProcess())
        return domain::TestNetworkIsolation::testServerURL(override);
    return productionURL();
}

platform::Url ServerEndpoints::macDownloadURL() {
    return appending(effectiveURL(), "mac/");
}

platform::Url ServerEndpoints::macAppcastURL() {
    return appending(effectiveURL(), "mac/appcast.xml");
}

bool ServerEndpoints::isSameServer(const platform::Url& a, const platform::Url& b) {
    return a.string() == b.string();
}

bool ServerEndpoints::isSameServer(std::string_view a, std::string_view b) {
    return a == b;
}

} // namespace zentrova::kit
