#pragma once
// The current model price table, shared by the collector and the price refresher. The lock is held
// only to copy or replace the value.

#include "app/Usage/UsagePriceTable.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace zentrova::app {

class UsagePriceStore {
public:
    explicit UsagePriceStore(std::optional<UsagePriceTable> table);
    UsagePriceStore(const UsagePriceStore&) = delete;
    UsagePriceStore& operator=(const UsagePriceStore&) = delete;

    std::shared_ptr<const UsagePriceTable> table() const;
    void replace(UsagePriceTable table);

private:
    mutable std::mutex lock_;
    std::shared_ptr<const UsagePriceTable> table_;
};

} // namespace zentrova::app
