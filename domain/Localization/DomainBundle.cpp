#include "domain/Localization/DomainBundle.hpp"

#include "domain/Localization/ZVResourceBundles.hpp"
#include "zentrova/BuildResourceDir.hpp"

namespace zentrova::domain {

namespace {
// Anchors the search at the binary that holds the domain's code.
const char anchor = 0;
} // namespace

std::shared_ptr<ZVBundle> DomainBundle::bundle() {
    static const std::shared_ptr<ZVBundle> found =
        ZVResourceBundles::moduleBundle(name, &anchor, std::filesystem::path(ZV_BUILD_RESOURCE_DIR));
    return found;
}

} // namespace zentrova::domain
