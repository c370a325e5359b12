#pragma once
// The risk levels of approvals (the first schema's step table, which a later migration drops).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class StepRisk { low, caution, danger };

template <>
struct KXDBStringEnumTraits<StepRisk> {
    static constexpr std::string_view typeName = "StepRisk";
    static constexpr auto table = platform::makeWireTable<StepRisk>(std::pair{StepRisk::low, "low"},
                                                                    std::pair{StepRisk::caution, "caution"},
                                                                    std::pair{StepRisk::danger, "danger"});
};

} // namespace zentrova::db
