#pragma once
// The one dollar text of the usage surfaces.

#include <string>

namespace zentrova::kit {

struct UsageCostFormat {
    /// "—" for a negative or non-finite amount, "$0.00" for zero (either sign), "<$0.01" below a cent,
    /// else "$" and the amount with grouping and two fraction digits in the interface locale.
    static std::string usd(double value);
};

} // namespace zentrova::kit
