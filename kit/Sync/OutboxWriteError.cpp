/*
 * Supplies the user's text for each outbox write failure, using the Chinese sentence itself as the
 * lookup key for KitResources::tr.
 */
#include "kit/Sync/OutboxWriteError.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

namespace {

const char* outboxWriteErrorKey(OutboxWriteError::Case c) {
    switch (c) {
    case OutboxWriteError::Case::storageUnavailable:
        return "没能保存这条消息。请检查手机空间，再试一次。";
    case OutboxWriteError::Case::existingMessagesUnavailable:
        return "暂时打不开之前的留言。请确认账号后重新打开应用。";
    }
    // Reached only by a value outside the enum, which gets the storage message.
    return "没能保存这条消息。请检查手机空间，再试一次。";
}

} // namespace

// The base takes its name from the parameter because bases are constructed before `kind` is set.
OutboxWriteError::OutboxWriteError(Case c)
    : Error(c == Case::storageUnavailable ? "storageUnavailable" : "existingMessagesUnavailable")
    , kind(c) {}

std::optional<std::string> OutboxWriteError::errorDescription() const {
    return KitResources::tr(outboxWriteErrorKey(kind));
}

} // namespace zentrova::kit
