#pragma once
// The user's visibility overrides as one document "zentrova.visibility.v1" that travels between the
// account's devices: one row per overridden entity (withdrawn ones included), merged row by row, last
// writer wins, with every member this version does not know kept.

#include "platform/JsonFwd.hpp"
#include "store/Visibility/VisibilityJSONValue.hpp"
#include "store/Visibility/VisibilityOverrideRow.hpp"
#include "store/Visibility/VisibilityOverrides.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::store {

struct VisibilityOverrideDocument {
    static constexpr std::string_view kvKey = "zentrova.visibility.v1";
    static constexpr std::int64_t schemaVersion = 1;
    using Members = std::map<std::string, VisibilityJSONValue>;

    std::vector<VisibilityOverrideRow> rows{};
    std::int64_t v = schemaVersion;
    /// Unknown top-level members.
    Members extra{};
    /// Unknown members of a row, by row id.
    std::map<std::string, Members> rowExtras{};

    VisibilityOverrideDocument() = default;
    VisibilityOverrideDocument(std::vector<VisibilityOverrideRow> r, std::int64_t version, Members e,
                               std::map<std::string, Members> re)
        : rows(std::move(r))
        , v(version)
        , extra(std::move(e))
        , rowExtras(std::move(re)) {}
    /// The override set stated as of `at` from `originDeviceID`.
    VisibilityOverrideDocument(const VisibilityOverrides& overrides, std::int64_t at,
                               const std::string& originDeviceID);

    bool isEmpty() const { return rows.empty(); }
    std::vector<VisibilityOverrideRow> activeRows() const;
    VisibilityOverrides overrideSet() const { return VisibilityOverrides(rows); }

    /// Row by row: the row that supersedes wins, one row per id, sorted by id; the other side's
    /// top-level members win; the larger version.
    VisibilityOverrideDocument merged(const VisibilityOverrideDocument& other) const;
    /// Without withdrawn rows and their members.
    VisibilityOverrideDocument compacted() const;

    /// Throws JsonError when the value is not a JSON object; unusable rows are dropped.
    static VisibilityOverrideDocument fromJson(const platform::Json& json);
    platform::Json toJson() const;

    friend bool operator==(const VisibilityOverrideDocument&, const VisibilityOverrideDocument&) = default;
};

} // namespace zentrova::store
