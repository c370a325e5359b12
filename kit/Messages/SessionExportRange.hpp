#pragma once
// Which part of a transcript an export takes: the last n messages and all that follows the first of
// them, a hand-picked set of items, or everything.

#include <cstdint>
#include <set>
#include <string>
#include <variant>

namespace zentrova::kit {

struct SessionExportRange {
    struct Recent {
        std::int64_t count = 0;
        friend bool operator==(const Recent&, const Recent&) = default;
    };
    struct Selected {
        std::set<std::string> ids;
        friend bool operator==(const Selected&, const Selected&) = default;
    };
    struct All {
        friend bool operator==(const All&, const All&) = default;
    };

    std::variant<Recent, Selected, All> value = All{};

    static SessionExportRange recent(std::int64_t count) { return {Recent{count}}; }
    static SessionExportRange selected(std::set<std::string> ids) { return {Selected{std::move(ids)}}; }
    static SessionExportRange all() { return {All{}}; }

    friend bool operator==(const SessionExportRange&, const SessionExportRange&) = default;
};

} // namespace zentrova::kit
