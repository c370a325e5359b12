#pragma once
// One registered module (page, section or entry) and whether the surfaces show it.

#include "db/Models/ModuleDefKind.hpp"

#include <cstdint>
#include <string>

namespace zentrova::db {

struct KXModuleVisibility {
    std::string moduleID;
    std::string surfaces;
    ModuleDefKind kind{};
    std::int64_t sortOrder = 0;
    bool hasData = false;
    bool visible = false;

    friend bool operator==(const KXModuleVisibility&, const KXModuleVisibility&) = default;
};

} // namespace zentrova::db
