#include "app/Sessions/MacDraftPersistence.hpp"

#include "store/Drafts/ConversationDraftCarrier.hpp"

#include <stdexcept>

namespace zentrova::app {

MacDraftPersistence::MacDraftPersistence(DatabaseProvider databaseProvider)
    : carrier_(std::make_unique<store::ConversationDraftCarrier>(
          databaseProvider
              ? std::move(databaseProvider)
              : throw std::invalid_argument("the draft store needs the account database's provider"))) {}

MacDraftPersistence::~MacDraftPersistence() = default;

std::string MacDraftPersistence::load(const std::string& sessionID) {
    return carrier_->load(sessionID);
}

bool MacDraftPersistence::save(const std::string& text, const std::string& sessionID) {
    // The window edits only the text; the draft's attachments stay as they are.
    return carrier_->save(text, carrier_->attachments(sessionID), sessionID);
}

} // namespace zentrova::app
