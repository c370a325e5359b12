#pragma once
// Every module of the user interface that visibility can switch on or off, with the surfaces that
// carry it, its kind and position, whether it shows without data, and its label in the interface
// language of the moment.

#include "db/Models/ModuleDefKind.hpp"
#include "store/Visibility/VisibilityModuleFact.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::store {

struct VisibilityModuleCatalog {
    struct Entry {
        std::string id;
        std::string label;
        std::string surfaces;
        db::ModuleDefKind kind{};
        std::int64_t sortOrder = 0;
        bool alwaysVisible = false;
        /// "module." + id.
        std::string labelKey;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    /// The 28 entries, labels looked up now.
    static std::vector<Entry> all();
    /// The entries whose surfaces (split at "+") include `surface` exactly.
    static std::vector<Entry> entries(const std::string& surface);
    static std::optional<Entry> entry(const std::string& moduleID);
    /// One fact per entry; `hasData` is asked once per entry that is not always visible, in order.
    static std::vector<VisibilityModuleFact> facts(const std::function<bool(const std::string&)>& hasData);
};

} // namespace zentrova::store
