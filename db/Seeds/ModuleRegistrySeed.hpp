#pragma once
// The screen modules (pages, sections and entries) whose visibility the visibility views derive.

#include "db/Seeds/KXSeedModuleDef.hpp"

#include <vector>

namespace zentrova::db {

struct ModuleRegistrySeed {
    static const std::vector<KXSeedModuleDef>& rows();
};

} // namespace zentrova::db
