/*
 * Hands out the price table as a shared, unchangeable snapshot, so a reader keeps the one it took
 * while a later replacement swaps in another.
 */
#include "app/Usage/UsagePriceStore.hpp"

namespace zentrova::app {

UsagePriceStore::UsagePriceStore(std::optional<UsagePriceTable> table) {
    if (table)
        table_ = std::make_shared<const UsagePriceTable>(std::move(*table));
}

std::shared_ptr<const UsagePriceTable> UsagePriceStore::table() const {
    std::lock_guard guard(lock_);
    return table_;
}

void UsagePriceStore::replace(UsagePriceTable table) {
    auto fresh = std::make_shared<const UsagePriceTable>(std::move(table));
    std::lock_guard guard(lock_);
    table_ = std::move(fresh);
}

} // namespace zentrova::app
