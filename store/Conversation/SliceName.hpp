#pragma once
// The storage slices: the data of one feature of the stores that either the earlier storage or the
// local database can serve.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::store {

enum class SliceName {
    list,
    drafts,
    trash,
    mute,
    approvalRules,
    readPosition,
    archive,
    detailCache,
    search,
    visibility,
    settings,
    usage
};

} // namespace zentrova::store

namespace zentrova::db {

template <>
struct KXDBStringEnumTraits<store::SliceName> {
    static constexpr std::string_view typeName = "SliceName";
    static constexpr auto table = platform::makeWireTable<store::SliceName>(
        std::pair{store::SliceName::list, "list"}, std::pair{store::SliceName::drafts, "drafts"},
        std::pair{store::SliceName::trash, "trash"}, std::pair{store::SliceName::mute, "mute"},
        std::pair{store::SliceName::approvalRules, "approval_rules"},
        std::pair{store::SliceName::readPosition, "read_position"},
        std::pair{store::SliceName::archive, "archive"},
        std::pair{store::SliceName::detailCache, "detail_cache"},
        std::pair{store::SliceName::search, "search"}, std::pair{store::SliceName::visibility, "visibility"},
        std::pair{store::SliceName::settings, "settings"}, std::pair{store::SliceName::usage, "usage"});
};

} // namespace zentrova::db
