#pragma once
// One built-in module definition, written into module_def by the seeder.

#include <cstdint>
#include <string_view>

namespace zentrova::db {

struct KXSeedModuleDef {
    std::string_view moduleID;
    std::string_view surfaces;
    std::string_view kind;
    std::int64_t alwaysVisible;
    std::int64_t sortOrder;
};

} // namespace zentrova::db
