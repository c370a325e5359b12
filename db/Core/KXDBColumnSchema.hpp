#pragma once
// One column of a table as the code describes it. The table repository reads only the name; the
// kind, nullability and default describe the column for readers of the schema.

#include "db/Core/KXDBStringEnum.hpp"

#include <string>

namespace zentrova::db {

struct KXDBColumnSchema {
    /// Declared storage class; the raw values are the four lower-case names.
    enum class Kind { integer, real, text, blob };

    std::string name;
    Kind kind = Kind::text;
    bool nullable = false;
    bool hasDefault = false;

    friend bool operator==(const KXDBColumnSchema&, const KXDBColumnSchema&) = default;
};

template <>
struct KXDBStringEnumTraits<KXDBColumnSchema::Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr auto table = platform::makeWireTable<KXDBColumnSchema::Kind>(
        std::pair{KXDBColumnSchema::Kind::integer, "integer"},
        std::pair{KXDBColumnSchema::Kind::real, "real"}, std::pair{KXDBColumnSchema::Kind::text, "text"},
        std::pair{KXDBColumnSchema::Kind::blob, "blob"});
};

} // namespace zentrova::db
