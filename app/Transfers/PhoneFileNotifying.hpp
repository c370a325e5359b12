#pragma once
// Announces a batch of files that the phone sent.

#include "app/Transfers/PhoneInboxFile.hpp"
#include "platform/runtime/Async.hpp"

#include <vector>

namespace zentrova::app {

class PhoneFileNotifying {
public:
    virtual ~PhoneFileNotifying() = default;
    /// Never fails.
    virtual platform::Async<void> notify(std::vector<PhoneInboxFile> files) const = 0;
};

} // namespace zentrova::app
