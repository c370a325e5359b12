/*
 * Builds one defaults store on the first call and hands the same object to every later caller.
 */
#include "kit/Prefs/StandardDefaults.hpp"

#include "domain/Security/FileLocationGuard.hpp"

namespace zentrova::kit {

platform::DefaultsStore& StandardDefaults::store() {
    static platform::SystemDefaultsStore standard(domain::FileLocationGuard::defaultsDirectory(),
                                                  "dev.zentrova.mac");
    return standard;
}

} // namespace zentrova::kit
