#pragma once
// The sessions window's drafts in the signed-in account's database, through the store's draft
// carrier (which holds a draft pending while no database is open).

#include "app/SessionsWindow/DraftPersisting.hpp"

#include <functional>
#include <memory>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::store {
class ConversationDraftCarrier;
}

namespace zentrova::app {

class DraftPersistence final : public DraftPersisting {
public:
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    /// `databaseProvider` gives the open database (the application's store provider's); throws
    /// `std::invalid_argument` when it is null.
    explicit DraftPersistence(DatabaseProvider databaseProvider);
    ~DraftPersistence() override;

    std::string load(const std::string& sessionID) override;
    bool save(const std::string& text, const std::string& sessionID) override;
    store::ConversationDraftCarrier& carrier() { return *carrier_; }

private:
    std::unique_ptr<store::ConversationDraftCarrier> carrier_;
};

} // namespace zentrova::app
