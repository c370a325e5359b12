#pragma once
// The setting registry that ships with the program: for every setting of every surface its key,
// where its value lives, its type and default, the earlier key it was imported from, its settings
// page group, whether a page shows it and which module it depends on.

#include "db/Seeds/KXSeedSettingDef.hpp"

#include <vector>

namespace zentrova::db {

struct SettingRegistrySeed {
    static const std::vector<KXSeedSettingDef>& rows();
};

} // namespace zentrova::db
