#pragma once
// The price of one language model according to one price source, in millionths of a US dollar per
// million tokens; the same model has a row per source.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/PriceModelSource.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct PriceModel {
    std::string model;
    std::optional<std::string> provider{};
    std::int64_t inputMicrosPerMtok = 0;
    std::int64_t outputMicrosPerMtok = 0;
    std::optional<std::int64_t> cacheReadMicrosPerMtok{};
    std::optional<std::int64_t> cacheWriteMicrosPerMtok{};
    PriceModelSource source{};
    std::optional<std::int64_t> fetchedMs{};
    std::optional<std::string> asOf{};

    /// The "price_model" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static PriceModel fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const PriceModel&, const PriceModel&) = default;
};

} // namespace zentrova::db
