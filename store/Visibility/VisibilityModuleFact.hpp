#pragma once
// One module of the user interface (page, section or entry point) with whether it has something to
// show.

#include "db/Models/ModuleDefKind.hpp"

#include <cstdint>
#include <string>

namespace zentrova::store {

struct VisibilityModuleFact {
    std::string moduleID;
    /// "P" the phone, "M" the computer, "P+M" both.
    std::string surfaces;
    db::ModuleDefKind kind{};
    std::int64_t sortOrder = 0;
    bool alwaysVisible = false;
    bool hasData = false;
    std::string label;

    friend bool operator==(const VisibilityModuleFact&, const VisibilityModuleFact&) = default;
};

} // namespace zentrova::store
