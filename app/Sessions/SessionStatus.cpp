#include "app/Sessions/SessionStatus.hpp"

namespace zentrova::app {

using domain::ConversationStatus;

ConversationStatus SessionStatus::conversationStatus() const {
    switch (value) {
    case Case::waiting:
        return ConversationStatus::needsYou;
    case Case::running:
        return ConversationStatus::running;
    case Case::done:
        return ConversationStatus::done;
    case Case::idle:
        return ConversationStatus::idle;
    case Case::failed:
        return ConversationStatus::failed;
    case Case::offline:
        return ConversationStatus::offline;
    case Case::possiblyStuck:
        return ConversationStatus::possiblyStuck;
    }
    return ConversationStatus::idle;
}

SessionStatus SessionStatus::fromDerived(const std::optional<ConversationStatus>& status,
                                         std::optional<std::string> reason) {
    if (!status)
        return done();
    switch (*status) {
    case ConversationStatus::running:
        return running();
    case ConversationStatus::needsYou:
        return waiting(std::move(reason));
    case ConversationStatus::done:
        return done();
    case ConversationStatus::idle:
    case ConversationStatus::possiblyStuck:
        return idle();
    case ConversationStatus::failed:
        return failed();
    case ConversationStatus::offline:
        return offline();
    }
    return done();
}

} // namespace zentrova::app
