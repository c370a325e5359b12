#include "store/Conversation/KXStoreProvider.hpp"

namespace zentrova::store {

KXStoreProvider& KXStoreProvider::shared() {
    static KXStoreProvider provider;
    return provider;
}

std::shared_ptr<db::KXDB> KXStoreProvider::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

void KXStoreProvider::setCurrent(std::shared_ptr<db::KXDB> database) {
    std::lock_guard guard(lock_);
    current_ = std::move(database);
}

} // namespace zentrova::store
