#pragma once
// One migration embedded in the program: its version, its name and its whole SQL text. A text that
// has shipped never changes by a single byte, since its checksum is recorded in every database.

#include <cstdint>
#include <string_view>

namespace zentrova::db {

struct KXDBSchemaMigration {
    std::int32_t version;
    std::string_view name;
    std::string_view sql;
};

} // namespace zentrova::db
