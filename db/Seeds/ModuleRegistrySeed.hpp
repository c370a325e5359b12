#pragma once
// The screen modules (pages, sections and entries) whose visibility the visibility views derive.

#include <vector>

#include "db/Seeds/KXSeedModuleDef.hpp"

namespace zentrova::db {

struct ModuleRegistrySeed {
    static const std::vector<KXSeedModuleDef>& rows();
};

} // namespace zentrova::db
