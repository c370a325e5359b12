#include "app/Account/AccountModelFactories.hpp"

#include "app/ZentrovaModelParts.hpp"

namespace zentrova::app {

void installAccountModelFactories(ZentrovaModelParts& parts) {
    if (!parts.loginViewModelFactory)
        parts.loginViewModelFactory = &MacLoginViewModel::make;
    if (!parts.scanLoginViewModelFactory)
        parts.scanLoginViewModelFactory = &MacScanLoginViewModel::make;
    if (!parts.devicesModelFactory)
        parts.devicesModelFactory = &MacDevicesModel::make;
}

} // namespace zentrova::app
