#pragma once
// The notice shown when the assistant's data store on a computer is damaged, by the store error's
// code; the store error's own message is never shown.

#include "domain/Localization/ZVLanguage.hpp"
#include "platform/runtime/Async.hpp"
#include "zent/ZentStatus.hpp"

#include <optional>
#include <string>

namespace zentrova::zent {

struct ZentClient;

struct MachineStoreNotice {
    /// The notice for the error's code in `language`, through the domain's string tables.
    static std::string text(const ZentStatus::StoreError& error, domain::ZVLanguage language);
    /// The notice for the computer's current status; nothing when it reports no store error or when
    /// the status call fails in any way (timeout included).
    static platform::Async<std::optional<std::string>> check(std::string machineID, const ZentClient& client,
                                                             domain::ZVLanguage language);
};

} // namespace zentrova::zent
