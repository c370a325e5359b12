/*
 * Forwards the window's draft reads and writes to a store carrier built around the database
 * provider.
 */
#include "app/SessionsWindow/DraftPersistence.hpp"

#include "store/Drafts/ConversationDraftCarrier.hpp"

#include <stdexcept>

namespace zentrova::app {

// A null provider throws inside the initializer, so a constructed object has its carrier.
DraftPersistence::DraftPersistence(DatabaseProvider databaseProvider)
    : carrier_(std::make_unique<store::ConversationDraftCarrier>(
          databaseProvider
              ? std::move(databaseProvider)
              : throw std::invalid_argument("the draft store needs the account database's provider"))) {}

// Defined here because deleting the carrier needs its complete type, which the header only
// forward-declares.
DraftPersistence::~DraftPersistence() = default;

std::string DraftPersistence::load(const std::string& sessionID) {
    return carrier_->load(sessionID);
}

bool DraftPersistence::save(const std::string& text, const std::string& sessionID) {
    // The window edits only the text; the draft's attachments stay as they are.
    return carrier_->save(text, carrier_->attachments(sessionID), sessionID);
}

} // namespace zentrova::app
