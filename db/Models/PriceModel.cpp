/*
 * Translates one model price between its SQLite row and its struct. table() sets out the columns,
 * fromRow() reads them into a new object and storedValues() produces the values to write. No price
 * is converted or rounded on the way, so the integers in the struct are the ones in the row.
 */
#include "db/Models/PriceModel.hpp"

namespace zentrova::db {

const KXDBTableSchema& PriceModel::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Because source is part of the key, a builtin row and an override row for the same model can
    // stand side by side, and a lookup by model alone may find several.
    static const KXDBTableSchema schema{"price_model",
                                        {
                                            {"model", Kind::text, false, false},
                                            {"provider", Kind::text, true, false},
                                            {"input_micros_per_mtok", Kind::integer, false, false},
                                            {"output_micros_per_mtok", Kind::integer, false, false},
                                            {"cache_read_micros_per_mtok", Kind::integer, true, false},
                                            {"cache_write_micros_per_mtok", Kind::integer, true, false},
                                            {"source", Kind::text, false, false},
                                            {"fetched_ms", Kind::integer, true, false},
                                            {"as_of", Kind::text, true, false},
                                        },
                                        {"model", "source"},
                                        std::nullopt};
    return schema;
}

PriceModel PriceModel::fromRow(const SQLiteRow& row) {
    PriceModel out;
    out.model = row.text("model");
    out.provider = row.optionalText("provider");
    // For example, 3000000 here is 3 dollars per million tokens, so 1000 tokens cost 3000
    // millionths of a dollar, or 0.003 dollars.
    out.inputMicrosPerMtok = row.int64("input_micros_per_mtok");
    out.outputMicrosPerMtok = row.int64("output_micros_per_mtok");
    // An empty optional means that the row has no cache price, which is different from a price of
    // 0; callers have to handle the two cases separately.
    out.cacheReadMicrosPerMtok = row.optionalInt64("cache_read_micros_per_mtok");
    out.cacheWriteMicrosPerMtok = row.optionalInt64("cache_write_micros_per_mtok");
    out.source = row.enumeration<PriceModelSource>("source", "price_model");
    out.fetchedMs = row.optionalInt64("fetched_ms");
    out.asOf = row.optionalText("as_of");
    return out;
}

KXDBStoredValues PriceModel::storedValues() const {
    return {
        {"model", SQLiteValue(model)},
        {"provider", SQLiteValue(provider)},
        {"input_micros_per_mtok", SQLiteValue(inputMicrosPerMtok)},
        {"output_micros_per_mtok", SQLiteValue(outputMicrosPerMtok)},
        {"cache_read_micros_per_mtok", SQLiteValue(cacheReadMicrosPerMtok)},
        {"cache_write_micros_per_mtok", SQLiteValue(cacheWriteMicrosPerMtok)},
        {"source", SQLiteValue(std::string(rawValue(source)))},
        {"fetched_ms", SQLiteValue(fetchedMs)},
        {"as_of", SQLiteValue(asOf)},
    };
}

} // namespace zentrova::db
