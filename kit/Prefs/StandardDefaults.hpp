#pragma once
// The process's standard user-defaults store, shared by every kit store that persists there, so that
// all of them write one file through one object.

#include "platform/DefaultsStore.hpp"

namespace zentrova::kit {

struct StandardDefaults {
    /// The application's defaults domain in the defaults folder of the file locations; created on
    /// first use and kept for the life of the process.
    static platform::DefaultsStore& store();
};

} // namespace zentrova::kit
