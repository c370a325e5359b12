#pragma once
// The session source the sessions window uses: the live sessions are recorded in the signed-in
// account's database as a conversation-list snapshot, and the list answered is the database's active
// conversations, each one that matches a live session shown as that live row. Without a writable
// database the live list passes through unchanged.

#include "app/SessionsWindow/SessionListProviding.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::platform {
class DefaultsStore;
}
namespace zentrova::store {
class ConversationWriter;
struct ConversationListRow;
struct ConversationListSessionRecord;
} // namespace zentrova::store

namespace zentrova::app {

class DBSessionListProvider final : public SessionListProviding {
public:
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    /// The machine id written for an empty one.
    static constexpr const char* localMachineID = "mac-local";
    static constexpr int pageSize = 200;
    static constexpr int maximumRows = 100'000;

    /// `databaseProvider` gives the open database (the application's store provider's); null throws
    /// `std::invalid_argument`. `defaults` holds the takeover links the writer compares; null writes
    /// none.
    DBSessionListProvider(std::shared_ptr<SessionListProviding> legacy, std::string machineID,
                          DatabaseProvider databaseProvider,
                          std::shared_ptr<const platform::DefaultsStore> defaults = nullptr);
    ~DBSessionListProvider() override;

    platform::Async<Listing> listSessions(Date now) override;
    platform::Async<std::vector<SessionItem>> archivedItems(Date now) override;

    /// How a live row is recorded at `stamp` (epoch milliseconds).
    static store::ConversationListSessionRecord record(const SessionItem& item, const std::string& machineID,
                                                       std::int64_t stamp);
    /// A database row shown as a session row.
    static SessionItem item(const store::ConversationListRow& row);

private:
    std::shared_ptr<db::KXDB> writableDatabase() const;

    std::shared_ptr<SessionListProviding> legacy_;
    std::string machineID_;
    DatabaseProvider databaseProvider_;
    /// Kept across refreshes so an unchanged snapshot is skipped.
    std::shared_ptr<store::ConversationWriter> writer_;
};

} // namespace zentrova::app
