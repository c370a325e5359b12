#pragma once
// Where a model price comes from (price_model.source): the price table shipped with the
// application, the refreshed public price list, or a user's override.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class PriceModelSource { builtin, litellm, override };

template <>
struct KXDBStringEnumTraits<PriceModelSource> {
    static constexpr std::string_view typeName = "PriceModelSource";
    static constexpr auto table = platform::makeWireTable<PriceModelSource>(
        std::pair{PriceModelSource::builtin, "builtin"}, std::pair{PriceModelSource::litellm, "litellm"},
        std::pair{PriceModelSource::override, "override"});
};

} // namespace zentrova::db
