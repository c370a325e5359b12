#include "app/ZentrovaModel.hpp"

namespace zentrova::app {

void ZentrovaModel::loadCredentials() {}

void ZentrovaModel::writeCredentials(const kit::Credentials&) {}

void ZentrovaModel::persistSettings(const std::optional<std::string>&, const platform::Url&, bool) {}

std::string ZentrovaModel::accountFingerprintDisplay() const {
    return accountFingerprint.get();
}

std::string ZentrovaModel::boundDaysText() const {
    return {};
}

void ZentrovaModel::syncLocalDatabase() {}

} // namespace zentrova::app
